// Where a stop or pause given now acts, as the clock's positions come in:
// a position that places the frame heard a little behind the one before
// (the jitter of the server's answers) does not move a command before the
// frame handed out just before it, which GetTime told the caller; a real
// step back is followed.
#include <gtest/gtest.h>

#include <AudioClock.h>

#include <cstdint>

namespace enginetest {
namespace {

using soundlib::AudioClock;

constexpr int64_t kLead = 353;  // 8 ms

AudioClock::Position heardAt(int64_t frame, int64_t lead = kLead) {
    AudioClock::Position p;
    p.written = frame + 4410;
    p.queued = 4410;
    p.timeNs = 0;
    p.commandLead = lead;
    p.running = false;  // no moving on by the time since: the frame is exact
    return p;
}

TEST(AudioClockCommands, ACommandNeverActsALittleBeforeTheFrameHandedOutJustBefore) {
    struct Step {
        const char* what;
        int64_t heard;
        int64_t lead;
        int64_t expected;
    };
    const Step steps[] = {
        {"the first", 100000, kLead, 100000 + kLead},
        {"an answer 163 frames behind", 100000 - 163, kLead, 100000 + kLead},
        {"one the full jitter behind", 100000 - AudioClock::kJitterFrames, kLead, 100000 + kLead},
        {"on again", 100500, kLead, 100500 + kLead},
        {"a stalled server caught up with, 2 s back", 100500 - 88200, kLead, 100500 - 88200 + kLead},
        {"a little behind that", 100500 - 88200 - 100, kLead, 100500 - 88200 + kLead},
        {"an output that takes nothing back", 200000, 0, -1},
        {"then one that does again", 200000, kLead, 200000 + kLead},
    };
    int64_t given = -1;
    for (const Step& s : steps)
        EXPECT_EQ(AudioClock::commandFrame(heardAt(s.heard, s.lead), given, 0), s.expected) << s.what;
}

}  // namespace
}  // namespace enginetest
