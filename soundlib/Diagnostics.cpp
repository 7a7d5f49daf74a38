#include "Diagnostics.h"

#include "Engine.h"
#include "PulseOutput.h"

namespace soundlib::diagnostics {

uint64_t underruns() { return PulseOutput::underflows.load(std::memory_order_relaxed); }

const float* newestSpectrum() { return Engine::instance().newestSpectrum(); }

}  // namespace soundlib::diagnostics
