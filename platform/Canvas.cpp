#include "Canvas.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// The source pixels of destination pixels offset, offset + 1, ... from the
// edge of a copy of `from` pixels onto `to`: (2d + 1) * from / (2 * to), as
// a quotient and remainder carried from one to the next (no division each).
class NearestSource {
public:
    NearestSource(long long offset, int from, int to)
        : denominator_(2LL * to), step_(2LL * from) {
        const long long first = (2 * offset + 1) * from;
        quotient_ = first / denominator_;
        remainder_ = first % denominator_;
    }
    int Next() {
        const int here = static_cast<int>(quotient_);
        remainder_ += step_;
        while (remainder_ >= denominator_) {
            remainder_ -= denominator_;
            ++quotient_;
        }
        return here;
    }

private:
    long long denominator_, step_, quotient_ = 0, remainder_ = 0;
};

}  // namespace

void TCanvas::FillRect(const TRect& rect) {
    const int left = std::max(rect.Left, 0);
    const int top = std::max(rect.Top, 0);
    const int right = std::min(rect.Right, surface_->Width());
    const int bottom = std::min(rect.Bottom, surface_->Height());
    if (left >= right || top >= bottom) return;
    const std::uint32_t px = ColorToPixel(ColorToRGB(Brush.Color));
    Changing();
    // One row filled, the others copied from it: a block copy is several
    // times faster than storing the pixels one by one.
    const std::uint32_t* first = surface_->ScanLine(top) + left;
    std::fill(surface_->ScanLine(top) + left, surface_->ScanLine(top) + right, px);
    for (int y = top + 1; y < bottom; ++y) std::copy_n(first, right - left, surface_->ScanLine(y) + left);
    Changed(Rect(left, top, right, bottom));
}

TColor TCanvas::GetPixel(int x, int y) const {
    if (!surface_->Contains(x, y)) return clBlack;
    return PixelToColor(surface_->ScanLine(y)[x]);
}

void TCanvas::SetPixel(int x, int y, TColor color) {
    if (!surface_->Contains(x, y)) return;
    Changing();
    surface_->ScanLine(y)[x] = ColorToPixel(ColorToRGB(color));
    Changed(Rect(x, y, x + 1, y + 1));
}

void TCanvas::LineTo(int x, int y) {
    // Bresenham from PenPos to (x, y), the end point excluded.
    const std::uint32_t px = ColorToPixel(ColorToRGB(Pen.Color));
    int x0 = PenPos.X, y0 = PenPos.Y;
    if (x0 == x && y0 != y) {
        // Straight down or up: the same pixels, without stepping through them one by one.
        PenPos = Point(x, y);
        if (x0 < 0 || x0 >= surface_->Width()) return;
        const int top = std::max(y0 < y ? y0 : y + 1, 0);
        const int bottom = std::min(y0 < y ? y : y0 + 1, surface_->Height());
        if (top >= bottom) return;
        Changing();
        for (int row = top; row < bottom; ++row) surface_->ScanLine(row)[x0] = px;
        Changed(Rect(x0, top, x0 + 1, bottom));
        return;
    }
    const int dx = std::abs(x - x0), sx = x0 < x ? 1 : -1;
    const int dy = -std::abs(y - y0), sy = y0 < y ? 1 : -1;
    int err = dx + dy;
    Changing();
    TRect drawn = Rect(surface_->Width(), surface_->Height(), 0, 0);
    while (x0 != x || y0 != y) {
        if (surface_->Contains(x0, y0)) {
            surface_->ScanLine(y0)[x0] = px;
            drawn = Rect(std::min(drawn.Left, x0), std::min(drawn.Top, y0), std::max(drawn.Right, x0 + 1),
                         std::max(drawn.Bottom, y0 + 1));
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
    if (!drawn.IsEmpty()) Changed(drawn);
}

void TCanvas::CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect, const TRect* within,
                       std::size_t count) {
    const int dw = dest.Width(), dh = dest.Height();
    const int sw = sourceRect.Width(), sh = sourceRect.Height();
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    const TPixelSurface& src = *source.surface_;
    if (dw == sw && dh == sh) {
        for (std::size_t k = 0; k < count; ++k) {
            const TRect a = CopyUnscaled(dest, src, sourceRect, within[k]);
            if (!a.IsEmpty()) Changed(a);
        }
        return;
    }
    // The destination pixels to write: each area clipped to the destination
    // rectangle and surface, and the columns and rows they span in all.
    thread_local std::vector<TRect> areas;
    areas.clear();
    const TRect bounds = Rect(std::max(dest.Left, 0), std::max(dest.Top, 0), std::min(dest.Right, surface_->Width()),
                              std::min(dest.Bottom, surface_->Height()));
    TRect span = Rect(bounds.Right, bounds.Bottom, bounds.Left, bounds.Top);
    for (std::size_t k = 0; k < count; ++k) {
        const TRect& w = within[k];
        const TRect a = Rect(std::max(bounds.Left, w.Left), std::max(bounds.Top, w.Top),
                             std::min(bounds.Right, w.Right), std::min(bounds.Bottom, w.Bottom));
        if (a.Left >= a.Right || a.Top >= a.Bottom) continue;
        areas.push_back(a);
        span = Rect(std::min(span.Left, a.Left), std::min(span.Top, a.Top), std::max(span.Right, a.Right),
                    std::max(span.Bottom, a.Bottom));
    }
    if (areas.empty()) return;
    const int x0 = span.Left, x1 = span.Right;
    // The source column of every destination column is the same on every row:
    // work it out once, as runs of neighbouring destination columns that take
    // neighbouring source columns (a copy shrunk or stretched by a few
    // columns is a handful of runs; each row is then a few block copies).
    // Columns outside the source surface belong to no run and keep their
    // pixels. Kept between calls, so a steady frame allocates nothing.
    struct Run {
        int dest;    // first destination column, from x0
        int source;  // its source column
        int length;
    };
    thread_local std::vector<int> columns;
    thread_local std::vector<Run> runs;
    const int n = x1 - x0;
    columns.resize(static_cast<std::size_t>(n));
    runs.clear();
    NearestSource columnOf(x0 - dest.Left, sw, dw);
    for (int x = x0; x < x1; ++x) {
        const int column = sourceRect.Left + columnOf.Next();
        columns[static_cast<std::size_t>(x - x0)] = column;
        if (column < 0 || column >= src.Width()) continue;
        if (!runs.empty() && runs.back().dest + runs.back().length == x - x0 &&
            runs.back().source + runs.back().length == column)
            ++runs.back().length;
        else
            runs.push_back(Run{x - x0, column, 1});
    }
    // Stretched by more than a little, runs are short: look every column up;
    // so too for a narrow area, where a block copy costs more than it saves.
    constexpr int kNarrow = 32;
    const bool byRuns = runs.size() * 8 <= static_cast<std::size_t>(n);
    const bool columnsInside = columns.front() >= 0 && columns.back() < src.Width();
    const int* col = columns.data();
    Changing();
    for (const TRect& a : areas) {
        const int i0 = a.Left - x0, i1 = a.Right - x0;
        NearestSource rowOf(a.Top - dest.Top, sh, dh);
        for (int y = a.Top; y < a.Bottom; ++y) {
            const int sy = sourceRect.Top + rowOf.Next();
            if (sy < 0 || sy >= src.Height()) continue;
            const std::uint32_t* srow = src.ScanLine(sy);
            std::uint32_t* drow = surface_->ScanLine(y) + x0;
            if (byRuns && i1 - i0 > kNarrow) {
                for (const Run& r : runs) {
                    const int from = std::max(r.dest, i0), to = std::min(r.dest + r.length, i1);
                    if (from < to) std::copy_n(srow + r.source + (from - r.dest), to - from, drow + from);
                }
            } else if (columnsInside) {
                for (int i = i0; i < i1; ++i) drow[i] = srow[col[i]];
            } else {
                for (int i = i0; i < i1; ++i)
                    if (col[i] >= 0 && col[i] < src.Width()) drow[i] = srow[col[i]];
            }
        }
    }
    for (const TRect& a : areas) Changed(a);
}

TRect TCanvas::CopyUnscaled(const TRect& dest, const TPixelSurface& src, const TRect& sourceRect, const TRect& within) {
    // Offsets from destination to source coordinates.
    const int ox = sourceRect.Left - dest.Left, oy = sourceRect.Top - dest.Top;
    // Clip to the destination rectangle, the destination surface and the source surface at once.
    const int x0 = std::max({dest.Left, 0, -ox, within.Left});
    const int x1 = std::min({dest.Right, surface_->Width(), src.Width() - ox, within.Right});
    const int y0 = std::max({dest.Top, 0, -oy, within.Top});
    const int y1 = std::min({dest.Bottom, surface_->Height(), src.Height() - oy, within.Bottom});
    if (x0 >= x1 || y0 >= y1) return TRect{};
    const std::size_t n = static_cast<std::size_t>(x1 - x0);
    Changing();
    if (n == 1) {
        for (int y = y0; y < y1; ++y) surface_->ScanLine(y)[x0] = src.ScanLine(y + oy)[x0 + ox];
    } else {
        for (int y = y0; y < y1; ++y) std::copy_n(src.ScanLine(y + oy) + x0 + ox, n, surface_->ScanLine(y) + x0);
    }
    return Rect(x0, y0, x1, y1);
}
