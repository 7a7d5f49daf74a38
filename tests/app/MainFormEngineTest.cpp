// The main window with the real engine against the private sound server:
// what the user hears after Open, Play, Pause, Pause, Stop, and the end of a file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Application.h"
#include "Button.h"
#include "Desktop.h"
#include "MainWindowHarness.h"
#include "FmodMusic.h"
#include "MainForm.h"
#include "ModalAnswer.h"
#include "TempDir.h"
#include "TestMedia.h"
#include "Timer.h"

namespace {

constexpr double kToneHz = 1000.0;

// `seconds` of the tone, stereo.
void WriteSine(const std::string& path, double seconds) {
    testsupport::ToneSpec spec;
    spec.channels = 2;
    spec.seconds = seconds;
    spec.frequency = kToneHz;
    ASSERT_TRUE(testsupport::writeTone(path, spec)) << path;
}

class WindowWithEngine : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "needs the sound server that scripts/test starts";
        mainwindow::CreateWindow();
        ASSERT_TRUE(SoundReady) << "the engine did not start against the private sound server";
    }
    void TearDown() override {
        if (Form1) FreeAndNil(Form1);
    }
    void Open(const std::string& path) { mainwindow::Open(path); }
    // Lets the window run (timers, polls) while the sink is recorded on another thread's process.
    double HeardTone(int ms) {
        desktop::Process rec({"parec", "--device=testsink.monitor", "--latency-msec=20", "--format=s16le",
                              "--rate=44100", "--channels=2", "--raw"},
                             dir_.file("rec.raw"));
        QTest::qWait(ms);
        rec.Stop();
        std::vector<float> mono;
        FILE* f = std::fopen(dir_.file("rec.raw").c_str(), "rb");
        if (!f) return 0.0;
        std::int16_t frame[2];
        while (std::fread(frame, sizeof frame, 1, f) == 1) mono.push_back((frame[0] + frame[1]) / 65536.0f);
        std::fclose(f);
        if (mono.size() > 44100 / 5) mono.erase(mono.begin(), mono.begin() + 44100 / 5);
        return desktop::ToneAmplitude(mono, kToneHz);
    }
    testsupport::TempDir dir_{"window-engine"};
};

TEST_F(WindowWithEngine, PlayPauseResumeAndStopAreHeardAtTheSink) {
    const std::string wav = dir_.file("tone.wav");
    WriteSine(wav, 20.0);
    Open(wav);
    ASSERT_TRUE(Form1->Button2->Enabled());
    Form1->Button2->Click();
    // An idle null sink takes up to 2 s to start running: record long enough.
    EXPECT_GT(HeardTone(2600), 0.2);
    Form1->Button5->Click();  // pause
    ASSERT_EQ(FmodMusic->FState, psPaused);
    QTest::qWait(200);
    EXPECT_LT(HeardTone(800), 0.01);
    Form1->Button5->Click();  // resume
    ASSERT_EQ(FmodMusic->FState, psPlaying);
    EXPECT_GT(HeardTone(1000), 0.2);
    Form1->Button3->Click();  // stop
    QTest::qWait(200);
    EXPECT_LT(HeardTone(800), 0.01);
}

TEST_F(WindowWithEngine, ANameTypedInTheDialogThatDoesNotExistSilencesThePlayingFile) {
    const std::string wav = dir_.file("tone.wav");
    WriteSine(wav, 20.0);
    Open(wav);
    Form1->Button2->Click();
    EXPECT_GT(HeardTone(2600), 0.2);
    Open(dir_.file("gone.wav"));  // typed into the real dialog, which returns it as chosen
    EXPECT_EQ(FmodMusic->FState, psClosed);
    QTest::qWait(200);
    EXPECT_LT(HeardTone(800), 0.01);
    // Play and Stop stay enabled, and Play starts nothing.
    ASSERT_TRUE(Form1->Button2->Enabled());
    Form1->Button2->Click();
    EXPECT_EQ(FmodMusic->FState, psClosed);
    EXPECT_LT(HeardTone(800), 0.01);
}

TEST_F(WindowWithEngine, AShortFilePlaysToItsEndAndTheControllerReportsItOnce) {
    const std::string wav = dir_.file("short.wav");
    WriteSine(wav, 0.8);
    Open(wav);
    int finished = 0;
    const TNotifyEvent window = FmodMusic->FOnFinished;
    FmodMusic->FOnFinished = [&](TObject* sender) {
        ++finished;
        EXPECT_EQ(sender, Form1);
        window(sender);
    };
    Form1->Button2->Click();
    for (int i = 0; i < 100 && finished == 0; ++i) QTest::qWait(50);
    QTest::qWait(500);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(FmodMusic->FState, psReady);
    EXPECT_FALSE(Processing);
    EXPECT_FALSE(Form1->Timer1->Enabled());
}

}  // namespace
