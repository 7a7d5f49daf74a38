// Against a real sound server: the private PulseAudio daemon that the test
// script starts (PULSE_SERVER), with its null sink "testsink".
#include <gtest/gtest.h>

#include <Measurements.h>
#include <fmod.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "TempDir.h"
#include "TestMedia.h"

namespace enginetest {
using namespace testsupport;
namespace {

// Sets an environment variable for the scope of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, hadOld_ = true;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (hadOld_) setenv(name_, old_.c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool hadOld_ = false;
};

// Power of `freq` in `x` relative to its total power (0..1).
double toneShare(const std::vector<float>& x, double freq) {
    double re = 0, im = 0, total = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 2.0 * std::numbers::pi * freq * static_cast<double>(i) / 44100.0;
        re += x[i] * std::cos(w);
        im += x[i] * std::sin(w);
        total += static_cast<double>(x[i]) * x[i];
    }
    if (total <= 0.0) return 0.0;
    return 2.0 * (re * re + im * im) / static_cast<double>(x.size()) / total;
}

class EnginePulseOutput : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("PULSE_SERVER") == nullptr)
            GTEST_SKIP() << "PULSE_SERVER is not set: run through scripts/with-test-services (scripts/test does)";
        ASSERT_TRUE(FS_IsTrue(FSOUND_SetOutput(FS_OUTPUT_SOUNDSERVER)));
    }
    void TearDown() override { FSOUND_Close(); }
};

TEST_F(EnginePulseOutput, InitConnectsToTheServer) {
    EXPECT_TRUE(FS_IsTrue(FSOUND_Init(44100, 32, 0))) << soundlib::measure::initRefusal();
    EXPECT_FALSE(FS_IsTrue(FSOUND_Init(44100, 32, 0)));
    FSOUND_Close();
    EXPECT_TRUE(FS_IsTrue(FSOUND_Init(44100, 32, 0)));
}

TEST_F(EnginePulseOutput, AToneReachesTheSinkAndItsTimeAdvances) {
    TempDir dir;
    ToneSpec spec;
    spec.seconds = 4.0;
    spec.frequency = 1000.0;
    const std::string wav = dir.file("t.wav");
    ASSERT_TRUE(writeTone(wav, spec));
    ASSERT_TRUE(FS_IsTrue(FSOUND_Init(44100, 32, 0))) << soundlib::measure::initRefusal();
    const FSOUND_STREAM s = FSOUND_Stream_OpenFile(wav.c_str(), FS_MODE_2D, 0);
    ASSERT_NE(s, 0u);
    ASSERT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, s), 0);

    FILE* rec = popen("timeout 5 parec --device=testsink.monitor --latency-msec=20 --format=float32le "
                      "--rate=44100 --channels=1 --raw 2>/dev/null",
                      "r");
    ASSERT_NE(rec, nullptr);
    std::vector<float> got(44100);  // one second of the monitor
    const std::size_t n = std::fread(got.data(), sizeof(float), got.size(), rec);
    pclose(rec);
    ASSERT_GT(n, 22050u);
    got.resize(n);
    // The tone in either of the last two windows of 4096 frames heard.
    // (PipeWire's graph, on a loaded machine, now and then runs a cycle
    // without our stream and plays it on after a 128-frame hole: the tone's
    // phase then breaks inside a window, and a window spanning the break
    // holds about 0.89 of the tone. One hole cannot spoil both windows.)
    const std::vector<float> earlier(got.end() - 8192, got.end() - 4096);
    const std::vector<float> last(got.end() - 4096, got.end());
    const double share = std::max(toneShare(earlier, 1000.0), toneShare(last, 1000.0));
    std::printf("tone share of the better of the last two 4096-frame windows heard: %.4f\n", share);
    EXPECT_GT(share, 0.9);

    const int t = FSOUND_Stream_GetTime(s);
    EXPECT_GT(t, 0);
    EXPECT_LT(t, 4000);
}

// A start with nothing left to play (at the end of the file, or of a file
// cut short on disk) while the output idles, corked since the last sound
// was heard: its end is heard at once, so that the poll finds it. (The end
// used to be placed at the next mixed frame, which an output that stays
// idle, since nothing sounds, never plays: the time stayed short of the
// length for good.)
TEST_F(EnginePulseOutput, AStartWithNothingLeftToPlayEndsAtOnceWhileTheOutputIdles) {
    TempDir dir;
    ToneSpec spec;
    spec.seconds = 0.3;
    const std::string wav = dir.file("t.wav");
    ASSERT_TRUE(writeTone(wav, spec));
    ASSERT_TRUE(FS_IsTrue(FSOUND_Init(44100, 32, 0))) << soundlib::measure::initRefusal();
    const FSOUND_STREAM s = FSOUND_Stream_OpenFile(wav.c_str(), FS_MODE_2D, 0);
    ASSERT_NE(s, 0u);
    auto endsWithin = [&](int ms) {
        for (int waited = 0; waited < ms; waited += 10) {
            if (FSOUND_Stream_GetTime(s) >= FSOUND_Stream_GetLengthMs(s)) return true;
            usleep(10000);
        }
        return false;
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, s), 0);
        ASSERT_TRUE(endsWithin(5000)) << "the tone did not play out";
        usleep(300000);  // all heard: the output idles
        // Where the controller's Resume puts a pause stored at the end.
        ASSERT_TRUE(FS_IsTrue(FSOUND_Stream_SetTime(s, FSOUND_Stream_GetLengthMs(s))));
        ASSERT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, s), 0);
        EXPECT_TRUE(endsWithin(1000)) << "time " << FSOUND_Stream_GetTime(s) << " of " << FSOUND_Stream_GetLengthMs(s);
        ASSERT_TRUE(FS_IsTrue(FSOUND_Stream_Stop(s)));
    }
}

TEST(EnginePulseOutputAbsent, InitFailsWhenNoServerAnswers) {
    TempDir dir;
    // A socket that exists but where nothing listens.
    const std::string path = dir.file("native");
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    {
        ScopedEnv server("PULSE_SERVER", "unix:" + path);
        ASSERT_TRUE(FS_IsTrue(FSOUND_SetOutput(FS_OUTPUT_SOUNDSERVER)));
        EXPECT_FALSE(FS_IsTrue(FSOUND_Init(44100, 32, 0)));
        EXPECT_EQ(FSOUND_DSP_GetFFTUnit(), 0u);
    }
    close(fd);
    {
        ScopedEnv server("PULSE_SERVER", "unix:" + dir.file("nothing-here"));
        EXPECT_FALSE(FS_IsTrue(FSOUND_Init(44100, 32, 0)));
    }
}

}  // namespace
}  // namespace enginetest
