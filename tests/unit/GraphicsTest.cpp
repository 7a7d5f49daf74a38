// Pixel rules of bitmaps and canvases that the views rely on.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>
#include <gtest/gtest.h>

#include "Bitmap.h"
#include "PixelSurface.h"

namespace {

struct Bmp : TBitmap {
    Bmp(int w, int h) {
        SetPixelFormat(pf32bit);
        SetSize(w, h);
    }
};

// Row of the bitmap as a string of one letter per pixel, for readable expectations.
std::string Row(const TBitmap& b, int y, const std::map<TColor, char>& legend) {
    std::string s;
    for (int x = 0; x < b.Width(); ++x) {
        auto it = legend.find(b.Canvas()->GetPixel(x, y));
        s += it == legend.end() ? '?' : it->second;
    }
    return s;
}

const std::map<TColor, char> kLegend = {{clWhite, '.'}, {clBlack, '#'}, {clRed, 'r'}, {clBlue, 'b'}, {clLime, 'g'}};

}  // namespace

TEST(Bitmap, NewBitmapIsWhiteAndStoresPixelsAsRgb32) {
    TBitmap b;
    EXPECT_EQ(b.Width(), 0);
    b.SetSize(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(b.Canvas()->GetPixel(x, y), clWhite);
    b.Canvas()->SetPixel(1, 1, RGB(0x12, 0x34, 0x56));
    EXPECT_EQ(b.ScanLine(1)[1], 0x00123456u);
}

TEST(Bitmap, ResizeKeepsSharedAreaAndFillsNewAreaWithBrushColour) {
    Bmp b(2, 2);
    b.Canvas()->SetPixel(0, 0, clRed);
    b.Canvas()->SetPixel(1, 1, clBlue);
    b.Canvas()->Brush.Color = clBlack;
    b.SetWidth(4);
    EXPECT_EQ(Row(b, 0, kLegend), "r.##");
    EXPECT_EQ(Row(b, 1, kLegend), ".b##");
    b.Canvas()->Brush.Color = clLime;
    b.SetHeight(3);
    EXPECT_EQ(Row(b, 2, kLegend), "gggg");
    b.SetWidth(1);  // narrowing keeps the left columns
    EXPECT_EQ(Row(b, 0, kLegend), "r");
    EXPECT_EQ(Row(b, 1, kLegend), ".");
}

// Memory of its own for a surface (as the X server's shared memory is),
// counting what it holds.
struct CountedMemory : TPixelMemory {
    std::uint32_t* Allocate(std::size_t pixels) override {
        held += pixels;
        return new std::uint32_t[pixels];
    }
    void Release(std::uint32_t* block, std::size_t pixels) override {
        held -= pixels;
        delete[] block;
    }
    std::size_t held = 0;
};

TEST(PixelSurface, InMemoryOfItsOwnRowsStartOnCacheLinesAndThePixelsStay) {
    CountedMemory memory;
    {
        TPixelSurface s;
        s.Resize(510, 3, clRed);
        EXPECT_EQ(s.Stride(), 510);  // ordinary memory: no padding
        s.ScanLine(2)[509] = 0x123456;
        s.SetMemory(&memory);
        EXPECT_EQ(s.Stride(), 512);
        EXPECT_EQ(memory.held, 512u * 3u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s.ScanLine(1)) - reinterpret_cast<std::uintptr_t>(s.ScanLine(0)), 2048u);
        EXPECT_EQ(s.ScanLine(2)[509], 0x123456u);
        EXPECT_EQ(s.ScanLine(0)[0], ColorToPixel(clRed));
        // Resized there: the shared area stays, the rest takes the fill.
        s.Resize(17, 4, clBlue);
        EXPECT_EQ(s.Stride(), 32);
        EXPECT_EQ(memory.held, 32u * 4u);
        EXPECT_EQ(s.ScanLine(2)[16], ColorToPixel(clRed));
        EXPECT_EQ(s.ScanLine(3)[0], ColorToPixel(clBlue));
    }
    EXPECT_EQ(memory.held, 0u);
}

TEST(Canvas, PixelWritesOutsideAreDiscardedAndReadsOutsideGiveBlack) {
    Bmp b(2, 2);
    TCanvas& c = *b.Canvas();
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {2, 0}, {0, 2}, {-5, 9}}) {
        c.SetPixel(x, y, clRed);
        EXPECT_EQ(c.GetPixel(x, y), clBlack);
    }
    EXPECT_EQ(Row(b, 0, kLegend), "..");
    EXPECT_EQ(Row(b, 1, kLegend), "..");
}

TEST(Canvas, FillRectIsClippedAndUsesTheBrush) {
    Bmp b(4, 3);
    TCanvas& c = *b.Canvas();
    c.Brush.Color = clBlack;
    c.FillRect(Rect(-2, 1, 2, 10));
    EXPECT_EQ(Row(b, 0, kLegend), "....");
    EXPECT_EQ(Row(b, 1, kLegend), "##..");
    EXPECT_EQ(Row(b, 2, kLegend), "##..");
    c.Brush.Color = clRed;
    c.FillRect(Rect(3, 0, 3, 3));  // empty
    c.FillRect(Rect(3, 2, 1, 0));  // inverted
    EXPECT_EQ(Row(b, 0, kLegend), "....");
    EXPECT_EQ(c.ClipRect(), Rect(0, 0, 4, 3));
}

TEST(Canvas, LineLeavesOutItsEndPointAndIsClipped) {
    Bmp b(5, 4);
    TCanvas& c = *b.Canvas();
    c.Pen.Color = clBlack;
    c.MoveTo(0, 0);
    c.LineTo(4, 0);
    EXPECT_EQ(Row(b, 0, kLegend), "####.");
    // A vertical line from the top edge to the height blackens the whole column.
    c.MoveTo(2, 0);
    c.LineTo(2, 4);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(c.GetPixel(2, y), clBlack) << y;
    // Upwards: the start is drawn, the end left out; and clipped at both edges.
    Bmp up(2, 4);
    up.Canvas()->MoveTo(0, 2);
    up.Canvas()->LineTo(0, 0);
    up.Canvas()->MoveTo(1, 9);
    up.Canvas()->LineTo(1, -3);
    EXPECT_EQ(Row(up, 0, kLegend), ".#");
    EXPECT_EQ(Row(up, 1, kLegend), "##");
    EXPECT_EQ(Row(up, 2, kLegend), "##");
    EXPECT_EQ(Row(up, 3, kLegend), ".#");
    EXPECT_EQ(up.Canvas()->PenPos, Point(1, -3));
    // A line that starts and ends outside draws only its visible part.
    Bmp d(3, 1);
    d.Canvas()->MoveTo(-3, 0);
    d.Canvas()->LineTo(10, 0);
    EXPECT_EQ(Row(d, 0, kLegend), "###");
    // Wholly outside: nothing.
    Bmp e(3, 1);
    e.Canvas()->MoveTo(3, 0);
    e.Canvas()->LineTo(3, 1);
    EXPECT_EQ(Row(e, 0, kLegend), "...");
    EXPECT_EQ(e.Canvas()->PenPos, Point(3, 1));
}

TEST(Canvas, CopyRectOfEqualSizeIsExactAndClipped) {
    Bmp src(1, 4);
    const TColor colours[] = {clRed, clLime, clBlue, clBlack};
    for (int y = 0; y < 4; ++y) src.Canvas()->SetPixel(0, y, colours[y]);
    Bmp dst(3, 3);
    // A bar from row -1 to 3 of column 1: rows outside either surface are skipped.
    dst.Canvas()->CopyRect(Rect(1, -1, 2, 4), *src.Canvas(), Rect(0, -1, 1, 4));
    EXPECT_EQ(Row(dst, 0, kLegend), ".r.");
    EXPECT_EQ(Row(dst, 1, kLegend), ".g.");
    EXPECT_EQ(Row(dst, 2, kLegend), ".b.");
}

TEST(Canvas, CopyRectStretchesByNearestNeighbour) {
    Bmp src(4, 1);
    const TColor colours[] = {clRed, clLime, clBlue, clBlack};
    for (int x = 0; x < 4; ++x) src.Canvas()->SetPixel(x, 0, colours[x]);
    Bmp wide(8, 1);
    wide.Canvas()->CopyRect(Rect(0, 0, 8, 1), *src.Canvas(), Rect(0, 0, 4, 1));
    EXPECT_EQ(Row(wide, 0, kLegend), "rrggbb##");
    Bmp narrow(2, 1);
    narrow.Canvas()->CopyRect(Rect(0, 0, 2, 1), *src.Canvas(), Rect(0, 0, 4, 1));
    EXPECT_EQ(Row(narrow, 0, kLegend), "g#");  // centres of the halves: source 1 and 3
    // 512 columns onto 510: every destination column takes a source column in order,
    // and the first and last columns survive.
    Bmp s512(512, 1), d510(510, 1);
    for (int x = 0; x < 512; ++x) s512.ScanLine(0)[x] = static_cast<std::uint32_t>(x);
    d510.Canvas()->CopyRect(Rect(0, 0, 510, 1), *s512.Canvas(), Rect(0, 0, 512, 1));
    EXPECT_EQ(d510.ScanLine(0)[0], 0u);
    EXPECT_EQ(d510.ScanLine(0)[509], 511u);
    for (int x = 1; x < 510; ++x) EXPECT_GT(d510.ScanLine(0)[x], d510.ScanLine(0)[x - 1]);
    // A 256-row picture on 512 rows: every row shown twice.
    Bmp tall(1, 8);
    Bmp four(1, 4);
    for (int y = 0; y < 4; ++y) four.Canvas()->SetPixel(0, y, colours[y]);
    tall.Canvas()->CopyRect(Rect(0, 0, 1, 8), *four.Canvas(), Rect(0, 0, 1, 4));
    std::string col;
    for (int y = 0; y < 8; ++y) col += kLegend.at(tall.Canvas()->GetPixel(0, y));
    EXPECT_EQ(col, "rrggbb##");
}

TEST(Canvas, CopyRectWithinSeveralAreasWritesAndReportsEachAsTheWholeCopyWould) {
    // Wide and narrow areas, single pixels, one reaching off the surface,
    // one empty; stretched (512 columns onto 510) and 1:1.
    const std::vector<TRect> areas = {Rect(3, 2, 120, 9), Rect(130, 0, 146, 40), Rect(200, 17, 201, 18),
                                      Rect(505, 30, 600, 70), Rect(10, 5, 10, 20)};
    for (const int width : {510, 512}) {
        SCOPED_TRACE("onto " + std::to_string(width) + " columns");
        Bmp src(512, 64), whole(width, 64), part(width, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 512; ++x) src.ScanLine(y)[x] = static_cast<std::uint32_t>(y * 512 + x);
        const TRect dest = Rect(0, 0, width, 64), from = Rect(0, 0, 512, 64);
        whole.Canvas()->CopyRect(dest, *src.Canvas(), from);
        std::vector<TRect> changes;
        part.Canvas()->SetOnChange([](void* c, const TRect& a) { static_cast<std::vector<TRect>*>(c)->push_back(a); },
                                   &changes);
        part.Canvas()->CopyRect(dest, *src.Canvas(), from, areas.data(), areas.size());
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < width; ++x) {
                const bool inside = std::any_of(areas.begin(), areas.end(), [&](const TRect& a) {
                    return x >= a.Left && x < a.Right && y >= a.Top && y < a.Bottom;
                });
                const std::uint32_t expected = inside ? whole.ScanLine(y)[x] : ColorToPixel(clWhite);
                ASSERT_EQ(part.ScanLine(y)[x], expected) << x << "," << y;
            }
        const std::vector<TRect> reported = {Rect(3, 2, 120, 9), Rect(130, 0, 146, 40), Rect(200, 17, 201, 18),
                                             Rect(505, 30, width, 64)};
        EXPECT_EQ(changes, reported);
    }
}

TEST(Color, SystemColoursResolveToRgbAndPlainColoursStay) {
    EXPECT_EQ(ColorToRGB(clRed), clRed);
    EXPECT_EQ(ColorToRGB(0x8000), 0x8000);
    EXPECT_GE(ColorToRGB(clBtnFace), 0);
    EXPECT_EQ(ColorToRGB(clWindowText), clBlack);
    Bmp b(1, 1);
    b.Canvas()->Brush.Color = clBtnFace;
    b.Canvas()->FillRect(b.Canvas()->ClipRect());
    EXPECT_EQ(b.Canvas()->GetPixel(0, 0), ColorToRGB(clBtnFace));
}
