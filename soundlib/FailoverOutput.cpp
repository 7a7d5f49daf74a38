#include "FailoverOutput.h"

#include <chrono>

#include "NoSoundOutput.h"
#include "PulseOutput.h"
#include "ThreadStart.h"

namespace soundlib {

namespace {
// How soon a lost server is noticed, and how often a gone one is tried again.
constexpr auto kWatchPeriod = std::chrono::milliseconds(20);
constexpr auto kRetryPeriod = std::chrono::milliseconds(500);
}  // namespace

FailoverOutput::FailoverOutput() = default;

FailoverOutput::~FailoverOutput() { stop(); }

bool FailoverOutput::start(RenderSource& source, AudioClock& clock) {
    source_ = &source;
    clock_ = &clock;
    quit_ = false;
    quitting_.store(false);
    server_ = std::make_unique<PulseOutput>();
    if (!server_->start(source, clock)) {
        server_.reset();
        return false;
    }
    try {
        thread_ = startThread([this] { watch(); });
    } catch (const std::system_error&) {
        server_.reset();
        return false;
    }
    return true;
}

void FailoverOutput::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    quitting_.store(true);
    wake_.notify_one();
    if (thread_.joinable()) {
        noteJoin();
        thread_.join();
    }
    server_.reset();
    silent_.reset();
}

void FailoverOutput::watch() {
    auto nextTry = std::chrono::steady_clock::now();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (wake_.wait_for(lock, kWatchPeriod, [this] { return quit_; })) return;
        }
        try {
            step(nextTry);
        } catch (...) {
            // Out of memory or threads: tried again at the next step.
        }
    }
}

void FailoverOutput::step(std::chrono::steady_clock::time_point& nextTry) {
    {
        const auto now = std::chrono::steady_clock::now();
        if (server_ && server_->lost()) {
            // One output at a time feeds the mixer: the dead one's thread
            // has ended before the silent one starts.
            server_.reset();
            silent_ = std::make_unique<NoSoundOutput>();
            if (!silent_->start(*source_, *clock_)) silent_.reset();
            switches.fetch_add(1, std::memory_order_relaxed);
            nextTry = now + kRetryPeriod;
        } else if (!server_ && now >= nextTry) {
            // The silent output goes on mixing while the server is asked;
            // it stops only once a stream is ready to take over.
            auto candidate = std::make_unique<PulseOutput>();
            if (candidate->connect(*source_, *clock_, &quitting_)) {
                silent_.reset();
                candidate->feed();
                server_ = std::move(candidate);
                switches.fetch_add(1, std::memory_order_relaxed);
            }
            nextTry = std::chrono::steady_clock::now() + kRetryPeriod;
        }
    }
}

}  // namespace soundlib
