#include "NoSoundOutput.h"

#include <algorithm>
#include <chrono>

#include "AudioClock.h"
#include "RenderSource.h"
#include "ThreadStart.h"
#include "MixFormat.h"

namespace soundlib {

namespace {
constexpr int64_t kMaxFrames = 4096;
constexpr auto kPeriod = std::chrono::milliseconds(10);
}  // namespace

NoSoundOutput::~NoSoundOutput() { stop(); }

bool NoSoundOutput::prepare(RenderSource& source, AudioClock& clock, const std::atomic<bool>* /*cancel*/) {
    source_ = &source;
    clock_ = &clock;
    buffer_.assign(kMaxFrames * 2, 0.0f);
    quit_.store(false);
    return true;
}

bool NoSoundOutput::begin() {
    failure_ = OutputFailure::NoThread;
    try {
        thread_ = startThread([this] { run(); });
    } catch (const std::system_error&) {
        return false;
    }
    failure_ = OutputFailure::None;
    return true;
}

void NoSoundOutput::stop() {
    quit_.store(true);
    if (thread_.joinable()) {
        events::threadJoined();
        thread_.join();
    }
}

void NoSoundOutput::run() {
    const int64_t startNs = AudioClock::nowNs();
    // Taking over from a lost output: the mix goes on from the frame that
    // was being heard (what was queued in the server is mixed again).
    // (The output before this one has stopped publishing: the read holds.)
    AudioClock::Position before;
    clock_->read(before);
    const int64_t back = source_->mixAgainFrom(AudioClock::audibleFrame(before));
    const int64_t base = back >= 0 ? back : before.written;
    int64_t written = base;
    while (!quit_.load(std::memory_order_relaxed)) {
        const int64_t now = AudioClock::nowNs();
        const int64_t due = base + (now - startNs) * mix::kRate / 1000000000;
        // After a long stall, do not try to catch up more than a buffer.
        if (due - written > kMaxFrames * 4) written = due - kMaxFrames * 4;
        while (written < due) {
            const int64_t n = std::min(kMaxFrames, due - written);
            source_->render(buffer_.data(), n);
            written += n;
        }
        source_->played(written);
        // Commands act on what is mixed next: no lead, nothing queued to take back.
        clock_->publish({written, 0, now, 0, false});
        std::this_thread::sleep_for(kPeriod);
    }
}

}  // namespace soundlib
