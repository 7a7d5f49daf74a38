#include "PixelSurface.h"

#include <algorithm>

void TPixelSurface::Resize(int width, int height, TColor fill) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == width_ && height == height_) return;
    const std::uint32_t px = ColorToPixel(ColorToRGB(fill));
    std::vector<std::uint32_t> next(static_cast<std::size_t>(width) * height, px);
    const int keepW = std::min(width, width_);
    const int keepH = std::min(height, height_);
    for (int y = 0; y < keepH; ++y)
        std::copy_n(pixels_.data() + static_cast<std::size_t>(y) * width_, keepW,
                    next.data() + static_cast<std::size_t>(y) * width);
    pixels_.swap(next);
    width_ = width;
    height_ = height;
}
