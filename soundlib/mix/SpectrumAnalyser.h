#pragma once
// The FFT unit's analysis: 1024 samples of the mono mix, Hann window, a real
// FFT (single precision, planned once), magnitudes of bins 0..511 scaled so
// that a full-scale sine on a bin's centre reads 1.0 there. Band i is centred
// on i * mix::kRate / kSize Hz.
//
// Thread safety: one thread at a time (the engine's control thread); it
// runs on the caller's thread and never waits. The result array belongs to
// the analyser and keeps its address for the analyser's lifetime.
#include <array>

#include "MixFormat.h"

struct fftwf_plan_s;

namespace soundlib {

class SpectrumAnalyser {
public:
    static constexpr int kSize = 2 * mix::kBands;
    static constexpr int kBands = mix::kBands;

    SpectrumAnalyser();
    ~SpectrumAnalyser();
    SpectrumAnalyser(const SpectrumAnalyser&) = delete;
    SpectrumAnalyser& operator=(const SpectrumAnalyser&) = delete;

    // `samples`: kSize mono samples, oldest first. Returns bands().
    float* analyse(const float* samples);
    float* bands() { return bands_.data(); }

private:
    fftwf_plan_s* plan_ = nullptr;
    float* in_ = nullptr;
    float* out_ = nullptr;  // kSize / 2 + 1 complex values
    std::array<float, kSize> window_{};
    std::array<float, kBands> bands_{};
};

}  // namespace soundlib
