#include "FailoverOutput.h"

#include <chrono>

#include "NoSoundOutput.h"
#include "ThreadStart.h"

namespace soundlib {

namespace {
// How soon a lost server is noticed, and how often a gone one is tried again.
constexpr auto kWatchPeriod = std::chrono::milliseconds(20);
constexpr auto kRetryPeriod = std::chrono::milliseconds(500);
}  // namespace

FailoverOutput::FailoverOutput(Maker makeOutput) : makeOutput_(std::move(makeOutput)) {}

FailoverOutput::~FailoverOutput() { stop(); }

bool FailoverOutput::prepare(RenderSource& source, AudioClock& clock, const std::atomic<bool>* cancel) {
    source_ = &source;
    clock_ = &clock;
    quit_ = false;
    quitting_.store(false);
    server_ = makeOutput_();
    const bool ok = server_->prepare(source, clock, cancel);
    failure_ = server_->failure();
    if (!ok) server_.reset();
    return ok;
}

bool FailoverOutput::begin() {
    failure_ = OutputFailure::NoThread;
    if (!server_ || !server_->begin()) {
        if (server_) failure_ = server_->failure();
        server_.reset();
        return false;
    }
    try {
        thread_ = startThread([this] { watch(); });
    } catch (const std::system_error&) {
        server_.reset();
        return false;
    }
    failure_ = OutputFailure::None;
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
        events::threadJoined();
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
            std::unique_ptr<OutputBackend> candidate = makeOutput_();
            if (candidate->prepare(*source_, *clock_, &quitting_)) {
                silent_.reset();
                if (candidate->begin()) {
                    server_ = std::move(candidate);
                    switches.fetch_add(1, std::memory_order_relaxed);
                } else {
                    // (No thread for it: mixing goes on without sound.)
                    silent_ = std::make_unique<NoSoundOutput>();
                    if (!silent_->start(*source_, *clock_)) silent_.reset();
                }
            }
            nextTry = std::chrono::steady_clock::now() + kRetryPeriod;
        }
    }
}

}  // namespace soundlib
