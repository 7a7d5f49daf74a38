/*
 * Works out one left and one right gain for each source channel once, in the constructor, so that
 * mixing is a plain weighted sum per frame. The constructor goes over the channels twice: the
 * surrounds must be counted before their gain is known, and the sums of all gains before they can
 * be scaled. Nothing changes the gains afterwards; apply() only reads them and keeps no state
 * between blocks.
 */
#include "Downmix.h"

#include <algorithm>
#include <cmath>

namespace soundlib {

namespace {

constexpr float kMinus3dB = 0.70710678f;

struct Gains {
    float left, right;
};

bool isLeftSurround(Speaker s) { return s == Speaker::BackLeft || s == Speaker::SideLeft; }
bool isRightSurround(Speaker s) { return s == Speaker::BackRight || s == Speaker::SideRight; }

Gains placed(Speaker s, float surround) {
    using S = Speaker;
    switch (s) {
        case S::FrontLeft: return {1.0f, 0.0f};
        case S::FrontRight: return {0.0f, 1.0f};
        case S::FrontCentre:
        case S::BackCentre: return {kMinus3dB, kMinus3dB};
        case S::LowFrequency: return {0.0f, 0.0f};
        case S::BackLeft:
        case S::SideLeft: return {surround, 0.0f};
        case S::BackRight:
        case S::SideRight: return {0.0f, surround};
        // Between a front and the centre: panned with constant power.
        case S::FrontLeftOfCentre: return {0.9238795f, 0.3826834f};
        case S::FrontRightOfCentre: return {0.3826834f, 0.9238795f};
        // Above: as the speaker below it, 3 dB lower.
        case S::TopFrontLeft:
        case S::TopBackLeft: return {kMinus3dB, 0.0f};
        case S::TopFrontRight:
        case S::TopBackRight: return {0.0f, kMinus3dB};
        case S::TopCentre:
        case S::TopFrontCentre:
        case S::TopBackCentre: return {0.5f, 0.5f};
        case S::Unknown: break;
    }
    // Also reached by channels from index 32 up, for which at() gives Unknown.
    return {kMinus3dB, kMinus3dB};
}

}  // namespace

// A count below 1 is taken as 1. channels_ is declared before the vectors, so it is already set
// when they are sized from it.
Downmix::Downmix(int channels, const ChannelLayout& given)
    : channels_(std::max(channels, 1)),
      left_(static_cast<std::size_t>(channels_), 0.0f),
      right_(static_cast<std::size_t>(channels_), 0.0f) {
    // Mono skips the table: as a centre it would get 0.707 a side, and the scaling below never
    // raises a gain.
    if (channels_ == 1) {
        left_[0] = right_[0] = 1.0f;
        return;
    }
    const ChannelLayout layout = given.empty() ? ChannelLayout::usual(channels_) : given;
    int leftSurrounds = 0, rightSurrounds = 0;
    for (int c = 0; c < channels_; ++c) {
        leftSurrounds += isLeftSurround(layout.at(c)) ? 1 : 0;
        rightSurrounds += isRightSurround(layout.at(c)) ? 1 : 0;
    }
    // Two surrounds on a side (back and side) share the -3 dB of one.
    const int pairs = std::max({leftSurrounds, rightSurrounds, 1});
    // Power adds as squares: with two pairs each gain is 0.707 / 1.414 = 0.5, and 0.25 + 0.25
    // equals 0.707 squared.
    const float surround = kMinus3dB / std::sqrt(static_cast<float>(pairs));
    float leftSum = 0.0f, rightSum = 0.0f;
    for (int c = 0; c < channels_; ++c) {
        const Gains g = placed(layout.at(c), surround);
        left_[static_cast<std::size_t>(c)] = g.left;
        right_[static_cast<std::size_t>(c)] = g.right;
        leftSum += g.left;
        rightSum += g.right;
    }
    // For 5.1 each side sums to 1 + 0.707 + 0.707 = 2.414, giving 0.414. The floor of 1 leaves
    // stereo untouched, and one factor for both sides keeps their balance.
    const float scale = 1.0f / std::max({leftSum, rightSum, 1.0f});
    for (int c = 0; c < channels_; ++c) {
        left_[static_cast<std::size_t>(c)] *= scale;
        right_[static_cast<std::size_t>(c)] *= scale;
    }
}

// `out` needs room for 2 * frames floats.
void Downmix::apply(const float* in, int64_t frames, float* out) const {
    const auto n = static_cast<std::size_t>(channels_);
    for (int64_t i = 0; i < frames; ++i) {
        const float* f = in + static_cast<std::size_t>(i) * n;
        float l = 0.0f, r = 0.0f;
        for (std::size_t c = 0; c < n; ++c) {
            l += left_[c] * f[c];
            r += right_[c] * f[c];
        }
        out[2 * i] = l;
        out[2 * i + 1] = r;
    }
}

}  // namespace soundlib
