#pragma once
// What of a picture a copy of it lacks: the areas drawn since it was last
// brought up to date, kept as a map of cells one row high and 16 columns
// wide (one cache line of a row's 32-bit pixels). However many areas are
// marked, and however often the same place, each cell is copied once; the
// map never grows after Resize. Plain C++.
#include <cstdint>
#include <vector>

#include "Types.h"

class TDirtyMap {
public:
    static constexpr int kCellWidth = 16;

    // A map for a picture of this size, with nothing marked.
    void Resize(int width, int height);
    int Width() const { return width_; }
    int Height() const { return height_; }

    // Marks the cells that `area` touches (clipped to the picture).
    void Mark(const TRect& area);
    void MarkAll() { Mark(Rect(0, 0, width_, height_)); }
    bool Empty() const { return top_ >= bottom_; }
    void Clear();

    // Calls `f(const TRect&)` for the marked cells, row by row, in
    // rectangles one row high of consecutive marked cells, clipped to the
    // picture: the order in which the rows lie in memory, so that a copy
    // along them reads and writes memory in sequence.
    template <class F>
    void ForEachArea(F&& f) const {
        for (int y = top_; y < bottom_; ++y) {
            const std::uint8_t* row = cells_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(columns_);
            for (int c = left_; c < right_;) {
                if (row[c] == 0) {
                    ++c;
                    continue;
                }
                const int c0 = c;
                while (c < right_ && row[c] != 0) ++c;
                const int x1 = c * kCellWidth < width_ ? c * kCellWidth : width_;
                f(Rect(c0 * kCellWidth, y, x1, y + 1));
            }
        }
    }

private:
    int width_ = 0, height_ = 0, columns_ = 0;
    std::vector<std::uint8_t> cells_;  // row by row, `columns_` cells each
    // The bounds of what is marked (in cells and rows), so that Clear and
    // ForEachArea look only there.
    int left_ = 0, right_ = 0, top_ = 0, bottom_ = 0;
};
