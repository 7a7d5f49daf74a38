#include "Canvas.h"

#include <algorithm>
#include <cstdlib>

void TCanvas::FillRect(const TRect& rect) {
    const int left = std::max(rect.Left, 0);
    const int top = std::max(rect.Top, 0);
    const int right = std::min(rect.Right, surface_->Width());
    const int bottom = std::min(rect.Bottom, surface_->Height());
    if (left >= right || top >= bottom) return;
    const std::uint32_t px = ColorToPixel(ColorToRGB(Brush.Color));
    for (int y = top; y < bottom; ++y) std::fill(surface_->ScanLine(y) + left, surface_->ScanLine(y) + right, px);
    Changed();
}

TColor TCanvas::GetPixel(int x, int y) const {
    if (!surface_->Contains(x, y)) return clBlack;
    return PixelToColor(surface_->ScanLine(y)[x]);
}

void TCanvas::SetPixel(int x, int y, TColor color) {
    if (!surface_->Contains(x, y)) return;
    surface_->ScanLine(y)[x] = ColorToPixel(ColorToRGB(color));
    Changed();
}

void TCanvas::LineTo(int x, int y) {
    // Bresenham from PenPos to (x, y), the end point excluded.
    const std::uint32_t px = ColorToPixel(ColorToRGB(Pen.Color));
    int x0 = PenPos.X, y0 = PenPos.Y;
    const int dx = std::abs(x - x0), sx = x0 < x ? 1 : -1;
    const int dy = -std::abs(y - y0), sy = y0 < y ? 1 : -1;
    int err = dx + dy;
    bool drew = false;
    while (x0 != x || y0 != y) {
        if (surface_->Contains(x0, y0)) {
            surface_->ScanLine(y0)[x0] = px;
            drew = true;
        }
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
    PenPos = Point(x, y);
    if (drew) Changed();
}

void TCanvas::CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect) {
    const int dw = dest.Width(), dh = dest.Height();
    const int sw = sourceRect.Width(), sh = sourceRect.Height();
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    const TPixelSurface& src = *source.surface_;
    const int x0 = std::max(dest.Left, 0), x1 = std::min(dest.Right, surface_->Width());
    const int y0 = std::max(dest.Top, 0), y1 = std::min(dest.Bottom, surface_->Height());
    if (x0 >= x1 || y0 >= y1) return;
    const bool sameScale = dw == sw && dh == sh;
    for (int y = y0; y < y1; ++y) {
        const long long dyOff = y - dest.Top;
        const int sy = sourceRect.Top + static_cast<int>(sameScale ? dyOff : ((2 * dyOff + 1) * sh) / (2LL * dh));
        if (sy < 0 || sy >= src.Height()) continue;
        const std::uint32_t* srow = src.ScanLine(sy);
        std::uint32_t* drow = surface_->ScanLine(y);
        if (sameScale) {
            // 1:1: one run, clipped to the source's columns too.
            int from = x0, to = x1;
            from = std::max(from, dest.Left - sourceRect.Left);
            to = std::min(to, dest.Left - sourceRect.Left + src.Width());
            if (from < to) std::copy(srow + (from - dest.Left + sourceRect.Left), srow + (to - dest.Left + sourceRect.Left), drow + from);
            continue;
        }
        for (int x = x0; x < x1; ++x) {
            const long long dxOff = x - dest.Left;
            const int sx = sourceRect.Left + static_cast<int>(((2 * dxOff + 1) * sw) / (2LL * dw));
            if (sx >= 0 && sx < src.Width()) drow[x] = srow[sx];
        }
    }
    Changed();
}
