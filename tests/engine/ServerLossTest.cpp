// The sound server goes away while a file plays: the engine notices, mixes on
// without sound so that positions move on and files end as if heard, and
// every query answers. A file opened once the server is back plays on it.
#include <gtest/gtest.h>

#include <fmod.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <FailoverOutput.h>
#include <FaultInjection.h>

#include <vector>

#include "OwnHoles.h"
#include "SinkRecorder.h"
#include "TempDir.h"
#include "TestMedia.h"
#include "PrivateSoundServer.h"

namespace enginetest {
using namespace testsupport;
namespace {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class EngineServerLoss : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PrivateSoundServer::Available()) GTEST_SKIP() << "the sound server KELVARA_SOUND_SERVER names is not installed (scripts/setup installs it)";
        ASSERT_TRUE(server_.Start()) << "the private sound server did not start";
        server_.UseInThisProcess();
        ASSERT_TRUE(FS_IsTrue(FSOUND_SetOutput(FS_OUTPUT_SOUNDSERVER)));
        ASSERT_TRUE(FS_IsTrue(FSOUND_Init(44100, 32, 0))) << soundlib::measure::initRefusal();
    }
    void TearDown() override {
        FSOUND_Close();
    }
    std::string tone(const std::string& name, double seconds) {
        ToneSpec spec;
        spec.seconds = seconds;
        const std::string path = dir_.file(name);
        EXPECT_TRUE(writeTone(path, spec));
        return path;
    }
    // Waits (bounded) until the stream's time moves past `ms`.
    static bool WaitForTime(FSOUND_STREAM s, int ms) {
        for (int i = 0; i < 500 && FSOUND_Stream_GetTime(s) <= ms; ++i) SleepMs(20);
        return FSOUND_Stream_GetTime(s) > ms;
    }

    PrivateSoundServer server_;
    TempDir dir_;
};

TEST_F(EngineServerLoss, AStreamAndASongPlayOnSilentlyToTheirEndsWhileTheServerIsAway) {
    const std::string wav = tone("t.wav", 2.0);
    const FSOUND_STREAM s = FSOUND_Stream_OpenFile(wav.c_str(), FS_MODE_2D, 0);
    ASSERT_NE(s, 0u);
    ASSERT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, s), 0);
    // An idle null sink can take up to 2 s to start running.
    ASSERT_TRUE(WaitForTime(s, 100));
    EXPECT_EQ(server_.PlaybackStreams(), 1);

    server_.Kill();
    // Every query answers, and the time goes on to the end as if heard. The
    // switch to silent mixing is not the queries' business: they never wait
    // for a thread to end.
    const uint64_t joins = soundlib::faults::joinsOnThisThread();
    const int length = FSOUND_Stream_GetLengthMs(s);
    EXPECT_EQ(length, 2000);
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), FS_TRUE);
    for (int i = 0; i < 500 && FSOUND_Stream_GetTime(s) < length; ++i) {
        EXPECT_NE(FSOUND_DSP_GetSpectrum(), nullptr);
        SleepMs(20);
    }
    EXPECT_EQ(FSOUND_Stream_GetTime(s), length);
    EXPECT_EQ(soundlib::faults::joinsOnThisThread(), joins);
    // Moved back and started again, it plays to its end once more.
    ASSERT_TRUE(FS_IsTrue(FSOUND_Stream_Stop(s)));
    ASSERT_TRUE(FS_IsTrue(FSOUND_Stream_SetTime(s, 1500)));
    ASSERT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, s), 0);
    ASSERT_TRUE(WaitForTime(s, 1600));
    FSOUND_Stream_Close(s);

    // Loaded while the server is away: no server to be found, the song still plays out.
    const std::string mod = dir_.file("m.mod");
    ASSERT_TRUE(writeBytes(mod, buildModule()));
    const FMUSIC_MODULE song = FMUSIC_LoadSong(mod.c_str());
    ASSERT_NE(song, 0u);
    FMUSIC_SetLooping(song, FS_FALSE);
    ASSERT_TRUE(FS_IsTrue(FMUSIC_PlaySong(song)));
    for (int i = 0; i < 500 && !FS_IsTrue(FMUSIC_IsFinished(song)); ++i) SleepMs(20);
    EXPECT_TRUE(FS_IsTrue(FMUSIC_IsFinished(song)));
    FMUSIC_FreeSong(song);

}

TEST_F(EngineServerLoss, WhenTheServerIsBackTheSoundComesBackByItselfWhereThePlayIs) {
    const std::string path = dir_.file("position.wav");
    // Long enough to play on through a server that takes seconds to start
    // again on a loaded machine.
    ASSERT_TRUE(writePositionCode(path, 30.0));
    const FSOUND_STREAM s = FSOUND_Stream_OpenFile(path.c_str(), FS_MODE_2D, 0);
    ASSERT_NE(s, 0u);
    ASSERT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, s), 0);
    ASSERT_TRUE(WaitForTime(s, 100));
    const uint64_t switches = soundlib::FailoverOutput::switches.load();

    server_.Kill();
    const uint64_t joins = soundlib::faults::joinsOnThisThread();
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), FS_TRUE);
    // Only the queries the window's refresh makes, from here on.
    auto refresh = [&] {
        FSOUND_DSP_GetSpectrum();
        return FSOUND_Stream_GetTime(s) < FSOUND_Stream_GetLengthMs(s);
    };
    for (int i = 0; i < 25; ++i, SleepMs(20)) ASSERT_TRUE(refresh());
    const auto restart = std::chrono::steady_clock::now();
    ASSERT_TRUE(server_.Start());
    const long long startedIn =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - restart).count();
    const OwnHoles own;
    // (What a recorder lost is in the other: heardByEither.)
    SinkRecorder recorder, twin(SinkRecorder::Client::OwnClient);
    ASSERT_TRUE(recorder.recording() && twin.recording());
    // Within 3 s of the server's return the stream is heard again.
    std::vector<HeardStretch> heard;
    int timeWhenHeard = 0;
    const auto back = std::chrono::steady_clock::now();
    long long connectedAfter = -1;
    int streams = -1;
    for (int i = 0; i < 150 && heard.empty(); ++i, SleepMs(20)) {
        ASSERT_TRUE(refresh()) << "the stream reached its end (" << FSOUND_Stream_GetTime(s)
                               << " ms) before it was heard again; the server's start took " << startedIn << " ms";
        timeWhenHeard = FSOUND_Stream_GetTime(s);
        streams = server_.PlaybackStreams();
        const bool connected = streams == 1;
        if (connected && connectedAfter < 0)
            connectedAfter = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - back).count();
        if (connected && recorder.frames() > 4410)
            heard = heardStretches(recorder.snapshot(), 44100 * timeWhenHeard / 1000, 441);
    }
    ASSERT_FALSE(heard.empty()) << "the sound did not come back in 150 looks after the server's start (which took "
                                << startedIn << " ms): playback streams " << streams
                                << ", connected after " << connectedAfter << " ms, frames recorded "
                                << recorder.frames() << ", time " << timeWhenHeard << " ms";
    std::printf("server started again in %lld ms; connected again %lld ms, heard again %lld ms after it answered\n",
                startedIn, connectedAfter,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - back)
                                           .count()));
    // Where the play is: what is heard is near what GetTime says, not where the server went away.
    SleepMs(300);
    const int timeLater = FSOUND_Stream_GetTime(s);
    const std::vector<float> rec = recorder.stop();
    heard = heardByEither(rec, twin.stop(), 44100 * timeWhenHeard / 1000, 441);
    ASSERT_FALSE(heard.empty());
    const double lastHeardMs = static_cast<double>(heard.back().lastFrame) / 44.1;
    EXPECT_NEAR(lastHeardMs, timeLater, 150.0);
    EXPECT_LE(heard.back().largestJump, 1);
    EXPECT_LE(heard.back().largestHole, own.allowed(441)) << own.describe();
    EXPECT_EQ(soundlib::FailoverOutput::switches.load(), switches + 2);
    EXPECT_EQ(soundlib::faults::joinsOnThisThread(), joins);
}

}  // namespace
}  // namespace enginetest
