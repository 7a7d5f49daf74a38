#pragma once
// Small statistics the sync measurements share: medians and extremes, and
// matching each burst heard at the sink with the first thing seen of it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace syncstats {

struct Stats {
    int count = 0;
    double median = 0, min = 0, max = 0, p99 = 0;
};

inline Stats Summarise(std::vector<double> v) {
    Stats s;
    s.count = static_cast<int>(v.size());
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    s.min = v.front();
    s.max = v.back();
    s.median = v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
    s.p99 = v[std::min(v.size() - 1, static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(v.size()))) - 1)];
    return s;
}

// For each onset at the sink, the first detection within [-earliest, +200 ms]
// of it, as (detection - onset) in ms.
inline std::vector<double> Offsets(const std::vector<int64_t>& onsets, const std::vector<int64_t>& detections,
                                   int64_t earliestNs = 200000000) {
    std::vector<double> out;
    for (int64_t onset : onsets)
        for (int64_t d : detections)
            if (d >= onset - earliestNs && d <= onset + 200000000) {
                out.push_back(static_cast<double>(d - onset) / 1e6);
                break;
            }
    return out;
}

// The first recorded sample above `threshold` comes this long after the
// burst's first sample (a sine of `amplitude` from phase 0).
inline int64_t OnsetDelayNs(double threshold, double amplitude, double frequency) {
    return static_cast<int64_t>(std::asin(threshold / amplitude) / (2 * std::numbers::pi * frequency) * 1e9);
}

}  // namespace syncstats
