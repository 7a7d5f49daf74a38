// The sound server goes away while a file plays: the engine notices, mixes on
// without sound so that positions move on and files end as if heard, and
// every query answers. A file opened once the server is back plays on it.
#include <gtest/gtest.h>

#include <fmod.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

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
        if (!PrivateSoundServer::Available()) GTEST_SKIP() << "pulseaudio is not installed (scripts/setup installs it)";
        ASSERT_TRUE(server_.Start()) << "the private PulseAudio daemon did not start";
        if (const char* old = std::getenv("PULSE_SERVER")) oldServer_ = old;
        setenv("PULSE_SERVER", server_.Address().c_str(), 1);
        ASSERT_TRUE(FS_IsTrue(FSOUND_SetOutput(FS_OUTPUT_SOUNDSERVER)));
        ASSERT_TRUE(FS_IsTrue(FSOUND_Init(44100, 32, 0)));
    }
    void TearDown() override {
        FSOUND_Close();
        if (oldServer_.empty()) unsetenv("PULSE_SERVER");
        else setenv("PULSE_SERVER", oldServer_.c_str(), 1);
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
    std::string oldServer_;
};

TEST_F(EngineServerLoss, AStreamAndASongPlayOnSilentlyToTheirEndsAndANewFileFindsTheServerAgain) {
    const std::string wav = tone("t.wav", 2.0);
    const FSOUND_STREAM s = FSOUND_Stream_OpenFile(wav.c_str(), FS_MODE_2D, 0);
    ASSERT_NE(s, 0u);
    ASSERT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, s), 0);
    // An idle null sink can take up to 2 s to start running.
    ASSERT_TRUE(WaitForTime(s, 100));
    EXPECT_EQ(server_.PlaybackStreams(), 1);

    server_.Kill();
    // Every query answers, and the time goes on to the end as if heard.
    const int length = FSOUND_Stream_GetLengthMs(s);
    EXPECT_EQ(length, 2000);
    for (int i = 0; i < 500 && FSOUND_Stream_GetTime(s) < length; ++i) SleepMs(20);
    EXPECT_EQ(FSOUND_Stream_GetTime(s), length);
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), FS_TRUE);
    EXPECT_NE(FSOUND_DSP_GetSpectrum(), nullptr);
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

    // The server is back: the next file opened plays through it.
    ASSERT_TRUE(server_.Start());
    EXPECT_EQ(server_.PlaybackStreams(), 0);
    const FSOUND_STREAM again = FSOUND_Stream_OpenFile(wav.c_str(), FS_MODE_2D, 0);
    ASSERT_NE(again, 0u);
    EXPECT_EQ(server_.PlaybackStreams(), 1);
    ASSERT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, again), 0);
    EXPECT_TRUE(WaitForTime(again, 100));
    FSOUND_Stream_Close(again);
}

}  // namespace
}  // namespace enginetest
