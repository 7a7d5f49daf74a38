// FFmpeg as the engine drives it (FfmpegDecoder, the decoder the module
// kelvara-ffmpeg.so holds), straight from memory: probing among the
// demuxers it allows, opening (the packet scan for the length, the first
// frame), a small decode budget and seeks. Any outcome but a crash, hang or
// sanitizer report is fine; nothing may be written to stderr.
#include <FfmpegDecoder.h>

#include "DecoderDrive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (auto decoder = soundlib::FfmpegDecoder::open(data, size)) DriveDecoder(*decoder);
    return 0;
}
