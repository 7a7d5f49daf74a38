#pragma once
// FLAC in Ogg through libFLAC's own Ogg decoder (libsndfile does not read
// it). Length from the stream's STREAMINFO, or from the last page's granule
// position when that says nothing; seeking sample-accurate (libFLAC's);
// the channels' places from a WAVEFORMATEXTENSIBLE_CHANNEL_MASK comment,
// else FLAC's own for the count.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Decoder.h"

namespace soundlib {

class FlacOggDecoder : public Decoder {
public:
    // Whether a file that starts with these bytes is FLAC in Ogg (its first
    // page holds FLAC's Ogg header).
    static bool looksLikeOggFlac(const uint8_t* data, std::size_t size);
    // Takes a regular file's descriptor (closed by the decoder, also when it
    // refuses); nullptr when no FLAC in Ogg decodes from it.
    static std::unique_ptr<FlacOggDecoder> open(int fd);
    ~FlacOggDecoder() override;
    FlacOggDecoder(const FlacOggDecoder&) = delete;
    FlacOggDecoder& operator=(const FlacOggDecoder&) = delete;

    AudioFormat format() const override { return format_; }
    int64_t read(float* out, int64_t frames) override;
    bool seek(int64_t frame) override;
    int64_t length() const override { return length_; }

    // libFLAC's callbacks (public for the C functions that forward to them).
    struct Callbacks;

private:
    FlacOggDecoder() = default;
    int64_t lastGranule() const;

    int fd_ = -1;
    int64_t size_ = 0;
    int64_t pos_ = 0;
    void* decoder_ = nullptr;  // libFLAC's FLAC__StreamDecoder (an unnamed struct: not declared here)
    AudioFormat format_;
    int64_t length_ = -1;
    int bits_ = 0;
    bool failed_ = false;  // damage libFLAC cannot get past
    bool ended_ = false;   // moved to the very end
    uint64_t channelMask_ = 0;
    // Decoded and not yet read: interleaved floats from pendingRead_ on.
    std::vector<float> pending_;
    std::size_t pendingRead_ = 0;
};

}  // namespace soundlib
