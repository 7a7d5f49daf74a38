// Set-up and shut-down: what works before, during and after FSOUND_Init.
#include <gtest/gtest.h>

#include <fmod.h>

#include <Engine.h>

#include <FaultInjection.h>
#include <OfflineRendering.h>

#include <chrono>
#include <thread>

#include "ChosenOutput.h"
#include "TempDir.h"
#include "TestMedia.h"

namespace enginetest {
using namespace testsupport;
namespace {

TEST(EngineLifecycle, NothingPlaysBeforeInitAndInitTwiceIsRefused) {
    TempDir dir;
    ToneSpec spec;
    const std::string wav = dir.file("t.wav");
    ASSERT_TRUE(writeTone(wav, spec));
    EXPECT_EQ(FSOUND_Stream_OpenFile(wav.c_str(), FS_MODE_2D, 0), 0u);
    EXPECT_EQ(FSOUND_DSP_GetFFTUnit(), 0u);
    EXPECT_FALSE(FS_IsTrue(FSOUND_SetVolume(FS_ALL_CHANNELS, 255)));
    FSOUND_Close();  // harmless when not initialised

    // The set-up calls the program makes are all accepted.
    EXPECT_TRUE(FS_IsTrue(FSOUND_SetDriver(0)));
    EXPECT_TRUE(FS_IsTrue(FSOUND_SetSurround(0, FS_FALSE)));
    EXPECT_TRUE(FS_IsTrue(FSOUND_SetMute(0, FS_FALSE)));
    EXPECT_TRUE(FS_IsTrue(FSOUND_SetHWND(nullptr)));
    EXPECT_TRUE(FS_IsTrue(FSOUND_SetMixer(FS_MIXER_QUALITY_FPU)));
    const ChosenOutput output(FS_OUTPUT_NOSOUND);
    ASSERT_TRUE(output.ok());
    using Reason = soundlib::Engine::Refusal::Reason;
    EXPECT_FALSE(FS_IsTrue(FSOUND_Init(22050, 32, 0)));
    EXPECT_EQ(soundlib::Engine::instance().lastRefusal().reason, Reason::BadArgument);
    ASSERT_TRUE(FS_IsTrue(FSOUND_Init(44100, 32, 0)));
    EXPECT_FALSE(FS_IsTrue(FSOUND_Init(44100, 32, 0)));
    EXPECT_EQ(soundlib::Engine::instance().lastRefusal().reason, Reason::NotInitialised);
    EXPECT_FALSE(FS_IsTrue(FSOUND_SetOutput(FS_OUTPUT_SOUNDSERVER)));  // too late
    FSOUND_Close();
}

TEST(EngineLifecycle, NoSoundOutputMixesInRealTime) {
    TempDir dir;
    ToneSpec spec;
    spec.seconds = 0.3;
    const std::string wav = dir.file("t.wav");
    ASSERT_TRUE(writeTone(wav, spec));
    const ChosenOutput output(FS_OUTPUT_NOSOUND);
    ASSERT_TRUE(output.ok());
    ASSERT_TRUE(FS_IsTrue(FSOUND_Init(44100, 32, 0)));
    const FSOUND_STREAM s = FSOUND_Stream_OpenFile(wav.c_str(), FS_MODE_2D, 0);
    ASSERT_NE(s, 0u);
    ASSERT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, s), 0);
    // Wait (boundedly) for it to play out the way the player's poll does.
    bool ended = false;
    int previous = 0;
    for (int i = 0; i < 1000 && !ended; ++i) {
        const int t = FSOUND_Stream_GetTime(s);
        EXPECT_GE(t, previous);
        previous = t;
        ended = t >= FSOUND_Stream_GetLengthMs(s);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(FSOUND_Stream_GetTime(s), 300);
    FSOUND_Close();
    EXPECT_EQ(FSOUND_Stream_GetLengthMs(s), 0);  // released by the shut-down
}

TEST(EngineLifecycle, CloseReleasesEverythingStillOpenWhilePlaying) {
    TempDir dir;
    ToneSpec spec;
    const std::string wav = dir.file("t.wav");
    ASSERT_TRUE(writeTone(wav, spec));
    ASSERT_TRUE(writeBytes(dir.file("m.mod"), buildModule()));
    const ChosenOutput output(FS_OUTPUT_NOSOUND);
    ASSERT_TRUE(output.ok());
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(FS_IsTrue(FSOUND_Init(44100, 32, 0)));
        for (int i = 0; i < 4; ++i) {
            FSOUND_Stream_Play(FS_FREE_CHANNEL, FSOUND_Stream_OpenFile(wav.c_str(), FS_MODE_2D, 0));
            FMUSIC_PlaySong(FMUSIC_LoadSong(dir.file("m.mod").c_str()));
        }
        FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), FS_TRUE);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_NE(FSOUND_DSP_GetSpectrum(), nullptr);
        FSOUND_Close();
    }
}

// A read that does not come back (a file on a disk or network that stopped
// answering) holds up neither Close nor the stream's Close: the decoding
// thread is told to end and left to do so, and once the read returns it ends
// and frees what it held.
TEST(EngineLifecycle, CloseDoesNotWaitForADecoderStuckInARead) {
    using namespace soundlib::faults;
    TempDir dir;
    ToneSpec spec;
    spec.seconds = 5.0;
    const std::string wav = dir.file("t.wav");
    ASSERT_TRUE(writeTone(wav, spec));
    const ChosenOutput output(FS_OUTPUT_NOSOUND);
    ASSERT_TRUE(output.ok());
    ASSERT_TRUE(FS_IsTrue(FSOUND_Init(44100, 32, 0)));
    const int before = decodeThreadsRunning();
    const FSOUND_STREAM kept = FSOUND_Stream_OpenFile(wav.c_str(), FS_MODE_2D, 0);
    const FSOUND_STREAM closed = FSOUND_Stream_OpenFile(wav.c_str(), FS_MODE_2D, 0);
    ASSERT_NE(kept, 0u);
    ASSERT_NE(closed, 0u);
    ASSERT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, kept), 0);
    ASSERT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, closed), 1);
    stallDecoderReads(true);
    // A new position while playing makes both decoders read again (the mixer
    // gives back the old position's blocks), and hang there.
    FSOUND_Stream_SetTime(kept, 3000);
    FSOUND_Stream_SetTime(closed, 3000);
    for (int i = 0; i < 500 && decoderReadsStalled() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(decoderReadsStalled(), 2);

    EXPECT_TRUE(FS_IsTrue(FSOUND_Stream_Close(closed)));
    FSOUND_Close();
    // Both returned while the reads still hang.
    EXPECT_EQ(decoderReadsStalled(), 2);
    EXPECT_EQ(FSOUND_Stream_GetLengthMs(kept), 0);  // released by the shut-down

    stallDecoderReads(false);
    for (int i = 0; i < 500 && decodeThreadsRunning() > before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(decodeThreadsRunning(), before) << "a decoding thread did not end once its read returned";
    // A new session works as ever.
    ASSERT_TRUE(FS_IsTrue(FSOUND_Init(44100, 32, 0)));
    const FSOUND_STREAM again = FSOUND_Stream_OpenFile(wav.c_str(), FS_MODE_2D, 0);
    EXPECT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, again), 0);
    FSOUND_Close();
}

// A stop makes a MIDI song's decoder build a new synthesiser from the sound
// font on its own thread; a Close right after it must not take the sound
// font's bytes away from under it (under ThreadSanitizer or AddressSanitizer
// that shows as a race or a use after free; elsewhere as garbage or a crash).
TEST(EngineLifecycle, CloseRightAfterAMidiStopLeavesTheDecoderItsSoundFont) {
    using soundlib::faults::decodeThreadsRunning;
    TempDir dir;
    const std::string midi = dir.file("m.mid");
    ASSERT_TRUE(writeBytes(midi, buildMidi()));
    const ChosenOutput output(FS_OUTPUT_NOSOUND);
    ASSERT_TRUE(output.ok());
    const int before = decodeThreadsRunning();
    for (int round = 0; round < 12; ++round) {
        ASSERT_TRUE(FS_IsTrue(FSOUND_Init(44100, 32, 0)));
        const FMUSIC_MODULE song = FMUSIC_LoadSong(midi.c_str());
        ASSERT_NE(song, 0u);
        ASSERT_TRUE(FS_IsTrue(FMUSIC_PlaySong(song)));
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + round % 4));
        ASSERT_TRUE(FS_IsTrue(FMUSIC_StopSong(song)));
        FSOUND_Close();
    }
    for (int i = 0; i < 1000 && decodeThreadsRunning() > before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(decodeThreadsRunning(), before);
}

}  // namespace
}  // namespace enginetest
