// The window with the real engine when the sound server dies while a file
// plays: the window stays responsive, the file plays out silently and the
// refresh stops as at any end, the controller's queries answer, a file opened
// once the server is back plays through it, and closing the window shuts
// everything down normally.
#include <gtest/gtest.h>

#include <QTest>
#include <cstdlib>
#include <string>

#include "TempDir.h"
#include "TestMedia.h"
#include "MainWindowHarness.h"
#include "PrivateSoundServer.h"
#include "Timer.h"
#include "fmod.h"

namespace {

class WindowServerLoss : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PrivateSoundServer::Available()) GTEST_SKIP() << "the sound server KELVARA_SOUND_SERVER names is not installed (scripts/setup installs it)";
        ASSERT_TRUE(server_.Start()) << "the private sound server did not start";
        server_.UseInThisProcess();
        mainwindow::CreateWindow();
        ASSERT_TRUE(SoundReady) << "the engine did not start against the private sound server";
    }
    void TearDown() override {
        if (Form1) FreeAndNil(Form1);
    }
    int Time() const { return FSOUND_Stream_GetTime(FmodMusic->FStream); }
    // Lets the window run until `done` holds, bounded.
    template <typename F>
    static bool RunUntil(F done, int boundMs = 15000) {
        for (int waited = 0; waited < boundMs && !done(); waited += 20) QTest::qWait(20);
        return done();
    }

    PrivateSoundServer server_;
    testsupport::TempDir dir_;
};

TEST_F(WindowServerLoss, AFilePlaysOutSilentlyTheWindowKeepsWorkingAndTheNextFileFindsTheServerAgain) {
    testsupport::ToneSpec spec;
    spec.seconds = 2.0;
    const std::string wav = dir_.file("tone.wav");
    ASSERT_TRUE(testsupport::writeTone(wav, spec));
    mainwindow::Open(wav);
    ASSERT_EQ(FmodMusic->FState, psReady);
    Form1->Button2->Click();  // Play
    ASSERT_EQ(FmodMusic->FState, psPlaying);
    ASSERT_TRUE(RunUntil([&] { return Time() > 100; })) << "the file never started to sound";

    server_.Kill();
    // Responsive: clicks are handled while the file goes on without sound.
    Form1->Button4->Click();  // Process Toggle: off
    EXPECT_FALSE(Processing);
    EXPECT_FALSE(Form1->Timer1->Enabled());
    Form1->Button4->Click();  // and on again
    EXPECT_TRUE(Processing);
    EXPECT_TRUE(Form1->Timer1->Enabled());
    // The position answers and moves on without sound...
    const int atLoss = Time();
    EXPECT_TRUE(RunUntil([&] { return Time() > atLoss + 300 || FmodMusic->FState != psPlaying; }));
    // ...to the end: the poll finds it, stops the file, and the refresh stops as at any end.
    ASSERT_TRUE(RunUntil([&] { return FmodMusic->FState == psReady; }));
    EXPECT_FALSE(Processing);
    EXPECT_FALSE(Form1->Timer1->Enabled());
    EXPECT_FALSE(FmodMusic->FPollTimer->Enabled());
    EXPECT_EQ(FSOUND_Stream_GetLengthMs(FmodMusic->FStream), 2000);
    EXPECT_EQ(Time(), 0);  // stopped: back at the start

    // Play, Pause and Stop still do what they always do.
    Form1->Button2->Click();
    EXPECT_EQ(FmodMusic->FState, psPlaying);
    Form1->Button5->Click();
    EXPECT_EQ(FmodMusic->FState, psPaused);
    Form1->Button3->Click();
    EXPECT_EQ(FmodMusic->FState, psReady);

    // The server comes back: the engine finds it by itself, and the next
    // file opened plays through it.
    ASSERT_TRUE(server_.Start());
    int streams = -1;
    EXPECT_TRUE(RunUntil([&] { return (streams = server_.PlaybackStreams()) == 1; }))
        << "playback streams on the server: " << streams;
    mainwindow::Open(wav);
    ASSERT_EQ(FmodMusic->FState, psReady);
    EXPECT_EQ(server_.PlaybackStreams(), 1);
    Form1->Button2->Click();
    EXPECT_TRUE(RunUntil([&] { return Time() > 100; }));
    // Closing the window closes the controller and the sound system.
    FreeAndNil(Form1);
    EXPECT_EQ(FSOUND_DSP_GetFFTUnit(), 0u);
    EXPECT_EQ(server_.PlaybackStreams(), 0);
}

}  // namespace
