#pragma once
// TRadioButton: radio buttons that share a parent form one group: checking
// one unchecks the others. Setting Checked in code raises no click.
//
// Keyboard: the group is one stop of the Tab key, at its checked button (in
// that button's place in the tab order; at the first button of the group,
// in tab order, while none is checked). The arrow keys move the check, and
// the focus with it, to the previous (Left, Up) or next (Right, Down) enabled
// button of the group in tab order, round at the ends, as a click on it
// would: its OnClick runs. Screen readers are told of radio buttons with
// their checked state.
#include "WinControl.h"

class TRadioButton : public TWinControl {
public:
    explicit TRadioButton(TComponent* AOwner);
    bool Checked() const;
    void SetChecked(bool value);

protected:
    void CaptionChanged() override;
    QWidget* CreateWidget(QWidget* parentWidget) override;
    void WidgetCreated() override;

private:
    friend class RadioButtonWidget;
    void MoveCheck(int step);  // an arrow key on our widget
    // The radio buttons of our group with widgets, in tab order.
    std::vector<TRadioButton*> Group() const;
    // Only the group's checked button (or its first) takes the Tab key.
    void UpdateTabStops();
    bool checked_ = false;
};
