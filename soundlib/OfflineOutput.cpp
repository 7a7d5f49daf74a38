/*
 * Renders on the caller's thread and collects the frames in memory, while a settable latency
 * imitates an output queue. start() comes before render(), which grows rendered_ and reports
 * progress to source and clock after each request; take() empties the buffer but leaves the frame
 * count running.
 */
#include "OfflineOutput.h"

#include <algorithm>

#include "AudioClock.h"

namespace soundlib {

bool OfflineOutput::start(RenderSource& source, AudioClock& clock) {
    source_ = &source;
    clock_ = &clock;
    publish();
    return true;
}

void OfflineOutput::stop() { source_ = nullptr; }

void OfflineOutput::render(int64_t frames) {
    if (source_ == nullptr || frames <= 0) return;
    // Pieces of the size a sound server would typically ask for.
    constexpr int64_t kRequest = 441;
    const std::size_t base = rendered_.size();
    rendered_.resize(base + static_cast<std::size_t>(frames) * 2);
    for (int64_t done = 0; done < frames;) {
        // 1000 frames are asked for as 441, 441 and 118.
        const int64_t n = std::min(kRequest, frames - done);
        source_->render(rendered_.data() + base + done * 2, n);
        done += n;
        written_ += n;
        source_->heardUpTo(written_ - latency_);
        publish();
    }
}

void OfflineOutput::setLatency(int64_t frames) {
    latency_ = std::max<int64_t>(frames, 0);
    publish();
}

std::vector<float> OfflineOutput::take() {
    std::vector<float> out;
    out.swap(rendered_);
    return out;
}

void OfflineOutput::publish() {
    // No more can be queued than was written: with a latency of 4410 and 441 frames written, 441
    // are reported.
    if (clock_ != nullptr) clock_->publish({written_, std::min(latency_, written_), AudioClock::nowNs(), 0, false});
}

}  // namespace soundlib
