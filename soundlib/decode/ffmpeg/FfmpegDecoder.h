#pragma once
// Everything the other decoders refuse, through FFmpeg's libraries: AAC and
// ALAC in MP4 and CAF, raw ADTS AAC, WMA, WebM and Matroska, WavPack,
// Musepack, TTA, Monkey's Audio, AC-3, E-AC-3, DTS, Speex and the rest of
// its audio demuxers (a fixed list: nothing that opens other files or URLs).
//
// Built into the shared module kelvara-ffmpeg (FfmpegModuleEntry.cpp), which
// the engine loads on the first file that needs it (FfmpegModule.h), so that
// the program starts without loading FFmpeg; the fuzz target links it
// directly.
//
// - Lengths are exact at open: from the container where it states them to
//   the sample (MP4, WavPack, TTA, APE, FLAC, WAV and AIFF, Musepack SV8's
//   header), otherwise from a scan of every packet's timestamps and
//   durations (raw AAC, AC-3, DTS, Ogg, Matroska, ASF, CAF), without decoding;
//   what the decoder gives beyond the length (the last frame's padding) is
//   dropped.
// - Seeking is sample-accurate: it lands before the wanted frame (by
//   timestamp, or by the packet index the scan kept for raw streams, whose
//   timestamps FFmpeg makes up), decodes from there and drops what comes
//   before, so the codec's state has settled (Opus's pre-roll).
// - FFmpeg writes nothing (its log is silenced), starts no thread (one
//   thread decodes) and reads only through the descriptor it is given.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Decoder.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVCodecParserContext;
struct AVCodec;
struct AVIOContext;

namespace soundlib {

class FfmpegDecoder : public Decoder {
public:
    // Takes the descriptor of a regular file (ours to close from then on,
    // whatever the outcome); nullptr when no audio in it decodes.
    static std::unique_ptr<FfmpegDecoder> open(int fd);
    // The same from bytes in memory, which must outlive the decoder.
    static std::unique_ptr<FfmpegDecoder> open(const uint8_t* data, std::size_t size);
    ~FfmpegDecoder() override;
    FfmpegDecoder(const FfmpegDecoder&) = delete;
    FfmpegDecoder& operator=(const FfmpegDecoder&) = delete;

    AudioFormat format() const override { return format_; }
    int64_t read(float* out, int64_t frames) override;
    bool seek(int64_t frame) override;
    int64_t length() const override { return length_; }

private:
    struct Input {
        int fd = -1;
        const uint8_t* memory = nullptr;
        int64_t size = 0;
        int64_t pos = 0;
    };
    // Where a packet of a raw stream starts: its byte and its first sample.
    struct IndexEntry {
        int64_t timestamp;
        int64_t byte;
        int64_t sample;
    };
    static int readInput(void* input, uint8_t* to, int bytes);
    static int64_t seekInput(void* input, int64_t offset, int whence);

    FfmpegDecoder() = default;
    static std::unique_ptr<FfmpegDecoder> start(std::unique_ptr<FfmpegDecoder> d);
    bool openContainer();
    bool openCodec();
    bool findLength();
    bool scanPackets();
    int64_t packetSamples(const AVPacket* p, AVCodecParserContext* parser, AVCodecContext* scratch);
    int64_t decodedSamples(AVCodecContext* codec, const AVPacket* p);
    bool beforeResume();
    int64_t lastPacketAlone(const AVPacket* last);
    bool measureStartDrop();
    int64_t decodedAtStart();
    bool placeFrame();
    bool rewind();
    // The next decoded frame into frame_ (false at the end).
    bool nextFrame();
    bool readPacket();
    int64_t toSamples(int64_t timestamp) const;
    int64_t fromSamples(int64_t samples) const;
    bool seekNear(int64_t frame);
    void reset();

    Input input_;
    AVIOContext* io_ = nullptr;
    AVFormatContext* container_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    const AVCodec* decoderCodec_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int stream_ = -1;
    AudioFormat format_;
    int64_t length_ = -1;
    bool rawStream_ = false;
    bool byteResume_ = false;  // seeks go by the index's bytes (raw streams, Ogg)
    bool scanned_ = false;
    bool decodeScan_ = false;  // the index is by decoded frames' timestamps
    int64_t scanOutput_ = 0;
    std::vector<IndexEntry> index_;
    // Where sample 0 of the file lies: the first packet's timestamp and the
    // samples the decoder drops there (an encoder's delay), in samples.
    int64_t firstTimestamp_ = 0;
    int64_t startSkip_ = 0;
    bool startSkipKnown_ = false;
    bool atStart_ = false;     // the next packet read is the file's first
    int64_t initialDrop_ = 0;  // samples to drop after the start (Musepack's leading silence)
    // Where the next sample of frame_ lies (unknown after a seek by
    // timestamp, until a frame says), how much of frame_ is used, and
    // before which sample everything is dropped.
    int64_t position_ = 0;
    bool positionKnown_ = true;
    int64_t target_ = 0;
    int frameUsed_ = 0;
    bool frameReady_ = false;
    bool demuxerEnded_ = false;
    bool decoderEnded_ = false;
    bool soundSeen_ = false;
    // After a seek by the index: packets before this one are dropped.
    IndexEntry resume_{};
    bool resuming_ = false;
    bool failedResume_ = false;
};

}  // namespace soundlib
