#pragma once
// Sample files through libsndfile: WAV, AIFF, FLAC, Ogg Vorbis, Opus and the
// rest it knows, except MPEG audio, which is Mpg123Decoder's (a file whose
// first bytes, after an ID3v2 tag, are an MPEG frame sync is refused: its
// MPEG reading resyncs without bound and writes to stderr). A FLAC file with
// an ID3v2 tag in front is read.
//
// Where libsndfile cannot seek back (GSM 6.10), the file is opened again
// from its descriptor and read forward. Channel places come from its channel
// map (a WAV's WAVE_FORMAT_EXTENSIBLE mask, CAF's and AIFF's layouts), Ogg
// Vorbis and Opus in their own order.
#include <memory>
#include <string>

#include "Decoder.h"

struct sf_private_tag;

namespace soundlib {

class SndfileDecoder : public Decoder {
public:
    // nullptr when the file cannot be opened or nothing in it decodes.
    static std::unique_ptr<SndfileDecoder> open(const std::string& path);
    // The same from a regular file's descriptor, which the decoder takes
    // (and closes, also when it refuses).
    static std::unique_ptr<SndfileDecoder> open(int fd);
    ~SndfileDecoder() override;

    AudioFormat format() const override { return format_; }
    int64_t read(float* out, int64_t frames) override;
    bool seek(int64_t frame) override;
    int64_t length() const override { return length_; }

private:
    SndfileDecoder() = default;
    bool reopen();
    bool skipTo(int64_t frame);

    int fd_ = -1;
    sf_private_tag* file_ = nullptr;
    AudioFormat format_;
    int64_t length_ = -1;
    int64_t position_ = 0;
};

}  // namespace soundlib
