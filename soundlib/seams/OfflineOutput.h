#pragma once
// An output without a thread, for deterministic tests: the caller renders a
// given number of frames when it wants, and chooses how many of the frames
// written count as still queued in a (simulated) sound server.
//
// Decoding still runs ahead on the decode threads. Where a render lacked
// decoded frames (the source's state says it ran dry), those frames are
// mixed again once the decoders had a moment, for at most 5 s in all for a
// request: so what comes out does not depend on how fast the decoders ran.
// (The waiting is here, on the test's thread; the mixer itself never waits.)
//
// Thread safety: everything on the thread that renders (the test's).
#include <cstdint>
#include <vector>

#include "OutputBackend.h"

namespace soundlib {

class OfflineOutput : public OutputBackend {
public:
    bool prepare(RenderSource& source, AudioClock& clock, const std::atomic<bool>* cancel) override;
    bool begin() override;
    void stop() override;

    // Renders `frames` frames on the calling thread and keeps them.
    void render(int64_t frames);
    void setLatency(int64_t frames);
    int64_t framesWritten() const { return written_; }
    // Everything rendered since the last take, interleaved stereo.
    std::vector<float> take();

private:
    void publish();

    RenderSource* source_ = nullptr;
    AudioClock* clock_ = nullptr;
    int64_t written_ = 0;
    int64_t latency_ = 0;
    std::vector<float> rendered_;
};

}  // namespace soundlib
