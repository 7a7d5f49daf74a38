/*
 * Each restart gets a new generation, passed on to the decode thread, so an end the mixer marked
 * for an earlier one no longer counts.
 */
#include "Track.h"

#include "DecodeThread.h"
#include "Decoder.h"
#include "MixFormat.h"

namespace soundlib {

// Rate and length are read before the body moves the decoder away.
Track::Track(std::unique_ptr<Decoder> decoder) : rate_(decoder->format().rate), claimedLength_(decoder->length()) {
    decoder_ = DecodeThread::start(std::move(decoder), kRingBlocks);
    ring_ = &decoder_->ring();
}

Track::~Track() { stopDecoding(); }

void Track::stopDecoding() {
    if (decoder_) decoder_->stop();
}

uint32_t Track::restartAt(int64_t ms) {
    ++generation_;
    // Round the mix position up so that converting it back to ms gives `ms`.
    startFrame_ = (ms * mix::kRate + 999) / 1000;
    // The source frame rounds down: 10 ms at 22050 Hz gives 220.
    decoder_->restart(generation_, ms * rate_ / 1000, startFrame_);
    return generation_;
}

void Track::setLooping(bool looping) { decoder_->setLooping(looping); }

int64_t Track::lengthMs() const {
    const int64_t found = decoder_->trueLength();
    const int64_t frames = found >= 0 ? found : claimedLength_;
    return frames < 0 ? -1 : frames * 1000 / rate_;
}

bool Track::mixedToEnd() const { return endGeneration_.load(std::memory_order_acquire) == generation_; }

bool Track::endHeardAt(int64_t heard) const {
    // mixedToEnd() must come first: its acquire load makes the end frame stored before the mark
    // visible here.
    return mixedToEnd() && heard >= endMixFrame_.load(std::memory_order_relaxed);
}

}  // namespace soundlib
