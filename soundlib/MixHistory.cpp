/*
 * Keeps recent mono samples in a ring that one thread fills while another copies from it without a
 * lock. write() announces its new end in writing_, stores the samples, then advances written_.
 * read() loads the two in the opposite order, so a write that ran into its copy shows in writing_
 * and the copy is retried.
 */
#include "MixHistory.h"

namespace soundlib {

void MixHistory::write(const float* mono, int frames) {
    const int64_t start = written_.load(std::memory_order_relaxed);
    writing_.store(start + frames, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (int i = 0; i < frames; ++i)
        samples_[static_cast<std::size_t>((start + i) % kFrames)].store(mono[i], std::memory_order_relaxed);
    written_.store(start + frames, std::memory_order_release);
}

void MixHistory::rewindTo(int64_t frame) {
    if (frame < written_.load(std::memory_order_relaxed)) written_.store(frame, std::memory_order_release);
}

int64_t MixHistory::read(int64_t end, float* out, int count) const {
    for (int attempt = 0;; ++attempt) {
        const int64_t done = written_.load(std::memory_order_acquire);
        if (end > done) end = done;
        // Keep clear of the frames the writer may be overwriting next.
        const int64_t oldestSafe = done - kFrames + 4096;
        // At done = 100000 the oldest frame used is 38560, so a window of 2048 frames ends no
        // earlier than 40608.
        if (end - count < oldestSafe) end = oldestSafe + count;
        const int64_t start = end - count;
        for (int i = 0; i < count; ++i) {
            const int64_t frame = start + i;
            out[i] = frame < 0 ? 0.0f
                               : samples_[static_cast<std::size_t>(frame % kFrames)].load(std::memory_order_relaxed);
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        const int64_t writing = writing_.load(std::memory_order_relaxed);
        // The fourth copy is returned even if it was overwritten, which bounds the loop.
        if (start >= writing - kFrames || attempt >= 3) return end;
    }
}

}  // namespace soundlib
