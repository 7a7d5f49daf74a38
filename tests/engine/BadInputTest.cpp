// Bad input gets a clear outcome: 0, false or -1, or the decodable part
// played to a proper end; never a crash or a hang. Stale handles are refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <random>
#include <utility>

#include <Engine.h>
#include <FaultInjection.h>

#include "OfflineEngine.h"

namespace enginetest {
namespace {

class EngineBadInput : public OfflineEngine {
protected:
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(writeBytes(path, bytes));
        return path;
    }
    static std::vector<uint8_t> randomBytes(std::size_t n) {
        std::mt19937 gen(1234);
        std::vector<uint8_t> v(n);
        for (auto& b : v) b = static_cast<uint8_t>(gen());
        return v;
    }
};

using Reason = soundlib::Engine::Refusal::Reason;
using soundlib::SourceRefusal;

// Why the engine refused the last file (the operations say only 0).
std::pair<Reason, SourceRefusal> lastRefusal() {
    const soundlib::Engine::Refusal& r = soundlib::Engine::instance().lastRefusal();
    return {r.reason, r.source};
}

TEST_F(EngineBadInput, UnplayablePathsGiveNoHandle) {
    std::filesystem::create_directory(dir.file("folder"));
    const struct {
        std::string path;
        SourceRefusal why;
    } cases[] = {
        {dir.file("missing.mp3"), SourceRefusal::NotARegularFile},
        {dir.file("folder"), SourceRefusal::NotARegularFile},
        {write("empty.mp3", {}), SourceRefusal::UnknownContent},
        {write("noise.mp3", randomBytes(4096)), SourceRefusal::UnknownContent},
        {write("noise.mod", randomBytes(4096)), SourceRefusal::UnknownContent},
        {write("header-only.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 6}), SourceRefusal::DecoderRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FSOUND_Stream_OpenFile(c.path.c_str(), FS_MODE_2D, 0), 0u);
        EXPECT_EQ(lastRefusal(), std::make_pair(Reason::Source, c.why));
        EXPECT_EQ(FMUSIC_LoadSong(c.path.c_str()), 0u);
        EXPECT_EQ(lastRefusal(), std::make_pair(Reason::Source, c.why));
    }
    EXPECT_EQ(FSOUND_Stream_OpenFile(nullptr, FS_MODE_2D, 0), 0u);
    EXPECT_EQ(lastRefusal().first, Reason::BadArgument);
    EXPECT_EQ(FMUSIC_LoadSong(nullptr), 0u);
    EXPECT_EQ(lastRefusal().first, Reason::BadArgument);
}

// Bytes this process has read from files so far (the kernel's count).
long long BytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

TEST_F(EngineBadInput, ABigFileThatIsNoModuleIsRefusedFromItsFirstBytes) {
    // 249 MB named .mod (sparse: it costs no disk), random bytes first.
    const std::string path = write("big.mod", randomBytes(65536));
    std::filesystem::resize_file(path, 249u << 20);
    const long long before = BytesRead();
    ASSERT_GE(before, 0);
    EXPECT_EQ(FMUSIC_LoadSong(path.c_str()), 0u);
    EXPECT_EQ(lastRefusal(), std::make_pair(Reason::Source, SourceRefusal::UnknownContent));
    EXPECT_LT(BytesRead() - before, 1 << 20) << "the file was read, not just its start";
}

TEST_F(EngineBadInput, TruncatedFilesPlayWhatDecodesToAnEndAtTheTrueLength) {
    ToneSpec spec;
    spec.type = FileType::Mp3;
    spec.seconds = 2.0;
    const std::vector<uint8_t> mp3 = readBytes(tone("whole.mp3", spec));
    ASSERT_GT(mp3.size(), 1000u);
    const std::string cut = write("cut.mp3", std::vector<uint8_t>(mp3.begin(), mp3.begin() + mp3.size() / 2));
    const FSOUND_STREAM s = FSOUND_Stream_OpenFile(cut.c_str(), FS_MODE_2D, 0);
    if (s != 0) {
        ASSERT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, s), 0);
        for (int i = 0; i < 400 && FSOUND_Stream_GetTime(s) < FSOUND_Stream_GetLengthMs(s); ++i) renderMs(10);
        const int length = FSOUND_Stream_GetLengthMs(s);
        EXPECT_EQ(FSOUND_Stream_GetTime(s), length);
        // About half of the 2 s were there to decode.
        EXPECT_GT(length, 700);
        EXPECT_LT(length, 1300);
    }

    const std::vector<uint8_t> module = buildModule();
    const std::string cutModule =
        write("cut.mod", std::vector<uint8_t>(module.begin(), module.begin() + 1084 + 512));
    const FMUSIC_MODULE song = FMUSIC_LoadSong(cutModule.c_str());
    if (song != 0) {
        FMUSIC_SetLooping(song, FS_FALSE);
        ASSERT_TRUE(FS_IsTrue(FMUSIC_PlaySong(song)));
        for (int i = 0; i < 1000 && !FS_IsTrue(FMUSIC_IsFinished(song)); ++i) renderMs(10);
        EXPECT_TRUE(FS_IsTrue(FMUSIC_IsFinished(song)));
    }
}

TEST_F(EngineBadInput, StaleAndForeignHandlesAreRefused) {
    ToneSpec spec;
    const std::string wav = tone("t.wav", spec);
    const std::string mod = write("m.mod", buildModule());
    const FSOUND_STREAM closed = FSOUND_Stream_OpenFile(wav.c_str(), FS_MODE_2D, 0);
    const FMUSIC_MODULE freed = FMUSIC_LoadSong(mod.c_str());
    ASSERT_NE(closed, 0u);
    ASSERT_NE(freed, 0u);
    ASSERT_TRUE(FS_IsTrue(FSOUND_Stream_Close(closed)));
    ASSERT_TRUE(FS_IsTrue(FMUSIC_FreeSong(freed)));
    // The slots are taken again by new objects: the old handles must not reach them.
    const FSOUND_STREAM live = FSOUND_Stream_OpenFile(wav.c_str(), FS_MODE_2D, 0);
    const FMUSIC_MODULE liveSong = FMUSIC_LoadSong(mod.c_str());
    ASSERT_NE(live, 0u);
    ASSERT_NE(live, closed);
    ASSERT_NE(liveSong, freed);

    for (FSOUND_STREAM s : {closed, FSOUND_STREAM{0}, FSOUND_STREAM{liveSong}, FSOUND_STREAM{12345}}) {
        SCOPED_TRACE(s);
        EXPECT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, s), -1);
        EXPECT_FALSE(FS_IsTrue(FSOUND_Stream_Stop(s)));
        EXPECT_FALSE(FS_IsTrue(FSOUND_Stream_SetTime(s, 10)));
        EXPECT_EQ(FSOUND_Stream_GetTime(s), 0);
        EXPECT_EQ(FSOUND_Stream_GetLengthMs(s), 0);
        EXPECT_FALSE(FS_IsTrue(FSOUND_Stream_Close(s)));
    }
    for (FMUSIC_MODULE m : {freed, FMUSIC_MODULE{0}, FMUSIC_MODULE{live}, FMUSIC_MODULE{12345}}) {
        SCOPED_TRACE(m);
        EXPECT_FALSE(FS_IsTrue(FMUSIC_PlaySong(m)));
        EXPECT_FALSE(FS_IsTrue(FMUSIC_StopSong(m)));
        EXPECT_FALSE(FS_IsTrue(FMUSIC_SetLooping(m, FS_FALSE)));
        EXPECT_FALSE(FS_IsTrue(FMUSIC_SetPaused(m, FS_TRUE)));
        EXPECT_FALSE(FS_IsTrue(FMUSIC_SetMasterVolume(m, 100)));
        EXPECT_FALSE(FS_IsTrue(FMUSIC_IsFinished(m)));
        EXPECT_FALSE(FS_IsTrue(FMUSIC_FreeSong(m)));
    }
    // The live ones still work.
    EXPECT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, live), 0);
    EXPECT_TRUE(FS_IsTrue(FMUSIC_PlaySong(liveSong)));
    renderMs(100);
    EXPECT_GT(peak(out, 0, out.size() / 2), 0.1f);

    // After a shut-down, every handle is stale, also in the next initialisation.
    FSOUND_Close();
    EXPECT_EQ(FSOUND_Stream_GetLengthMs(live), 0);
    ASSERT_TRUE(FS_IsTrue(FSOUND_Init(44100, 32, 0)));
    EXPECT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, live), -1);
    EXPECT_FALSE(FS_IsTrue(FMUSIC_PlaySong(liveSong)));
}

// Another program puts a pipe in a song's place between the check that the
// path names a regular file and the read of its bytes: the song is read from
// the file that was checked. A read that went by the path again would open
// the pipe and wait for a writer for ever, on the user-interface thread.
TEST_F(EngineBadInput, ASongWhosePathBecomesAPipeAfterItsCheckIsReadFromTheFileChecked) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } songs[] = {{"song.mid", buildMidi()}, {"song.mod", buildModule()}};
    for (const auto& song : songs) {
        SCOPED_TRACE(song.name);
        const std::string path = write(song.name, song.bytes);
        const std::string pipe = dir.file("pipe");
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        int swaps = 0;
        soundlib::faults::onSongFileChecked([&](const char* checked) {
            if (swaps++ == 0) std::rename(pipe.c_str(), checked);
        });
        std::future<FMUSIC_MODULE> load = std::async(std::launch::async, [&] { return FMUSIC_LoadSong(path.c_str()); });
        const bool hung = load.wait_for(std::chrono::seconds(10)) == std::future_status::timeout;
        if (hung) {
            // Let the waiting open go on (to the end of an empty pipe).
            const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
        }
        const FMUSIC_MODULE handle = load.get();
        soundlib::faults::onSongFileChecked(nullptr);
        ASSERT_FALSE(hung) << "loading the song waited on the pipe";
        EXPECT_EQ(swaps, 1);
        ASSERT_NE(handle, 0u);
        EXPECT_TRUE(FS_IsTrue(FMUSIC_PlaySong(handle)));
        renderMs(300);
        EXPECT_GT(peak(out, 0, out.size() / 2), 0.01f);
        out.clear();
        EXPECT_TRUE(FS_IsTrue(FMUSIC_FreeSong(handle)));
        std::remove(path.c_str());
    }
}

// Found by fuzzing: FluidSynth's own looping of a song that takes no time
// went round for ever inside one render call, so the song never let go.
TEST_F(EngineBadInput, ALoopingMidiSongThatTakesNoTimeStillPlaysAndIsFreed) {
    std::vector<uint8_t> midi = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                 'M', 'T', 'r', 'k', 0, 0, 0, 8,
                                 0x00, 0x90, 60, 100,       // a note at tick 0
                                 0x00, 0xFF, 0x2F, 0x00};   // and the end at tick 0
    const FMUSIC_MODULE song = FMUSIC_LoadSong(write("instant.mid", midi).c_str());
    ASSERT_NE(song, 0u);
    ASSERT_TRUE(FS_IsTrue(FMUSIC_SetLooping(song, FS_TRUE)));
    ASSERT_TRUE(FS_IsTrue(FMUSIC_PlaySong(song)));
    renderMs(300);
    EXPECT_FALSE(FS_IsTrue(FMUSIC_IsFinished(song)));
    ASSERT_TRUE(FS_IsTrue(FMUSIC_PlaySong(song)));  // from the top: a new synthesiser
    renderMs(100);
    EXPECT_TRUE(FS_IsTrue(FMUSIC_FreeSong(song)));
}

}  // namespace
}  // namespace enginetest
