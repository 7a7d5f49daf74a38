#pragma once
// Figures for measuring the engine from outside (the benchmarks); not part of
// the sound-library operations. Control thread, like those operations.
#include <cstdint>

namespace soundlib::diagnostics {

// How often the sound server ran out of data since the process started.
uint64_t underruns();
// The spectrum of the newest mixed samples rather than of those heard now,
// as a player that ignores the output latency would show it; shares the
// array FSOUND_DSP_GetSpectrum returns. nullptr when that would be nil.
const float* newestSpectrum();

}  // namespace soundlib::diagnostics
