// The sound server stops for a few seconds (SIGSTOP: as a machine too busy to
// run it, a debugger or a suspended service does) while the user pauses,
// stops, opens another file or plays. Once the server runs again, the next
// command that should sound is heard soon, at the sink of the server's own
// test sink, from where it should be heard.
#include <gtest/gtest.h>

#include <Measurements.h>
#include <fmod.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "PrivateSoundServer.h"
#include "SinkRecorder.h"
#include "SinkTiming.h"
#include "TempDir.h"

namespace enginetest {
namespace {

using namespace testsupport;
using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// What the user does while the server is stopped.
enum class During { Pause, Stop, Open, Play };

struct StallCase {
    const char* name;
    During during;
};

class EngineServerStall : public ::testing::TestWithParam<StallCase> {
protected:
    void SetUp() override {
        if (!PrivateSoundServer::Available()) GTEST_SKIP() << "the sound server KELVARA_SOUND_SERVER names is not installed";
        ASSERT_TRUE(server_.Start()) << "the private sound server did not start";
        // (As a desktop's sink, it plays a stream at once after an idle while.)
        ASSERT_TRUE(server_.KeepSinkBusy());
        server_.UseInThisProcess();
        ASSERT_TRUE(FS_IsTrue(FSOUND_SetOutput(FS_OUTPUT_SOUNDSERVER)));
        ASSERT_TRUE(FS_IsTrue(FSOUND_Init(44100, 32, 0))) << soundlib::measure::initRefusal();
        path_ = dir_.file("position.wav");
        ASSERT_TRUE(writePositionCode(path_, 20.0));
        stream_ = FSOUND_Stream_OpenFile(path_.c_str(), FS_MODE_2D, 0);
        ASSERT_NE(stream_, 0u);
    }
    void TearDown() override {
        server_.Thaw();
        FSOUND_Close();
    }

    // The player's Play, Pause and Resume (FmodMusic).
    void play() {
        FSOUND_SetVolume(FS_ALL_CHANNELS, 255);
        FSOUND_Stream_Stop(stream_);
        ASSERT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, stream_), 0);
    }
    int pause() {
        const int at = FSOUND_Stream_GetTime(stream_);
        FSOUND_Stream_Stop(stream_);
        return at;
    }
    void resume(int at) {
        FSOUND_Stream_SetTime(stream_, at);
        ASSERT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, stream_), 0);
    }

    PrivateSoundServer server_;
    TempDir dir_;
    std::string path_;
    FSOUND_STREAM stream_ = 0;
};

TEST_P(EngineServerStall, TheNextSoundIsHeardSoonAfterTheServerRunsAgain) {
    const During during = GetParam().during;
    SinkRecorder recorder;
    ASSERT_TRUE(recorder.recording());
    // Until its monitor delivers, the sink is not running yet.
    for (int i = 0; i < 250 && recorder.frames() < 2205; ++i) sleepMs(20);
    if (during == During::Play) {
        // Played and stopped long before: the output stands idle.
        play();
        sleepMs(400);
        FSOUND_Stream_Stop(stream_);
        sleepMs(1500);
    } else {
        play();
        sleepMs(700);
    }

    server_.Freeze();
    const auto frozen = Clock::now();
    sleepMs(500);
    int pausedAt = 0;
    switch (during) {
        case During::Pause: pausedAt = pause(); break;
        case During::Stop: FSOUND_Stream_Stop(stream_); break;
        case During::Open:
            FSOUND_Stream_Stop(stream_);
            FSOUND_Stream_Close(stream_);
            stream_ = FSOUND_Stream_OpenFile(path_.c_str(), FS_MODE_2D, 0);
            ASSERT_NE(stream_, 0u);
            break;
        case During::Play: play(); break;
    }
    sleepMs(static_cast<int>(3000 - msSince(frozen)));
    const int64_t recordedBefore = recorder.frames();
    server_.Thaw();
    const auto thawed = Clock::now();
    // The command that should sound next, at once.
    int64_t expectedFrame = 0;
    switch (during) {
        case During::Pause:
            resume(pausedAt);
            expectedFrame = int64_t{pausedAt} * 44100 / 1000;
            break;
        case During::Stop:
        case During::Open: play(); break;
        case During::Play: break;
    }

    // Heard from where it should be, after what was recorded before the
    // server went on: a frame of the position code at most 300 ms after that
    // frame, followed by 10 ms of the frames after it, each in turn. (What
    // was queued before the stall ends before that frame; a pause and its
    // resume that reach the server together run through it seamlessly; and
    // after a stall the test sink plays the time it missed as fast as it
    // can, its monitor losing pieces of that: what the output wrote in the
    // first few ms after the thaw, up to about a queue's length of the new
    // sound (175 ms seen on PulseAudio), can go into that missed time, which
    // a device's sink does not play. So the start itself need not be in the
    // recording. The code repeats every kPositionPeriod frames: the first
    // match is the one.)
    // Returns the recorded frame where it is heard, or -1.
    auto heardAfterThaw = [&](const std::vector<float>& rec) -> int64_t {
        const auto frames = static_cast<int64_t>(rec.size() / 2);
        auto code = [&](int64_t i) -> int64_t {
            const double l = rec[static_cast<std::size_t>(2 * i)];
            const double r = rec[static_cast<std::size_t>(2 * i + 1)];
            if (r < 0.02) return -1;  // silent, or too far into a fade to read
            return std::llround(std::fmod(l / r - 0.5 + 1.0, 1.0) * kPositionPeriod) % kPositionPeriod;
        };
        auto after = [](int64_t c, int64_t from) { return ((c - from) % kPositionPeriod + kPositionPeriod) % kPositionPeriod; };
        const int64_t wanted = expectedFrame % kPositionPeriod;
        for (int64_t i = recordedBefore; i + 441 < frames; ++i) {
            const int64_t c = code(i);
            if (c < 0 || after(c, wanted) > 13230) continue;
            int64_t k = 1;
            while (k < 441) {
                const int64_t next = code(i + k);
                if (next < 0) break;
                const int64_t step = after(next, c + k);
                if (step > 2 && step < kPositionPeriod - 2) break;
                ++k;
            }
            if (k == 441) return i;
        }
        return -1;
    };
    // When it was heard: after a stall PulseAudio's sink plays the time it
    // missed at once and its monitor hands that to the recorder at its own
    // pace, so the moment the recording shows the sound can lag the moment
    // the sink played it, by more than a second. Once the recording holds
    // every frame the sink has played since the stall began (PipeWire's sink
    // ran on and its monitor lost the stalled time: a few hundred ms after
    // the sound is seen), it runs at the sound's pace: its last frame was
    // played a moment ago, and each frame before it a frame's time before
    // that; so the frame heard was played (recorded frames after it) / rate
    // before the last one (or at once, for one played in the catching up).
    int64_t heardAt = -1;
    for (int i = 0; i < 300 && heardAt < 0; ++i, sleepMs(5)) heardAt = heardAfterThaw(recorder.snapshot());
    const long long seenAfterMs = msSince(thawed);
    sleepMs(300);
    // (Less the monitor's own latency and a margin: 100 ms.)
    auto caughtUp = [&] {
        return !PrivateSoundServer::FreezeStopsTheSink() ||
               recorder.frames() - recordedBefore >= (msSince(frozen) - 100) * 44100 / 1000;
    };
    for (int i = 0; i < 400 && !caughtUp(); ++i) sleepMs(10);
    ASSERT_TRUE(caughtUp()) << "the recording did not catch up with the sink within 4 s: " << recorder.frames() - recordedBefore
                            << " frames since the stall began, " << msSince(frozen) << " ms";
    const long long lastAfterMs = msSince(thawed);
    const std::vector<float> rec = recorder.stop();
    const auto recorded = static_cast<int64_t>(rec.size() / 2);
    const long long heardAfterMs =
        heardAt < 0 ? -1 : std::max<long long>(0, lastAfterMs - (recorded - heardAt) * 1000 / 44100);
    std::string found;
    {
        const std::vector<float> after(rec.begin() + std::min<std::ptrdiff_t>(recordedBefore * 2, static_cast<std::ptrdiff_t>(rec.size())), rec.end());
        for (const HeardStretch& h : heardStretches(after, expectedFrame, 441))
            found += " [" + std::to_string(h.firstFrame) + ".." + std::to_string(h.lastFrame) + " at " + std::to_string(h.firstRecorded) + "]";
    }
    ASSERT_GE(heardAt, 0) << "not heard within 1.5 s of the server running again; heard after it:" << found
                          << " (recorded " << recorded << " frames, " << recordedBefore << " before)";
    std::printf("%s during the stall: heard %lld ms after the server ran again (in the recording %lld ms after)\n",
                GetParam().name, heardAfterMs, seenAfterMs);
    // Within 300 ms. (Under a busy loop per core on PipeWire, 120 cases:
    // a median of 27 ms, 146 and 148 ms the slowest; 213 ms once before.)
    if (kTimed) {
        EXPECT_LE(heardAfterMs, 300);
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, EngineServerStall,
                         ::testing::Values(StallCase{"Pause", During::Pause}, StallCase{"Stop", During::Stop},
                                           StallCase{"Open", During::Open}, StallCase{"Play", During::Play}),
                         [](const ::testing::TestParamInfo<StallCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace enginetest
