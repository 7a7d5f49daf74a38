// The sound-library operations of fmod.h, on top of the engine.
#include <fmod.h>

#include "Engine.h"

namespace {

soundlib::Engine& engine() { return soundlib::Engine::instance(); }

// Nothing may escape through C linkage: every operation runs inside this.
// Inside the engine, running out of memory or threads throws (bad_alloc,
// system_error) and leaves the engine as it was; here it becomes that
// operation's failure result (false, 0, -1, nil; nothing for Close).
template <typename R, typename F>
R guarded(R failure, F f) noexcept {
    try {
        return f();
    } catch (...) {
        return failure;
    }
}

template <typename F>
void guardedVoid(F f) noexcept {
    try {
        f();
    } catch (...) {
    }
}

template <typename F>
FS_BOOL ok(F f) {
    return guarded(FS_FALSE, [&] { return f() ? FS_TRUE : FS_FALSE; });
}

}  // namespace

extern "C" {

FS_BOOL FSOUND_SetDriver(int32_t driver) {
    return ok([&] { return engine().setDriver(driver); });
}
FS_BOOL FSOUND_SetSurround(int32_t channel, FS_BOOL surround) {
    return ok([&] { return engine().setSurround(channel, surround != 0); });
}
FS_BOOL FSOUND_SetMute(int32_t channel, FS_BOOL mute) {
    return ok([&] { return engine().setMute(channel, mute != 0); });
}
FS_BOOL FSOUND_SetHWND(void* hwnd) {
    return ok([&] { return engine().setHwnd(hwnd); });
}
FS_BOOL FSOUND_SetMixer(int32_t mixer) {
    return ok([&] { return engine().setMixer(mixer); });
}
FS_BOOL FSOUND_SetOutput(int32_t outputtype) {
    return ok([&] { return engine().setOutput(outputtype); });
}

FS_BOOL FSOUND_Init(int32_t mixrate, int32_t maxchannels, uint32_t flags) {
    return ok([&] { return engine().init(mixrate, maxchannels, flags); });
}
void FSOUND_Close(void) {
    guardedVoid([] { engine().close(); });
}

FS_BOOL FSOUND_SetVolume(int32_t channel, int32_t vol) {
    return ok([&] { return engine().setVolume(channel, vol); });
}

FSOUND_STREAM FSOUND_Stream_OpenFile(const char* path, uint32_t /*mode*/, int32_t /*memlength*/) {
    return guarded(FSOUND_STREAM{0}, [&] { return engine().openStream(path); });
}
int32_t FSOUND_Stream_Play(int32_t channel, FSOUND_STREAM stream) {
    return guarded(int32_t{-1}, [&] { return engine().playStream(channel, stream); });
}
FS_BOOL FSOUND_Stream_Stop(FSOUND_STREAM stream) {
    return ok([&] { return engine().stopStream(stream); });
}
FS_BOOL FSOUND_Stream_Close(FSOUND_STREAM stream) {
    return ok([&] { return engine().closeStream(stream); });
}
FS_BOOL FSOUND_Stream_SetTime(FSOUND_STREAM stream, int32_t ms) {
    return ok([&] { return engine().setStreamTime(stream, ms); });
}
int32_t FSOUND_Stream_GetTime(FSOUND_STREAM stream) {
    return guarded(int32_t{0}, [&] { return engine().streamTime(stream); });
}
int32_t FSOUND_Stream_GetLengthMs(FSOUND_STREAM stream) {
    return guarded(int32_t{0}, [&] { return engine().streamLength(stream); });
}

FMUSIC_MODULE FMUSIC_LoadSong(const char* path) {
    return guarded(FMUSIC_MODULE{0}, [&] { return engine().loadSong(path); });
}
FS_BOOL FMUSIC_FreeSong(FMUSIC_MODULE mod) {
    return ok([&] { return engine().freeSong(mod); });
}
FS_BOOL FMUSIC_PlaySong(FMUSIC_MODULE mod) {
    return ok([&] { return engine().playSong(mod); });
}
FS_BOOL FMUSIC_StopSong(FMUSIC_MODULE mod) {
    return ok([&] { return engine().stopSong(mod); });
}
FS_BOOL FMUSIC_SetLooping(FMUSIC_MODULE mod, FS_BOOL looping) {
    return ok([&] { return engine().setLooping(mod, looping != 0); });
}
FS_BOOL FMUSIC_SetPaused(FMUSIC_MODULE mod, FS_BOOL pause) {
    return ok([&] { return engine().setPaused(mod, pause != 0); });
}
FS_BOOL FMUSIC_SetMasterVolume(FMUSIC_MODULE mod, int32_t volume) {
    return ok([&] { return engine().setMasterVolume(mod, volume); });
}
FS_BOOL FMUSIC_IsFinished(FMUSIC_MODULE mod) {
    return ok([&] { return engine().isFinished(mod); });
}

FSOUND_DSPUNIT FSOUND_DSP_GetFFTUnit(void) {
    return guarded(FSOUND_DSPUNIT{0}, [] { return engine().fftUnit(); });
}
FS_BOOL FSOUND_DSP_SetActive(FSOUND_DSPUNIT unit, FS_BOOL active) {
    return ok([&] { return engine().setFftActive(unit, active != 0); });
}
float* FSOUND_DSP_GetSpectrum(void) {
    return guarded(static_cast<float*>(nullptr), [] { return engine().spectrum(); });
}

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
