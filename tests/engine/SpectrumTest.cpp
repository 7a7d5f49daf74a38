// The FFT unit: scale, silence, nil cases, and that the spectrum shows the
// moment being heard, not the newest mixed samples.
#include <gtest/gtest.h>

#include <algorithm>

#include "OfflineEngine.h"

namespace enginetest {
namespace {

class EngineSpectrum : public OfflineEngine {};

TEST_F(EngineSpectrum, FullScaleSineOnABinCentreReadsOneThereAndNearZeroTwoBandsAway) {
    for (int band : {23, 100, 300}) {
        SCOPED_TRACE(band);
        ToneSpec spec;
        spec.amplitude = 1.0;
        spec.frequency = band * 44100.0 / 1024.0;
        const FSOUND_STREAM s =
            FSOUND_Stream_OpenFile(tone("b" + std::to_string(band) + ".wav", spec).c_str(), FS_MODE_2D, 0);
        ASSERT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, s), 0);
        renderMs(200);
        const float* bands = spectrum();
        ASSERT_NE(bands, nullptr);
        EXPECT_NEAR(bands[band], 1.0f, 0.01f);
        EXPECT_NEAR(bands[band - 1], 0.5f, 0.01f);  // Hann's neighbours
        EXPECT_LT(bands[band - 2], 0.01f);
        EXPECT_LT(bands[band + 2], 0.01f);
        FSOUND_Stream_Close(s);
        renderMs(100);
    }
}

TEST_F(EngineSpectrum, SilenceReadsAllZeros) {
    renderMs(100);
    const float* bands = spectrum();
    ASSERT_NE(bands, nullptr);
    EXPECT_TRUE(std::all_of(bands, bands + 512, [](float v) { return v == 0.0f; }));
}

TEST_F(EngineSpectrum, NilWhenTheUnitIsOffOrTheLibraryNotInitialised) {
    const FSOUND_DSPUNIT unit = FSOUND_DSP_GetFFTUnit();
    ASSERT_NE(unit, 0u);
    EXPECT_EQ(FSOUND_DSP_GetSpectrum(), nullptr);  // off until switched on
    ASSERT_TRUE(FS_IsTrue(FSOUND_DSP_SetActive(unit, FS_TRUE)));
    const float* on = FSOUND_DSP_GetSpectrum();
    EXPECT_NE(on, nullptr);
    EXPECT_EQ(FSOUND_DSP_GetSpectrum(), on);  // the same array every time
    ASSERT_TRUE(FS_IsTrue(FSOUND_DSP_SetActive(unit, FS_FALSE)));
    EXPECT_EQ(FSOUND_DSP_GetSpectrum(), nullptr);
    EXPECT_FALSE(FS_IsTrue(FSOUND_DSP_SetActive(unit + 1, FS_TRUE)));

    FSOUND_Close();
    EXPECT_EQ(FSOUND_DSP_GetFFTUnit(), 0u);
    EXPECT_EQ(FSOUND_DSP_GetSpectrum(), nullptr);
    EXPECT_FALSE(FS_IsTrue(FSOUND_DSP_SetActive(unit, FS_TRUE)));
    // A unit handle of an earlier initialisation stays stale.
    ASSERT_TRUE(FS_IsTrue(FSOUND_Init(44100, 32, 0)));
    EXPECT_FALSE(FS_IsTrue(FSOUND_DSP_SetActive(unit, FS_TRUE)));
}

TEST_F(EngineSpectrum, AToneBurstShowsWhenItIsHeardNotWhenItIsMixed) {
    // 500 ms of silence, then the tone; 100 ms of output latency.
    ToneSpec spec;
    spec.silenceBefore = 0.5;
    const FSOUND_STREAM s = FSOUND_Stream_OpenFile(tone("burst.wav", spec).c_str(), FS_MODE_2D, 0);
    soundlib::offline::setLatency(4410);
    ASSERT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, s), 0);
    renderMs(560);  // the tone is mixed, but not heard yet
    const float* bands = spectrum();
    ASSERT_NE(bands, nullptr);
    EXPECT_EQ(bands[23], 0.0f);
    EXPECT_EQ(FSOUND_Stream_GetTime(s), 460);
    renderMs(80);  // now 40 ms of it (more than one window) have been heard
    bands = spectrum();
    EXPECT_EQ(peakBand(bands), 23);
    EXPECT_GT(bands[23], 0.3f);
}

// A tone on band 23's centre after 500 ms of silence, heard `latency` frames
// after it was mixed; band 23 once `framesRendered` frames are rendered. The
// band reads half the tone's amplitude when exactly the window's later half
// holds the tone.
class EngineSpectrumWindow : public OfflineEngine {
protected:
    float bandAfter(int64_t latency, int64_t framesRendered) {
        ToneSpec spec;
        spec.silenceBefore = 0.5;
        spec.frequency = 23 * 44100.0 / 1024.0;
        const FSOUND_STREAM s = FSOUND_Stream_OpenFile(tone("onset.wav", spec).c_str(), FS_MODE_2D, 0);
        soundlib::offline::setLatency(latency);
        EXPECT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, s), 0);
        render(framesRendered);
        const float* bands = spectrum();
        const float band = bands != nullptr ? bands[23] : -1.0f;
        FSOUND_Stream_Close(s);
        return band;
    }
};

// The window ends 344 frames (a quarter window and 2 ms) after the frame
// being heard.
TEST_F(EngineSpectrumWindow, TheWindowEndsAQuarterWindowAnd2MsAfterTheFrameBeingHeard) {
    // 100 ms of latency; the tone has been heard for 168 frames, and the
    // window reaches 344 frames further: the tone fills half of it.
    EXPECT_NEAR(bandAfter(4410, kRate / 2 + 168 + 4410), 0.25f, 0.02f);
}

TEST_F(EngineSpectrumWindow, AsTheToneStartsToBeHeardItFillsTheWindowsNewest344Frames) {
    // The tone's first frame is being heard: it fills the newest 344
    // frames, where the window holds 20 % of its weight.
    EXPECT_NEAR(bandAfter(4410, kRate / 2 + 4410), 0.100f, 0.01f);
}

TEST_F(EngineSpectrumWindow, WithLessQueuedThanTheWindowsLeadItEndsAtTheNewestFrame) {
    // 128 frames queued: the newest 512 frames mixed are the tone.
    EXPECT_NEAR(bandAfter(128, kRate / 2 + 512), 0.25f, 0.02f);
}

}  // namespace
}  // namespace enginetest
