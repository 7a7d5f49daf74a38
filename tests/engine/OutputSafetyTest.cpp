// What leaves the engine is always finite and within full scale: the
// safety limiter on the master mix, the decode path's guard against
// non-finite samples, and MIDI's gain, measured on a dense piece.
#include <gtest/gtest.h>

#include <FluidsynthDecoder.h>
#include <Limiter.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "OfflineEngine.h"

namespace enginetest {
namespace {

using soundlib::Limiter;

std::vector<float> stereoSine(int frames, double amplitude, double hz = 440.0) {
    std::vector<float> v(static_cast<std::size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i)
        v[2 * static_cast<std::size_t>(i)] = v[2 * static_cast<std::size_t>(i) + 1] =
            static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * i / 44100.0));
    return v;
}

// Largest |sample| of all, or infinity when any sample is not finite.
float worst(const std::vector<float>& v, std::size_t from = 0) {
    float p = 0.0f;
    for (std::size_t i = from; i < v.size(); ++i) {
        if (!std::isfinite(v[i])) return std::numeric_limits<float>::infinity();
        p = std::max(p, std::fabs(v[i]));
    }
    return p;
}

TEST(Limiter, PassesSoundWithinFullScaleUntouched) {
    std::vector<float> in = stereoSine(44100, 0.999);
    in[1000] = 1.0f;
    in[1001] = -1.0f;
    std::vector<float> out = in;
    Limiter limiter;
    for (std::size_t at = 0; at < out.size() / 2; at += 256)
        limiter.process(out.data() + 2 * at, static_cast<int>(std::min<std::size_t>(256, out.size() / 2 - at)));
    EXPECT_EQ(out, in);
    EXPECT_EQ(limiter.limitedFrames(), 0);
}

TEST(Limiter, HoldsLoudSoundAtTheThresholdAndRecoversAfterIt) {
    // One second at +12 dB over full scale, then a quiet tone.
    std::vector<float> in = stereoSine(44100, 4.0);
    const std::vector<float> quiet = stereoSine(44100, 0.25, 1000.0);
    in.insert(in.end(), quiet.begin(), quiet.end());
    std::vector<float> out = in;
    Limiter limiter;
    limiter.process(out.data(), static_cast<int>(out.size() / 2));
    EXPECT_LE(worst(out), 1.0f);
    // Held down to the threshold, not squashed further.
    EXPECT_GT(worst({out.begin(), out.begin() + 2 * 44100}), 0.99f * Limiter::kThreshold);
    EXPECT_NEAR(limiter.lowestGain(), Limiter::kThreshold / 4.0f, 0.01f);
    // Within 0.1 dB of the original 150 ms after the loud part, and exact
    // from half a second on.
    for (std::size_t i = 2 * (44100 + 6615); i < out.size(); ++i)
        ASSERT_NEAR(out[i], in[i], 0.012f * std::fabs(in[i]) + 1e-7f) << i;
    for (std::size_t i = 2 * (44100 + 22050); i < out.size(); ++i) ASSERT_EQ(out[i], in[i]) << i;
}

TEST(Limiter, MutesNonFiniteFramesOnly) {
    std::vector<float> out = stereoSine(1000, 0.5);
    const std::vector<float> in = out;
    out[200] = std::numeric_limits<float>::quiet_NaN();
    out[401] = std::numeric_limits<float>::infinity();
    out[600] = -std::numeric_limits<float>::infinity();
    out[801] = std::numeric_limits<float>::quiet_NaN();  // the right side alone
    Limiter limiter;
    limiter.process(out.data(), 1000);
    EXPECT_EQ(worst(out), worst(in));
    for (std::size_t i : {200u, 201u, 400u, 401u, 600u, 601u, 800u, 801u}) EXPECT_EQ(out[i], 0.0f) << i;
    EXPECT_EQ(out[202], in[202]);
}

// The dense piece through FluidSynth alone, before any mixing: MIDI's gain
// is chosen so that it peaks near full scale but under -1 dBFS, so the
// limiter is not what keeps MIDI in range.
TEST(MidiGain, ADenseGeneralMidiPiecePeaksNearButUnderMinusOneDecibel) {
    auto decoder = soundlib::FluidsynthDecoder::open(buildDenseMidi());
    ASSERT_NE(decoder, nullptr);
    std::vector<float> buffer(2 * 4096);
    float top = 0.0f;
    int64_t frames = 0;
    for (int64_t n; (n = decoder->read(buffer.data(), 4096)) > 0 && frames < 44100 * 20;) {
        frames += n;
        top = std::max(top, worst({buffer.begin(), buffer.begin() + 2 * n}));
    }
    RecordProperty("peak", std::to_string(top));
    std::printf("dense MIDI: %.2f s, peak %.3f (%.2f dBFS)\n", static_cast<double>(frames) / 44100.0, top,
                20.0 * std::log10(top));
    EXPECT_GT(frames, 44100 * 3);
    EXPECT_LT(top, 0.891f);
    EXPECT_GT(top, 0.5f);
}

class EngineOutputSafety : public OfflineEngine {
protected:
    // Opens and plays `path` (a song when it ends in .mid), renders `ms`.
    void play(const std::string& path, int ms) {
        if (path.ends_with(".mid")) {
            const FMUSIC_MODULE m = FMUSIC_LoadSong(path.c_str());
            ASSERT_NE(m, 0u);
            ASSERT_TRUE(FS_IsTrue(FMUSIC_PlaySong(m)));
        } else {
            const FSOUND_STREAM s = FSOUND_Stream_OpenFile(path.c_str(), FS_MODE_2D, 0);
            ASSERT_NE(s, 0u);
            ASSERT_GE(FSOUND_Stream_Play(FS_FREE_CHANNEL, s), 0);
        }
        renderMs(ms);
    }
    std::string floatWav(const std::string& name, int rate, const std::vector<float>& samples) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(writeSamples(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 2, samples));
        return path;
    }
};

TEST_F(EngineOutputSafety, FourTimesFullScaleComesOutHeldUnderFullScale) {
    play(floatWav("loud.wav", 44100, stereoSine(44100, 4.0)), 1200);
    EXPECT_LE(worst(out), 1.0f);
    EXPECT_GT(worst(out), 0.85f);
}

TEST_F(EngineOutputSafety, DenseMidiComesOutFiniteAndUnderFullScale) {
    const std::string path = dir.file("dense.mid");
    ASSERT_TRUE(writeBytes(path, buildDenseMidi()));
    play(path, 6000);
    EXPECT_LE(worst(out), 0.891f);
    EXPECT_GT(worst(out), 0.3f);
}

// NaN and infinities, alone and in a stretch, in a file that is resampled:
// they become silence where they are and the rest sounds as without them
// (one reaching the resampler would spread over its whole filter).
TEST_F(EngineOutputSafety, NonFiniteSamplesBecomeSilenceWhereTheyAreAndNoWhereElse) {
    const std::vector<float> clean = stereoSine(48000, 0.5);
    std::vector<float> bad = clean;
    for (std::size_t i = 1000; i < bad.size(); i += 4409) bad[i] = std::numeric_limits<float>::quiet_NaN();
    for (std::size_t i = 3001; i < bad.size(); i += 7717) bad[i] = std::numeric_limits<float>::infinity();
    for (std::size_t i = 5003; i < bad.size(); i += 9931) bad[i] = -std::numeric_limits<float>::infinity();
    for (std::size_t i = 40000; i < 41000; ++i) bad[i] = std::numeric_limits<float>::quiet_NaN();
    play(floatWav("clean.wav", 48000, clean), 1100);
    const std::vector<float> reference = out;
    out.clear();
    play(floatWav("bad.wav", 48000, bad), 1100);
    ASSERT_EQ(out.size(), reference.size());
    EXPECT_LE(worst(out), 1.0f);
    std::size_t differing = 0;
    for (std::size_t f = 0; f < out.size() / 2; ++f)
        if (std::fabs(out[2 * f] - reference[2 * f]) > 0.05f) ++differing;
    RecordProperty("differing_frames", static_cast<int>(differing));
    // The stretch is 460 frames; each lone sample disturbs a few more.
    EXPECT_LT(differing, 1500u);
}

}  // namespace
}  // namespace enginetest
