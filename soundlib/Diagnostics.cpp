/*
 * Forwards each query: one to a process-wide atomic counter, the other to the engine singleton.
 */
#include "Diagnostics.h"

#include "Engine.h"
#include "ProgramCounters.h"

namespace soundlib::diagnostics {

uint64_t underruns() { return kelvara_counters.underruns.load(std::memory_order_relaxed); }

const float* newestSpectrum() { return Engine::instance().newestSpectrum(); }

}  // namespace soundlib::diagnostics
