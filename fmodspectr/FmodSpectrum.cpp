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
        return;
    }

    // Bar i covers buffer rows from[i] up to the last row that the buffer
    // and the strip share, row r in strip row r's colour; every other pixel
    // is black, and then each band's dot is drawn over its column.
    const int width = FBuffer->Width();
    const int height = FBuffer->Height();
    const int lastVisibleRow = std::min({FPaletteBitmap->Height(), FGraphHeight, height});
    const int columns = std::min(kBands, width);
    std::array<int, kBands> from, dots;
    for (int i = 0; i < kBands; ++i) {
        int top = BarTop(FSpectrum[i]);
        if (top == 0) top = FGraphHeight;
        if (top > FGraphHeight) top = FGraphHeight - 1;
        from[static_cast<std::size_t>(i)] = std::max(top, 0);
        int& peak = FPeaks[static_cast<std::size_t>(i)];
        if (top < peak) peak = top;
    }

    // Row by row: the buffer is far wider than a cache line, so drawing it
    // column by column would fetch a line for nearly every pixel.
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = FBuffer->ScanLine(y);
        int done = 0;
        if (y < lastVisibleRow) {
            const std::uint32_t colour = FPaletteBitmap->ScanLine(y)[0];
            if (columns == kBands) {
                for (int i = 0; i < kBands; ++i) row[i] = from[static_cast<std::size_t>(i)] <= y ? colour : 0u;
            } else {
                for (int i = 0; i < columns; ++i) row[i] = from[static_cast<std::size_t>(i)] <= y ? colour : 0u;
            }
            done = columns;
        }
        std::fill(row + done, row + width, 0u);
    }
    for (int i = 0; i < kBands; ++i) {
        int& peak = FPeaks[static_cast<std::size_t>(i)];
        buffer.SetPixel(i, peak, clWhite);
        dots[static_cast<std::size_t>(i)] = peak;
        // A bar's top is at most FGraphHeight, so a dot never sinks below FGraphHeight + 2.
        peak += 2;
    }

    CopyToControl(from.data(), dots.data(), lastVisibleRow);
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
        // A column changes only between its old and its new bar start and
        // at its old and its new dot; strips of control columns go as one
        // rectangle each (the copy of a whole row of such rectangles is a
        // few cache lines).
        constexpr int kStrip = 16;
        const int width = FDrawRect.Width(), height = all.Height();
        for (int d0 = 0; d0 < width; d0 += kStrip) {
            const int d1 = std::min(d0 + kStrip, width);
            int top = height, bottom = 0;
            auto include = [&](int y0, int y1) {
                y0 = std::max(y0, 0);
                y1 = std::min(y1, height);
                if (y0 >= y1) return;
                top = std::min(top, y0);
                bottom = std::max(bottom, y1);
            };
            const int s0 = static_cast<int>((2LL * d0 + 1) * kBands / (2LL * width));
            const int s1 = static_cast<int>((2LL * (d1 - 1) + 1) * kBands / (2LL * width));
            for (int i = s0; i <= s1 && i < kBands; ++i) {
                const auto b = static_cast<std::size_t>(i);
                const int was = shownFrom_[b], now = from[i];
                if (was != now) include(std::min(was, now), std::min(std::max(was, now), lastVisibleRow));
                if (shownDot_[b] != dots[i]) {
                    include(shownDot_[b], shownDot_[b] + 1);
                    include(dots[i], dots[i] + 1);
                }
            }
            if (top < bottom) Canvas()->CopyRect(FDrawRect, buffer, all, Rect(d0, top, d1, bottom));
        }
    } else {
        Canvas()->CopyRect(FDrawRect, buffer, all);
    }
    shownFrom_.assign(from, from + kBands);
    shownDot_.assign(dots, dots + kBands);
    screenCurrent_ = true;
}
