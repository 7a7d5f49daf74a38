#include "FmodSpectrum.h"

#include <algorithm>
#include <climits>
#include <cmath>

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
    buffer.Brush.Color = clBlack;
    buffer.FillRect(buffer.ClipRect());

    FSpectrum = FSOUND_DSP_GetSpectrum();
    if (!FSpectrum) return;

    const TCanvas& strip = *FPaletteBitmap->Canvas();
    const int stripRows = FPaletteBitmap->Height();
    const int lastVisibleRow = std::min(stripRows, FGraphHeight);
    for (int i = 0; i < kBands; ++i) {
        int top = BarTop(FSpectrum[i]);
        if (top == 0) top = FGraphHeight;
        if (top > FGraphHeight) top = FGraphHeight - 1;

        // Buffer row r takes strip row r: one 1:1 copy of the visible run.
        const int from = std::max(top, 0);
        if (from < lastVisibleRow)
            buffer.CopyRect(Rect(i, from, i + 1, lastVisibleRow), strip, Rect(0, from, 1, lastVisibleRow));

        int& peak = FPeaks[static_cast<std::size_t>(i)];
        if (top < peak) peak = top;
        buffer.SetPixel(i, peak, clWhite);
        // top is at most FGraphHeight, so a dot never sinks below FGraphHeight + 2.
        peak += 2;
    }

    Canvas()->CopyRect(FDrawRect, buffer, buffer.ClipRect());
}
