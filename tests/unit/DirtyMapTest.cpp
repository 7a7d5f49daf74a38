// The map of what a copy of a picture lacks: every place marked is given
// back once, in cells of 16 columns by one row, however often and in however
// many overlapping areas it was marked; nothing else is. The same run of
// cells in rows one below the other comes back as one rectangle.
#include "DirtyMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// How often ForEachArea names each pixel of a width x height picture.
std::vector<int> Coverage(const TDirtyMap& map) {
    std::vector<int> count(static_cast<std::size_t>(map.Width() * map.Height()), 0);
    map.ForEachArea([&](const TRect& a) {
        for (int y = a.Top; y < a.Bottom; ++y)
            for (int x = a.Left; x < a.Right; ++x) ++count[static_cast<std::size_t>(y * map.Width() + x)];
    });
    return count;
}

TEST(DirtyMap, NamesEachMarkedCellOnceAndNothingElse) {
    const struct {
        const char* name;
        std::vector<TRect> marks;
    } cases[] = {
        {"nothing", {}},
        {"one dot", {Rect(20, 7, 21, 8)}},
        {"the same area three times, and areas inside it", {Rect(3, 2, 40, 9), Rect(3, 2, 40, 9), Rect(10, 4, 12, 5), Rect(3, 2, 40, 9)}},
        {"overlapping bars and dots in one strip", {Rect(0, 10, 16, 30), Rect(0, 25, 16, 40), Rect(5, 2, 6, 3), Rect(9, 35, 10, 36)}},
        {"areas beyond the edges, clipped", {Rect(-5, -5, 3, 3), Rect(45, 45, 90, 90), Rect(10, 60, 20, 70)}},
        {"the last, narrow column of cells", {Rect(47, 0, 50, 50)}},
    };
    for (const auto& c : cases) {
        TDirtyMap map;
        map.Resize(50, 50);
        for (const TRect& a : c.marks) map.Mark(a);
        // Expected: each pixel whose cell (16 columns, one row) any mark touched.
        std::vector<int> expected(50 * 50, 0);
        for (const TRect& a : c.marks)
            for (int y = std::max(a.Top, 0); y < std::min(a.Bottom, 50); ++y)
                for (int x = std::max(a.Left, 0); x < std::min(a.Right, 50); ++x)
                    for (int cx = x / 16 * 16; cx < std::min(x / 16 * 16 + 16, 50); ++cx) expected[static_cast<std::size_t>(y * 50 + cx)] = 1;
        EXPECT_EQ(Coverage(map), expected) << c.name;
        EXPECT_EQ(map.Empty(), c.name == std::string("nothing") || c.marks.empty()) << c.name;
        map.Clear();
        EXPECT_TRUE(map.Empty()) << c.name;
        EXPECT_EQ(Coverage(map), std::vector<int>(50 * 50, 0)) << c.name << ": cleared";
    }
}

TEST(DirtyMap, RowsWithTheSameRunOfCellsComeAsOneRectangle) {
    TDirtyMap map;
    map.Resize(100, 60);
    map.Mark(Rect(20, 5, 40, 30));  // cells 1 and 2 (columns 16 to 48), rows 5 to 29
    map.Mark(Rect(70, 10, 71, 12));  // cell 4, rows 10 and 11
    map.Mark(Rect(0, 20, 17, 22));   // cells 0 and 1 in rows 20, 21: the first run changes there
    std::vector<TRect> areas;
    map.ForEachArea([&](const TRect& a) { areas.push_back(a); });
    const std::vector<TRect> expected = {
        Rect(16, 5, 48, 20),  // until the run grows to the left
        Rect(64, 10, 80, 12),
        Rect(0, 20, 48, 22),
        Rect(16, 22, 48, 30),
    };
    ASSERT_EQ(areas.size(), expected.size());
    for (std::size_t i = 0; i < areas.size(); ++i) {
        EXPECT_EQ(areas[i].Left, expected[i].Left) << i;
        EXPECT_EQ(areas[i].Top, expected[i].Top) << i;
        EXPECT_EQ(areas[i].Right, expected[i].Right) << i;
        EXPECT_EQ(areas[i].Bottom, expected[i].Bottom) << i;
    }
}

TEST(DirtyMap, MarkAllNamesTheWholePictureAndResizeForgets) {
    TDirtyMap map;
    map.Resize(37, 5);
    map.MarkAll();
    EXPECT_EQ(Coverage(map), std::vector<int>(37 * 5, 1));
    map.Resize(10, 10);
    EXPECT_TRUE(map.Empty());
    EXPECT_EQ(Coverage(map), std::vector<int>(100, 0));
    map.Resize(0, 0);
    map.MarkAll();
    EXPECT_TRUE(map.Empty());
}

}  // namespace
