#pragma once
// TGraphicControl: a control that draws itself on its Canvas.
//
// The Canvas can be used at any time, not only while painting: it draws on a
// surface the size of the control, and whatever is drawn there reaches the
// screen at the next screen update without a call to Paint. A repaint request
// from the platform (first show, resize, uncover, or Invalidate, which a
// change of Enabled makes) calls Paint, which draws on the same surface.
// A size change keeps the shared area of the surface and fills new pixels
// with the control's Color.
#include "Canvas.h"
#include "Control.h"
#include "PixelSurface.h"

class TGraphicControl : public TControl {
public:
    explicit TGraphicControl(TComponent* AOwner);
    ~TGraphicControl() override;

    TCanvas* Canvas() { return &canvas_; }
    const TPixelSurface& Surface() const { return surface_; }

    void SetParent(TWinControl* parent) override;
    void SetBounds(int left, int top, int width, int height) override;
    void Invalidate() override;

    // Number of times the platform has asked for a repaint (for tests and
    // diagnostics; costs nothing).
    unsigned long PaintCount() const { return paintCount_; }
    // Number of times the surface was put on the screen (every paint event,
    // with or without Paint; for measuring the refresh rate; costs nothing).
    unsigned long ShowCount() const { return showCount_; }

protected:
    virtual void Paint() {}
    QWidget* CreateWidget(QWidget* parentWidget) override;

private:
    static void SurfaceChanged(void* self, const TRect& area);
    void PaintRequested();  // from the native widget's paint event
    TPixelSurface surface_;
    TCanvas canvas_;
    bool paintPending_ = true;
    bool painting_ = false;
    bool canvasUpdatePending_ = false;  // a screen update for canvas drawing is on its way
    TRect pendingArea_;                 // ... for this area
    unsigned long paintCount_ = 0;
    unsigned long showCount_ = 0;
    friend class GraphicControlWidget;
};
