// Play, Stop, Pause, Resume, Close and SetVolume in every state.
#include <functional>

#include "FmodMusicFixture.h"

namespace {

// The order is the index into the names in OpName, so a new operation needs a name at the same
// place there and a case in the switch of the transition test.
enum Op { opPlay, opStop, opPause, opResume, opClose };

const char* OpName(Op op) {
    static const char* names[] = {"Play", "Stop", "Pause", "Resume", "Close"};
    return names[op];
}

// One transition: from a state, an operation whose library call succeeds or
// fails, and what follows.
struct Transition {
    // The row's kind is pkNone only together with psClosed, as Reach loads nothing for that state.
    TPlayKind kind;
    TPlayState from;
    Op op;
    const char* failing;  // the library operation made to fail, or null
    // Close returns nothing, so its rows hold false, the value the test's variable starts with.
    bool result;
    TPlayState to;
    bool timerOn;
    // The complete log in order, so a row fails on a missing, additional or swapped call as well.
    std::vector<std::string> calls;
};

// Builds a line as the fake logs it: "FMUSIC_PlaySong" with the module's handle gives the name
// followed by the handle in brackets.
std::string S(const std::string& op, const std::string& args) { return op + "(" + args + ")"; }

// The fake's answer that counts as failure for each operation.
std::intptr_t FailureOf(const std::string& op) { return op == "FSOUND_Stream_Play" ? -1 : 0; }

}  // namespace

// Runs each row on the same controller: close, reach the starting state, make one library
// operation fail if the row asks for it, carry out the command, then compare result, state, timer
// and log. A failing call must leave the state as it was.
TEST_F(FmodMusicTest, EveryStateTransition) {
    // The position the fake reports when a stream is paused. It comes back as the ",1234" in the
    // expected SetTime call of a Resume.
    constexpr std::int32_t kPausedAt = 1234;
    // Stream and module calls, handles as the fake hands them out.
    const std::string sStop = S("FSOUND_Stream_Stop", kS), sPlay = S("FSOUND_Stream_Play", "-1," + kS),
                      sTime = S("FSOUND_Stream_GetTime", kS), sSet = S("FSOUND_Stream_SetTime", kS + ",1234"),
                      sClose = S("FSOUND_Stream_Close", kS);
    // A module is paused and continued by one library call with a different argument. A stream has
    // no such call here: its pause is a read of the position and a stop, and its resume a SetTime
    // and a new start.
    const std::string mStop = S("FMUSIC_StopSong", kM), mLoop = S("FMUSIC_SetLooping", kM + ",0"),
                      mPlay = S("FMUSIC_PlaySong", kM), mPause = S("FMUSIC_SetPaused", kM + ",-1"),
                      mUnpause = S("FMUSIC_SetPaused", kM + ",0"), mFree = S("FMUSIC_FreeSong", kM);
    // Bare operation names, without arguments, as the fake's queue takes them; the texts above are
    // whole log lines.
    const char* const sPlayOp = "FSOUND_Stream_Play";
    const char* const sStopOp = "FSOUND_Stream_Stop";
    const char* const mPlayOp = "FMUSIC_PlaySong";
    const char* const mStopOp = "FMUSIC_StopSong";
    const char* const mPauseOp = "FMUSIC_SetPaused";

    // The timer column is true just where the end state is psPlaying or psPaused, so the timer
    // runs on during a pause and it is the poll that ignores it. As an example, a stream's Resume
    // with a failing start has already set the position, yet stays psPaused with the timer on, so
    // it can be tried again.
    const Transition table[] = {
        // Nothing loaded: every command fails (Close completes) without a library call.
        {pkNone, psClosed, opPlay, nullptr, false, psClosed, false, {}},
        {pkNone, psClosed, opStop, nullptr, false, psClosed, false, {}},
        {pkNone, psClosed, opPause, nullptr, false, psClosed, false, {}},
        {pkNone, psClosed, opResume, nullptr, false, psClosed, false, {}},
        {pkNone, psClosed, opClose, nullptr, false, psClosed, false, {}},

        // Stream.
        {pkStream, psReady, opPlay, nullptr, true, psPlaying, true, {sStop, sPlay}},
        {pkStream, psReady, opPlay, sPlayOp, false, psReady, false, {sStop, sPlay}},
        {pkStream, psPlaying, opPlay, nullptr, true, psPlaying, true, {sStop, sPlay}},   // Play twice
        {pkStream, psPlaying, opPlay, sPlayOp, false, psPlaying, true, {sStop, sPlay}},  // silent, still "playing"
        {pkStream, psPaused, opPlay, nullptr, true, psPlaying, true, {sStop, sPlay}},
        {pkStream, psPaused, opPlay, sPlayOp, false, psPaused, true, {sStop, sPlay}},

        {pkStream, psReady, opStop, nullptr, true, psReady, false, {sStop}},
        {pkStream, psReady, opStop, sStopOp, false, psReady, false, {sStop}},
        {pkStream, psPlaying, opStop, nullptr, true, psReady, false, {sStop}},
        {pkStream, psPlaying, opStop, sStopOp, false, psPlaying, true, {sStop}},
        // Stopped again: the pause has ended, so a Resume fails (the psReady rows).
        {pkStream, psPaused, opStop, nullptr, true, psReady, false, {sStop}},
        {pkStream, psPaused, opStop, sStopOp, false, psPaused, true, {sStop}},

        {pkStream, psReady, opPause, nullptr, false, psReady, false, {}},
        {pkStream, psPlaying, opPause, nullptr, true, psPaused, true, {sTime, sStop}},
        {pkStream, psPlaying, opPause, sStopOp, false, psPlaying, true, {sTime, sStop}},
        {pkStream, psPaused, opPause, nullptr, false, psPaused, true, {}},

        {pkStream, psReady, opResume, nullptr, false, psReady, false, {}},
        {pkStream, psPlaying, opResume, nullptr, false, psPlaying, true, {}},
        {pkStream, psPaused, opResume, nullptr, true, psPlaying, true, {sSet, sPlay}},
        {pkStream, psPaused, opResume, sPlayOp, false, psPaused, true, {sSet, sPlay}},

        {pkStream, psReady, opClose, nullptr, false, psClosed, false, {sClose}},
        {pkStream, psPlaying, opClose, nullptr, false, psClosed, false, {sClose}},  // no stop first
        {pkStream, psPaused, opClose, nullptr, false, psClosed, false, {sClose}},

        // Module.
        {pkModule, psReady, opPlay, nullptr, true, psPlaying, true, {mStop, mLoop, mPlay}},
        {pkModule, psReady, opPlay, mPlayOp, false, psReady, false, {mStop, mLoop, mPlay}},
        {pkModule, psPlaying, opPlay, nullptr, true, psPlaying, true, {mStop, mLoop, mPlay}},
        {pkModule, psPlaying, opPlay, mPlayOp, false, psPlaying, true, {mStop, mLoop, mPlay}},
        {pkModule, psPaused, opPlay, nullptr, true, psPlaying, true, {mStop, mLoop, mPlay}},  // no unpause
        {pkModule, psPaused, opPlay, mPlayOp, false, psPaused, true, {mStop, mLoop, mPlay}},

        {pkModule, psReady, opStop, nullptr, true, psReady, false, {mStop}},
        {pkModule, psReady, opStop, mStopOp, false, psReady, false, {mStop}},
        {pkModule, psPlaying, opStop, nullptr, true, psReady, false, {mStop}},
        {pkModule, psPlaying, opStop, mStopOp, false, psPlaying, true, {mStop}},
        {pkModule, psPaused, opStop, nullptr, true, psReady, false, {mStop}},  // as for a stream
        {pkModule, psPaused, opStop, mStopOp, false, psPaused, true, {mStop}},

        {pkModule, psReady, opPause, nullptr, false, psReady, false, {}},
        {pkModule, psPlaying, opPause, nullptr, true, psPaused, true, {mPause}},
        {pkModule, psPlaying, opPause, mPauseOp, false, psPlaying, true, {mPause}},
        {pkModule, psPaused, opPause, nullptr, false, psPaused, true, {}},

        {pkModule, psReady, opResume, nullptr, false, psReady, false, {}},
        {pkModule, psPlaying, opResume, nullptr, false, psPlaying, true, {}},
        {pkModule, psPaused, opResume, nullptr, true, psPlaying, true, {mUnpause}},
        {pkModule, psPaused, opResume, mPauseOp, false, psPaused, true, {mUnpause}},

        {pkModule, psReady, opClose, nullptr, false, psClosed, false, {mFree}},
        {pkModule, psPlaying, opClose, nullptr, false, psClosed, false, {mFree}},
        {pkModule, psPaused, opClose, nullptr, false, psClosed, false, {mFree}},
    };

    for (const Transition& t : table) {
        SCOPED_TRACE(testing::Message() << "kind " << int(t.kind) << ", from " << int(t.from) << ", " << OpName(t.op)
                                        << (t.failing ? " failing" : ""));
        fmodfake::Reset();
        fmodfake::SetDefault("FSOUND_Stream_GetTime", kPausedAt);
        // Its release call goes into the log, but Reach clears the log last, so only the command
        // under test is compared.
        music_->Close();
        Reach(t.kind, t.from);
        // Queued only after Reach: to get to psPlaying or psPaused it calls Play, which uses the
        // same stop and start operations and would take the failing answer for itself.
        if (t.failing) fmodfake::Queue(t.failing, {FailureOf(t.failing)});

        // Keeps this value for Close, which has no result to store.
        bool result = false;
        switch (t.op) {
            case opPlay: result = music_->Play(); break;
            case opStop: result = music_->Stop(); break;
            case opPause: result = music_->Pause(); break;
            case opResume: result = music_->Resume(); break;
            case opClose: music_->Close(); break;
        }
        EXPECT_EQ(result, t.result);
        EXPECT_EQ(music_->FState, t.to);
        EXPECT_EQ(TimerOn(), t.timerOn);
        EXPECT_EQ(Calls(), t.calls);
        // Only Close changes what is loaded.
        if (t.op == opClose || t.kind == pkNone) {
            ExpectClosed();
        } else {
            EXPECT_EQ(music_->FKind, t.kind);
            // A failed or successful command other than Close has to keep the handle, or the next
            // one would have no file to work on.
            EXPECT_NE(t.kind == pkModule ? music_->FModule : music_->FStream, 0u);
        }
    }
}

TEST_F(FmodMusicTest, BooleanResultsCountByTheirLowByteAndOnlyChannelMinusOneFails) {
    struct Case {
        const char* op;
        std::intptr_t answer;
        bool ok;
    };
    // Stop succeeds when the low byte of the answer is not zero: 0x80 does, 0x100 and 0xFF00 do
    // not, although the whole numbers are not zero. Play answers with a channel number, where 0 is
    // an ordinary channel and must count as success; only -1 is a failure.
    const Case cases[] = {
        {"FSOUND_Stream_Stop", -1, true},      {"FSOUND_Stream_Stop", 1, true},
        {"FSOUND_Stream_Stop", 0x80, true},    {"FSOUND_Stream_Stop", 0x100, false},
        {"FSOUND_Stream_Stop", 0xFF00, false}, {"FSOUND_Stream_Stop", 0, false},
        {"FSOUND_Stream_Play", 0, true},       {"FSOUND_Stream_Play", 31, true},
        {"FSOUND_Stream_Play", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.op << " answers " << c.answer);
        music_->Close();
        Reach(pkStream, psReady);
        const bool isPlay = std::string(c.op) == "FSOUND_Stream_Play";
        if (!isPlay) {
            // A stop is tested from psPlaying, because from psReady the state would be the same
            // whether it failed or not. This Play comes before the answer is queued, as it makes a
            // stop call itself.
            ASSERT_TRUE(music_->Play());
        }
        fmodfake::Queue(c.op, {c.answer});
        EXPECT_EQ(isPlay ? music_->Play() : music_->Stop(), c.ok);
        // Success moves Play to psPlaying and Stop to psReady; failure leaves each where it began,
        // which is the other state.
        const TPlayState expected = isPlay ? (c.ok ? psPlaying : psReady) : (c.ok ? psReady : psPlaying);
        EXPECT_EQ(music_->FState, expected);
    }
}

TEST_F(FmodMusicTest, StreamPauseRemembersThePositionEvenWhenItsStopFailsAndResumeRestoresIt) {
    Reach(pkStream, psPlaying);
    // One position for each of the two Pause calls. The first reads 700 and then fails to stop, so
    // the music plays on with 700 already stored; the second reads 900, stops, and overwrites it.
    fmodfake::Queue("FSOUND_Stream_GetTime", {700, 900});
    fmodfake::Queue("FSOUND_Stream_Stop", {0});
    EXPECT_FALSE(music_->Pause());
    EXPECT_EQ(music_->FPausedAt, 700);
    EXPECT_EQ(music_->FState, psPlaying);

    EXPECT_TRUE(music_->Pause());  // the same command again
    EXPECT_EQ(music_->FPausedAt, 900);

    // A failed Resume has to keep both the paused state and the 900, since the Resume after it
    // starts from them.
    fmodfake::Queue("FSOUND_Stream_Play", {-1});
    EXPECT_FALSE(music_->Resume());
    EXPECT_EQ(music_->FPausedAt, 900);
    // Drops the calls of the failed Resume, so the log below belongs to the successful one alone.
    fmodfake::ClearCalls();
    EXPECT_TRUE(music_->Resume());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"FSOUND_Stream_SetTime(" + kS + ",900)",
                                                 "FSOUND_Stream_Play(-1," + kS + ")"}));
}

TEST_F(FmodMusicTest, SetVolumeSetsAllChannelsAndTheModuleMasterVolumeOnlyForAModule) {
    struct Case {
        TPlayKind kind;
        TPlayState state;
        std::uint8_t volume;
        std::vector<std::string> calls;
    };
    // The channel volume is set even with nothing loaded. The second call needs a module's handle,
    // so it appears only in the module rows, with the same volume and after the first.
    const Case cases[] = {
        {pkNone, psClosed, 255, {"FSOUND_SetVolume(-3,255)"}},
        {pkStream, psReady, 255, {"FSOUND_SetVolume(-3,255)"}},
        {pkStream, psPlaying, 0, {"FSOUND_SetVolume(-3,0)"}},
        {pkModule, psReady, 255, {"FSOUND_SetVolume(-3,255)", "FMUSIC_SetMasterVolume(" + kM + ",255)"}},
        {pkModule, psPaused, 128, {"FSOUND_SetVolume(-3,128)", "FMUSIC_SetMasterVolume(" + kM + ",128)"}},
    };
    for (const Case& c : cases) {
        // The volume is converted to int because a std::uint8_t would be printed as a character.
        SCOPED_TRACE(testing::Message() << int(c.kind) << '/' << int(c.state) << '/' << int(c.volume));
        music_->Close();
        Reach(c.kind, c.state);
        fmodfake::Queue("FSOUND_SetVolume", {0});  // results are ignored
        music_->SetVolume(c.volume);
        EXPECT_EQ(Calls(), c.calls);
        // A change of volume must neither start nor end anything, whatever state it is made in.
        EXPECT_EQ(music_->FState, c.state);
    }
}

// The first Close clears the handle, so the second has nothing to release and the library never
// gets the same module twice.
TEST_F(FmodMusicTest, CloseTwiceMakesNoLibraryCallTheSecondTime) {
    Reach(pkModule, psPlaying);
    music_->Close();
    EXPECT_EQ(Calls(), std::vector<std::string>{"FMUSIC_FreeSong(" + kM + ")"});
    fmodfake::ClearCalls();
    music_->Close();
    EXPECT_TRUE(Calls().empty());
    ExpectClosed();
}

TEST_F(FmodMusicTest, DestructionWhilePlayingReleasesTheFileFreesTheTimerAndRaisesNoEvent) {
    for (TPlayKind kind : {pkStream, pkModule}) {
        SCOPED_TRACE(int(kind));
        int events = 0;
        Reach(kind, psPlaying);
        music_->FOnFinished = [&](TObject*) { ++events; };
        // With these answers any poll would find the end and raise the event, so a count of 0
        // shows that destruction neither polls nor reports an end.
        fmodfake::SetDefault("FMUSIC_IsFinished", -1);
        fmodfake::SetDefault("FSOUND_Stream_GetTime", 5000);
        // The one component is the poll timer; checking it first gives the 0 after the deletion
        // its meaning.
        ASSERT_EQ(form_->ComponentCount(), 1);
        delete music_;
        music_ = nullptr;
        EXPECT_EQ(Calls(), std::vector<std::string>{kind == pkModule ? "FMUSIC_FreeSong(" + kM + ")"
                                                                     : "FSOUND_Stream_Close(" + kS + ")"});
        EXPECT_EQ(events, 0);
        EXPECT_EQ(form_->ComponentCount(), 0);  // the timer left its owner
        fmodfake::Reset();
        // The next round needs a controller again, and after the last round TearDown deletes this
        // one.
        music_ = new TFmodMusic(form_.get());
    }
}
