#pragma once
// Where each channel of a source is meant to sound, as decoders learn it
// from the file (a WAV's WAVE_FORMAT_EXTENSIBLE mask through libsndfile's
// channel map, FLAC's and FFmpeg's layouts). The speakers are numbered as
// the bits of that mask (FFmpeg's AV_CH_* bits are the same).
#include <array>
#include <cstddef>
#include <cstdint>

namespace soundlib {

enum class Speaker : int8_t {
    Unknown = -1,
    FrontLeft = 0,
    FrontRight,
    FrontCentre,
    LowFrequency,
    BackLeft,
    BackRight,
    FrontLeftOfCentre,
    FrontRightOfCentre,
    BackCentre,
    SideLeft,
    SideRight,
    TopCentre,
    TopFrontLeft,
    TopFrontCentre,
    TopFrontRight,
    TopBackLeft,
    TopBackCentre,
    TopBackRight,
};

struct ChannelLayout {
    // Channels past these have no known place.
    static constexpr int kPlaced = 32;

    // The channels are the mask's speakers in the order of its bits (the
    // rule of WAVE_FORMAT_EXTENSIBLE); bits beyond the 18 speakers, and
    // channels beyond the mask's, have no known place.
    static ChannelLayout fromMask(uint64_t mask, int channels);
    // What a file with this many channels and no word on their places
    // means in WAV, FLAC and FFmpeg alike: mono is the centre, then
    // stereo, 3.0, quad, 5.0, 5.1, 6.1 and 7.1 (more: 7.1 and the rest
    // unknown).
    static ChannelLayout usual(int channels);
    // Vorbis's (and Ogg Opus's) order for 1 to 8 channels.
    static ChannelLayout vorbisOrder(int channels);

    Speaker at(int channel) const {
        return channel >= 0 && channel < kPlaced ? speakers[static_cast<std::size_t>(channel)] : Speaker::Unknown;
    }
    void set(int channel, Speaker s) {
        if (channel >= 0 && channel < kPlaced) speakers[static_cast<std::size_t>(channel)] = s;
    }

    // Whether no channel has a known place (the decoder said nothing).
    bool empty() const {
        for (Speaker s : speakers)
            if (s != Speaker::Unknown) return false;
        return true;
    }

    std::array<Speaker, kPlaced> speakers = unknownSpeakers();

private:
    static constexpr std::array<Speaker, kPlaced> unknownSpeakers() {
        std::array<Speaker, kPlaced> a{};
        for (Speaker& s : a) s = Speaker::Unknown;
        return a;
    }
};

}  // namespace soundlib
