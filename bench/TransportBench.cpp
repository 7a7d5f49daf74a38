// Where Pause, Resume and Stop are heard, in ms from the position GetTime
// gave at the call.
//
// Plays a stream whose frames carry their own position through the engine
// into the sound server, and records the sink's monitor (SinkRecorder). It
// pauses and resumes the way the player does (GetTime, Stop; SetTime to that
// time, Play) at uneven moments, then stops; the recording shows for each
// pause the last frame heard before it and the first heard after the
// resume, and for the stop the last frame heard.
//
// Needs the sound server (PULSE_SERVER) with the sink "testsink".
//   kelvara_bench_transport [--pauses N] [--json FILE]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Measurements.h"
#include "SinkRecorder.h"
#include "SyncStats.h"
#include "TempDir.h"
#include "fmod.h"

namespace {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
double FramesToMs(int64_t frames) { return static_cast<double>(frames) * 1000.0 / 44100.0; }
// Widened before multiplying, as an int would overflow from about 48.7 s on. The division rounds
// down: 1234 ms gives frame 54419, not 54419.4.
int64_t MsToFrames(int ms) { return static_cast<int64_t>(ms) * 44100 / 1000; }

}  // namespace

int main(int argc, char** argv) {
    std::string json;
    int pauses = 8;
    // Options are read in pairs, so a last option without its value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        // Text that is no number gives 0 and so becomes 1; at least one pause is always made.
        if (std::strcmp(argv[i], "--pauses") == 0) pauses = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--json") == 0) json = argv[i + 1];
    }
    testsupport::TempDir dir("bench");
    const std::string file = dir.file("position.wav");
    // Grows with the pauses so that the sound outlasts them: 8 pauses give 9.2, while the playing
    // sleeps add up to at most 8 * 599 + 400 ms, about 5.2 s.
    if (!testsupport::writePositionCode(file, 2.0 + 0.9 * pauses)) return 1;
    testsupport::SinkRecorder recorder;
    if (!recorder.recording()) {
        std::fprintf(stderr, "cannot record testsink.monitor (is PULSE_SERVER set?)\n");
        return 1;
    }
    FSOUND_SetOutput(FS_OUTPUT_SOUNDSERVER);
    if (!FS_IsTrue(FSOUND_Init(44100, 32, 0))) {
        std::fprintf(stderr, "the sound system did not start\n");
        return 1;
    }
    const FSOUND_STREAM stream = FSOUND_Stream_OpenFile(file.c_str(), FS_MODE_2D, 0);
    if (stream == 0) return 1;
    SleepMs(500);  // the recording runs
    // Taken after the output has settled, so that underruns from starting up are not counted.
    const uint64_t underrunsBefore = soundlib::measure::underruns();
    FSOUND_Stream_Play(FS_FREE_CHANNEL, stream);
    // The fixed seed repeats the same waits, 400 to 599 ms, in every run.
    std::mt19937 random(17);
    std::vector<int> at;
    for (int i = 0; i < pauses; ++i) {
        SleepMs(400 + static_cast<int>(random() % 200));
        // Read before the Stop, because this time is both where the sound resumes and the
        // reference its end and restart are measured from.
        at.push_back(FSOUND_Stream_GetTime(stream));
        FSOUND_Stream_Stop(stream);
        // The silence separates one heard stretch from the next.
        SleepMs(250);
        FSOUND_Stream_SetTime(stream, at.back());
        FSOUND_Stream_Play(FS_FREE_CHANNEL, stream);
    }
    SleepMs(400);
    const int stoppedAt = FSOUND_Stream_GetTime(stream);
    FSOUND_Stream_Stop(stream);
    // Leaves time for sound still queued at the Stop to reach the recording.
    SleepMs(300);
    const uint64_t underruns = soundlib::measure::underruns() - underrunsBefore;
    const soundlib::measure::ServerQueue queue = soundlib::measure::serverQueue();
    const int64_t longestGap = soundlib::measure::longestFeedGapUs();
    FSOUND_Stream_Close(stream);
    FSOUND_Close();
    const std::vector<testsupport::HeardStretch> heard = testsupport::heardStretches(recorder.stop(), 0, 441);

    std::vector<double> ends, resumes, repeats;
    double stopEnd = 0;
    // Each pause ends one stretch and the final Stop ends another, so 8 pauses must give 9. With
    // another number the stretches can't be paired with the times in `at`, and the loop below is
    // skipped.
    bool whole = heard.size() == at.size() + 1;
    for (std::size_t i = 0; whole && i < at.size(); ++i) {
        // Example: a pause at 1000 ms is frame 44100. If frame 44541 is the last heard, the sound
        // ended 441 frames, or 10 ms, late.
        ends.push_back(FramesToMs(heard[i].lastFrame - MsToFrames(at[i])));
        resumes.push_back(FramesToMs(heard[i + 1].firstFrame - MsToFrames(at[i])));
        // lastFrame was itself heard, hence the + 1. Resuming at the very next frame gives 0,
        // frames heard twice give a positive value and skipped frames a negative one. In the
        // example, resuming at frame 44100 repeats 442 frames.
        repeats.push_back(FramesToMs(heard[i].lastFrame + 1 - heard[i + 1].firstFrame));
    }
    int64_t largestJump = 0;
    for (const auto& h : heard) largestJump = std::max(largestJump, h.largestJump);
    // back() needs a stretch to exist; `whole` ensures at least two.
    if (whole) stopEnd = FramesToMs(heard.back().lastFrame - MsToFrames(stoppedAt));
    const syncstats::Stats e = syncstats::Summarise(ends), r = syncstats::Summarise(resumes),
                           p = syncstats::Summarise(repeats);
    // Printed even when the stretches don't match, since the underruns may explain why.
    std::printf("server queue %.1f ms in requests of %.1f ms; longest wait for feeding %.1f ms; underruns %llu\n",
                FramesToMs(queue.targetFrames), FramesToMs(queue.requestFrames), static_cast<double>(longestGap) / 1000,
                static_cast<unsigned long long>(underruns));
    if (!whole) {
        std::printf("heard %zu stretches, expected %zu (an underrun split one?)\n", heard.size(), at.size() + 1);
    } else {
        std::printf("ms from the time GetTime gave (+ later, - earlier); median [min, max] of %d pauses\n", pauses);
        std::printf("pause: sound ends   %+6.2f [%+6.2f, %+6.2f]\n", e.median, e.min, e.max);
        std::printf("resume: sound from  %+6.2f [%+6.2f, %+6.2f]\n", r.median, r.min, r.max);
        std::printf("repeated on resume  %+6.2f [%+6.2f, %+6.2f]\n", p.median, p.min, p.max);
        std::printf("stop: sound ends    %+6.2f; largest jump while sounding %lld frames\n", stopEnd,
                    static_cast<long long>(largestJump));
    }
    // Written for a failed match too: "whole" is then false, the three statistics have a count of
    // 0 and stop_end stays 0.
    if (!json.empty()) {
        FILE* f = std::fopen(json.c_str(), "w");
        if (f == nullptr) return 1;
        // Each entry ends in a comma, so another field must follow the last one; the closing
        // fprintf supplies it.
        auto stats = [&](const char* name, const syncstats::Stats& st) {
            std::fprintf(f, "  \"%s\": {\"count\": %d, \"median\": %.3f, \"min\": %.3f, \"max\": %.3f},\n", name, st.count,
                         st.median, st.min, st.max);
        };
        std::fprintf(f, "{\"pauses\": %d, \"whole\": %s,\n", pauses, whole ? "true" : "false");
        stats("pause_end", e);
        stats("resume_start", r);
        stats("repeat", p);
        std::fprintf(f,
                     "  \"stop_end\": %.3f, \"largest_jump\": %lld, \"underruns\": %llu,\n"
                     "  \"queue_ms\": %.2f, \"request_ms\": %.2f, \"longest_feed_gap_ms\": %.2f}\n",
                     stopEnd, static_cast<long long>(largestJump), static_cast<unsigned long long>(underruns),
                     FramesToMs(queue.targetFrames), FramesToMs(queue.requestFrames),
                     static_cast<double>(longestGap) / 1000);
        std::fclose(f);
    }
    // 3 marks a run that finished but could not be matched, as against 1 for one that could not be
    // set up or write its JSON.
    return whole ? 0 : 3;
}
