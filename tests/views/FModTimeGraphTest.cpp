// The time graph: magnitudes to rows and colours, the leading line, the
// column cycle with its clear, resizing and blanking, checked pixel by pixel
// (the FFT unit: ViewFftUnitTest).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "FModTimeGraph.h"
#include "FmodFake.h"
#include "LibrarySpectrum.h"
#include "TestMagnitudes.h"
#include "ViewProbe.h"

namespace {

// The colour of row 255, the last row of the colour strip. Silent bands, magnitudes off the lower
// end and blanked areas all show it.
constexpr TColor kBottom = RGB(2, 129, 0);
constexpr TColor kLoud = RGB(255, 4, 0);  // a magnitude of 1.0: row 2

// Opens the view's inherited fields to the tests through using-declarations, so that they can read
// the internal state and flip the flags directly.
struct TimeGraph : ViewProbe<TFModTimeGraph> {
    using TFModTimeGraph::FBuffer;
    using TFModTimeGraph::FClearOnReturn;
    using TFModTimeGraph::FColumn;
    using TFModTimeGraph::FDrawRect;
    using TFModTimeGraph::FLeadingLine;
    using TFModTimeGraph::FLogDivisor;
    using TFModTimeGraph::FLogFactor;
    using TFModTimeGraph::FPalette;
    using TFModTimeGraph::FPaletteBitmap;
    using TFModTimeGraph::FSpectrum;

    // The buffer's column x as one colour, or -1 when its rows differ.
    TColor ColumnColour(int x) const {
        // Row 0 is the reference for the rest of the column. The -1 cannot be mistaken for a
        // result of RGB, which is never negative.
        const TColor c = Buffer(x, 0);
        for (int y = 1; y < FBuffer->Height(); ++y)
            if (Buffer(x, y) != c) return -1;
        return c;
    }
};

class TimeGraphView : public ::testing::Test {
protected:
    void SetUp() override {
        fmodfake::Reset();
        // The constructor of spectrum_ has registered the array before SetUp runs, so it is
        // published again in case Reset dropped it.
        spectrum_.Publish();
    }
    // Runs before spectrum_ is destroyed. The destructor then sets the fake's spectrum to nil
    // before it unmaps the page.
    void TearDown() override { fmodfake::Reset(); }

    // A view of `width` x `height`, cleared by Reset, at column 0.
    static void Place(TimeGraph& view, int width, int height) {
        // The order matters: the resize settles the buffer's width, then Reset clears the whole
        // buffer. Without Reset the white columns from construction would remain.
        view.SetBounds(0, 0, width, height);
        view.Reset();
    }

    LibrarySpectrum spectrum_;
};

TEST_F(TimeGraphView, ConstructionLeavesAnEnabledViewWithAWhiteBufferAndTheFftUnitOn) {
    TimeGraph view;
    EXPECT_TRUE(view.Enabled());
    EXPECT_EQ(view.Width(), 100);
    EXPECT_EQ(view.Height(), 100);
    EXPECT_EQ(view.Color(), clBlack);
    ASSERT_EQ(view.FPalette.size(), 257u);
    EXPECT_EQ(view.FPalette[256], RGB(0, 128, 0));
    EXPECT_EQ(view.FPaletteBitmap->Width(), 1);
    EXPECT_EQ(view.FPaletteBitmap->Height(), 256);
    // The palette has 257 entries but the strip only 256 rows, so its last row differs from entry
    // 256, RGB(0, 128, 0).
    EXPECT_EQ(view.FPaletteBitmap->Canvas()->GetPixel(0, 255), kBottom);
    EXPECT_EQ(view.FBuffer->Width(), 512);
    EXPECT_EQ(view.FBuffer->Height(), 256);
    EXPECT_EQ(view.FBuffer->PixelFormat(), pf32bit);
    EXPECT_EQ(view.BufferPixels(), Uniform(512, 256, clWhite));
    EXPECT_EQ(view.FBuffer->Canvas()->Brush.Color, kBottom);
    // Still empty although the control is already 100 x 100; the rectangle follows the control
    // from the first resize on.
    EXPECT_EQ(view.FDrawRect, Rect(0, 0, 0, 0));
    EXPECT_EQ(view.FLogDivisor, 10.0f);
    // 256 / 10 = 25.6: the factor goes by the 256 rows of the buffer, not by the control's height
    // of 100.
    EXPECT_EQ(view.FLogFactor, 25.6f);
    EXPECT_TRUE(view.FClearOnReturn);
    EXPECT_TRUE(view.FLeadingLine);
    EXPECT_EQ(view.FColumn, 0);
    EXPECT_EQ(view.FSpectrum, nullptr);
    EXPECT_EQ(fmodfake::Calls(), (std::vector<std::string>{"FSOUND_DSP_GetFFTUnit()", "FSOUND_DSP_SetActive(12288,-1)"}));

    // The first resize widens the buffer with the bottom colour.
    view.SetBounds(0, 0, 600, 256);
    EXPECT_EQ(view.FDrawRect, Rect(0, 0, 600, 256));
    EXPECT_EQ(view.FBuffer->Width(), 600);
    EXPECT_EQ(view.FBuffer->Height(), 256);
    EXPECT_EQ(view.FLogFactor, 25.6f);
    EXPECT_EQ(view.ColumnColour(511), clWhite);
    EXPECT_EQ(view.ColumnColour(512), kBottom);
    EXPECT_EQ(view.ColumnColour(599), kBottom);
}

TEST_F(TimeGraphView, MagnitudesGiveRowsAndColoursOfTheRamp) {
    const float inf = std::numeric_limits<float>::infinity();
    // The row is 256 - ln(magnitude * 20000) * 25.6, rounded. For 0.5 that is 256 - 235.8 = 20.2,
    // so row 20. For 1.1 it is 0.03, so row 0, which counts as empty. For 2.0 it is -15.3, which
    // is held at the top row. Zero, negative, NaN and infinite magnitudes give no finite row and
    // fall to the bottom colour.
    const struct {
        float magnitude;
        TColor colour;
    } cases[] = {
        {1.0f, RGB(255, 4, 0)},      {0.5f, RGB(255, 40, 0)},   {0.1f, RGB(255, 122, 0)},
        {0.01f, RGB(255, 239, 0)},   {0.001f, RGB(155, 205, 0)}, {0.0001f, RGB(36, 146, 0)},
        {0.00004f, kBottom},         {1e-30f, kBottom},          {0.0f, kBottom},
        {-0.0f, kBottom},            {-1.0f, kBottom},           {std::numeric_limits<float>::quiet_NaN(), kBottom},
        {inf, kBottom},              {-inf, kBottom},
        {1.1f, kBottom},             // row exactly 0 shows the bottom colour, not red
        {2.0f, RGB(255, 0, 0)},      // beyond the top of the scale: the top row
    };
    TimeGraph view;
    // At height 256 buffer and control match pixel for pixel, so the same coordinates serve for
    // both checks below.
    Place(view, 263, 256);
    // Band i is drawn in buffer row i, so case i can be read back at row i of column 0.
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) spectrum_.Set(i, cases[i].magnitude);
    view.DrawFrame();
    EXPECT_EQ(view.FSpectrum, spectrum_.Data());
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        EXPECT_EQ(view.Buffer(0, i), cases[i].colour) << "magnitude " << cases[i].magnitude;
        EXPECT_EQ(view.Screen(0, i), cases[i].colour) << "magnitude " << cases[i].magnitude;
    }
}

TEST_F(TimeGraphView, OnlyTheLower256BandsAppear) {
    TimeGraph view;
    Place(view, 263, 256);
    // Bands 0 to 255 stay silent, so a single row in another colour would mean that an upper band
    // got into the picture.
    for (int i = 256; i < 512; ++i) spectrum_.Set(i, 1.0f);
    view.DrawFrame();
    EXPECT_EQ(view.ColumnColour(0), kBottom);
    EXPECT_EQ(view.FBuffer->Height(), 256);
}

TEST_F(TimeGraphView, ColumnCycleWithLeadingLineWrapsAfterWidthPlusOneFramesAndClears) {
    TimeGraph view;
    Place(view, 263, 256);
    spectrum_.Fill(1.0f);
    for (int frame = 1; frame <= 263; ++frame) {
        view.DrawFrame();
        // FColumn names the column to be drawn next, so the one just drawn is one less.
        const int drawn = frame - 1;
        ASSERT_EQ(view.FColumn, frame);
        ASSERT_EQ(view.ColumnColour(drawn), kLoud) << "frame " << frame;
        // Frame 263 draws column 262, the last one, and has no column left for the leading line.
        if (drawn + 1 < 263) {
            ASSERT_EQ(view.ColumnColour(drawn + 1), clBlack) << "leading line, frame " << frame;
        }
        // Two columns on the picture is untouched, which shows that the line is one column wide.
        if (drawn + 2 < 263) {
            ASSERT_EQ(view.ColumnColour(drawn + 2), kBottom) << "frame " << frame;
        }
    }
    // After the last column no leading line shows anywhere.
    for (int x = 0; x < 263; ++x) ASSERT_EQ(view.ColumnColour(x), kLoud) << x;
    EXPECT_EQ(view.ScreenPixels(), view.BufferPixels());

    view.DrawFrame();  // frame 264: outside the buffer, back to 0, cleared
    EXPECT_EQ(view.FColumn, 0);
    // The wrapping frame only clears: although every band is loud, nothing of the spectrum is
    // drawn until the frame after it.
    EXPECT_EQ(view.BufferPixels(), Uniform(263, 256, kBottom));
    EXPECT_EQ(view.ScreenPixels(), Uniform(263, 256, kBottom));

    view.DrawFrame();  // frame 265 draws column 0 again
    EXPECT_EQ(view.FColumn, 1);
    EXPECT_EQ(view.ColumnColour(0), kLoud);
    EXPECT_EQ(view.ColumnColour(1), clBlack);
}

TEST_F(TimeGraphView, WideningKeepsThePictureAndTheColumnGoesOn) {
    TimeGraph view;
    Place(view, 263, 256);
    spectrum_.Fill(1.0f);
    for (int frame = 0; frame < 10; ++frame) view.DrawFrame();

    // Columns 0 to 9 are drawn and 10 holds the leading line. The resize must keep these and fill
    // the new columns 263 to 299 with the bottom colour.
    view.SetBounds(0, 0, 300, 256);
    EXPECT_EQ(view.FColumn, 10);
    EXPECT_EQ(view.FDrawRect, Rect(0, 0, 300, 256));
    for (int x = 0; x < 10; ++x) EXPECT_EQ(view.ColumnColour(x), kLoud);
    EXPECT_EQ(view.ColumnColour(10), clBlack);
    for (int x = 11; x < 300; ++x) EXPECT_EQ(view.ColumnColour(x), kBottom) << x;

    view.DrawFrame();
    EXPECT_EQ(view.ColumnColour(10), kLoud);
    EXPECT_EQ(view.ColumnColour(11), clBlack);
    EXPECT_EQ(view.ScreenPixels(), view.BufferPixels());
}

TEST_F(TimeGraphView, NarrowingToOrBelowTheColumnMakesTheNextFrameWrapAndClear) {
    // Width 10 puts column 10 just outside the buffer, the boundary case; width 4 leaves it well
    // outside.
    for (const int width : {10, 4}) {
        TimeGraph view;
        Place(view, 263, 256);
        spectrum_.Fill(1.0f);
        for (int frame = 0; frame < 10; ++frame) view.DrawFrame();
        view.SetBounds(0, 0, width, 256);
        // The resize itself leaves the column out of range; it is the next frame that brings it
        // back to 0.
        EXPECT_EQ(view.FColumn, 10);
        view.DrawFrame();
        EXPECT_EQ(view.FColumn, 0) << width;
        EXPECT_EQ(view.BufferPixels(), Uniform(width, 256, kBottom)) << width;
        EXPECT_EQ(view.ScreenPixels(), Uniform(width, 256, kBottom)) << width;
    }
}

TEST_F(TimeGraphView, LayoutHeightShowsEachBandRowTwoScreenRowsHigh) {
    TimeGraph view;
    Place(view, 263, 512);
    // The magnitudes fall evenly on the log scale from 1.0 in band 0 to 0.0001 in band 255, that
    // is from strip row 2 to row 238. Neighbouring bands thus mostly differ in colour, and a
    // screen row taken from the wrong band shows up.
    for (int i = 0; i < 256; ++i) spectrum_.Set(i, std::pow(10.0f, -4.0f * static_cast<float>(i) / 255.0f));
    for (int frame = 0; frame < 3; ++frame) view.DrawFrame();
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 263; ++x) ASSERT_EQ(view.Screen(x, y), view.Buffer(x, y / 2)) << x << "," << y;
}

TEST_F(TimeGraphView, BlankingBelowHeight256CoversOnlyTheTopRows) {
    TimeGraph view;
    // The buffer keeps 256 rows whatever the control's height. On the screen, control row y shows
    // the buffer row under its centre: row 0 shows row 1, and row 99 shows row 254.
    Place(view, 263, 100);
    spectrum_.Fill(1.0f);
    for (int frame = 0; frame < 5; ++frame) view.DrawFrame();
    view.SetEnabled(false);
    // Counted after disabling, so that the comparison covers the disabled frame alone.
    const int reads = fmodfake::Count("FSOUND_DSP_GetSpectrum");
    view.DrawFrame();
    EXPECT_EQ(fmodfake::Count("FSOUND_DSP_GetSpectrum"), reads);
    EXPECT_EQ(view.FColumn, 5);
    for (int x = 0; x < 5; ++x) {
        for (int y = 0; y < 100; ++y) ASSERT_EQ(view.Buffer(x, y), kBottom) << x << "," << y;
        // Blanking goes by the control's height, so buffer rows 100 to 255 keep the old picture.
        for (int y = 100; y < 256; ++y) ASSERT_EQ(view.Buffer(x, y), kLoud) << x << "," << y;
    }
    // The 256 buffer rows are shrunk onto the control's 100.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 263; ++x)
            ASSERT_EQ(view.Screen(x, y), view.Buffer(x, static_cast<int>((2 * y + 1) * 256 / 200))) << x << "," << y;
}

TEST_F(TimeGraphView, DisabledFrameBlanksThePictureInTheBottomColour) {
    TimeGraph view;
    Place(view, 263, 256);
    // A magnitude of 0.01 lands on strip row 120, far from the bottom colour, so the blanking is
    // visible.
    spectrum_.Fill(0.01f);
    view.DrawFrame();
    view.SetEnabled(false);
    view.DrawFrame();
    // The disabled frame leaves the column where the first frame put it.
    EXPECT_EQ(view.FColumn, 1);
    EXPECT_EQ(view.BufferPixels(), Uniform(263, 256, kBottom));
    EXPECT_EQ(view.ScreenPixels(), Uniform(263, 256, kBottom));
}

TEST_F(TimeGraphView, NilSpectrumDrawsNothingAndCopiesNothing) {
    TimeGraph view;
    Place(view, 263, 256);
    spectrum_.Fill(1.0f);
    for (int frame = 0; frame < 4; ++frame) view.DrawFrame();
    view.SetBounds(0, 0, 300, 256);  // the buffer gains columns the control has not seen
    const auto screen = view.ScreenPixels();
    const auto buffer = view.BufferPixels();
    // If the two were equal, a frame that wrongly copied the buffer to the screen would pass
    // unnoticed.
    ASSERT_NE(screen, buffer);

    fmodfake::SetSpectrum(nullptr);
    view.DrawFrame();
    EXPECT_EQ(view.FSpectrum, nullptr);
    EXPECT_EQ(view.FColumn, 4);
    EXPECT_EQ(view.ScreenPixels(), screen);
    EXPECT_EQ(view.BufferPixels(), buffer);
}

TEST_F(TimeGraphView, ResetShowsTheBlankedPictureRestartsAtColumnZeroAndStaysEnabled) {
    TimeGraph view;
    Place(view, 263, 256);
    spectrum_.Fill(1.0f);
    for (int frame = 0; frame < 7; ++frame) view.DrawFrame();
    // Drops the calls made by construction and Place, so that the list below holds only those of
    // Reset.
    fmodfake::ClearCalls();

    view.Reset();
    EXPECT_EQ(view.FColumn, 0);
    EXPECT_TRUE(view.Enabled());
    EXPECT_EQ(view.ScreenPixels(), Uniform(263, 256, kBottom));
    EXPECT_EQ(view.BufferPixels(), Uniform(263, 256, kBottom));
    EXPECT_EQ(fmodfake::Calls(), (std::vector<std::string>{"FSOUND_DSP_GetFFTUnit()", "FSOUND_DSP_SetActive(12288,-1)"}));

    // The whole buffer is cleared, also below a short control's blanked rows.
    view.SetBounds(0, 0, 263, 100);
    for (int frame = 0; frame < 3; ++frame) view.DrawFrame();
    // Disabled before the calls are cleared, so that only what Reset itself does is counted.
    view.SetEnabled(false);
    fmodfake::ClearCalls();
    view.Reset();
    EXPECT_FALSE(view.Enabled());
    EXPECT_EQ(view.FColumn, 0);
    EXPECT_EQ(view.BufferPixels(), Uniform(263, 256, kBottom));
    EXPECT_EQ(fmodfake::Count("FSOUND_DSP"), 0);
}

// The strip row of a band as the extended-precision formula gives it.
int ReferenceRow(float magnitude, float logFactor) {
    // Computed in long double and narrowed to float before rounding to a row; leaving out the
    // narrowing could move values next to a half row.
    const float x = static_cast<float>(256 - std::log(static_cast<long double>(magnitude) * 20000.0L) * logFactor);
    float rounded = 0.0f;
    if (std::isfinite(x)) rounded = std::nearbyint(x);  // the default mode: nearest, ties to even
    // The test for 0 must come before the one for negative rows: a row of exactly 0, or one that
    // was not finite, goes to the bottom, while -15 goes to the top.
    if (rounded == 0.0f || rounded > 255.0f) return 255;
    if (rounded < 0.0f) return 0;
    return static_cast<int>(rounded);
}

TEST_F(TimeGraphView, RowsBesideEveryHalfRowFollowTheExtendedPrecisionFormula) {
    TimeGraph view;
    Place(view, 263, 512);
    // Magnitudes beside where x crosses each half row, and spread ones.
    std::vector<float> magnitudes;
    // Solves the row formula for the magnitude at x = row + 0.5; row 2 gives exp(253.5 / 25.6) /
    // 20000, about 0.9989. The range runs past both ends of the strip to cover the clamped rows
    // too.
    for (int row = -40; row <= 258; ++row) {
        AddBesideEdge(magnitudes,
                      std::exp((256 - (row + 0.5L)) / static_cast<long double>(view.FLogFactor)) / 20000.0L);
    }
    AddSpread(magnitudes, 2000, 54321);
    // Each frame tests 256 magnitudes, and the last one repeats the final magnitude in its spare
    // bands. The list must fit into 263 frames, since the next one would wrap and draw no column.
    for (std::size_t first = 0; first < magnitudes.size(); first += 256) {
        // Taken before the frame is drawn, because DrawFrame moves FColumn on.
        const int column = view.FColumn;
        for (int i = 0; i < 256; ++i)
            spectrum_.Set(i, magnitudes[std::min(first + static_cast<std::size_t>(i), magnitudes.size() - 1)]);
        view.DrawFrame();
        for (int i = 0; i < 256; ++i) {
            const float m = spectrum_.Data()[i];
            // The colour comes from the view's own strip, so this test judges the row alone; the
            // ramp's colours are pinned by fixed values above.
            const TColor expected = view.FPaletteBitmap->Canvas()->GetPixel(0, ReferenceRow(m, view.FLogFactor));
            ASSERT_EQ(view.Buffer(column, i), expected) << "band " << i << " magnitude " << m;
        }
    }
}

TEST_F(TimeGraphView, AfterEveryFrameTheScreenShowsTheWholeBufferStretched) {
    TimeGraph view;
    Place(view, 263, 512);
    // The screen as one stretched copy of the whole buffer would leave it.
    auto expectStretched = [&](const std::string& what) { EXPECT_EQ(view.FirstPixelNotStretched(), "") << what; };
    // A fixed seed makes every run repeat the same events. The unsigned arithmetic wraps by
    // definition, and the shift drops the low bits, which repeat soonest in such a generator.
    unsigned seed = 777;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    // Stops at the first failing frame, as later ones would mostly repeat the same mismatch.
    for (int frame = 0; frame < 700 && !HasFailure(); ++frame) {
        for (int i = 0; i < 256; i += 17) spectrum_.Set(i, static_cast<float>(next() % 1000) / 1000.0f);
        // Events 0 to 5 come up about once in 100 frames each; with any other number the frame is
        // simply drawn.
        const unsigned event = next() % 100;
        if (event == 0) view.Reset();
        // Widths from 200 to 299 can land on either side of the current column, so both the
        // widening and the wrapping paths occur.
        if (event == 1) view.SetBounds(0, 0, 200 + static_cast<int>(next() % 100), 512);
        if (event == 2) view.SetEnabled(!view.Enabled());
        if (event == 3) view.FLeadingLine = !view.FLeadingLine;
        if (event == 4) view.FClearOnReturn = !view.FClearOnReturn;
        if (event == 5) fmodfake::SetSpectrum(nullptr);
        view.DrawFrame();
        // The nil spectrum lasts for one frame only. That frame copies nothing, yet the check
        // still holds because the frame before it left screen and buffer in step.
        if (event == 5) spectrum_.Publish();
        expectStretched("frame " + std::to_string(frame) + " after event " + std::to_string(event));
    }
}

}  // namespace
