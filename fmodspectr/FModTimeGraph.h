#pragma once
// TFModTimeGraph: the music as a picture that grows by one column a frame.
// Band i of the current spectrum goes to row i (band 0 at the top; only the
// lower 256 bands fit), coloured from the colour ramp by its magnitude on a
// logarithmic scale. A black leading line runs one column ahead; past the
// right edge the column returns to the left and the picture is cleared. The
// 256-row buffer is stretched onto the control every frame.
#include <memory>
#include <vector>

#include "Color.h"
#include "GraphicControl.h"
#include "Types.h"

class TBitmap;

class TFModTimeGraph : public TGraphicControl {
public:
    explicit TFModTimeGraph(TComponent* AOwner);
    ~TFModTimeGraph() override;

    void SetEnabled(bool value) override;

    // Draws one frame: a new column while enabled; while disabled it blanks
    // the picture in the bottom colour.
    void DrawFrame();
    // Blanks the picture, restarts at column 0 and clears the buffer.
    void Reset();

protected:
    void Paint() override;
    void Resize() override;
    void ResizeBuffers(const TRect& ARect);
    void BuildPalette();

    std::vector<TColor> FPalette;
    std::unique_ptr<TBitmap> FPaletteBitmap;
    std::unique_ptr<TBitmap> FBuffer;
    const float* FSpectrum = nullptr;
    TRect FDrawRect;
    float FLogDivisor = 0.0f;
    float FLogFactor = 0.0f;
    bool FClearOnReturn = false;
    bool FLeadingLine = false;
    int FColumn = 0;

private:
    // Whether the control shows the whole buffer as it was after the last
    // frame: then a frame need copy only the columns it drew.
    bool screenCurrent_ = false;
    // The strip's last row: the picture's background.
    TColor BottomColour() const;
    int BandRow(float magnitude, int stripRows) const;
};
