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

    // Calls `f(const TRect&)` for the marked cells, each once, clipped to
    // the picture: a run of consecutive marked cells in a row, together
    // with the rows right below it that have the very same run, as one
    // rectangle (the strips a view redraws are many rows high: one call
    // for each, not one a row). Rows are taken top to bottom, the runs of
    // a row left to right.
    template <class F>
    void ForEachArea(F&& f) const {
        for (int y = top_; y < bottom_; ++y) {
            const std::uint8_t* row = Row(y);
            for (int c = left_; c < right_;) {
                if (row[c] == 0) {
                    ++c;
                    continue;
                }
                const int c0 = c;
                while (c < right_ && row[c] != 0) ++c;
                // Named already with the rows above it.
                if (y > top_ && SameRun(Row(y - 1), c0, c)) continue;
                int y1 = y + 1;
                while (y1 < bottom_ && SameRun(Row(y1), c0, c)) ++y1;
                const int x1 = c * kCellWidth < width_ ? c * kCellWidth : width_;
                f(Rect(c0 * kCellWidth, y, x1, y1));
            }
        }
    }

private:
    const std::uint8_t* Row(int y) const {
        return cells_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(columns_);
    }
    // Whether `row` has the run of marked cells [c0, c1), no longer.
    bool SameRun(const std::uint8_t* row, int c0, int c1) const {
        if ((c0 > 0 && row[c0 - 1] != 0) || (c1 < columns_ && row[c1] != 0)) return false;
        for (int c = c0; c < c1; ++c)
            if (row[c] == 0) return false;
        return true;
    }
    int width_ = 0, height_ = 0, columns_ = 0;
    std::vector<std::uint8_t> cells_;  // row by row, `columns_` cells each
    // The bounds of what is marked (in cells and rows), so that Clear and
    // ForEachArea look only there.
    int left_ = 0, right_ = 0, top_ = 0, bottom_ = 0;
};
