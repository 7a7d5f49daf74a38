#include "FmodSpectrum.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>

#include "Bitmap.h"
#include "ColourRamp.h"
#include "ViewHelpers.h"
#include "fmod.h"

namespace {

constexpr int kBands = 512;
constexpr int kPaletteRows = 512;

// y truncated toward zero; an infinity or NaN gives 0, as the x87 integer
// indefinite value does. Finite values beyond the 32-bit range saturate.
int TruncateRow(float y) {
    if (!std::isfinite(y)) return 0;
    if (y <= static_cast<float>(INT_MIN)) return INT_MIN;
    if (y >= static_cast<float>(INT_MAX)) return INT_MAX;
    return static_cast<int>(y);
}

// A strip of 16 pixels, one cache line of a row of the buffer (16 bands)
// or of the control: the buffer is drawn again, and copied onto the
// control, strip by strip where it changed.
constexpr int kStrip = 16;

// The buffer pixel of a bar starting at row `from`, at row y: the row's
// palette colour from there down to the last visible row, black elsewhere.
std::uint32_t BarPixel(const TBitmap& strip, int from, int y, int lastVisibleRow) {
    return from <= y && y < lastVisibleRow ? strip.ScanLine(y)[0] : 0u;
}

// Rows [y0, y1) of bands [b0, b0 + kWidth) of the buffer, as BarPixel gives
// them. Row by row: the buffer is far wider than a cache line, so drawing
// column by column would fetch a line for nearly every pixel.
template <int kWidth>
void FillBars(TBitmap& buffer, const TBitmap& strip, const int* __restrict from, int b0, int y0, int y1,
              int lastVisibleRow) {
    for (int y = y0; y < y1; ++y) {
        std::uint32_t* __restrict row = buffer.ScanLine(y) + b0;
        const std::uint32_t colour = y < lastVisibleRow ? strip.ScanLine(y)[0] : 0u;
        for (int i = 0; i < kWidth; ++i) row[i] = from[b0 + i] <= y ? colour : 0u;
    }
}

// Widens [top, bottom) to take in the rows where a band's bar differs
// between two frames: between its old and its new start, within the visible
// rows and the buffer's `height`.
void TakeInBar(int wasFrom, int nowFrom, int lastVisibleRow, int height, int& top, int& bottom) {
    if (wasFrom == nowFrom) return;
    const int y0 = std::max(std::min(wasFrom, nowFrom), 0);
    const int y1 = std::min({std::max(wasFrom, nowFrom), lastVisibleRow, height});
    if (y0 >= y1) return;
    top = std::min(top, y0);
    bottom = std::max(bottom, y1);
}

// The first of the `width` control columns that shows band `band` or a
// later one, when the 512 bands are stretched onto them: control column d
// shows band (2d + 1) * 512 / (2 * width).
int FirstColumnOf(int band, int width) {
    const long long n = static_cast<long long>(band) * width - 256;
    const long long d = n <= 0 ? 0 : (n + 511) / 512;
    return static_cast<int>(std::min<long long>(d, width));
}

}  // namespace

TFmodSpectrum::TFmodSpectrum(TComponent* AOwner) : TGraphicControl(AOwner) {
    SetColor(clBlack);
    SetWidth(100);  // reach Resize, which does nothing until the buffer exists
    SetHeight(100);
    SetEnabled(false);
    FLogScale = true;
    FGraphHeight = kPaletteRows;

    FPaletteBitmap = NewBitmap32(1, FGraphHeight);
    BuildPalette();

    FBuffer = NewBitmap32(kBands, FGraphHeight);

    FLogDivisor = 10.0f;
    FLinearDivisor = 1.0f;
    FLogFactor = static_cast<float>(static_cast<long double>(FBuffer->Height()) / FLogDivisor);
    FLinearFactor = static_cast<float>(static_cast<long double>(FBuffer->Height()) / FLinearDivisor);

    SetEnabled(true);
    Resize();
    std::fill(FPeaks.begin(), FPeaks.end(), FBuffer->Height() - 2);
}

TFmodSpectrum::~TFmodSpectrum() {
    SetEnabled(false);
    FPaletteBitmap.reset();
    FBuffer.reset();
}

void TFmodSpectrum::SetEnabled(bool value) {
    TGraphicControl::SetEnabled(value);
    if (value) SwitchFftUnitOn();
}

void TFmodSpectrum::Paint() { DrawFrame(); }

void TFmodSpectrum::Resize() {
    TGraphicControl::Resize();
    ResizeBuffers(Rect(0, 0, Width(), Height()));
}

void TFmodSpectrum::ResizeBuffers(const TRect& ARect) {
    screenCurrent_ = false;
    bufferCurrent_ = false;
    if (!FBuffer) return;
    FGraphHeight = Height();
    FBuffer->SetHeight(FGraphHeight);
    FDrawRect = ARect;
    FPeaks.resize(static_cast<std::size_t>(FBuffer->Width()), 0);
    FLogFactor = static_cast<float>(static_cast<long double>(FBuffer->Height()) / FLogDivisor);
    FLinearFactor = static_cast<float>(static_cast<long double>(FBuffer->Height()) / FLinearDivisor);
}

void TFmodSpectrum::BuildPalette() { BuildRampPalette(FPalette, FGraphHeight, *FPaletteBitmap); }

void TFmodSpectrum::Reset() {
    const bool wasEnabled = Enabled();
    SetEnabled(false);
    DrawFrame();
    std::fill(FPeaks.begin(), FPeaks.end(), FGraphHeight - 2);
    SetEnabled(wasEnabled);
}

// The row of a bar's top for one magnitude, before the bounds of DrawFrame.
int TFmodSpectrum::BarTop(float magnitude) const {
    // Negative and NaN magnitudes count as 0; -0 passes as 0.
    const long double v = magnitude >= 0.0f ? magnitude : 0.0f;
    if (FLogScale) {
        // The extended-precision logarithm is slow. The double one is within
        // 1e-10 of it at these sizes, so unless y lies close to a whole row
        // (where rounding to single precision could carry it across), the
        // double result truncates to the same row.
        const double yd =
            FGraphHeight - std::log(static_cast<double>(v) * 20000.0) * static_cast<double>(FLogFactor);
        if (std::fabs(yd) < 4096.0) {
            const double whole = std::trunc(yd);
            const double fraction = std::fabs(yd - whole);
            if (fraction > 0.002 && fraction < 0.998) return static_cast<int>(whole);
        }
    }
    long double y;
    if (FLogScale)
        y = FGraphHeight - std::log(v * 20000.0L) * FLogFactor;
    else
        y = FGraphHeight - FLinearFactor * v * 10.0L;
    return TruncateRow(static_cast<float>(y));
}

void TFmodSpectrum::DrawFrame() {
    if (!Enabled()) {
        Canvas()->Brush.Color = clBlack;
        Canvas()->FillRect(FDrawRect);
        screenCurrent_ = false;
        return;
    }

    TCanvas& buffer = *FBuffer->Canvas();
    FSpectrum = FSOUND_DSP_GetSpectrum();
    if (!FSpectrum) {
        buffer.Brush.Color = clBlack;
        buffer.FillRect(buffer.ClipRect());
        bufferCurrent_ = false;
        return;
    }

    // Bar i covers buffer rows from[i] up to the last row that the buffer
    // and the strip share, row r in strip row r's colour, with its dot over it.
    const int lastVisibleRow = std::min({FPaletteBitmap->Height(), FGraphHeight, FBuffer->Height()});
    std::array<int, kBands> from, dots;
    for (int i = 0; i < kBands; ++i) {
        int top = BarTop(FSpectrum[i]);
        if (top == 0) top = FGraphHeight;
        if (top > FGraphHeight) top = FGraphHeight - 1;
        from[static_cast<std::size_t>(i)] = std::max(top, 0);
        int& peak = FPeaks[static_cast<std::size_t>(i)];
        if (top < peak) peak = top;
        dots[static_cast<std::size_t>(i)] = peak;
        // A bar's top is at most FGraphHeight, so a dot never sinks below FGraphHeight + 2.
        peak += 2;
    }

    DrawBuffer(from.data(), dots.data(), lastVisibleRow);
    CopyToControl(from.data(), dots.data(), lastVisibleRow);
}

void TFmodSpectrum::DrawBuffer(const int* from, const int* dots, int lastVisibleRow) {
    TBitmap& buffer = *FBuffer;
    const TBitmap& strip = *FPaletteBitmap;
    const int width = buffer.Width(), height = buffer.Height();
    const std::uint32_t white = ColorToPixel(clWhite);
    if (bufferCurrent_ && width == kBands && drawnVisibleRows_ == lastVisibleRow) {
        // A column changes only between its old and its new bar start and
        // at its old and its new dot: the rows of each strip where its bars
        // changed are drawn again, then each dot's old pixel and its new one.
        for (int b0 = 0; b0 < kBands; b0 += kStrip) {
            int top = height, bottom = 0;
            for (int i = b0; i < b0 + kStrip; ++i)
                TakeInBar(drawnFrom_[static_cast<std::size_t>(i)], from[i], lastVisibleRow, height, top, bottom);
            if (top < bottom) FillBars<kStrip>(buffer, strip, from, b0, top, bottom, lastVisibleRow);
        }
        for (int i = 0; i < kBands; ++i) {
            const int was = drawnDot_[static_cast<std::size_t>(i)];
            if (was != dots[i] && was >= 0 && was < height) buffer.ScanLine(was)[i] = BarPixel(strip, from[i], was, lastVisibleRow);
        }
    } else {
        // Bar i covers buffer rows from[i] up to the last row that the buffer
        // and the strip share; every other pixel is black.
        const int columns = std::min(kBands, width);
        for (int b0 = 0; b0 + kStrip <= columns; b0 += kStrip)
            FillBars<kStrip>(buffer, strip, from, b0, 0, height, lastVisibleRow);
        for (int y = 0; y < height; ++y) {
            std::uint32_t* row = buffer.ScanLine(y);
            for (int i = columns / kStrip * kStrip; i < columns; ++i) row[i] = BarPixel(strip, from[i], y, lastVisibleRow);
            std::fill(row + columns, row + width, 0u);
        }
    }
    // Each band's dot over its column (a dot that stayed where it was may
    // have been drawn over by its bar).
    for (int i = 0; i < std::min(kBands, width); ++i)
        if (dots[i] >= 0 && dots[i] < height) buffer.ScanLine(dots[i])[i] = white;
    drawnFrom_.assign(from, from + kBands);
    drawnDot_.assign(dots, dots + kBands);
    drawnVisibleRows_ = lastVisibleRow;
    bufferCurrent_ = true;
}

void TFmodSpectrum::CopyToControl(const int* from, const int* dots, int lastVisibleRow) {
    const TCanvas& buffer = *FBuffer->Canvas();
    const TRect all = buffer.ClipRect();
    // Rows map 1:1 while the control is as high as the buffer; columns are
    // stretched, so a control column shows buffer column
    // (2d + 1) * 512 / (2 * width), as in the copy of the whole.
    const bool partial = screenCurrent_ && FDrawRect.Left == 0 && FDrawRect.Top == 0 &&
                         FDrawRect.Height() == all.Height() && FDrawRect.Width() > 0 && all.Width() == kBands;
    if (partial) {
        // What changed since the last copy: in each strip of 16 control
        // columns (one cache line of the control's rows) the rows where the
        // bars it shows changed, and each dot's old and new pixel outside
        // those rows.
        const int width = FDrawRect.Width(), height = all.Height();
        const int strips = (width + kStrip - 1) / kStrip;
        stripRows_.resize(static_cast<std::size_t>(strips));
        changedAreas_.clear();
        for (int j = 0; j < strips; ++j) {
            const int d0 = j * kStrip, d1 = std::min(d0 + kStrip, width);
            const int s0 = static_cast<int>((2LL * d0 + 1) * kBands / (2LL * width));
            const int s1 = static_cast<int>((2LL * (d1 - 1) + 1) * kBands / (2LL * width));
            int top = height, bottom = 0;
            for (int i = s0; i <= s1 && i < kBands; ++i)
                TakeInBar(shownFrom_[static_cast<std::size_t>(i)], from[i], lastVisibleRow, height, top, bottom);
            stripRows_[static_cast<std::size_t>(j)] = {top, bottom};
            if (top < bottom) changedAreas_.push_back(Rect(d0, top, d1, bottom));
        }
        for (int i = 0; i < kBands; ++i) {
            const int was = shownDot_[static_cast<std::size_t>(i)], now = dots[i];
            const int c0 = FirstColumnOf(i, width), c1 = FirstColumnOf(i + 1, width);
            if (was == now || c0 >= c1) continue;
            const auto [top, bottom] = stripRows_[static_cast<std::size_t>(c0 / kStrip)];
            const bool oneStrip = c1 <= (c0 / kStrip + 1) * kStrip;
            for (const int y : {was, now})
                if (y >= 0 && y < height && (y < top || y >= bottom || !oneStrip)) changedAreas_.push_back(Rect(c0, y, c1, y + 1));
        }
        Canvas()->CopyRect(FDrawRect, buffer, all, changedAreas_.data(), changedAreas_.size());
    } else {
        Canvas()->CopyRect(FDrawRect, buffer, all);
    }
    shownFrom_.assign(from, from + kBands);
    shownDot_.assign(dots, dots + kBands);
    screenCurrent_ = true;
}
