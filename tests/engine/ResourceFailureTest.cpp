// The system runs out of threads or memory in the middle of an operation:
// that operation gives its failure result, nothing escapes through the C
// interface, nothing that was open is lost, and the next attempt works.
#include <gtest/gtest.h>

#include <FaultInjection.h>
#include <fmod.h>

#include <Engine.h>

#include <cstdlib>
#include <new>

#include "ChosenOutput.h"
#include "OfflineEngine.h"

namespace {
// Allocations this thread may still make before the next one fails; -1: any.
thread_local long allocationsLeft = -1;
}  // namespace

void* operator new(std::size_t size) {
    if (allocationsLeft == 0) throw std::bad_alloc();
    if (allocationsLeft > 0) --allocationsLeft;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// GCC cannot see that these pair with the operator new above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace enginetest {
namespace {

// Runs `f` with only `n` allocations allowed on this thread.
template <typename F>
auto withAllocations(long n, F f) {
    allocationsLeft = n;
    auto result = f();
    allocationsLeft = -1;
    return result;
}

class RefusedThreads {
public:
    RefusedThreads() { soundlib::faults::refuseThreadStarts(true); }
    ~RefusedThreads() { soundlib::faults::refuseThreadStarts(false); }
};

class EngineResourceFailure : public OfflineEngine {
protected:
    // The engine still plays a file after the failures: a tone is rendered.
    void expectStillPlays() {
        const FSOUND_STREAM s = FSOUND_Stream_OpenFile(wav_.c_str(), FS_MODE_2D, 0);
        ASSERT_NE(s, 0u);
        ASSERT_GE(FSOUND_Stream_Play(FS_FREE_CHANNEL, s), 0);
        out.clear();
        renderMs(100);
        EXPECT_GT(peak(out, 0, out.size() / 2), 0.4f);
        FSOUND_Stream_Close(s);
    }
    void SetUp() override {
        OfflineEngine::SetUp();
        wav_ = tone("t.wav", ToneSpec{});
        mod_ = dir.file("m.mod");
        ASSERT_TRUE(writeBytes(mod_, buildModule()));
    }
    std::string wav_;
    std::string mod_;
};

TEST_F(EngineResourceFailure, NoThreadToDecodeWithGivesNoHandleAndTheOpenFilesPlayOn) {
    const FSOUND_STREAM open = FSOUND_Stream_OpenFile(wav_.c_str(), FS_MODE_2D, 0);
    ASSERT_NE(open, 0u);
    {
        RefusedThreads refused;
        EXPECT_EQ(FSOUND_Stream_OpenFile(wav_.c_str(), FS_MODE_2D, 0), 0u);
        EXPECT_EQ(FMUSIC_LoadSong(mod_.c_str()), 0u);
        // What was open before is untouched and plays.
        EXPECT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, open), 0);
        renderMs(50);
        EXPECT_GT(FSOUND_Stream_GetTime(open), 0);
    }
    FSOUND_Stream_Close(open);
    expectStillPlays();
}

TEST(EngineResourceFailureAtInit, NoThreadForTheOutputMeansInitFailsAndTheNextInitWorks) {
    const ChosenOutput output(FS_OUTPUT_NOSOUND);
    ASSERT_TRUE(output.ok());
    {
        RefusedThreads refused;
        EXPECT_FALSE(FS_IsTrue(FSOUND_Init(44100, 32, 0)));
        EXPECT_EQ(FSOUND_DSP_GetFFTUnit(), 0u);
        const soundlib::Engine::Refusal& why = soundlib::Engine::instance().lastRefusal();
        EXPECT_EQ(why.reason, soundlib::Engine::Refusal::Reason::Output);
        EXPECT_EQ(why.output, soundlib::OutputFailure::NoThread);
    }
    EXPECT_TRUE(FS_IsTrue(FSOUND_Init(44100, 32, 0)));
    FSOUND_Close();
}

// Every allocation an operation makes fails in turn, the first, the second
// and so on, until the operation needs no more than it is given.
TEST_F(EngineResourceFailure, RunningOutOfMemoryAtAnyPointOfAnOperationGivesItsFailureResult) {
    struct Case {
        const char* what;
        bool (*attempt)(const std::string& wav, const std::string& mod);
    };
    const Case cases[] = {
        {"open and close a stream",
         [](const std::string& wav, const std::string&) {
             const FSOUND_STREAM s = FSOUND_Stream_OpenFile(wav.c_str(), FS_MODE_2D, 0);
             return s != 0 && FS_IsTrue(FSOUND_Stream_Close(s));
         }},
        {"load and free a song",
         [](const std::string&, const std::string& mod) {
             const FMUSIC_MODULE m = FMUSIC_LoadSong(mod.c_str());
             return m != 0 && FS_IsTrue(FMUSIC_FreeSong(m));
         }},
        {"play, stop and close a stream",
         [](const std::string& wav, const std::string&) {
             const FSOUND_STREAM s = FSOUND_Stream_OpenFile(wav.c_str(), FS_MODE_2D, 0);
             const bool played = s != 0 && FSOUND_Stream_Play(FS_FREE_CHANNEL, s) >= 0;
             const bool stopped = s != 0 && FS_IsTrue(FSOUND_Stream_Stop(s));
             return FS_IsTrue(FSOUND_Stream_Close(s)) && played && stopped;
         }},
    };
    for (const Case& c : cases) {
        bool done = false;
        long n = 0;
        for (; n < 400 && !done; ++n) {
            // The failing call returns; only what it did not need to make is missing.
            done = withAllocations(n, [&] { return c.attempt(wav_, mod_); });
            FSOUND_SetVolume(FS_ALL_CHANNELS, 255);
        }
        EXPECT_TRUE(done) << c.what << " never got through";
        EXPECT_GT(n, 1) << c.what << " needed no allocation at all";
        expectStillPlays();
    }
}

}  // namespace
}  // namespace enginetest
