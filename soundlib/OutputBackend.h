#pragma once
// Where the mix goes. The back-end pulls stereo float frames at the mix rate (MixFormat.h) from a
// RenderSource on its own thread (or, offline, on the caller's) and publishes
// its timing in an AudioClock.
#include <cstdint>

namespace soundlib {

class AudioClock;

class RenderSource {
public:
    virtual ~RenderSource() = default;
    // Fills `frames` interleaved stereo frames. Called on the output's thread;
    // must not allocate, do file I/O or wait for the control thread.
    virtual void render(float* out, int64_t frames) = 0;

    // For outputs that queue ahead of what is heard (all on the output's
    // thread): a file descriptor that turns readable when there are new
    // commands (-1: none), read empty by clearWake(); whether commands wait;
    // going back to frame `frame` to render again from there (returns the
    // frame gone back to); and telling the source what has been heard.
    virtual int wakeFd() const { return -1; }
    virtual void clearWake() const {}
    virtual bool hasCommands() const { return false; }
    // Whether the commands waiting start a sound (which may be heard a few
    // ms later without harm, where a stop should be heard at once).
    virtual bool commandsStartSounds() const { return false; }
    // The earliest mix frame a waiting command is meant to act at; -1 when
    // none says (then: as soon as the output can).
    virtual int64_t commandsAt() const { return -1; }
    virtual int64_t rewindTo(int64_t /*frame*/) { return -1; }
    virtual void heardUpTo(int64_t /*frame*/) {}
    // Whether rendering again a little later would start a sound sooner.
    virtual bool waitingToStart() const { return false; }
    // The mix frame from which on everything rendered is silence and nothing
    // is playing (all stopped or paused); -1 while something sounds. An
    // output may stop the server's stream once it has played to there.
    virtual int64_t silentFrom() const { return -1; }
};

class OutputBackend {
public:
    virtual ~OutputBackend() = default;
    // Starts pulling from `source`; false when the output cannot be opened.
    virtual bool start(RenderSource& source, AudioClock& clock) = 0;
    // Stops pulling; after it returns the source is not called again.
    virtual void stop() = 0;
    // Whether the output went away by itself (the sound server quit or the
    // connection broke): it then pulls no more frames. Any thread.
    virtual bool lost() const { return false; }
};

}  // namespace soundlib
