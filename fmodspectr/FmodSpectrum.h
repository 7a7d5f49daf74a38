#pragma once
// TFmodSpectrum: the sound library's current 512-band spectrum as 512
// one-pixel bars coloured by row from the colour ramp, with a white peak dot
// above each bar that falls back 2 rows a frame. Each frame is drawn into a
// 512-column buffer and copied, scaled to the control's width, onto the
// control. Logarithmic (default) or linear scale, chosen through FLogScale.
#include <memory>
#include <utility>
#include <vector>

#include "Color.h"
#include "GraphicControl.h"
#include "Types.h"

class TBitmap;

class TFmodSpectrum : public TGraphicControl {
public:
    explicit TFmodSpectrum(TComponent* AOwner);
    ~TFmodSpectrum() override;

    void SetEnabled(bool value) override;

    // Draws one frame: the bars of the current spectrum while enabled; while
    // disabled it only blanks the control black.
    void DrawFrame();
    // Blanks the control and puts every peak dot back near the bottom.
    void Reset();

    // True: logarithmic scale; false: linear. The next frame uses it.
    bool FLogScale = true;

protected:
    void Paint() override;
    void Resize() override;
    void ResizeBuffers(const TRect& ARect);
    void BuildPalette();

    int FGraphHeight = 0;
    std::vector<TColor> FPalette;
    std::unique_ptr<TBitmap> FPaletteBitmap;
    std::unique_ptr<TBitmap> FBuffer;
    const float* FSpectrum = nullptr;
    TRect FDrawRect;
    float FLogDivisor = 0.0f;
    float FLinearDivisor = 0.0f;
    float FLogFactor = 0.0f;
    float FLinearFactor = 0.0f;
    std::vector<int> FPeaks;

private:
    int BarTop(float magnitude) const;
    // Draws the bars starting at rows `from` and the dots at rows `dots`
    // into the buffer: only the rows of each strip of bands that changed
    // since the last frame drawn when the buffer holds that frame still.
    void DrawBuffer(const int* from, const int* dots, int lastVisibleRow);
    // Copies the buffer onto the control: only the columns' rows that
    // changed since the last copy when the control shows that copy still.
    void CopyToControl(const int* from, const int* dots, int lastVisibleRow);
    // Whether the buffer holds the frame drawn last, and what each band's
    // column held then: where its bar began and its dot (and the bars' last
    // visible row).
    bool bufferCurrent_ = false;
    int drawnVisibleRows_ = 0;
    std::vector<int> drawnFrom_, drawnDot_;
    // Whether the control shows the whole buffer as it was copied last, and
    // what each band's column held then: where its bar began and its dot.
    bool screenCurrent_ = false;
    std::vector<int> shownFrom_, shownDot_;
    // Kept between frames, so that a frame allocates nothing: the areas a
    // copy changes, and the rows of each strip of the control it copies.
    std::vector<TRect> changedAreas_;
    std::vector<std::pair<int, int>> stripRows_;
};
