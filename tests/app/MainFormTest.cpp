// The main window against the recording fake of the sound library: layout,
// start-up and shut-down order, the transport commands, the refresh loop and
// the state rules of the displays.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "Application.h"
#include "Button.h"
#include "CheckBox.h"
#include "FModTimeGraph.h"
#include "FmodFake.h"
#include "FmodMusic.h"
#include "FmodSpectrum.h"
#include "MainForm.h"
#include "MainWindowHarness.h"
#include "ModalAnswer.h"
#include "OpenDialog.h"
#include "Panel.h"
#include "RadioButton.h"
#include "TempDir.h"
#include "Timer.h"

namespace {

constexpr TColor kBottom = RGB(2, 129, 0);  // the time graph's background

// A spectrum with one full-scale band.
std::array<float, 512> Tone(int band, float magnitude = 1.0f) {
    // The braces zero all 512 bands, so the chosen one stands alone; with magnitude 0 the result
    // is silence.
    std::array<float, 512> s{};
    s[static_cast<std::size_t>(band)] = magnitude;
    return s;
}

// Runs the real window over the recording fake: a test drives buttons or handlers, then checks
// window state, view pixels and the list of library calls. fmodfake::Mark puts a label in that
// list and CallsSinceMark reads what follows it. SetUp creates no window, so a test can queue the
// fake's answers before it calls Create.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before Create, so the recorded calls begin with FormCreate's own; the start-up
        // test compares them from index 0.
        fmodfake::Reset();
        wav_ = dir_.file("tone.wav");
        // One byte is enough, because the fake decides whether a load succeeds. The file has to
        // exist, though: a missing path does not reach the library's open call.
        std::ofstream(wav_) << "x";
        xm_ = dir_.file("song.xm");
        std::ofstream(xm_) << "x";
    }
    void TearDown() override { Destroy(); }

    // Creates the window as the application does: construction, then FormCreate.
    void Create() {
        mainwindow::CreateWindow();
        // The tests tick the refresh themselves (Tick()); the real timer keeps
        // its enabled state but draws nothing, so that a slow run gets no extra frames.
        ASSERT_TRUE(static_cast<bool>(Form1->Timer1->OnTimer));
        Form1->Timer1->OnTimer = nullptr;
    }
    void Destroy() {
        // Tests that destroy the window themselves leave Form1 null, so the second call from
        // TearDown does nothing.
        if (Form1) FreeAndNil(Form1);
    }
    // Open, answering the dialog with `path` ("" = cancel).
    void Open(const std::string& path) { mainwindow::Open(path); }
    // Calls the handler directly, so one call is one refresh, whether or not Timer1 is enabled.
    void Tick() { Form1->Timer1Timer(Form1->Timer1); }

    // Count of time graph columns that show band 10 (rows 20 and 21 on screen) in colour.
    int TimeGraphColumnsWithBand10() const {
        const TPixelSurface& s = FmodTimeGraph->Surface();
        int n = 0;
        for (int x = 0; x < s.Width(); ++x) {
            const TColor c = PixelToColor(s.ScanLine(20)[x]);
            // A column counts when its pixel is neither background, black nor white; the condition
            // yields 0 or 1, which is added to n. A column drawn from silence therefore does not
            // count.
            n += c != kBottom && c != clBlack && c != clWhite;
        }
        return n;
    }
    bool TimeGraphBlank() const {
        const TPixelSurface& s = FmodTimeGraph->Surface();
        for (int y = 0; y < s.Height(); ++y)
            for (int x = 0; x < s.Width(); ++x)
                if (PixelToColor(s.ScanLine(y)[x]) != kBottom) return false;
        return true;
    }
    // The spectrum view's column for a band (512 bands on 510 columns).
    static int SpectrumColumn(int band) { return (band * 510 + 255) / 512; }
    // Looks one row above the bottom row, in the band's column: band 10 gives (5100 + 255) / 512 =
    // 10, band 40 gives 20655 / 512 = 40, and band 511 gives 260865 / 512 = 509, the last of the
    // 510 columns. A colour other than black there means a bar.
    bool SpectrumBarAt(int band) const {
        const TPixelSurface& s = FmodSpectrum->Surface();
        return PixelToColor(s.ScanLine(s.Height() - 2)[SpectrumColumn(band)]) != clBlack;
    }
    bool SpectrumBlank() const {
        const TPixelSurface& s = FmodSpectrum->Surface();
        for (int y = 0; y < s.Height(); ++y)
            for (int x = 0; x < s.Width(); ++x)
                if (s.ScanLine(y)[x] != 0) return false;
        return true;
    }
    std::vector<std::string> CallsSinceMark(const std::string& mark) const {
        const auto& calls = fmodfake::Calls();
        std::vector<std::string> out;
        bool seen = false;
        for (const auto& c : calls) {
            // Pushing before the comparison keeps the mark itself out of the result. A mark that
            // was never recorded gives an empty list, so a misspelt one would let a check for "no
            // calls" pass: Mark and the lookup must use the same text.
            if (seen) out.push_back(c);
            if (c == mark) seen = true;
        }
        return out;
    }

    testsupport::TempDir dir_{"window"};
    std::string wav_, xm_;
};

// ---- Layout -------------------------------------------------------------------

TEST_F(MainWindow, LayoutHasEveryComponentWithCaptionGeometryStateAndTabOrder) {
    Create();
    EXPECT_EQ(Form1->Caption(), "Kelvara");
    EXPECT_EQ(Form1->BoundsRect(), Rect(198, 125, 198 + 870, 125 + 606));
    struct Row {
        TControl* control;
        const char* caption;
        int left, top, width, height;
        bool enabled;
        int tabOrder;
    };
    // Rows follow the tab order, which is not the order on screen: Pause sits at left 248 between
    // Stop and Process Toggle but has tab order 10, and CheckBox1 (6) comes before RadioButton3
    // (7).
    const Row rows[] = {
        {Form1->Button1, "Open", 8, 8, 73, 25, true, 0},
        {Form1->Button2, "Play", 88, 8, 75, 25, false, 1},
        {Form1->Button3, "&Stop", 168, 8, 75, 25, false, 2},
        {Form1->Button4, "&Process Toggle", 328, 8, 89, 25, true, 3},
        {Form1->RadioButton1, "Spectrum", 424, 8, 113, 17, true, 4},
        {Form1->RadioButton2, "Other", 552, 8, 113, 17, true, 5},
        {Form1->CheckBox1, "ON=Log Scale; OFF = Linear Scale", 16, 40, 193, 17, true, 6},
        {Form1->RadioButton3, "Both", 680, 8, 113, 17, true, 7},
        {Form1->CheckBox2, "Clear On Return", 528, 40, 113, 17, true, 8},
        {Form1->CheckBox3, "Leading Line", 680, 40, 97, 17, true, 9},
        {Form1->Button5, "Pause", 248, 8, 75, 25, true, 10},
        {Form1->pnlSpectrum, "", 8, 64, 512, 513, true, 11},
        {Form1->pnlTimeGraph, "", 528, 64, 265, 514, true, 12},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.control->Name);
        EXPECT_EQ(r.control->Caption(), r.caption);
        // Rect takes edges, not sizes: Button1 at left 8 with width 73 ends at 81.
        EXPECT_EQ(r.control->BoundsRect(), Rect(r.left, r.top, r.left + r.width, r.top + r.height));
        EXPECT_EQ(r.control->Enabled(), r.enabled);
        EXPECT_EQ(r.control->TabOrder(), r.tabOrder);
        EXPECT_EQ(r.control->Parent(), Form1);
    }
    EXPECT_FALSE(Form1->RadioButton1->Checked());
    EXPECT_FALSE(Form1->RadioButton2->Checked());
    EXPECT_TRUE(Form1->RadioButton3->Checked());
    EXPECT_TRUE(Form1->CheckBox1->Checked());
    EXPECT_TRUE(Form1->CheckBox2->Checked());
    EXPECT_TRUE(Form1->CheckBox3->Checked());
    EXPECT_FALSE(Form1->Timer1->Enabled());
    EXPECT_EQ(Form1->Timer1->Interval(), 1u);
    EXPECT_EQ(Form1->OpenDialog1->Filter, "Audio Files|*.mp3;*.mod;*.s3m;*.it;*.xm;*.mid");
    EXPECT_EQ(Form1->OpenDialog1->InitialDir, "c:\\");
    // The components in the layout's order of creation, then what FormCreate adds.
    const std::vector<std::string> order = {"Button1",      "OpenDialog1",  "Button2",   "Button3",     "Button4",
                                            "RadioButton1", "RadioButton2", "CheckBox1", "RadioButton3", "CheckBox2",
                                            "CheckBox3",    "Button5",      "Timer1",    "pnlSpectrum", "pnlTimeGraph"};
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(Form1->Components(static_cast<int>(i))->Name, order[i]);
}

TEST_F(MainWindow, ViewsFillTheirPanelsInsideTheBevel) {
    Create();
    ASSERT_NE(FmodSpectrum, nullptr);
    EXPECT_EQ(FmodSpectrum->Parent(), Form1->pnlSpectrum);
    // A 512 by 513 panel less one pixel on each side leaves 510 by 511; SpectrumColumn relies on
    // that 510.
    EXPECT_EQ(FmodSpectrum->BoundsRect(), Rect(1, 1, 511, 512));
    EXPECT_EQ(FmodTimeGraph->Parent(), Form1->pnlTimeGraph);
    // 265 by 514 less the bevel leaves 263 columns and 512 rows, from (1,1) to the exclusive edge
    // (264,513).
    EXPECT_EQ(FmodTimeGraph->BoundsRect(), Rect(1, 1, 264, 513));
}

// ---- Start-up and shut-down ------------------------------------------------------

TEST_F(MainWindow, FormCreateSetsUpTheSoundSystemThenControllerAndViews) {
    Create();
    const auto& calls = fmodfake::Calls();
    // Must hold before begin() + 7 is formed, otherwise the iterators would run past the end.
    ASSERT_GE(calls.size(), 7u);
    // The window handle differs from run to run, so the expected text is built from the live one.
    const std::string hwnd = std::to_string(reinterpret_cast<std::uintptr_t>(Form1->Handle()));
    const std::vector<std::string> setup(calls.begin(), calls.begin() + 7);
    EXPECT_EQ(setup, (std::vector<std::string>{"FSOUND_SetDriver(0)", "FSOUND_SetSurround(0,0)", "FSOUND_SetMute(0,0)",
                                               "FSOUND_SetHWND(" + hwnd + ")", "FSOUND_SetMixer(5)",
                                               "FSOUND_SetOutput(2)", "FSOUND_Init(44100,32,0)"}));
    // Each view's construction leaves the FFT unit on; switching the views off does not touch it.
    const std::vector<std::string> rest(calls.begin() + 7, calls.end());
    // Two identical pairs, one for each view; no call with 0 as its last argument follows,
    // although both views end up disabled.
    EXPECT_EQ(rest, (std::vector<std::string>{"FSOUND_DSP_GetFFTUnit()", "FSOUND_DSP_SetActive(12288,-1)",
                                              "FSOUND_DSP_GetFFTUnit()", "FSOUND_DSP_SetActive(12288,-1)"}));
    EXPECT_TRUE(SoundReady);
    EXPECT_FALSE(Processing);
    ASSERT_NE(FmodMusic, nullptr);
    EXPECT_EQ(FmodMusic->FState, psClosed);
    EXPECT_TRUE(static_cast<bool>(FmodMusic->FOnFinished));
    EXPECT_FALSE(FmodSpectrum->Enabled());
    EXPECT_FALSE(FmodTimeGraph->Enabled());
    EXPECT_TRUE(FmodSpectrum->FLogScale);
}

TEST_F(MainWindow, FailedInitShowsTheMessageBeforeTheWindowAndCreatesNothing) {
    // The fake's next FSOUND_Init returns 0, which FormCreate takes as failure.
    fmodfake::Queue("FSOUND_Init", {0});
    MessageBoxSeen seen;
    {
        // Armed before Create, because the message box holds up FormCreate until it is answered.
        // seen is declared outside the block, so it outlives the helper that fills it.
        ModalAnswer box = AnswerNextMessageBox(&seen);
        Create();
    }
    // FormCreate runs before the application's loop first shows the window.
    EXPECT_FALSE(Form1->Showing());
    EXPECT_EQ(seen.text, "ERROR: Unable to allocate sound channels - sound disabled");
    EXPECT_EQ(seen.caption, Application->Title());
    EXPECT_EQ(seen.buttons, std::vector<std::string>{"OK"});
    EXPECT_FALSE(seen.hasIcon);
    EXPECT_EQ(Form1->Button2->Enabled(), false);
    EXPECT_FALSE(SoundReady);
    EXPECT_EQ(FmodMusic, nullptr);
    EXPECT_EQ(FmodSpectrum, nullptr);
    EXPECT_EQ(FmodTimeGraph, nullptr);
    EXPECT_EQ(fmodfake::Calls().back(), "FSOUND_Init(44100,32,0)");
}

TEST_F(MainWindow, FormDestroyFreesViewsThenControllerAndClosesTheSoundSystemLast) {
    Create();
    Open(wav_);
    fmodfake::Mark("destroy");
    Destroy();
    // 4096 is the fake's stream handle. The stream has to be closed while the sound system is
    // still up; the views add no library calls of their own when freed.
    EXPECT_EQ(CallsSinceMark("destroy"),
              (std::vector<std::string>{"FSOUND_Stream_Close(4096)", "FSOUND_Close()"}));
    EXPECT_EQ(FmodMusic, nullptr);
    EXPECT_EQ(FmodSpectrum, nullptr);
    EXPECT_EQ(FmodTimeGraph, nullptr);
}

TEST_F(MainWindow, FormDestroyWithoutSoundSystemOnlyClosesIt) {
    fmodfake::Queue("FSOUND_Init", {0});
    {
        ModalAnswer box = AnswerNextMessageBox();
        Create();
    }
    fmodfake::Mark("destroy");
    Destroy();
    // FSOUND_Close is called even though FSOUND_Init failed, and nothing precedes it because there
    // is no controller or file to release.
    EXPECT_EQ(CallsSinceMark("destroy"), std::vector<std::string>{"FSOUND_Close()"});
}

// ---- Open -----------------------------------------------------------------------

TEST_F(MainWindow, OpenWithoutSoundSystemSaysSoAndOpensNoDialog) {
    fmodfake::Queue("FSOUND_Init", {0});
    {
        ModalAnswer first = AnswerNextMessageBox();
        Create();
    }
    std::string text;
    fmodfake::Mark("open");
    {
        ModalAnswer second = AnswerNextMessageBox(&text);
        // Clicked directly: Open() would answer a file dialog, and none appears here.
        Form1->Button1->Click();
    }
    EXPECT_EQ(text, "The sound system was not initalised");
    EXPECT_TRUE(CallsSinceMark("open").empty());
    EXPECT_FALSE(Form1->Button2->Enabled());
    // Pause, Process Toggle, the ticks and the scale box do nothing visible and do not fail.
    Form1->Button5->Click();
    // Processing and the timer flip even with no sound system; Tick and the scale handler must
    // then cope with FmodMusic and both views being null.
    Form1->Button4->Click();
    EXPECT_TRUE(Processing);
    EXPECT_TRUE(Form1->Timer1->Enabled());
    Tick();
    Form1->CheckBox1->SetChecked(false);
    Form1->CheckBox1Click(Form1->CheckBox1);
    Form1->Button4->Click();
    EXPECT_FALSE(Form1->Timer1->Enabled());
    EXPECT_TRUE(CallsSinceMark("open").empty());
}

TEST_F(MainWindow, CancelledDialogChangesNothing) {
    Create();
    Open(wav_);
    Form1->Button2->Click();
    fmodfake::Mark("cancel");
    Open("");
    // The refresh and the end-of-playback poll go on inside the dialog's loop;
    // nothing else reaches the library.
    auto calls = CallsSinceMark("cancel");
    // How often these reads occur depends on how long the dialog stays open, so all their
    // occurrences are removed before the list is checked for emptiness.
    for (const char* read : {"FSOUND_DSP_GetSpectrum()", "FSOUND_Stream_GetTime(4096)", "FSOUND_Stream_GetLengthMs(4096)"})
        std::erase(calls, read);
    EXPECT_TRUE(calls.empty()) << ::testing::PrintToString(calls);
    EXPECT_EQ(FmodMusic->FState, psPlaying);
    EXPECT_TRUE(Processing);
    EXPECT_TRUE(Form1->Timer1->Enabled());
}

TEST_F(MainWindow, SuccessfulLoadEnablesPlayAndStopAndAFailedOneKeepsThem) {
    Create();
    // The first load fails in the library, so the buttons keep their initial disabled state.
    fmodfake::Queue("FSOUND_Stream_OpenFile", {0});
    Open(wav_);
    EXPECT_FALSE(Form1->Button2->Enabled());
    EXPECT_FALSE(Form1->Button3->Enabled());
    Open(xm_);
    EXPECT_EQ(Form1->OpenDialog1->FileName, xm_);
    EXPECT_EQ(FmodMusic->FKind, pkModule);
    EXPECT_TRUE(Form1->Button2->Enabled());
    EXPECT_TRUE(Form1->Button3->Enabled());
    fmodfake::Mark("missing");
    Open(dir_.file("missing.mp3"));
    // The song from the previous load is freed (8192 is the fake's module handle) and no open call
    // follows: the missing path is turned down before the library is asked.
    EXPECT_EQ(CallsSinceMark("missing"), std::vector<std::string>{"FMUSIC_FreeSong(8192)"});
    EXPECT_TRUE(Form1->Button2->Enabled());
    EXPECT_TRUE(Form1->Button3->Enabled());
    // Play then starts nothing.
    fmodfake::Mark("play");
    Form1->Button2->Click();
    EXPECT_EQ(FmodMusic->FState, psClosed);
    // Play still sets the volume first with nothing loaded; it is the psClosed state above that
    // shows nothing started.
    EXPECT_EQ(CallsSinceMark("play").front(), "FSOUND_SetVolume(-3,255)");
}

TEST_F(MainWindow, ANameTypedInTheDialogThatDoesNotExistReleasesThePlayingFile) {
    Create();
    Open(wav_);
    Form1->Button2->Click();
    ASSERT_EQ(FmodMusic->FState, psPlaying);
    fmodfake::Mark("missing");
    const std::string missing = dir_.file("gone.wav");
    Open(missing);  // typed into the real dialog, which returns it as chosen
    EXPECT_EQ(Form1->OpenDialog1->FileName, missing);
    auto calls = CallsSinceMark("missing");
    for (const char* read : {"FSOUND_DSP_GetSpectrum()", "FSOUND_Stream_GetTime(4096)", "FSOUND_Stream_GetLengthMs(4096)"})
        std::erase(calls, read);
    EXPECT_EQ(calls, std::vector<std::string>{"FSOUND_Stream_Close(4096)"});
    EXPECT_EQ(FmodMusic->FState, psClosed);
    EXPECT_EQ(FmodMusic->FStream, 0u);
    EXPECT_FALSE(Processing);
    EXPECT_FALSE(Form1->Timer1->Enabled());
    EXPECT_TRUE(Form1->Button2->Enabled());
    EXPECT_TRUE(Form1->Button3->Enabled());
}

TEST_F(MainWindow, ChoosingAFileStopsTheRefreshEvenWhenTheLoadFails) {
    Create();
    Open(wav_);
    Form1->Button2->Click();
    ASSERT_TRUE(Processing);
    fmodfake::Queue("FSOUND_Stream_OpenFile", {0});
    Open(wav_);
    EXPECT_FALSE(Processing);
    EXPECT_FALSE(Form1->Timer1->Enabled());
    // The refresh stops but both views stay enabled, as after Stop.
    EXPECT_TRUE(FmodSpectrum->Enabled());
    EXPECT_TRUE(FmodTimeGraph->Enabled());
    EXPECT_EQ(FmodMusic->FState, psClosed);
}

// ---- Play, Stop, Pause -------------------------------------------------------------

TEST_F(MainWindow, PlaySetsFullVolumeStartsAndSwitchesTheDisplaysOn) {
    Create();
    Open(wav_);
    fmodfake::Mark("play");
    Form1->Button2->Click();
    // Volume comes before the start, and the stream is stopped before it is played. The remaining
    // six calls are three identical pairs that switch the FFT unit on; the list is compared whole,
    // so one pair more or fewer fails.
    EXPECT_EQ(CallsSinceMark("play"),
              (std::vector<std::string>{"FSOUND_SetVolume(-3,255)", "FSOUND_Stream_Stop(4096)",
                                        "FSOUND_Stream_Play(-1,4096)", "FSOUND_DSP_GetFFTUnit()",
                                        "FSOUND_DSP_SetActive(12288,-1)", "FSOUND_DSP_GetFFTUnit()",
                                        "FSOUND_DSP_SetActive(12288,-1)", "FSOUND_DSP_GetFFTUnit()",
                                        "FSOUND_DSP_SetActive(12288,-1)"}));
    EXPECT_TRUE(Processing);
    EXPECT_TRUE(Form1->Timer1->Enabled());
    EXPECT_TRUE(FmodSpectrum->Enabled());
    EXPECT_TRUE(FmodTimeGraph->Enabled());
}

TEST_F(MainWindow, PlayTwiceDoesNotResetTheViews) {
    Create();
    Open(wav_);
    auto tone = Tone(10);
    fmodfake::SetSpectrum(tone.data());
    Form1->Button2->Click();
    for (int i = 0; i < 5; ++i) Tick();
    ASSERT_EQ(TimeGraphColumnsWithBand10(), 5);
    Form1->Button2->Click();
    Tick();
    // Five columns plus one; had the second Play reset the graph, just the new column would show
    // and the count would be 1.
    EXPECT_EQ(TimeGraphColumnsWithBand10(), 6);
}

TEST_F(MainWindow, StopSwitchesTheFftUnitAndRefreshOffAndLeavesTheViewsOn) {
    Create();
    Open(wav_);
    Form1->Button2->Click();
    fmodfake::Mark("stop");
    Form1->Button3->Click();
    // The last argument 0 switches the unit off. Process Toggle works the other way round: it
    // disables the views and leaves the unit on.
    EXPECT_EQ(CallsSinceMark("stop"), (std::vector<std::string>{"FSOUND_Stream_Stop(4096)", "FSOUND_DSP_GetFFTUnit()",
                                                                "FSOUND_DSP_SetActive(12288,0)"}));
    EXPECT_FALSE(Processing);
    EXPECT_FALSE(Form1->Timer1->Enabled());
    EXPECT_TRUE(FmodSpectrum->Enabled());
    EXPECT_TRUE(FmodTimeGraph->Enabled());
    EXPECT_EQ(FmodMusic->FState, psReady);
    // Pause after Stop does nothing.
    fmodfake::Mark("pause");
    Form1->Button5->Click();
    EXPECT_TRUE(CallsSinceMark("pause").empty());
}

TEST_F(MainWindow, PauseChoosesPauseOrResumeFromTheControllersState) {
    Create();
    fmodfake::Mark("nothing loaded");
    Form1->Button5->Click();
    EXPECT_TRUE(CallsSinceMark("nothing loaded").empty());
    Open(xm_);
    Form1->Button2->Click();
    fmodfake::Mark("pause");
    Form1->Button5->Click();
    // -1 pauses and 0 resumes. The timer stops with the music while Processing stays true; that
    // flag is what lets the next click start the timer again.
    EXPECT_EQ(CallsSinceMark("pause"), std::vector<std::string>{"FMUSIC_SetPaused(8192,-1)"});
    EXPECT_EQ(FmodMusic->FState, psPaused);
    EXPECT_FALSE(Form1->Timer1->Enabled());
    EXPECT_TRUE(Processing);
    fmodfake::Mark("resume");
    Form1->Button5->Click();
    EXPECT_EQ(CallsSinceMark("resume"), std::vector<std::string>{"FMUSIC_SetPaused(8192,0)"});
    EXPECT_EQ(FmodMusic->FState, psPlaying);
    EXPECT_TRUE(Form1->Timer1->Enabled());
    // Play while paused goes through Play; the next Pause pauses.
    Form1->Button5->Click();
    Form1->Button2->Click();
    EXPECT_EQ(FmodMusic->FState, psPlaying);
    // Play has put the state back to psPlaying, so this click pauses; had it stayed psPaused, the
    // click would have resumed.
    Form1->Button5->Click();
    EXPECT_EQ(FmodMusic->FState, psPaused);
}

TEST_F(MainWindow, PauseWhileNotRefreshingLeavesTheTimerOff) {
    Create();
    Open(wav_);
    Form1->Button2->Click();
    Form1->Button4->Click();  // refresh off, music goes on
    ASSERT_FALSE(Processing);
    Form1->Button5->Click();
    EXPECT_EQ(FmodMusic->FState, psPaused);
    EXPECT_FALSE(Form1->Timer1->Enabled());
    Form1->Button5->Click();
    EXPECT_EQ(FmodMusic->FState, psPlaying);
    // Resuming restarts the timer only if Processing is true, and Process Toggle has cleared it.
    EXPECT_FALSE(Form1->Timer1->Enabled());
}

TEST_F(MainWindow, AltSAndAltPClickStopAndProcessToggle) {
    Create();
    Form1->Show();
    Open(wav_);
    Form1->Button2->Click();
    QWidget* window = Form1->Widget();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_P, Qt::AltModifier);
    // Gives the event loop time to carry out the click before its effect is checked.
    QTest::qWait(300);
    EXPECT_FALSE(Processing);
    // Alt+P ended the refresh alone; the music must still be playing for Alt+S to have something
    // to stop.
    EXPECT_EQ(FmodMusic->FState, psPlaying);
    QTest::keyClick(window, Qt::Key_S, Qt::AltModifier);
    QTest::qWait(300);
    EXPECT_EQ(FmodMusic->FState, psReady);
}

TEST_F(MainWindow, AcceleratorOfADisabledButtonDoesNothing) {
    Create();
    Form1->Show();
    Form1->Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1->Widget()));
    fmodfake::Mark("alt-s");
    QTest::keyClick(Form1->Widget(), Qt::Key_S, Qt::AltModifier);
    QTest::qWait(300);
    // Nothing has been loaded, so Stop is still disabled. An enabled Stop would at least have
    // switched the FFT unit off, which would show in this list.
    EXPECT_TRUE(CallsSinceMark("alt-s").empty());
}

// ---- Refresh loop -------------------------------------------------------------------

TEST_F(MainWindow, BothDrawsTheSpectrumFirstThenTheTimeGraph) {
    Create();
    Open(wav_);
    Form1->Button2->Click();
    auto first = Tone(10), second = Tone(40);
    // Answers are handed out in order: the first read gets band 10, the second band 40, so each
    // view's picture tells which read it made. The fake returns these addresses, so both arrays
    // must live until Tick is done.
    fmodfake::Queue("FSOUND_DSP_GetSpectrum",
                    {reinterpret_cast<std::intptr_t>(first.data()), reinterpret_cast<std::intptr_t>(second.data())});
    Tick();
    EXPECT_TRUE(SpectrumBarAt(10));
    EXPECT_FALSE(SpectrumBarAt(40));
    EXPECT_EQ(TimeGraphColumnsWithBand10(), 0);
    // Band 40 lands on screen rows 80 and 81 of the time graph's first column.
    EXPECT_NE(PixelToColor(FmodTimeGraph->Surface().ScanLine(80)[0]), kBottom);
}

TEST_F(MainWindow, SelectionChoosesTheViewsAndSwitchingResetsNothing) {
    Create();
    Open(wav_);
    auto tone = Tone(10);
    fmodfake::SetSpectrum(tone.data());
    Form1->Button2->Click();
    Tick();
    Tick();
    ASSERT_EQ(TimeGraphColumnsWithBand10(), 2);

    Form1->RadioButton1->SetChecked(true);  // "Spectrum"
    EXPECT_FALSE(Form1->RadioButton3->Checked());
    fmodfake::Mark("spectrum only");
    Tick();
    // The count runs from the start of the test, not from the mark: two ticks with both views read
    // twice each (4), the spectrum-only tick once, 5 in all.
    EXPECT_EQ(fmodfake::Count("FSOUND_DSP_GetSpectrum"), 2 * 2 + 1);
    EXPECT_EQ(TimeGraphColumnsWithBand10(), 2);
    EXPECT_TRUE(FmodTimeGraph->Enabled());

    Form1->RadioButton2->SetChecked(true);  // "Other": the time graph goes on where it stopped
    // A spectrum of zeros: had the spectrum view been redrawn on the next tick, its bar at band 10
    // would be gone.
    auto silence = Tone(10, 0.0f);
    fmodfake::SetSpectrum(silence.data());
    Tick();
    EXPECT_TRUE(SpectrumBarAt(10));  // the spectrum view was not redrawn
    fmodfake::SetSpectrum(tone.data());
    Tick();
    // Two columns from before, one of silence that is not counted, and one with the tone: 3.
    EXPECT_EQ(TimeGraphColumnsWithBand10(), 3);
}

TEST_F(MainWindow, ProcessToggleWithNothingLoadedSwitchesAndResetsBothViews) {
    Create();
    fmodfake::Mark("toggle");
    Form1->Button4->Click();
    EXPECT_TRUE(Processing);
    EXPECT_TRUE(Form1->Timer1->Enabled());
    EXPECT_TRUE(FmodSpectrum->Enabled());
    EXPECT_TRUE(FmodTimeGraph->Enabled());
    const auto calls = CallsSinceMark("toggle");
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "FSOUND_DSP_GetFFTUnit()");
    EXPECT_EQ(calls[1], "FSOUND_DSP_SetActive(12288,-1)");
    EXPECT_EQ(fmodfake::Count("FSOUND_DSP_SetActive(12288,0)"), 0);
    EXPECT_TRUE(SpectrumBlank());
    EXPECT_TRUE(TimeGraphBlank());
}

TEST_F(MainWindow, ProcessToggleOffStopsRefreshAndViewsButNotTheMusic) {
    Create();
    Open(wav_);
    auto tone = Tone(10);
    fmodfake::SetSpectrum(tone.data());
    Form1->Button2->Click();
    Tick();
    fmodfake::Mark("off");
    Form1->Button4->Click();
    EXPECT_FALSE(Processing);
    EXPECT_FALSE(Form1->Timer1->Enabled());
    EXPECT_FALSE(FmodSpectrum->Enabled());
    EXPECT_FALSE(FmodTimeGraph->Enabled());
    EXPECT_EQ(FmodMusic->FState, psPlaying);
    EXPECT_TRUE(CallsSinceMark("off").empty());  // the FFT unit is left on
    // A second click resets both views and refreshes again.
    Form1->Button4->Click();
    EXPECT_TRUE(Processing);
    EXPECT_TRUE(TimeGraphBlank());
    Tick();
    // 1, not 2: the column from before the toggle was cleared by the reset.
    EXPECT_EQ(TimeGraphColumnsWithBand10(), 1);
}

TEST_F(MainWindow, ProcessToggleAfterStopRefreshesAgainAndResets) {
    Create();
    Open(wav_);
    auto tone = Tone(10);
    fmodfake::SetSpectrum(tone.data());
    Form1->Button2->Click();
    Tick();
    Form1->Button3->Click();
    // Stop has set Processing to false, so this click switches on rather than off and clears the
    // column drawn by the earlier Tick.
    Form1->Button4->Click();
    EXPECT_TRUE(Processing);
    EXPECT_TRUE(Form1->Timer1->Enabled());
    EXPECT_TRUE(TimeGraphBlank());
}

TEST_F(MainWindow, EndOfPlaybackWhileRefreshingActsAsProcessToggle) {
    Create();
    Open(wav_);
    Form1->Button2->Click();
    fmodfake::SetDefault("FSOUND_Stream_GetTime", 1000);  // = the length: played out
    // Runs the end-of-playback poll by hand. It finds the position at the length, stops the stream
    // and raises FOnFinished, through which the window toggles the refresh off.
    FmodMusic->TimerTimer(nullptr);
    EXPECT_EQ(FmodMusic->FState, psReady);
    EXPECT_FALSE(Processing);
    EXPECT_FALSE(Form1->Timer1->Enabled());
    // Unlike the Stop button, the end of a file also disables both views, because it goes through
    // the toggle.
    EXPECT_FALSE(FmodSpectrum->Enabled());
    EXPECT_FALSE(FmodTimeGraph->Enabled());
    EXPECT_TRUE(Form1->Button2->Enabled());
}

TEST_F(MainWindow, EndOfPlaybackWhileNotRefreshingChangesNothingInTheWindow) {
    Create();
    Open(wav_);
    Form1->Button2->Click();
    Form1->Button4->Click();  // refresh and views off, the music goes on
    ASSERT_FALSE(Processing);
    fmodfake::SetDefault("FSOUND_Stream_GetTime", 1000);
    // The end event is raised with Processing false. An unconditional toggle would switch the
    // refresh and the views on here, so the window has to test the flag first.
    FmodMusic->TimerTimer(nullptr);
    EXPECT_EQ(FmodMusic->FState, psReady);
    EXPECT_FALSE(Processing);
    EXPECT_FALSE(Form1->Timer1->Enabled());
    EXPECT_FALSE(FmodSpectrum->Enabled());
    EXPECT_FALSE(FmodTimeGraph->Enabled());
}

TEST_F(MainWindow, ScaleCheckBoxSetsTheSpectrumScaleWithoutRedrawing) {
    Create();
    Form1->CheckBox1->SetChecked(false);
    const unsigned long paints = FmodSpectrum->PaintCount();
    fmodfake::Mark("scale");
    // The handler takes the scale from the box's state, so SetChecked has to come first.
    Form1->CheckBox1Click(Form1->CheckBox1);
    EXPECT_FALSE(FmodSpectrum->FLogScale);
    EXPECT_TRUE(CallsSinceMark("scale").empty());
    EXPECT_EQ(FmodSpectrum->PaintCount(), paints);
    Form1->CheckBox1->SetChecked(true);
    Form1->CheckBox1Click(Form1->CheckBox1);
    EXPECT_TRUE(FmodSpectrum->FLogScale);
}

}  // namespace
