#pragma once
// Records a sound server's sink monitor with low latency and finds the
// onsets of tone bursts in it, each stamped with the moment it was played
// by the sink on the steady clock (CLOCK_MONOTONIC): the time a chunk is
// read, less the recording's own latency as the server reports it (for a
// monitor that is the time since the sink played the chunk's first sample).
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

class MonitorRecorder {
public:
    MonitorRecorder() = default;
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    // `device`: the monitor source, e.g. "testsink.monitor". An onset is the
    // first sample above `threshold` after at least 100 ms below a tenth of it.
    bool start(const std::string& device, float threshold);
    void stop();

    // Onset times in ns of the steady clock, in order.
    std::vector<int64_t> onsets();
    // Median of the recording latencies seen (ms; negative: read before played).
    double medianLatencyMs();

private:
    static void onRead(pa_stream* stream, std::size_t bytes, void* self);
    void read();

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    float threshold_ = 0.0f;
    int64_t quiet_ = 0;  // samples in a row below a tenth of the threshold
    bool armed_ = false;  // quiet long enough: the next sample above the threshold is an onset
    std::mutex mutex_;
    std::vector<int64_t> onsets_;
    std::vector<double> latenciesMs_;
};
