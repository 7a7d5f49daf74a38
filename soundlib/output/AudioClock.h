#pragma once
// Where the output is: how many mixed frames the output has taken, how many of
// those were still queued in the sound server at that moment, and when.
//
// Thread safety: publish() from the one thread that feeds the output (one
// output at a time feeds it; the next starts after the last has stopped).
// read() and the rest from any thread; they never wait: the position is a
// Snapshot (SeqLock.h), and a read fails only in the case that file
// describes (the writer publishing during every one of a few copies), when
// the reader goes on with the position it read before.
#include <chrono>
#include <cstdint>

#include "MixFormat.h"
#include "SeqLock.h"

namespace soundlib {

class AudioClock {
public:
    struct Position {
        int64_t written = 0;  // frames the output has taken in all
        int64_t queued = 0;   // of those, still queued in the server then
        int64_t timeNs = 0;   // when (nowNs())
        // How far ahead of the frame being heard a stop or pause posted now
        // acts, in frames: an output that rewrites what it queued says so;
        // 0 for one that applies commands to what it mixes next (then
        // nothing queued is taken back).
        int64_t commandLead = 0;
        // Whether the server is playing, so that a reader may move the
        // position on by the time since `timeNs`.
        bool running = false;
    };

    static int64_t nowNs() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    void publish(const Position& position) { position_.store(position); }

    // The latest position into `p`; false (and `p` as it was) in the rare
    // case SeqLock.h describes.
    bool read(Position& p) const { return position_.load(p); }

    // Frames the output has taken in all, as last published. An output that
    // takes over from another one goes on counting from here (it is read
    // once the other has stopped publishing, so the read cannot fail).
    int64_t written() const {
        Position p;
        read(p);
        return p.written;
    }

    // The mix frame being heard at `now` according to `p`: frames written
    // minus frames still queued, moved on by the time since the position was
    // published, never beyond what was written.
    static int64_t audibleFrame(const Position& p, int64_t now = nowNs()) {
        int64_t heard = p.written - p.queued;
        if (p.running) {
            const int64_t elapsed = now - p.timeNs;
            if (elapsed > 0) heard += elapsed * mix::kRate / 1000000000;
        }
        if (heard > p.written) heard = p.written;
        return heard < 0 ? 0 : heard;
    }

    // How far back a new position may place the frame heard and still be
    // taken for the jitter of the server's answers (PipeWire's read index
    // moves in whole graph cycles, placed by the answer's time stamp): up
    // to 30 ms. A larger step back is a real one (a stalled server caught
    // up with, an output started again) and is followed.
    static constexpr int64_t kJitterFrames = mix::kRate * 30 / 1000;

    // The frame a stop or pause posted now acts at: the frame heard plus
    // the output's command lead; -1 for an output that takes nothing back.
    // `given` is the last such frame handed out (-1 at first), which a
    // position published in between and a little behind the one before
    // cannot move back: GetTime tells where a stop given next ends the
    // sound, and the stop given right after it ends it there.
    static int64_t commandFrame(const Position& p, int64_t& given, int64_t now = nowNs()) {
        if (p.commandLead <= 0) return -1;
        const int64_t at = audibleFrame(p, now) + p.commandLead;
        if (given >= 0 && at < given && given - at <= kJitterFrames) return given;
        given = at;
        return at;
    }

private:
    Snapshot<Position> position_;
};

}  // namespace soundlib
