#pragma once
// An output that survives what it plays to (the sound server): when the
// server quits or the connection breaks, mixing goes on without sound (so positions move on
// and files end as if heard), and once the server answers again the sound
// comes back by itself, at the position being played, within about a
// second. A thread of its own watches and switches; the control thread's
// queries never meet any of it (they read the clock and the mixer's
// snapshots, which every output keeps up to date).
//
// Thread safety: start() and stop() from the control thread. start() waits
// up to about 2 s for the server; stop() ends an attempt to connect under way
// (it gives up within a few ms) and waits for the watcher and the output in
// use to end. The watcher thread may allocate and wait (it makes outputs and
// connects); it is never the one that feeds the server.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "OutputBackend.h"

namespace soundlib {

class NoSoundOutput;

class FailoverOutput : public OutputBackend {
public:
    // Switches between the server and silent mixing, over the whole process
    // (for tests and measurements).
    static inline std::atomic<uint64_t> switches{0};

    // Makes the output it keeps alive (the sound server's); any output that
    // keeps the contract of OutputBackend.h.
    using Maker = std::function<std::unique_ptr<OutputBackend>()>;

    explicit FailoverOutput(Maker makeOutput);
    ~FailoverOutput() override;
    // Opens the output (at most about 2 s); false when it cannot be opened.
    bool prepare(RenderSource& source, AudioClock& clock, const std::atomic<bool>* cancel) override;
    // Starts feeding it, and the watcher.
    bool begin() override;
    // Ends the watching (an attempt to open under way is given up) and the
    // output in use.
    void stop() override;

private:
    void watch();
    // One look: switches when the server went away or answers again.
    void step(std::chrono::steady_clock::time_point& nextTry);

    Maker makeOutput_;
    RenderSource* source_ = nullptr;
    AudioClock* clock_ = nullptr;
    // Watch thread only, once started.
    std::unique_ptr<OutputBackend> server_;
    std::unique_ptr<NoSoundOutput> silent_;

    std::mutex mutex_;  // control thread and watch thread only
    std::condition_variable wake_;
    bool quit_ = false;
    std::atomic<bool> quitting_{false};
    std::thread thread_;
};

}  // namespace soundlib
