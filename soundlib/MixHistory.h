#pragma once
// The last few hundred milliseconds of the mono mix, indexed by absolute mix
// frame. The audio thread writes it; the control thread copies out the frames
// that end at the moment being heard. The reader checks afterwards that the
// writer did not overwrite what it copied (and then takes a newer window), so
// the writer never waits.
#include <array>
#include <atomic>
#include <cstdint>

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

    // Control thread: the `count` frames that end at mix frame `end` (frames
    // before the start of the mix read as 0). Returns the end actually used:
    // `end` itself, unless it was not mixed yet or already overwritten.
    int64_t read(int64_t end, float* out, int count) const;

private:
    std::array<std::atomic<float>, kFrames> samples_{};
    std::atomic<int64_t> writing_{0};  // end of the frames being written
    std::atomic<int64_t> written_{0};  // end of the frames complete
};

}  // namespace soundlib
