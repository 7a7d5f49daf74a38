// A graphic control's canvas reaches the screen without Paint; the
// platform's repaint requests call Paint.
#include <gtest/gtest.h>

#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRgb>
#include <QScreen>
#include <QWidget>

#include "Form.h"
#include "GraphicControl.h"
#include "Panel.h"
#include "MessageLoopWaits.h"

namespace {

// Paint fills the control with paintColor and counts itself.
class PaintedView : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;
    // Changing it only takes effect at the next Paint, so a test sets it and then asks for a
    // repaint.
    TColor paintColor = clBlue;

protected:
    // Covers the whole canvas, so a single Paint wipes out anything drawn on it before. A foreign
    // colour that is still there afterwards shows that Paint did not run.
    void Paint() override {
        Canvas()->Brush.Color = paintColor;
        Canvas()->FillRect(Canvas()->ClipRect());
    }
};

// Counts the paint events a widget receives.
class PaintEventCounter : public QObject {
public:
    int count = 0;

protected:
    // Returns false so that the event still reaches the widget; the filter only counts.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

class GraphicControlTest : public ::testing::Test {
protected:
    // The form owns the panel and the view, so freeing the form is enough at the end. The event
    // filter goes in before Show, so that the first paint event is counted. Waiting for both
    // counters gives each test a view that has already been painted once.
    void SetUp() override {
        form = new TForm(nullptr);
        form->SetBounds(0, 0, 300, 200);
        panel = new TPanel(form);
        panel->SetParent(form);
        panel->SetBounds(10, 10, 102, 82);
        view = new PaintedView(form);
        view->SetParent(panel);
        view->SetAlign(alClient);  // 100 x 80 at (1, 1)
        view->Widget()->installEventFilter(&paints);
        form->Show();
        ASSERT_TRUE(WaitUntil([&] { return view->PaintCount() >= 1; })) << "first show paints";
        ASSERT_TRUE(WaitUntil([&] { return paints.count >= 1; }));
    }
    void TearDown() override { Free(form); }

    // The pixel of the view at (x, y) as the window shows it.
    TColor ScreenPixel(int x, int y) {
        // The view lies inside the panel, the panel inside the form: with the bounds from SetUp,
        // (50, 40) becomes (10 + 1 + 50, 10 + 1 + 40) = (61, 51).
        const QPoint p = view->Widget()->mapTo(form->Widget(), QPoint(x, y));
        // The window's backing store, as it went to the screen (no repaint).
        const QImage image = QGuiApplication::primaryScreen()->grabWindow(form->Widget()->winId()).toImage();
        // A platform may refuse the grab and hand back a null image, and QImage::pixel needs a
        // point inside the image. The black returned here only fills the return value; the test
        // has failed already.
        if (image.isNull() || !image.rect().contains(p)) {
            ADD_FAILURE() << "could not read the window from the screen";
            return clBlack;
        }
        const QRgb rgb = image.pixel(p);
        return RGB(qRed(rgb), qGreen(rgb), qBlue(rgb));
    }

    TForm* form = nullptr;
    TPanel* panel = nullptr;
    PaintedView* view = nullptr;
    PaintEventCounter paints;
};

TEST_F(GraphicControlTest, CanvasDrawingReachesTheScreenWithoutPaint) {
    const unsigned long paintsBefore = view->PaintCount();
    const int eventsBefore = paints.count;
    EXPECT_EQ(ScreenPixel(50, 40), clBlue);

    // Drawn from outside Paint. If Paint ran afterwards, it would cover both the red and the lime
    // with blue.
    view->Canvas()->Brush.Color = clRed;
    view->Canvas()->FillRect(Rect(0, 0, 100, 80));
    view->Canvas()->SetPixel(3, 4, clLime);
    EXPECT_TRUE(WaitUntil([&] { return paints.count > eventsBefore; })) << "a screen update is scheduled";
    Pump(30);
    EXPECT_EQ(ScreenPixel(50, 40), clRed);
    // (3, 4) lies inside the red rectangle, so lime here also shows that the later drawing stays
    // on top.
    EXPECT_EQ(ScreenPixel(3, 4), clLime);
    EXPECT_EQ(view->PaintCount(), paintsBefore);
}

TEST_F(GraphicControlTest, InvalidateAndAChangeOfEnabledCallPaintOnce) {
    // The view starts enabled, so rounds 1 and 2 are both real changes of the value. The count is
    // read anew in each round.
    for (int round = 0; round < 3; ++round) {
        const unsigned long before = view->PaintCount();
        switch (round) {
            case 0: view->Invalidate(); break;
            case 1: view->SetEnabled(false); break;
            case 2: view->SetEnabled(true); break;
        }
        EXPECT_TRUE(WaitUntil([&] { return view->PaintCount() == before + 1; })) << "round " << round;
        // Paint draws on the canvas; that must not ask for another Paint.
        Pump(50);
        // The wait above ends at the first Paint; only this check after the pause would notice a
        // second one.
        EXPECT_EQ(view->PaintCount(), before + 1) << "round " << round;
    }
}

TEST_F(GraphicControlTest, SettingEnabledToItsValueAndDrawingDoNotCallPaint) {
    const unsigned long before = view->PaintCount();
    // The view is enabled already, so this changes nothing.
    view->SetEnabled(true);
    for (int i = 0; i < 50; ++i) view->Canvas()->SetPixel(i, i, clWhite);
    Pump(50);
    EXPECT_EQ(view->PaintCount(), before);
}

TEST_F(GraphicControlTest, PaintDrawsWhatTheScreenShows) {
    view->paintColor = clYellow;
    const unsigned long before = view->PaintCount();
    view->Invalidate();
    ASSERT_TRUE(WaitUntil([&] { return view->PaintCount() > before; }));
    Pump(30);
    // The last pixel of the 100 x 80 view, so the fill reached the far corner.
    EXPECT_EQ(ScreenPixel(99, 79), clYellow);
}

TEST_F(GraphicControlTest, ResizingKeepsTheSharedAreaAndFillsNewPixelsWithTheColor) {
    auto* loose = new PaintedView(form);  // no parent: the canvas works all the same
    // The colour is set before the first size, so the pixels added by either SetBounds are green.
    loose->SetColor(clGreen);
    loose->SetBounds(0, 0, 4, 3);
    loose->Canvas()->SetPixel(1, 1, clRed);
    EXPECT_EQ(loose->Canvas()->GetPixel(1, 1), clRed);
    loose->SetBounds(0, 0, 6, 5);
    EXPECT_EQ(loose->Surface().Width(), 6);
    EXPECT_EQ(loose->Surface().Height(), 5);
    EXPECT_EQ(loose->Canvas()->GetPixel(1, 1), clRed);
    // (5, 4) lies outside the old 4 x 3 area and is the last pixel of the new 6 x 5 one.
    EXPECT_EQ(loose->Canvas()->GetPixel(5, 4), clGreen);
    EXPECT_EQ(loose->Canvas()->ClipRect(), Rect(0, 0, 6, 5));
    EXPECT_EQ(loose->PaintCount(), 0u);
}

TEST_F(GraphicControlTest, AResizeIsARepaintRequest) {
    const unsigned long before = view->PaintCount();
    panel->SetBounds(10, 10, 150, 90);
    EXPECT_TRUE(WaitUntil([&] { return view->PaintCount() == before + 1; }));
    // The view follows its panel through alClient: 150 less one pixel on either side is 148.
    EXPECT_EQ(view->Surface().Width(), 148);
}

}  // namespace
