// Streams through the offline path: pitch, length, position, end, stop,
// seeking, pausing the way the player pauses (time, stop, set time, play),
// volume and mute.
#include <gtest/gtest.h>

#include <cmath>

#include "OfflineEngine.h"

namespace enginetest {
namespace {

constexpr int64_t kLatency = 2205;  // 50 ms still queued in the "server"

class EngineStreams : public OfflineEngine {};

struct FormatCase {
    const char* name;
    FileType type;
    int rate;
    int channels;
    int minLengthMs;  // lossy encoders may pad the end a little
    int maxLengthMs;
};

class EngineStreamFormats : public OfflineEngine, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(EngineStreamFormats, PlaysAtPitchWithRightLengthPositionAndEnd) {
    const FormatCase& c = GetParam();
    ToneSpec spec;
    spec.type = c.type;
    spec.rate = c.rate;
    spec.channels = c.channels;
    const FSOUND_STREAM s = FSOUND_Stream_OpenFile(tone(c.name, spec).c_str(), FS_MODE_2D, 0);
    ASSERT_NE(s, 0u);
    const int length = FSOUND_Stream_GetLengthMs(s);
    EXPECT_GE(length, c.minLengthMs);
    EXPECT_LE(length, c.maxLengthMs);

    soundlib::offline::setLatency(kLatency);
    ASSERT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, s), 0);
    EXPECT_EQ(FSOUND_Stream_GetTime(s), 0);
    renderMs(500);
    // Heard: 500 ms mixed minus the 50 ms still queued.
    EXPECT_EQ(FSOUND_Stream_GetTime(s), 450);
    const float* bands = spectrum();
    ASSERT_NE(bands, nullptr);
    EXPECT_EQ(peakBand(bands), 23);  // 1000 Hz / (44100 / 1024 Hz)
    EXPECT_GT(bands[23], 0.2f);

    // Play out: the time reaches the length exactly, and only once the last
    // mixed sample has been heard.
    int64_t heardAtEnd = -1;
    for (int step = 0; step < 400 && heardAtEnd < 0; ++step) {
        const int t = FSOUND_Stream_GetTime(s);
        const int len = FSOUND_Stream_GetLengthMs(s);
        ASSERT_LE(t, len);
        if (t == len) heardAtEnd = rendered() - kLatency;
        else render(441);
    }
    ASSERT_GE(heardAtEnd, 0) << "the stream never reached its end";
    std::size_t lastSound = 0;
    for (std::size_t i = 0; i < out.size() / 2; ++i)
        if (std::fabs(out[2 * i]) > 1e-3f) lastSound = i;
    EXPECT_GE(heardAtEnd, static_cast<int64_t>(lastSound));
    EXPECT_EQ(FSOUND_Stream_GetTime(s), FSOUND_Stream_GetLengthMs(s));
}

INSTANTIATE_TEST_SUITE_P(Formats, EngineStreamFormats,
                         ::testing::Values(FormatCase{"wav", FileType::Wav, 44100, 1, 1000, 1000},
                                           FormatCase{"flac", FileType::Flac, 44100, 2, 1000, 1000},
                                           FormatCase{"mp3", FileType::Mp3, 44100, 1, 1000, 1100},
                                           FormatCase{"ogg", FileType::Ogg, 44100, 2, 1000, 1000},
                                           FormatCase{"wav48k", FileType::Wav, 48000, 1, 1000, 1000},
                                           FormatCase{"wav4ch", FileType::Wav, 44100, 4, 1000, 1000}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(EngineStreams, WavAtMixRateIsHeardSampleExactOnBothSides) {
    ToneSpec spec;
    spec.seconds = 0.2;
    const std::string path = tone("t.wav", spec);
    const std::vector<float> file = readChannel0(path);
    const FSOUND_STREAM s = FSOUND_Stream_OpenFile(path.c_str(), FS_MODE_2D, 0);
    ASSERT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, s), 0);
    renderMs(300);
    ASSERT_EQ(file.size(), 8820u);
    for (std::size_t i = 0; i < file.size(); ++i) {
        ASSERT_EQ(out[2 * i], file[i]) << i;
        ASSERT_EQ(out[2 * i + 1], file[i]) << i;
    }
    EXPECT_EQ(peak(out, file.size(), out.size() / 2), 0.0f);
}

TEST_F(EngineStreams, StopSilencesAtOnceAndRewinds) {
    ToneSpec spec;
    const std::string path = tone("t.wav", spec);
    const std::vector<float> file = readChannel0(path);
    const FSOUND_STREAM s = FSOUND_Stream_OpenFile(path.c_str(), FS_MODE_2D, 0);
    ASSERT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, s), 0);
    renderMs(300);
    EXPECT_TRUE(FS_IsTrue(FSOUND_Stream_Stop(s)));
    EXPECT_EQ(FSOUND_Stream_GetTime(s), 0);
    const std::size_t stoppedAt = out.size() / 2;
    renderMs(100);
    // A few ms of fade, then nothing.
    EXPECT_LT(peak(out, stoppedAt, stoppedAt + 8), 0.51f);
    EXPECT_EQ(peak(out, stoppedAt + 200, out.size() / 2), 0.0f);
    EXPECT_EQ(FSOUND_Stream_GetTime(s), 0);

    // The next start begins at the top of the file.
    ASSERT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, s), 0);
    const std::size_t restart = out.size() / 2;
    renderMs(50);
    for (std::size_t i = 0; i < 2000; ++i) ASSERT_EQ(out[2 * (restart + i)], file[i]) << i;
}

TEST_F(EngineStreams, PauseByStopAndSetTimeResumesWhereItWasHeard) {
    ToneSpec spec;
    spec.seconds = 2.0;
    const std::string path = tone("t.wav", spec);
    const std::vector<float> file = readChannel0(path);
    const FSOUND_STREAM s = FSOUND_Stream_OpenFile(path.c_str(), FS_MODE_2D, 0);
    soundlib::offline::setLatency(kLatency);
    ASSERT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, s), 0);
    renderMs(700);
    const int pausedAt = FSOUND_Stream_GetTime(s);
    EXPECT_EQ(pausedAt, 650);
    ASSERT_TRUE(FS_IsTrue(FSOUND_Stream_Stop(s)));
    renderMs(200);
    ASSERT_TRUE(FS_IsTrue(FSOUND_Stream_SetTime(s, pausedAt)));
    EXPECT_EQ(FSOUND_Stream_GetTime(s), pausedAt);
    ASSERT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, s), 0);
    // Until the new start is heard, the time stays where it was set.
    EXPECT_EQ(FSOUND_Stream_GetTime(s), pausedAt);
    const std::size_t resumed = out.size() / 2;
    renderMs(300);
    EXPECT_EQ(FSOUND_Stream_GetTime(s), pausedAt + 250);
    // What follows the short fade-in is the file from the paused position.
    const std::size_t from = static_cast<std::size_t>(pausedAt) * 441 / 10;
    for (std::size_t i = 200; i < 4000; ++i)
        ASSERT_NEAR(out[2 * (resumed + i)], file[from + i], 1e-6f) << i;
}

TEST_F(EngineStreams, SetTimeWhilePlayingJumpsOnceHeard) {
    ToneSpec spec;
    spec.seconds = 3.0;
    const FSOUND_STREAM s = FSOUND_Stream_OpenFile(tone("t.wav", spec).c_str(), FS_MODE_2D, 0);
    soundlib::offline::setLatency(kLatency);
    ASSERT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, s), 0);
    renderMs(300);
    ASSERT_TRUE(FS_IsTrue(FSOUND_Stream_SetTime(s, 2000)));
    // The old position is still being heard for the output's latency.
    EXPECT_EQ(FSOUND_Stream_GetTime(s), 2000);
    renderMs(150);
    EXPECT_EQ(FSOUND_Stream_GetTime(s), 2100);
    // Beyond the end: clamped to the length.
    ASSERT_TRUE(FS_IsTrue(FSOUND_Stream_SetTime(s, 99999)));
    renderMs(200);
    EXPECT_EQ(FSOUND_Stream_GetTime(s), 3000);
}

TEST_F(EngineStreams, FreeChannelIsTheLowestAndComesBackAfterStop) {
    ToneSpec spec;
    const std::string path = tone("t.wav", spec);
    const FSOUND_STREAM a = FSOUND_Stream_OpenFile(path.c_str(), FS_MODE_2D, 0);
    const FSOUND_STREAM b = FSOUND_Stream_OpenFile(path.c_str(), FS_MODE_2D, 0);
    const FSOUND_STREAM c = FSOUND_Stream_OpenFile(path.c_str(), FS_MODE_2D, 0);
    ASSERT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, a), 0);
    ASSERT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, b), 1);
    FSOUND_Stream_Stop(a);
    EXPECT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, c), 0);
    renderMs(1200);  // all played out: every channel is free again
    EXPECT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, a), 0);
}

TEST_F(EngineStreams, VolumeScalesStaysWithTheChannelAndMuteSilencesChannelZero) {
    ToneSpec spec;
    spec.amplitude = 1.0;
    const std::string path = tone("t.wav", spec);
    const FSOUND_STREAM s = FSOUND_Stream_OpenFile(path.c_str(), FS_MODE_2D, 0);
    ASSERT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, s), 0);
    renderMs(100);
    EXPECT_NEAR(peak(out, 0, out.size() / 2), 1.0f, 1e-3f);  // starts at 255

    ASSERT_TRUE(FS_IsTrue(FSOUND_SetVolume(FS_ALL_CHANNELS, 51)));
    std::size_t from = out.size() / 2;
    renderMs(100);
    EXPECT_NEAR(peak(out, from + 300, out.size() / 2), 0.2f, 1e-3f);

    // Stopped and started again: the channel keeps its volume.
    FSOUND_Stream_Stop(s);
    ASSERT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, s), 0);
    from = out.size() / 2;
    renderMs(100);
    // (after the old sound's fade-out has died away)
    EXPECT_NEAR(peak(out, from + 300, out.size() / 2), 0.2f, 1e-3f);

    ASSERT_TRUE(FS_IsTrue(FSOUND_SetMute(0, FS_TRUE)));
    from = out.size() / 2;
    renderMs(100);
    EXPECT_EQ(peak(out, from + 300, out.size() / 2), 0.0f);
    ASSERT_TRUE(FS_IsTrue(FSOUND_SetMute(0, FS_FALSE)));

    EXPECT_FALSE(FS_IsTrue(FSOUND_SetVolume(FS_ALL_CHANNELS, 256)));
    EXPECT_FALSE(FS_IsTrue(FSOUND_SetVolume(32, 100)));
}

}  // namespace
}  // namespace enginetest
