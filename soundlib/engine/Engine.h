#pragma once
// The engine behind the sound-library operations: set-up, the output, the
// mixer, the open streams and songs, and the FFT unit.
//
// Thread safety: every member is for the one control thread (the program's
// user-interface thread), which owns everything here. The threads the engine
// starts are reached in these ways only:
//   - the output's thread, which mixes: through the mixer's command queue
//     (posting never waits) and what that thread publishes (AudioClock,
//     each track's Timeline and end marks, MixHistory), whose reads never
//     wait (SeqLock.h);
//   - one decode thread per stream or song: through its Track, which hands
//     it a new play position, looping or the order to end under that
//     thread's own mutex; the decode thread holds it only to take what was
//     handed over, never across a read or a decode, so the control thread
//     waits for it a few microseconds at most;
//   - the server's watcher (FailoverOutput): started in init(), ended in
//     close().
// What waits longer: init() up to about 2 s (connecting), close() a few ms
// (the output's threads end; decode threads are not waited for),
// openStream() and loadSong() as long as reading the file takes, and
// loadSong() of a MIDI file the few ms another song's synthesiser may take
// to be made or freed on its decode thread (FluidsynthDecoder.h).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "AudioClock.h"
#include "HandleTable.h"
#include "OutputBackend.h"
#include "SourceRouter.h"
#include "MixFormat.h"

namespace soundlib {

class Mixer;
class MixHistory;
class OutputBackend;
class SpectrumAnalyser;
class Track;
enum class SoundState : uint8_t;

class Engine {
public:
    static constexpr int kMaxChannels = mix::kChannels;

    // Why the last init(), openStream() or loadSong() gave nothing, for
    // tests and diagnostics: the operations themselves only say false or 0.
    struct Refusal {
        enum class Reason : uint8_t {
            None,
            NotInitialised,      // open or load before init, or init twice
            BadArgument,         // no path, another mix rate, no channels
            Source,              // the file: `source` says how
            Output,              // the output could not be opened: `output` says how
            OutOfResources,      // no memory or no thread
        };
        Reason reason = Reason::None;
        SourceRefusal source = SourceRefusal::None;
        OutputFailure output = OutputFailure::None;
    };
    const Refusal& lastRefusal() const { return refusal_; }

    static Engine& instance();

    Engine();
    ~Engine();

    // ---- set-up ----
    bool setOutput(int type);
    bool setDriver(int driver);
    bool setMixer(int mixer);
    bool setHwnd(void* hwnd);
    bool setSurround(int channel, bool surround);
    bool setMute(int channel, bool mute);
    bool init(int mixRate, int maxChannels, uint32_t flags);
    void close();
    bool initialised() const { return initialised_; }

    bool setVolume(int channel, int volume);

    // ---- streams ----
    uintptr_t openStream(const char* path);
    int playStream(int channel, uintptr_t stream);
    bool stopStream(uintptr_t stream);
    bool closeStream(uintptr_t stream);
    bool setStreamTime(uintptr_t stream, int32_t ms);
    int32_t streamTime(uintptr_t stream);
    int32_t streamLength(uintptr_t stream);

    // ---- songs ----
    uintptr_t loadSong(const char* path);
    bool freeSong(uintptr_t song);
    bool playSong(uintptr_t song);
    bool stopSong(uintptr_t song);
    bool setLooping(uintptr_t song, bool looping);
    bool setPaused(uintptr_t song, bool paused);
    bool setMasterVolume(uintptr_t song, int volume);
    bool isFinished(uintptr_t song);

    // ---- the FFT unit ----
    uintptr_t fftUnit() const;
    bool setFftActive(uintptr_t unit, bool active);
    float* spectrum();
    // The same analysis of the newest mixed samples instead of those heard
    // now (what a player without latency compensation would show), into the
    // same array; for measuring how far that runs ahead.
    float* newestSpectrum();

    // ---- the output ----
    // Makes the output the next init() starts, in place of the one that
    // FSOUND_SetOutput chose (an empty maker: that one again). Control
    // thread; for outputs of the tests' own (seams/OfflineRendering.h).
    using OutputMaker = std::function<std::unique_ptr<OutputBackend>()>;
    void useOutput(OutputMaker maker) { outputMaker_ = std::move(maker); }

private:
    struct Sound;
    struct Grave;

    Sound* findStream(uintptr_t handle) const;
    Sound* findSong(uintptr_t handle) const;
    uintptr_t addSound(std::unique_ptr<Track> track, bool song);
    // A new stream or song from the file, or 0 with the refusal noted.
    uintptr_t openSound(const char* path, bool song);
    // Notes why an operation gives nothing; 0.
    uintptr_t refuse(Refusal::Reason reason);
    bool release(std::unique_ptr<Sound> sound);
    void reap();
    // The sound's state, a sounding one whose end has been heard seen as played out.
    SoundState settle(Sound& s) const;
    // Whether `channel` is still the sound's: sounding or paused.
    bool holdsChannel(Sound& s, int channel) const;
    int freeChannel() const;
    bool start(Sound& s, int channel);
    // Takes the sound off its channel (the mixer fades it out).
    void silence(Sound& s);
    // Silent, and the next start begins at `ms`.
    void stopAt(Sound& s, int64_t ms);
    // Stop of a stream or a song: silent at once, next start at the top.
    bool stopAndRewind(Sound* s);
    // A sounding sound goes on from `ms` on its own channel.
    bool jumpWhileSounding(Sound& s, int64_t ms);
    // The output's position as last read (kept for the rare read that fails).
    const AudioClock::Position& clockNow() const;
    int64_t heardFrame() const;
    // The mix frame where a stop or pause posted now begins its fade, for
    // an output that rewrites its queue; -1 for one that does not.
    int64_t commandFrame() const;
    // The spectrum of the mix's 1024 frames that end at mix frame `end`.
    float* analyseHistory(int64_t end);
    std::unique_ptr<OutputBackend> makeOutput() const;
    // Makes the clock, mixer, analyser and output and starts the output.
    bool startMixing();
    // Frees the output and everything mixing needs (the output stopped).
    void dropMixing();

    // Set-up values, kept across Init/Close.
    int outputType_ = 2;  // FS_OUTPUT_SOUNDSERVER
    int driver_ = 0;
    int mixerType_ = 0;
    void* hwnd_ = nullptr;
    std::array<bool, kMaxChannels> muted_{};
    std::array<bool, kMaxChannels> surround_{};
    OutputMaker outputMaker_;

    bool initialised_ = false;
    int channels_ = kMaxChannels;
    uint32_t session_ = 0;
    bool fftActive_ = false;
    std::unique_ptr<AudioClock> clock_;
    mutable AudioClock::Position clockSeen_;
    mutable int64_t commandGiven_ = -1;  // the last command frame handed out (AudioClock::commandFrame)
    std::unique_ptr<MixHistory> history_;
    std::unique_ptr<Mixer> mixer_;
    std::unique_ptr<SpectrumAnalyser> analyser_;
    std::unique_ptr<OutputBackend> output_;
    Refusal refusal_;
    std::vector<float> window_;

    HandleTable<Sound> streams_;
    HandleTable<Sound> songs_;
    std::array<Sound*, kMaxChannels> owners_{};
    std::vector<Grave> graveyard_;
};

}  // namespace soundlib
