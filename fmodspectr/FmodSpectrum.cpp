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
    std::array<int, kBands> from;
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
        // A bar's top is at most FGraphHeight, so a dot never sinks below FGraphHeight + 2.
        peak += 2;
    }

    Canvas()->CopyRect(FDrawRect, buffer, buffer.ClipRect());
}
