/*
 * Reads figures that the engine, mixer and output keep while they run, and puts the last refused
 * initialisation into words. Counters are read with relaxed atomic loads, so a call takes no lock
 * for them, but figures from separate calls need not belong to one moment. The spectrum and the
 * refusal come from the engine's single instance instead.
 */
#include "Measurements.h"

#include "Engine.h"
#include "Mixer.h"
#include "ProgramCounters.h"
#include "PulseOutput.h"

namespace soundlib::measure {

uint64_t underruns() { return kelvara_counters.underruns.load(std::memory_order_relaxed); }

uint64_t decoderLate() { return Mixer::lateRenders.load(std::memory_order_relaxed); }

const float* newestSpectrum() { return Engine::instance().newestSpectrum(); }

// Picks a phrase by reason, then appends the server's error if there is one: Output with Refused
// and a nonzero error gives "the sound server refused the stream (the server's last error: ...)".
std::string initRefusal() {
    const Engine::Refusal& r = Engine::instance().lastRefusal();
    std::string text;
    switch (r.reason) {
        // Returns at once, so a server error is never appended to "none".
        case Engine::Refusal::Reason::None: return "none";
        case Engine::Refusal::Reason::NotInitialised: text = "initialised already"; break;
        case Engine::Refusal::Reason::BadArgument: text = "a bad argument"; break;
        case Engine::Refusal::Reason::Source: text = "the file"; break;
        case Engine::Refusal::Reason::OutOfResources: text = "no memory or no thread"; break;
        case Engine::Refusal::Reason::Output:
            switch (r.output) {
                case OutputFailure::None: text = "the output"; break;
                case OutputFailure::Unreachable: text = "no sound server answered in time"; break;
                case OutputFailure::Refused: text = "the sound server refused the stream"; break;
                case OutputFailure::NoThread: text = "no thread for the output"; break;
                case OutputFailure::Cancelled: text = "cancelled"; break;
            }
            // The inner breaks leave only the inner switch; this one leaves the outer.
            break;
    }
    if (const int error = PulseOutput::lastServerError.load(std::memory_order_relaxed); error != 0)
        text += std::string(" (the server's last error: ") + PulseOutput::errorText(error) + ")";
    return text;
}

ServerQueue serverQueue() {
    // Two separate loads: a stream connecting between them can give a mixed pair.
    return {PulseOutput::grantedQueueFrames.load(std::memory_order_relaxed),
            PulseOutput::grantedRequestFrames.load(std::memory_order_relaxed)};
}

int64_t longestFeedGapUs() { return PulseOutput::longestFeedGapUs.load(std::memory_order_relaxed); }

}  // namespace soundlib::measure
