#include "FModTimeGraph.h"

#include <algorithm>
#include <cmath>

#include "Bitmap.h"
#include "ColourRamp.h"
#include "Rounding.h"
#include "ViewHelpers.h"
#include "fmod.h"

namespace {

constexpr int kBands = 512;
constexpr int kStripRows = 256;
constexpr int kInitialBufferWidth = 512;

}  // namespace

TFModTimeGraph::TFModTimeGraph(TComponent* AOwner) : TGraphicControl(AOwner) {
    SetColor(clBlack);
    SetWidth(100);  // reach Resize, which does nothing until the buffer exists
    SetHeight(100);
    SetEnabled(false);
    FClearOnReturn = true;
    FLeadingLine = true;
    FColumn = 0;

    FPaletteBitmap = NewBitmap32(1, kStripRows);
    BuildPalette();

    FBuffer = NewBitmap32(kInitialBufferWidth, FPaletteBitmap->Height());

    FLogDivisor = 10.0f;
    FLogFactor = static_cast<float>(static_cast<long double>(FBuffer->Height()) / FLogDivisor);

    SetEnabled(true);

    // FDrawRect is still empty here: this fill changes no pixel, but from now
    // on columns the buffer gains take the bottom colour.
    FBuffer->Canvas()->Brush.Color = BottomColour();
    FBuffer->Canvas()->FillRect(FDrawRect);
}

TFModTimeGraph::~TFModTimeGraph() {
    SetEnabled(false);
    FPaletteBitmap.reset();
    FBuffer.reset();
}

void TFModTimeGraph::SetEnabled(bool value) {
    TGraphicControl::SetEnabled(value);
    if (value) SwitchFftUnitOn();
}

void TFModTimeGraph::Paint() { DrawFrame(); }

void TFModTimeGraph::Resize() {
    TGraphicControl::Resize();
    ResizeBuffers(Rect(0, 0, Width(), Height()));
}

void TFModTimeGraph::ResizeBuffers(const TRect& ARect) {
    screenCurrent_ = false;
    if (!FBuffer) return;
    FDrawRect = ARect;
    FBuffer->SetWidth(Width());
    FLogFactor = static_cast<float>(static_cast<long double>(FBuffer->Height()) / FLogDivisor);
}

void TFModTimeGraph::BuildPalette() { BuildRampPalette(FPalette, FPaletteBitmap->Height() + 1, *FPaletteBitmap); }

TColor TFModTimeGraph::BottomColour() const { return FPaletteBitmap->Canvas()->GetPixel(0, FPaletteBitmap->Height() - 1); }

void TFModTimeGraph::Reset() {
    const bool wasEnabled = Enabled();
    SetEnabled(false);
    DrawFrame();
    FColumn = 0;
    TCanvas& buffer = *FBuffer->Canvas();
    buffer.Brush.Color = BottomColour();
    if (FClearOnReturn) buffer.FillRect(buffer.ClipRect());
    screenCurrent_ = false;
    SetEnabled(wasEnabled);
}

// The strip row that shows a band of this magnitude.
int TFModTimeGraph::BandRow(float magnitude, int stripRows) const {
    float rounded;
    // The extended-precision logarithm is slow. The double one is within
    // 1e-10 of it at these sizes, so unless x lies close to a half (where
    // rounding to single precision could carry it across), the double result
    // rounds to the same row.
    const double xd =
        stripRows - std::log(static_cast<double>(magnitude) * 20000.0) * static_cast<double>(FLogFactor);
    const double nearest = std::round(xd);
    if (std::fabs(xd) < 4096.0 && std::fabs(xd - nearest) < 0.498) {
        rounded = static_cast<float>(nearest);
    } else {
        const float x =
            static_cast<float>(stripRows - std::log(static_cast<long double>(magnitude) * 20000.0L) * FLogFactor);
        // Not finite (a magnitude of 0, negative, infinite or NaN): row 0.
        rounded = std::isfinite(x) ? static_cast<float>(RoundHalfEven(x)) : 0.0f;
    }
    if (rounded == 0.0f) return stripRows - 1;  // row 0 shows the bottom colour, not red
    if (rounded > static_cast<float>(stripRows - 1)) return stripRows - 1;
    // Above the top of the scale the loudest colour, the strip's top row.
    if (rounded < 0.0f) return 0;
    return static_cast<int>(rounded);
}

void TFModTimeGraph::DrawFrame() {
    TCanvas& buffer = *FBuffer->Canvas();
    // The buffer's columns that this frame changes, when only a few do.
    int changedFrom = 0, changedTo = -1;
    if (!Enabled()) {
        buffer.Brush.Color = BottomColour();
        buffer.FillRect(FDrawRect);
    } else {
        FSpectrum = FSOUND_DSP_GetSpectrum();
        if (!FSpectrum) return;

        const int stripRows = FPaletteBitmap->Height();
        const int c = FColumn;
        // Bands at or below the buffer's bottom edge, and a column past its
        // right edge, would be discarded.
        const int visibleBands = std::min(kBands, FBuffer->Height());
        if (c >= 0 && c < FBuffer->Width())
            for (int i = 0; i < visibleBands; ++i)
                FBuffer->ScanLine(i)[c] = FPaletteBitmap->ScanLine(BandRow(FSpectrum[i], stripRows))[0];
        // The line lies in column c + 1, which no band touches: drawing it
        // once leaves the same picture as drawing it after every band.
        if (FLeadingLine) {
            buffer.Pen.Color = clBlack;
            buffer.MoveTo(c + 1, 0);
            buffer.LineTo(c + 1, FBuffer->Height());
        }

        changedFrom = c;
        changedTo = c + 2;
        ++FColumn;
        if (FColumn > FBuffer->Width()) {
            FColumn = 0;
            buffer.Brush.Color = BottomColour();
            if (FClearOnReturn) buffer.FillRect(buffer.ClipRect());
            changedTo = -1;
        }
    }
    // The copy maps buffer column x to control column x when both are as
    // wide, so then only the columns drawn need copying, rows stretched
    // exactly as in a copy of the whole (and only they go to the screen).
    const TRect all = buffer.ClipRect();
    if (screenCurrent_ && changedTo > changedFrom && FDrawRect.Left == 0 && FDrawRect.Width() == all.Width()) {
        const int from = std::max(changedFrom, 0), to = std::min(changedTo, all.Right);
        if (from < to)
            Canvas()->CopyRect(Rect(from, FDrawRect.Top, to, FDrawRect.Bottom), buffer,
                               Rect(from, all.Top, to, all.Bottom));
        return;
    }
    Canvas()->CopyRect(FDrawRect, buffer, all);
    screenCurrent_ = true;
}
