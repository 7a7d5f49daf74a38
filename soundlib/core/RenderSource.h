#pragma once
// The mix as an output pulls it: stereo float frames at the mix rate
// (MixFormat.h), and what the mix asks of the output meanwhile. The mixer is
// the one source; outputs (output/OutputBackend.h) are its users.
//
// Two kinds of output use it:
//   - one that plays what it takes at once (mixing on in real time, or a
//     device with a short buffer) calls render() and played() only; commands
//     then act on what is rendered next;
//   - one that queues ahead of what is heard (the sound server) also takes
//     back what it queued when commands come, and renders it again, so that
//     they are heard at once: it watches wakeFd(), asks state(), and goes
//     back with mixAgainFrom() before it renders over its queue.
//
// Thread safety: every call from the one thread that pulls (the output's),
// one output at a time. None of them allocates, locks, waits or touches a
// file.
#include <cstdint>

namespace soundlib {

class RenderSource {
public:
    // What the mix asks of the output now.
    struct State {
        bool commands = false;       // commands wait to be applied (by the next render)
        bool commandsStart = false;  // one of them starts a sound (heard a few ms later without harm)
        int64_t commandsAt = -1;     // the earliest mix frame a stop or pause is meant to act at; -1: none says
        int64_t startsAt = -1;       // the latest frame a start must not be heard before; -1: none says
        bool waitingToStart = false;  // a sound starts as soon as its decoder delivers: render again soon
        // The mix frame from which on everything rendered is silence and
        // nothing is playing (all stopped or paused); -1 while something
        // sounds. An output may idle once it has played to there.
        int64_t silentFrom = -1;
        // The last render() lacked decoded frames of a sound that was
        // playing (its decoder fell behind, or had not begun): they came
        // out as silence.
        bool ranDry = false;
        // Of those, a sound already heard (not one waiting to start).
        bool soundCut = false;
    };

    virtual ~RenderSource() = default;

    // ---- every output ----
    // Fills `frames` interleaved stereo frames, applying first the commands
    // posted so far.
    virtual void render(float* out, int64_t frames) = 0;
    // Everything before mix frame `frame` has been heard: what the source
    // kept for going back there is let go.
    virtual void played(int64_t frame) = 0;
    virtual State state() const = 0;

    // ---- outputs that queue ahead ----
    // Turns readable when commands are posted; clearWake() reads it empty.
    // -1 when the source has none.
    virtual int wakeFd() const = 0;
    virtual void clearWake() const = 0;
    // Goes back so that the next render() begins at mix frame `frame`, the
    // frames from there on mixed again with the commands posted since (as
    // near after `frame` as the source can: never before the frame of the
    // commands it last applied, nor after what it rendered). Returns the
    // frame the next render() begins at.
    virtual int64_t mixAgainFrom(int64_t frame) = 0;
    // Whether a sound under way has no decoded frame at the end of what was
    // rendered: its decoder is behind still. Once it is not, what was cut
    // (State::soundCut) and is not yet heard can be mixed again, whole.
    virtual bool starving() const = 0;
};

}  // namespace soundlib
