#include "Measurements.h"

#include "Engine.h"
#include "Mixer.h"
#include "ProgramCounters.h"
#include "PulseOutput.h"

namespace soundlib::measure {

uint64_t underruns() { return kelvara_counters.underruns.load(std::memory_order_relaxed); }

uint64_t decoderLate() { return Mixer::lateRenders.load(std::memory_order_relaxed); }

const float* newestSpectrum() { return Engine::instance().newestSpectrum(); }

ServerQueue serverQueue() {
    return {PulseOutput::grantedQueueFrames.load(std::memory_order_relaxed),
            PulseOutput::grantedRequestFrames.load(std::memory_order_relaxed)};
}

int64_t longestFeedGapUs() { return PulseOutput::longestFeedGapUs.load(std::memory_order_relaxed); }

}  // namespace soundlib::measure
