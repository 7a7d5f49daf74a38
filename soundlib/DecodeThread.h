#pragma once
// Decodes one source ahead of the mixer, on a thread of its own, into the
// source's block ring (about 2 s ahead).
//
// The control thread sends it a new play position together with a new
// generation (after a seek, stop or rewind); from then on every block it
// writes carries that generation, so the mixer drops what was decoded for the
// old position. At the end of the source it writes a block marked last.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Decoder.h"

namespace soundlib {

class BlockRing;
class Resampler;

class DecodeThread {
public:
    // Starts decoding from the start with generation 1. The true length (at
    // the decoder's rate) is stored into `trueLength` when the end is met.
    DecodeThread(std::unique_ptr<Decoder> decoder, BlockRing& ring, std::atomic<int64_t>& trueLength);
    ~DecodeThread();
    DecodeThread(const DecodeThread&) = delete;
    DecodeThread& operator=(const DecodeThread&) = delete;

    // Control thread. `sourceFrame` is at the decoder's rate, `outputFrame`
    // the same position at the mix rate.
    void restart(uint32_t generation, int64_t sourceFrame, int64_t outputFrame);
    void setLooping(bool looping);
    // Joins the thread (also done by the destructor).
    void stop();

private:
    struct Restart {
        uint32_t generation;
        int64_t sourceFrame;
        int64_t outputFrame;
    };

    void run();
    void applyRestart(const Restart& r);
    void decodeSome();
    void emitBlock(bool last);

    std::unique_ptr<Decoder> decoder_;
    std::unique_ptr<Resampler> resampler_;
    BlockRing& ring_;
    std::atomic<int64_t>& trueLength_;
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

    std::thread thread_;
};

}  // namespace soundlib
