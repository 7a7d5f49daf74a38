// Both views and the sound library's FFT unit: switched on whenever a view is
// switched on (construction, enabling, a Reset while enabled) and never off;
// when the library has no FFT unit, nothing is switched and the view still
// is.
#include <gtest/gtest.h>

#include "FModTimeGraph.h"
#include "FmodFake.h"
#include "FmodSpectrum.h"
#include "LibrarySpectrum.h"

namespace {

template <class View>
class ViewFftUnit : public ::testing::Test {
protected:
    void SetUp() override {
        fmodfake::Reset();
        spectrum_.Publish();
    }
    void TearDown() override { fmodfake::Reset(); }

    LibrarySpectrum spectrum_;
};

using Views = ::testing::Types<TFmodSpectrum, TFModTimeGraph>;
TYPED_TEST_SUITE(ViewFftUnit, Views);

TYPED_TEST(ViewFftUnit, IsSwitchedOnWhenTheViewIsAndNeverOff) {
    {
        TypeParam view(nullptr);
        view.SetEnabled(false);
        view.Reset();
        view.SetEnabled(true);
        view.Reset();
        view.DrawFrame();
    }
    EXPECT_EQ(fmodfake::Count("FSOUND_DSP_SetActive"), 3);  // construction, enabling, the enabled Reset
    EXPECT_EQ(fmodfake::Count("FSOUND_DSP_SetActive(12288,-1)"), 3);
}

TYPED_TEST(ViewFftUnit, WithoutAnFftUnitNothingIsSwitchedAndTheViewIsEnabled) {
    fmodfake::SetDefault("FSOUND_DSP_GetFFTUnit", 0);  // the library has no FFT unit
    TypeParam view(nullptr);
    view.SetEnabled(false);
    view.SetEnabled(true);
    EXPECT_TRUE(view.Enabled());
    EXPECT_EQ(fmodfake::Count("FSOUND_DSP_GetFFTUnit"), 2);
    EXPECT_EQ(fmodfake::Count("FSOUND_DSP_SetActive"), 0);
}

}  // namespace
