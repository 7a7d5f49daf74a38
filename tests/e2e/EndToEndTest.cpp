// The real program, under a real display and the private sound server,
// driven only from outside as a user would: mouse clicks and typing into the
// file dialog, screenshots of the window, and what reaches the null sink.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Desktop.h"
#include "EncodedMedia.h"
#include "PrivateSoundServer.h"
#include "TempDir.h"
#include "TestMedia.h"

using namespace desktop;

namespace {

constexpr double kBand23Hz = 23 * 44100.0 / 1024;  // the centre of band 23
constexpr double kBand60Hz = 60 * 44100.0 / 1024;

using namespace windowlayout;
constexpr int kSpecX0 = kSpectrum.x, kSpecY0 = kSpectrum.y, kSpecW = kSpectrum.width, kSpecH = kSpectrum.height;
constexpr int kGraphX0 = kTimeGraph.x, kGraphY0 = kTimeGraph.y, kGraphW = kTimeGraph.width,
              kGraphH = kTimeGraph.height;
constexpr std::uint32_t kBottom = 0x028100;
// How long the program may take to show what a step should lead to.
constexpr int kSettleMs = 5000;

// Writes `seconds` of tones: band 23 in even seconds, band 60 in odd ones (or band 23 only).
void WriteTones(const std::string& path, double seconds, bool alternate) {
    testsupport::ToneSpec spec;
    spec.channels = 2;
    spec.seconds = seconds;
    spec.frequency = kBand23Hz;
    spec.oddSecondsFrequency = alternate ? kBand60Hz : 0.0;
    ASSERT_TRUE(testsupport::writeTone(path, spec)) << path;
}

bool IsBarColour(std::uint32_t px) {  // a colour of the ramp: red, some green, no blue
    const int r = px >> 16, g = (px >> 8) & 0xFF, b = px & 0xFF;
    return b == 0 && (r > 0 || g > 0) && px != kBottom;
}

// Columns of the spectrum view with a coloured bar pixel above its bottom few rows.
std::vector<int> SpectrumBarColumns(const Image& img) {
    std::vector<int> cols;
    for (int x = 0; x < kSpecW; ++x)
        for (int y = kSpecH - 60; y < kSpecH - 4; ++y)
            if (IsBarColour(img.At(kSpecX0 + x, kSpecY0 + y))) {
                cols.push_back(x);
                break;
            }
    return cols;
}

bool HasBarNear(const Image& img, int band) {
    const int col = band * kSpecW / 512;
    for (int c : SpectrumBarColumns(img))
        if (std::abs(c - col) <= 2) return true;
    return false;
}

// Columns of the time graph whose row for `band` is coloured (not the background, not black).
int GraphColumnsShowing(const Image& img, int band) {
    int n = 0;
    for (int x = 0; x < kGraphW; ++x) n += IsBarColour(img.At(kGraphX0 + x, kGraphY0 + 2 * band));
    return n;
}

// The time graph's leading line: its black column in the middle row (-1: none).
int LeadingLine(const Image& img) {
    int line = -1;
    for (int x = 0; x < kGraphW; ++x)
        if (img.At(kGraphX0 + x, kGraphY0 + kGraphH / 2) == 0) line = x;
    return line;
}

bool SameSpectrum(const Image& a, const Image& b) {
    return a.SameRegion(b, kSpecX0, kSpecY0, kSpecX0 + kSpecW, kSpecY0 + kSpecH);
}
bool SameGraph(const Image& a, const Image& b) {
    return a.SameRegion(b, kGraphX0, kGraphY0, kGraphX0 + kGraphW, kGraphY0 + kGraphH);
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !std::getenv("PULSE_SERVER"))
            GTEST_SKIP() << "needs the display and sound server that scripts/test starts";
        tones_ = dir_.file("tones.wav");
        shortTone_ = dir_.file("short.wav");
        WriteTones(tones_, 60.0, true);
        WriteTones(shortTone_, 1.5, false);
        app_ = Process({KELVARA_BINARY}, dir_.file("kelvara.log"), {"QT_QPA_PLATFORM=xcb"});
        window_ = FindWindow("^Kelvara$");
        ASSERT_FALSE(window_.empty()) << "the window did not appear";
        ASSERT_TRUE(WaitForBlankViews()) << "the window did not show its switched-off views";
    }
    void TearDown() override {
        app_.Stop();
    }
    void OpenFile(const std::string& path) { ASSERT_TRUE(desktop::OpenFile(window_, path)) << "opening " << path; }
    Image Shot() {
        Image img = Screenshot(window_);
        EXPECT_GE(img.width, kGraphX0 + kGraphW);
        EXPECT_GE(img.height, kGraphY0 + kGraphH);
        return img;
    }
    // Two pictures `ms` apart: whether a view moves in that time.
    std::pair<Image, Image> ShotsApart(int ms) {
        Image first = Shot();
        SleepMs(ms);
        return {std::move(first), Shot()};
    }
    // Takes pictures until one satisfies `shows` (at most kSettleMs); the last one.
    Image ShotWhen(const std::function<bool(const Image&)>& shows) {
        Image img;
        PollUntil([&] { return shows(img = Screenshot(window_)); }, kSettleMs);
        return img;
    }
    // Until two pictures in a row show `same` views (a step's effect has settled).
    bool WaitUntilStill(bool (*same)(const Image&, const Image&)) {
        Image last = Screenshot(window_);
        return PollUntil(
            [&] {
                Image now = Screenshot(window_);
                const bool still = same(last, now);
                last = std::move(now);
                return still;
            },
            kSettleMs, 100);
    }
    // Until the views are switched off and blank: the spectrum black, the time graph in its background.
    bool WaitForBlankViews() {
        return PollUntil(
            [&] {
                const Image img = Screenshot(window_);
                return img.width >= kGraphX0 + kGraphW && SpectrumBarColumns(img).empty() &&
                       img.At(kGraphX0 + 10, kGraphY0 + 46) == kBottom;
            },
            kSettleMs);
    }
    bool WaitUntilSilent() {
        return PollUntil([] { return Rms(RecordSink(400)) < 0.01; }, kSettleMs, 0);
    }

    // Nothing moves, and the end switched the views off: blank pictures.
    void ExpectRefreshStoppedByTheEnd() {
        auto [e1, e2] = ShotsApart(500);
        EXPECT_TRUE(SameSpectrum(e1, e2));
        EXPECT_TRUE(SameGraph(e1, e2));
        EXPECT_TRUE(SpectrumBarColumns(e1).empty());
        EXPECT_EQ(e1.At(kGraphX0 + 10, kGraphY0 + 46), kBottom);
    }

    testsupport::TempDir dir_{"e2e"};
    std::string tones_, shortTone_, window_;
    Process app_;
};

TEST_F(EndToEnd, UserPlaysAFileAndTheDisplaysFollowWhatIsHeard) {
    OpenFile(tones_);
    Click(window_, kPlay);

    // Playing, "Both": the tone reaches the sink, the spectrum shows its band, the time graph grows.
    const auto heard = RecordSink(2200);
    EXPECT_GT(std::max(ToneAmplitude(heard, kBand23Hz), ToneAmplitude(heard, kBand60Hz)), 0.1);
    auto [a, b] = ShotsApart(1000);
    EXPECT_TRUE(HasBarNear(a, 23) || HasBarNear(a, 60));
    EXPECT_TRUE(HasBarNear(b, 23) || HasBarNear(b, 60));
    EXPECT_FALSE(HasBarNear(a, 300));
    const int grownA = GraphColumnsShowing(a, 23) + GraphColumnsShowing(a, 60);
    const int grownB = GraphColumnsShowing(b, 23) + GraphColumnsShowing(b, 60);
    EXPECT_GT(grownB, grownA + 20) << "the time graph should grow by about 64 columns a second";
    EXPECT_FALSE(SameSpectrum(a, b));

    // "Spectrum": the time graph stands still, the spectrum goes on.
    Click(window_, kSpectrumRadio);
    WaitUntilStill(SameGraph);
    auto [s1, s2] = ShotsApart(1000);
    EXPECT_TRUE(SameGraph(s1, s2));
    EXPECT_FALSE(SameSpectrum(s1, s2));

    // "Other": the spectrum stands still, the time graph goes on.
    Click(window_, kOtherRadio);
    WaitUntilStill(SameSpectrum);
    auto [o1, o2] = ShotsApart(1000);
    EXPECT_TRUE(SameSpectrum(o1, o2));
    EXPECT_FALSE(SameGraph(o1, o2));

    // "Both", then the linear scale: a 0.5 tone fills its whole column up to the top.
    auto topRowsColoured = [](const Image& img) {
        int n = 0;
        for (int x = 0; x < kSpecW; ++x) n += IsBarColour(img.At(kSpecX0 + x, kSpecY0 + 5));
        return n;
    };
    Click(window_, kBothRadio);
    Image logScale = ShotWhen([](const Image& img) { return HasBarNear(img, 23) || HasBarNear(img, 60); });
    Click(window_, kScaleBox);
    Image linearScale = ShotWhen([&](const Image& img) { return topRowsColoured(img) > 0; });
    EXPECT_EQ(topRowsColoured(logScale), 0);
    EXPECT_GT(topRowsColoured(linearScale), 0);
    Click(window_, kScaleBox);

    // Pause: silence, and nothing moves; Pause again: the tone and the pictures go on.
    Click(window_, kPause);
    WaitUntilSilent();
    EXPECT_LT(Rms(RecordSink(800)), 0.01);
    auto [p1, p2] = ShotsApart(600);
    EXPECT_TRUE(SameSpectrum(p1, p2));
    EXPECT_TRUE(SameGraph(p1, p2));
    Click(window_, kPause);
    EXPECT_GT(Rms(RecordSink(800)), 0.1);
    Image r1 = Shot();
    EXPECT_FALSE(SameGraph(p2, r1));

    // Process Toggle: the displays go dark and stop, the music goes on.
    Click(window_, kToggle);
    WaitForBlankViews();
    Image t1 = Shot();
    EXPECT_GT(Rms(RecordSink(800)), 0.1);
    Image t2 = Shot();
    EXPECT_TRUE(SameSpectrum(t1, t2));
    EXPECT_TRUE(SameGraph(t1, t2));
    EXPECT_TRUE(SpectrumBarColumns(t1).empty());
    EXPECT_EQ(t1.At(kGraphX0 + 100, kGraphY0 + 100), kBottom);
    // A second click starts them again.
    Click(window_, kToggle);
    Image t3 = ShotWhen([](const Image& img) { return HasBarNear(img, 23) || HasBarNear(img, 60); });
    EXPECT_TRUE(HasBarNear(t3, 23) || HasBarNear(t3, 60));

    // Stop: silence; the views keep their last picture.
    Click(window_, kStop);
    WaitUntilSilent();
    EXPECT_LT(Rms(RecordSink(800)), 0.01);
    auto [st1, st2] = ShotsApart(500);
    EXPECT_TRUE(SameSpectrum(st1, st2));
    EXPECT_TRUE(SameGraph(st1, st2));
}

// The spectrum's columns on the screen that are not one bar picture: from
// the top black, then the bar's colours down to the bottom, with at most one
// white dot anywhere. The view sends only what changed in each frame; a
// piece that did not reach the screen leaves a stale dot or bar pixel.
std::vector<int> BrokenSpectrumColumns(const Image& img) {
    std::vector<int> broken;
    for (int x = 0; x < kSpecW; ++x) {
        int white = 0;
        bool inBar = false, ok = true;
        for (int y = 0; y < kSpecH && ok; ++y) {
            const std::uint32_t px = img.At(kSpecX0 + x, kSpecY0 + y);
            if (px == 0xFFFFFF) ok = ++white <= 1;
            else if (px != 0 && (px & 0xFF) == 0) inBar = true;  // the ramp's colours have no blue
            else ok = px == 0 && !inBar;
        }
        if (!ok) broken.push_back(x);

    }
    return broken;
}

// Music moves every bar in every frame: white noise, here, for the screen
// to show what the view drew.
TEST_F(EndToEnd, WhileNoisePlaysEveryColumnOfTheSpectrumOnTheScreenIsOneBarAndOneDot) {
    std::vector<float> noise(static_cast<std::size_t>(44100 * 4));
    unsigned seed = 7;
    for (float& v : noise) v = static_cast<float>(static_cast<int>((seed = seed * 1103515245u + 12345u) >> 16) % 2001 - 1000) / 4000.0f;
    const std::string path = dir_.file("noise.wav");
    constexpr int kFloatWav = 0x010000 | 0x0006;  // SF_FORMAT_WAV | SF_FORMAT_FLOAT
    ASSERT_TRUE(testsupport::writeSamples(path, kFloatWav, 44100, 1, noise));
    OpenFile(path);
    Click(window_, kPlay);
    ShotWhen([](const Image& img) { return SpectrumBarColumns(img).size() > 400; });
    for (int shot = 0; shot < 6; ++shot) {
        const Image img = Shot();
        const std::vector<int> broken = BrokenSpectrumColumns(img);
        EXPECT_EQ(broken.size(), 0u) << "shot " << shot << ": the first broken column is "
                                     << (broken.empty() ? -1 : broken.front());
        SleepMs(250);
    }
}

// On X11 each view has a window of its own, and the X server asks for its
// picture again when another window stops covering it: that repaint is a
// frame of the view (Paint), so the paused time graph moves on one column.
TEST_F(EndToEnd, UncoveringThePausedViewsDrawsAFrame) {
    OpenFile(tones_);
    Click(window_, kPlay);
    ShotWhen([](const Image& img) { return HasBarNear(img, 23) || HasBarNear(img, 60); });
    Click(window_, kPause);
    ASSERT_TRUE(WaitUntilStill(SameGraph));
    const int before = LeadingLine(Shot());
    ASSERT_GE(before, 0);
    ASSERT_LT(before, kGraphW - 2);  // not about to wrap

    ASSERT_TRUE(CoverAndUncover(window_, kGraphX0, kGraphY0, kGraphW, kGraphH));
    const Image after = ShotWhen([&](const Image& img) { return LeadingLine(img) != before; });
    EXPECT_EQ(LeadingLine(after), before + 1);
    // Nothing else moves it afterwards: one uncover, one frame.
    auto [u1, u2] = ShotsApart(500);
    EXPECT_EQ(LeadingLine(u2), before + 1);
}

TEST_F(EndToEnd, TheEndOfAFileStopsTheRefresh) {
    OpenFile(shortTone_);
    Click(window_, kPlay);
    Image playing = ShotWhen([](const Image& img) { return HasBarNear(img, 23); });
    EXPECT_TRUE(HasBarNear(playing, 23));
    // The file is 1.5 s long; its end switches the views off.
    WaitForBlankViews();
    ExpectRefreshStoppedByTheEnd();
    EXPECT_LT(Rms(RecordSink(600)), 0.01);
    EXPECT_TRUE(app_.Running());
}

// The formats that FFmpeg reads (the program loads it for the first of
// them), each opened in the dialog, played, heard at the sink, and played to
// its end, which switches the views off.
TEST_F(EndToEnd, AnAacM4aAWebmOpusAndAWavPackFilePlayToTheirEndsAndAreHeard) {
    const testsupport::Encoding encodings[] = {{"aac", "ipod", 44100, 1}, {"libopus", "webm", 48000, 1},
                                               {"wavpack", "wv", 44100, 1}};
    const char* names[] = {"tone.m4a", "tone.webm", "tone.wv"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        const testsupport::Encoding& e = encodings[i];
        const std::string path = dir_.file(names[i]);
        ASSERT_TRUE(testsupport::encodeWithFfmpeg(path, e, testsupport::toneFrames(e.rate, 1, e.rate * 3 / 2, kBand23Hz)));
        OpenFile(path);
        Click(window_, kPlay);
        EXPECT_TRUE(PollUntil([] { return Rms(RecordSink(300)) > 0.1; }, kSettleMs, 0)) << "nothing was heard";
        EXPECT_TRUE(HasBarNear(ShotWhen([](const Image& img) { return HasBarNear(img, 23); }), 23));
        // 1.5 s long: its end switches the views off, and nothing is heard.
        EXPECT_TRUE(WaitForBlankViews()) << "the end did not switch the views off";
        ExpectRefreshStoppedByTheEnd();
        EXPECT_LT(Rms(RecordSink(400)), 0.01);
        EXPECT_TRUE(app_.Running());
    }
}

// Closing the window while a file sounds ends the program at once: nothing
// waits for the sound server's queue to play out or for a decoder. The time
// is printed (the machine is shared: the bound is generous, not a target).
TEST_F(EndToEnd, ClosingTheWindowWhileAFilePlaysEndsTheProgramPromptly) {
    OpenFile(tones_);
    Click(window_, kPlay);
    ASSERT_TRUE(PollUntil([] { return Rms(RecordSink(800)) > 0.1; }, kSettleMs, 0)) << "nothing was heard";
    const auto closed = std::chrono::steady_clock::now();
    ASSERT_TRUE(CloseWindow(window_));
    EXPECT_EQ(app_.WaitExit(10000), 0);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closed);
    std::printf("the program ended %lld ms after its window was closed while playing\n",
                static_cast<long long>(ms.count()));
}

TEST_F(EndToEnd, WhenTheSoundServerDiesTheProgramPlaysOnSilentlyAndClosingTheWindowEndsIt) {
    if (!PrivateSoundServer::Available()) GTEST_SKIP() << "pulseaudio is not installed";
    // The program on a sound server of this test's own, which it can kill.
    PrivateSoundServer server;
    ASSERT_TRUE(server.Start());
    app_.Stop();
    app_ = Process({KELVARA_BINARY}, dir_.file("kelvara-loss.log"),
                   {"QT_QPA_PLATFORM=xcb", "PULSE_SERVER=" + server.Address()});
    window_ = FindWindow("^Kelvara$");
    ASSERT_FALSE(window_.empty()) << "the window did not appear";
    ASSERT_TRUE(WaitForBlankViews());
    PollUntil([&] { return server.PlaybackStreams() == 1; }, kSettleMs);
    ASSERT_EQ(server.PlaybackStreams(), 1);
    OpenFile(shortTone_);
    Click(window_, kPlay);
    ShotWhen([](const Image& img) { return HasBarNear(img, 23); });

    server.Kill();
    // The file (1.5 s) plays out without sound, and its end stops the refresh as always.
    WaitForBlankViews();
    ExpectRefreshStoppedByTheEnd();
    // The window still answers: the file opens and plays again, and the
    // displays follow it, silent as it is.
    OpenFile(shortTone_);
    Click(window_, kPlay);
    EXPECT_TRUE(HasBarNear(ShotWhen([](const Image& img) { return HasBarNear(img, 23); }), 23));
    EXPECT_TRUE(app_.Running());

    // Closed as with the title bar's button: the program ends normally.
    ASSERT_TRUE(CloseWindow(window_));
    EXPECT_EQ(app_.WaitExit(10000), 0);
}

}  // namespace
