// The end-of-playback poll and its event.
#include <QEventLoop>
#include <QTimer>

#include "FmodMusicFixture.h"

namespace {

// What the event's handler saw.
struct Event {
    TObject* sender;
    TPlayState state;
    bool timerOn;
};

}  // namespace

// Adds a recording handler and a way to poll by hand. The handler captures the fixture, which
// outlives the controller because TearDown deletes the controller before the members go.
class FmodMusicPollTest : public FmodMusicTest {
protected:
    void Listen() {
        music_->FOnFinished = [this](TObject* sender) {
            // State and timer are copied while the handler runs. Read after the poll, they could
            // not show whether the stop came before or after the event.
            events_.push_back({sender, music_->FState, music_->FPollTimer->Enabled()});
        };
    }
    // Calls the timer's handler directly, so the tests decide how many polls happen and need no
    // running event loop.
    void Poll() { music_->TimerTimer(music_->FPollTimer); }
    // A fresh file of `kind` playing, listened to, and every poll finding the end.
    void PlayToTheEnd(TPlayKind kind) {
        events_.clear();
        fmodfake::Reset();
        music_->Close();
        Reach(kind, psPlaying);
        Listen();
        // Defaults rather than queued answers, so that every later poll finds the end, however
        // many a test makes. The loaded kind decides which of the two is asked for.
        fmodfake::SetDefault("FSOUND_Stream_GetTime", 1000);  // the fake's length
        fmodfake::SetDefault("FMUSIC_IsFinished", -1);
    }
    static const char* StopOf(TPlayKind kind) { return kind == pkModule ? "FMUSIC_StopSong" : "FSOUND_Stream_Stop"; }
    std::vector<Event> events_;
};

TEST_F(FmodMusicPollTest, PollDoesNothingUnlessPlaying) {
    Listen();
    // Both kinds report their end here, so only the state can keep the poll quiet.
    fmodfake::SetDefault("FMUSIC_IsFinished", -1);
    fmodfake::SetDefault("FSOUND_Stream_GetTime", 5000);
    const std::pair<TPlayKind, TPlayState> cases[] = {
        {pkNone, psClosed}, {pkStream, psReady}, {pkStream, psPaused}, {pkModule, psReady}, {pkModule, psPaused}};
    for (const auto& [kind, state] : cases) {
        SCOPED_TRACE(testing::Message() << int(kind) << '/' << int(state));
        music_->Close();
        Reach(kind, state);
        Poll();
        // The log is empty, so the poll returns before it even asks the library for a position or
        // flag.
        EXPECT_TRUE(Calls().empty());
        EXPECT_EQ(music_->FState, state);
    }
    EXPECT_TRUE(events_.empty());
}

TEST_F(FmodMusicPollTest, StreamEndsWhenItsTimeReachesItsLengthComparedAsSignedMilliseconds) {
    struct Case {
        std::int32_t time, length;
        bool end;
    };
    // The end is time >= length. As unsigned numbers, -1 would be 4294967295 and end a 1000 ms
    // stream at once, while a length of -1 would never be reached by 5; signed, the first plays on
    // and the second ends.
    const Case cases[] = {
        {0, 1000, false}, {999, 1000, false}, {1000, 1000, true}, {1001, 1000, true},
        {-1, 1000, false},  // not a huge unsigned position
        {0, 0, true},       {5, -1, true},
    };
    Listen();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.time << " of " << c.length);
        events_.clear();
        music_->Close();
        Reach(pkStream, psPlaying);
        fmodfake::Queue("FSOUND_Stream_GetTime", {c.time});
        fmodfake::Queue("FSOUND_Stream_GetLengthMs", {c.length});
        Poll();
        // The position is read before the length, and a stop follows only at the end. Comparing
        // the whole log also rules out further calls.
        std::vector<std::string> expected = {"FSOUND_Stream_GetTime(" + kS + ")", "FSOUND_Stream_GetLengthMs(" + kS + ")"};
        if (c.end) expected.push_back("FSOUND_Stream_Stop(" + kS + ")");
        EXPECT_EQ(Calls(), expected);
        EXPECT_EQ(music_->FState, c.end ? psReady : psPlaying);
        EXPECT_EQ(TimerOn(), !c.end);
        EXPECT_EQ(events_.size(), c.end ? 1u : 0u);
    }
}

TEST_F(FmodMusicPollTest, EndRaisesTheEventOnceAfterTheStopWithTheOwnerFormAsSender) {
    for (TPlayKind kind : {pkStream, pkModule}) {
        SCOPED_TRACE(int(kind));
        PlayToTheEnd(kind);
        Poll();
        ASSERT_EQ(events_.size(), 1u);
        EXPECT_EQ(events_[0].sender, form_.get());
        EXPECT_EQ(events_[0].state, psReady);  // stopped before the event
        EXPECT_FALSE(events_[0].timerOn);
        EXPECT_EQ(fmodfake::CallNames().back(), StopOf(kind));
        Poll();  // stopped: the poll does nothing any more
        EXPECT_EQ(events_.size(), 1u);
    }
}

TEST_F(FmodMusicPollTest, ModuleEndIsTheLibrarysFinishedFlagByItsLowByte) {
    Listen();
    Reach(pkModule, psPlaying);
    // One answer for each poll. The low byte of 0x100 is 0, so the second counts as not finished
    // just like the first, although the whole number is not zero.
    fmodfake::Queue("FMUSIC_IsFinished", {0, 0x100});
    Poll();
    Poll();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"FMUSIC_IsFinished(" + kM + ")", "FMUSIC_IsFinished(" + kM + ")"}));
    EXPECT_TRUE(events_.empty());
    EXPECT_EQ(music_->FState, psPlaying);
}

// Listen is not called, so the event is still empty as constructed and the poll has to pass over
// it after the stop.
TEST_F(FmodMusicPollTest, EndWithoutHandlerOnlyStops) {
    for (TPlayKind kind : {pkStream, pkModule}) {
        SCOPED_TRACE(int(kind));
        music_->Close();
        Reach(kind, psPlaying);
        fmodfake::Queue("FSOUND_Stream_GetTime", {1000});
        fmodfake::Queue("FMUSIC_IsFinished", {-1});
        Poll();
        EXPECT_EQ(music_->FState, psReady);
        EXPECT_FALSE(TimerOn());
        EXPECT_EQ(fmodfake::Count(StopOf(kind)), 1);
    }
}

TEST_F(FmodMusicPollTest, FailingStopAtTheEndRaisesTheEventOnEveryPollUntilAStopSucceeds) {
    for (TPlayKind kind : {pkStream, pkModule}) {
        SCOPED_TRACE(int(kind));
        PlayToTheEnd(kind);
        const char* stop = StopOf(kind);
        // Queued after PlayToTheEnd, because Play begins with a stop of its own and would use up
        // the first answer. Polls one to three then fail to stop, the fourth succeeds, and a fifth
        // finds nothing playing: four events and four stops.
        fmodfake::Queue(stop, {0, 0, 0});
        for (int i = 0; i < 3; ++i) Poll();
        ASSERT_EQ(events_.size(), 3u);
        for (const Event& e : events_) {
            EXPECT_EQ(e.sender, form_.get());
            EXPECT_EQ(e.state, psPlaying);
            EXPECT_TRUE(e.timerOn);
        }
        Poll();  // this stop succeeds
        ASSERT_EQ(events_.size(), 4u);
        EXPECT_EQ(events_[3].state, psReady);
        Poll();
        EXPECT_EQ(events_.size(), 4u);
        EXPECT_EQ(fmodfake::Count(stop), 4);
    }
}

TEST_F(FmodMusicPollTest, HandlerMayFreeTheControllerOrReplaceItself) {
    Reach(pkStream, psPlaying);
    fmodfake::SetDefault("FSOUND_Stream_GetTime", 1000);
    int replaced = 0;
    // The assignment destroys the stored handler while it runs, and the delete after it still uses
    // its captures. The poll therefore has to call a copy of its own and touch no member once the
    // handler returns.
    music_->FOnFinished = [&](TObject*) {
        music_->FOnFinished = [&](TObject*) { ++replaced; };
        delete music_;
        music_ = nullptr;
    };
    Poll();
    EXPECT_EQ(music_, nullptr);
    EXPECT_EQ(replaced, 0);
    // The timer went with the controller, even though its own handler was running. TearDown then
    // deletes a null pointer, which does nothing.
    EXPECT_EQ(form_->ComponentCount(), 0);
}

TEST_F(FmodMusicPollTest, PollTimerFiresFromTheMessageLoop) {
    Reach(pkStream, psPlaying);
    ASSERT_TRUE(TimerOn());
    // Set before the loop starts, so the first tick already finds the end.
    fmodfake::SetDefault("FSOUND_Stream_GetTime", 1000);
    QEventLoop loop;
    bool finished = false;
    music_->FOnFinished = [&](TObject*) {
        finished = true;
        loop.quit();
    };
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);  // a bound against hanging, not a measurement
    // Blocks until the handler or the time limit quits the loop; the flag tells which of the two
    // it was.
    loop.exec();
    EXPECT_TRUE(finished);
    EXPECT_EQ(music_->FState, psReady);
}
