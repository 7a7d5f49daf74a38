// Arbitrary bytes under every extension, loaded as a music module (or MIDI
// song), then played for a few blocks offline, paused, resumed, started again
// from the top, stopped and freed. Any outcome is fine except a crash, a hang
// or a sanitizer report.
#include <fmod.h>

#include <cstdint>

#include "FuzzEngine.h"
#include "FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const FuzzFile file(data, size);
    if (file.Path().empty()) return 0;
    const FMUSIC_MODULE song = FMUSIC_LoadSong(file.Path().c_str());
    if (song == 0) return 0;

    FMUSIC_SetLooping(song, FS_FALSE);
    FMUSIC_SetMasterVolume(song, 255);
    FMUSIC_PlaySong(song);
    FuzzEngine::RenderBlocks(3);
    FSOUND_DSP_GetSpectrum();
    FMUSIC_IsFinished(song);
    FMUSIC_SetPaused(song, FS_TRUE);
    FuzzEngine::RenderBlocks(1);
    FMUSIC_SetPaused(song, FS_FALSE);
    FuzzEngine::RenderBlocks(1);
    // Started again while sounding: from the top (a fresh synthesiser for MIDI).
    FMUSIC_PlaySong(song);
    FuzzEngine::RenderBlocks(2);
    FMUSIC_IsFinished(song);
    FMUSIC_StopSong(song);
    FMUSIC_SetLooping(song, FS_TRUE);
    FMUSIC_PlaySong(song);
    FuzzEngine::RenderBlocks(1);
    FMUSIC_FreeSong(song);
    return 0;
}
