// How far the spectrum is from the sound heard, in ms.
//
// Plays a file of tone bursts (band 23's centre frequency, one a second)
// through the engine into the sound server, records the sink's monitor with
// low latency (MonitorRecorder), and notes on one clock (CLOCK_MONOTONIC):
//   - when each burst reaches the sink (its first sample there, the
//     recording's own latency taken off), and
//   - when band 23 first reaches half the burst's full level, and when it
//     first rises to 1 % of it, polled every ~0.3 ms, in
//     FSOUND_DSP_GetSpectrum ("ours") and, for reference, in the spectrum of
//     the newest mixed samples ("newest mixed"), the way a player without
//     latency compensation would show it.
// Half the full level is where a burst fills half of the analysis window,
// i.e. where the window's middle reaches the burst; 1 % is the first visible
// trace of it.
//
// Needs the sound server (PULSE_SERVER) with the sink whose monitor is given.
//   kelvara_bench_sync [--device testsink.monitor] [--bursts N] [--json FILE]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "BenchFiles.h"
#include "Measurements.h"
#include "TempDir.h"
#include "TestMedia.h"
#include "MonitorRecorder.h"
#include "SyncStats.h"
#include "fmod.h"

namespace {

constexpr int kBand = 23;
constexpr double kFrequency = kBand * 44100.0 / 1024;
constexpr double kAmplitude = 0.5;
constexpr float kOnsetThreshold = 0.1f;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Rising crossings of `high` after the level fell below `low`.
class CrossingDetector {
public:
    CrossingDetector(float low, float high) : low_(low), high_(high) {}
    void feed(float level, int64_t timeNs) {
        if (armed_ && level >= high_) {
            times.push_back(timeNs);
            armed_ = false;
        } else if (level < low_) {
            armed_ = true;
        }
    }
    std::vector<int64_t> times;

private:
    float low_, high_;
    bool armed_ = false;
};

using syncstats::Offsets;
using syncstats::Stats;
using syncstats::Summarise;

}  // namespace

int main(int argc, char** argv) {
    std::string device = "testsink.monitor", json;
    int bursts = 15;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--device") == 0) device = argv[i + 1];
        else if (std::strcmp(argv[i], "--bursts") == 0) bursts = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--json") == 0) json = argv[i + 1];
    }

    testsupport::TempDir dir("bench");
    const std::string file = dir.file("bursts.wav");
    if (!benchfiles::writeBursts(file, bursts, kFrequency, kAmplitude, 0.25)) return 1;

    MonitorRecorder recorder;
    if (!recorder.start(device, kOnsetThreshold)) {
        std::fprintf(stderr, "cannot record %s (is PULSE_SERVER set?)\n", device.c_str());
        return 1;
    }
    FSOUND_SetOutput(FS_OUTPUT_SOUNDSERVER);
    if (!FS_IsTrue(FSOUND_Init(44100, 32, 0))) {
        std::fprintf(stderr, "the sound system did not start\n");
        return 1;
    }
    const FSOUND_STREAM stream = FSOUND_Stream_OpenFile(file.c_str(), FS_MODE_2D, 0);
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), FS_TRUE);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the output settles
    const uint64_t underrunsBefore = soundlib::measure::underruns();
    if (stream == 0 || FSOUND_Stream_Play(FS_FREE_CHANNEL, stream) < 0) {
        std::fprintf(stderr, "cannot play the burst file\n");
        return 1;
    }

    const float half = static_cast<float>(kAmplitude / 2), trace = static_cast<float>(kAmplitude / 100);
    CrossingDetector ours(trace / 4, half), newest(trace / 4, half);
    CrossingDetector oursTrace(trace / 4, trace), newestTrace(trace / 4, trace);
    std::vector<double> polls;
    const int64_t end = NowNs() + static_cast<int64_t>(bursts + 1) * 1000000000 + 500000000;
    for (int64_t last = 0;;) {
        const int64_t t0 = NowNs();
        if (t0 > end) break;
        const float* a = FSOUND_DSP_GetSpectrum();
        const float oursLevel = a != nullptr ? a[kBand] : 0.0f;
        const int64_t t1 = NowNs();
        const float* b = soundlib::measure::newestSpectrum();
        const float newestLevel = b != nullptr ? b[kBand] : 0.0f;
        const int64_t t2 = NowNs();
        ours.feed(oursLevel, (t0 + t1) / 2);
        newest.feed(newestLevel, (t1 + t2) / 2);
        oursTrace.feed(oursLevel, (t0 + t1) / 2);
        newestTrace.feed(newestLevel, (t1 + t2) / 2);
        if (last != 0) polls.push_back(static_cast<double>(t0 - last) / 1e6);
        last = t0;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const uint64_t underruns = soundlib::measure::underruns() - underrunsBefore;
    FSOUND_Stream_Close(stream);
    FSOUND_Close();
    recorder.stop();

    // The first sample above the onset threshold comes a little after the
    // burst's first sample (a sine from phase 0).
    const int64_t onsetDelayNs = syncstats::OnsetDelayNs(kOnsetThreshold, kAmplitude, kFrequency);
    std::vector<int64_t> onsets = recorder.onsets();
    for (int64_t& t : onsets) t -= onsetDelayNs;

    const Stats o = Summarise(Offsets(onsets, ours.times));
    const Stats n = Summarise(Offsets(onsets, newest.times));
    const Stats ot = Summarise(Offsets(onsets, oursTrace.times));
    const Stats nt = Summarise(Offsets(onsets, newestTrace.times));
    const Stats p = Summarise(polls);
    std::printf("underruns while starting %llu, while measuring %llu\n",
                static_cast<unsigned long long>(underrunsBefore), static_cast<unsigned long long>(underruns));
    std::printf("bursts at the sink: %zu of %d; recording latency %.2f ms (median); poll every %.3f ms (median)\n",
                onsets.size(), bursts, recorder.medianLatencyMs(), p.median);
    std::printf("ms from the burst at the sink (+ after it, - ahead of it); median [min, max] of %d bursts\n",
                bursts);
    std::printf("%-14s %-26s %-26s\n", "spectrum", "half level", "first trace (1 %)");
    auto row = [](const char* name, const Stats& a, const Stats& b) {
        std::printf("%-14s %7.2f [%6.2f, %6.2f] %3d   %7.2f [%6.2f, %6.2f] %3d\n", name, a.median, a.min, a.max,
                    a.count, b.median, b.min, b.max, b.count);
    };
    row("ours", o, ot);
    row("newest mixed", n, nt);
    if (!json.empty()) {
        FILE* f = std::fopen(json.c_str(), "w");
        if (f == nullptr) return 1;
        auto stats = [&](const char* name, const Stats& st, const char* sep) {
            std::fprintf(f, "  \"%s\": {\"count\": %d, \"median\": %.3f, \"min\": %.3f, \"max\": %.3f}%s\n", name,
                         st.count, st.median, st.min, st.max, sep);
        };
        std::fprintf(f,
                     "{\"bursts\": %d, \"onsets\": %zu, \"recording_latency_ms\": %.3f, \"poll_ms\": %.4f,\n"
                     "  \"underruns_starting\": %llu, \"underruns\": %llu,\n",
                     bursts, onsets.size(), recorder.medianLatencyMs(), p.median,
                     static_cast<unsigned long long>(underrunsBefore), static_cast<unsigned long long>(underruns));
        stats("ours_half", o, ",");
        stats("newest_half", n, ",");
        stats("ours_trace", ot, ",");
        stats("newest_trace", nt, "");
        std::fprintf(f, "}\n");
        std::fclose(f);
    }
    return o.count == bursts && n.count == bursts ? 0 : 3;
}
