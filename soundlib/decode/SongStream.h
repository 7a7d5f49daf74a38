#pragma once
// A module or MIDI file that arrived through the stream call, played by its
// song decoder as a stream: with a length fixed at open (a stream's end is
// its time reaching its length), to which it is cut or filled with
// silence, and seekable anywhere (a song decoder that only rewinds is
// rewound and read forward to the frame).
#include <cstdint>
#include <memory>
#include <vector>

#include "Decoder.h"

namespace soundlib {

class SongStream : public Decoder {
public:
    SongStream(std::unique_ptr<Decoder> song, int64_t length);

    AudioFormat format() const override { return song_->format(); }
    int64_t read(float* out, int64_t frames) override;
    bool seek(int64_t frame) override;
    int64_t length() const override { return length_; }

private:
    std::unique_ptr<Decoder> song_;
    int64_t length_;
    int64_t position_ = 0;
    bool songEnded_ = false;
    std::vector<float> scratch_;
};

}  // namespace soundlib
