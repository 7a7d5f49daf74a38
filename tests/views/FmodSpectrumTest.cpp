// The spectrum view: bar tops on both scales, peak dots, blanking, nil
// spectra and sizes, checked pixel by pixel (the FFT unit: ViewFftUnitTest).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "FmodFake.h"
#include "FmodSpectrum.h"
#include "LibrarySpectrum.h"
#include "TestMagnitudes.h"
#include "ViewProbe.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The view with its fields open to the tests.
struct Spectrum : ViewProbe<TFmodSpectrum> {
    using TFmodSpectrum::FBuffer;
    using TFmodSpectrum::FDrawRect;
    using TFmodSpectrum::FGraphHeight;
    using TFmodSpectrum::FLinearDivisor;
    using TFmodSpectrum::FLinearFactor;
    using TFmodSpectrum::FLogDivisor;
    using TFmodSpectrum::FLogFactor;
    using TFmodSpectrum::FPalette;
    using TFmodSpectrum::FPaletteBitmap;
    using TFmodSpectrum::FPeaks;
    using TFmodSpectrum::FSpectrum;
};

class SpectrumView : public ::testing::Test {
protected:
    void SetUp() override {
        fmodfake::Reset();
        spectrum_.Publish();
    }
    void TearDown() override { fmodfake::Reset(); }

    // A buffer column as a bar with its top at `top` and its dot at dotRow
    // must look: the dot white, the palette from max(top, 0) to the last row
    // that the buffer and the strip share, black elsewhere.
    static void ExpectColumn(const Spectrum& view, int column, int top, int dotRow, const std::string& what) {
        const int rows = view.FGraphHeight;
        const int barEnd = std::min(rows, 512);
        int wrong = 0;
        for (int r = 0; r < rows && wrong < 3; ++r) {
            TColor expected = clBlack;
            if (r == dotRow)
                expected = clWhite;
            else if (r >= std::max(top, 0) && r < barEnd)
                expected = view.FPalette[r];
            if (view.Buffer(column, r) != expected) {
                ++wrong;
                ADD_FAILURE() << what << ": column " << column << " row " << r << " is " << std::hex
                              << view.Buffer(column, r) << ", expected " << expected;
            }
        }
    }
    static bool ColumnHasWhite(const Spectrum& view, int column) {
        for (int r = 0; r < view.FBuffer->Height(); ++r)
            if (view.Buffer(column, r) == clWhite) return true;
        return false;
    }

    LibrarySpectrum spectrum_;
};

TEST_F(SpectrumView, ConstructionLeavesAnEnabled100By100ViewWithTheFftUnitOn) {
    Spectrum view;
    EXPECT_TRUE(view.Enabled());
    EXPECT_EQ(view.Width(), 100);
    EXPECT_EQ(view.Height(), 100);
    EXPECT_EQ(view.Color(), clBlack);
    EXPECT_TRUE(view.FLogScale);
    EXPECT_EQ(view.FGraphHeight, 100);
    EXPECT_EQ(view.FBuffer->Width(), 512);
    EXPECT_EQ(view.FBuffer->Height(), 100);
    EXPECT_EQ(view.FBuffer->PixelFormat(), pf32bit);
    EXPECT_EQ(view.FDrawRect, Rect(0, 0, 100, 100));
    EXPECT_EQ(view.FLogDivisor, 10.0f);
    EXPECT_EQ(view.FLinearDivisor, 1.0f);
    EXPECT_EQ(view.FLogFactor, 10.0f);
    EXPECT_EQ(view.FLinearFactor, 100.0f);
    EXPECT_EQ(view.FPeaks, std::vector<int>(512, 98));
    EXPECT_EQ(view.FSpectrum, nullptr);
    ASSERT_EQ(view.FPalette.size(), 512u);
    EXPECT_EQ(view.FPalette[0], RGB(255, 0, 0));
    EXPECT_EQ(view.FPalette[511], RGB(0, 128, 0));
    EXPECT_EQ(view.FPaletteBitmap->Width(), 1);
    EXPECT_EQ(view.FPaletteBitmap->Height(), 512);
    for (int r = 0; r < 512; ++r) EXPECT_EQ(view.FPaletteBitmap->Canvas()->GetPixel(0, r), view.FPalette[r]);
    EXPECT_EQ(fmodfake::Calls(), (std::vector<std::string>{"FSOUND_DSP_GetFFTUnit()", "FSOUND_DSP_SetActive(12288,-1)"}));
}

TEST_F(SpectrumView, ResizeFollowsTheHeightAndKeepsWidthPaletteAndPeaks) {
    Spectrum view;
    view.SetBounds(0, 0, 300, 200);
    EXPECT_EQ(view.FGraphHeight, 200);
    EXPECT_EQ(view.FBuffer->Width(), 512);
    EXPECT_EQ(view.FBuffer->Height(), 200);
    EXPECT_EQ(view.FDrawRect, Rect(0, 0, 300, 200));
    EXPECT_EQ(view.FLogFactor, 20.0f);
    EXPECT_EQ(view.FLinearFactor, 200.0f);
    EXPECT_EQ(view.FPeaks, std::vector<int>(512, 98));
    EXPECT_EQ(view.FPalette.size(), 512u);
    EXPECT_EQ(view.FPaletteBitmap->Height(), 512);

    view.SetBounds(0, 0, 510, 511);
    EXPECT_EQ(view.FLogFactor, 51.1f);
    EXPECT_EQ(view.FLinearFactor, 511.0f);
    view.SetHeight(512);
    EXPECT_EQ(view.FLogFactor, 51.2f);
    EXPECT_EQ(view.FLinearFactor, 512.0f);
}

struct BarCase {
    float magnitude;
    int logTop, linearTop;
};

TEST_F(SpectrumView, BarTopsOnBothScalesAtHeight511) {
    // Band k shows case k; every other band is silent.
    const BarCase cases[] = {
        {0.0f, 511, 511},      {1e-4f, 475, 510},      {1e-3f, 357, 505},   {0.01f, 240, 459},
        {0.05f, 158, 255},     {0.1f, 122, 511},       {0.2f, 87, -511},    {0.5f, 40, -2044},
        {1.0f, 4, -4599},      {1.1f, 511, -5110},     {1.2f, -4, -5621},   {2.0f, -30, -9709},
        {1e-6f, 510, 510},     {4.95e-5f, 511, 510},   {-0.0f, 511, 511},   {-1.0f, 511, 511},
        {kNaN, 511, 511},      {-std::numeric_limits<float>::infinity(), 511, 511},
    };
    const int n = static_cast<int>(std::size(cases));
    for (int k = 0; k < n; ++k) spectrum_.Set(k, cases[k].magnitude);

    for (const bool logScale : {true, false}) {
        Spectrum view;
        view.SetBounds(0, 0, 512, 511);
        view.Reset();  // dots at row 509
        view.FLogScale = logScale;
        view.DrawFrame();
        EXPECT_EQ(view.FSpectrum, spectrum_.Data());
        for (int k = 0; k < n; ++k) {
            const int top = logScale ? cases[k].logTop : cases[k].linearTop;
            const std::string what = std::string(logScale ? "log " : "linear ") + std::to_string(cases[k].magnitude);
            const int dot = std::min(509, top);
            ExpectColumn(view, k, top, dot, what);
            EXPECT_EQ(view.FPeaks[k], dot + 2) << what;
        }
        ExpectColumn(view, n, 511, 509, "silent band");
        // 1:1 onto a control as wide as the buffer.
        EXPECT_EQ(view.ScreenPixels(), view.BufferPixels());
    }
}

TEST_F(SpectrumView, RisingBarPushesTheDotUpAndTheDotFallsTwoRowsAFrame) {
    Spectrum view;
    view.SetBounds(0, 0, 512, 511);
    view.Reset();
    spectrum_.Set(0, 0.5f);  // top 40
    view.DrawFrame();
    ExpectColumn(view, 0, 40, 40, "pushed up");
    spectrum_.Set(0, 1e-4f);  // top 475: the dot falls from 42 onwards
    for (int frame = 0; frame < 5; ++frame) {
        view.DrawFrame();
        ExpectColumn(view, 0, 475, 42 + 2 * frame, "falling");
    }
    spectrum_.Set(0, 1.0f);  // top 4, above the dot
    view.DrawFrame();
    ExpectColumn(view, 0, 4, 4, "pushed up again");
    spectrum_.Set(0, 1e-4f);
    for (int frame = 0; frame < 300; ++frame) view.DrawFrame();
    ExpectColumn(view, 0, 475, 475, "resting on the bar");
}

TEST_F(SpectrumView, DotAboveTheTopIsHiddenAndShowsAtTheTopEdgeWhenFalling) {
    Spectrum view;
    view.SetBounds(0, 0, 512, 511);
    view.Reset();
    spectrum_.Set(0, 2.0f);  // top -30: the whole column, the dot out of sight
    for (int frame = 0; frame < 3; ++frame) {
        view.DrawFrame();
        ExpectColumn(view, 0, -30, -30, "beyond the top");
    }
    EXPECT_EQ(view.FPeaks[0], -28);
    spectrum_.Set(0, 0.0f);
    for (int frame = 1; frame <= 14; ++frame) {
        view.DrawFrame();
        EXPECT_FALSE(ColumnHasWhite(view, 0)) << "frame " << frame;
    }
    view.DrawFrame();
    ExpectColumn(view, 0, 511, 0, "dot reaches the top edge");
}

TEST_F(SpectrumView, DotOfAnEmptyBarFallsPastTheBottomEdge) {
    Spectrum view;
    view.SetBounds(0, 0, 512, 511);
    view.Reset();
    view.DrawFrame();
    ExpectColumn(view, 0, 511, 509, "last visible row");
    // An empty bar's top is FGraphHeight: the dot sinks just below the edge and stays there.
    for (int frame = 2; frame <= 50; ++frame) {
        view.DrawFrame();
        EXPECT_FALSE(ColumnHasWhite(view, 0)) << "frame " << frame;
        EXPECT_EQ(view.FPeaks[0], 513) << "frame " << frame;
    }
    spectrum_.Set(0, 0.01f);  // a bar rising above the dot catches it again
    view.DrawFrame();
    ExpectColumn(view, 0, 240, 240, "caught");
}

TEST_F(SpectrumView, NilSpectrumKeepsThePictureAndThePeaks) {
    Spectrum view;
    view.SetBounds(0, 0, 510, 511);
    spectrum_.Set(3, 0.1f);
    view.DrawFrame();
    const auto picture = view.ScreenPixels();
    const auto peaks = view.FPeaks;

    fmodfake::SetSpectrum(nullptr);
    view.DrawFrame();
    EXPECT_EQ(view.FSpectrum, nullptr);
    EXPECT_EQ(view.ScreenPixels(), picture);
    EXPECT_EQ(view.FPeaks, peaks);
    EXPECT_EQ(view.BufferPixels(), Uniform(512, 511, clBlack));  // cleared, not shown

    spectrum_.Publish();
    view.DrawFrame();
    EXPECT_NE(view.ScreenPixels(), picture);  // the dots moved on
}

TEST_F(SpectrumView, DisabledFrameBlanksTheWholeControlAndReadsNothing) {
    Spectrum view;
    view.SetBounds(30, 40, 200, 150);  // away from the origin: its own coordinates still count
    spectrum_.Fill(0.05f);
    view.DrawFrame();
    ASSERT_NE(view.ScreenPixels(), Uniform(200, 150, clBlack));
    const auto buffer = view.BufferPixels();
    const auto peaks = view.FPeaks;

    view.SetEnabled(false);
    const int reads = fmodfake::Count("FSOUND_DSP_GetSpectrum");
    view.DrawFrame();
    EXPECT_EQ(view.ScreenPixels(), Uniform(200, 150, clBlack));
    EXPECT_EQ(fmodfake::Count("FSOUND_DSP_GetSpectrum"), reads);
    EXPECT_EQ(view.BufferPixels(), buffer);
    EXPECT_EQ(view.FPeaks, peaks);
}

TEST_F(SpectrumView, ResetBlanksRestoresTheDotsAndTheEnabledState) {
    Spectrum view;
    view.SetBounds(0, 0, 510, 511);
    spectrum_.Fill(0.5f);
    view.DrawFrame();
    fmodfake::ClearCalls();

    view.Reset();
    EXPECT_EQ(view.ScreenPixels(), Uniform(510, 511, clBlack));
    EXPECT_EQ(view.FPeaks, std::vector<int>(512, 509));
    EXPECT_TRUE(view.Enabled());
    EXPECT_EQ(fmodfake::Calls(), (std::vector<std::string>{"FSOUND_DSP_GetFFTUnit()", "FSOUND_DSP_SetActive(12288,-1)"}));

    view.SetEnabled(false);
    fmodfake::ClearCalls();
    view.Reset();
    EXPECT_FALSE(view.Enabled());
    EXPECT_EQ(fmodfake::Count("FSOUND_DSP"), 0);
}

TEST_F(SpectrumView, LayoutSizeShrinksColumnsAndCopiesRows1To1) {
    Spectrum view;
    view.SetBounds(0, 0, 510, 511);
    view.Reset();
    for (int i = 0; i < 512; ++i) spectrum_.Set(i, 1e-4f * static_cast<float>(1 + i));
    view.DrawFrame();
    // Each control column is one whole buffer column (nearest neighbour).
    for (int x = 0; x < 510; ++x) {
        const int source = static_cast<int>((2LL * x + 1) * 512 / (2 * 510));
        for (int y = 0; y < 511; ++y)
            ASSERT_EQ(view.Screen(x, y), view.Buffer(source, y)) << x << "," << y;
    }
}

TEST_F(SpectrumView, ControlTallerThanThePaletteLeavesTheRowsBelowBlack) {
    Spectrum view;
    view.SetBounds(0, 0, 512, 600);
    view.Reset();             // dots at 598
    spectrum_.Set(0, 2.0f);   // top -35: palette rows 0 to 511 only
    spectrum_.Set(1, 1e-6f);  // y beyond the height: top 599, below the palette
    view.DrawFrame();
    EXPECT_EQ(view.FGraphHeight, 600);
    ExpectColumn(view, 0, -35, -35, "full bar");
    ExpectColumn(view, 1, 599, 598, "top beyond the palette");
    ExpectColumn(view, 2, 600, 598, "silent");
    EXPECT_EQ(view.Screen(0, 511), view.FPalette[511]);
    EXPECT_EQ(view.Screen(0, 512), clBlack);
}

// The bar top as the extended-precision formula gives it, after the bounds
// of a frame (0 becomes an empty bar, beyond the height the last row).
int ReferenceTop(float magnitude, bool logScale, int height, float logFactor, float linearFactor) {
    const long double v = magnitude >= 0.0f ? magnitude : 0.0f;
    const long double y = logScale ? height - std::log(v * 20000.0L) * logFactor : height - linearFactor * v * 10.0L;
    const float yf = static_cast<float>(y);
    int top = 0;
    if (std::isfinite(yf)) {
        if (yf <= static_cast<float>(std::numeric_limits<int>::min())) top = std::numeric_limits<int>::min();
        else if (yf >= static_cast<float>(std::numeric_limits<int>::max())) top = std::numeric_limits<int>::max();
        else top = static_cast<int>(yf);
    }
    if (top == 0) top = height;
    if (top > height) top = height - 1;
    return top;
}

// Magnitudes beside where the bar top crosses each row on either scale, and
// magnitudes spread over the whole range.
std::vector<float> MagnitudesAroundRows(int height, float logFactor, float linearFactor) {
    std::vector<float> out;
    for (int row = -60; row <= height + 4; ++row) {
        const long double logEdge = std::exp((height - row) / static_cast<long double>(logFactor)) / 20000.0L;
        const long double linearEdge = (height - row) / (linearFactor * 10.0L);
        AddBesideEdge(out, logEdge);
        if (linearEdge >= 0.0L) AddBesideEdge(out, linearEdge);
    }
    AddSpread(out, 3000, 12345);
    return out;
}

TEST_F(SpectrumView, BarTopsBesideEveryRowEdgeFollowTheExtendedPrecisionFormula) {
    for (const int height : {511, 200}) {
        for (const bool logScale : {true, false}) {
            Spectrum view;
            view.SetBounds(0, 0, 512, height);
            view.FLogScale = logScale;
            const std::vector<float> magnitudes = MagnitudesAroundRows(height, view.FLogFactor, view.FLinearFactor);
            for (std::size_t first = 0; first < magnitudes.size(); first += 512) {
                view.Reset();  // every dot at height - 2
                for (int i = 0; i < 512; ++i)
                    spectrum_.Set(i, magnitudes[std::min(first + static_cast<std::size_t>(i), magnitudes.size() - 1)]);
                view.DrawFrame();
                for (int i = 0; i < 512; ++i) {
                    const float m = spectrum_.Data()[i];
                    const int top = ReferenceTop(m, logScale, height, view.FLogFactor, view.FLinearFactor);
                    const std::string what = std::string(logScale ? "log " : "linear ") + std::to_string(height) +
                                             " magnitude " + std::to_string(m);
                    const int dot = std::min(height - 2, top);
                    ExpectColumn(view, i, top, dot, what);
                    ASSERT_EQ(view.FPeaks[static_cast<std::size_t>(i)], dot + 2) << what;
                }
                if (HasFailure()) return;
            }
        }
    }
}

}  // namespace

TEST_F(SpectrumView, AfterEveryFrameTheBufferIsAsIfDrawnWholeAndTheScreenShowsItStretched) {
    // The view draws again only the rows that changed in its buffer, and
    // copies only what changed onto the screen once the screen shows the
    // rest. The buffer must still be what drawing the whole frame gives (a
    // second view told the same, whose buffer is made new before every
    // frame by a resize, draws it whole), and the screen what one copy of
    // the whole buffer leaves.
    Spectrum view, whole;
    auto both = [&](auto&& step) {
        step(view);
        step(whole);
    };
    both([](Spectrum& v) { v.SetBounds(0, 0, 510, 511); });
    auto expectStretched = [&](const std::string& what) { EXPECT_EQ(view.FirstPixelNotStretched(), "") << what; };
    unsigned seed = 4242;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    const float levels[] = {0.0f, 1e-5f, 1e-3f, 0.02f, 0.3f, 1.0f, 1.1f, 2.0f, -1.0f, kNaN};
    for (int frame = 0; frame < 600 && !HasFailure(); ++frame) {
        // Bars rising and falling by any amount, some bands silent or beyond the scale.
        for (int i = next() % 7; i < 512; i += 1 + static_cast<int>(next() % 9))
            spectrum_.Set(i, next() % 4 == 0 ? levels[next() % 10] : static_cast<float>(next() % 1000) / 2000.0f);
        const unsigned event = next() % 100;
        if (event == 0) both([](Spectrum& v) { v.Reset(); });
        if (event == 1) {
            const int w = 300 + static_cast<int>(next() % 300), h = 400 + static_cast<int>(next() % 200);
            both([&](Spectrum& v) { v.SetBounds(0, 0, w, h); });
        }
        if (event == 2) both([](Spectrum& v) { v.SetEnabled(!v.Enabled()); });
        if (event == 3) both([](Spectrum& v) { v.FLogScale = !v.FLogScale; });
        if (event == 4) fmodfake::SetSpectrum(nullptr);
        const int w = whole.Width(), h = whole.Height();
        whole.SetBounds(0, 0, w, h + 1);
        whole.SetBounds(0, 0, w, h);
        both([](Spectrum& v) { v.DrawFrame(); });
        if (event == 4) spectrum_.Publish();
        const std::string what = "frame " + std::to_string(frame) + " after event " + std::to_string(event);
        EXPECT_TRUE(view.BufferPixels() == whole.BufferPixels()) << what;
        EXPECT_EQ(view.FPeaks, whole.FPeaks) << what;
        // A disabled frame blanks the control instead and a nil one keeps it.
        if (view.Enabled() && event != 4) expectStretched(what);
    }
}
