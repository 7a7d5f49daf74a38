/*
 * Windows a block of samples, runs a real FFT over it and turns the complex bins into scaled
 * magnitudes, reusing buffers and a plan made once in the constructor.
 */
#include "SpectrumAnalyser.h"

#include <fftw3.h>

#include <cmath>
#include <numbers>

namespace soundlib {

SpectrumAnalyser::SpectrumAnalyser() {
    in_ = static_cast<float*>(fftwf_malloc(sizeof(float) * kSize));
    out_ = static_cast<float*>(fftwf_malloc(sizeof(fftwf_complex) * (kSize / 2 + 1)));
    for (int i = 0; i < kSize; ++i) {
        in_[i] = 0.0f;
        window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kSize));
    }
    // The plan is bound to these two buffers, so analyse() has to fill in_ before executing it.
    plan_ = fftwf_plan_dft_r2c_1d(kSize, in_, reinterpret_cast<fftwf_complex*>(out_), FFTW_ESTIMATE);
}

SpectrumAnalyser::~SpectrumAnalyser() {
    if (plan_ != nullptr) fftwf_destroy_plan(plan_);
    fftwf_free(in_);
    fftwf_free(out_);
}

float* SpectrumAnalyser::analyse(const float* samples) {
    for (int i = 0; i < kSize; ++i) in_[i] = samples[i] * window_[i];
    fftwf_execute(plan_);
    // A sine of amplitude A on a bin centre gives |X| = A * N/2 * (Hann's mean 0.5).
    const float scale = 4.0f / kSize;
    for (int k = 0; k < kBands; ++k) {
        const float re = out_[2 * k];
        const float im = out_[2 * k + 1];
        // A sine of amplitude 1 gives magnitude 256 here, and 256 * 4 / 1024 = 1.
        bands_[k] = std::sqrt(re * re + im * im) * scale;
    }
    return bands_.data();
}

}  // namespace soundlib
