#pragma once
// The device pixels of a picture kept in logical pixels: what a graphic
// control shows on a screen whose device pixel ratio is not 1 (or where the
// pixels must be opaque: 0xFFRRGGBB). Plain C++, no display needed.
//
// The mapping, fixed for a ratio and a size: logical column x covers the
// device columns from Edge(x) to Edge(x + 1), Edge(x) = x * ratio rounded
// to the nearest (halves up), and rows alike. Edge(width) is the size Qt
// gives the control's native window, so the picture fills it exactly. At an
// integer ratio every logical pixel is a ratio x ratio block; at a
// fractional one each logical pixel is a block of the nearest whole number
// of device pixels below or above the ratio (at 1.5: 1, 2, 1, 2, ...), so a
// one-pixel line stays one crisp line, never blurred over two, and an area
// updated alone gives the same pixels as the whole picture updated.
#include <cstdint>
#include <vector>

#include "PixelSurface.h"
#include "Types.h"

class TScaledSurface {
public:
    // The first device pixel of logical pixel x at this ratio.
    static int Edge(int x, double ratio);

    // Sets the ratio and the logical size; true when either changed (the
    // device pixels are then undefined until updated). Without pixels of its
    // own (`withPixels` false) it only maps, into other device pixels.
    bool Configure(double ratio, int logicalWidth, int logicalHeight, bool withPixels = true);
    double Ratio() const { return ratio_; }

    // The device pixels covering a logical rectangle.
    TRect DeviceRect(const TRect& logical) const;
    // Copies `area` of `from` (the logical picture, of the configured size)
    // into the device pixels, enlarged, with alpha 0xFF; the device
    // rectangle written (empty when the area lies outside the picture).
    TRect Update(const TPixelSurface& from, const TRect& area) { return Update(from, area, pixels_); }
    // The same into other device pixels of the same size (a second buffer).
    TRect Update(const TPixelSurface& from, const TRect& area, TPixelSurface& to) const;
    int DeviceWidth() const { return deviceWidth_; }
    int DeviceHeight() const { return deviceHeight_; }

    TPixelSurface& Pixels() { return pixels_; }
    const TPixelSurface& Pixels() const { return pixels_; }

private:
    double ratio_ = 1.0;
    int logicalWidth_ = 0, logicalHeight_ = 0;
    int deviceWidth_ = 0, deviceHeight_ = 0;
    std::vector<int> columnOf_;  // device column -> logical column
    std::vector<int> rowEdge_;   // logical row -> first device row (one entry more than rows)
    TPixelSurface pixels_;
};
