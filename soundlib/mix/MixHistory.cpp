/*
 * Keeps recent mono samples in a ring indexed by absolute frame modulo its size; each change
 * happens inside a sequence-lock write, so a reader gets samples and end position that belong
 * together.
 */
#include "MixHistory.h"

namespace soundlib {

void MixHistory::write(const float* mono, int frames) {
    const int64_t start = written_.load(std::memory_order_relaxed);
    lock_.beginWrite();
    for (int i = 0; i < frames; ++i)
        samples_[static_cast<std::size_t>((start + i) % kFrames)].store(mono[i], std::memory_order_relaxed);
    written_.store(start + frames, std::memory_order_relaxed);
    lock_.endWrite();
}

void MixHistory::rewindTo(int64_t frame) {
    if (frame >= written_.load(std::memory_order_relaxed)) return;
    lock_.beginWrite();
    written_.store(frame, std::memory_order_relaxed);
    lock_.endWrite();
}

int64_t MixHistory::read(int64_t end, float* out, int count) const {
    int64_t used = -1;
    const bool whole = lock_.read([&] {
        const int64_t done = written_.load(std::memory_order_relaxed);
        int64_t last = end > done ? done : end;
        // Frames older than a whole ring have been written over.
        if (last - count < done - kFrames) last = done - kFrames + count;
        // With done 70000, count 1024 and end 3000, last becomes 5488 and start 4464, the oldest
        // frame kept.
        const int64_t start = last - count;
        for (int i = 0; i < count; ++i) {
            const int64_t frame = start + i;
            // The sign is tested first because % keeps it, and a negative frame would become a
            // huge index.
            out[i] = frame < 0 ? 0.0f
                               : samples_[static_cast<std::size_t>(frame % kFrames)].load(std::memory_order_relaxed);
        }
        used = last;
    });
    return whole ? used : -1;
}

}  // namespace soundlib
