/*
 * Marks touched cells as bytes set to 1 and widens a bounding box around them, so that clearing
 * costs only that box.
 */
#include "DirtyMap.h"

#include <algorithm>
#include <cstring>

void TDirtyMap::Resize(int width, int height) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    // Rounds up, so a partly filled last cell counts: width 33 gives 48 / 16 = 3 columns.
    columns_ = (width_ + kCellWidth - 1) / kCellWidth;
    cells_.assign(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(height_), 0);
    left_ = right_ = top_ = bottom_ = 0;
}

void TDirtyMap::Mark(const TRect& area) {
    const int x0 = std::max(area.Left, 0), x1 = std::min(area.Right, width_);
    const int y0 = std::max(area.Top, 0), y1 = std::min(area.Bottom, height_);
    if (x0 >= x1 || y0 >= y1) return;
    // c1 is one past the last cell touched: x from 10 to 33 gives c0 = 0 and c1 = 3.
    const int c0 = x0 / kCellWidth, c1 = (x1 - 1) / kCellWidth + 1;
    for (int y = y0; y < y1; ++y)
        std::memset(cells_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(columns_) + c0, 1,
                    static_cast<std::size_t>(c1 - c0));
    // An empty box is all zeros, so merging with it would stretch the bounds to the origin.
    if (Empty()) {
        left_ = c0, right_ = c1, top_ = y0, bottom_ = y1;
    } else {
        left_ = std::min(left_, c0), right_ = std::max(right_, c1);
        top_ = std::min(top_, y0), bottom_ = std::max(bottom_, y1);
    }
}

void TDirtyMap::Clear() {
    for (int y = top_; y < bottom_; ++y)
        std::memset(cells_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(columns_) + left_, 0,
                    static_cast<std::size_t>(right_ - left_));
    left_ = right_ = top_ = bottom_ = 0;
}
