#pragma once
// Magnitudes for checking how the views turn a band into a row: values a few
// steps of single precision either side of an edge where the row changes,
// and values spread evenly on a log scale over the whole range.
#include <cmath>
#include <vector>

// Seven magnitudes: the float nearest to `edge` and three steps either side.
inline void AddBesideEdge(std::vector<float>& out, long double edge) {
    float m = static_cast<float>(edge);
    for (int step = 0; step < 3; ++step) m = std::nextafter(m, 0.0f);
    for (int step = 0; step < 7; ++step, m = std::nextafter(m, 1e30f)) out.push_back(m);
}

// `count` pseudo-random magnitudes from 1e-8 to 10, the same for each seed.
inline void AddSpread(std::vector<float>& out, int count, unsigned seed) {
    for (int k = 0; k < count; ++k) {
        seed = seed * 1103515245u + 12345u;
        const double unit = static_cast<double>(seed >> 8) / static_cast<double>(1u << 24);
        out.push_back(static_cast<float>(std::pow(10.0, -8.0 + 9.0 * unit)));
    }
}
