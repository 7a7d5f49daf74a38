/*
 * Turns blocks of decoded frames into stereo at the mix rate, appending to the caller's vector.
 * Channels are brought to two first, in a buffer reused between calls, and only then does soxr
 * change the rate. Blocks must come in order, since soxr carries samples over from one to the
 * next; flush at the end, reset after a jump.
 */
#include "Resampler.h"

#include <soxr.h>

#include <algorithm>

namespace soundlib {

Resampler::Resampler(int inputRate, int inputChannels, const ChannelLayout& layout)
    : rate_(inputRate), channels_(inputChannels), downmix_(inputChannels, layout) {
    if (inputRate <= 0 || inputChannels <= 0) {
        valid_ = false;
        return;
    }
    // Without a soxr handle process() copies the stereo frames through, and flush() and reset() do
    // nothing.
    if (inputRate == mix::kRate) return;
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_ = soxr_create(inputRate, mix::kRate, 2, &error, &io, &quality, nullptr);
    if (error != nullptr || soxr_ == nullptr) valid_ = false;
}

Resampler::~Resampler() {
    if (soxr_ != nullptr) soxr_delete(soxr_);
}

void Resampler::toStereo(const float* in, int64_t frames) {
    stereo_.resize(static_cast<size_t>(frames) * 2);
    float* out = stereo_.data();
    if (channels_ == 1) {
        for (int64_t i = 0; i < frames; ++i) out[2 * i] = out[2 * i + 1] = in[i];
    } else if (channels_ == 2) {
        std::copy(in, in + frames * 2, out);
    } else {
        downmix_.apply(in, frames, out);
    }
}

void Resampler::run(const float* in, int64_t frames, std::vector<float>& out) {
    // soxr takes input in pieces; keep asking until it has taken everything.
    const double ratio = static_cast<double>(mix::kRate) / rate_;
    size_t remaining = static_cast<size_t>(frames);
    const float* pos = in;
    for (int guard = 0; guard < 1000; ++guard) {
        // Room for what the remaining input yields, plus 1024 frames for output held from before:
        // at a ratio of 2, 1000 frames get room for 3024.
        const size_t room = static_cast<size_t>(static_cast<double>(remaining) * ratio) + 1024;
        const size_t base = out.size();
        out.resize(base + room * 2);
        size_t used = 0, made = 0;
        soxr_process(soxr_, in == nullptr ? nullptr : pos, remaining, &used, out.data() + base, room, &made);
        out.resize(base + made * 2);
        if (in == nullptr) {
            // When flushing, a null input tells soxr that no more comes; it is drained until a
            // pass makes nothing.
            if (made == 0) return;
            continue;
        }
        pos += used * 2;
        remaining -= used;
        // Output that fills the room may mean more is waiting, so another pass follows even with
        // all input taken.
        if (remaining == 0 && made < room) return;
    }
}

void Resampler::process(const float* in, int64_t frames, std::vector<float>& out) {
    if (!valid_ || frames <= 0) return;
    toStereo(in, frames);
    if (soxr_ == nullptr) {
        out.insert(out.end(), stereo_.begin(), stereo_.end());
        return;
    }
    run(stereo_.data(), frames, out);
}

void Resampler::flush(std::vector<float>& out) {
    if (soxr_ != nullptr) run(nullptr, 0, out);
}

void Resampler::reset() {
    if (soxr_ != nullptr) soxr_clear(soxr_);
}

}  // namespace soundlib
