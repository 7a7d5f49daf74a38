#pragma once
// MPEG audio files (MP3, and layers I and II) through libmpg123, as float.
//
// Gapless: the encoder's delay and padding that a LAME/Xing info frame
// declares are removed, so the file plays exactly the samples that were
// encoded. Junk before the first frame (padding after a tag, stray bytes)
// and damaged frames are skipped by resyncing, within kResyncLimit bytes,
// so a file that is no MPEG audio is still refused after that much; what
// damage makes decode in another rate or channel count than the file's is
// dropped. The library prints nothing.
//
// The length is exact for every file: from the LAME info frame where there
// is one, otherwise open() reads every frame header once without decoding
// (libmpg123's scan, through our own 256 KB read buffer). Measured with the
// file in the page cache (bench: BM_OpenLongMp3WithoutInfoFrame): 1.6 ms of
// CPU for a 10-minute VBR file of 3.4 MB, 12 ms for an hour at 128 kbit/s
// (57 MB); from a cold disk add the time to read the file. That is cheap
// enough to do on opening, so the length is right from the first query. The
// scan also gives libmpg123 its frame index, so seeking is sample-accurate.
// An info frame that claims more than the file's size can hold (at the
// lowest bit rate of its kind) is not believed: the frames are counted.
//
// A file that changes on disk while it plays (cut short, written again)
// ends about where reading it ends (its size is asked again every
// kSizeCheckBytes read); at the next seek (a replay, a new position) it is
// read afresh, from what it holds then, as long as that is still of the
// same rate and channel count.
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Decoder.h"
#include "FileBytes.h"

struct mpg123_handle_struct;

namespace soundlib {

class Mpg123Decoder : public Decoder {
public:
    static constexpr long kResyncLimit = 64 * 1024;
    // How much of a file's start looksLikeMpegAudio() wants to see.
    static constexpr std::size_t kProbeBytes = 64 * 1024;

    // Whether a file that starts with these bytes is MPEG audio: an ID3v2
    // tag, or frame headers that follow one another (at the start, or after
    // a little junk). Cheap: no library call.
    static bool looksLikeMpegAudio(const uint8_t* data, std::size_t size);
    // nullptr when the file cannot be opened or no MPEG audio decodes.
    static std::unique_ptr<Mpg123Decoder> open(const std::string& path);
    // The same from a regular file's descriptor, which the decoder takes
    // (and closes, also when it refuses).
    static std::unique_ptr<Mpg123Decoder> open(int fd);
    // The same from bytes in memory, which must outlive the decoder (the
    // fuzz targets decode this way, without a file).
    static std::unique_ptr<Mpg123Decoder> open(const uint8_t* data, std::size_t size);
    ~Mpg123Decoder() override;

    AudioFormat format() const override { return format_; }
    int64_t read(float* out, int64_t frames) override;
    bool seek(int64_t frame) override;
    int64_t length() const override { return length_; }

private:
    // What libmpg123 reads through: the file with a buffer of our own (its
    // own reading makes two system calls a frame, which made the scan of a
    // 10-minute file cost 100 ms), or bytes in memory.
    struct Input {
        int fd = -1;
        const uint8_t* memory = nullptr;
        int64_t size = 0;
        int64_t pos = 0;
        std::unique_ptr<uint8_t[]> buffer;
        int64_t bufferStart = 0;
        int64_t bufferFill = 0;
        bool watchSize = false;  // once open: the size is asked again now and then
        int64_t sizeCheckedAt = 0;
    };
    static constexpr int64_t kBufferBytes = 256 * 1024;
    // A second at 32 kbit/s, a quarter at 128: a system call that costs
    // next to nothing beside the decoding.
    static constexpr int64_t kSizeCheckBytes = 4 * 1024;
    static ssize_t readInput(void* input, void* to, std::size_t bytes);
    static off_t seekInput(void* input, off_t offset, int whence);

    Mpg123Decoder() = default;
    static std::unique_ptr<Mpg123Decoder> start(std::unique_ptr<Mpg123Decoder> d);

    // Makes the libmpg123 handle on input_ and finds the format and length;
    // false when no MPEG audio is there.
    bool openHandle(AudioFormat& format);
    void closeHandle();
    // The most samples the file's size allows at the lowest bit rate of its
    // kind (its first frame's version and layer).
    int64_t mostSamples() const;
    // openHandle() afresh from the file's start; false (and no handle) when
    // that fails or gives another format.
    bool reopen();
    bool ownFormat();

    // Two seconds of stereo 48 kHz.
    static constexpr std::size_t kMaxForeignSamples = 2 * 2 * 48000;

    Input input_;
    FileStamp stamp_;  // of the file when the handle was made
    mpg123_handle_struct* handle_ = nullptr;
    AudioFormat format_;
    int64_t length_ = -1;
    bool ended_ = false;
    std::size_t foreignSamples_ = 0;  // dropped since a frame in another format
    std::array<unsigned char, 1152 * 2 * sizeof(float)> scratch_{};
};

}  // namespace soundlib
