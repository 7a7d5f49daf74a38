#pragma once
// A plain block of 32-bit pixels (0x00RRGGBB), rows top-down, no padding.
// Bitmaps and graphic controls draw on one through a TCanvas.
#include <cstdint>
#include <vector>

#include "Color.h"

class TPixelSurface {
public:
    int Width() const { return width_; }
    int Height() const { return height_; }
    std::uint32_t* Bits() { return pixels_.data(); }
    const std::uint32_t* Bits() const { return pixels_.data(); }
    std::uint32_t* ScanLine(int y) { return pixels_.data() + static_cast<std::size_t>(y) * width_; }
    const std::uint32_t* ScanLine(int y) const { return pixels_.data() + static_cast<std::size_t>(y) * width_; }
    bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

    // New size; the area both sizes share keeps its pixels, new pixels take `fill`
    // (a resolved RGB TColor). Negative sizes count as 0.
    void Resize(int width, int height, TColor fill);

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint32_t> pixels_;
};
