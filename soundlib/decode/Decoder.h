#pragma once
// One opened audio source that delivers interleaved float frames.
//
// A decoder is created on the control thread and then used by exactly one
// decode thread; it is never touched by the audio thread.
#include <cstdint>

#include "ChannelLayout.h"

namespace soundlib {

struct AudioFormat {
    AudioFormat() = default;
    AudioFormat(int r, int c, const ChannelLayout& l = {}) : rate(r), channels(c), layout(l) {}

    int rate = 0;
    int channels = 0;
    // Where each channel sounds, as far as the file says; empty: the usual
    // places for the count.
    ChannelLayout layout;
};

class Decoder {
public:
    virtual ~Decoder() = default;

    virtual AudioFormat format() const = 0;
    // Reads up to `frames` frames of format().channels interleaved floats.
    // Returns the number read; 0 means the end (or an error that ends it).
    virtual int64_t read(float* out, int64_t frames) = 0;
    // Moves to `frame` (at the decoder's own rate). False when it cannot.
    virtual bool seek(int64_t frame) = 0;
    // Length in frames at the decoder's own rate, as the source claims it;
    // -1 when unknown.
    virtual int64_t length() const = 0;
    // Songs only: whether reaching the end starts again from the top.
    virtual void setLooping(bool /*looping*/) {}
};

}  // namespace soundlib
