#pragma once
// Where the output is: how many mixed frames the output has taken, how many of
// those were still queued in the sound server at that moment, and when.
//
// Written by the thread that feeds the output, read by the control thread,
// with a sequence counter instead of a lock so that neither waits (the reader
// retries the rare read that overlapped a write).
#include <atomic>
#include <chrono>
#include <cstdint>

#include "MixFormat.h"

namespace soundlib {

class AudioClock {
public:
    static int64_t nowNs() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // Writer. `running` says whether the server is playing, so that the reader
    // may extrapolate from the snapshot with the monotonic clock.
    void publish(int64_t written, int64_t queued, bool running, int64_t timeNs) {
        const uint32_t s = seq_.load(std::memory_order_relaxed);
        seq_.store(s + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        written_.store(written, std::memory_order_relaxed);
        queued_.store(queued, std::memory_order_relaxed);
        running_.store(running, std::memory_order_relaxed);
        timeNs_.store(timeNs, std::memory_order_relaxed);
        seq_.store(s + 2, std::memory_order_release);
    }

    // How far ahead of the frame being heard a stop or pause posted now acts,
    // in frames: an output that rewrites what it queued says so (it stays
    // the same while it runs); 0 for one that applies commands to what it
    // mixes next (then nothing queued is taken back).
    void setCommandLead(int64_t frames) { commandLead_.store(frames, std::memory_order_relaxed); }
    int64_t commandLead() const { return commandLead_.load(std::memory_order_relaxed); }

    // Frames the output has taken in all, as last published. An output that
    // takes over from another one goes on counting from here.
    int64_t written() const { return written_.load(std::memory_order_acquire); }

    // The mix frame being heard now: frames written minus frames still queued,
    // moved on by the time since the snapshot, never beyond what was written.
    int64_t audibleFrame() const {
        int64_t written, queued, timeNs;
        bool running;
        uint32_t s1, s2;
        do {
            s1 = seq_.load(std::memory_order_acquire);
            written = written_.load(std::memory_order_relaxed);
            queued = queued_.load(std::memory_order_relaxed);
            running = running_.load(std::memory_order_relaxed);
            timeNs = timeNs_.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            s2 = seq_.load(std::memory_order_relaxed);
        } while ((s1 & 1u) != 0 || s1 != s2);
        int64_t heard = written - queued;
        if (running) {
            const int64_t elapsed = nowNs() - timeNs;
            if (elapsed > 0) heard += elapsed * mix::kRate / 1000000000;
        }
        if (heard > written) heard = written;
        return heard < 0 ? 0 : heard;
    }

private:
    std::atomic<uint32_t> seq_{0};
    std::atomic<int64_t> written_{0};
    std::atomic<int64_t> queued_{0};
    std::atomic<bool> running_{false};
    std::atomic<int64_t> timeNs_{0};
    std::atomic<int64_t> commandLead_{0};
};

}  // namespace soundlib
