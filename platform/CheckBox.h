#pragma once
// TCheckBox: a check box. A user's click toggles Checked and then runs
// OnClick; setting Checked in code raises no click.
#include "WinControl.h"

class TCheckBox : public TWinControl {
public:
    explicit TCheckBox(TComponent* AOwner);
    bool Checked() const;
    void SetChecked(bool value);

protected:
    void CaptionChanged() override;
    QWidget* CreateWidget(QWidget* parentWidget) override;

private:
    bool checked_ = false;
};
