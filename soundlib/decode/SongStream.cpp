/*
 * Plays a song decoder for exactly length_ frames, whatever the song's own end. position_ counts
 * frames of this stream rather than of the song, so it keeps advancing through silence once
 * songEnded_ is set, and seek has to bring the two back into step.
 */
#include "SongStream.h"

#include <algorithm>

namespace soundlib {

namespace {
// The last this many frames before a cut while the song still sounds fade
// out, so that the cut does not click.
constexpr int64_t kFadeFrames = 2205;
}  // namespace

SongStream::SongStream(std::unique_ptr<Decoder> song, int64_t length) : song_(std::move(song)), length_(length) {}

int64_t SongStream::read(float* out, int64_t frames) {
    const int channels = song_->format().channels;
    const int64_t want = std::min(frames, length_ - position_);
    if (want <= 0) return 0;
    int64_t got = 0;
    while (!songEnded_ && got < want) {
        const int64_t n = song_->read(out + got * channels, want - got);
        if (n <= 0) songEnded_ = true;
        else got += n;
    }
    // A song that ends early still yields want frames, the rest silent.
    std::fill(out + got * channels, out + want * channels, 0.0f);
    for (int64_t i = 0; i < want; ++i) {
        // Counted from the stream's end, so block size does not matter: the last frame has left 1
        // and gain 1/2205, and 2205 or more is untouched.
        const int64_t left = length_ - (position_ + i);
        if (left >= kFadeFrames) continue;
        const float gain = static_cast<float>(left) / kFadeFrames;
        for (int c = 0; c < channels; ++c) out[i * channels + c] *= gain;
    }
    position_ += want;
    return want;
}

bool SongStream::seek(int64_t frame) {
    if (frame < 0 || frame > length_) return false;
    songEnded_ = false;
    if (song_->seek(frame)) {
        position_ = frame;
        return true;
    }
    if (!song_->seek(0)) return false;
    // Rendered and dropped up to the frame.
    const int channels = song_->format().channels;
    scratch_.resize(static_cast<std::size_t>(4096 * channels));
    position_ = 0;
    while (position_ < frame) {
        const int64_t n = song_->read(scratch_.data(), std::min<int64_t>(4096, frame - position_));
        if (n <= 0) {
            songEnded_ = true;
            // The song is shorter than the frame asked for: the position still lands there, and
            // reads give silence up to length_.
            position_ = frame;
            break;
        }
        position_ += n;
    }
    return true;
}

}  // namespace soundlib
