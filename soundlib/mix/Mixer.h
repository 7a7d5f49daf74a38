#pragma once
// The mixer: 32 channels, each playing at most one track, summed into the
// stereo output through the safety limiter; the mono mix goes into the
// history for the spectrum.
//
// Runs on the output's thread. The control thread talks to it only through
// a lock-free command queue and reads back what it needs through atomics
// (which commands were applied, what each track mixed when). Stopping and
// pausing fade out over a few milliseconds so that they do not click;
// starting and resuming fade in.
//
// Thread safety: the members under "control thread" from the control
// thread only (post() never waits: a full queue is refused); the members
// under "output thread", the RenderSource calls, from the one thread that
// feeds the output at a time. Nothing the output thread calls allocates,
// locks, waits or touches a file: a sound whose decoder has not delivered
// yet is mixed as silence, and state().ranDry says so.
//
// An output that queues a lot ahead (the sound server) can take the mixer
// back to a frame just ahead of what is being heard and mix from there
// again, so that commands are heard at once instead of after the queue: the
// mixer keeps its state at every piece and at every frame where it applied
// commands, and gives a ring's blocks back to its decoder only once no kept
// state needs them.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "Limiter.h"
#include "RenderSource.h"
#include "MixFormat.h"
#include "SpscQueue.h"

namespace soundlib {

class MixHistory;
class Track;

struct MixerCommand {
    enum class Kind : uint8_t { Play, Stop, Pause, Resume, SetVolume, SetGain, SetMute, Release };
    Kind kind = Kind::Stop;
    int channel = 0;             // Play/Stop/Pause/Resume/SetMute; SetVolume: -1 = all
    Track* track = nullptr;      // Play/Stop/Pause/Resume, SetGain, Release
    uint32_t generation = 0;     // Play
    int64_t startFrame = 0;      // Play: mix-rate position of the generation's first frame
    float value = 0.0f;          // Play (the song's gain), SetVolume, SetGain (0..1), SetMute (non-zero = muted)
    uint64_t sequence = 0;       // set by post()
    // Stop, Pause: the mix frame it is meant to act at, where the control
    // thread's clock placed it (an output that rewrites its queue goes back
    // to it, if it can still). Play, Resume: the frame a stop given at the
    // same moment would have acted at (GetTime's), which the start is not
    // heard before. -1: wherever the output applies commands next.
    int64_t at = -1;

    // The generation `generation` of `track`, from mix-rate position
    // `startFrame`, on `channel` with gain `gain`.
    static MixerCommand play(int channel, Track* track, uint32_t generation, int64_t startFrame, float gain,
                             int64_t at = -1) {
        return {Kind::Play, channel, track, generation, startFrame, gain, 0, at};
    }
    // Stop, Pause, Resume: `track` on `channel` (ignored when it is not there).
    static MixerCommand onChannel(Kind kind, int channel, Track* track, int64_t at = -1) {
        return {kind, channel, track, 0, 0, 0.0f, 0, at};
    }
    // -1: every channel.
    static MixerCommand setVolume(int channel, float volume) { return {Kind::SetVolume, channel, nullptr, 0, 0, volume, 0}; }
    static MixerCommand setGain(Track* track, float gain) { return {Kind::SetGain, 0, track, 0, 0, gain, 0}; }
    static MixerCommand setMute(int channel, bool muted) {
        return {Kind::SetMute, channel, nullptr, 0, 0, muted ? 1.0f : 0.0f, 0};
    }
    static MixerCommand release(Track* track) { return {Kind::Release, 0, track, 0, 0, 0.0f, 0}; }
};

class Mixer : public RenderSource {
public:
    static constexpr int kChannels = mix::kChannels;
    static constexpr int kPiece = 256;       // frames mixed at a time
    static constexpr int kFadeFrames = 132;  // 3 ms
    // States kept for going back: one per piece, about 740 ms.
    static constexpr int kSnapshots = 128;

    explicit Mixer(MixHistory& history);
    ~Mixer() override;
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // ---- control thread ----
    // Queues a command and wakes the output (wakeFd); false when the queue is
    // full. Returns its sequence number through `sequence` when given.
    bool post(MixerCommand command, uint64_t* sequence = nullptr);
    // Sequence number of the newest command applied by the mixer.
    uint64_t appliedSequence() const { return applied_.load(std::memory_order_acquire); }
    // Becomes readable whenever a command is posted; an output may poll it
    // to apply commands at once. Read it empty with clearWake().
    int wakeFd() const override { return wakeFd_; }

    // ---- output thread ----
    // Applies the commands posted so far at the current mix frame, then mixes
    // `frames` frames from there.
    void render(float* out, int64_t frames) override;
    void clearWake() const override;
    State state() const override;
    // The mix frame the next render() starts at.
    int64_t mixFrame() const { return mixFrame_; }
    // Goes back to mix frame `frame`, so that what an output queued from
    // there on can be mixed again with the commands posted since (stop,
    // pause, play act where the sound is, not after the queue). Never before
    // the frame of the last commands applied nor the oldest state kept, never
    // after mixFrame(); returns the frame gone back to. Mixed again without new
    // commands, the frames come out the same.
    int64_t mixAgainFrom(int64_t frame) override;
    bool starving() const override;
    // The output has played everything before mix frame `frame`: states
    // before it are no longer needed, and the blocks they held go back to the
    // decoders.
    void played(int64_t frame) override;

    // Renders in which a sound already under way lacked decoded frames (its
    // decoder fell behind; the hole is silence), over the whole process.
    // Counted by the output thread, read from any thread.
    static std::atomic<uint64_t> lateRenders;

private:
    enum class Play : uint8_t { Idle, Playing, Pausing, Paused };

    struct Cursor {
        uint64_t block = 0;
        int offset = 0;
    };

    struct Channel {
        Track* track = nullptr;
        uint32_t generation = 0;
        Play state = Play::Idle;
        bool started = false;   // frames of this generation were mixed
        Cursor cursor;
        Cursor pauseCursor;     // look-ahead for the pause fade
        int64_t position = 0;   // mix-rate source position of the next frame
        int fadeIn = kFadeFrames;  // frames of fade-in done
        int fadeOut = 0;        // frames of the pause fade done
        float volume = 1.0f;    // the channel's, kept across plays
        float appliedVolume = 1.0f;
        float gain = 1.0f;      // the song's master volume
        bool muted = false;
        // The few ms after a stop, faded out and ready to mix.
        std::array<float, kFadeFrames * 2> tail{};
        int tailFrames = 0;
        int tailRead = 0;
    };

    // Everything that decides what the mixer makes from here on.
    struct Snapshot {
        int64_t frame = 0;
        std::array<Channel, kChannels> channels{};
        Limiter limiter;
    };

    void apply(const MixerCommand& c);
    void stopChannel(Channel& ch);
    // Copies up to `frames` frames of the channel's generation from its ring,
    // from `cursor`. Sets `ended` when the generation's last block was taken
    // completely.
    int pull(Channel& ch, Cursor& cursor, float* out, int frames, bool& ended);
    void mixPiece(float* out, int frames);
    void mixChannel(Channel& ch, float* out, int frames);
    // Keeps the state at the current frame (once per frame).
    void keepState();
    // Drops every state kept before the newest one at or before `frame`
    // and gives back the blocks no state kept needs any more.
    void dropStatesBefore(int64_t frame);
    Snapshot& kept(uint64_t index) { return snapshots_[index % kSnapshots]; }

    MixHistory& history_;
    int wakeFd_ = -1;
    SpscQueue<MixerCommand, 4096> commands_;
    uint64_t posted_ = 0;  // control thread
    std::atomic<uint64_t> applied_{0};

    // Output thread only.
    std::array<Channel, kChannels> channels_{};
    int64_t mixFrame_ = 0;
    int64_t commandFrame_ = 0;  // where the newest commands were applied
    bool waitingToStart_ = false;  // a channel told to play has no decoded block yet
    bool ranDry_ = false;           // the last render lacked decoded frames
    bool soundCut_ = false;         // ...of a sound already under way
    bool holdStarts_ = false;
    int64_t silentFrom_ = 0;  // while mixing again up to the frame gone back to
    std::unique_ptr<Snapshot[]> snapshots_;
    uint64_t oldestKept_ = 0;  // snapshots [oldestKept_, newestKept_) are valid
    uint64_t newestKept_ = 0;
    std::array<float, kPiece * 2> scratch_{};
    std::array<float, kPiece * 2> piece_{};
    std::array<float, kPiece> mono_{};
    std::array<float, kPiece * 2> discard_{};
    Limiter limiter_;
};

}  // namespace soundlib
