#pragma once
// Figures for measuring the engine from outside (the benchmarks); not part of
// the sound-library operations. Control thread, like those operations.
#include <cstdint>
#include <string>

namespace soundlib::measure {

// How often the sound server ran out of data since the process started (as
// it reports it: PulseAudio for every underrun, PipeWire not always).
uint64_t underruns();
// How often a sound under way lacked decoded frames when mixed (its decoder
// fell behind), since the process started: a hole of our own making.
uint64_t decoderLate();
// The queue the sound server granted the last stream it opened, in frames
// (its target length and the size of its requests for more); 0 before.
struct ServerQueue {
    int64_t targetFrames = 0;
    int64_t requestFrames = 0;
};
ServerQueue serverQueue();
// The longest the sound server's output went without being fed while
// playing (between two answers to its requests for more), in us,
// since the process started: a wait longer than the queue is an underrun.
int64_t longestFeedGapUs();
// Why the last FSOUND_Init gave false, in words: what the output met, and
// the sound server's own error where it gave one.
std::string initRefusal();
// The spectrum of the newest mixed samples rather than of those heard now,
// as a player that ignores the output latency would show it; shares the
// array FSOUND_DSP_GetSpectrum returns. nullptr when that would be nil.
const float* newestSpectrum();

}  // namespace soundlib::measure
