// The mixer going back to a frame it has mixed already, as the sound-server
// output does when a command comes: mixed again without new commands the
// frames come out the same, a command then acts from that frame, and it
// never goes back before commands it has applied.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <Decoder.h>
#include <MixHistory.h>
#include <Mixer.h>
#include <Track.h>

#include <memory>
#include <vector>

namespace {

using soundlib::MixerCommand;

// A stereo source at the mix rate whose every sample differs: left rises,
// right falls.
class Ramp : public soundlib::Decoder {
public:
    static constexpr int64_t kFrames = 44100 * 4;
    soundlib::AudioFormat format() const override { return {44100, 2}; }
    int64_t read(float* out, int64_t frames) override {
        const int64_t n = std::min(frames, kFrames - pos_);
        for (int64_t i = 0; i < n; ++i) {
            out[2 * i] = 0.8f * static_cast<float>(pos_ + i) / kFrames;
            out[2 * i + 1] = -out[2 * i];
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
    int64_t pos_ = 0;
};

class MixerRewind : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(mixer_.post(MixerCommand::play(0, &track_, track_.generation(), 0, 1.0f))); }
    // Renders as offline rendering does: frames for which the decode thread
    // had not delivered yet are mixed again once it has (for 5 s at most).
    std::vector<float> render(int64_t frames) {
        std::vector<float> out(static_cast<std::size_t>(frames) * 2);
        const int64_t from = mixer_.mixFrame();
        mixer_.render(out.data(), frames);
        for (int i = 0; i < 100000 && mixer_.state().ranDry && mixer_.mixAgainFrom(from) == from; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            mixer_.render(out.data(), frames);
        }
        return out;
    }

    soundlib::MixHistory history_;
    soundlib::Mixer mixer_{history_};
    soundlib::Track track_{std::make_unique<Ramp>()};
};

TEST_F(MixerRewind, MixingAgainWithoutNewCommandsGivesTheSameFrames) {
    const std::vector<float> first = render(20000);
    for (int64_t back : {19999, 15000, 6001, 2000}) {
        ASSERT_EQ(mixer_.mixAgainFrom(back), back);
        const std::vector<float> again = render(20000 - back);
        ASSERT_TRUE(std::equal(again.begin(), again.end(), first.begin() + 2 * back)) << "from " << back;
    }
    // And it goes on from there as if it had never gone back.
    const std::vector<float> more = render(100);
    EXPECT_FLOAT_EQ(more[0], 0.8f * 20000 / Ramp::kFrames);
}

TEST_F(MixerRewind, AStopAfterGoingBackFadesOutFromThatFrame) {
    const std::vector<float> first = render(20000);
    ASSERT_EQ(mixer_.mixAgainFrom(12345), 12345);
    ASSERT_TRUE(mixer_.post(MixerCommand::onChannel(MixerCommand::Kind::Stop, 0, &track_)));
    const std::vector<float> after = render(20000 - 12345);
    // Falling from the level it had there over the fade, then silent.
    EXPECT_NEAR(after[0], first[2 * 12345], 0.01f);
    EXPECT_LT(after[2 * (soundlib::Mixer::kFadeFrames / 2)], 0.6f * first[2 * 12345]);
    for (std::size_t i = 2 * soundlib::Mixer::kFadeFrames; i < after.size(); ++i) ASSERT_EQ(after[i], 0.0f) << i;
    EXPECT_EQ(mixer_.mixFrame(), 20000);
}

TEST_F(MixerRewind, NeverGoesBackBeforeCommandsItApplied) {
    render(5000);
    ASSERT_TRUE(mixer_.post(MixerCommand::setVolume(0, 0.5f)));
    const std::vector<float> quieter = render(3000);  // the volume applies from frame 5000
    ASSERT_EQ(mixer_.mixAgainFrom(1000), 5000);
    const std::vector<float> again = render(3000);
    EXPECT_TRUE(std::equal(again.begin(), again.end(), quieter.begin()));
    ASSERT_EQ(mixer_.mixAgainFrom(6000), 6000);
    const std::vector<float> later = render(2000);
    EXPECT_TRUE(std::equal(later.begin(), later.end(), quieter.begin() + 2 * 1000));
}

TEST_F(MixerRewind, ANewPlayStartsWhereTheMixerWentBackTo) {
    render(8000);
    ASSERT_EQ(mixer_.mixAgainFrom(4000), 4000);
    const uint32_t generation = track_.restartAt(1000);  // from 1 s on
    ASSERT_TRUE(mixer_.post(MixerCommand::play(0, &track_, generation, track_.startFrame(), 1.0f)));
    const std::vector<float> after = render(4000);
    // Past its fade-in, frame 4000 + k plays the source's frame 44100 + k.
    const int k = 2 * soundlib::Mixer::kFadeFrames;
    EXPECT_FLOAT_EQ(after[2 * k], 0.8f * static_cast<float>(44100 + k) / Ramp::kFrames);
}

TEST_F(MixerRewind, WaitingCommandsSayWhereStopsActAndWhereStartsMayBeHeard) {
    render(8000);
    using K = MixerCommand::Kind;
    // The earliest stop or pause, and the latest start: a start's frame is
    // never taken for a stop's.
    ASSERT_TRUE(mixer_.post(MixerCommand::onChannel(K::Pause, 0, &track_, 9000)));
    ASSERT_TRUE(mixer_.post(MixerCommand::onChannel(K::Resume, 0, &track_, 9500)));
    ASSERT_TRUE(mixer_.post(MixerCommand::onChannel(K::Stop, 0, &track_, 8500)));
    ASSERT_TRUE(mixer_.post(MixerCommand::play(0, &track_, track_.generation(), 0, 1.0f, 8200)));
    const soundlib::RenderSource::State waiting = mixer_.state();
    EXPECT_TRUE(waiting.commands);
    EXPECT_TRUE(waiting.commandsStart);
    EXPECT_EQ(waiting.commandsAt, 8500);
    EXPECT_EQ(waiting.startsAt, 9500);
    render(1000);
    const soundlib::RenderSource::State applied = mixer_.state();
    EXPECT_FALSE(applied.commands);
    EXPECT_EQ(applied.commandsAt, -1);
    EXPECT_EQ(applied.startsAt, -1);
}

TEST_F(MixerRewind, GoingBackOftenKeepsWhereTheFramesHeardCameFrom) {
    render(20000);
    // Each time about 20 pieces mixed again, far more in all than the
    // timeline holds.
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(mixer_.mixAgainFrom(15000), 15000);
        render(5000);
    }
    // The ramp plays at the mix rate from frame 0: source frame = mix frame.
    const soundlib::Timeline& timeline = track_.timeline();
    for (int64_t heard : {14000, 15000, 17500, 19999})
        EXPECT_EQ(timeline.sourceFrameAt(track_.generation(), heard, -1), heard) << heard;
}

}  // namespace
