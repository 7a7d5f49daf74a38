// The views on a shown window: every repaint the platform asks for is a
// frame, so switching a view off blanks it and a repaint request while it is
// enabled draws a fresh frame. (Uncovering the real program's window on X11
// is such a request; the end-to-end tests check it on the screen.)
#include <memory>

#include <gtest/gtest.h>

#include "Application.h"
#include "FModTimeGraph.h"
#include "FmodFake.h"
#include "FmodSpectrum.h"
#include "Form.h"
#include "LibrarySpectrum.h"

namespace {

struct TimeGraph : TFModTimeGraph {
    explicit TimeGraph(TComponent* owner) : TFModTimeGraph(owner) {}
    using TFModTimeGraph::FColumn;
};

class ViewRepaint : public ::testing::Test {
protected:
    void SetUp() override {
        fmodfake::Reset();
        spectrum_.Publish();
        spectrum_.Fill(1.0f);
        form_ = std::make_unique<TForm>(nullptr);
        form_->SetBounds(0, 0, 900, 600);
        form_->Show();
    }
    void TearDown() override {
        form_.reset();  // frees the views it owns
        fmodfake::Reset();
    }

    // Lets the platform run until the control has been repainted `more` more times.
    static bool PumpUntilRepainted(const TGraphicControl& control, unsigned long more) {
        const unsigned long target = control.PaintCount() + more;
        for (int round = 0; round < 1000 && control.PaintCount() < target; ++round) Application->ProcessMessages();
        return control.PaintCount() >= target;
    }
    static bool AllPixels(const TGraphicControl& control, TColor colour) {
        const TPixelSurface& s = control.Surface();
        for (int y = 0; y < s.Height(); ++y)
            for (int x = 0; x < s.Width(); ++x)
                if (s.ScanLine(y)[x] != ColorToPixel(colour)) return false;
        return true;
    }

    LibrarySpectrum spectrum_;
    std::unique_ptr<TForm> form_;
};

TEST_F(ViewRepaint, TimeGraphRepaintWhileEnabledAddsAColumn) {
    auto* view = new TimeGraph(form_.get());
    view->SetParent(form_.get());
    view->SetBounds(0, 0, 263, 256);
    ASSERT_TRUE(PumpUntilRepainted(*view, 1));
    const int column = view->FColumn;
    view->Invalidate();  // a repaint request
    ASSERT_TRUE(PumpUntilRepainted(*view, 1));
    EXPECT_EQ(view->FColumn, column + 1);
}

TEST_F(ViewRepaint, TimeGraphSwitchedOffIsBlankedInTheBottomColourAtTheNextRepaint) {
    auto* view = new TimeGraph(form_.get());
    view->SetParent(form_.get());
    view->SetBounds(0, 0, 263, 256);
    ASSERT_TRUE(PumpUntilRepainted(*view, 1));
    for (int frame = 0; frame < 20; ++frame) view->DrawFrame();
    ASSERT_FALSE(AllPixels(*view, RGB(2, 129, 0)));
    view->SetEnabled(false);
    ASSERT_TRUE(PumpUntilRepainted(*view, 1));
    EXPECT_TRUE(AllPixels(*view, RGB(2, 129, 0)));
}

TEST_F(ViewRepaint, SpectrumSwitchedOffIsBlankedBlackAndARepaintWhileEnabledIsAFrame) {
    auto* view = new TFmodSpectrum(form_.get());
    view->SetParent(form_.get());
    view->SetBounds(0, 0, 510, 511);
    ASSERT_TRUE(PumpUntilRepainted(*view, 1));
    ASSERT_FALSE(AllPixels(*view, clBlack));  // bars of the full spectrum

    view->SetEnabled(false);
    ASSERT_TRUE(PumpUntilRepainted(*view, 1));
    EXPECT_TRUE(AllPixels(*view, clBlack));

    view->SetEnabled(true);
    ASSERT_TRUE(PumpUntilRepainted(*view, 1));
    EXPECT_FALSE(AllPixels(*view, clBlack));
    const int reads = fmodfake::Count("FSOUND_DSP_GetSpectrum");
    view->Invalidate();
    ASSERT_TRUE(PumpUntilRepainted(*view, 1));
    EXPECT_EQ(fmodfake::Count("FSOUND_DSP_GetSpectrum"), reads + 1);
}

}  // namespace
