#pragma once
// A test fixture that runs the engine with offline rendering: nothing is
// heard, the test renders the mix itself and chooses the output latency.
#include <gtest/gtest.h>

#include <fmod.h>

#include <OfflineRendering.h>

#include <string>
#include <vector>

#include "TempDir.h"
#include "TestMedia.h"

namespace enginetest {

// The tests of the engine use the test media and folders unqualified.
using namespace testsupport;

class OfflineEngine : public ::testing::Test {
protected:
    static constexpr int kRate = 44100;

    void SetUp() override {
        soundlib::offline::select(true);
        ASSERT_TRUE(FS_IsTrue(FSOUND_Init(44100, 32, 0)));
    }
    void TearDown() override {
        FSOUND_Close();
        soundlib::offline::select(false);
    }

    // Renders and keeps what was rendered in `out`.
    void render(int64_t frames) {
        ASSERT_TRUE(soundlib::offline::render(frames));
        const std::vector<float> part = soundlib::offline::takeRendered();
        out.insert(out.end(), part.begin(), part.end());
    }
    void renderMs(int ms) { render(static_cast<int64_t>(ms) * kRate / 1000); }
    int64_t rendered() const { return soundlib::offline::framesRendered(); }

    std::string tone(const std::string& name, const ToneSpec& spec) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(writeTone(path, spec)) << path;
        return path;
    }
    const float* spectrum() {
        FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), FS_TRUE);
        return FSOUND_DSP_GetSpectrum();
    }

    TempDir dir{"engine"};
    std::vector<float> out;  // every frame rendered, interleaved stereo
};

}  // namespace enginetest
