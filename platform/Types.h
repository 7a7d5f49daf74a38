/*
 * Plain integer value types; with exclusive far edges a size is a simple difference and
 * neighbouring rectangles share an edge value.
 */
#pragma once
// Rectangles and points in the class library's style: Right and Bottom are
// exclusive.

struct TPoint {
    int X = 0;
    int Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    constexpr int Width() const { return Right - Left; }
    constexpr int Height() const { return Bottom - Top; }
    // Crossed edges count as empty too: Left 5 and Right 3 give Width -2.
    constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

constexpr TRect Rect(int left, int top, int right, int bottom) { return TRect{left, top, right, bottom}; }
constexpr TPoint Point(int x, int y) { return TPoint{x, y}; }
