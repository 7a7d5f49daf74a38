#pragma once
// TRadioButton: radio buttons that share a parent form one group: checking
// one unchecks the others. Setting Checked in code raises no click.
#include "WinControl.h"

class TRadioButton : public TWinControl {
public:
    explicit TRadioButton(TComponent* AOwner);
    bool Checked() const;
    void SetChecked(bool value);

protected:
    void CaptionChanged() override;
    QWidget* CreateWidget(QWidget* parentWidget) override;

private:
    bool checked_ = false;
};
