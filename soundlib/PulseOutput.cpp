#include "PulseOutput.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "AudioClock.h"
#include "MixFormat.h"
#include "ProgramCounters.h"
#include "ThreadStart.h"

namespace soundlib {

namespace {

constexpr auto kConnectBudget = std::chrono::seconds(2);
// The queue in the server. Commands do not wait for it (they rewrite it),
// and the displays take it off their moment, so it can be long enough to
// ride out the feeding thread's waits for a CPU on a loaded machine; each
// request wakes this process and the server, so fewer, larger ones cost
// less. Measured on this machine under a load of 8 to 14 on its 2 cores:
// with 60 ms queued (20 ms requests) 2 runs in 10 of the transport test
// heard a gap (an underrun), with 150 ms (30 ms requests) 2 in 12 at the
// higher load; with 300 ms (50 ms requests) none in 16, but the stream's
// latency as the server reports it then wandered (the spectrum's distance
// from the sound spread over -140..+64 ms, against +3.8..+5.9 at 150 ms).
constexpr pa_usec_t kTargetLatencyUs = 150000;
constexpr pa_usec_t kRequestUs = 30000;
// How far ahead of the frame being played a rewrite begins: the time for
// the write to reach the server and for it to take back what its sink has
// mixed already. A stop or pause is then heard that much after the moment
// GetTime gave, and its fade follows (measured on PulseAudio's null sink:
// 1 ms sometimes came too late, the start of a sound was cut, 2 ms never
// did). A start may come a little later without harm, and must not be cut
// (at 8 ms, under a load of 8 on 2 cores, 1 start in 8 lost its first 2 ms).
constexpr int64_t kStopLeadFrames = mix::msToFrames(3);
constexpr int64_t kStartLeadFrames = mix::msToFrames(12);
// While a sound that was told to start has no decoded block yet, the queue
// is rewritten again this often, so that it starts once the block is there.
constexpr pa_usec_t kStartRetryUs = 2000;
constexpr int kFrameBytes = mix::kOutputChannels * sizeof(float);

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

struct PulseEvents {
    static void onWake(pa_mainloop_api* /*api*/, pa_io_event* /*event*/, int /*fd*/, pa_io_event_flags_t /*flags*/,
                       void* self) {
        auto* out = static_cast<PulseOutput*>(self);
        if (!out->feeding_) return;
        out->source_->clearWake();
        if (out->stream_ == nullptr || pa_stream_get_state(out->stream_) != PA_STREAM_READY) return;
        if (out->source_->hasCommands()) out->rewrite();
        out->retryStartSoon();
    }
    static void onRetry(pa_mainloop_api* /*api*/, pa_time_event* /*event*/, const struct timeval* /*tv*/,
                        void* self) {
        auto* out = static_cast<PulseOutput*>(self);
        if (!out->feeding_ || out->stream_ == nullptr || pa_stream_get_state(out->stream_) != PA_STREAM_READY) return;
        if (out->source_->waitingToStart() || out->source_->hasCommands()) out->rewrite();
        out->retryStartSoon();
    }
};

PulseOutput::~PulseOutput() { stop(); }

bool PulseOutput::start(RenderSource& source, AudioClock& clock) {
    if (!connect(source, clock, nullptr)) return false;
    feed();
    return true;
}

void PulseOutput::feed() {
    pa_threaded_mainloop_lock(loop_);
    // Frames are counted on from an output this one takes over from; the
    // server's queue holds nothing yet.
    written_ = clock_->written();
    base_ = written_;
    feeding_ = true;
    write(pa_stream_writable_size(stream_));
    pa_threaded_mainloop_unlock(loop_);
}

bool PulseOutput::connect(RenderSource& source, AudioClock& clock, const std::atomic<bool>* cancel) {
    const auto deadline = std::chrono::steady_clock::now() + kConnectBudget;
    source_ = &source;
    clock_ = &clock;
    feeding_ = false;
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
        [&] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) || (cancel != nullptr && cancel->load()); });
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
                     [&] {
                         return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)) || (cancel != nullptr && cancel->load());
                     });
        }
    }
    if (ok && source.wakeFd() >= 0) {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        wake_ = api->io_new(api, source.wakeFd(), PA_IO_EVENT_INPUT, &PulseEvents::onWake, this);
        retry_ = pa_context_rttime_new(context_, PA_USEC_INVALID, &PulseEvents::onRetry, this);
        ok = wake_ != nullptr && retry_ != nullptr;
    }
    if (ok) ready_.store(true, std::memory_order_release);
    pa_threaded_mainloop_unlock(loop_);
    if (!ok) stop();
    return ok;
}

void PulseOutput::stop() {
    if (loop_ == nullptr) return;
    pa_threaded_mainloop_lock(loop_);
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    if (wake_ != nullptr) api->io_free(wake_);
    if (retry_ != nullptr) api->time_free(retry_);
    wake_ = nullptr;
    retry_ = nullptr;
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
    noteJoin();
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
    // How often the server ran out of our data, over the whole process.
    Count(kelvara_counters.underruns);
}

void PulseOutput::write(std::size_t bytes) {
    if (!feeding_) return;
    if (source_->hasCommands()) rewrite();
    // Corked, the server asks for nothing it would not have had anyway.
    const int64_t frames = corked_ ? 0 : static_cast<int64_t>(bytes / kFrameBytes);
    if (frames > 0) writeFrames(written_, frames);
    const int64_t playing = playingFrame();
    source_->heardUpTo(playing);
    // Nothing sounds and everything that did has been played: the stream
    // stops, so that the server (and this thread) can idle.
    const int64_t silent = source_->silentFrom();
    if (!corked_ && silent >= 0 && playing >= silent) setCorked(true);
    publish();
    retryStartSoon();
}

void PulseOutput::setCorked(bool corked) {
    // Corked, the stream stands at the frame being played; its timing then
    // says little, so that frame is kept.
    if (corked) corkedAt_ = playingFrame();
    corked_ = corked;
    if (pa_operation* op = pa_stream_cork(stream_, corked ? 1 : 0, nullptr, nullptr)) pa_operation_unref(op);
}

void PulseOutput::writeFrames(int64_t from, int64_t frames) {
    bool placed = from == written_;
    while (frames > 0) {
        void* data = nullptr;
        std::size_t size = static_cast<std::size_t>(frames) * kFrameBytes;
        if (pa_stream_begin_write(stream_, &data, &size) < 0 || data == nullptr) break;
        const int64_t n = std::min<int64_t>(frames, static_cast<int64_t>(size / kFrameBytes));
        if (n <= 0) {
            pa_stream_cancel_write(stream_);
            break;
        }
        source_->render(static_cast<float*>(data), n);
        // The first piece goes where it belongs in the server's queue; the
        // rest follows it.
        const int64_t offset = placed ? 0 : (from - base_) * kFrameBytes;
        const pa_seek_mode_t seek = placed ? PA_SEEK_RELATIVE : PA_SEEK_ABSOLUTE;
        if (pa_stream_write(stream_, data, static_cast<std::size_t>(n) * kFrameBytes, nullptr, offset, seek) < 0) break;
        placed = true;
        from += n;
        written_ = from;
        frames -= n;
    }
}

void PulseOutput::rewrite() {
    const int64_t queuedEnd = written_;
    const bool starting = source_->commandsStartSounds() || source_->waitingToStart();
    const int64_t lead = starting ? kStartLeadFrames : kStopLeadFrames;
    const int64_t from = source_->rewindTo(std::max(playingFrame() + lead, base_));
    if (from < 0 || from >= queuedEnd) {
        // Less is queued than the lead: the commands apply at the end of the
        // queue. Corked, no request would come to write it: written now.
        if (corked_ && source_->hasCommands()) {
            writeFrames(written_, lead);
            if (source_->silentFrom() < 0) setCorked(false);
            publish();
        }
        return;
    }
    // The same length as was queued: the server's request for more goes on
    // as before.
    writeFrames(from, queuedEnd - from);
    // A stream stopped while all was silent goes on once something sounds:
    // from the frame where it stood, which the rewrite began just after.
    if (corked_ && source_->silentFrom() < 0) setCorked(false);
    publish();
}

int64_t PulseOutput::playingFrame() {
    if (corked_) return corkedAt_;
    // What is still queued: the stream's latency now. Without timing
    // information yet, nothing counts as played.
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream_, &latency, &negative) != 0) return base_;
    const int64_t queued = negative ? 0 : static_cast<int64_t>(latency * mix::kRate / 1000000);
    return std::max(written_ - queued, base_);
}

void PulseOutput::publish() {
    const int64_t queued = written_ - playingFrame();
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    const bool running = !corked_ && timing != nullptr && timing->playing != 0;
    clock_->publish(written_, queued, running, AudioClock::nowNs());
}

void PulseOutput::retryStartSoon() {
    if (retry_ != nullptr && source_->waitingToStart())
        pa_context_rttime_restart(context_, retry_, pa_rtclock_now() + kStartRetryUs);
}

}  // namespace soundlib
