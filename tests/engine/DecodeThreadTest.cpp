// The decode thread at the edges of a source: one that ends before its first
// frame, and one whose seek fails when it is moved. Each generation still
// gets exactly one last block, empty here, so the mixer sees the end.
#include <gtest/gtest.h>

#include <BlockRing.h>
#include <DecodeThread.h>
#include <Decoder.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// A source that claims a length but gives no frames; its seeks fail or not.
class NothingToDecode : public soundlib::Decoder {
public:
    explicit NothingToDecode(bool seekWorks) : seekWorks_(seekWorks) {}
    soundlib::AudioFormat format() const override { return {44100, 2}; }
    int64_t read(float*, int64_t) override { return 0; }
    bool seek(int64_t) override { return seekWorks_; }
    int64_t length() const override { return 44100; }

private:
    bool seekWorks_;
};

// Waits (bounded) until the ring holds `count` blocks.
bool WaitForBlocks(const soundlib::BlockRing& ring, uint64_t count) {
    for (int i = 0; i < 5000 && ring.writeIndex() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ring.writeIndex() >= count;
}

// Stops the thread and waits (bounded) until it has ended.
bool StopAndWaitForEnd(soundlib::DecodeThread& thread) {
    thread.stop();
    for (int i = 0; i < 5000 && !thread.ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return thread.ended();
}

TEST(EngineDecodeThread, EverySourceThatGivesNoFramesEndsEachGenerationWithOneEmptyLastBlock) {
    for (const bool seekWorks : {true, false}) {
        SCOPED_TRACE(seekWorks ? "seek works" : "seek fails");
        const auto thread = soundlib::DecodeThread::start(std::make_unique<NothingToDecode>(seekWorks), 8);
        const soundlib::BlockRing& ring = thread->ring();

        ASSERT_TRUE(WaitForBlocks(ring, 1));
        const soundlib::AudioBlock& first = ring.at(0);
        EXPECT_EQ(first.generation, 1u);
        EXPECT_EQ(first.frames, 0);
        EXPECT_TRUE(first.last);
        EXPECT_EQ(thread->trueLength(), 0);

        // Moved half-way: the seek works or not, there is still nothing there.
        thread->restart(2, 22050, 22050);
        ASSERT_TRUE(WaitForBlocks(ring, 2));
        const soundlib::AudioBlock& second = ring.at(1);
        EXPECT_EQ(second.generation, 2u);
        EXPECT_EQ(second.frames, 0);
        EXPECT_TRUE(second.last);
        EXPECT_EQ(second.firstFrame, 22050);
        ASSERT_TRUE(StopAndWaitForEnd(*thread));
        EXPECT_EQ(ring.writeIndex(), 2u);
    }
}

// Found by fuzzing: a file claiming a rate of a few hertz made every read of
// 1024 source frames stage minutes of output (seconds of work under a
// sanitizer). Each read now asks about as much as two blocks need.
class SlowSource : public soundlib::Decoder {
public:
    soundlib::AudioFormat format() const override { return {20, 1}; }
    int64_t read(float* out, int64_t frames) override {
        largestRead.store(std::max(largestRead.load(), frames));
        for (int64_t i = 0; i < frames; ++i) out[i] = 0.25f;
        return frames;
    }
    bool seek(int64_t) override { return true; }
    int64_t length() const override { return -1; }
    std::atomic<int64_t> largestRead{0};
};

TEST(EngineDecodeThread, ASourceAtAVeryLowRateIsReadAFewFramesAtATime) {
    auto source = std::make_unique<SlowSource>();
    const SlowSource* watched = source.get();  // lives until the thread ends
    const auto thread = soundlib::DecodeThread::start(std::move(source), 4);
    const soundlib::BlockRing& ring = thread->ring();
    ASSERT_TRUE(WaitForBlocks(ring, 4));  // the ring is full: no more reads
    // Two blocks are 1024 output frames, 0.46 source frames at 20 Hz.
    EXPECT_EQ(watched->largestRead.load(), 1);
    ASSERT_TRUE(StopAndWaitForEnd(*thread));
    EXPECT_EQ(ring.at(3).frames, soundlib::AudioBlock::kFrames);
}

}  // namespace
