#pragma once
// A lock-free single-producer/single-consumer ring of fixed-size audio blocks.
//
// The decode thread (producer) fills blocks of stereo frames at the mix rate ahead of
// the mixer (consumer, the audio thread). Every block carries the generation
// of the play position it belongs to, so that after a seek or a stop the
// consumer can drop blocks decoded for the old position without the producer
// having to reach into the consumer's side.
//
// The consumer may look ahead at published blocks without giving them back
// (a pause fades out over frames that it hears again on resume), so reading
// and releasing are separate steps.
//
// Thread safety: the producer's calls from one thread, the consumer's from
// one other; neither ever waits or allocates.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace soundlib {

struct AudioBlock {
    static constexpr int kFrames = 512;
    uint32_t generation = 0;
    int64_t firstFrame = 0;  // source position (mix-rate frames) of frame 0
    int frames = 0;          // valid frames, 0..kFrames
    bool last = false;       // nothing follows for this generation
    float samples[kFrames * 2];
};

class BlockRing {
public:
    explicit BlockRing(std::size_t capacity)
        : capacity_(capacity), blocks_(std::make_unique<AudioBlock[]>(capacity)) {}

    // ---- producer ----
    // A block to fill, or nullptr when the ring is full.
    AudioBlock* beginWrite() {
        const uint64_t w = write_.load(std::memory_order_relaxed);
        if (w - read_.load(std::memory_order_acquire) >= capacity_) return nullptr;
        return &blocks_[w % capacity_];
    }
    void commitWrite() { write_.store(write_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
    bool full() const {
        return write_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire) >= capacity_;
    }

    // ---- consumer ----
    // Index of the oldest block not yet released.
    uint64_t readIndex() const { return read_.load(std::memory_order_relaxed); }
    // One past the newest published block.
    uint64_t writeIndex() const { return write_.load(std::memory_order_acquire); }
    // Only for readIndex() <= index < writeIndex().
    const AudioBlock& at(uint64_t index) const { return blocks_[index % capacity_]; }
    // Gives every block before `index` back to the producer.
    void releaseTo(uint64_t index) { read_.store(index, std::memory_order_release); }

private:
    const std::size_t capacity_;
    std::unique_ptr<AudioBlock[]> blocks_;
    alignas(64) std::atomic<uint64_t> write_{0};
    alignas(64) std::atomic<uint64_t> read_{0};
};

}  // namespace soundlib
