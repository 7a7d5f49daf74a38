#include "DecodeThread.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include "BlockRing.h"
#include "Resampler.h"
#include "ThreadStart.h"
#include "MixFormat.h"

namespace soundlib {

namespace {
constexpr int64_t kReadFrames = 1024;
// How long the thread sleeps when the ring is full. The ring holds ~2 s and
// the mixer takes a block every ~11.6 ms, so it stays above 1.9 s; each
// wake-up costs more than the block it decodes, so they are kept few.
// (Offline rendering, which drains the ring far faster, waits at most this
// long once it has emptied a full ring.)
constexpr auto kFullWait = std::chrono::milliseconds(100);
// After a new play position, until its first block is written: the mixer
// gives the old position's blocks back as soon as it starts the new one, and
// the sound is heard once that block is there. For half a second at most:
// a mixer that is not running gives nothing back.
constexpr auto kRestartWait = std::chrono::milliseconds(2);
constexpr int kRestartWaits = 250;
// A decode thread runs a little ahead of the ordinary ones where the user
// may raise it (the privilege, or a nice limit such as an audio group's):
// on a machine whose every core is busy an ordinary thread can wait for a
// CPU longer than the few blocks a sound just started has decoded. Not
// real-time: a decoder that works hard (a big MIDI file) must not keep the
// rest of the desktop waiting.
constexpr int kDecodeNice = -5;

// Decoded samples beyond this (60 dB over full scale) are no sound any file
// means; kept within it, the resampler's sums cannot overflow.
constexpr float kMaxSample = 1000.0f;

// What a decoder gives is made safe before anything else sees it: NaN and
// infinities become silence (one in the resampler's filter would spread over
// its whole length), and absurd values are held at kMaxSample. The mixer's
// limiter then brings everything within full scale.
void makeFinite(float* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const float v = samples[i];
        if (!std::isfinite(v)) samples[i] = 0.0f;
        else if (std::fabs(v) > kMaxSample) samples[i] = std::copysign(kMaxSample, v);
    }
}
}  // namespace

DecodeThread::DecodeThread(std::unique_ptr<Decoder> decoder, std::size_t ringBlocks)
    : decoder_(std::move(decoder)),
      resampler_(std::make_unique<Resampler>(decoder_->format().rate, decoder_->format().channels,
                                             decoder_->format().layout)),
      ring_(ringBlocks),
      channels_(decoder_->format().channels) {
    input_.resize(static_cast<std::size_t>(kReadFrames * channels_));
    if (!resampler_->valid()) decoderDone_ = true;
}

std::shared_ptr<DecodeThread> DecodeThread::start(std::unique_ptr<Decoder> decoder, std::size_t ringBlocks) {
    auto self = std::make_shared<DecodeThread>(std::move(decoder), ringBlocks);
    // The thread holds the object too, so that it can end after its holders
    // let go of it; it is never joined.
    events::decodeThreadStarted();
    try {
        std::thread thread = startThread([owner = self]() mutable {
            // (Linux keeps a nice value per thread; refused, it stays as it is.)
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kDecodeNice);
            owner->run();
            owner->releaseDecoder();
            owner->ended_.store(true, std::memory_order_release);
            owner.reset();
            events::decodeThreadEnded();
        });
        thread.detach();
    } catch (...) {
        events::decodeThreadEnded();
        throw;
    }
    return self;
}

DecodeThread::~DecodeThread() = default;

void DecodeThread::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_one();
}

void DecodeThread::restart(uint32_t generation, int64_t sourceFrame, int64_t outputFrame) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        hasRestart_ = true;
        pending_ = {generation, sourceFrame, outputFrame};
    }
    wake_.notify_one();
}

void DecodeThread::setLooping(bool looping) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        looping_ = looping;
        loopingChanged_ = true;
    }
    wake_.notify_one();
}

void DecodeThread::run() {
    for (;;) {
        Restart restart{};
        bool doRestart = false;
        bool doLooping = false;
        bool looping = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            while (!quit_ && !hasRestart_ && !loopingChanged_ && (finished_ || ring_.full())) {
                const bool restarting = firstBlockWaits_ > 0;
                if (restarting) --firstBlockWaits_;
                wake_.wait_for(lock, restarting ? kRestartWait : kFullWait);
            }
            if (quit_) return;
            doRestart = hasRestart_;
            restart = pending_;
            hasRestart_ = false;
            doLooping = loopingChanged_;
            looping = looping_;
            loopingChanged_ = false;
        }
        if (doLooping) decoder_->setLooping(looping);
        if (doRestart) applyRestart(restart);
        if (!finished_ && !ring_.full()) decodeSome();
    }
}

void DecodeThread::releaseDecoder() {
    // Nothing but this thread uses the decoder (the mixer reads only the
    // ring, which lives as long as the track): what it holds goes now, not
    // once the track is freed. A song's can be hundreds of MB (FluidSynth
    // keeps every event of a MIDI file, some 50 bytes each). And it goes
    // back to the system: glibc keeps freed memory in its arenas, and a
    // thread's arena shrinks only from its top.
    decoder_.reset();
    resampler_.reset();
    std::vector<float>().swap(input_);
    std::vector<float>().swap(staged_);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // (A sanitizer's own allocator keeps no glibc arenas to trim; glibc's
    // trim beside it breaks the arenas' count of their threads at exit.)
    malloc_trim(0);
#endif
}

void DecodeThread::applyRestart(const Restart& r) {
    generation_ = r.generation;
    staged_.clear();
    stagedRead_ = 0;
    resampler_->reset();
    sourcePos_ = r.sourceFrame;
    outputPos_ = r.outputFrame;
    finished_ = false;
    firstBlockWaits_ = kRestartWaits;
    decoderDone_ = !resampler_->valid() || !decoder_->seek(r.sourceFrame);
}

void DecodeThread::decodeSome() {
    // Stage at least one block's worth of output, then hand one block over.
    // At a low rate every source frame makes many output frames: read only
    // about what two blocks need, so that one read never stages seconds.
    const int64_t rate = decoder_->format().rate;
    const int64_t readFrames =
        std::clamp<int64_t>((int64_t{AudioBlock::kFrames} * 2 * rate + mix::kRate - 1) / mix::kRate, 1, kReadFrames);
    while (!decoderDone_ && staged_.size() - stagedRead_ < AudioBlock::kFrames * 2) {
        events::decoderReadStarting();
        const int64_t got = decoder_->read(input_.data(), readFrames);
        if (got <= 0) {
            decoderDone_ = true;
            resampler_->flush(staged_);
            // The end is where the decoder met it, whatever the file claimed.
            trueLength_.store(sourcePos_, std::memory_order_release);
            break;
        }
        makeFinite(input_.data(), static_cast<std::size_t>(got * channels_));
        sourcePos_ += got;
        resampler_->process(input_.data(), got, staged_);
    }
    const bool last = decoderDone_ && staged_.size() - stagedRead_ <= AudioBlock::kFrames * 2;
    emitBlock(last);
    if (stagedRead_ > staged_.size() / 2) {
        staged_.erase(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(stagedRead_));
        stagedRead_ = 0;
    }
}

void DecodeThread::emitBlock(bool last) {
    AudioBlock* block = ring_.beginWrite();
    if (block == nullptr) return;
    const std::size_t available = (staged_.size() - stagedRead_) / 2;
    const int frames = static_cast<int>(std::min<std::size_t>(available, AudioBlock::kFrames));
    // A source that ends before its first frame leaves nothing staged (and
    // perhaps no buffer at all): the last block is then empty.
    if (frames > 0)
        std::memcpy(block->samples, staged_.data() + stagedRead_, sizeof(float) * 2 * static_cast<std::size_t>(frames));
    block->generation = generation_;
    block->firstFrame = outputPos_;
    block->frames = frames;
    block->last = last;
    ring_.commitWrite();
    firstBlockWaits_ = 0;
    stagedRead_ += static_cast<std::size_t>(frames) * 2;
    outputPos_ += frames;
    if (last) finished_ = true;
}

}  // namespace soundlib
