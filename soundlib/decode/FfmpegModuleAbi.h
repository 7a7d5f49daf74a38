#pragma once
// What the FFmpeg module (kelvara-ffmpeg.so, FfmpegModuleEntry.cpp) and the
// engine that loads it (FfmpegModule.cpp) agree on: one C function, which
// takes a descriptor and gives a decoder. Both are built from the same tree;
// the numbers below catch a module left from another build.
#include <cstdint>

#include "Decoder.h"

namespace soundlib {

// Changed whenever Decoder.h or the function changes.
inline constexpr uint32_t kFfmpegModuleAbi = 1;
inline constexpr const char* kFfmpegModuleFile = "kelvara-ffmpeg.so";
inline constexpr const char* kFfmpegOpenSymbol = "kelvara_ffmpeg_open";

}  // namespace soundlib

extern "C" {
// Takes `fd`, a regular file's descriptor (closed by the decoder, or before
// returning nullptr); gives a decoder that the caller deletes, or nullptr
// when nothing in the file decodes or `abi`/`formatSize` are not the
// module's own.
using KelvaraFfmpegOpen = soundlib::Decoder* (*)(uint32_t abi, uint32_t formatSize, int fd);
}
