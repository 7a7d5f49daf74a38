#pragma once
// One playable source (a stream or a song) as the three threads share it:
// the control thread sets its play position, the decode thread fills its
// block ring, and the mixer takes blocks out, notes what it mixed when in the
// timeline and marks where the source's last sample was mixed.
//
// Thread safety: the members under "control thread" from the control
// thread only; restartAt, setLooping and stopDecoding hand their news to the
// decode thread under its mutex (a few microseconds, DecodeThread.h); the
// others read atomics and never wait. The members under "mixer" from the
// output's thread only; they never wait and never allocate.
#include <atomic>
#include <cstdint>
#include <memory>

#include "BlockRing.h"
#include "Timeline.h"
#include "MixFormat.h"

namespace soundlib {

class Decoder;
class DecodeThread;

class Track {
public:
    // About 2 s of mixed frames ahead.
    static constexpr std::size_t kRingBlocks = 176;

    explicit Track(std::unique_ptr<Decoder> decoder);
    ~Track();
    Track(const Track&) = delete;
    Track& operator=(const Track&) = delete;

    // ---- control thread ----
    int rate() const { return rate_; }
    uint32_t generation() const { return generation_; }
    // The mix-rate position where the current generation starts playing.
    int64_t startFrame() const { return startFrame_; }
    // Moves the play position to `ms` (for the next start) and returns the
    // new generation.
    uint32_t restartAt(int64_t ms);
    void setLooping(bool looping);
    // Length in ms at the source's own rate: what the file claimed until the
    // decoder met the end, then the true one. -1 when not known (songs).
    int64_t lengthMs() const;
    // Whether the mixer has mixed the last sample of the current generation.
    bool mixedToEnd() const;
    // Whether that last sample has been heard at mix frame `heard`.
    bool endHeardAt(int64_t heard) const;
    // Tells the decode thread to end, without waiting for it; the mixer may
    // still read the ring afterwards (it lives as long as the track).
    void stopDecoding();

    // ---- mixer (audio thread) ----
    BlockRing& ring() { return *ring_; }
    Timeline& timeline() { return timeline_; }
    const Timeline& timeline() const { return timeline_; }
    void markEnd(uint32_t generation, int64_t mixFrame) {
        endMixFrame_.store(mixFrame, std::memory_order_relaxed);
        endGeneration_.store(generation, std::memory_order_release);
    }
    // The mixer went back to `mixFrame`: an end marked from there on is to
    // be mixed again (and may come elsewhere, or not at all).
    void unmarkEndFrom(int64_t mixFrame) {
        if (endMixFrame_.load(std::memory_order_relaxed) >= mixFrame) endGeneration_.store(0, std::memory_order_release);
    }

private:
    BlockRing* ring_ = nullptr;  // the decode thread's, which it shares with the track
    Timeline timeline_;
    std::atomic<uint32_t> endGeneration_{0};
    std::atomic<int64_t> endMixFrame_{0};
    int rate_;
    int64_t claimedLength_;
    uint32_t generation_ = 1;
    int64_t startFrame_ = 0;
    std::shared_ptr<DecodeThread> decoder_;
};

}  // namespace soundlib
