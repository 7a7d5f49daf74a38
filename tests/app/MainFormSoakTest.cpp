// Soak: random sequences of the window's commands (Open with good and bad
// files, Play, Pause, Stop, Process Toggle, the radio buttons, the scale
// check box, time passing and files playing out) against the real engine with
// offline rendering. After every step the controller's and the window's
// state must be what their rules say. Not part of the default test run
// (CTest label "soak"; scripts/soak runs it under AddressSanitizer's leak check).
//
// KELVARA_SOAK_SEQUENCES (default 10000) and KELVARA_SOAK_SEED (default 1)
// choose how many sequences and which ones.
#include <gtest/gtest.h>

#include <OfflineRendering.h>

#include <QAbstractButton>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "CheckBox.h"
#include "TempDir.h"
#include "TestMedia.h"
#include "FModTimeGraph.h"
#include "FmodSpectrum.h"
#include "MainWindowHarness.h"
#include "RadioButton.h"
#include "Timer.h"
#include "fmod.h"

namespace fs = std::filesystem;

namespace {

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

struct SoakFile {
    std::string path;
    bool loads;
    TPlayKind kind;
};

// What the rules say the controller and the window hold.
struct Expected {
    TPlayState state = psClosed;
    TPlayKind kind = pkNone;
    std::string fileName;
    bool processing = false;
    bool timer = false;
    bool viewsOn = false;
    bool fftOn = true;  // left on by the views' constructors
    bool playStopEnabled = false;
    int radio = 3;
    bool logScale = true;
};

class WindowSoak : public ::testing::Test {
protected:
    void SetUp() override {
        MakeFiles();
        soundlib::offline::select(true);
    }
    void TearDown() override {
        if (Form1) FreeAndNil(Form1);
        soundlib::offline::select(false);
    }

    void MakeFiles() {
        testsupport::ToneSpec spec;
        spec.seconds = 0.3;
        auto tone = [&](const std::string& name, testsupport::FileType type) {
            spec.type = type;
            const std::string path = dir_.file(name);
            ASSERT_TRUE(testsupport::writeTone(path, spec)) << path;
            files_.push_back({path, true, pkStream});
        };
        tone("tone.wav", testsupport::FileType::Wav);
        tone("tone.flac", testsupport::FileType::Flac);
        tone("tone.mp3", testsupport::FileType::Mp3);
        tone("tone.ogg", testsupport::FileType::Ogg);
        tone("tone", testsupport::FileType::Wav);
        auto bytes = [&](const std::string& name, const std::vector<uint8_t>& b, bool loads, TPlayKind kind) {
            const std::string path = dir_.file(name);
            ASSERT_TRUE(testsupport::writeBytes(path, b));
            files_.push_back({path, loads, kind});
        };
        bytes("song.mod", testsupport::buildModule(), true, pkModule);
        bytes("song.XM", testsupport::buildModule(), true, pkModule);  // recognised by content
        bytes("song.mid", testsupport::buildMidi(), true, pkModule);
        bytes("empty.mp3", {}, false, pkNone);
        const std::string words = "no sound in here\n";
        bytes("words.mp3", {words.begin(), words.end()}, false, pkNone);
        bytes("words.mid", {words.begin(), words.end()}, false, pkNone);
        fs::create_directory(dir_.file("folder.mod"));
        files_.push_back({dir_.file("folder.mod"), false, pkNone});
        files_.push_back({dir_.file("missing.wav"), false, pkNone});
    }

    // ---- the commands, each with what the rules say it does ----

    void Open(const SoakFile& f) {
        mainwindow::Open(f.path);
        e_.processing = false;
        e_.timer = false;
        if (f.loads) {
            e_.state = psReady;
            e_.kind = f.kind;
            e_.fileName = f.path;
            e_.playStopEnabled = true;
        } else {
            e_.state = psClosed;
            e_.kind = pkNone;
            e_.fileName.clear();
        }
    }
    void Play() {
        if (!Form1->Button2->Enabled()) return;  // a disabled button takes no click
        Form1->Button2->Click();
        if (e_.state != psClosed) e_.state = psPlaying;
        e_.processing = e_.timer = e_.viewsOn = e_.fftOn = true;
    }
    void Stop() {
        if (!Form1->Button3->Enabled()) return;
        Form1->Button3->Click();
        if (e_.state != psClosed) e_.state = psReady;
        e_.processing = e_.timer = e_.fftOn = false;
    }
    void Pause() {
        Form1->Button5->Click();
        if (e_.state == psPlaying) {
            e_.state = psPaused;
            if (e_.processing) e_.timer = false;
        } else if (e_.state == psPaused) {
            e_.state = psPlaying;
            if (e_.processing) e_.timer = true;
        }
    }
    void ToggleExpected() {
        e_.processing = !e_.processing;
        e_.timer = e_.viewsOn = e_.processing;
        if (e_.processing) e_.fftOn = true;
    }
    void Toggle() {
        Form1->Button4->Click();
        ToggleExpected();
    }
    void Radio(int n) {
        TRadioButton* r = n == 1 ? Form1->RadioButton1 : n == 2 ? Form1->RadioButton2 : Form1->RadioButton3;
        ClickWidget(r);
        e_.radio = n;
    }
    void Scale() {
        ClickWidget(Form1->CheckBox1);
        e_.logScale = !e_.logScale;
    }
    static void ClickWidget(TControl* c) {
        auto* button = qobject_cast<QAbstractButton*>(c->Widget());
        ASSERT_NE(button, nullptr);
        button->click();  // as the user's click: toggles, then reports the click
    }
    // Time passes (`ms` of audio rendered), then the controller polls once and
    // the refresh ticks once, as the message loop would run them.
    void Pass(int ms) {
        ASSERT_TRUE(soundlib::offline::render(static_cast<int64_t>(ms) * 44100 / 1000));
        soundlib::offline::takeRendered();
        Poll();
        Form1->Timer1Timer(Form1);
    }
    // Plays out whatever plays: at most 5 s of audio (every file here is shorter).
    void PlayOut() {
        for (int i = 0; i < 50 && FmodMusic->FState == psPlaying; ++i) Pass(100);
        EXPECT_NE(FmodMusic->FState, psPlaying) << "the file did not end";
    }
    void Poll() {
        // The library's own answer to "has it ended" (the same ones the poll asks).
        bool atEnd = false;
        if (FmodMusic->FState == psPlaying) {
            atEnd = FmodMusic->FKind == pkModule
                        ? FS_IsTrue(FMUSIC_IsFinished(FmodMusic->FModule))
                        : FSOUND_Stream_GetTime(FmodMusic->FStream) >= FSOUND_Stream_GetLengthMs(FmodMusic->FStream);
        }
        FmodMusic->TimerTimer(nullptr);
        if (!atEnd) return;
        e_.state = psReady;  // the stop at the end, then the end event
        if (e_.processing) ToggleExpected();
    }

    // ---- the rules, checked after every step ----

    void CheckRules(const std::string& step) {
        SCOPED_TRACE(step);
        const TFmodMusic& m = *FmodMusic;
        // The controller's invariants...
        EXPECT_EQ(m.FState == psClosed, m.FKind == pkNone);
        if (m.FKind == pkNone) {
            EXPECT_TRUE(m.FModule == 0 && m.FStream == 0 && m.FFileName.empty() && m.FFileExt.empty());
        } else if (m.FKind == pkModule) {
            EXPECT_TRUE(m.FModule != 0 && m.FStream == 0);
        } else {
            EXPECT_TRUE(m.FStream != 0 && m.FModule == 0);
        }
        EXPECT_EQ(m.FPollTimer->Enabled(), m.FState == psPlaying || m.FState == psPaused);
        // ...and its transitions.
        EXPECT_EQ(m.FState, e_.state);
        EXPECT_EQ(m.FKind, e_.kind);
        EXPECT_EQ(m.FFileName, e_.fileName);
        // The window's state table.
        EXPECT_EQ(Processing, e_.processing);
        EXPECT_EQ(Form1->Timer1->Enabled(), e_.timer);
        EXPECT_EQ(FmodSpectrum->Enabled(), e_.viewsOn);
        EXPECT_EQ(FmodTimeGraph->Enabled(), e_.viewsOn);
        EXPECT_EQ(FSOUND_DSP_GetSpectrum() != nullptr, e_.fftOn);
        EXPECT_EQ(Form1->Button2->Enabled(), e_.playStopEnabled);
        EXPECT_EQ(Form1->Button3->Enabled(), e_.playStopEnabled);
        EXPECT_TRUE(Form1->Button1->Enabled() && Form1->Button4->Enabled() && Form1->Button5->Enabled());
        EXPECT_EQ(Form1->RadioButton1->Checked(), e_.radio == 1);
        EXPECT_EQ(Form1->RadioButton2->Checked(), e_.radio == 2);
        EXPECT_EQ(Form1->RadioButton3->Checked(), e_.radio == 3);
        EXPECT_EQ(Form1->CheckBox1->Checked(), e_.logScale);
        EXPECT_EQ(FmodSpectrum->FLogScale, e_.logScale);
    }

    testsupport::TempDir dir_;
    std::vector<SoakFile> files_;
    Expected e_;
};

TEST_F(WindowSoak, RandomCommandSequencesKeepTheControllerAndWindowWithinTheirRules) {
    const int sequences = EnvInt("KELVARA_SOAK_SEQUENCES", 10000);
    std::mt19937 rng(static_cast<unsigned>(EnvInt("KELVARA_SOAK_SEED", 1)));
    // Weights of: open, play, pause, stop, toggle, radio, scale, time passes, play out.
    std::discrete_distribution<int> command({3, 4, 3, 2, 2, 2, 1, 5, 1});
    std::uniform_int_distribution<int> length(1, 12);
    std::uniform_int_distribution<std::size_t> file(0, files_.size() - 1);
    std::uniform_int_distribution<int> radio(1, 3), ms(1, 250);

    for (int seq = 0; seq < sequences && !HasFailure(); ++seq) {
        if (seq % 1000 == 0) std::printf("soak: %d of %d sequences done\n", seq, sequences);
        mainwindow::CreateWindow();
        ASSERT_TRUE(SoundReady);
        e_ = Expected{};
        std::string trail = "sequence " + std::to_string(seq) + ":";
        CheckRules(trail + " created");
        const int steps = length(rng);
        for (int i = 0; i < steps && !HasFailure(); ++i) {
            std::string step;
            switch (command(rng)) {
                case 0: {
                    const SoakFile& f = files_[file(rng)];
                    step = " open " + fs::path(f.path).filename().string();
                    Open(f);
                    break;
                }
                case 1: step = " play"; Play(); break;
                case 2: step = " pause"; Pause(); break;
                case 3: step = " stop"; Stop(); break;
                case 4: step = " toggle"; Toggle(); break;
                case 5: {
                    const int n = radio(rng);
                    step = " radio" + std::to_string(n);
                    Radio(n);
                    break;
                }
                case 6: step = " scale"; Scale(); break;
                case 7: {
                    const int t = ms(rng);
                    step = " pass" + std::to_string(t);
                    Pass(t);
                    break;
                }
                default: step = " play-out"; PlayOut(); break;
            }
            trail += step;
            CheckRules(trail);
        }
        FreeAndNil(Form1);
        EXPECT_EQ(FSOUND_DSP_GetFFTUnit(), 0u) << trail << ": the sound system was not closed";
    }
}

}  // namespace
