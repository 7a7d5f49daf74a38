/*
 * Builds the assignment of channels to speakers, either from a speaker bit mask or, by channel
 * count alone, from two fixed orders. Each way starts from a fresh ChannelLayout and fills it from
 * channel 0 upward. vorbisOrder() hands the counts it does not list to usual().
 */
#include "ChannelLayout.h"

#include <initializer_list>

namespace soundlib {

namespace {
constexpr int kSpeakers = 18;

ChannelLayout listed(std::initializer_list<Speaker> speakers) {
    ChannelLayout layout;
    int c = 0;
    for (Speaker s : speakers) layout.set(c++, s);
    return layout;
}
}  // namespace

// Channels take the set bits from the lowest up, so the Speaker values must equal the mask's bit
// numbers. Mask 0xB with 4 channels puts channels 0, 1 and 2 on speakers 0, 1 and 3 and leaves
// channel 3 as constructed. Set bits beyond the channel count, or from bit 18 up, are ignored.
ChannelLayout ChannelLayout::fromMask(uint64_t mask, int channels) {
    ChannelLayout layout;
    int c = 0;
    for (int bit = 0; bit < kSpeakers && c < channels; ++bit)
        if ((mask >> bit) & 1u) layout.set(c++, static_cast<Speaker>(bit));
    return layout;
}

ChannelLayout ChannelLayout::usual(int channels) {
    using S = Speaker;
    switch (channels) {
        case 1: return listed({S::FrontCentre});
        case 2: return listed({S::FrontLeft, S::FrontRight});
        case 3: return listed({S::FrontLeft, S::FrontRight, S::FrontCentre});
        case 4: return listed({S::FrontLeft, S::FrontRight, S::BackLeft, S::BackRight});
        case 5: return listed({S::FrontLeft, S::FrontRight, S::FrontCentre, S::BackLeft, S::BackRight});
        case 6: return listed({S::FrontLeft, S::FrontRight, S::FrontCentre, S::LowFrequency, S::BackLeft, S::BackRight});
        case 7:
            return listed({S::FrontLeft, S::FrontRight, S::FrontCentre, S::LowFrequency, S::BackCentre, S::SideLeft,
                           S::SideRight});
        // Besides 8, every count outside 1 to 7 lands here and gets the same eight entries.
        default:
            return listed({S::FrontLeft, S::FrontRight, S::FrontCentre, S::LowFrequency, S::BackLeft, S::BackRight,
                           S::SideLeft, S::SideRight});
    }
}

ChannelLayout ChannelLayout::vorbisOrder(int channels) {
    using S = Speaker;
    switch (channels) {
        case 3: return listed({S::FrontLeft, S::FrontCentre, S::FrontRight});
        case 5: return listed({S::FrontLeft, S::FrontCentre, S::FrontRight, S::BackLeft, S::BackRight});
        // Unlike in usual(), the centre is channel 1 and the low-frequency channel comes last.
        case 6: return listed({S::FrontLeft, S::FrontCentre, S::FrontRight, S::BackLeft, S::BackRight, S::LowFrequency});
        case 7:
            return listed({S::FrontLeft, S::FrontCentre, S::FrontRight, S::SideLeft, S::SideRight, S::BackCentre,
                           S::LowFrequency});
        case 8:
            return listed({S::FrontLeft, S::FrontCentre, S::FrontRight, S::SideLeft, S::SideRight, S::BackLeft,
                           S::BackRight, S::LowFrequency});
        default: return usual(channels);
    }
}

}  // namespace soundlib
