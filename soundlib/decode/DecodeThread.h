#pragma once
// Decodes one source ahead of the mixer, on a thread of its own, into the
// source's block ring (about 2 s ahead).
//
// The thread is never waited for: stop() tells it to end, and it does so on
// its own once the read under way returns (a file on a slow disk or network
// may take long). It frees the decoder itself as it ends (and gives the
// memory back to the system); the ring and the object itself go once the
// last of their holders (the track, the thread) lets go.
//
// The control thread sends it a new play position together with a new
// generation (after a seek, stop or rewind); from then on every block it
// writes carries that generation, so the mixer drops what was decoded for the
// old position. At the end of the source it writes a block marked last.
//
// Thread safety: start, restart, setLooping and stop from the control
// thread; the last three take the thread's mutex, which the decode thread
// holds only to check for and take what they set (never while it reads or
// decodes), so they wait a few microseconds at most. ring(): its producer
// side is this thread's, its consumer side the mixer's (BlockRing.h).
// trueLength() and ended(): any thread, never waiting.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "BlockRing.h"
#include "Decoder.h"

namespace soundlib {

class Resampler;

class DecodeThread : public std::enable_shared_from_this<DecodeThread> {
public:
    // Starts decoding from the start with generation 1 into a ring of
    // `ringBlocks` blocks. Throws std::system_error when no thread can be
    // started (and std::bad_alloc).
    static std::shared_ptr<DecodeThread> start(std::unique_ptr<Decoder> decoder, std::size_t ringBlocks);
    DecodeThread(std::unique_ptr<Decoder> decoder, std::size_t ringBlocks);
    ~DecodeThread();
    DecodeThread(const DecodeThread&) = delete;
    DecodeThread& operator=(const DecodeThread&) = delete;

    // The mixer's side of the ring (see BlockRing).
    BlockRing& ring() { return ring_; }
    // The true length at the decoder's rate, once the end was met; -1 before.
    int64_t trueLength() const { return trueLength_.load(std::memory_order_acquire); }

    // Control thread. `sourceFrame` is at the decoder's rate, `outputFrame`
    // the same position at the mix rate.
    void restart(uint32_t generation, int64_t sourceFrame, int64_t outputFrame);
    void setLooping(bool looping);
    // Tells the thread to end, and never waits for it: it ends after the
    // read under way (and the block that read was for, into its own ring,
    // which nothing reads any more).
    void stop();
    // Whether the thread has ended (any thread).
    bool ended() const { return ended_.load(std::memory_order_acquire); }

private:
    struct Restart {
        uint32_t generation;
        int64_t sourceFrame;
        int64_t outputFrame;
    };

    void run();
    // Once run() is done: frees the decoder and what decoding needed.
    void releaseDecoder();
    void applyRestart(const Restart& r);
    void decodeSome();
    void emitBlock(bool last);

    std::unique_ptr<Decoder> decoder_;
    std::unique_ptr<Resampler> resampler_;
    BlockRing ring_;
    std::atomic<int64_t> trueLength_{-1};
    std::atomic<bool> ended_{false};
    const int channels_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    bool hasRestart_ = false;
    Restart pending_{};
    bool loopingChanged_ = false;
    bool looping_ = false;

    // Decode thread only.
    uint32_t generation_ = 1;
    int64_t sourcePos_ = 0;  // next frame the decoder gives, at its rate
    int64_t outputPos_ = 0;  // first frame of the staged output, at the mix rate
    bool decoderDone_ = false;
    bool finished_ = false;  // the last block of this generation is written
    int firstBlockWaits_ = 0;  // short waits left for a restart's first block
    std::vector<float> input_;
    std::vector<float> staged_;
    std::size_t stagedRead_ = 0;
};

}  // namespace soundlib
