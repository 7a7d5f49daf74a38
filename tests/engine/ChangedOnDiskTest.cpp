// A stream's file that changes on disk while it plays (a download still being
// written, a tag editor, a copy over it, a disk that ran full): what was read
// plays, the length becomes what could be read, and the end is found within
// a second of the last sound, so that the controller stops and the displays
// switch off; played again, it plays what the file holds then, to its end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include <SourceRouter.h>

#include "OfflineEngine.h"

namespace enginetest {
namespace {

constexpr int kFileRate = 48000;  // Opus takes no other
constexpr double kSeconds = 8.0;

struct Format {
    const char* name;
    int format;  // libsndfile's major format and subtype
    // At least this much of a file cut in half is heard when it is played
    // again. libsndfile takes no Ogg file cut short when it opens one, so
    // Opus and Vorbis go on with the reading they had, which gives less.
    int replayHeardMs;
};

const Format kFormats[] = {
    {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 3000},
    {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 1000},
    {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1000},
    {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 3000},
    {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3000},
};

void PrintTo(const Format& f, std::ostream* os) { *os << f.name; }

enum class Change { CutInHalf, WrittenAgainShorter };

void PrintTo(Change c, std::ostream* os) { *os << (c == Change::CutInHalf ? "cut in half" : "written again"); }

std::vector<float> sine(double seconds, double hz) {
    const auto frames = static_cast<std::size_t>(seconds * kFileRate);
    std::vector<float> v(frames * 2);
    for (std::size_t i = 0; i < frames; ++i)
        v[2 * i] = v[2 * i + 1] =
            static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kFileRate));
    return v;
}

class EngineStreamChangedOnDisk : public OfflineEngine,
                                  public ::testing::WithParamInterface<std::tuple<Format, Change>> {
protected:
    struct PlayOut {
        bool ended = false;
        int lengthMs = 0;
        int lastSoundMs = 0;  // from the start of the play, at the file's own pace
        int endFoundAfterMs = 0;  // after the last sound
    };
    // Renders until the time reaches the length (20 s at most).
    PlayOut playOut(FSOUND_STREAM s, int startMs) {
        PlayOut p;
        const int64_t from = rendered();
        int64_t lastSound = from;
        for (int ms = 0; ms < 20000 && !p.ended; ms += 50) {
            renderMs(50);
            const int64_t first = rendered() - static_cast<int64_t>(out.size() / 2);
            for (std::size_t i = 0; i < out.size() / 2; ++i)
                if (std::fabs(out[2 * i]) > 0.01f) lastSound = first + static_cast<int64_t>(i) + 1;
            out.clear();
            p.ended = FSOUND_Stream_GetTime(s) >= FSOUND_Stream_GetLengthMs(s);
        }
        p.lengthMs = FSOUND_Stream_GetLengthMs(s);
        p.lastSoundMs = startMs + static_cast<int>((lastSound - from) * 1000 / kRate);
        p.endFoundAfterMs = static_cast<int>((rendered() - lastSound) * 1000 / kRate);
        return p;
    }
    static void expectCleanEnd(const PlayOut& p) {
        ASSERT_TRUE(p.ended) << "never reached its end, " << p.lengthMs << " ms";
        EXPECT_LE(p.endFoundAfterMs, 1000);
        // The length is what was heard.
        EXPECT_NEAR(p.lengthMs, p.lastSoundMs, 30);
    }
};

TEST_P(EngineStreamChangedOnDisk, EndsWhereReadingEndsAndPlaysWhatItHoldsWhenPlayedAgain) {
    const auto& [format, change] = GetParam();
    const std::string path = dir.file(std::string("changing.") + format.name);
    ASSERT_TRUE(writeSamples(path, format.format, kFileRate, 2, sine(kSeconds, 1000.0)));
    // The same format, 3 s at another pitch, for writing over it.
    const std::string other = dir.file(std::string("other.") + format.name);
    ASSERT_TRUE(writeSamples(other, format.format, kFileRate, 2, sine(3.0, 2000.0)));

    const FSOUND_STREAM s = FSOUND_Stream_OpenFile(path.c_str(), FS_MODE_2D, 0);
    ASSERT_NE(s, 0u);
    ASSERT_EQ(FSOUND_Stream_GetLengthMs(s), 8000);
    ASSERT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, s), 0);
    renderMs(1000);
    if (change == Change::CutInHalf) {
        std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    } else {
        // Written again in place (opened for writing, emptied, written), as
        // most programs save a file.
        ASSERT_TRUE(writeBytes(path, readBytes(other)));
    }

    {
        SCOPED_TRACE("played on");
        const PlayOut p = playOut(s, 1000);
        expectCleanEnd(p);
        // Not to the end of what the file held when it was opened.
        EXPECT_LT(p.lastSoundMs, 6000);
        EXPECT_GE(p.lastSoundMs, 1000);
    }
    // From the top again, as Stop and Play do, twice.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("played again");
        ASSERT_TRUE(FS_IsTrue(FSOUND_Stream_Stop(s)));
        ASSERT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, s), 0);
        const PlayOut p = playOut(s, 0);
        expectCleanEnd(p);
        if (change == Change::CutInHalf) {
            EXPECT_GE(p.lastSoundMs, format.replayHeardMs);
            EXPECT_LE(p.lastSoundMs, 4500);
        } else {
            EXPECT_NEAR(p.lastSoundMs, 3000, 30) << "the file written over it";
        }
    }
    EXPECT_TRUE(FS_IsTrue(FSOUND_Stream_Close(s)));
}

INSTANTIATE_TEST_SUITE_P(Formats, EngineStreamChangedOnDisk,
                         ::testing::Combine(::testing::ValuesIn(kFormats),
                                            ::testing::Values(Change::CutInHalf, Change::WrittenAgainShorter)),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param).name) +
                                    (std::get<1>(p.param) == Change::CutInHalf ? "_cut_in_half" : "_written_again");
                         });

// A file cut to its header is opened again by its decoder (it changed on
// disk) and refused. The descriptor the decoder closes when it goes must
// still be its own by then: a file opened meanwhile, which may get the
// number of one closed too early, keeps its descriptor.
TEST(EngineStreamChangedOnDiskDescriptors, ADecoderThatMetACutFileClosesOnlyItsOwnDescriptor) {
    TempDir dir{"cut"};
    ToneSpec spec;
    spec.seconds = 2.0;
    const std::string path = dir.file("cut.wav");
    ASSERT_TRUE(writeTone(path, spec));
    auto decoder = soundlib::openStreamDecoder(path);
    ASSERT_NE(decoder, nullptr);
    std::filesystem::resize_file(path, 44);
    decoder->seek(0);  // sees the change and reads the header again
    // (Several: the lowest free numbers are taken first.)
    std::vector<int> others;
    for (int i = 0; i < 4; ++i) others.push_back(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    decoder.reset();
    for (const int other : others) {
        EXPECT_NE(::fcntl(other, F_GETFD), -1) << "the decoder closed a descriptor that was not its own";
        if (other >= 0) ::close(other);
    }
}

}  // namespace
}  // namespace enginetest
