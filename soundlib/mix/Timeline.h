#pragma once
// Which part of a source was mixed when: one entry per mixed piece of a
// source, (generation, first mix frame, first source frame, frames). The audio
// thread appends; the control thread looks up the source position that goes
// with the mix frame being heard now (a stream's play time is what is heard,
// not what was last mixed).
//
// Each entry has its own sequence lock (SeqLock.h), so the reader never
// waits and never sees a half-written entry; an entry whose read fails (the
// audio thread came round the ring to it, or went back and wrote it again,
// meanwhile) is passed over.
//
// Thread safety: append() from the audio thread only; sourceFrameAt() from
// any thread, never waiting.
#include <array>
#include <atomic>
#include <cstdint>

#include "SeqLock.h"

namespace soundlib {

class Timeline {
public:
    // At 256 frames a piece, about 6 s of mixing.
    static constexpr int kEntries = 1024;

    // Audio thread. A piece mixed again (the output went back to an earlier
    // frame) takes the place of the entries from its frame on, so that mix
    // frames only rise along the ring and going back however often never
    // pushes out the pieces being heard.
    void append(uint32_t generation, int64_t mixFrame, int64_t sourceFrame, int32_t frames) {
        uint64_t n = count_.load(std::memory_order_relaxed);
        const uint64_t oldest = n > kEntries ? n - kEntries : 0;
        while (n > oldest && entries_[(n - 1) % kEntries].mixFrame.load(std::memory_order_relaxed) >= mixFrame) --n;
        Entry& e = entries_[n % kEntries];
        e.lock.beginWrite();
        e.generation.store(generation, std::memory_order_relaxed);
        e.mixFrame.store(mixFrame, std::memory_order_relaxed);
        e.sourceFrame.store(sourceFrame, std::memory_order_relaxed);
        e.frames.store(frames, std::memory_order_relaxed);
        e.lock.endWrite();
        count_.store(n + 1, std::memory_order_release);
    }

    // Control thread: the source frame heard at mix frame `heard` for
    // `generation`, or `fallback` when nothing of that generation has been
    // heard yet.
    int64_t sourceFrameAt(uint32_t generation, int64_t heard, int64_t fallback) const {
        const uint64_t n = count_.load(std::memory_order_acquire);
        const uint64_t oldest = n > kEntries ? n - kEntries : 0;
        for (uint64_t i = n; i > oldest; --i) {
            uint32_t gen;
            int64_t mix, src;
            int32_t frames;
            if (!read(entries_[(i - 1) % kEntries], gen, mix, src, frames)) continue;
            if (gen < generation) break;
            if (gen != generation || mix > heard) continue;
            const int64_t into = heard - mix;
            return src + (into < frames ? into : frames);
        }
        return fallback;
    }

private:
    struct Entry {
        SeqLock lock;
        std::atomic<uint32_t> generation{0};
        std::atomic<int64_t> mixFrame{0};
        std::atomic<int64_t> sourceFrame{0};
        std::atomic<int32_t> frames{0};
    };

    static bool read(const Entry& e, uint32_t& gen, int64_t& mix, int64_t& src, int32_t& frames) {
        return e.lock.read([&] {
            gen = e.generation.load(std::memory_order_relaxed);
            mix = e.mixFrame.load(std::memory_order_relaxed);
            src = e.sourceFrame.load(std::memory_order_relaxed);
            frames = e.frames.load(std::memory_order_relaxed);
        });
    }

    std::array<Entry, kEntries> entries_{};
    std::atomic<uint64_t> count_{0};
};

}  // namespace soundlib
