#pragma once
// The master output's safety limiter: nothing leaves the mixer above full
// scale or non-finite.
//
// Within full scale the sound passes untouched, bit for bit. A louder frame
// lowers the gain at once, to exactly what brings it down to the threshold,
// and the gain then recovers smoothly (time constant 25 ms). Nothing the
// program plays should need it: MIDI's gain leaves a dense piece under
// -1 dBFS, and streams and modules are as loud as their files say. Both
// sides share one gain, so the stereo image does not move. No look-ahead:
// the limiter adds no delay, so what the engine reports as heard stays in
// step with the sound. A non-finite frame (which the decode path should
// already have turned into silence) is muted here as a last resort.
//
// Output thread only: process() never allocates, locks or waits. The
// counters are read by the same thread, or by a test once the output has
// stopped.
#include <cstdint>

namespace soundlib {

class Limiter {
public:
    static constexpr float kThreshold = 1.0f;  // full scale

    // Limits `frames` interleaved stereo frames in place.
    void process(float* stereo, int frames);

    // Frames whose gain was below 1 (the limiter at work), and the lowest
    // gain applied, since construction.
    int64_t limitedFrames() const { return limitedFrames_; }
    float lowestGain() const { return lowestGain_; }

private:
    float gain_ = 1.0f;
    int64_t limitedFrames_ = 0;
    float lowestGain_ = 1.0f;
};

}  // namespace soundlib
