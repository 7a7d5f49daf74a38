// Buttons, check boxes, radio buttons, panels and forms on their Qt widgets.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QTest>
#include <QWidget>

#include "Button.h"
#include "CheckBox.h"
#include "Form.h"
#include "GraphicControl.h"
#include "Panel.h"
#include "MessageLoopWaits.h"
#include "RadioButton.h"

namespace {

// Gives each test a fresh form with fixed outer bounds. The tests pass that form to the
// constructor of every control they make and free nothing but the form, in TearDown.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = new TForm(nullptr);
        form->SetBounds(198, 125, 870, 606);
    }
    void TearDown() override { Free(form); }

    // The form goes to the constructor even when the parent is a panel: the two roles are
    // separate. The parent is set first, so bounds and caption reach a control already placed;
    // tests about unplaced controls call new themselves.
    template <class T>
    T* Make(TWinControl* parent, int left, int top, int width, int height, const char* caption = "") {
        auto* c = new T(form);
        c->SetParent(parent);
        c->SetBounds(left, top, width, height);
        c->SetCaption(caption);
        return c;
    }

    // Counts OnClick runs and remembers Sender.
    TNotifyEvent Counter(int* count, TObject** sender = nullptr) {
        // Captures the two pointers, not their targets, so the caller's variables must live as
        // long as the handler can run. One count may serve several controls and then adds up their
        // clicks.
        return [count, sender](TObject* s) {
            ++*count;
            if (sender) *sender = s;
        };
    }

    // For tests that send keys: accelerators and focus work only in the active window, and
    // activation arrives some time after Show.
    void ShowActive() {
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
    }

    TForm* form = nullptr;
};

TEST_F(ControlsTest, FormBoundsAreOuterBoundsAndTheWidgetGetsTheClientArea) {
    // The frame takes 8 of the width and 27 of the height: 870 - 8 = 862 and 606 - 27 = 579.
    EXPECT_EQ(form->ClientRect(), Rect(0, 0, 862, 579));
    EXPECT_EQ(form->Widget()->width(), 862);
    EXPECT_EQ(form->Widget()->height(), 579);
    form->Show();
    EXPECT_TRUE(form->Showing());
    // A window's pos() includes its frame, so it equals the Left and Top of the outer bounds.
    EXPECT_EQ(form->Widget()->pos(), QPoint(198, 125));
    form->Close();
    EXPECT_FALSE(form->Showing());
    EXPECT_FALSE(form->Visible());
}

TEST_F(ControlsTest, ResizingTheWindowOnScreenUpdatesTheFormAndItsAlignedChildren) {
    auto* panel = Make<TPanel>(form, 0, 0, 10, 10);
    panel->SetAlign(alClient);
    form->Show();
    // Resizes the widget behind the form's back, as a user dragging the border does, so the new
    // size has to travel from the widget to the form.
    form->Widget()->resize(400, 300);
    // Polled because the size may arrive through the message loop. The form adds the frame back:
    // 400 + 8 = 408 and 300 + 27 = 327, while the panel gets the bare client area.
    EXPECT_TRUE(WaitUntil([&] { return form->Width() == 408; }));
    EXPECT_EQ(form->Height(), 327);
    EXPECT_EQ(panel->BoundsRect(), Rect(0, 0, 400, 300));
}

TEST_F(ControlsTest, CaptionsFontAndHandleReachTheWidgets) {
    form->SetCaption("Kelvara");
    // Set before the button exists, so the check further down shows that a control made later
    // takes the font over. The 11 counts pixels, not points.
    form->SetFont("MS Sans Serif", 11);
    auto* button = Make<TButton>(form, 8, 8, 73, 25, "Open");
    EXPECT_EQ(form->Widget()->windowTitle(), "Kelvara");
    EXPECT_EQ(form->Widget()->font().pixelSize(), 11);
    EXPECT_EQ(button->Widget()->font().pixelSize(), 11);  // inherited from the window
    EXPECT_EQ(qobject_cast<QAbstractButton*>(button->Widget())->text(), "Open");
    EXPECT_EQ(button->Widget()->geometry(), QRect(8, 8, 73, 25));
    EXPECT_NE(form->Handle(), nullptr);
    EXPECT_EQ(form->Handle(), reinterpret_cast<void*>(form->Widget()->winId()));
}

TEST_F(ControlsTest, AControlWithoutParentHasNoWidgetUntilPlacedAndKeepsItsState) {
    // Made without the helper, which would place it at once. Everything set up to SetParent has no
    // widget to go to, so the control must hold it and hand it over when the widget is made.
    auto* box = new TCheckBox(form);
    box->SetCaption("Leading Line");
    box->SetChecked(true);
    box->SetEnabled(false);
    box->SetBounds(680, 40, 97, 17);
    EXPECT_EQ(box->Widget(), nullptr);
    box->SetParent(form);
    ASSERT_NE(box->Widget(), nullptr);
    auto* w = qobject_cast<QAbstractButton*>(box->Widget());
    EXPECT_TRUE(w->isChecked());
    EXPECT_FALSE(w->isEnabled());
    EXPECT_EQ(w->text(), "Leading Line");
    EXPECT_EQ(w->geometry(), QRect(680, 40, 97, 17));
}

TEST_F(ControlsTest, ProgrammaticClickRunsOnClickWithTheControlAsSender) {
    auto* button = Make<TButton>(form, 8, 8, 75, 25, "Play");
    int clicks = 0;
    TObject* sender = nullptr;
    button->OnClick = Counter(&clicks, &sender);
    button->Click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(sender, button);
    // A control without a widget clicks too.
    auto* loose = new TButton(form);
    // Shares the counter with the placed button, so its one click brings the count from 1 to 2.
    loose->OnClick = Counter(&clicks);
    loose->Click();
    EXPECT_EQ(clicks, 2);
}

TEST_F(ControlsTest, UserClicksGoThroughOnClick) {
    auto* button = Make<TButton>(form, 8, 8, 75, 25, "Play");
    auto* box = Make<TCheckBox>(form, 16, 40, 193, 17, "ON=Log Scale; OFF = Linear Scale");
    box->SetChecked(true);
    form->Show();
    int buttonClicks = 0;
    button->OnClick = Counter(&buttonClicks);
    std::vector<bool> seenChecked;
    // Reads the state inside the handler, which is what shows the order of toggling and notifying.
    // The box starts checked, so two clicks must record false, then true.
    box->OnClick = [&](TObject*) { seenChecked.push_back(box->Checked()); };

    QTest::mouseClick(button->Widget(), Qt::LeftButton);
    EXPECT_EQ(buttonClicks, 1);
    QTest::mouseClick(box->Widget(), Qt::LeftButton);
    QTest::mouseClick(box->Widget(), Qt::LeftButton);
    // The click toggles first, then OnClick runs and sees the new state.
    EXPECT_EQ(seenChecked, (std::vector<bool>{false, true}));

    // A disabled widget ignores the mouse, so the count must stay at 1.
    button->SetEnabled(false);
    QTest::mouseClick(button->Widget(), Qt::LeftButton);
    EXPECT_EQ(buttonClicks, 1);
}

TEST_F(ControlsTest, SettingCheckedInCodeRaisesNoClick) {
    auto* box = Make<TCheckBox>(form, 16, 40, 193, 17, "Clear On Return");
    auto* radio = Make<TRadioButton>(form, 424, 8, 113, 17, "Spectrum");
    int clicks = 0;
    box->OnClick = Counter(&clicks);
    radio->OnClick = Counter(&clicks);
    // Each call here really changes the state, so a handler tied to the toggling itself, and not
    // to the user's click, would be caught.
    box->SetChecked(true);
    box->SetChecked(false);
    box->SetChecked(true);
    radio->SetChecked(true);
    radio->SetChecked(false);
    // Lets the message loop run, so that a click raised late would still be counted before the
    // check.
    Pump(20);
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(box->Checked());
    EXPECT_FALSE(radio->Checked());
}

TEST_F(ControlsTest, RadioButtonsSharingAParentFormOneGroup) {
    auto* spectrum = Make<TRadioButton>(form, 424, 8, 113, 17, "Spectrum");
    auto* other = Make<TRadioButton>(form, 552, 8, 113, 17, "Other");
    auto* both = Make<TRadioButton>(form, 680, 8, 113, 17, "Both");
    auto* panel = Make<TPanel>(form, 8, 64, 100, 100);
    auto* elsewhere = Make<TRadioButton>(panel, 4, 4, 90, 17, "Elsewhere");
    // Checked before any other radio button and never touched again: it stays checked at the end
    // only if the changes among the form's three buttons do not reach into the panel.
    elsewhere->SetChecked(true);
    both->SetChecked(true);
    form->Show();
    auto checks = [&] { return std::vector<bool>{spectrum->Checked(), other->Checked(), both->Checked()}; };

    // Must clear "Both", checked earlier, although the change comes from code and not from a
    // click.
    spectrum->SetChecked(true);
    EXPECT_EQ(checks(), (std::vector<bool>{true, false, false}));

    int clicks = 0;
    other->OnClick = Counter(&clicks);
    QTest::mouseClick(other->Widget(), Qt::LeftButton);
    EXPECT_EQ(checks(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(qobject_cast<QAbstractButton*>(other->Widget())->isChecked());
    EXPECT_FALSE(qobject_cast<QAbstractButton*>(spectrum->Widget())->isChecked());

    // A radio button in another parent is a group of its own.
    EXPECT_TRUE(elsewhere->Checked());
}

TEST_F(ControlsTest, RadioButtonsGroupBeforeTheyHaveWidgets) {
    auto* container = new TPanel(form);  // not placed yet: no widgets below it
    auto* a = new TRadioButton(form);
    auto* b = new TRadioButton(form);
    a->SetParent(container);
    b->SetParent(container);
    ASSERT_EQ(a->Widget(), nullptr);
    a->SetChecked(true);
    b->SetChecked(true);
    // No widget exists yet that could enforce the single choice, so the controls have to clear
    // their siblings themselves.
    EXPECT_FALSE(a->Checked());
    // Placing the container also creates the widgets of the buttons in it, and these must start
    // with the states chosen before.
    container->SetParent(form);
    ASSERT_NE(b->Widget(), nullptr);
    EXPECT_TRUE(qobject_cast<QAbstractButton*>(b->Widget())->isChecked());
    EXPECT_FALSE(qobject_cast<QAbstractButton*>(a->Widget())->isChecked());
}

TEST_F(ControlsTest, AltWithTheUnderlinedLetterClicksTheButtonUnlessDisabled) {
    // The ampersand marks the letter after it as the accelerator: Alt+S here, Alt+P for the next
    // button.
    auto* stop = Make<TButton>(form, 168, 8, 75, 25, "&Stop");
    auto* toggle = Make<TButton>(form, 328, 8, 89, 25, "&Process Toggle");
    auto* open = Make<TButton>(form, 8, 8, 73, 25, "Open");
    int stops = 0, toggles = 0, opens = 0;
    stop->OnClick = Counter(&stops);
    toggle->OnClick = Counter(&toggles);
    open->OnClick = Counter(&opens);
    ShowActive();

    // Sent to the form's widget and not to the button, so the click can only come from the
    // accelerator. It is polled for, as it may follow later.
    QTest::keyClick(form->Widget(), Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(WaitUntil([&] { return toggles == 1; }));
    QTest::keyClick(form->Widget(), Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(WaitUntil([&] { return stops == 1; }));

    stop->SetEnabled(false);
    QTest::keyClick(form->Widget(), Qt::Key_S, Qt::AltModifier);
    QTest::keyClick(form->Widget(), Qt::Key_O, Qt::AltModifier);  // "Open" has no accelerator
    // That nothing happens cannot be polled for, so the test waits a fixed time before it checks
    // that the counts have not moved.
    Pump(300);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(opens, 0);
    EXPECT_EQ(toggles, 1);
}

// Records its size at every Resize.
class SizedView : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;
    std::vector<TRect> resizes;

protected:
    // Takes Width() and Height() while Resize runs, so an entry proves that the new size already
    // holds at that moment. The position is left out: every rectangle starts at 0, 0.
    void Resize() override {
        TGraphicControl::Resize();
        resizes.push_back(Rect(0, 0, Width(), Height()));
    }
};

TEST_F(ControlsTest, ClientAlignedControlFillsThePanelInsideItsBevelAndFollowsIt) {
    auto* panel = Make<TPanel>(form, 8, 64, 512, 513);
    auto* view = new SizedView(form);
    int onResize = 0;
    view->OnResize = Counter(&onResize);
    view->SetBounds(0, 0, 100, 100);
    view->SetParent(panel);
    view->SetAlign(alClient);

    // The bevel takes 1 on each side of the 512 x 513 panel. TRect gives the right and bottom
    // edges, 511 and 512; QRect below gives the size, 510 x 511.
    EXPECT_EQ(view->BoundsRect(), Rect(1, 1, 511, 512));
    ASSERT_FALSE(view->resizes.empty());
    EXPECT_EQ(view->resizes.back(), Rect(0, 0, 510, 511));
    EXPECT_EQ(view->Widget()->geometry(), QRect(1, 1, 510, 511));
    EXPECT_EQ(view->Surface().Width(), 510);
    EXPECT_EQ(view->Surface().Height(), 511);
    // SetParent must not add a call, as it changes no size.
    EXPECT_EQ(onResize, 2);  // 100 x 100, then 510 x 511

    auto* frame = qobject_cast<QFrame*>(panel->Widget());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->frameWidth(), 1);
    EXPECT_EQ(frame->contentsRect(), QRect(1, 1, 510, 511));

    // Less 1 on each side again: 265 - 2 = 263 wide and 514 - 2 = 512 high.
    panel->SetBounds(528, 64, 265, 514);
    EXPECT_EQ(view->BoundsRect(), Rect(1, 1, 264, 513));
    EXPECT_EQ(view->resizes.back(), Rect(0, 0, 263, 512));

    // Moving the panel without resizing it leaves the view alone.
    const std::size_t before = view->resizes.size();
    panel->SetBounds(500, 60, 265, 514);
    EXPECT_EQ(view->resizes.size(), before);
}

TEST_F(ControlsTest, SetBoundsCallsResizeOnlyWhenTheSizeChanges) {
    auto* view = new SizedView(form);
    view->SetBounds(0, 0, 10, 20);
    view->SetBounds(5, 5, 10, 20);
    view->SetLeft(7);
    view->SetWidth(11);
    view->SetHeight(-3);  // a negative size counts as 0
    // Five calls but three entries: the second SetBounds and SetLeft only move the view.
    EXPECT_EQ(view->resizes, (std::vector<TRect>{Rect(0, 0, 10, 20), Rect(0, 0, 11, 20), Rect(0, 0, 11, 0)}));
}

TEST_F(ControlsTest, TabOrderSetsTheFocusChain) {
    auto* a = Make<TButton>(form, 0, 0, 10, 10, "a");
    auto* b = Make<TButton>(form, 20, 0, 10, 10, "b");
    auto* c = Make<TButton>(form, 40, 0, 10, 10, "c");
    auto* box = Make<TCheckBox>(form, 60, 0, 10, 10, "d");  // no tab order: goes last
    // The reverse of the order of creation, so the chain cannot come out right by chance.
    c->SetTabOrder(0);
    b->SetTabOrder(1);
    a->SetTabOrder(2);
    // The next widget that takes Tab focus.
    auto next = [](TControl* control) {
        // The chain is a ring that also holds widgets Tab passes over, hence the loop. It ends
        // because the buttons on the form do take Tab, and it is why the box leads back to the
        // first button.
        QWidget* w = control->Widget()->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus)) w = w->nextInFocusChain();
        return w;
    };
    EXPECT_EQ(next(c), b->Widget());
    EXPECT_EQ(next(b), a->Widget());
    EXPECT_EQ(next(a), box->Widget());
    EXPECT_EQ(next(box), c->Widget());
}

TEST_F(ControlsTest, RadioGroupTakesTabAtItsCheckedOrFirstButtonAndArrowsSkipDisabledOnes) {
    // Created out of order on purpose: a group that went by creation would offer "last" as its
    // first button.
    auto* last = Make<TRadioButton>(form, 200, 0, 60, 17, "last");
    auto* first = Make<TRadioButton>(form, 0, 0, 60, 17, "first");
    auto* middle = Make<TRadioButton>(form, 100, 0, 60, 17, "middle");
    first->SetTabOrder(0);
    middle->SetTabOrder(1);
    last->SetTabOrder(2);
    auto tabStops = [&] {
        std::vector<bool> stops;
        for (TRadioButton* r : {first, middle, last}) stops.push_back((r->Widget()->focusPolicy() & Qt::TabFocus) != 0);
        return stops;
    };
    // None checked: the first in tab order, though made last but one.
    middle->SetChecked(true);
    // Checking and unchecking leaves a group in which nothing is checked but which has been in
    // use, so the Tab stop has to return to the first button.
    middle->SetChecked(false);
    EXPECT_EQ(tabStops(), (std::vector<bool>{true, false, false}));
    last->SetChecked(true);
    EXPECT_EQ(tabStops(), (std::vector<bool>{false, false, true}));

    int clicks = 0;
    TObject* sender = nullptr;
    first->OnClick = Counter(&clicks, &sender);
    middle->SetEnabled(false);
    ShowActive();
    last->Widget()->setFocus();
    // Nothing follows "last" in tab order, so the key wraps to "first". The arrow checks the
    // button, moves the focus and counts as a click on it, with that button as Sender.
    QTest::keyClick(last->Widget(), Qt::Key_Right);  // round the end, past nothing
    EXPECT_TRUE(first->Checked());
    EXPECT_FALSE(last->Checked());
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(sender, first);
    EXPECT_EQ(QApplication::focusWidget(), first->Widget());
    // From "first" the next would be "middle", which is disabled, so the choice lands on "last"
    // and the Tab stop goes with it.
    QTest::keyClick(first->Widget(), Qt::Key_Right);  // over the disabled one
    EXPECT_TRUE(last->Checked());
    EXPECT_FALSE(middle->Checked());
    EXPECT_EQ(tabStops(), (std::vector<bool>{false, false, true}));
}

}  // namespace
