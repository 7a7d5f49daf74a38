#pragma once
// TButton: a push button. An '&' in the caption underlines the next letter
// and makes Alt+letter click the button (not while it is disabled).
#include "WinControl.h"

class TButton : public TWinControl {
public:
    explicit TButton(TComponent* AOwner);

protected:
    void CaptionChanged() override;
    QWidget* CreateWidget(QWidget* parentWidget) override;
};
