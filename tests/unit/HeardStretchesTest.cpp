// The reading of a position-coded recording that the sink tests rely on:
// where a stretch heard ends, and whether a break inside it skipped or
// repeated frames or only held the sound back.
#include <gtest/gtest.h>

#include <vector>

#include "SinkRecorder.h"

namespace {

using testsupport::HeardStretch;
using testsupport::heardStretches;
using testsupport::kPositionPeriod;

// Appends frames [from, from + count) of the position code, or silence.
void code(std::vector<float>& rec, int64_t from, int64_t count) {
    for (int64_t f = from; f < from + count; ++f) {
        const double frac = static_cast<double>(f % kPositionPeriod) / kPositionPeriod;
        rec.push_back(static_cast<float>(0.5 * (0.5 + frac)));
        rec.push_back(0.5f);
    }
}
void silence(std::vector<float>& rec, int64_t count) { rec.insert(rec.end(), static_cast<std::size_t>(2 * count), 0.0f); }

struct Case {
    const char* what;
    int64_t resumeAt;  // the frame heard after the break (the break follows frame 999)
    int64_t silent;    // frames of silence in the break
    int64_t jump, hole;
};

TEST(HeardStretches, ABreakInsideAStretchIsAJumpOrAHoleAsTheCodeGoesOn) {
    const Case cases[] = {
        {"played on, nothing missing", 1000, 0, 0, 0},
        {"a hole: silence, then the very next frame", 1000, 128, 0, 128},
        {"frames skipped without a sound", 1128, 0, 128, 0},
        {"frames repeated", 900, 0, 100, 0},
        {"silence standing for frames skipped", 1128, 128, 0, 0},
        {"silence and then frames repeated", 950, 64, 114, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> rec;
        code(rec, 0, 1000);
        silence(rec, c.silent);
        code(rec, c.resumeAt, 2000);
        const std::vector<HeardStretch> heard = heardStretches(rec, 0, 441);
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].firstFrame, 0);
        EXPECT_EQ(heard[0].lastFrame, c.resumeAt + 1999);
        EXPECT_EQ(heard[0].largestJump, c.jump);
        EXPECT_EQ(heard[0].largestHole, c.hole);
    }
}

TEST(HeardStretches, ASkipThatMakesUpForAnEarlierHoleIsNoJumpButOneBeyondItIs) {
    // Frames 0..999, a hole of 128, frames 1000..1999, then the skip.
    for (const int64_t skip : {128, 256}) {
        SCOPED_TRACE(skip);
        std::vector<float> rec;
        code(rec, 0, 1000);
        silence(rec, 128);
        code(rec, 1000, 1000);
        code(rec, 2000 + skip, 1000);
        const std::vector<HeardStretch> heard = heardStretches(rec, 0, 441);
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].largestHole, 128);
        EXPECT_EQ(heard[0].largestJump, skip == 128 ? 0 : skip);
    }
}

TEST(HeardStretches, OneFrameOffTheCodeIsNoJumpButTwoAre) {
    for (const int off : {1, 2}) {
        SCOPED_TRACE(off);
        std::vector<float> rec;
        code(rec, 0, 1000);
        // Both channels alike: the code of frame 32768.
        for (int k = 0; k < off; ++k) rec.insert(rec.end(), {0.5f, 0.5f});
        code(rec, 1000 + off, 1000);
        const std::vector<HeardStretch> heard = heardStretches(rec, 0, 441);
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].lastFrame, 1999 + off);
        if (off == 1) EXPECT_EQ(heard[0].largestJump, 0);
        else EXPECT_GT(heard[0].largestJump, 30000);
    }
}

TEST(HeardStretches, ASilenceAsLongAsTheGapStartsANewStretch) {
    std::vector<float> rec;
    code(rec, 0, 1000);
    silence(rec, 441);
    code(rec, 1000, 1000);
    const std::vector<HeardStretch> heard = heardStretches(rec, 0, 441);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].lastFrame, 999);
    EXPECT_EQ(heard[1].firstFrame, 1000);
    EXPECT_EQ(heard[1].largestHole, 0);
}

TEST(HeardStretches, WhatEitherOfTwoRecordingsHeardCountsAndWhatBothMissedStays) {
    // One recorder lost frames 500..627 (a jump in its recording only), the
    // other the first 111 frames; both heard the program skip 1500..1599.
    std::vector<float> first, second;
    code(first, 0, 500);
    code(first, 628, 872);
    code(first, 1600, 1000);
    code(second, 111, 1389);
    code(second, 1600, 1000);
    const std::vector<HeardStretch> heard = testsupport::heardByEither(first, second, 0, 441);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].firstFrame, 0);
    EXPECT_EQ(heard[0].lastFrame, 2599);
    EXPECT_EQ(heard[0].largestJump, 100);
}

}  // namespace
