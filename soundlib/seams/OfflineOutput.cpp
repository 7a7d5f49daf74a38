#include "OfflineOutput.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "AudioClock.h"
#include "RenderSource.h"

namespace soundlib {

namespace {
// Pieces of the size a sound server would typically ask for.
constexpr int64_t kRequest = 441;
// How long a request waits for the decoders in all.
constexpr auto kDecoderWait = std::chrono::seconds(5);
}  // namespace

bool OfflineOutput::prepare(RenderSource& source, AudioClock& clock, const std::atomic<bool>* /*cancel*/) {
    source_ = &source;
    clock_ = &clock;
    return true;
}

bool OfflineOutput::begin() {
    written_ = 0;
    publish();
    return true;
}

void OfflineOutput::stop() { source_ = nullptr; }

void OfflineOutput::render(int64_t frames) {
    if (source_ == nullptr || frames <= 0) return;
    const std::size_t base = rendered_.size();
    rendered_.resize(base + static_cast<std::size_t>(frames) * 2);
    for (int64_t done = 0; done < frames;) {
        const int64_t n = std::min(kRequest, frames - done);
        float* out = rendered_.data() + base + done * 2;
        const auto deadline = std::chrono::steady_clock::now() + kDecoderWait;
        source_->render(out, n);
        // A decoder had not delivered these frames yet: mixed again from the
        // request's start once it had time (the same frames come out, now
        // with the sound).
        while (source_->state().ranDry && std::chrono::steady_clock::now() < deadline &&
               source_->mixAgainFrom(written_) == written_) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            source_->render(out, n);
        }
        done += n;
        written_ += n;
        source_->played(written_ - latency_);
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
    if (clock_ != nullptr) clock_->publish({written_, std::min(latency_, written_), AudioClock::nowNs(), 0, false});
}

}  // namespace soundlib
