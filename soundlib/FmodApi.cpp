// The sound-library operations of fmod.h, on top of the engine.
#include <fmod.h>

#include "Engine.h"

namespace {

soundlib::Engine& engine() { return soundlib::Engine::instance(); }
FS_BOOL result(bool ok) { return ok ? FS_TRUE : FS_FALSE; }

}  // namespace

extern "C" {

FS_BOOL FSOUND_SetDriver(int32_t driver) { return result(engine().setDriver(driver)); }
FS_BOOL FSOUND_SetSurround(int32_t channel, FS_BOOL surround) {
    return result(engine().setSurround(channel, surround != 0));
}
FS_BOOL FSOUND_SetMute(int32_t channel, FS_BOOL mute) { return result(engine().setMute(channel, mute != 0)); }
FS_BOOL FSOUND_SetHWND(void* hwnd) { return result(engine().setHwnd(hwnd)); }
FS_BOOL FSOUND_SetMixer(int32_t mixer) { return result(engine().setMixer(mixer)); }
FS_BOOL FSOUND_SetOutput(int32_t outputtype) { return result(engine().setOutput(outputtype)); }

FS_BOOL FSOUND_Init(int32_t mixrate, int32_t maxchannels, uint32_t flags) {
    return result(engine().init(mixrate, maxchannels, flags));
}
void FSOUND_Close(void) { engine().close(); }

FS_BOOL FSOUND_SetVolume(int32_t channel, int32_t vol) { return result(engine().setVolume(channel, vol)); }

FSOUND_STREAM FSOUND_Stream_OpenFile(const char* path, uint32_t /*mode*/, int32_t /*memlength*/) {
    return engine().openStream(path);
}
int32_t FSOUND_Stream_Play(int32_t channel, FSOUND_STREAM stream) { return engine().playStream(channel, stream); }
FS_BOOL FSOUND_Stream_Stop(FSOUND_STREAM stream) { return result(engine().stopStream(stream)); }
FS_BOOL FSOUND_Stream_Close(FSOUND_STREAM stream) { return result(engine().closeStream(stream)); }
FS_BOOL FSOUND_Stream_SetTime(FSOUND_STREAM stream, int32_t ms) {
    return result(engine().setStreamTime(stream, ms));
}
int32_t FSOUND_Stream_GetTime(FSOUND_STREAM stream) { return engine().streamTime(stream); }
int32_t FSOUND_Stream_GetLengthMs(FSOUND_STREAM stream) { return engine().streamLength(stream); }

FMUSIC_MODULE FMUSIC_LoadSong(const char* path) { return engine().loadSong(path); }
FS_BOOL FMUSIC_FreeSong(FMUSIC_MODULE mod) { return result(engine().freeSong(mod)); }
FS_BOOL FMUSIC_PlaySong(FMUSIC_MODULE mod) { return result(engine().playSong(mod)); }
FS_BOOL FMUSIC_StopSong(FMUSIC_MODULE mod) { return result(engine().stopSong(mod)); }
FS_BOOL FMUSIC_SetLooping(FMUSIC_MODULE mod, FS_BOOL looping) {
    return result(engine().setLooping(mod, looping != 0));
}
FS_BOOL FMUSIC_SetPaused(FMUSIC_MODULE mod, FS_BOOL pause) { return result(engine().setPaused(mod, pause != 0)); }
FS_BOOL FMUSIC_SetMasterVolume(FMUSIC_MODULE mod, int32_t volume) {
    return result(engine().setMasterVolume(mod, volume));
}
FS_BOOL FMUSIC_IsFinished(FMUSIC_MODULE mod) { return result(engine().isFinished(mod)); }

FSOUND_DSPUNIT FSOUND_DSP_GetFFTUnit(void) { return engine().fftUnit(); }
FS_BOOL FSOUND_DSP_SetActive(FSOUND_DSPUNIT unit, FS_BOOL active) {
    return result(engine().setFftActive(unit, active != 0));
}
float* FSOUND_DSP_GetSpectrum(void) { return engine().spectrum(); }

}  // extern "C"

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer cannot see the synchronisation inside system libraries that
// were not built with it: libpulse hands its own mutexes between threads
// through lock-free queues, and FluidSynth loads sound fonts with an OpenMP
// team. Only those libraries' own operations are ignored (libpulse's mutexes
// still order our accesses, so they are not ignored as such).
extern "C" const char* __tsan_default_suppressions() {
    return "race:pa_mutex_lock\n"
           "race:pa_mutex_unlock\n"
           "called_from_lib:libgomp.so.1\n";
}
#endif
