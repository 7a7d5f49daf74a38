// What is heard around Stop, Pause and Resume, recorded at the private sound
// server's sink: a stream whose frames carry their own position plays, and
// the recording shows where the sound ended and where it went on.
#include <gtest/gtest.h>

#include <fmod.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <cstdlib>
#include <thread>

#include "Measurements.h"
#include "OwnHoles.h"
#include "PrivateSoundServer.h"
#include "SinkRecorder.h"
#include "SinkTiming.h"
#include "TempDir.h"

namespace enginetest {
namespace {

using namespace testsupport;

constexpr int64_t kMsFrames = 44;  // a millisecond, rounded down
constexpr int64_t kGap = 441;      // 10 ms of silence separate two stretches heard

int64_t frameOf(int ms) { return static_cast<int64_t>(ms) * 44100 / 1000; }

// A stop given right after asking the time, as the player's Pause and Stop
// do: the time asked, and how long the two calls took (in frames, rounded
// up). A stop acts where the sound is when it is given: a test thread held up
// between the two calls (a loaded machine takes it off the processor for a
// few ms at times) stops the sound later by as much.
struct TimedStop {
    int at = 0;
    int64_t slack = 0;
};

TimedStop stopAfterGetTime(FSOUND_STREAM stream) {
    const auto before = std::chrono::steady_clock::now();
    const int at = FSOUND_Stream_GetTime(stream);
    EXPECT_TRUE(FS_IsTrue(FSOUND_Stream_Stop(stream)));
    const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - before);
    return {at, (took.count() * 44100 + 999999999) / 1000000000};
}

// The last frame heard is the one GetTime gave, within 1 ms (and the time the
// stop took to be given after it).
void expectEndsWhereGetTimeSaid(int64_t lastFrame, const TimedStop& stop) {
    EXPECT_GE(lastFrame, frameOf(stop.at) - kMsFrames);
    EXPECT_LE(lastFrame, frameOf(stop.at) + kMsFrames + stop.slack) << "the stop took " << stop.slack << " frames";
}

std::string describe(const std::vector<HeardStretch>& heard) {
    std::string text;
    for (const HeardStretch& h : heard)
        text += " [" + std::to_string(h.firstFrame) + ".." + std::to_string(h.lastFrame) + " at " +
                std::to_string(h.firstRecorded) + ", jump " + std::to_string(h.largestJump) +
                (h.largestJump > 0 ? " to " + std::to_string(h.jumpTo) + " at " + std::to_string(h.jumpRecorded) : "") +
                ", hole " + std::to_string(h.largestHole) + "]";
    return text;
}

class EngineTransportAtOutput : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("PULSE_SERVER") == nullptr)
            GTEST_SKIP() << "PULSE_SERVER is not set: run through scripts/with-test-services (scripts/test does)";
        ASSERT_TRUE(FS_IsTrue(FSOUND_SetOutput(FS_OUTPUT_SOUNDSERVER)));
        ASSERT_TRUE(FS_IsTrue(FSOUND_Init(44100, 32, 0))) << soundlib::measure::initRefusal();
        path_ = dir_.file("position.wav");
        ASSERT_TRUE(writePositionCode(path_, 6.0));
        stream_ = FSOUND_Stream_OpenFile(path_.c_str(), FS_MODE_2D, 0);
        ASSERT_NE(stream_, 0u);
    }
    void TearDown() override { FSOUND_Close(); }

    // The player's Play: volume, stop, play.
    void play() {
        FSOUND_SetVolume(FS_ALL_CHANNELS, 255);
        FSOUND_Stream_Stop(stream_);
        ASSERT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, stream_), 0);
    }
    // The player's Pause of a stream: remember the time, stop.
    TimedStop pause() { return stopAfterGetTime(stream_); }
    // The player's Resume: back to the time remembered, play.
    void resume(int at) {
        FSOUND_Stream_SetTime(stream_, at);
        ASSERT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, stream_), 0);
    }

    TempDir dir_;
    std::string path_;
    FSOUND_STREAM stream_ = 0;
};

TEST_F(EngineTransportAtOutput, PauseEndsTheSoundWhereGetTimeSaidAndResumeGoesOnFromThereWithoutRepeat) {
    const OwnHoles own;
    // (What a recorder lost is in the other: heardByEither.)
    SinkRecorder recorder, twin(SinkRecorder::Client::OwnClient);
    ASSERT_TRUE(recorder.recording() && twin.recording());
    sleepMs(300);
    play();
    sleepMs(900);
    const TimedStop paused = pause();
    const int pausedAt = paused.at;
    sleepMs(400);
    resume(pausedAt);
    sleepMs(700);
    const TimedStop stopped = pause();  // the stop the player's Stop makes, with the time asked first
    const int stoppedAt = stopped.at;
    sleepMs(400);
    const std::vector<float> rec = recorder.stop();
    const std::vector<float> rec2 = twin.stop();

    if (!kTimed) return;
    const std::vector<HeardStretch> heard = heardByEither(rec, rec2, 0, kGap);
    SCOPED_TRACE("pause at " + std::to_string(pausedAt) + " ms, stop at " + std::to_string(stoppedAt) +
                 " ms; heard" + describe(heard) + "; " + own.describe());
    ASSERT_EQ(heard.size(), 2u);
    // Started from its first frame: nothing of the start is cut.
    EXPECT_LE(heard[0].firstFrame, kMsFrames);
    // Ends where GetTime said, not a frame of the queue after it.
    expectEndsWhereGetTimeSaid(heard[0].lastFrame, paused);
    // Goes on from that point: no more than 1 ms skipped, nor repeated (but
    // for what a late stop let through).
    EXPECT_GE(heard[1].firstFrame, heard[0].lastFrame + 1 - kMsFrames - paused.slack);
    EXPECT_LE(heard[1].firstFrame, heard[0].lastFrame + 1 + kMsFrames);
    EXPECT_NEAR(static_cast<double>(heard[1].firstFrame), static_cast<double>(frameOf(pausedAt)), kMsFrames);
    // The stop ends it where GetTime said as well.
    expectEndsWhereGetTimeSaid(heard[1].lastFrame, stopped);
    // Nothing skipped or repeated while it sounded, and no hole of ours.
    for (const HeardStretch& h : heard) {
        EXPECT_LE(h.largestJump, 1);
        EXPECT_LE(h.largestHole, own.allowed(kGap));
    }
    std::printf("pause at %d ms (given within %.2f ms): heard to %.1f ms, resumed at %.1f ms; stop at %d ms (within "
                "%.2f ms): heard to %.1f ms\n",
                pausedAt, static_cast<double>(paused.slack) / 44.1, static_cast<double>(heard[0].lastFrame) / 44.1,
                static_cast<double>(heard[1].firstFrame) / 44.1, stoppedAt, static_cast<double>(stopped.slack) / 44.1,
                static_cast<double>(heard[1].lastFrame) / 44.1);
}

// Whether the server holds our playback stream corked (stopped), as pactl
// reports it; false when it cannot tell.
bool streamCorked() {
    FILE* p = popen("timeout 5 pactl list sink-inputs 2>/dev/null", "r");  // (bounded, as a server may not answer)
    if (p == nullptr) return false;
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    // Our stream is the one that is not the test services' silent keep-alive.
    const std::size_t at = out.find("application.name = \"Kelvara\"");
    if (at == std::string::npos) return false;
    const std::size_t start = out.rfind("Sink Input #", at);
    const std::size_t corked = out.find("Corked: ", start);
    return corked != std::string::npos && corked < at && out.compare(corked + 8, 3, "yes") == 0;
}

TEST_F(EngineTransportAtOutput, AfterStopTheStreamIdlesAndAPlayLongAfterIsHeardWholeFromItsFirstFrame) {
    const OwnHoles own;
    SinkRecorder recorder, twin(SinkRecorder::Client::OwnClient);
    ASSERT_TRUE(recorder.recording() && twin.recording());
    sleepMs(300);  // the recording runs
    play();
    sleepMs(500);
    pause();
    // Corked within a second, and the time stands still meanwhile.
    bool corked = false;
    for (int i = 0; i < 50 && !corked; ++i, sleepMs(20)) corked = streamCorked();
    EXPECT_TRUE(corked || !kTimed) << "the stream still runs a second after the stop";
    EXPECT_EQ(FSOUND_Stream_GetTime(stream_), 0);
    sleepMs(2500);
    play();
    sleepMs(600);
    EXPECT_FALSE(streamCorked());
    const int stoppedAt = pause().at;
    sleepMs(300);
    const std::vector<float> rec = recorder.stop();
    const std::vector<float> rec2 = twin.stop();
    if (!kTimed) return;
    const std::vector<HeardStretch> heard = heardByEither(rec, rec2, 0, kGap);
    SCOPED_TRACE("heard" + describe(heard) + "; " + own.describe());
    ASSERT_EQ(heard.size(), 2u);
    // Both starts from the very first frame, neither with a hole or a jump.
    for (const HeardStretch& h : heard) {
        EXPECT_LE(h.firstFrame, kMsFrames);
        EXPECT_LE(h.largestJump, 1);
        EXPECT_LE(h.largestHole, own.allowed(kGap));
    }
    EXPECT_GE(heard[1].lastFrame, frameOf(stoppedAt) - kMsFrames);
    EXPECT_LE(heard[1].lastFrame, frameOf(stoppedAt + 10));
}

// A sink nobody has used yet starts suspended; the first sound played on it
// once it has woken (its monitor recorded from the moment it runs) is heard
// whole: from its first frame on, without a hole or a jump.
TEST(EngineTransportOnFreshSink, TheFirstSoundOnAFreshlyWokenSinkHasNoHole) {
    if (!PrivateSoundServer::Available()) GTEST_SKIP() << "the sound server KELVARA_SOUND_SERVER names is not installed";
    PrivateSoundServer server;
    ASSERT_TRUE(server.Start()) << "the private sound server did not start";
    server.UseInThisProcess();
    TempDir dir;
    const std::string path = dir.file("position.wav");
    ASSERT_TRUE(writePositionCode(path, 3.0));
    {
        const OwnHoles own;
        SinkRecorder recorder;  // wakes the sink
        ASSERT_TRUE(recorder.recording());
        // Until its monitor delivers, the sink is not running yet (PulseAudio's
        // null sink can take 2 s to wake from its idle sleep; PipeWire's runs
        // at once).
        for (int i = 0; i < 250 && recorder.frames() < 2205; ++i) sleepMs(20);
        ASSERT_GE(recorder.frames(), 2205) << "the sink did not wake";
        SinkRecorder twin(SinkRecorder::Client::OwnClient);
        ASSERT_TRUE(twin.recording());
        ASSERT_TRUE(FS_IsTrue(FSOUND_SetOutput(FS_OUTPUT_SOUNDSERVER)));
        ASSERT_TRUE(FS_IsTrue(FSOUND_Init(44100, 32, 0))) << soundlib::measure::initRefusal();
        const FSOUND_STREAM s = FSOUND_Stream_OpenFile(path.c_str(), FS_MODE_2D, 0);
        ASSERT_NE(s, 0u);
        ASSERT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, s), 0);
        sleepMs(1500);
        const TimedStop stopped = stopAfterGetTime(s);
        sleepMs(300);
        FSOUND_Close();
        const std::vector<float> rec = recorder.stop();
        const std::vector<float> rec2 = twin.stop();
        if (kTimed) {
            const std::vector<HeardStretch> heard = heardByEither(rec, rec2, 0, kGap);
            SCOPED_TRACE("heard" + describe(heard) + "; " + own.describe());
            ASSERT_EQ(heard.size(), 1u) << "a hole in the first sound";
            EXPECT_LE(heard[0].firstFrame, kMsFrames);
            EXPECT_LE(heard[0].largestJump, 1);
            EXPECT_LE(heard[0].largestHole, own.allowed(kGap));
            expectEndsWhereGetTimeSaid(heard[0].lastFrame, stopped);
            std::printf("stop at %d ms (given within %.2f ms): heard to %.2f ms\n", stopped.at,
                        static_cast<double>(stopped.slack) / 44.1, static_cast<double>(heard[0].lastFrame) / 44.1);
        }
    }
}

}  // namespace
}  // namespace enginetest
