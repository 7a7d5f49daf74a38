// The picture of a graphic control enlarged to device pixels: exact blocks
// at whole ratios, the nearest whole number of device pixels at fractional
// ones, the same pixels whether updated whole or in pieces, and opaque.
#include <gtest/gtest.h>

#include "ScaledSurface.h"

namespace {

// A logical picture whose every pixel differs from its neighbours.
void FillDistinct(TPixelSurface& s, int width, int height) {
    s.Resize(width, height, clBlack);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) s.ScanLine(y)[x] = static_cast<std::uint32_t>(y * 1000 + x + 1);
}

TEST(ScaledSurface, EveryLogicalPixelIsOneOpaqueBlockOfTheNearestWholeSize) {
    const struct {
        double ratio;
        int minBlock, maxBlock;
    } cases[] = {{1.0, 1, 1}, {2.0, 2, 2}, {3.0, 3, 3}, {1.25, 1, 2}, {1.5, 1, 2}, {1.75, 1, 2}};
    TPixelSurface picture;
    FillDistinct(picture, 37, 11);
    for (const auto& c : cases) {
        TScaledSurface scaled;
        ASSERT_TRUE(scaled.Configure(c.ratio, 37, 11));
        EXPECT_EQ(scaled.Pixels().Width(), TScaledSurface::Edge(37, c.ratio)) << c.ratio;
        EXPECT_EQ(scaled.Update(picture, Rect(0, 0, 37, 11)), Rect(0, 0, scaled.Pixels().Width(), scaled.Pixels().Height()));
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 37; ++x) {
                const TRect block = scaled.DeviceRect(Rect(x, y, x + 1, y + 1));
                EXPECT_GE(block.Width(), c.minBlock) << c.ratio;
                EXPECT_LE(block.Width(), c.maxBlock) << c.ratio;
                for (int dy = block.Top; dy < block.Bottom; ++dy)
                    for (int dx = block.Left; dx < block.Right; ++dx)
                        ASSERT_EQ(scaled.Pixels().ScanLine(dy)[dx], picture.ScanLine(y)[x] | 0xFF000000u)
                            << c.ratio << " at " << x << "," << y;
            }
    }
}

TEST(ScaledSurface, AreasUpdatedAloneGiveThePixelsOfTheWholeUpdated) {
    for (const double ratio : {1.5, 2.0, 1.75}) {
        TPixelSurface picture;
        FillDistinct(picture, 40, 20);
        TScaledSurface whole, pieces;
        whole.Configure(ratio, 40, 20);
        pieces.Configure(ratio, 40, 20);
        whole.Update(picture, Rect(0, 0, 40, 20));
        for (const TRect& a : {Rect(0, 0, 13, 7), Rect(13, 0, 40, 7), Rect(0, 7, 21, 20), Rect(21, 7, 40, 20)})
            pieces.Update(picture, a);
        const TPixelSurface& w = whole.Pixels();
        for (int y = 0; y < w.Height(); ++y)
            for (int x = 0; x < w.Width(); ++x)
                ASSERT_EQ(pieces.Pixels().ScanLine(y)[x], w.ScanLine(y)[x]) << ratio << " at " << x << "," << y;
        // Outside the picture nothing is written.
        EXPECT_TRUE(pieces.Update(picture, Rect(40, 0, 50, 5)).IsEmpty());
    }
}

}  // namespace
