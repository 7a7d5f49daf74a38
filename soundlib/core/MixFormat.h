#pragma once
// The one format everything in the engine mixes, analyses and outputs in.
// Decoders deliver at their own rate; the decode threads bring every source
// to this format before the mixer sees it.
#include <cstdint>

namespace soundlib::mix {

// Frames per second of the mix, the output and every mix-frame position.
inline constexpr int kRate = 44100;
// Interleaved output channels of a mix frame: left, right.
inline constexpr int kOutputChannels = 2;
// Mixer channels: sounds that can play at once.
inline constexpr int kChannels = 32;
// Bands of the spectrum (half the analysis window).
inline constexpr int kBands = 512;

// Milliseconds <-> mix frames (rounded toward zero).
constexpr int64_t msToFrames(int64_t ms) { return ms * kRate / 1000; }
constexpr int64_t framesToMs(int64_t frames) { return frames * 1000 / kRate; }

}  // namespace soundlib::mix
