#pragma once
// The last second and a half of the mono mix, indexed by absolute mix frame.
// The audio thread writes it; the control thread copies out the frames that
// end at the moment being heard.
//
// Every change (a piece written, the mix going back) is one write of a
// sequence lock (SeqLock.h): a copy that overlapped a change is made again,
// and when every attempt overlapped one, read() says so and the reader keeps
// the window it had. So the writer never waits, and no window mixes samples
// from before and after a change.
//
// Thread safety: write() and rewindTo() from the audio thread only;
// written() and read() from any thread, never waiting.
#include <array>
#include <atomic>
#include <cstdint>

#include "SeqLock.h"

namespace soundlib {

class MixHistory {
public:
    // About 1.5 s: more than any output queues, plus the analysis window.
    static constexpr int64_t kFrames = 65536;

    // Audio thread: `frames` mono samples, the first at mix frame written().
    void write(const float* mono, int frames);
    int64_t written() const { return written_.load(std::memory_order_acquire); }
    // Audio thread: the mix goes on from `frame` again (the mixer went back);
    // what follows overwrites what was written from there.
    void rewindTo(int64_t frame);

    // The `count` frames (at most kFrames) that end at mix frame `end`
    // (frames before the start of the mix read as 0), into `out`. Returns the
    // end actually used: `end` itself, unless it was not mixed yet (then the
    // newest frames) or already overwritten (then the oldest kept); -1 when
    // every attempt overlapped a change, `out` then holding no window.
    int64_t read(int64_t end, float* out, int count) const;

private:
    SeqLock lock_;
    std::array<std::atomic<float>, kFrames> samples_{};
    std::atomic<int64_t> written_{0};  // end of the frames written
};

}  // namespace soundlib
