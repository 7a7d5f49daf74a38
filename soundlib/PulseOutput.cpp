#include "PulseOutput.h"

#include <pulse/pulseaudio.h>
#include <sched.h>

#include <chrono>
#include <thread>

#include "AudioClock.h"
#include "ThreadStart.h"
#include "MixFormat.h"

namespace soundlib {

namespace {

constexpr auto kConnectBudget = std::chrono::seconds(2);
// The server asks for 20 ms at a time and keeps 40 to 60 ms queued: each
// request wakes this process and the server, so half as many as with 10 ms
// requests save about half a percent of a core here, and the queue never
// runs below 40 ms. What is queued is taken off the displays' moment, so
// the latency does not show in them.
constexpr pa_usec_t kTargetLatencyUs = 60000;
constexpr pa_usec_t kRequestUs = 20000;
constexpr int kFrameBytes = 2 * sizeof(float);

// Waits, with the mainloop locked, until `ready` or `failed` holds or the
// deadline passes; the lock is given up while sleeping so that the mainloop
// thread can make progress.
template <typename Ready, typename Failed>
bool waitUntil(pa_threaded_mainloop* loop, std::chrono::steady_clock::time_point deadline, Ready ready,
               Failed failed) {
    for (;;) {
        if (ready()) return true;
        if (failed() || std::chrono::steady_clock::now() > deadline) return false;
        pa_threaded_mainloop_unlock(loop);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        pa_threaded_mainloop_lock(loop);
    }
}

// Runs once on the mainloop thread, which mixes and feeds the server. On a
// busy machine an ordinary thread can wait for a CPU longer than the ~30 ms
// the server holds; a real-time one is run at once. Granted where the user
// may have it (an audio group's real-time limit, or the privilege); where
// not, the thread stays as it was.
void raisePriority(pa_mainloop_api* /*api*/, void* /*unused*/) {
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param);
}

}  // namespace

PulseOutput::~PulseOutput() { stop(); }

bool PulseOutput::start(RenderSource& source, AudioClock& clock) {
    const auto deadline = std::chrono::steady_clock::now() + kConnectBudget;
    source_ = &source;
    clock_ = &clock;
    // Frames are counted on from an output this one takes over from.
    written_ = clock.written();
    ready_.store(false);
    lost_.store(false);
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) return false;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Kelvara");
    if (context_ != nullptr) pa_context_set_state_callback(context_, &PulseOutput::onContextState, this);
    if (context_ == nullptr || pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        threadStartsRefused() || pa_threaded_mainloop_start(loop_) < 0) {
        stop();
        return false;
    }
    pa_threaded_mainloop_lock(loop_);
    pa_mainloop_api_once(pa_threaded_mainloop_get_api(loop_), &raisePriority, nullptr);
    bool ok = waitUntil(
        loop_, deadline, [this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; },
        [this] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)); });
    if (ok) {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, mix::kRate, mix::kOutputChannels};
        stream_ = pa_stream_new(context_, "Kelvara playback", &spec, nullptr);
        ok = stream_ != nullptr;
        if (ok) {
            pa_buffer_attr attr{};
            attr.maxlength = static_cast<uint32_t>(-1);
            attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kTargetLatencyUs, &spec));
            // Start as soon as the first request is answered: that request can
            // be less than the target latency, the default start threshold.
            attr.minreq = static_cast<uint32_t>(pa_usec_to_bytes(kRequestUs, &spec));
            attr.prebuf = attr.minreq;
            attr.fragsize = static_cast<uint32_t>(-1);
            pa_stream_set_write_callback(stream_, &PulseOutput::onWrite, this);
            pa_stream_set_state_callback(stream_, &PulseOutput::onStreamState, this);
            pa_stream_set_underflow_callback(stream_, &PulseOutput::onUnderflow, nullptr);
            const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                              PA_STREAM_AUTO_TIMING_UPDATE);
            ok = pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) == 0 &&
                 waitUntil(
                     loop_, deadline, [this] { return pa_stream_get_state(stream_) == PA_STREAM_READY; },
                     [this] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)); });
        }
    }
    if (ok) ready_.store(true, std::memory_order_release);
    pa_threaded_mainloop_unlock(loop_);
    if (!ok) stop();
    return ok;
}

void PulseOutput::stop() {
    if (loop_ == nullptr) return;
    pa_threaded_mainloop_lock(loop_);
    if (stream_ != nullptr) {
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    if (context_ != nullptr) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
}

void PulseOutput::onWrite(pa_stream* /*stream*/, std::size_t bytes, void* self) {
    static_cast<PulseOutput*>(self)->write(bytes);
}

// Both run on the mainloop thread; a failure before start() succeeded is
// start()'s own to report.
void PulseOutput::onContextState(pa_context* context, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) && out->ready_.load(std::memory_order_acquire))
        out->lost_.store(true, std::memory_order_release);
}

void PulseOutput::onStreamState(pa_stream* stream, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) && out->ready_.load(std::memory_order_acquire))
        out->lost_.store(true, std::memory_order_release);
}

void PulseOutput::onUnderflow(pa_stream* /*stream*/, void* /*self*/) {
    underflows.fetch_add(1, std::memory_order_relaxed);
}

void PulseOutput::write(std::size_t bytes) {
    while (bytes >= kFrameBytes) {
        void* data = nullptr;
        std::size_t size = bytes;
        if (pa_stream_begin_write(stream_, &data, &size) < 0 || data == nullptr) break;
        const std::size_t frames = size / kFrameBytes;
        if (frames == 0) {
            pa_stream_cancel_write(stream_);
            break;
        }
        source_->render(static_cast<float*>(data), static_cast<int64_t>(frames));
        if (pa_stream_write(stream_, data, frames * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
        written_ += static_cast<int64_t>(frames);
        bytes -= frames * kFrameBytes;
    }
    // What is still queued: the stream's latency right after our write.
    // Without timing information yet, nothing counts as heard.
    int64_t queued = written_;
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream_, &latency, &negative) == 0)
        queued = negative ? 0 : static_cast<int64_t>(latency * mix::kRate / 1000000);
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    const bool running = timing != nullptr && timing->playing != 0;
    clock_->publish(written_, queued < written_ ? queued : written_, running, AudioClock::nowNs());
}

}  // namespace soundlib
