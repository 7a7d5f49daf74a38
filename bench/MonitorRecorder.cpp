/*
 * Receives a mono float stream from the sound server on a PulseAudio mainloop thread and reduces
 * each timed chunk to a latency and any onset times. PulseAudio calls onRead there, and read()
 * then writes the results under mutex_, so they can be fetched while recording. The mainloop's own
 * lock guards the PulseAudio objects. stop() also clears up after a failed start(), and the
 * results stay readable after it.
 */
#include "MonitorRecorder.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

constexpr int kRate = 44100;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Ends the mainloop thread before the members go, as its callback holds a pointer to this object.
MonitorRecorder::~MonitorRecorder() { stop(); }

bool MonitorRecorder::start(const std::string& device, float threshold) {
    threshold_ = threshold;
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) return false;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Kelvara sync measurement");
    if (context_ == nullptr || pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(loop_) < 0)
        return false;
    // One limit of 3 s covers both waits. They test only for readiness, so a refused connection
    // also ends here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    pa_threaded_mainloop_lock(loop_);
    auto wait = [&](auto ready) {
        while (!ready()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // The mainloop thread needs this lock to handle events; held through the sleep, it
            // would keep the state from changing.
            pa_threaded_mainloop_unlock(loop_);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            pa_threaded_mainloop_lock(loop_);
        }
        return true;
    };
    bool ok = wait([&] { return pa_context_get_state(context_) == PA_CONTEXT_READY; });
    if (ok) {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 1};
        stream_ = pa_stream_new(context_, "monitor", &spec, nullptr);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(2000, &spec));  // 2 ms
        attr.tlength = attr.minreq = attr.prebuf = static_cast<uint32_t>(-1);
        pa_stream_set_read_callback(stream_, &MonitorRecorder::onRead, this);
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                          PA_STREAM_AUTO_TIMING_UPDATE);
        ok = stream_ != nullptr && pa_stream_connect_record(stream_, device.c_str(), &attr, flags) == 0 &&
             wait([&] { return pa_stream_get_state(stream_) == PA_STREAM_READY; });
    }
    pa_threaded_mainloop_unlock(loop_);
    return ok;
}

void MonitorRecorder::stop() {
    if (loop_ == nullptr) return;
    pa_threaded_mainloop_lock(loop_);
    if (stream_ != nullptr) pa_stream_set_read_callback(stream_, nullptr, nullptr);
    if (context_ != nullptr) pa_context_disconnect(context_);  // ends the stream too
    // Released before the stop below, which waits for the mainloop thread; that thread could
    // otherwise block on the lock.
    pa_threaded_mainloop_unlock(loop_);
    // With the mainloop thread gone, nothing else holds on to them.
    pa_threaded_mainloop_stop(loop_);
    if (stream_ != nullptr) pa_stream_unref(stream_);
    if (context_ != nullptr) pa_context_unref(context_);
    pa_threaded_mainloop_free(loop_);
    stream_ = nullptr;
    context_ = nullptr;
    loop_ = nullptr;
}

void MonitorRecorder::onRead(pa_stream* /*stream*/, std::size_t /*bytes*/, void* self) {
    static_cast<MonitorRecorder*>(self)->read();
}

void MonitorRecorder::read() {
    for (;;) {
        const void* data = nullptr;
        std::size_t size = 0;
        if (pa_stream_peek(stream_, &data, &size) < 0 || size == 0) return;
        // Before the drop, the latency is that of the chunk's first sample.
        const int64_t now = NowNs();
        pa_usec_t latency = 0;
        int negative = 0;
        // A hole in the recording comes as null data with a size above 0. It is passed over, like
        // a chunk without a latency, but still dropped so that the next peek moves on.
        const bool timed = data != nullptr && pa_stream_get_latency(stream_, &latency, &negative) == 0;
        if (timed) {
            const int64_t latencyNs = (negative ? -1 : 1) * static_cast<int64_t>(latency) * 1000;
            const int64_t first = now - latencyNs;
            const auto* samples = static_cast<const float*>(data);
            const std::size_t n = size / sizeof(float);
            std::lock_guard<std::mutex> lock(mutex_);
            latenciesMs_.push_back(static_cast<double>(latencyNs) / 1e6);
            for (std::size_t i = 0; i < n; ++i) {
                const float v = std::fabs(samples[i]);
                if (armed_ && v > threshold_) {
                    // Multiplying before dividing keeps the precision: sample 441 lies 10,000,000
                    // ns after the chunk's first.
                    onsets_.push_back(first + static_cast<int64_t>(i) * 1000000000 / kRate);
                    armed_ = false;
                    quiet_ = 0;
                } else if (v < threshold_ / 10) {
                    // 4410 quiet samples arm the detector. At a threshold of 0.1, quiet is below
                    // 0.01, so a tone's short zero crossings don't get there before louder samples
                    // reset the count. A tone already sounding at the start is no onset.
                    if (++quiet_ >= kRate / 10) armed_ = true;
                } else {
                    quiet_ = 0;
                }
            }
        }
        pa_stream_drop(stream_);
    }
}

std::vector<int64_t> MonitorRecorder::onsets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return onsets_;
}

double MonitorRecorder::medianLatencyMs() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (latenciesMs_.empty()) return 0.0;
    std::vector<double> v = latenciesMs_;
    // Reorders the copy, not the record. An even count gives the upper middle value: of 4, the
    // third smallest.
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}
