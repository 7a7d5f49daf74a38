// What is heard around Stop, Pause and Resume, recorded at the private sound
// server's sink: a stream whose frames carry their own position plays, and
// the recording shows where the sound ended and where it went on.
#include <gtest/gtest.h>

#include <fmod.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "SinkRecorder.h"
#include "TempDir.h"

namespace enginetest {
namespace {

using namespace testsupport;

constexpr int64_t kMsFrames = 44;  // a millisecond, rounded down
constexpr int64_t kGap = 441;      // 10 ms of silence separate two stretches heard

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
int64_t frameOf(int ms) { return static_cast<int64_t>(ms) * 44100 / 1000; }

class EngineTransportAtOutput : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("PULSE_SERVER") == nullptr)
            GTEST_SKIP() << "PULSE_SERVER is not set: run through scripts/with-test-services (scripts/test does)";
        ASSERT_TRUE(FS_IsTrue(FSOUND_SetOutput(FS_OUTPUT_SOUNDSERVER)));
        ASSERT_TRUE(FS_IsTrue(FSOUND_Init(44100, 32, 0)));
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
    // The player's Pause of a stream: remember the time, stop. Returns the time.
    int pause() {
        const int at = FSOUND_Stream_GetTime(stream_);
        EXPECT_TRUE(FS_IsTrue(FSOUND_Stream_Stop(stream_)));
        return at;
    }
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
    SinkRecorder recorder;
    ASSERT_TRUE(recorder.recording());
    sleepMs(300);
    play();
    sleepMs(900);
    const int pausedAt = pause();
    sleepMs(400);
    resume(pausedAt);
    sleepMs(700);
    const int stoppedAt = pause();  // the stop the player's Stop makes, with the time asked first
    sleepMs(400);
    const std::vector<float> rec = recorder.stop();

    const std::vector<HeardStretch> heard = heardStretches(rec, 0, kGap);
    ASSERT_EQ(heard.size(), 2u) << "pause at " << pausedAt << " ms, stop at " << stoppedAt << " ms";
    // Started from its first frame: nothing of the start is cut.
    EXPECT_LE(heard[0].firstFrame, kMsFrames);
    // Ends within 10 ms after the pause point GetTime gave.
    EXPECT_GE(heard[0].lastFrame, frameOf(pausedAt) - kMsFrames);
    EXPECT_LE(heard[0].lastFrame, frameOf(pausedAt + 10));
    // Goes on from that point, within 1 ms.
    EXPECT_NEAR(static_cast<double>(heard[1].firstFrame), static_cast<double>(frameOf(pausedAt)), kMsFrames);
    // The stop ends it within 10 ms as well.
    EXPECT_GE(heard[1].lastFrame, frameOf(stoppedAt) - kMsFrames);
    EXPECT_LE(heard[1].lastFrame, frameOf(stoppedAt + 10));
    // Nothing skipped or repeated while it sounded.
    EXPECT_LE(heard[0].largestJump, 1);
    EXPECT_LE(heard[1].largestJump, 1);
    std::printf("pause at %d ms: heard to %.1f ms, resumed at %.1f ms; stop at %d ms: heard to %.1f ms\n", pausedAt,
                static_cast<double>(heard[0].lastFrame) / 44.1, static_cast<double>(heard[1].firstFrame) / 44.1,
                stoppedAt, static_cast<double>(heard[1].lastFrame) / 44.1);
}

}  // namespace
}  // namespace enginetest
