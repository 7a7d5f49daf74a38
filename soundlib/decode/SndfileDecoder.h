#pragma once
// Sample files through libsndfile: WAV, AIFF, FLAC, Ogg Vorbis, Opus and the
// rest it knows, except MPEG audio, which is Mpg123Decoder's (a file whose
// first bytes, after an ID3v2 tag, are an MPEG frame sync is refused: its
// MPEG reading resyncs without bound and writes to stderr). A FLAC file with
// an ID3v2 tag in front is read.
//
// Where libsndfile cannot seek back (GSM 6.10), the file is opened again
// from its descriptor and read forward. A file that changes on disk while it
// is open (cut short, written again) ends where reading it ends; at the next
// seek (a replay, a new position) it is read afresh, from what it holds then,
// as long as libsndfile takes that and it is still of the same rate and
// channel count (otherwise the old reading goes on as far as it can).
// Channel places come from its channel map (a WAV's WAVE_FORMAT_EXTENSIBLE
// mask, CAF's and AIFF's layouts), Ogg Vorbis and Opus in their own order.
#include <memory>
#include <string>

#include "Decoder.h"
#include "FileBytes.h"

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
    // Opens libsndfile on the descriptor, from the file's start, in place of
    // the reading before; false (and that reading kept) when it refuses what
    // the file holds now.
    bool openFile();
    void closeFile();
    bool skipTo(int64_t frame);

    int fd_ = -1;
    sf_private_tag* file_ = nullptr;
    FileStamp stamp_;  // of what file_ was opened on
    AudioFormat format_;
    int64_t length_ = -1;
    int64_t position_ = 0;
};

}  // namespace soundlib
