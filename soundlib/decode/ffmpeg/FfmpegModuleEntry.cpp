// The FFmpeg module's one exported function (FfmpegModuleAbi.h).
#include <unistd.h>

#include <type_traits>

#include "FfmpegDecoder.h"
#include "FfmpegModuleAbi.h"

extern "C" __attribute__((visibility("default"))) soundlib::Decoder* kelvara_ffmpeg_open(uint32_t abi,
                                                                                          uint32_t formatSize, int fd) {
    static_assert(std::is_same_v<decltype(&kelvara_ffmpeg_open), KelvaraFfmpegOpen>);
    if (abi != soundlib::kFfmpegModuleAbi || formatSize != sizeof(soundlib::AudioFormat)) {
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    try {
        return soundlib::FfmpegDecoder::open(fd).release();
    } catch (...) {
        return nullptr;  // out of memory: refused (the decoder closed the descriptor)
    }
}
