// A decoder that falls behind while its sound plays, heard at the sink: the
// output mixed its sound short (silence where the frames were missing) at
// the end of the server's queue; once the decoder has caught up, and before
// the server plays that part, it is mixed again, so that nothing is missed.
#include <gtest/gtest.h>

#include <AudioClock.h>
#include <Decoder.h>
#include <MixHistory.h>
#include <Mixer.h>
#include <PulseOutput.h>
#include <Track.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SinkRecorder.h"
#include "SinkTiming.h"

namespace enginetest {
namespace {

using namespace testsupport;
using soundlib::MixerCommand;

// The position code (writePositionCode's) at the mix rate, whose decoding
// stops at `holdAt` until the mixer has mixed its sound short: the decoder
// is behind exactly where the output has queued up to.
class HeldCode : public soundlib::Decoder {
public:
    static constexpr int64_t kFrames = 44100 * 3;
    explicit HeldCode(int64_t holdAt) : holdAt_(holdAt), lateBefore_(soundlib::Mixer::lateRenders.load()) {}
    soundlib::AudioFormat format() const override { return {44100, 2}; }
    int64_t read(float* out, int64_t frames) override {
        if (pos_ >= holdAt_ && !released_) {
            // Bounded: 5 s at most.
            for (int i = 0; i < 5000 && soundlib::Mixer::lateRenders.load() == lateBefore_; ++i) sleepMs(1);
            released_ = true;
        }
        int64_t n = std::min(frames, kFrames - pos_);
        if (!released_) n = std::min(n, holdAt_ - pos_);
        for (int64_t i = 0; i < n; ++i) {
            const double frac = static_cast<double>((pos_ + i) % kPositionPeriod) / kPositionPeriod;
            out[2 * i] = static_cast<float>(0.5 * (0.5 + frac));
            out[2 * i + 1] = 0.5f;
        }
        pos_ += n;
        return n;
    }
    bool seek(int64_t frame) override {
        pos_ = frame;
        return true;
    }
    int64_t length() const override { return kFrames; }

private:
    const int64_t holdAt_;
    const uint64_t lateBefore_;
    int64_t pos_ = 0;
    bool released_ = false;
};

TEST(EngineDecoderBehindAtOutput, WhatWasMixedShortIsMixedAgainBeforeItIsHeard) {
    if (std::getenv("PULSE_SERVER") == nullptr)
        GTEST_SKIP() << "PULSE_SERVER is not set: run through scripts/with-test-services (scripts/test does)";
#if defined(__SANITIZE_THREAD__)
    // Driving the output from the test's thread, ThreadSanitizer now and
    // then reports a mutex inside libpulse, made on this thread while
    // connecting and locked by libpulse's own thread: libpulse is not built
    // for it, and its hand-over is not seen. Through the engine (the
    // transport tests) the same output runs under it.
    GTEST_SKIP() << "not under ThreadSanitizer";
#endif
    SinkRecorder recorder, twin(SinkRecorder::Client::OwnClient);
    ASSERT_TRUE(recorder.recording() && twin.recording());
    sleepMs(300);  // the recording runs

    soundlib::MixHistory history;
    soundlib::Mixer mixer(history);
    soundlib::AudioClock clock;
    // Held after 0.5 s: the output has queued that far ahead by then.
    soundlib::Track track(std::make_unique<HeldCode>(22050));
    soundlib::PulseOutput output;
    const uint64_t lateBefore = soundlib::Mixer::lateRenders.load();
    ASSERT_TRUE(output.start(mixer, clock));
    ASSERT_TRUE(mixer.post(MixerCommand::play(0, &track, track.generation(), 0, 1.0f)));
    sleepMs(1500);
    output.stop();
    const std::vector<float> rec = recorder.stop();
    const std::vector<float> rec2 = twin.stop();
    ASSERT_GT(soundlib::Mixer::lateRenders.load(), lateBefore) << "the decoder was never behind";
    if (!kTimed) return;

    const std::vector<HeardStretch> heard = heardByEither(rec, rec2, 0, 441);
    std::string found;
    for (const HeardStretch& h : heard)
        found += " [" + std::to_string(h.firstFrame) + ".." + std::to_string(h.lastFrame) + ", jump " +
                 std::to_string(h.largestJump) + ", hole " + std::to_string(h.largestHole) + "]";
    ASSERT_EQ(heard.size(), 1u) << "heard:" << found;
    EXPECT_LE(heard[0].firstFrame, 44);
    EXPECT_GE(heard[0].lastFrame, 44100);
    EXPECT_LE(heard[0].largestJump, 1) << "heard:" << found;
    // Only what the server's own timing may leave (its graph cycles on PipeWire).
    EXPECT_LE(heard[0].largestHole, serverHoleAllowed(0, 441)) << "heard:" << found;
}

}  // namespace
}  // namespace enginetest
