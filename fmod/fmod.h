/*
 * The sound library's operations, as the program calls them.
 *
 * C linkage. Handles are pointer-sized, 0 means none or failure. Booleans go
 * in as -1 (true) or 0 (false); a Boolean result is true when its low byte is
 * non-zero (use FS_IsTrue). Paths are zero-terminated 8-bit strings (UTF-8 on
 * this system).
 *
 * Two implementations exist: the real engine (soundlib/, which
 * the program always links) and a recording fake for tests (kelvara_fmodfake).
 *
 * Thread-safety contract: every operation below is meant for ONE control
 * thread (the program's user-interface thread). Calling from two threads at
 * once is not supported. The engine's own threads (the output's, one
 * decoding thread per open stream or song, and the sound server's watcher)
 * are reached only by posting commands, handing decoding threads a new
 * position, and reading snapshots:
 *   - queries (GetTime, GetLengthMs, IsFinished, GetSpectrum, GetFFTUnit)
 *     only read snapshots and never wait for any thread, also while the
 *     sound server is away or coming back: a snapshot that an engine thread
 *     is rewriting is copied again, at most a few times, and when every
 *     copy met a rewrite the one read before is used;
 *   - Play, Stop, SetTime, SetPaused, SetLooping, the volumes and SetMute
 *     post a command to the mixer, which never waits; those that move a
 *     stream or song (Play, Stop, SetTime, PlaySong, StopSong, SetLooping)
 *     also hand its decoding thread the news under that thread's own lock,
 *     which the decoding thread holds only to take it (never while it
 *     reads or decodes): a few microseconds at most;
 *   - what may block says so below, and for how long: Init (connecting,
 *     at most about 2 s), Close (ending the output's threads, a few ms),
 *     OpenFile and LoadSong (reading the file; LoadSong of a MIDI file
 *     also the few ms another song's synthesiser may take to be made or
 *     freed on its decoding thread). A decoding thread is never
 *     waited for: Close, Stream_Close and FreeSong tell it to end, and it
 *     does so on its own once the read under way returns (a file on a disk
 *     or network that stopped answering holds up nothing else), freeing
 *     what it held.
 * Every operation returns its documented failure result (false, 0, -1,
 * NULL) when the system runs out of memory or threads; nothing is thrown.
 *
 * What is heard: Stop, Stream_Stop, SetPaused and the starts act on the
 * sound already queued in the sound server, so they are heard within about
 * 10 ms, not after the queue. A stop or pause begins 8 ms after the call,
 * fades the sound out over 3 ms and ends it at the position Stream_GetTime
 * gave just before the call (within about 1 ms), so that a pause stored
 * from GetTime and resumed there with SetTime and Play neither repeats nor
 * skips anything; a start is heard about 12 ms after the call. While nothing sounds the output stream
 * is stopped (corked), so that the sound server can idle.
 */
#ifndef KELVARA_FMOD_H
#define KELVARA_FMOD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uintptr_t FMUSIC_MODULE;   /* music module (tracker module or MIDI file); 0 = none */
typedef uintptr_t FSOUND_STREAM;   /* sample stream; 0 = none */
typedef uintptr_t FSOUND_DSPUNIT;  /* DSP unit (the FFT unit); 0 = none */
typedef int32_t FS_BOOL;           /* -1 true, 0 false; results: low byte non-zero = true */

enum {
    FS_TRUE = -1,
    FS_FALSE = 0,

    /* FSOUND_SetOutput */
    FS_OUTPUT_NOSOUND = 0,      /* mix in real time, discard */
    FS_OUTPUT_SOUNDSERVER = 2,  /* the desktop's sound server (PulseAudio protocol; PipeWire too) */

    /* FSOUND_SetMixer */
    FS_MIXER_QUALITY_FPU = 5,

    /* FSOUND_Stream_OpenFile mode */
    FS_MODE_2D = 8192,

    /* channel numbers */
    FS_FREE_CHANNEL = -1,       /* FSOUND_Stream_Play: take the lowest free channel */
    FS_ALL_CHANNELS = -3,       /* FSOUND_SetVolume: every channel */

    FS_SPECTRUM_BANDS = 512
};

static inline int FS_IsTrue(FS_BOOL r) { return (r & 0xFF) != 0; }

/* ---- Set-up (before FSOUND_Init; values are kept and reported by nothing) ----
   Control thread only; they touch no other thread's data (SetMute after
   FSOUND_Init posts a command to the mixer and returns at once).
   SetDriver, SetMixer and SetOutput are refused (false) once initialised;
   SetOutput takes FS_OUTPUT_NOSOUND or FS_OUTPUT_SOUNDSERVER only. */
FS_BOOL FSOUND_SetDriver(int32_t driver);
FS_BOOL FSOUND_SetSurround(int32_t channel, FS_BOOL surround);
FS_BOOL FSOUND_SetMute(int32_t channel, FS_BOOL mute);       /* mute silences that channel */
FS_BOOL FSOUND_SetHWND(void *hwnd);
FS_BOOL FSOUND_SetMixer(int32_t mixer);
FS_BOOL FSOUND_SetOutput(int32_t outputtype);

/* Connects to the output chosen by FSOUND_SetOutput and starts mixing.
   False when the output cannot be opened (no sound server answers within a
   bounded wait) or when the library is initialised already. The mix runs at
   44100 Hz: another mixrate, or maxchannels <= 0, gives false; at most 32
   channels are used.
   Should the sound server go away later (it quits, restarts, the session is
   suspended), mixing goes on silently, so that positions move on and files
   end as if heard, and the sound comes back by itself, where the play is,
   within about a second of the server answering again.
   Control thread; blocks for at most about 2 s (connecting, no daemon is
   ever spawned) and starts the output thread. */
FS_BOOL FSOUND_Init(int32_t mixrate, int32_t maxchannels, uint32_t flags);
/* Stops output at once (what is queued in the sound server is not played
   out) and releases every stream and song still open; every handle given
   out becomes stale. Safe to call when not initialised.
   Control thread; blocks until the output and watcher threads have ended
   (a few ms); decoding threads are told to end and not waited for. */
void FSOUND_Close(void);

/* 0..255; FS_ALL_CHANNELS sets every channel. The volume stays with the channel.
   Posts a command to the mixer (heard within one output period); never waits. */
FS_BOOL FSOUND_SetVolume(int32_t channel, int32_t vol);

/* ---- Sample streams ----
   Control thread. OpenFile opens and probes the file on the calling thread
   (file I/O, as long as reading the file's start takes) and starts a
   decoding thread for it; Close tells that thread to end and does not wait
   for it. Play, Stop and SetTime post commands and never wait.
   GetTime and GetLengthMs read atomic snapshots and never wait.
   GetTime, while the stream sounds on the sound server, is the position at
   which a stop given now would end the sound: the position being heard
   plus the 8 ms from which on the output can still take back what it
   queued and the stop's 3 ms fade (about 11 ms in all, and as much more as
   PipeWire's graph holds, which it cannot take back). It reaches GetLengthMs only
   once the last sample has been heard; the spectrum shows what is heard.
   A stale, closed or foreign handle gives -1 (Play), false or 0. */
FSOUND_STREAM FSOUND_Stream_OpenFile(const char *path, uint32_t mode, int32_t memlength);
int32_t FSOUND_Stream_Play(int32_t channel, FSOUND_STREAM stream);   /* channel, or -1 */
FS_BOOL FSOUND_Stream_Stop(FSOUND_STREAM stream);                    /* silences, rewinds */
FS_BOOL FSOUND_Stream_Close(FSOUND_STREAM stream);
FS_BOOL FSOUND_Stream_SetTime(FSOUND_STREAM stream, int32_t ms);
int32_t FSOUND_Stream_GetTime(FSOUND_STREAM stream);      /* position a stop now ends at, ms */
int32_t FSOUND_Stream_GetLengthMs(FSOUND_STREAM stream);  /* length, ms */

/* ---- Music modules (tracker modules, MIDI files) ----
   Control thread. LoadSong reads the whole file on the calling thread (the
   first MIDI file also reads the sound font: as long as reading them takes)
   and starts a decoding thread; FreeSong tells that thread to end and does
   not wait for it. Songs do not loop unless SetLooping(true). The others post
   commands (PlaySong, StopSong, SetPaused, SetLooping, SetMasterVolume) or
   read atomic snapshots (IsFinished) and never wait. A stale, freed or
   foreign handle gives false. */
FMUSIC_MODULE FMUSIC_LoadSong(const char *path);
FS_BOOL FMUSIC_FreeSong(FMUSIC_MODULE mod);
FS_BOOL FMUSIC_PlaySong(FMUSIC_MODULE mod);
FS_BOOL FMUSIC_StopSong(FMUSIC_MODULE mod);
FS_BOOL FMUSIC_SetLooping(FMUSIC_MODULE mod, FS_BOOL looping);
FS_BOOL FMUSIC_SetPaused(FMUSIC_MODULE mod, FS_BOOL pause);
FS_BOOL FMUSIC_SetMasterVolume(FMUSIC_MODULE mod, int32_t volume);  /* 0..255 */
FS_BOOL FMUSIC_IsFinished(FMUSIC_MODULE mod);

/* ---- The FFT unit and its spectrum ----
   Control thread. GetSpectrum computes the spectrum on the calling thread
   from a copy of the mix being heard now; it never blocks the audio thread.
   Its 1024 frames end a quarter window and 2 ms (about 8 ms) after the frame
   being heard, in frames mixed but not heard yet: a picture drawn from it
   is seen at the display's next refresh, so what it shows is what is heard
   then. The unit is off after FSOUND_Init. */
FSOUND_DSPUNIT FSOUND_DSP_GetFFTUnit(void);
FS_BOOL FSOUND_DSP_SetActive(FSOUND_DSPUNIT unit, FS_BOOL active);
/* NULL when not initialised or the FFT unit is off; otherwise 512 magnitudes,
   band 0 lowest, owned by the library, valid until FSOUND_Close. Read only. */
float *FSOUND_DSP_GetSpectrum(void);

#ifdef __cplusplus
}
#endif

#endif
