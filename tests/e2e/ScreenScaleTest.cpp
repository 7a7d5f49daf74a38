// The views as the screen shows them where users have them: X11 at a
// device pixel ratio other than 1 (QT_SCALE_FACTOR 2 and 1.5), natively on
// Wayland (weston, at output scale 1 and 2), and uncovered after part of
// them was covered. The real program, driven from outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Desktop.h"
#include "TempDir.h"
#include "TestMedia.h"

using namespace desktop;
using namespace windowlayout;

namespace {

constexpr std::uint32_t kBottom = 0x028100;  // the time graph's background
constexpr double kBand23Hz = 23 * 44100.0 / 1024;
constexpr int kSettleMs = 8000;

bool IsRamp(std::uint32_t px) {  // a colour of the ramp: red, some green, no blue
    return (px & 0xFF) == 0 && (px & 0xFFFF00) != 0;
}

// A view's picture in logical pixels, read from a screenshot in device
// pixels: logical pixel (x, y) of a view is the device pixel where its
// block starts, round(x * scale) from the view's own corner, which Qt puts
// at round(left * scale) of the window.
struct View {
    Area area;
    Image logical;
};

View Logical(const Image& shot, const Area& a, int originX = 0, int originY = 0) {
    View v{a, {}};
    v.logical.width = a.width;
    v.logical.height = a.height;
    v.logical.rgb.resize(static_cast<std::size_t>(a.width) * a.height * 3);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const std::uint32_t px = shot.At(originX + ToDevice(a.x) + ToDevice(x), originY + ToDevice(a.y) + ToDevice(y));
            const std::size_t i = (static_cast<std::size_t>(y) * a.width + x) * 3;
            v.logical.rgb[i] = static_cast<std::uint8_t>(px >> 16);
            v.logical.rgb[i + 1] = static_cast<std::uint8_t>(px >> 8);
            v.logical.rgb[i + 2] = static_cast<std::uint8_t>(px);
        }
    return v;
}

// Device pixels of the view that differ from their logical pixel's block
// colour: every logical pixel must be one block of one colour, of the
// device pixels from round(x * scale) to round((x + 1) * scale).
int PixelsOutsideTheirBlock(const Image& shot, const View& v, int originX = 0, int originY = 0) {
    int wrong = 0;
    for (int y = 0; y < v.area.height; ++y)
        for (int x = 0; x < v.area.width; ++x) {
            const std::uint32_t colour = v.logical.At(x, y);
            for (int dy = ToDevice(y); dy < ToDevice(y + 1); ++dy)
                for (int dx = ToDevice(x); dx < ToDevice(x + 1); ++dx)
                    wrong += shot.At(originX + ToDevice(v.area.x) + dx, originY + ToDevice(v.area.y) + dy) != colour;
        }
    return wrong;
}

// Columns of the spectrum that are not one bar: black from the top, then
// ramp colours to the bottom, at most one white dot anywhere.
int BrokenSpectrumColumns(const Image& spectrum) {
    int broken = 0;
    for (int x = 0; x < spectrum.width; ++x) {
        int white = 0;
        bool inBar = false, ok = true;
        for (int y = 0; y < spectrum.height && ok; ++y) {
            const std::uint32_t px = spectrum.At(x, y);
            if (px == 0xFFFFFF) ok = ++white <= 1;
            else if (px != 0 && (px & 0xFF) == 0) inBar = true;
            else ok = px == 0 && !inBar;
        }
        broken += !ok;
    }
    return broken;
}

bool HasBarNear(const Image& spectrum, int band) {
    const int column = band * spectrum.width / 512;
    for (int x = std::max(column - 2, 0); x <= std::min(column + 2, spectrum.width - 1); ++x)
        if (IsRamp(spectrum.At(x, spectrum.height - 20))) return true;
    return false;
}

// The time graph's black columns, and whether each is black from top to bottom.
std::vector<int> BlackColumns(const Image& graph, bool* whole) {
    std::vector<int> columns;
    *whole = true;
    for (int x = 0; x < graph.width; ++x) {
        int black = 0;
        for (int y = 0; y < graph.height; ++y) black += graph.At(x, y) == 0;
        if (black > 0) {
            columns.push_back(x);
            *whole = *whole && black == graph.height;
        }
    }
    return columns;
}

// Pixels of the time graph that are neither the ramp nor its leading line:
// where the view would be transparent or left unpainted.
int ForeignGraphPixels(const Image& graph) {
    bool whole = false;
    const std::vector<int> lines = BlackColumns(graph, &whole);
    int foreign = 0;
    for (int y = 0; y < graph.height; ++y)
        for (int x = 0; x < graph.width; ++x) {
            const std::uint32_t px = graph.At(x, y);
            foreign += !(IsRamp(px) || (px == 0 && lines.size() == 1 && x == lines.front()));
        }
    return foreign;
}

// The picture of the playing tone, paused: bars near band 23 in the
// spectrum, every column one bar; in the time graph one whole leading line
// and only ramp colours elsewhere.
// (A repaint while paused draws a frame of silence: no bars, the dots fall.)
void ExpectPausedTone(const View& spectrum, const View& graph, const std::string& where, bool bars = true) {
    if (bars) {
        EXPECT_TRUE(HasBarNear(spectrum.logical, 23)) << where;
    }
    EXPECT_EQ(BrokenSpectrumColumns(spectrum.logical), 0) << where;
    bool whole = false;
    EXPECT_EQ(BlackColumns(graph.logical, &whole).size(), 1u) << where;
    EXPECT_TRUE(whole) << where << ": the leading line is broken";
    EXPECT_EQ(ForeignGraphPixels(graph.logical), 0) << where;
    // Band 23 shows in the graph's rows 46 and 47 (256 band rows on 512).
    int coloured = 0;
    for (int x = 0; x < graph.logical.width; ++x) coloured += graph.logical.At(x, 46) != kBottom;
    EXPECT_GT(coloured, 5) << where;
}

void SaveImage(const Image& img, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    std::fprintf(f, "P6\n%d %d\n255\n", img.width, img.height);
    std::fwrite(img.rgb.data(), 1, img.rgb.size(), f);
    std::fclose(f);
    std::printf("picture kept in %s\n", path.c_str());
}

class ScreenFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !std::getenv("PULSE_SERVER"))
            GTEST_SKIP() << "needs the display and sound server that scripts/test starts";
        tone_ = dir_.file("tone.wav");
        testsupport::ToneSpec spec;
        spec.channels = 2;
        spec.seconds = 60.0;
        spec.frequency = kBand23Hz;
        ASSERT_TRUE(testsupport::writeTone(tone_, spec));
    }
    void TearDown() override {
        app_.Stop();
        SetScale(1.0);
    }
    // Takes pictures with `shoot` until `shows` holds (at most kSettleMs); the last one.
    static Image Until(const std::function<Image()>& shoot, const std::function<bool(const Image&)>& shows) {
        Image img;
        PollUntil([&] { return !(img = shoot()).rgb.empty() && shows(img); }, kSettleMs, 100);
        return img;
    }
    // Until two pictures in a row show the same views: paused, settled.
    static Image UntilStill(const std::function<Image()>& shoot, int originX = 0, int originY = 0) {
        Image last = shoot(), now;
        PollUntil(
            [&] {
                now = shoot();
                const bool still = !now.rgb.empty() && now.width == last.width && now.height == last.height &&
                                   Logical(now, kSpectrum, originX, originY).logical.rgb ==
                                       Logical(last, kSpectrum, originX, originY).logical.rgb &&
                                   Logical(now, kTimeGraph, originX, originY).logical.rgb ==
                                       Logical(last, kTimeGraph, originX, originY).logical.rgb;
                last = now;
                return still;
            },
            kSettleMs, 150);
        return now;
    }
    static bool Blank(const Image& img, int originX = 0, int originY = 0) {
        if (img.width < originX + ToDevice(kTimeGraph.x + kTimeGraph.width)) return false;
        const View spectrum = Logical(img, kSpectrum, originX, originY), graph = Logical(img, kTimeGraph, originX, originY);
        for (int y = 0; y < kSpectrum.height; ++y)
            for (int x = 0; x < kSpectrum.width; ++x)
                if (spectrum.logical.At(x, y) != 0) return false;
        for (int y = 0; y < kTimeGraph.height; ++y)
            for (int x = 0; x < kTimeGraph.width; ++x)
                if (graph.logical.At(x, y) != kBottom) return false;
        return true;
    }

    testsupport::TempDir dir_{"screen"};
    std::string tone_;
    Process app_;
};

class ScaledX11 : public ScreenFixture, public ::testing::WithParamInterface<double> {};

// QT_SCALE_FACTOR 2 and 1.5 on X11: each view fills its whole panel, and
// every logical pixel is one block of device pixels (at 2 a 2x2 block), so
// the picture read back in logical pixels is the one the views draw at 1x:
// one bar and at most one dot in every spectrum column, one whole leading
// line in the time graph.
TEST_P(ScaledX11, EachViewFillsItsPanelWithItsPictureEnlargedInBlocks) {
    const double scale = GetParam();
    SetScale(scale);
    app_ = Process({KELVARA_BINARY}, dir_.file("kelvara.log"),
                   {"QT_QPA_PLATFORM=xcb", "QT_SCALE_FACTOR=" + std::to_string(scale)});
    const std::string window = FindWindow("^Kelvara$");
    ASSERT_FALSE(window.empty());
    auto shoot = [&] { return Screenshot(window); };
    const Image blank = Until(shoot, [](const Image& img) { return Blank(img); });
    ASSERT_TRUE(Blank(blank)) << "the switched-off views do not fill their panels";
    EXPECT_EQ(PixelsOutsideTheirBlock(blank, Logical(blank, kSpectrum)), 0);
    EXPECT_EQ(PixelsOutsideTheirBlock(blank, Logical(blank, kTimeGraph)), 0);

    ASSERT_TRUE(OpenFile(window, tone_));
    Click(window, kPlay);
    Until(shoot, [](const Image& img) { return HasBarNear(Logical(img, kSpectrum).logical, 23); });
    Click(window, kPause);
    const Image paused = UntilStill(shoot);
    const View spectrum = Logical(paused, kSpectrum), graph = Logical(paused, kTimeGraph);
    EXPECT_EQ(PixelsOutsideTheirBlock(paused, spectrum), 0);
    EXPECT_EQ(PixelsOutsideTheirBlock(paused, graph), 0);
    ExpectPausedTone(spectrum, graph, "scale " + std::to_string(scale));
}

INSTANTIATE_TEST_SUITE_P(Ratios, ScaledX11, ::testing::Values(2.0, 1.5));

// Half of the paused views covered, then uncovered: the repaint draws a
// frame (the dots fall, the leading line moves on), and all of it reaches
// the screen, not only the half that was covered: the picture is the one a
// repaint of the whole shows, one whole leading line and one bar and dot a
// column.
TEST_F(ScreenFixture, AHalfCoveredPausedViewUncoveredShowsTheWholeNewFrame) {
    app_ = Process({KELVARA_BINARY}, dir_.file("kelvara.log"), {"QT_QPA_PLATFORM=xcb"});
    const std::string window = FindWindow("^Kelvara$");
    ASSERT_FALSE(window.empty());
    auto shoot = [&] { return Screenshot(window); };
    ASSERT_TRUE(Blank(Until(shoot, [](const Image& img) { return Blank(img); })));
    ASSERT_TRUE(OpenFile(window, tone_));
    Click(window, kPlay);
    Until(shoot, [](const Image& img) { return HasBarNear(Logical(img, kSpectrum).logical, 23); });
    Click(window, kPause);
    Image before = UntilStill(shoot);
    bool whole = false;
    const std::vector<int> line = BlackColumns(Logical(before, kTimeGraph).logical, &whole);
    ASSERT_EQ(line.size(), 1u);
    ASSERT_LT(line.front(), kTimeGraph.width - 4);  // not about to wrap

    // The lower half of both views, then (a full repaint) all of them.
    const int left = kSpectrum.x, right = kTimeGraph.x + kTimeGraph.width, half = kSpectrum.y + kSpectrum.height / 2;
    const struct {
        const char* name;
        int top;
    } covers[] = {{"half covered", half}, {"wholly covered", kSpectrum.y}};
    int expected = line.front();
    for (const auto& cover : covers) {
        ASSERT_TRUE(CoverAndUncover(window, left, cover.top, right - left, kTimeGraph.y + kTimeGraph.height - cover.top));
        ++expected;
        const Image after = Until(shoot, [&](const Image& img) {
            bool w = false;
            const std::vector<int> now = BlackColumns(Logical(img, kTimeGraph).logical, &w);
            return !now.empty() && now.back() >= expected;
        });
        ExpectPausedTone(Logical(after, kSpectrum), Logical(after, kTimeGraph), cover.name, false);
        if (HasFailure()) SaveImage(after, "/tmp/kelvara-screen-after.ppm");
        EXPECT_EQ(BlackColumns(Logical(after, kTimeGraph).logical, &whole), std::vector<int>{expected}) << cover.name;
    }
}

class WaylandFixture : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        if (IsSkipped()) return;
        if (desktop::Run({"sh", "-c", "command -v weston >/dev/null && command -v weston-screenshooter >/dev/null"}) != 0) {
            // In CI scripts/setup has run, so a missing compositor is a fault
            // of the set-up, not a machine without Wayland.
            if (std::getenv("CI") != nullptr) FAIL() << "weston is not installed: scripts/setup test should have";
            GTEST_SKIP() << "weston is not installed (scripts/setup test installs it)";
        }
    }
    // Whether the compositor's picture shows the window with its views
    // switched off; where (x0, y0: the window's client area). The shell puts
    // the window where it likes: found by the time graph's background, the
    // first pixel of that colour from the top left.
    static bool ShowsBlankViews(const Image& img, int* x0, int* y0) {
        *x0 = *y0 = -1;
        for (int y = 0; y < img.height && *x0 < 0; ++y)
            for (int x = 0; x < img.width && *x0 < 0; ++x)
                if (img.At(x, y) == kBottom) {
                    *x0 = x - ToDevice(kTimeGraph.x);
                    *y0 = y - ToDevice(kTimeGraph.y);
                }
        return *x0 >= 0 && *y0 >= 0 && Blank(img, *x0, *y0);
    }
    static std::string ReadText(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

class NativeWayland : public WaylandFixture, public ::testing::WithParamInterface<int> {};

// Natively on Wayland (weston's pixman renderer, output scale 1 and 2),
// without a seat (the headless back end), under weston's desktop shell with
// the program's own window frame: the switched-off views fill their panels
// opaque, in their exact colours (a view with alpha 0 would show the
// compositor's background in the time graph's place), every logical pixel a
// block of scale x scale; and the panels with the views in them are, pixel
// for pixel, what the same program shows on X11 at the same ratio (a view
// placed without the frame's offset, or by a pixel off, would not be).
TEST_P(NativeWayland, OnAHeadlessCompositorTheViewsAreOpaqueAndInTheirPanelsAsOnX11) {
    const int scale = GetParam();
    SetScale(scale);
    Compositor weston(Compositor::kHeadless, scale);
    ASSERT_TRUE(weston.Started());
    // The client's side of the protocol, for the app id it gives its window.
    std::vector<std::string> env = weston.ClientEnv();
    env.push_back("WAYLAND_DEBUG=1");
    app_ = Process({KELVARA_BINARY}, dir_.file("kelvara.log"), env, dir_.file("wayland.log"));
    auto shoot = [&] { return weston.Screenshot(); };
    int x0 = -1, y0 = -1;
    auto found = [&](const Image& img) { return ShowsBlankViews(img, &x0, &y0); };
    const Image blank = Until(shoot, found);
    ASSERT_TRUE(found(blank)) << "the views are not opaque or do not fill their panels";
    // The desktop entry's name (org.kelvara.Kelvara.desktop), by which the
    // compositor finds the window's icon and name.
    EXPECT_NE(ReadText(dir_.file("wayland.log")).find("set_app_id(\"org.kelvara.Kelvara\")"), std::string::npos);
    EXPECT_EQ(PixelsOutsideTheirBlock(blank, Logical(blank, kSpectrum, x0, y0), x0, y0), 0);
    EXPECT_EQ(PixelsOutsideTheirBlock(blank, Logical(blank, kTimeGraph, x0, y0), x0, y0), 0);

    app_.Stop();
    std::vector<std::string> x11Env = {"QT_QPA_PLATFORM=xcb"};
    if (scale != 1) x11Env.push_back("QT_SCALE_FACTOR=" + std::to_string(scale));
    app_ = Process({KELVARA_BINARY}, dir_.file("kelvara-x11.log"), x11Env);
    const std::string window = FindWindow("^Kelvara$");
    ASSERT_FALSE(window.empty());
    // The views may show before the rest of the window is painted.
    auto ready = [](const Image& img) { return Blank(img) && Painted(img); };
    const Image x11 = Until([&] { return Screenshot(window); }, ready);
    ASSERT_TRUE(ready(x11));
    // Both panels, their bevels and the form between them.
    const int left = ToDevice(kSpectrum.x - 1), top = ToDevice(kSpectrum.y - 1);
    const int right = ToDevice(kTimeGraph.x + kTimeGraph.width + 1), bottom = ToDevice(kTimeGraph.y + kTimeGraph.height + 1);
    ASSERT_LE(x0 + right, blank.width);
    ASSERT_LE(y0 + bottom, blank.height);
    int differ = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) differ += blank.At(x0 + x, y0 + y) != x11.At(x, y);
    EXPECT_EQ(differ, 0) << "the panels on Wayland differ from X11's";
    if (differ != 0) {
        SaveImage(blank, "/tmp/kelvara-screen-wayland.ppm");
        SaveImage(x11, "/tmp/kelvara-screen-x11.ppm");
    }
}

// Started as a desktop starts it, QT_QPA_PLATFORM unset, in a Wayland
// session: natively on Wayland when the compositor answers; on X11 (as on
// XWayland) when none does; quietly either way, nothing on stderr.
TEST_F(WaylandFixture, WithoutAPlatformSetItRunsNativelyOrOnX11Quietly) {
    Compositor weston(Compositor::kHeadless, 1);
    ASSERT_TRUE(weston.Started());
    std::vector<std::string> env = weston.ClientEnv();
    std::erase(env, "QT_QPA_PLATFORM=wayland");
    env.insert(env.end(), {"QT_QPA_PLATFORM=", "XDG_SESSION_TYPE=wayland"});
    app_ = Process({KELVARA_BINARY}, dir_.file("kelvara.log"), env, dir_.file("native.err"));
    int x0 = -1, y0 = -1;
    const Image shown = Until([&] { return weston.Screenshot(); }, [&](const Image& img) { return ShowsBlankViews(img, &x0, &y0); });
    EXPECT_TRUE(ShowsBlankViews(shown, &x0, &y0)) << "not shown natively on Wayland";
    EXPECT_TRUE(FindWindow("^Kelvara$", 1000).empty()) << "shown on X11";
    app_.Stop();
    EXPECT_EQ(ReadText(dir_.file("native.err")), "");

    env.push_back("WAYLAND_DISPLAY=kelvara-no-compositor");
    app_ = Process({KELVARA_BINARY}, dir_.file("kelvara.log"), env, dir_.file("x11.err"));
    const std::string window = FindWindow("^Kelvara$");
    ASSERT_FALSE(window.empty()) << "not shown on X11";
    EXPECT_TRUE(Blank(Until([&] { return Screenshot(window); }, [](const Image& img) { return Blank(img); })));
    app_.Stop();
    EXPECT_EQ(ReadText(dir_.file("x11.err")), "");
}

// The same compositor as a window on the test's X display, whose pointer
// and keyboard reach the program: the tone played and paused shows the same
// picture as on X11, opaque, enlarged in blocks at scale 2.
TEST_P(NativeWayland, PlayedAndPausedTheViewsShowTheirPictureOpaqueAtTheOutputsScale) {
    const int scale = GetParam();
    SetScale(scale);
    Compositor weston(Compositor::kOnX11, scale);
    ASSERT_TRUE(weston.Started());
    app_ = Process({KELVARA_BINARY}, dir_.file("kelvara.log"), weston.ClientEnv());
    auto shoot = [&] { return weston.Screenshot(); };
    const Image before = Until(shoot, [](const Image& img) { return Blank(img); });
    ASSERT_TRUE(Blank(before));
    const std::string& output = weston.XWindow();
    Click(output, kOpen);
    // The dialog covers the views until it closes.
    const Image dialog = Until(shoot, [](const Image& img) { return !Blank(img); });
    ASSERT_FALSE(Blank(dialog));
    // Where it is: what changed. The shell does not always give it the
    // keyboard (on a busy machine): a click on its title bar does, as a
    // user's would, and the name field keeps the focus inside it.
    int top = -1, left = dialog.width, right = -1;
    for (int y = 0; y < std::min(dialog.height, before.height); ++y)
        for (int x = 0; x < std::min(dialog.width, before.width); ++x)
            if (dialog.At(x, y) != before.At(x, y) && y >= ToDevice(36)) {  // below the buttons, which change
                if (top < 0) top = y;
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_GE(top, 0);
    // Typed again, over what is there, until it closes.
    bool closed = false;
    for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
        SleepMs(500);
        Click(output, (left + right) / 2, top + ToDevice(10));
        Key(output, "ctrl+a");
        TypeText(output, tone_);
        Key(output, "Return");
        closed = PollUntil([&] { return Blank(shoot()); }, 4000, 100);
    }
    if (!closed) SaveImage(shoot(), "/tmp/kelvara-screen-dialog.ppm");
    ASSERT_TRUE(closed) << "the dialog did not close";
    Click(output, kPlay);
    Until(shoot, [](const Image& img) { return HasBarNear(Logical(img, kSpectrum).logical, 23); });
    Click(output, kPause);
    const Image paused = UntilStill(shoot);
    const View spectrum = Logical(paused, kSpectrum), graph = Logical(paused, kTimeGraph);
    EXPECT_EQ(PixelsOutsideTheirBlock(paused, spectrum), 0);
    EXPECT_EQ(PixelsOutsideTheirBlock(paused, graph), 0);
    ExpectPausedTone(spectrum, graph, "Wayland scale " + std::to_string(scale));
}

// The graphics driver's libraries mapped into process `pid` (Mesa's EGL,
// its drivers, LLVM), one path a line; "" when there are none.
std::string DriverLibraries(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line, found;
    while (std::getline(maps, line)) {
        const std::size_t at = line.find('/');
        if (at == std::string::npos || found.find(line.substr(at)) != std::string::npos) continue;
        for (const char* part : {"/dri/", "libgallium", "libLLVM", "libEGL_mesa", "libglapi"})
            if (line.find(part, at) != std::string::npos) {
                found += line.substr(at) + "\n";
                break;
            }
    }
    return found;
}

// Presses the pointer at (x, y) of the output, drags it half way (which
// starts a move), then on to (x + dx, y + dy), and lets go.
void Drag(const std::string& output, int x, int y, int dx, int dy) {
    auto to = [&](int px, int py) {
        desktop::Run({"xdotool", "mousemove", "--window", output, std::to_string(px), std::to_string(py)});
        SleepMs(200);
    };
    to(x, y);
    desktop::Run({"xdotool", "mousedown", "1"});
    SleepMs(200);
    to(x + dx / 2, y + dy / 2);
    to(x + dx, y + dy);
    desktop::Run({"xdotool", "mouseup", "1"});
}

// Under weston's desktop shell, which draws no window frames (as GNOME's
// does not), the window has the program's own: caption and border of the
// layout's sizes around the client area. Its caption moves the window, a
// double click on it maximizes and restores it, its border resizes it, its
// close button ends the program. And none of Qt's decorations, which would load the graphics
// driver into the program.
TEST_P(NativeWayland, WhereTheCompositorDrawsNoFramesTheProgramsOwnFrameMovesMaximizesResizesAndClosesTheWindow) {
    const int scale = GetParam();
    SetScale(scale);
    constexpr int kBorder = 4, kCaption = 19, kButton = 17, kWidth = 870;  // the frame; the window's outer width
    Compositor weston(Compositor::kOnX11Desktop, scale);
    ASSERT_TRUE(weston.Started());
    app_ = Process({KELVARA_BINARY}, dir_.file("kelvara.log"), weston.ClientEnv());
    auto shoot = [&] { return weston.Screenshot(); };
    const std::string& output = weston.XWindow();
    // The pointer, which the compositor draws, off the window after each step.
    auto away = [&] {
        desktop::Run({"xdotool", "mousemove", "--window", output, std::to_string(ToDevice(995)), std::to_string(ToDevice(695))});
    };
    // A double click on the caption of the window whose client area is at (x, y).
    auto doubleClickCaption = [&](int x, int y) {
        desktop::Run({"xdotool", "mousemove", "--window", output, std::to_string(x + ToDevice(300)),
                      std::to_string(y - ToDevice(kCaption / 2 + 1)), "click", "--repeat", "2", "--delay", "80", "1"});
        away();
    };
    // Whether the client area shows where `wanted` says; where it was seen last.
    auto clientAt = [&](int* x, int* y, const std::function<bool(int, int)>& wanted) {
        const bool shown = PollUntil(
            [&] {
                const Image img = shoot();
                return !img.rgb.empty() && ShowsBlankViews(img, x, y) && wanted(*x, *y);
            },
            kSettleMs, 100);
        if (!shown) SaveImage(shoot(), "/tmp/kelvara-screen-frame.ppm");
        return shown;
    };
    int x0 = -1, y0 = -1;
    ASSERT_TRUE(clientAt(&x0, &y0, [](int, int) { return true; }));
    EXPECT_EQ(DriverLibraries(app_.Pid()), "");
    // Dragged from the caption's middle, left of the buttons.
    const int dx = ToDevice(40), dy = ToDevice(30);
    Drag(output, x0 + ToDevice(300), y0 - ToDevice(kCaption / 2 + 1), dx, dy);
    away();
    int x1 = -1, y1 = -1;
    EXPECT_TRUE(clientAt(&x1, &y1, [&](int x, int y) { return x == x0 + dx && y == y0 + dy; }))
        << "dragged by its caption, the window went to " << x1 << ", " << y1 << " from " << x0 << ", " << y0;

    // Maximized: the frame at the output's top-left corner.
    doubleClickCaption(x1, y1);
    int x2 = -1, y2 = -1;
    EXPECT_TRUE(clientAt(&x2, &y2, [&](int x, int y) { return x == ToDevice(kBorder) && y == ToDevice(kBorder + kCaption); }))
        << "double-clicked on its caption, the window's client area went to " << x2 << ", " << y2;
    doubleClickCaption(x2, y2);
    int x3 = -1, y3 = -1;
    EXPECT_TRUE(clientAt(&x3, &y3, [&](int x, int y) { return x == x1 && y == y1; }))
        << "double-clicked again, the window's client area went to " << x3 << ", " << y3;

    // Its right border dragged by 60 pixels: the buttons go with it, and
    // where the close button was the caption shows.
    const int left = x3 - ToDevice(kBorder), top = y3 - ToDevice(kBorder + kCaption);
    const int wider = 60, captionMiddle = top + ToDevice(kBorder + kCaption / 2);
    Drag(output, left + ToDevice(kWidth) - ToDevice(2), top + ToDevice(300), ToDevice(wider), 0);
    away();
    std::uint32_t caption = 0, beyond = 1;
    EXPECT_TRUE(PollUntil(
        [&] {
            const Image img = shoot();
            if (img.width <= left + ToDevice(kWidth)) return false;
            caption = img.At(x3 + ToDevice(300), captionMiddle);
            beyond = img.At(left + ToDevice(kWidth - kBorder - 2 - kButton / 2), captionMiddle);
            return caption == beyond;
        },
        kSettleMs, 100))
        << "dragged by its right border, the window did not grow: " << std::hex << beyond
        << " where the close button was, the caption " << caption;

    // The close button: the caption's rightmost, 2 pixels from its end.
    desktop::Run({"xdotool", "mousemove", "--window", output,
                  std::to_string(left + ToDevice(kWidth + wider - kBorder - 2 - kButton / 2)),
                  std::to_string(captionMiddle), "click", "1"});
    EXPECT_EQ(app_.WaitExit(5000), 0) << "the close button did not end the program";
}

INSTANTIATE_TEST_SUITE_P(OutputScales, NativeWayland, ::testing::Values(1, 2));

}  // namespace
