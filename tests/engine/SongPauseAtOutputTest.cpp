// A song paused and resumed through FMUSIC_SetPaused, heard at the sink: a
// clock stream (its position in the right channel) plays beside the song
// (its only channel panned hard left), so the recording tells where, on the
// clock, the song's sound ended and came back.
#include <gtest/gtest.h>

#include <Measurements.h>
#include <fmod.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include "OwnHoles.h"
#include "SinkRecorder.h"
#include "SinkTiming.h"
#include "TempDir.h"
#include "TestMedia.h"

namespace enginetest {
namespace {

using namespace testsupport;

TEST(EngineSongPauseAtOutput, ASongPausedIsSilentWithin10MsOfTheCallAndResumesAtOnce) {
    if (std::getenv("PULSE_SERVER") == nullptr)
        GTEST_SKIP() << "PULSE_SERVER is not set: run through scripts/with-test-services (scripts/test does)";
    TempDir dir;
    const std::string clock = dir.file("clock.wav");
    const std::string mod = dir.file("m.mod");
    ASSERT_TRUE(writeClockCode(clock, 6.0));
    // A held note: the song has no silence of its own that could pass for
    // the pause's (notes struck anew dip for a moment).
    ASSERT_TRUE(writeBytes(mod, buildHeldNoteModule()));
    ASSERT_TRUE(FS_IsTrue(FSOUND_SetOutput(FS_OUTPUT_SOUNDSERVER)));
    ASSERT_TRUE(FS_IsTrue(FSOUND_Init(44100, 32, 0))) << soundlib::measure::initRefusal();
    const FSOUND_STREAM s = FSOUND_Stream_OpenFile(clock.c_str(), FS_MODE_2D, 0);
    const FMUSIC_MODULE song = FMUSIC_LoadSong(mod.c_str());
    ASSERT_NE(s, 0u);
    ASSERT_NE(song, 0u);
    FMUSIC_SetLooping(song, FS_TRUE);

    const OwnHoles own;
    SinkRecorder recorder;
    ASSERT_TRUE(recorder.recording());
    sleepMs(300);
    ASSERT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, s), 0);
    ASSERT_TRUE(FS_IsTrue(FMUSIC_PlaySong(song)));
    sleepMs(700);
    const int pausedAt = FSOUND_Stream_GetTime(s);
    ASSERT_TRUE(FS_IsTrue(FMUSIC_SetPaused(song, FS_TRUE)));
    sleepMs(400);
    const int resumedAt = FSOUND_Stream_GetTime(s);
    ASSERT_TRUE(FS_IsTrue(FMUSIC_SetPaused(song, FS_FALSE)));
    sleepMs(400);
    const std::vector<float> rec = recorder.stop();
    FSOUND_Close();
    if (!kTimed) return;

    // On the clock: where the song's sound ended and where it was heard again.
    const std::vector<ClockedSilence> gaps = songSilences(rec, 441);
    // The pause is the only silence.
    std::string found;
    for (const ClockedSilence& g : gaps)
        found += " [" + std::to_string(g.fromFrame) + ".." + std::to_string(g.toFrame) + "]";
    ASSERT_EQ(gaps.size(), 1u) << "silences on the clock:" << found << "; " << own.describe();
    const ClockedSilence& pause = gaps[0];
    std::printf("song paused at %d ms: silent from %.1f ms; resumed at %d ms: heard from %.1f ms\n", pausedAt,
                static_cast<double>(pause.fromFrame) / 44.1, resumedAt, static_cast<double>(pause.toFrame) / 44.1);
    EXPECT_GE(pause.fromFrame, 44100 * pausedAt / 1000 - 44);
    EXPECT_LE(pause.fromFrame, 44100 * (pausedAt + 10) / 1000);
    // Heard again as soon as a start is (12 ms ahead of the frame played, and its fade-in).
    EXPECT_GE(pause.toFrame, 44100 * resumedAt / 1000 - 44);
    EXPECT_LE(pause.toFrame, 44100 * (resumedAt + 25) / 1000);
}

}  // namespace
}  // namespace enginetest
