#pragma once
// Test files in the formats that only FFmpeg's encoders (and, for Musepack,
// the mpcenc program) write: AAC, ALAC, WMA, Opus, WavPack, TTA, AC-3,
// E-AC-3, DTS, Speex and the rest, in the containers they come in.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct Encoding {
    const char* codec;   // libavcodec's encoder: "aac", "alac", "wmav2", "libopus", ...
    const char* muxer;   // libavformat's container: "ipod", "mp4", "adts", "asf", "webm", ...
    int rate = 44100;
    int channels = 2;
    // The channels' speakers (AV_CH_* bits, which are WAVE_FORMAT_EXTENSIBLE's);
    // 0: the usual layout for the count.
    uint64_t channelMask = 0;
    int64_t bitRate = 0;  // 0: the encoder's default
};

// Encodes interleaved samples (`encoding.channels` a frame) into a file;
// false when it could not (the encoder or container missing, an error).
bool encodeWithFfmpeg(const std::string& path, const Encoding& encoding, const std::vector<float>& samples);

// A tone for every channel: channel c at `frequency` * (c + 1), amplitude
// `amplitude`, for `frames` frames.
std::vector<float> toneFrames(int rate, int channels, int64_t frames, double frequency = 440.0,
                              double amplitude = 0.5);

// Musepack (SV8) through the mpcenc program (Debian's musepack-tools), from
// a 16-bit WAV of the samples; an empty text when it worked, else what
// failed.
std::string encodeMusepack(const std::string& path, int rate, int channels, const std::vector<float>& samples);

}  // namespace testsupport
