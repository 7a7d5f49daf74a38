/*
 * Enlarges a picture from logical to device pixels without blending. Configure fixes the ratio and
 * sizes and builds the column and row tables that Update reads; until it has run, the size is 0
 * and Update writes nothing. Update clips the area, fills the first device row of each logical row
 * and copies that to the row's other device rows.
 */
#include "ScaledSurface.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr std::uint32_t kOpaque = 0xFF000000u;

// Logical columns [x0, x1) of a row into device columns from x0 * K, each K
// wide: the integer ratios, without the column table (a loop the compiler
// vectorises).
template <int K>
void EnlargeRow(const std::uint32_t* __restrict source, std::uint32_t* __restrict row, int x0, int x1) {
    // Indexes row from the start of the device row, since Edge(x, K) is exactly x * K. By
    // __restrict, source and row must not overlap.
    for (int x = x0; x < x1; ++x) {
        const std::uint32_t v = source[x] | kOpaque;
        for (int j = 0; j < K; ++j) row[x * K + j] = v;
    }
}
}  // namespace

// At ratio 1.5 the edges of 0 to 3 are 0, 2, 3 and 5, so the pixels are 2, 1 and 2 wide.
int TScaledSurface::Edge(int x, double ratio) { return static_cast<int>(std::floor(x * ratio + 0.5)); }

bool TScaledSurface::Configure(double ratio, int logicalWidth, int logicalHeight, bool withPixels) {
    // Zero, negative and NaN ratios all become 1.
    ratio = ratio > 0.0 ? ratio : 1.0;
    logicalWidth = std::max(logicalWidth, 0);
    logicalHeight = std::max(logicalHeight, 0);
    const int width = Edge(logicalWidth, ratio), height = Edge(logicalHeight, ratio);
    // For a non-empty picture, switching withPixels counts as a change even at the same ratio and
    // size.
    const bool sized = pixels_.Width() == (withPixels ? width : 0) && pixels_.Height() == (withPixels ? height : 0);
    if (ratio == ratio_ && logicalWidth == logicalWidth_ && logicalHeight == logicalHeight_ && sized) return false;
    ratio_ = ratio;
    logicalWidth_ = logicalWidth;
    logicalHeight_ = logicalHeight;
    deviceWidth_ = width;
    deviceHeight_ = height;
    columnOf_.assign(static_cast<std::size_t>(width), 0);
    // d carries on from column to column: three logical columns at 1.5 give 0, 0, 1, 2, 2.
    for (int x = 0, d = 0; x < logicalWidth; ++x)
        for (const int end = Edge(x + 1, ratio); d < end; ++d) columnOf_[static_cast<std::size_t>(d)] = x;
    // The extra entry lets Update read the last row's end at y + 1.
    rowEdge_.resize(static_cast<std::size_t>(logicalHeight) + 1);
    for (int y = 0; y <= logicalHeight; ++y) rowEdge_[static_cast<std::size_t>(y)] = Edge(y, ratio);
    pixels_.Resize(withPixels ? width : 0, withPixels ? height : 0, clBlack);
    return true;
}

TRect TScaledSurface::DeviceRect(const TRect& logical) const {
    const int l = std::clamp(logical.Left, 0, logicalWidth_), r = std::clamp(logical.Right, 0, logicalWidth_);
    const int t = std::clamp(logical.Top, 0, logicalHeight_), b = std::clamp(logical.Bottom, 0, logicalHeight_);
    if (l >= r || t >= b) return TRect{};
    return Rect(Edge(l, ratio_), rowEdge_[static_cast<std::size_t>(t)], Edge(r, ratio_),
                rowEdge_[static_cast<std::size_t>(b)]);
}

TRect TScaledSurface::Update(const TPixelSurface& from, const TRect& area, TPixelSurface& to) const {
    const TRect device = DeviceRect(area);
    // The loops below check no bounds, so a surface that is too small is turned away here.
    if (device.IsEmpty() || from.Width() < logicalWidth_ || from.Height() < logicalHeight_ ||
        to.Width() < deviceWidth_ || to.Height() < deviceHeight_)
        return TRect{};
    const int top = std::max(area.Top, 0), bottom = std::min(area.Bottom, logicalHeight_);
    const int d0 = device.Left, d1 = device.Right;
    const int* column = columnOf_.data();
    const int left = std::max(area.Left, 0), right = std::min(area.Right, logicalWidth_);
    // Other ratios, 4 included, go through the column table.
    const int whole = ratio_ == 1.0 ? 1 : ratio_ == 2.0 ? 2 : ratio_ == 3.0 ? 3 : 0;
    for (int y = top; y < bottom; ++y) {
        const std::uint32_t* source = from.ScanLine(y);
        const int first = rowEdge_[static_cast<std::size_t>(y)], end = rowEdge_[static_cast<std::size_t>(y) + 1];
        // Below ratio 1 a logical row may have no device row: at 0.5, Edge(1) and Edge(2) are both
        // 1.
        if (first >= end) continue;
        std::uint32_t* row = to.ScanLine(first);
        switch (whole) {
            case 1: EnlargeRow<1>(source, row, left, right); break;
            case 2: EnlargeRow<2>(source, row, left, right); break;
            case 3: EnlargeRow<3>(source, row, left, right); break;
            default:
                for (int d = d0; d < d1; ++d) row[d] = source[column[d]] | kOpaque;
        }
        // The other device rows of this logical row are the same.
        for (int r = first + 1; r < end; ++r) std::copy(row + d0, row + d1, to.ScanLine(r) + d0);
    }
    return device;
}
