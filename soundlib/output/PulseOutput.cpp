#include "PulseOutput.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "AudioClock.h"
#include "RenderSource.h"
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
// mixed already. A stop or pause is then heard that much after the call,
// and its fade follows; GetTime counts it in, so a pause still ends where
// GetTime said. The frame being played, as the stream's timing tells it,
// can be a few ms behind what the sink has already passed on: measured on
// PulseAudio's null sink with a busy loop on each of 8 cores, with a lead of
// 3 ms 5 stops in 15 were heard 1.6 to 6.5 ms late on a sink just woken (the
// rest within 0.6 ms), and 1 in 12 of the steady transport test 2.4 ms late;
// with 8 ms all were within 0.8 ms. A start may come a little later without
// harm, and must not be cut (at 8 ms, under a load of 8 on 2 cores, 1 start
// in 8 lost its first 2 ms).
constexpr int64_t kStopLeadFrames = mix::msToFrames(8);
// A stop or pause says where the control thread's clock placed it (the
// frame GetTime reported the sound to end at, less the fade): it goes there
// unless the wake-up came so late that less than this is left.
constexpr int64_t kLeastLeadFrames = mix::msToFrames(2);
constexpr int64_t kStartLeadFrames = mix::msToFrames(12);
// A start also goes no earlier than this past the frame GetTime placed a
// stop at when the start was given (so, with the stop's fade, about 1 ms
// after the time GetTime reported): the control thread's clock may run a
// few ms ahead of the server's newest answer (PipeWire's timing moves in
// graph cycles, and GetTime keeps the furthest frame it gave), and a start
// heard before the time shown would repeat what the screen has passed.
constexpr int64_t kStartAfterGivenFrames = kStartLeadFrames - kStopLeadFrames;
// While a sound that was told to start has no decoded block yet, the queue
// is rewritten again this often, so that it starts once the block is there;
// and while a decoder is behind, this often it is looked whether it has
// caught up, so that the hole it left in the queue is mixed again before it
// is heard.
constexpr pa_usec_t kStartRetryUs = 2000;
// The stream stops once nothing sounds and the end of what did has been
// played, and this much longer: the frame the server's timing places as
// played can be a few ms ahead of what its sink has passed on (PipeWire's
// by 1.5 to 2 ms, seen on a loaded machine), and a stream corked before
// then never plays the end of a stop's fade.
constexpr int64_t kCorkAfterFrames = mix::msToFrames(20);
constexpr int kFrameBytes = mix::kOutputChannels * sizeof(float);
// The server's timing is asked for at every request for more (kRequestUs);
// an answer older than this no longer says where it is playing.
constexpr int64_t kMaxAgeUs = 1000000;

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
        if (out->source_->state().commands) out->rewrite();
        out->retrySoon();
    }
    static void onRetry(pa_mainloop_api* /*api*/, pa_time_event* /*event*/, const struct timeval* /*tv*/,
                        void* self) {
        auto* out = static_cast<PulseOutput*>(self);
        if (!out->feeding_ || out->stream_ == nullptr || pa_stream_get_state(out->stream_) != PA_STREAM_READY) return;
        if (out->source_->state().waitingToStart || out->source_->state().commands) out->rewrite();
        else if (out->dryFrom_ >= 0 && !out->source_->starving()) out->mixDryAgain();
        out->retrySoon();
    }
};

PulseOutput::~PulseOutput() { stop(); }

bool PulseOutput::begin() {
    pa_threaded_mainloop_lock(loop_);
    // Frames are counted on from an output this one takes over from; the
    // server's queue holds nothing yet.
    written_ = clock_->written();
    base_ = written_;
    dryFrom_ = -1;
    feeding_ = true;

    write(pa_stream_writable_size(stream_));
    pa_threaded_mainloop_unlock(loop_);
    return true;
}

bool PulseOutput::prepare(RenderSource& source, AudioClock& clock, const std::atomic<bool>* cancel) {
    const auto deadline = std::chrono::steady_clock::now() + kConnectBudget;
    source_ = &source;
    clock_ = &clock;
    feeding_ = false;
    ready_.store(false);
    lost_.store(false);
    failure_ = OutputFailure::NoThread;
    lastServerError.store(0, std::memory_order_relaxed);
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) return false;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Kelvara");
    if (context_ != nullptr) pa_context_set_state_callback(context_, &PulseOutput::onContextState, this);
    if (context_ == nullptr || pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        failure_ = OutputFailure::Unreachable;
        stop();
        return false;
    }
    if (!events::threadMayStart() || pa_threaded_mainloop_start(loop_) < 0) {
        stop();
        return false;
    }
    const auto cancelled = [&] { return cancel != nullptr && cancel->load(); };
    failure_ = OutputFailure::Unreachable;
    pa_threaded_mainloop_lock(loop_);
    pa_mainloop_api_once(pa_threaded_mainloop_get_api(loop_), &raisePriority, nullptr);
    bool ok = waitUntil(
        loop_, deadline, [this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; },
        [&] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) || cancelled(); });
    if (ok) {
        // It answers: a failure from here on is its refusal.
        failure_ = OutputFailure::Refused;
        // PulseAudio takes back what its sink has mixed ahead when a client
        // rewrites (it rewinds the sink); PipeWire's PulseAudio service can
        // rewrite only what its graph has not read yet.
        serverKnown_ = false;
        if (pa_operation* op = pa_context_get_server_info(context_, &PulseOutput::onServerInfo, this)) {
            waitUntil(
                loop_, deadline, [this] { return serverKnown_; },
                [&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING && !serverKnown_; });
            pa_operation_unref(op);
        }
    }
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
            const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
            ok = pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) == 0 &&
                 waitUntil(
                     loop_, deadline, [this] { return pa_stream_get_state(stream_) == PA_STREAM_READY; },
                     [&] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)) || cancelled(); });
        }
    }
    if (ok && source.wakeFd() >= 0) {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        wake_ = api->io_new(api, source.wakeFd(), PA_IO_EVENT_INPUT, &PulseEvents::onWake, this);
        retry_ = pa_context_rttime_new(context_, PA_USEC_INVALID, &PulseEvents::onRetry, this);
        ok = wake_ != nullptr && retry_ != nullptr;
    }
    if (ok) {
        const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream_);
        if (attr != nullptr) {
            grantedQueueFrames.store(attr->tlength / kFrameBytes, std::memory_order_relaxed);
            grantedRequestFrames.store(attr->minreq / kFrameBytes, std::memory_order_relaxed);
        }
        ready_.store(true, std::memory_order_release);
        failure_ = OutputFailure::None;
    }
    pa_threaded_mainloop_unlock(loop_);
    if (!ok && cancelled()) failure_ = OutputFailure::Cancelled;
    if (!ok) {
        lastServerError.store(pa_context_errno(context_), std::memory_order_relaxed);
        stop();
    }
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
    events::threadJoined();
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

void PulseOutput::onServerInfo(pa_context* /*context*/, const pa_server_info* info, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    out->serverRewinds_ = info == nullptr || info->server_name == nullptr ||
                          std::strstr(info->server_name, "PipeWire") == nullptr;
    out->serverKnown_ = true;
}

void PulseOutput::onUnderflow(pa_stream* /*stream*/, void* /*self*/) {
    // How often the server ran out of our data, over the whole process.
    Count(kelvara_counters.underruns);
}

void PulseOutput::write(std::size_t bytes) {
    if (!feeding_) return;
    if (source_->state().commands) {
        rewrite();
        // (A start that uncorked the stream may have answered it already.)
        bytes = pa_stream_writable_size(stream_);
        if (bytes == static_cast<std::size_t>(-1)) bytes = 0;
    }
    // Corked, the server's requests stay unanswered until it is uncorked.
    const int64_t frames = corked_ ? 0 : static_cast<int64_t>(bytes / kFrameBytes);
    if (frames > 0) writeFrames(written_, frames);
    updateTiming();
    if (frames > 0) noteFed();
    const int64_t playing = playingFrame();
    source_->played(playing);
    // Nothing sounds and everything that did has been played: the stream
    // stops, so that the server (and this thread) can idle.
    const int64_t silent = source_->state().silentFrom;
    if (!corked_ && silent >= 0 && playing >= silent + kCorkAfterFrames) setCorked(true);
    publish();
    retrySoon();
}

void PulseOutput::uncork() {
    setCorked(false);
    // Played at once whatever is queued, also less than the server's start
    // threshold (its prebuffer): after a stall the server may have played
    // the queue to its end and wait for that much, which the requests it
    // made while corked (and that stayed unanswered) would never bring.
    if (pa_operation* op = pa_stream_trigger(stream_, nullptr, nullptr)) pa_operation_unref(op);
    // And those requests are answered now.
    const std::size_t writable = pa_stream_writable_size(stream_);
    if (writable != static_cast<std::size_t>(-1) && writable >= kFrameBytes)
        writeFrames(written_, static_cast<int64_t>(writable / kFrameBytes));
}

void PulseOutput::setCorked(bool corked) {
    // Corked, the stream stands where the server stopped reading it
    // (corkedFrame()); until the server says where, at the frame being
    // played now.
    if (corked) {
        corkedAt_ = playingFrame();
        pa_gettimeofday(&corkedTime_);
    }
    // The gaps of a corked stream are no waits; an uncorked one is fed from
    // now on (uncork() answers what the server asked for meanwhile).
    lastFedNs_ = corked ? 0 : AudioClock::nowNs();
    corked_ = corked;
    if (pa_operation* op = pa_stream_cork(stream_, corked ? 1 : 0, nullptr, nullptr)) pa_operation_unref(op);
    updateTiming();
}

void PulseOutput::noteFed() {
    const int64_t now = AudioClock::nowNs();
    if (lastFedNs_ != 0) {
        const int64_t gap = (now - lastFedNs_) / 1000;
        if (gap > longestFeedGapUs.load(std::memory_order_relaxed))
            longestFeedGapUs.store(gap, std::memory_order_relaxed);
    }
    lastFedNs_ = corked_ ? 0 : now;
}

const char* PulseOutput::errorText(int error) { return pa_strerror(error); }

void PulseOutput::updateTiming() {
    if (pa_operation* op = pa_stream_update_timing_info(stream_, nullptr, nullptr)) pa_operation_unref(op);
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
        // (A start still waiting for its decoder is rewritten by itself: see
        // kStartRetryUs.)
        if (dryFrom_ < 0 && source_->state().soundCut) dryFrom_ = from;
        // The first piece goes where it belongs in the server's queue, back
        // from where the last write ended; the rest follows it. A seek
        // relative to the write index is the one both servers count right
        // against what they asked for: after an absolute one PulseAudio and
        // libpulse each count the rewritten length as new data and make up
        // for it with a request, while PipeWire's PulseAudio service only
        // takes it off what it asked for.
        const int64_t offset = placed ? 0 : (from - written_) * kFrameBytes;
        if (pa_stream_write(stream_, data, static_cast<std::size_t>(n) * kFrameBytes, nullptr, offset,
                            PA_SEEK_RELATIVE) < 0)
            break;
        placed = true;
        from += n;
        written_ = from;
        frames -= n;
    }
}

void PulseOutput::rewrite() {
    const int64_t queuedEnd = written_;
    const bool starting = source_->state().commandsStart || source_->state().waitingToStart;
    const int64_t lead = starting ? kStartLeadFrames : kStopLeadFrames;
    // Not before what the server has read already where it cannot take that
    // back (see takenBackFrom).
    const int64_t playing = takenBackFrom();
    int64_t target = playing + lead;
    // A stop or pause acts where GetTime, asked just before it, placed it;
    // placed beyond all that was queued, it was asked while the server
    // stood still (stopped, or waiting for a CPU) and the clock ran on
    // without it: then as soon as the server can.
    if (const int64_t at = source_->state().commandsAt; !starting && at >= 0 && at < queuedEnd)
        target = std::max(at, playing + kLeastLeadFrames);
    // A start, not before where GetTime stood when it was given; placed
    // beyond the queue, the clock ran on without the server, as above.
    if (const int64_t at = source_->state().startsAt; starting && at >= 0 && at + kStartAfterGivenFrames < queuedEnd)
        target = std::max(target, at + kStartAfterGivenFrames);
    const int64_t from = source_->mixAgainFrom(std::max(target, base_));
    if (from < 0 || from >= queuedEnd) {
        // Less is queued than the lead: the commands apply at the end of the
        // queue. Corked, no request would come to write it: written now.
        if (corked_ && source_->state().commands) {
            writeFrames(written_, lead);
            if (source_->state().silentFrom < 0) uncork();
            publish();
        }
        return;
    }
    // The same length as was queued: the server's request for more goes on
    // as before.
    if (dryFrom_ >= from) dryFrom_ = -1;
    writeFrames(from, queuedEnd - from);
    // A stream stopped while all was silent goes on once something sounds:
    // from the frame where it stood, which the rewrite began just after.
    if (corked_ && source_->state().silentFrom < 0) uncork();
    publish();
}

int64_t PulseOutput::playingFrame() {
    if (corked_) return corkedFrame();
    // From the server's last timing answer, moved on by the time since it:
    // what it had read from the queue then, less what its sink still held
    // (sink_usec), plus what has been played since while it was playing.
    // Not libpulse's interpolating clock: that takes some 250 ms after every
    // start to settle (it counts everything written as played until then),
    // and PipeWire answers with a read index that moves in whole graph
    // cycles; the answer's own time stamp places either exactly enough
    // (within 2 ms of the settled clock on both servers).
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (timing == nullptr || timing->read_index_corrupt) return base_;
    auto toFrames = [](int64_t us) { return us * mix::kRate / 1000000; };
    int64_t frame = base_ + timing->read_index / kFrameBytes - toFrames(static_cast<int64_t>(timing->sink_usec));
    if (timing->playing != 0)
        frame += toFrames(std::clamp<int64_t>(static_cast<int64_t>(pa_timeval_age(&timing->timestamp)), 0, kMaxAgeUs));
    return std::clamp(frame, base_, written_);
}

int64_t PulseOutput::corkedFrame() {
    // The server plays on until it has the cork, and then stands where it
    // stopped reading: the first answer about its timing from after the
    // cork says where, and that is where it goes on when uncorked (before
    // it, the frame reached as far as the stream's timing told when corked).
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (timing == nullptr || timing->read_index_corrupt || timing->playing != 0 ||
        pa_timeval_cmp(&timing->timestamp, &corkedTime_) < 0)
        return corkedAt_;
    return std::clamp(base_ + timing->read_index / kFrameBytes, base_, written_);
}

int64_t PulseOutput::takenBackFrom() {
    const int64_t playing = playingFrame();
    if (serverRewinds_ || corked_) return playing;
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    const int64_t held = timing != nullptr ? static_cast<int64_t>(timing->sink_usec) * mix::kRate / 1000000 : 0;
    return std::min(playing + held, written_);
}

void PulseOutput::publish() {
    const int64_t playing = playingFrame();
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    const bool running = !corked_ && timing != nullptr && timing->playing != 0;
    // A stop or pause is placed past what can no longer be taken back.
    clock_->publish({written_, written_ - playing, AudioClock::nowNs(), kStopLeadFrames + takenBackFrom() - playing,
                     running});
}

void PulseOutput::retrySoon() {
    if (retry_ != nullptr && (source_->state().waitingToStart || dryFrom_ >= 0))
        pa_context_rttime_restart(context_, retry_, pa_rtclock_now() + kStartRetryUs);
}

void PulseOutput::mixDryAgain() {
    const int64_t queuedEnd = written_;
    const int64_t target = std::max({dryFrom_, takenBackFrom() + kStopLeadFrames, base_});
    dryFrom_ = -1;
    if (corked_ || target >= queuedEnd) return;
    const int64_t from = source_->mixAgainFrom(target);
    if (from < 0 || from >= queuedEnd) return;
    // The same length as was queued, as a rewrite; what is still dry marks
    // dryFrom_ again.
    writeFrames(from, queuedEnd - from);
    publish();
}

}  // namespace soundlib
