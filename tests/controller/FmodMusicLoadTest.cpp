// Construction, the module-extension test and LoadFile.
#include <sys/stat.h>

#include "FmodMusicFixture.h"

// SetUp clears the fake's log just before it makes the controller, so the empty log checked at the
// end proves that the constructor itself makes no library call.
TEST_F(FmodMusicTest, ConstructionLeavesControllerClosedWithItsTimerOwnedByTheFormAndOff) {
    EXPECT_EQ(music_->FOwnerForm, form_.get());
    ExpectClosed();
    EXPECT_EQ(music_->FPausedAt, 0);
    EXPECT_FALSE(music_->FOnFinished);
    ASSERT_NE(music_->FPollTimer, nullptr);
    // The form owns the timer although the controller uses it. The tests that free the controller
    // rely on this: they count the form's components to see that the timer went too.
    EXPECT_EQ(music_->FPollTimer->Owner(), form_.get());
    EXPECT_EQ(music_->FPollTimer->Interval(), 15u);
    EXPECT_TRUE(Calls().empty());
}

// A plain TEST without the fixture, since IsMusicExt is static and needs no controller, form or
// fake.
TEST(FmodMusicExtension, ModuleExtensionsMatchInAnyLetterCaseAndNothingElse) {
    struct Case {
        const char* ext;
        bool module;
    };
    // The leading dot is part of the text and the whole text has to match, so "MOD" and ".MODX"
    // fail, and ".MIDI" fails although ".mid" matches. A hex escape takes in every hex digit after
    // it, so a letter from a to f right behind one of these bytes would need the literal split.
    const Case cases[] = {
        {".MOD", true},   {".mod", true},   {".Mod", true},   {".S3M", true},    {".s3m", true},
        {".XM", true},    {".xm", true},    {".Xm", true},    {".xM", true},     {".IT", true},
        {".it", true},    {".MID", true},   {".mid", true},   {".MIDI", false},  {".mp3", false},
        {".wav", false},  {"", false},      {".", false},     {"MOD", false},    {".MO", false},
        {".MODX", false}, {" .MOD", false}, {".MOD ", false}, {"..XM", false},   {".X", false},
        {",XM", false},   {".S3m", true},   {".S#M", false},  {".\xC4\xB1t", false},  // dotless i: no folding
        {".\xC4\xB0T", false},                                                      // dotted capital I
    };
    // The quotes in the message make an empty text or one with a blank at either end visible when
    // a case fails.
    for (const Case& c : cases) EXPECT_EQ(TFmodMusic::IsMusicExt(c.ext), c.module) << '"' << c.ext << '"';
}

TEST_F(FmodMusicTest, LoadFileOpensByExtensionAndKeepsPathAndExtensionAsGiven) {
    struct Case {
        const char* name;  // under the private folder
        bool module;
        const char* ext;
    };
    // The extension runs from the last dot to the end, with its letters unchanged: "two.dots.xm"
    // gives ".xm". A '/', '\' or ':' behind that dot leaves it empty. A name that is nothing but
    // ".xm" counts as an extension here, whereas std::filesystem would report none.
    const Case cases[] = {
        {"a.xm", true, ".xm"},
        {"b.Xm", true, ".Xm"},
        {"c.XM", true, ".XM"},
        {"d.mid", true, ".mid"},
        {"e.MoD", true, ".MoD"},
        {"f.s3m", true, ".s3m"},
        {"g.It", true, ".It"},
        {"h.MIDI", false, ".MIDI"},
        {"i.mp3", false, ".mp3"},
        {"j.wav", false, ".wav"},
        {"noextension", false, ""},
        {"endsindot.", false, "."},
        {"two.dots.xm", true, ".xm"},
        {".xm", true, ".xm"},
        {"folder.xm/song", false, ""},          // the dot is in a folder name
        {"folder.mp3/song.mod", true, ".mod"},
        {"back.xm\\slash", false, ""},          // '\' after the dot: no extension
        {"colon.xm:stream", false, ""},         // ':' after the dot: no extension
        {"m\xC3\xBCsik.xm", true, ".xm"},       // non-ASCII name, UTF-8 bytes
        {"\xC3\xA9t\xC3\xA9.\xC3\xA9", false, ".\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = MakeFile(c.name);
        // Drops the release logged by the Close that ended the round before, so that the open call
        // is the only one left to compare.
        fmodfake::ClearCalls();
        ASSERT_TRUE(music_->LoadFile(path));
        EXPECT_EQ(music_->FState, psReady);
        EXPECT_EQ(music_->FKind, c.module ? pkModule : pkStream);
        // Just one of the two handles is set, the one for the kind opened; the other has to stay
        // 0.
        EXPECT_EQ(music_->FModule, c.module ? static_cast<std::uintptr_t>(fmodfake::kModule) : 0u);
        EXPECT_EQ(music_->FStream, c.module ? 0u : static_cast<std::uintptr_t>(fmodfake::kStream));
        EXPECT_EQ(music_->FFileName, path);
        EXPECT_EQ(music_->FFileExt, c.ext);
        EXPECT_FALSE(TimerOn());
        // Only the open call: the path's bytes go to the library unchanged.
        const std::string open = c.module ? "FMUSIC_LoadSong(\"" + path + "\")"
                                          : "FSOUND_Stream_OpenFile(\"" + path + "\",8192,0)";
        EXPECT_EQ(Calls(), std::vector<std::string>{open});
        music_->Close();
    }
}

TEST_F(FmodMusicTest, LoadFileFailsWithoutLibraryCallForAnythingButAnExistingFile) {
    const std::string real = MakeFile("real.mp3");
    const std::string fifo = Dir() + "/pipe.mp3";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string dangling = Dir() + "/dangling.mp3";
    // A link may be made to a name that does not exist, and gone.mp3 is never created, so this one
    // leads nowhere.
    std::filesystem::create_symlink(Dir() + "/gone.mp3", dangling);
    std::filesystem::create_directory(Dir() + "/folder.xm");
    // These are std::string and not const char* because of the last entry: a zero byte in the
    // middle would cut a C string there and leave the path of real.mp3, which does load.
    const std::string cases[] = {
        Dir() + "/missing.mp3",
        Dir() + "/missing.xm",
        "",
        Dir(),                        // a directory
        Dir() + "/folder.xm",         // a directory with a module extension
        real + "/",                   // a file used as a folder
        fifo,                         // not a regular file: opening it would block
        dangling,
        real + std::string(1, '\0') + "tail",  // the library would see another path
    };
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        fmodfake::ClearCalls();
        EXPECT_FALSE(music_->LoadFile(path));
        EXPECT_TRUE(Calls().empty());
        ExpectClosed();
    }
}

// The link's name ends in ".it" and its target's in ".bin". Opening as a module therefore shows
// that the extension comes from the path given and not from the file it leads to.
TEST_F(FmodMusicTest, LoadFileFollowsASymbolicLinkToAFileAndPassesTheLinkPath) {
    const std::string target = MakeFile("target.bin");
    const std::string link = Dir() + "/link.it";
    std::filesystem::create_symlink(target, link);
    ASSERT_TRUE(music_->LoadFile(link));
    EXPECT_EQ(Calls(), std::vector<std::string>{"FMUSIC_LoadSong(\"" + link + "\")"});
    EXPECT_EQ(music_->FFileExt, ".it");
}

TEST_F(FmodMusicTest, LoadFileRefusedByTheLibraryLeavesControllerClosed) {
    for (const char* name : {"refused.mp3", "refused.xm"}) {
        SCOPED_TRACE(name);
        // Both operations get a failing answer, so the loop need not choose by name. The answer a
        // round leaves unused does no harm, as no load in this test is meant to succeed.
        fmodfake::Queue("FSOUND_Stream_OpenFile", {0});
        fmodfake::Queue("FMUSIC_LoadSong", {0});
        EXPECT_FALSE(music_->LoadFile(MakeFile(name)));
        ExpectClosed();
    }
}

TEST_F(FmodMusicTest, LoadFileReleasesThePlayingFileFirstAndDoesNotStartTheNewOne) {
    Reach(pkStream, psPlaying);
    const std::string next = MakeFile("next.xm");
    ASSERT_TRUE(music_->LoadFile(next));
    // Released without a stop, then the new file opened; no start.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"FSOUND_Stream_Close(" + kS + ")", "FMUSIC_LoadSong(\"" + next + "\")"}));
    EXPECT_EQ(music_->FState, psReady);
    EXPECT_EQ(music_->FKind, pkModule);
    EXPECT_EQ(music_->FStream, 0u);
    // Playing had turned the timer on, so this shows that loading turns it off again and leaves
    // that to the next Play.
    EXPECT_FALSE(TimerOn());
}

TEST_F(FmodMusicTest, LoadFileThatFailsStillReleasesTheFileLoadedBefore) {
    struct Case {
        TPlayKind kind;
        TPlayState state;
        const char* release;
        bool refused;  // the library refuses the new file; otherwise the path is missing
    };
    const Case cases[] = {
        {pkStream, psPlaying, "FSOUND_Stream_Close", false},
        {pkModule, psPaused, "FMUSIC_FreeSong", false},
        {pkModule, psReady, "FMUSIC_FreeSong", true},
        {pkStream, psPaused, "FSOUND_Stream_Close", true},
    };
    // No Close is needed between rounds: the failed load itself leaves the controller closed,
    // which ExpectClosed checks before the next Reach.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.kind) << '/' << int(c.state) << '/' << c.refused);
        Reach(c.kind, c.state);
        const std::string path = c.refused ? MakeFile("refused.mp3") : Dir() + "/missing.mp3";
        if (c.refused) fmodfake::Queue("FSOUND_Stream_OpenFile", {0});
        EXPECT_FALSE(music_->LoadFile(path));
        ASSERT_FALSE(Calls().empty());
        // The release has to come first in the log, before the new file is tried. A failed load
        // therefore cannot bring the earlier file back.
        EXPECT_EQ(fmodfake::CallNames().front(), c.release);
        EXPECT_EQ(fmodfake::Count(c.release), 1);
        // A refused file costs two calls, the release and the open. A missing path costs only the
        // release, since it is turned down before the library is asked.
        EXPECT_EQ(Calls().size(), c.refused ? 2u : 1u);
        ExpectClosed();
    }
}
