#pragma once
// Where the mix goes: what an output does for the engine. A new output (a
// native PipeWire one, ALSA) is one class that keeps this contract:
//
//   prepare()  opens what it plays to (a device, a sound server), waiting at
//              most about 2 s (less when `cancel` turns true), and pulls
//              nothing yet; false when it cannot be opened.
//   begin()    starts pulling from the source (core/RenderSource.h) on a
//              thread of its own, counting mix frames on from the clock's
//              written() (an output that takes over from another goes on
//              where that one stood); false when it cannot (no thread).
//   The position heard: after every pull it publishes in the AudioClock
//              the frames taken in all, how many of them are still to be
//              heard, when, and its command lead: 0 when commands act on
//              what it renders next, or how far ahead of the frame being
//              heard a stop posted now acts, when it takes back what it
//              queued. GetTime, the end of a file and the spectrum come from
//              there. It tells the source played() as what it took is heard.
//   Taking back what is queued (only an output that queues ahead of what
//              is heard): when the source's wake descriptor turns readable
//              or state() says commands wait, it goes back with
//              mixAgainFrom(a frame just ahead of the one being heard) and
//              writes what it renders from there over its queue; while
//              state().waitingToStart it does so again soon. A stop's
//              commandsAt says where GetTime placed it; a start's startsAt
//              where GetTime stood when it was given.
//   Idling:    once state().silentFrom has been played it may stop its
//              device or stream until commands wait again.
//   lost()     it went away by itself (the server quit, the device was
//              unplugged) and pulls no more; FailoverOutput mixes on without
//              sound and replaces it once it can be opened again.
//   stop()     ends pulling: after it returns the source is not called again.
//
// Thread safety: prepare, begin, start and stop from the thread that owns
// the output (the control thread, or FailoverOutput's watcher), one at a
// time; lost() from any thread. The pulling thread keeps the audio-thread
// rule: it never allocates, never takes a lock that the control thread can
// hold while sound plays, and never touches a file.
#include <atomic>
#include <cstdint>

namespace soundlib {

class AudioClock;
class RenderSource;

// Why an output could not be opened or started, for tests and diagnostics
// (FSOUND_Init only says false).
enum class OutputFailure : uint8_t {
    None,
    Unreachable,  // nothing answered in time (no sound server, no device)
    Refused,      // it answered, but would not take our stream
    NoThread,     // the system gave no thread to pull with
    Cancelled,    // given up on, as the caller asked
};

class OutputBackend {
public:
    virtual ~OutputBackend() = default;

    virtual bool prepare(RenderSource& source, AudioClock& clock, const std::atomic<bool>* cancel) = 0;
    virtual bool begin() = 0;
    // prepare() and begin() in one.
    bool start(RenderSource& source, AudioClock& clock) { return prepare(source, clock, nullptr) && begin(); }
    virtual void stop() = 0;
    virtual bool lost() const { return false; }
    // Why the last prepare() or begin() failed; None after one that worked.
    virtual OutputFailure failure() const { return failure_; }

protected:
    OutputFailure failure_ = OutputFailure::None;
};

}  // namespace soundlib
