// Whatever file the user opens, the controller with the real engine (offline
// rendering) gives a clear outcome: LoadFile false, or the part that decodes
// played to a clean end (the poll stops it and raises the end event once).
// Either way the next good file loads and sounds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FmodMusic.h"
#include "OfflineEngine.h"
#include "Timer.h"

namespace fs = std::filesystem;
using namespace enginetest;

namespace {

class FmodMusicBadFile : public OfflineEngine {
protected:
    void SetUp() override {
        OfflineEngine::SetUp();
        music_ = std::make_unique<TFmodMusic>(nullptr);
        music_->FOnFinished = [this](TObject*) { ++finished_; };
        ToneSpec spec;
        spec.seconds = 0.5;
        good_ = tone("good.wav", spec);
    }
    void TearDown() override {
        music_.reset();
        OfflineEngine::TearDown();
    }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(writeBytes(path, bytes)) << path;
        return path;
    }
    // Lets the file play, polling as the window's message loop would, until
    // the poll has stopped it; false when it did not end within `boundMs` of audio.
    bool PlaysToACleanEnd(int boundMs = 30000) {
        finished_ = 0;
        if (!music_->Play()) return false;
        for (int ms = 0; ms < boundMs && music_->FState == psPlaying; ms += 20) {
            renderMs(20);
            music_->TimerTimer(nullptr);
        }
        return music_->FState == psReady && !music_->FPollTimer->Enabled() && finished_ == 1;
    }
    // The controller still works: a good file loads, sounds and ends.
    void ExpectStillWorking() {
        out.clear();
        ASSERT_TRUE(music_->LoadFile(good_));
        EXPECT_TRUE(PlaysToACleanEnd());
        EXPECT_GT(peak(out, 0, out.size() / 2), 0.2f);
    }
    void ExpectClosed() {
        EXPECT_EQ(music_->FState, psClosed);
        EXPECT_EQ(music_->FKind, pkNone);
        EXPECT_EQ(music_->FModule, 0u);
        EXPECT_EQ(music_->FStream, 0u);
        EXPECT_FALSE(music_->FPollTimer->Enabled());
    }

    std::unique_ptr<TFmodMusic> music_;
    int finished_ = 0;
    std::string good_;
};

// A file of `bytes` bytes that are all holes (no disk space taken).
std::string Sparse(const std::string& path, off_t bytes) {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0 || ::ftruncate(fd, bytes) != 0) ADD_FAILURE() << "could not make " << path;
    if (fd >= 0) ::close(fd);
    return path;
}

TEST_F(FmodMusicBadFile, FilesThatAreNotAudioAreRefusedAndTheControllerKeepsWorking) {
    const std::string text = "Not a sound at all, just some words.\n";
    const std::vector<uint8_t> words(text.begin(), text.end());
    fs::create_directory(dir.file("folder.mp3"));
    fs::create_directory(dir.file("folder.mod"));
    ASSERT_EQ(::mkfifo(dir.file("pipe.mp3").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo(dir.file("pipe.mod").c_str(), 0644), 0);
    const std::vector<std::string> paths = {
        write("empty.mp3", {}), write("empty.mod", {}), write("empty.mid", {}), write("empty", {}),
        dir.file("folder.mp3"), dir.file("folder.mod"), dir.file("pipe.mp3"), dir.file("pipe.mod"),
        write("words.mp3", words), write("words.wav", words), write("words.xm", words), write("words.mid", words),
        write("words", words), dir.file("missing.ogg"),
        Sparse(dir.file("huge.mod"), off_t{3} << 30), Sparse(dir.file("huge.mid"), off_t{3} << 30),
        Sparse(dir.file("huge.wav"), off_t{3} << 30), Sparse(dir.file("huge.mp3"), off_t{1} << 30),
        dir.file(std::string(5000, 'x') + ".wav"),  // longer than any path can be
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path.substr(0, 120));
        ASSERT_TRUE(music_->LoadFile(good_));
        EXPECT_FALSE(music_->LoadFile(path));
        ExpectClosed();
        EXPECT_FALSE(music_->Play());
        ExpectStillWorking();
    }
}

TEST_F(FmodMusicBadFile, AFileWithoutReadPermissionIsRefused) {
    const std::string path = dir.file("locked.wav");
    fs::copy_file(good_, path);
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        // Permissions do not stop root: read it as an ordinary user would.
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr) GTEST_SKIP() << "running as root and there is no user 'nobody' to read as";
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(::seteuid(nobody->pw_uid), 0) << "could not take the user 'nobody' to read as";
    }
    const bool loaded = music_->LoadFile(path);
    if (root) {
        ASSERT_EQ(::seteuid(0), 0);
    }
    EXPECT_FALSE(loaded);
    ExpectClosed();
    ExpectStillWorking();
}

TEST_F(FmodMusicBadFile, UnusualNamesAndLongPathsLoadAndPlay) {
    ToneSpec spec;
    spec.seconds = 0.3;
    std::string deep = dir.path();
    while (deep.size() < 4000 - 260) {
        deep += "/" + std::string(200, 'd');
        fs::create_directory(deep);
    }
    const std::string longPath = deep + "/" + std::string(4000 - deep.size() - 5, 'f') + ".wav";
    ASSERT_EQ(longPath.size(), 4000u);
    // Written at a short path and moved there: the writer takes no such long path.
    fs::rename(tone("short.wav", spec), longPath);
    const std::vector<std::string> paths = {
        tone("Ünïcødé – 音楽 ♫.wav", spec), write("名前.mod", buildModule()), write("ça.MiD", buildMidi()),
        tone("spaces and 'quotes' \"here\".flac", spec), longPath,
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path.substr(0, 120));
        out.clear();
        ASSERT_TRUE(music_->LoadFile(path));
        EXPECT_EQ(music_->FFileName, path);
        EXPECT_TRUE(PlaysToACleanEnd());
        // (The one piano of the MIDI file peaks at about 0.03.)
        EXPECT_GT(peak(out, 0, out.size() / 2), 0.015f);
    }
}

TEST_F(FmodMusicBadFile, AStreamWhoseFileIsDeletedOrCutWhilePlayingEndsCleanly) {
    struct Case {
        const char* what;
        double cutAtSeconds;  // < 0: deleted
        int minMs, maxMs;     // where it ends
    };
    const Case cases[] = {
        {"deleted", -1, 9900, 10000},          // the open file plays on in full
        {"cut at 6 s", 6.0, 5900, 6100},       // ends where the file now ends
        {"cut to nothing", 0.0, 500, 3500},    // ends after what was decoded ahead
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToneSpec spec;
        spec.seconds = 10.0;
        const std::string path = tone("long.wav", spec);
        ASSERT_TRUE(music_->LoadFile(path));
        ASSERT_TRUE(music_->Play());
        renderMs(500);
        if (c.cutAtSeconds < 0) {
            ASSERT_TRUE(fs::remove(path));
        } else {
            // 44-byte header, then 4 bytes a frame (mono float).
            fs::resize_file(path, static_cast<std::uintmax_t>(44 + c.cutAtSeconds * 44100 * 4));
        }
        finished_ = 0;
        int endedAtMs = 500;
        for (; endedAtMs < 20000 && music_->FState == psPlaying; endedAtMs += 20) {
            renderMs(20);
            music_->TimerTimer(nullptr);
        }
        EXPECT_EQ(music_->FState, psReady);
        EXPECT_EQ(finished_, 1);
        EXPECT_GE(endedAtMs, c.minMs);
        EXPECT_LE(endedAtMs, c.maxMs + 100);
        music_->Close();
        ExpectStillWorking();
    }
}

TEST_F(FmodMusicBadFile, ModulesAndMidiFilesCutAtEveryFewBytesAreRefusedOrPlayToAnEnd) {
    struct Song {
        const char* name;
        std::vector<uint8_t> bytes;
        std::size_t step;
    };
    const Song songs[] = {{"cut.mod", buildModule(), 97}, {"cut.mid", buildMidi(), 3}};
    for (const Song& song : songs) {
        int played = 0;
        for (std::size_t n = 0; n < song.bytes.size(); n += song.step) {
            SCOPED_TRACE(std::string(song.name) + " at " + std::to_string(n));
            const std::string path = write(song.name, std::vector<uint8_t>(song.bytes.begin(), song.bytes.begin() + n));
            if (!music_->LoadFile(path)) {
                ExpectClosed();
                continue;
            }
            ++played;
            EXPECT_EQ(music_->FKind, pkModule);
            EXPECT_TRUE(PlaysToACleanEnd());
        }
        // The cuts past the header still hold something to play.
        EXPECT_GT(played, 0) << song.name;
    }
    ExpectStillWorking();
}

}  // namespace
