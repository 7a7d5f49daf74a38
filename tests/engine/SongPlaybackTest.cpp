// Songs through the offline path: a tracker module and a MIDI file built
// here byte by byte: load, play, pause, stop, volume, finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "OfflineEngine.h"

namespace enginetest {
namespace {

// Plays songs through an engine that renders into a buffer on request, and checks them by their
// samples instead of by ear. A test loads a song from bytes written to a temporary file, starts
// it, renders a stretch and then examines what was appended to the shared output. Because that
// output keeps growing, a test notes the frame count before a step, or clears the output, to look
// at one stretch alone. The song kinds run through the same parameterised tests, while damaged and
// wrapped files have their own.
class EngineSongs : public OfflineEngine {
protected:
    // A failed write is recorded but does not stop the test, so callers check the returned handle
    // against 0. Loading under a name used before replaces that file.
    FMUSIC_MODULE load(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(writeBytes(path, bytes));
        return FMUSIC_LoadSong(path.c_str());
    }
    // Renders in 10 ms steps until the song says it is finished; the number
    // of frames heard then, or -1.
    int64_t renderUntilFinished(FMUSIC_MODULE song, int maxSeconds) {
        for (int i = 0; i < maxSeconds * 100; ++i) {
            // Asked before rendering, so a song already finished adds no output. The answer is
            // exact to one 10 ms step, 441 frames.
            if (FS_IsTrue(FMUSIC_IsFinished(song))) return rendered();
            renderMs(10);
        }
        return -1;
    }
    // The output interleaves left and right, so frame i has its left sample at 2 * i.
    std::size_t frames() const { return out.size() / 2; }
};

// The builder is a plain function pointer, so a lambda used here must capture nothing. The peak is
// the level a stretch must exceed to count as sounding, set per kind.
struct SongCase {
    const char* label;
    const char* name;
    std::vector<uint8_t> (*build)();
    float minPeak;
};

// EngineSongs is already a gtest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class EngineSongKinds : public EngineSongs, public ::testing::WithParamInterface<SongCase> {};

TEST_P(EngineSongKinds, LoadsPlaysAndFinishesOnceHeardToTheEnd) {
    const FMUSIC_MODULE song = load(GetParam().name, GetParam().build());
    ASSERT_NE(song, 0u);
    ASSERT_TRUE(FS_IsTrue(FMUSIC_SetLooping(song, FS_FALSE)));
    EXPECT_FALSE(FS_IsTrue(FMUSIC_IsFinished(song)));  // not started yet
    ASSERT_TRUE(FS_IsTrue(FMUSIC_PlaySong(song)));
    renderMs(500);
    EXPECT_GT(peak(out, 0, frames()), GetParam().minPeak);
    EXPECT_FALSE(FS_IsTrue(FMUSIC_IsFinished(song)));

    // 2205 frames are 50 ms: a rendered frame now counts as heard only that much later, which the
    // finish must wait for.
    soundlib::offline::setLatency(2205);
    const int64_t finished = renderUntilFinished(song, 10);
    ASSERT_GT(finished, 0) << "never finished";
    // Finished only after the last sound was heard.
    std::size_t lastSound = 0;
    for (std::size_t i = 0; i < frames(); ++i)
        if (std::fabs(out[2 * i]) > 1e-4f) lastSound = i;
    // With the last sound at frame 88200, for example, the finish may be reported at frame 90405
    // at the earliest.
    EXPECT_GE(finished - 2205, static_cast<int64_t>(lastSound));
    const std::size_t end = frames();
    renderMs(200);
    EXPECT_EQ(peak(out, end, frames()), 0.0f);
    EXPECT_TRUE(FS_IsTrue(FMUSIC_IsFinished(song)));

    // Stopped: not finished; played again: sounds again from the start.
    ASSERT_TRUE(FS_IsTrue(FMUSIC_StopSong(song)));
    EXPECT_FALSE(FS_IsTrue(FMUSIC_IsFinished(song)));
    ASSERT_TRUE(FS_IsTrue(FMUSIC_PlaySong(song)));
    // Noted before rendering, so the peak below cannot be met by sound from the first play.
    const std::size_t again = frames();
    renderMs(300);
    EXPECT_GT(peak(out, again, frames()), GetParam().minPeak);
}

TEST_P(EngineSongKinds, PauseFreezesAndResumeContinuesExactlyWhereItWas) {
    const std::vector<uint8_t> bytes = GetParam().build();
    // What the song sounds like without a pause.
    const FMUSIC_MODULE reference = load(std::string("ref-") + GetParam().name, bytes);
    ASSERT_NE(reference, 0u);
    FMUSIC_PlaySong(reference);
    renderMs(1000);
    const std::vector<float> straight = out;
    FMUSIC_FreeSong(reference);
    // Whatever the freed song leaves sounding is rendered here and cleared with the rest, so the
    // second song starts at frame 0 of an empty output.
    renderMs(50);
    out.clear();

    const FMUSIC_MODULE song = load(GetParam().name, bytes);
    ASSERT_TRUE(FS_IsTrue(FMUSIC_PlaySong(song)));
    render(17640);  // 400 ms
    ASSERT_TRUE(FS_IsTrue(FMUSIC_SetPaused(song, FS_TRUE)));
    renderMs(300);
    // The first 200 frames, about 4.5 ms, are left out for the fade; after them the pause must be
    // exactly zero.
    EXPECT_EQ(peak(out, 17640 + 200, frames()), 0.0f);
    // 17640 frames and 300 ms of pause put this at frame 30870, which has to match frame 17640 of
    // the unpaused play.
    const std::size_t resumed = frames();
    ASSERT_TRUE(FS_IsTrue(FMUSIC_SetPaused(song, FS_FALSE)));
    renderMs(400);
    // After a 3 ms fade-in, the very samples that followed the pause.
    for (std::size_t i = 200; i < 17640; ++i)
        ASSERT_NEAR(out[2 * (resumed + i)], straight[2 * (17640 + i)], 1e-6f) << i;
}

TEST_P(EngineSongKinds, PlayWhilePausedStartsFromTheBeginningAtOnce) {
    const std::vector<uint8_t> bytes = GetParam().build();
    const FMUSIC_MODULE song = load(GetParam().name, bytes);
    ASSERT_TRUE(FS_IsTrue(FMUSIC_PlaySong(song)));
    renderMs(300);
    const std::vector<float> start(out.begin(), out.begin() + 2 * 8000);
    ASSERT_TRUE(FS_IsTrue(FMUSIC_SetPaused(song, FS_TRUE)));
    renderMs(100);
    // No call lifts the pause first: playing must do that and rewind as well.
    ASSERT_TRUE(FS_IsTrue(FMUSIC_PlaySong(song)));
    const std::size_t restarted = frames();
    renderMs(300);
    EXPECT_GT(peak(out, restarted, frames()), GetParam().minPeak);
    // The same opening as the first time, sample for sample.
    for (std::size_t i = 0; i < 8000; ++i) ASSERT_NEAR(out[2 * (restarted + i)], start[2 * i], 1e-6f) << i;
}

TEST_P(EngineSongKinds, MasterVolumeScalesTheSong) {
    const FMUSIC_MODULE song = load(GetParam().name, GetParam().build());
    ASSERT_TRUE(FS_IsTrue(FMUSIC_PlaySong(song)));
    ASSERT_TRUE(FS_IsTrue(FMUSIC_SetMasterVolume(song, 0)));
    renderMs(300);
    // The first 300 frames, about 7 ms, are not checked, since the volume was set after the song
    // had started.
    EXPECT_EQ(peak(out, 300, frames()), 0.0f);
    ASSERT_TRUE(FS_IsTrue(FMUSIC_SetMasterVolume(song, 255)));
    const std::size_t loud = frames();
    renderMs(300);
    EXPECT_GT(peak(out, loud, frames()), GetParam().minPeak);
    // 255 is the top of the range, and a value above it is refused.
    EXPECT_FALSE(FS_IsTrue(FMUSIC_SetMasterVolume(song, 256)));
}

INSTANTIATE_TEST_SUITE_P(Kinds, EngineSongKinds,
                         ::testing::Values(SongCase{"Module", "module.mod", buildModule, 0.05f},
                                           SongCase{"Midi", "song.mid", buildMidi, 0.01f}),
                         [](const auto& p) { return std::string(p.param.label); });

// FluidSynth refuses such files whole; the engine plays the tracks they hold.
TEST_F(EngineSongs, MidiFilesWithFewerTracksThanAnnouncedOrCutShortPlayTheTracksTheyHold) {
    const std::vector<std::vector<uint8_t>> tracks = {midiNoteTrack(0, 0, 60, 192), midiNoteTrack(1, 19, 67, 192)};
    const std::vector<uint8_t> whole = midiFile(1, 2, tracks);
    const FMUSIC_MODULE reference = load("whole.mid", whole);
    ASSERT_NE(reference, 0u);
    ASSERT_TRUE(FS_IsTrue(FMUSIC_PlaySong(reference)));
    renderMs(600);
    const std::vector<float> expected = out;
    FMUSIC_FreeSong(reference);
    renderMs(50);

    // Byte offset of the second track's chunk: 14 bytes of file header, 8 of the first track's
    // chunk header, then its data. The cuts below count from here: 5 more bytes end inside the
    // chunk header, 8 + 6 end six bytes into the track's data.
    const std::size_t secondTrack = 14 + 8 + tracks[0].size();
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        bool bothTracks;
    };
    const Case cases[] = {
        {"three announced, two there", midiFile(1, 3, tracks), true},
        {"300 announced, two there", midiFile(1, 300, tracks), true},
        {"cut in the last event", {whole.begin(), whole.end() - 2}, true},
        {"cut in the second track's note", {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(secondTrack + 8 + 6)}, false},
        {"cut in the second track's chunk header", {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(secondTrack + 5)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case has to start at index 0 to line up with the reference.
        out.clear();
        const FMUSIC_MODULE song = load("partial.mid", c.bytes);
        ASSERT_NE(song, 0u);
        ASSERT_TRUE(FS_IsTrue(FMUSIC_PlaySong(song)));
        renderMs(600);
        // Equal sizes also keep the index into the reference within bounds below.
        ASSERT_EQ(out.size(), expected.size());
        EXPECT_GT(peak(out, 0, frames()), 0.005f);
        float difference = 0.0f;
        for (std::size_t i = 0; i < out.size(); ++i) difference = std::max(difference, std::fabs(out[i] - expected[i]));
        // The largest difference over both channels tells whether the second track played:
        // practically none if it did, a clear one if it is missing.
        if (c.bothTracks) EXPECT_LT(difference, 1e-6f);
        else EXPECT_GT(difference, 1e-3f);  // the first track alone
        EXPECT_GT(renderUntilFinished(song, 10), 0);
        FMUSIC_FreeSong(song);
        renderMs(50);
    }
}

TEST_F(EngineSongs, MidiIsRecognisedByContentWhateverItsName) {
    // The bytes are MIDI under a module's extension, so a loader going by the name would fail
    // here.
    EXPECT_NE(load("not-really.mod", buildMidi()), 0u);
}

// The wrappers songs come in: a RIFF RMID file plays the MIDI file inside,
// a zipped module the module it holds, each to its end.
TEST_F(EngineSongs, RmidFilesAndZippedModulesPlayWhatTheyHold) {
    const SongCase wrapped[] = {{"RMID", "song.mid", [] { return rmidFile(buildMidi()); }, 0.01f},
                                {"zipped module", "module.mod", [] { return zipStored("module.mod", buildModule()); }, 0.05f}};
    for (const SongCase& s : wrapped) {
        SCOPED_TRACE(s.label);
        const FMUSIC_MODULE song = load(s.name, s.build());
        ASSERT_NE(song, 0u);
        ASSERT_TRUE(FS_IsTrue(FMUSIC_PlaySong(song)));
        // The output is not cleared between these cases, so the peak is taken from this song's
        // first frame on.
        const std::size_t from = frames();
        renderMs(500);
        EXPECT_GT(peak(out, from, frames()), s.minPeak);
        EXPECT_GT(renderUntilFinished(song, 10), 0);
        FMUSIC_FreeSong(song);
        renderMs(50);
    }
}

}  // namespace
}  // namespace enginetest
