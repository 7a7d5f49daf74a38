#pragma once
// TBitmap: an off-screen 32-bit pixel surface with its canvas.
// A new bitmap is 0 x 0; every area a size change adds takes the canvas's
// current brush colour, which starts white, so a new bitmap is white.
// Changing the width or height keeps the area that both sizes share.
#include "Canvas.h"
#include "PixelSurface.h"

enum TPixelFormat : unsigned char { pfDevice, pf24bit, pf32bit };

class TBitmap {
public:
    TBitmap() : canvas_(surface_) {}
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const { return surface_.Width(); }
    int Height() const { return surface_.Height(); }
    void SetWidth(int width) { SetSize(width, Height()); }
    void SetHeight(int height) { SetSize(Width(), height); }
    void SetSize(int width, int height);

    // Pixels are always stored at 32 bits; the format is kept for the callers.
    TPixelFormat PixelFormat() const { return format_; }
    void SetPixelFormat(TPixelFormat format) { format_ = format; }

    TCanvas* Canvas() { return &canvas_; }
    const TCanvas* Canvas() const { return &canvas_; }
    std::uint32_t* ScanLine(int row) { return surface_.ScanLine(row); }
    const std::uint32_t* ScanLine(int row) const { return surface_.ScanLine(row); }

private:
    TPixelSurface surface_;
    TCanvas canvas_;
    TPixelFormat format_ = pfDevice;
};
