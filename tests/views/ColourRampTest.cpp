// The colour ramp: gradient steps, rounding, guards and the painted strip.
#include <gtest/gtest.h>

#include <vector>

#include "Bitmap.h"
#include "ColourRamp.h"

namespace {

struct Entry {
    int index, r, g, b;
};

// A strip as the views make it: one pixel wide, 32 bits per pixel.
struct Strip : TBitmap {
    // The size comes from the caller because a palette and its strip may differ in length. New
    // pixels are white, which no ramp entry here is, so a row left unpainted shows up in a
    // comparison.
    explicit Strip(int height) {
        SetPixelFormat(pf32bit);
        SetWidth(1);
        SetHeight(height);
    }
};

// For tests that look at the entries alone: the strip is painted too, but dies with this call.
std::vector<TColor> Palette(int length, int stripHeight) {
    Strip strip(stripHeight);
    std::vector<TColor> palette;
    BuildRampPalette(palette, length, strip);
    return palette;
}

void ExpectEntries(const std::vector<TColor>& palette, std::initializer_list<Entry> entries) {
    // at() throws on an index past the end, so a palette that came out too short fails the test
    // instead of being read out of bounds.
    for (const Entry& e : entries) EXPECT_EQ(palette.at(e.index), RGB(e.r, e.g, e.b)) << "entry " << e.index;
}

}  // namespace

TEST(ColourRamp, PaletteOf512EntriesHasTheTellingRowsAndFillsTheStrip) {
    Strip strip(512);
    std::vector<TColor> palette;
    BuildRampPalette(palette, 512, strip);
    ASSERT_EQ(palette.size(), 512u);
    // The expected values put red to yellow on entries 0 to 255 and yellow to green on 256 to 511,
    // so yellow stands twice, at the seam. In the second half red falls by 1 an entry and green by
    // 127/255: entry 383 is 127 steps in, 255 - 63.25 = 191.75, hence 192.
    ExpectEntries(palette, {{0, 255, 0, 0},
                            {1, 255, 1, 0},
                            {128, 255, 128, 0},
                            {255, 255, 255, 0},
                            {256, 255, 255, 0},
                            {257, 254, 255, 0},
                            {258, 253, 254, 0},
                            {383, 128, 192, 0},
                            {384, 127, 191, 0},
                            {510, 1, 128, 0},
                            {511, 0, 128, 0}});
    for (int k = 0; k <= 255; ++k) EXPECT_EQ(palette[k], RGB(255, k, 0)) << k;
    for (int r = 0; r < 512; ++r) {
        EXPECT_EQ(strip.Canvas()->GetPixel(0, r), palette[r]) << "row " << r;
        // Entries are plain RGB with a clear top byte, never a system colour constant.
        EXPECT_EQ(palette[r] & 0xFF000000, 0);
    }
}

TEST(ColourRamp, PaletteLongerThanItsStripLeavesTheLastEntryUnpainted) {
    // The time graph's palette: 257 entries, 256 strip rows.
    Strip strip(256);
    std::vector<TColor> palette;
    BuildRampPalette(palette, 257, strip);
    ASSERT_EQ(palette.size(), 257u);
    // The halves are 0 to 128 and 129 to 256. Entry 64 is 64 * 255/128 = 127.5, rounded to 128;
    // entry 200 is 71 steps into the second half, where red is 255 - 142.56, rounded to 112, and
    // green 255 - 71 = 184.
    ExpectEntries(palette, {{0, 255, 0, 0},
                            {64, 255, 128, 0},
                            {128, 255, 255, 0},
                            {129, 255, 255, 0},
                            {200, 112, 184, 0},
                            {255, 2, 129, 0},
                            {256, 0, 128, 0}});
    EXPECT_EQ(strip.Height(), 256);
    for (int r = 0; r < 256; ++r) EXPECT_EQ(strip.Canvas()->GetPixel(0, r), palette[r]) << "row " << r;
}

TEST(ColourRamp, WorkedExampleOfEightEntries) {
    const auto palette = Palette(8, 8);
    ASSERT_EQ(palette.size(), 8u);
    // Each half has three steps: green climbs by 255/3 = 85, then falls by 127/3, so entry 5 is
    // 255 - 42.33, rounded to 213.
    ExpectEntries(palette, {{0, 255, 0, 0},
                            {1, 255, 85, 0},
                            {2, 255, 170, 0},
                            {3, 255, 255, 0},
                            {4, 255, 255, 0},
                            {5, 170, 213, 0},
                            {6, 85, 170, 0},
                            {7, 0, 128, 0}});
}

TEST(ColourRamp, TiesRoundToTheEvenNeighbour) {
    // Steps of exactly 42.5 and -42.5: 42.5 -> 42, 127.5 -> 128, -42.5 -> -42, -212.5 -> -212.
    const auto palette = Palette(14, 14);
    EXPECT_EQ(GetGValue(palette[1]), 42);
    EXPECT_EQ(GetGValue(palette[3]), 128);
    EXPECT_EQ(GetGValue(palette[5]), 212);
    // These two show that the offset is rounded before it is added to the start colour: 255 - 42 =
    // 213, whereas rounding the sum 212.5 to even would give 212.
    EXPECT_EQ(GetRValue(palette[8]), 213);
    EXPECT_EQ(GetRValue(palette[12]), 43);
}

TEST(ColourRamp, ShortPalettes) {
    const TColor red = RGB(255, 0, 0), yellow = RGB(255, 255, 0), green = RGB(0, 128, 0);
    // A half of a single entry has equal start and end, so the ramp's guard skips it and the entry
    // stays 0. That is why length 3 ends in 0 and length 2 has no colour at all.
    const struct {
        int length;
        std::vector<TColor> expected;
    } cases[] = {
        {0, {}},
        {1, {0}},
        {2, {0, 0}},
        {3, {red, yellow, 0}},
        {4, {red, yellow, yellow, green}},
    };
    for (const auto& c : cases) {
        Strip strip(c.length);
        std::vector<TColor> palette;
        BuildRampPalette(palette, c.length, strip);
        EXPECT_EQ(palette, c.expected) << "N = " << c.length;
        // Entries left at 0 are painted as well: their rows are black, not the white of a new
        // bitmap.
        for (int r = 0; r < c.length; ++r) EXPECT_EQ(strip.Canvas()->GetPixel(0, r), c.expected[r]);
    }
}

TEST(ColourRamp, GuardsWriteNothingAtAll) {
    // Its blue part is not 0, while every colour between the two ramp ends has blue 0, so any
    // write would be noticed.
    constexpr TColor kUntouched = 0x123456;
    const struct {
        const char* what;
        int start, end;
    } cases[] = {
        {"start equals end", 2, 2},
        {"start after end", 3, 1},
        {"start below 0", -1, 3},
        {"end beyond the highest index", 1, 5},
    };
    for (const auto& c : cases) {
        // With five entries the highest index is 4, so an end of 5 is one too far; the whole ramp
        // is then refused, not cut short.
        std::vector<TColor> palette(5, kUntouched);
        MakeRamp(palette, c.start, c.end, kRampRed, kRampGreen);
        EXPECT_EQ(palette, std::vector<TColor>(5, kUntouched)) << c.what;
    }
}

TEST(ColourRamp, RampEndingOnTheHighestIndexWritesTheLastEntry) {
    std::vector<TColor> palette(5, 0x123456);
    MakeRamp(palette, 1, 4, kRampRed, kRampGreen);
    EXPECT_EQ(palette[0], 0x123456);
    EXPECT_EQ(palette[1], RGB(255, 0, 0));
    EXPECT_EQ(palette[4], RGB(0, 128, 0));
}

TEST(ColourRamp, EqualColoursFillTheRange) {
    std::vector<TColor> palette(4, 0);
    MakeRamp(palette, 0, 3, RGB(10, 20, 30), RGB(10, 20, 30));
    EXPECT_EQ(palette, std::vector<TColor>(4, RGB(10, 20, 30)));
}

TEST(ColourRamp, SystemColoursAreResolvedToRgb) {
    // The window colour is white here: the ramp runs from white to black, its
    // middle step -127.5 rounding to the even -128.
    std::vector<TColor> palette(3, 0);
    MakeRamp(palette, 0, 2, clWindow, clBlack);
    EXPECT_EQ(palette, (std::vector<TColor>{RGB(255, 255, 255), RGB(127, 127, 127), RGB(0, 0, 0)}));
}
