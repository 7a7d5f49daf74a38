// Surround files heard in stereo as their channels' places say: each
// channel holds a tone of its own, and each tone must come out on the side
// (or both sides, or neither) where its speaker is, whichever decoder read
// the places (libsndfile's channel map of a WAVE_FORMAT_EXTENSIBLE file,
// Vorbis's own order, FFmpeg's layout of AAC).
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "EncodedMedia.h"
#include "OfflineEngine.h"

namespace enginetest {
namespace {

enum Side { Left, Right, Both, Neither };

constexpr int kRate = 48000;
constexpr double kTones[6] = {300.0, 500.0, 700.0, 900.0, 1100.0, 1300.0};
constexpr float kAmplitude = 0.3f;

std::vector<float> sixTones(int64_t frames) {
    std::vector<float> v(static_cast<std::size_t>(frames) * 6);
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < 6; ++c)
            v[static_cast<std::size_t>(i * 6 + c)] =
                kAmplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * kTones[c] * static_cast<double>(i) / kRate));
    return v;
}

bool writeWithMap(const std::string& path, int format, const std::vector<int>& map) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 6;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) return false;
    if (!map.empty())
        sf_command(f, SFC_SET_CHANNEL_MAP_INFO, const_cast<int*>(map.data()), static_cast<int>(sizeof(int) * map.size()));
    const std::vector<float> v = sixTones(kRate * 2);
    bool ok = true;
    for (int64_t at = 0; at < kRate * 2 && ok; at += 8192)
        ok = sf_writef_float(f, v.data() + at * 6, std::min<int64_t>(8192, kRate * 2 - at)) > 0;
    return sf_close(f) == 0 && ok;
}

// The level of a tone in one side of the rendered stereo.
double level(const std::vector<float>& stereo, int side, double hz) {
    const std::size_t frames = stereo.size() / 2;
    double re = 0.0, im = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / 44100.0;
        re += stereo[2 * i + static_cast<std::size_t>(side)] * std::cos(phase);
        im += stereo[2 * i + static_cast<std::size_t>(side)] * std::sin(phase);
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(frames);
}

struct Surround {
    const char* name;
    std::function<bool(const std::string&)> write;
    Side sides[6];
};

class EngineSurround : public OfflineEngine, public ::testing::WithParamInterface<Surround> {};

TEST_P(EngineSurround, EachChannelIsHeardWhereItsSpeakerIs) {
    const Surround& s = GetParam();
    const std::string path = dir.file(s.name);
    ASSERT_TRUE(s.write(path)) << "could not write " << s.name;
    const FSOUND_STREAM stream = FSOUND_Stream_OpenFile(path.c_str(), FS_MODE_2D, 0);
    ASSERT_NE(stream, 0u);
    ASSERT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, stream), 0);
    renderMs(300);
    out.clear();
    renderMs(1000);
    // A front at full scale would be heard at 0.414 of it (-7.7 dB), a
    // centre or a surround at 0.293 (-3 dB more).
    for (int c = 0; c < 6; ++c) {
        SCOPED_TRACE(c);
        const double left = level(out, 0, kTones[c]), right = level(out, 1, kTones[c]);
        const double heard = kAmplitude * 0.25;
        EXPECT_EQ(left > heard, s.sides[c] == Left || s.sides[c] == Both) << left;
        EXPECT_EQ(right > heard, s.sides[c] == Right || s.sides[c] == Both) << right;
        EXPECT_LT(std::max(left, right), kAmplitude * 0.45);
        if (s.sides[c] == Neither) {
            EXPECT_LT(std::max(left, right), kAmplitude * 0.01);
        } else if (s.sides[c] != Both) {
            EXPECT_LT(std::min(left, right), kAmplitude * 0.01);
        }
    }
    EXPECT_TRUE(FS_IsTrue(FSOUND_Stream_Close(stream)));
}

const Surround kSurround[] = {
    // WAVE_FORMAT_EXTENSIBLE with the side pair (mask 0x60F).
    {"side-5.1.wav",
     [](const std::string& p) {
         return writeWithMap(p, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16,
                             {SF_CHANNEL_MAP_FRONT_LEFT, SF_CHANNEL_MAP_FRONT_RIGHT, SF_CHANNEL_MAP_FRONT_CENTER,
                              SF_CHANNEL_MAP_LFE, SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT});
     },
     {Left, Right, Both, Neither, Left, Right}},
    // Vorbis's own order: FL FC FR BL BR LFE.
    {"vorbis-5.1.ogg", [](const std::string& p) { return writeWithMap(p, SF_FORMAT_OGG | SF_FORMAT_VORBIS, {}); },
     {Left, Both, Right, Left, Right, Neither}},
    // AAC in MP4, laid out by FFmpeg (5.1 with the side pair).
    {"aac-5.1.m4a",
     [](const std::string& p) {
         return testsupport::encodeWithFfmpeg(p, {"aac", "ipod", kRate, 6, 0x60F, 384000}, sixTones(kRate * 2));
     },
     {Left, Right, Both, Neither, Left, Right}},
};

void PrintTo(const Surround& s, std::ostream* os) { *os << s.name; }

INSTANTIATE_TEST_SUITE_P(Files, EngineSurround, ::testing::ValuesIn(kSurround), [](const auto& param) {
    std::string n = param.param.name;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

}  // namespace
}  // namespace enginetest
