#pragma once
// Brings a source's channels to stereo by where each is meant to sound:
// front left and right to their sides, the centres to both sides and the
// surrounds to their own side at -3 dB (two surround pairs share that
// power), the low-frequency channel left out (stereo speakers have no
// subwoofer to give it to, and at full level it would boom), a channel of
// unknown place to both sides at -3 dB. Then the gains are scaled down so
// that each side's gains add up to at most 1: a 5.1 file at full scale
// everywhere cannot clip, and its fronts are at -7.7 dB (0.414), the
// surround image kept. Mono goes to both sides at 0 dB; stereo is kept.
#include <cstdint>
#include <vector>

#include "ChannelLayout.h"

namespace soundlib {

class Downmix {
public:
    // `layout` empty: the usual places for the count (ChannelLayout::usual).
    Downmix(int channels, const ChannelLayout& layout);

    // `frames` frames of interleaved input to interleaved stereo.
    void apply(const float* in, int64_t frames, float* out) const;
    float leftGain(int channel) const { return left_[static_cast<std::size_t>(channel)]; }
    float rightGain(int channel) const { return right_[static_cast<std::size_t>(channel)]; }

private:
    int channels_;
    std::vector<float> left_, right_;
};

}  // namespace soundlib
