// Surround brought to stereo by where each channel sounds.
#include <gtest/gtest.h>

#include <ChannelLayout.h>
#include <Downmix.h>

#include <cmath>
#include <vector>

namespace {

using soundlib::ChannelLayout;
using soundlib::Downmix;
using soundlib::Speaker;

float db(float gain) { return 20.0f * std::log10(gain); }

// Each side's gains add up to at most 1: channels all at full scale and in
// phase (the worst a file can hold) reach full scale and no more.
void expectCannotClip(const Downmix& d, int channels) {
    float left = 0.0f, right = 0.0f;
    for (int c = 0; c < channels; ++c) {
        left += d.leftGain(c);
        right += d.rightGain(c);
    }
    EXPECT_LE(left, 1.0f + 1e-6f);
    EXPECT_LE(right, 1.0f + 1e-6f);
}

TEST(Downmix, FivePointOneKeepsItsImageNeitherClipsNorDropsNineDecibels) {
    const Downmix d(6, {});  // FL FR FC LFE BL BR, the usual order
    expectCannotClip(d, 6);
    // Fronts to their own side only, not 9 dB down (the old mix-down had
    // them at 0.333, -9.5 dB).
    EXPECT_GT(db(d.leftGain(0)), -9.0f);
    EXPECT_FLOAT_EQ(d.rightGain(0), 0.0f);
    EXPECT_FLOAT_EQ(d.leftGain(1), 0.0f);
    EXPECT_FLOAT_EQ(d.rightGain(1), d.leftGain(0));
    // The centre to both sides, 3 dB below a front.
    EXPECT_FLOAT_EQ(d.leftGain(2), d.rightGain(2));
    EXPECT_NEAR(db(d.leftGain(2)) - db(d.leftGain(0)), -3.01f, 0.01f);
    // The low-frequency channel left out.
    EXPECT_FLOAT_EQ(d.leftGain(3), 0.0f);
    EXPECT_FLOAT_EQ(d.rightGain(3), 0.0f);
    // The surrounds to their own side, 3 dB below a front.
    EXPECT_NEAR(db(d.leftGain(4)) - db(d.leftGain(0)), -3.01f, 0.01f);
    EXPECT_FLOAT_EQ(d.rightGain(4), 0.0f);
    EXPECT_FLOAT_EQ(d.leftGain(5), 0.0f);
    EXPECT_FLOAT_EQ(d.rightGain(5), d.leftGain(4));
    // A full-scale 5.1 frame (every channel at 1) comes out at full scale.
    const std::vector<float> frame(6, 1.0f);
    float out[2] = {};
    d.apply(frame.data(), 1, out);
    EXPECT_NEAR(out[0], 1.0f, 1e-6f);
    EXPECT_NEAR(out[1], 1.0f, 1e-6f);
}

TEST(Downmix, MonoStaysAtFullLevelOnBothSidesAndStereoAsItIs) {
    const Downmix mono(1, {});
    EXPECT_FLOAT_EQ(mono.leftGain(0), 1.0f);
    EXPECT_FLOAT_EQ(mono.rightGain(0), 1.0f);
    const Downmix stereo(2, {});
    EXPECT_FLOAT_EQ(stereo.leftGain(0), 1.0f);
    EXPECT_FLOAT_EQ(stereo.rightGain(0), 0.0f);
    EXPECT_FLOAT_EQ(stereo.leftGain(1), 0.0f);
    EXPECT_FLOAT_EQ(stereo.rightGain(1), 1.0f);
}

TEST(Downmix, ThePlacesTheFileGivesDecideNotTheChannelOrder) {
    // WAVE_FORMAT_EXTENSIBLE 0x60F: FL FR FC LFE, then the side pair.
    const ChannelLayout side = ChannelLayout::fromMask(0x60F, 6);
    EXPECT_EQ(side.at(4), Speaker::SideLeft);
    const Downmix d(6, side);
    EXPECT_GT(d.leftGain(4), 0.0f);
    EXPECT_FLOAT_EQ(d.rightGain(4), 0.0f);
    // Vorbis's order: FL FC FR BL BR LFE. The second channel is the centre.
    const Downmix v(6, ChannelLayout::vorbisOrder(6));
    EXPECT_FLOAT_EQ(v.leftGain(1), v.rightGain(1));
    EXPECT_GT(v.leftGain(1), 0.0f);
    EXPECT_FLOAT_EQ(v.rightGain(0), 0.0f);
    EXPECT_FLOAT_EQ(v.leftGain(2), 0.0f);
    EXPECT_FLOAT_EQ(v.leftGain(5), 0.0f);
    EXPECT_FLOAT_EQ(v.rightGain(5), 0.0f);
}

TEST(Downmix, SevenPointOneShareTheSurroundsAndStaysWithinNineDecibels) {
    const Downmix d(8, {});  // FL FR FC LFE BL BR SL SR
    expectCannotClip(d, 8);
    EXPECT_GT(db(d.leftGain(0)), -9.0f);
    // Back and side on a side share what one surround would have.
    EXPECT_FLOAT_EQ(d.leftGain(4), d.leftGain(6));
    EXPECT_NEAR(db(d.leftGain(4)) - db(d.leftGain(0)), -6.02f, 0.01f);
    // Channels past the known places go to both sides.
    const Downmix many(10, {});
    expectCannotClip(many, 10);
    EXPECT_GT(many.leftGain(9), 0.0f);
    EXPECT_FLOAT_EQ(many.leftGain(9), many.rightGain(9));
}

}  // namespace
