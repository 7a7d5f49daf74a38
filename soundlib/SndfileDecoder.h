#pragma once
// Sample files through libsndfile: WAV, AIFF, FLAC, Ogg Vorbis, Opus and the
// rest it knows, except MPEG audio, which is Mpg123Decoder's.
#include <memory>
#include <string>

#include "Decoder.h"

struct sf_private_tag;

namespace soundlib {

class SndfileDecoder : public Decoder {
public:
    // nullptr when the file cannot be opened or nothing in it decodes.
    static std::unique_ptr<SndfileDecoder> open(const std::string& path);
    ~SndfileDecoder() override;

    AudioFormat format() const override { return format_; }
    int64_t read(float* out, int64_t frames) override;
    bool seek(int64_t frame) override;
    int64_t length() const override { return length_; }

private:
    SndfileDecoder() = default;

    int fd_ = -1;
    sf_private_tag* file_ = nullptr;
    AudioFormat format_;
    int64_t length_ = -1;
};

}  // namespace soundlib
