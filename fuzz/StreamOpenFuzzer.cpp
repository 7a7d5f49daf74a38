// Arbitrary bytes under every extension, opened as a sample stream, then
// played for a few blocks offline, moved about, stopped, played again and
// closed. Any outcome is fine except a crash, a hang or a sanitizer report.
#include <fmod.h>

#include <algorithm>
#include <cstdint>

#include "FuzzEngine.h"
#include "FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const FuzzFile file(data, size);
    if (file.Path().empty()) return 0;
    const FSOUND_STREAM stream = FSOUND_Stream_OpenFile(file.Path().c_str(), FS_MODE_2D, 0);
    if (stream == 0) return 0;

    FSOUND_Stream_Play(FS_FREE_CHANNEL, stream);
    FuzzEngine::RenderBlocks(3);
    FSOUND_DSP_GetSpectrum();
    const int32_t length = FSOUND_Stream_GetLengthMs(stream);
    FSOUND_Stream_GetTime(stream);
    // A jump while sounding, past the end, and before the start.
    FSOUND_Stream_SetTime(stream, length / 2);
    FuzzEngine::RenderBlocks(2);
    // (In 64 bits: a length near INT32_MAX ms is an input like any other.)
    FSOUND_Stream_SetTime(stream, static_cast<int32_t>(std::min<int64_t>(int64_t{length} + 1000, INT32_MAX)));
    FuzzEngine::RenderBlocks(1);
    FSOUND_Stream_SetTime(stream, -5);
    // Paused the controller's way: stop, remember, set the time, start.
    const int32_t at = FSOUND_Stream_GetTime(stream);
    FSOUND_Stream_Stop(stream);
    FSOUND_Stream_SetTime(stream, at);
    FSOUND_Stream_Play(FS_FREE_CHANNEL, stream);
    FuzzEngine::RenderBlocks(2);
    FSOUND_Stream_GetTime(stream);
    FSOUND_Stream_Stop(stream);
    FSOUND_Stream_Close(stream);
    return 0;
}
