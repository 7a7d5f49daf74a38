// The main window by keyboard alone (Tab, Shift+Tab, the arrow keys, Space)
// and what it tells screen readers, against the recording fake of the sound
// library.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QWidget>
#include <fstream>
#include <string>
#include <vector>

#include "Application.h"
#include "Button.h"
#include "CheckBox.h"
#include "FModTimeGraph.h"
#include "FmodFake.h"
#include "FmodSpectrum.h"
#include "MainForm.h"
#include "MainWindowHarness.h"
#include "MessageLoopWaits.h"
#include "Panel.h"
#include "RadioButton.h"
#include "TempDir.h"
#include "Timer.h"

namespace {

class MainWindowKeyboard : public ::testing::Test {
protected:
    void SetUp() override {
        fmodfake::Reset();
        mainwindow::CreateWindow();
        Form1->Timer1->OnTimer = nullptr;  // nothing to draw here
        Form1->Show();
        ASSERT_NO_FATAL_FAILURE(Activate());
    }
    // The window is the active one, with a focused control (after a modal
    // dialog, too).
    static void Activate() {
        Form1->Widget()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form1->Widget()));
        ASSERT_TRUE(WaitUntil([] { return QApplication::focusWidget() != nullptr; }));
    }
    void TearDown() override {
        if (Form1) FreeAndNil(Form1);
    }

    // The name of the control that has the keyboard focus ("" for none of them).
    static std::string Focused() {
        QWidget* focus = QApplication::focusWidget();
        for (int i = 0; i < Form1->ComponentCount(); ++i)
            if (auto* control = dynamic_cast<TControl*>(Form1->Components(i)); control && control->Widget() == focus)
                return control->Name;
        return "";
    }
    // Presses a key on the focused control, as the user does.
    static void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, key, modifiers);
        Pump(10);
    }
    // The controls that Tab reaches from the focused one until it comes back.
    static std::vector<std::string> TabRound(Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const std::string start = Focused();
        std::vector<std::string> seen;
        for (int i = 0; i < 20; ++i) {
            Press(Qt::Key_Tab, modifiers);
            seen.push_back(Focused());
            if (seen.back() == start) break;
        }
        return seen;
    }
    static std::vector<bool> Checks() {
        return {Form1->RadioButton1->Checked(), Form1->RadioButton2->Checked(), Form1->RadioButton3->Checked()};
    }
    testsupport::TempDir dir_{"keyboard"};
};

TEST_F(MainWindowKeyboard, TabWalksTheLaidOutOrderWithTheRadioGroupAsOneStopAtItsCheckedButton) {
    // At start Play and Stop are disabled, "Both" (tab order 7) is checked.
    EXPECT_EQ(Focused(), "Button1");
    EXPECT_EQ(TabRound(), (std::vector<std::string>{"Button4", "CheckBox1", "RadioButton3", "CheckBox2", "CheckBox3",
                                                    "Button5", "Button1"}));
    // After a load Play and Stop take their places; with "Spectrum" checked
    // (tab order 4) the group's stop is there.
    const std::string wav = dir_.file("tone.wav");
    std::ofstream(wav) << "x";
    mainwindow::Open(wav);
    ASSERT_TRUE(Form1->Button2->Enabled());
    Form1->RadioButton1->SetChecked(true);
    ASSERT_NO_FATAL_FAILURE(Activate());
    Form1->Button1->Widget()->setFocus();
    ASSERT_TRUE(WaitUntil([] { return Focused() == "Button1"; }));
    const std::vector<std::string> forward = {"Button2",   "Button3",   "Button4", "RadioButton1", "CheckBox1",
                                              "CheckBox2", "CheckBox3", "Button5", "Button1"};
    EXPECT_EQ(TabRound(), forward);
    // Shift+Tab goes the same way back.
    std::vector<std::string> backward(forward.rbegin() + 1, forward.rend());
    backward.push_back("Button1");
    EXPECT_EQ(TabRound(Qt::ShiftModifier), backward);
}

TEST_F(MainWindowKeyboard, ArrowKeysMoveTheCheckRoundTheGroupAndTabGoesOnFromThere) {
    Press(Qt::Key_Tab);
    Press(Qt::Key_Tab);
    Press(Qt::Key_Tab);
    ASSERT_EQ(Focused(), "RadioButton3");
    struct Step {
        Qt::Key key;
        const char* focused;
        std::vector<bool> checks;
    } const steps[] = {
        {Qt::Key_Left, "RadioButton2", {false, true, false}},  {Qt::Key_Up, "RadioButton1", {true, false, false}},
        {Qt::Key_Left, "RadioButton3", {false, false, true}},  {Qt::Key_Right, "RadioButton1", {true, false, false}},
        {Qt::Key_Down, "RadioButton2", {false, true, false}},
    };
    for (const Step& step : steps) {
        Press(step.key);
        EXPECT_EQ(Focused(), step.focused);
        EXPECT_EQ(Checks(), step.checks);
    }
    // "Other" (tab order 5) is the group's stop now: Tab goes on to the
    // scale box (6), Shift+Tab from there comes back to "Other".
    Press(Qt::Key_Tab);
    EXPECT_EQ(Focused(), "CheckBox1");
    Press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(Focused(), "RadioButton2");
    // Space on a checked radio button leaves the group as it is.
    Press(Qt::Key_Space);
    EXPECT_EQ(Checks(), (std::vector<bool>{false, true, false}));
}

TEST_F(MainWindowKeyboard, TabTabSpaceSwitchesTheScaleBoxWithItsHandler) {
    Press(Qt::Key_Tab);
    Press(Qt::Key_Tab);
    ASSERT_EQ(Focused(), "CheckBox1");
    Press(Qt::Key_Space);
    EXPECT_FALSE(Form1->CheckBox1->Checked());
    EXPECT_FALSE(FmodSpectrum->FLogScale);
    EXPECT_EQ(Checks(), (std::vector<bool>{false, false, true}));
}

TEST_F(MainWindowKeyboard, ScreenReadersAreToldEachControlsKindNameAndState) {
    struct Row {
        TControl* control;
        QAccessible::Role role;
        const char* name;
        bool checked;
    } const rows[] = {
        {Form1, QAccessible::Window, "Kelvara", false},
        {Form1->Button1, QAccessible::Button, "Open", false},
        {Form1->Button3, QAccessible::Button, "Stop", false},
        {Form1->RadioButton1, QAccessible::RadioButton, "Spectrum", false},
        {Form1->RadioButton2, QAccessible::RadioButton, "Other", false},
        {Form1->RadioButton3, QAccessible::RadioButton, "Both", true},
        {Form1->CheckBox1, QAccessible::CheckBox, "ON=Log Scale; OFF = Linear Scale", true},
        {Form1->pnlSpectrum, QAccessible::Pane, "", false},
        {FmodSpectrum, QAccessible::Graphic, "Spectrum", false},
        {FmodTimeGraph, QAccessible::Graphic, "Time graph", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.control->Name.empty() ? r.name : r.control->Name);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(r.control->Widget());
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), r.role);
        EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), r.name);
        EXPECT_EQ(iface->state().checked, r.checked);
    }
    for (TControl* view : {static_cast<TControl*>(FmodSpectrum), static_cast<TControl*>(FmodTimeGraph)})
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(view->Widget())->text(QAccessible::Description).isEmpty());
    // The checked state follows the group.
    Form1->RadioButton1->SetChecked(true);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(Form1->RadioButton1->Widget())->state().checked);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(Form1->RadioButton3->Widget())->state().checked);
}

}  // namespace
