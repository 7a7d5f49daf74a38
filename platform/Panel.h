#pragma once
// TPanel: a container with a raised bevel 1 pixel wide and no border; its
// client area (where alClient children go) is its area inside the bevel.
#include "WinControl.h"

class TPanel : public TWinControl {
public:
    explicit TPanel(TComponent* AOwner);
    static constexpr int BevelWidth = 1;
    TRect ClientRect() const override {
        return Rect(BevelWidth, BevelWidth, Width() - BevelWidth, Height() - BevelWidth);
    }

protected:
    void CaptionChanged() override;
    QWidget* CreateWidget(QWidget* parentWidget) override;
};
