#pragma once
// Output "no sound": a thread mixes in real time and throws the result away,
// so that everything (positions, ends, the spectrum) behaves as if heard.
//
// Thread safety: start() and stop() from the thread that owns the output
// (the control thread, or the server's watcher in FailoverOutput); stop()
// waits for the mixing thread to end (at most one 10 ms period). The mixing
// thread allocates nothing after start() and takes no lock.
#include <atomic>
#include <thread>
#include <vector>

#include "OutputBackend.h"

namespace soundlib {

class NoSoundOutput : public OutputBackend {
public:
    ~NoSoundOutput() override;
    bool prepare(RenderSource& source, AudioClock& clock, const std::atomic<bool>* cancel) override;
    bool begin() override;
    void stop() override;

private:
    void run();

    RenderSource* source_ = nullptr;
    AudioClock* clock_ = nullptr;
    std::vector<float> buffer_;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

}  // namespace soundlib
