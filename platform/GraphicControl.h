#pragma once
// TGraphicControl: a control that draws itself on its Canvas.
//
// The Canvas can be used at any time, not only while painting: it draws on a
// surface the size of the control, and whatever is drawn there reaches the
// screen soon after (once the user-interface thread handles its messages)
// without a call to Paint; only the areas drawn in are sent again. A repaint
// request calls Paint, which draws on the same surface: the first show, a
// resize, Invalidate (which a change of Enabled makes), and, on X11, the
// window system asking for the control's picture again because it had none
// (the control uncovered on a server that keeps no copy of covered windows).
// Where the window system keeps the pictures of covered windows itself (a
// compositing desktop, Wayland), uncovering asks for nothing and calls no
// Paint. A size change keeps the shared area of the surface and fills new
// pixels with the control's Color.
//
// On X11 the control has an X window of its own and its surface is memory
// shared with the X server (TX11Presenter): drawing goes to the screen with
// no copy in the program, and without a paint event (the areas drawn in are
// put once the user-interface thread is about to wait). Elsewhere Qt paints
// it from the surface.
#include <atomic>
#include <cstdint>
#include <vector>

#include "Canvas.h"
#include "Control.h"
#include "PixelSurface.h"

class QRegion;
class TX11Presenter;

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
    // Counts in `counter` every time the surface is sent to the screen (the
    // program's diagnostics counters; nullptr: not).
    void CountShowsIn(std::atomic<std::uint64_t>* counter) { showCounter_ = counter; }
    // Counts in `counter` every time drawing had to wait for the X server
    // to read the picture sent before (nullptr: not).
    void CountScreenWaitsIn(std::atomic<std::uint64_t>* counter) { waitCounter_ = counter; }

protected:
    virtual void Paint() {}
    QWidget* CreateWidget(QWidget* parentWidget) override;

private:
    static void SurfaceChanging(void* self);
    static void SurfaceChanged(void* self, const TRect& area);
    void PaintRequested();  // from the native widget's paint event
    void UsePresenter(TX11Presenter* presenter);
    void Present(const QRegion& region);  // sends what a paint event asks for (X11)
    static void SendPending(void* self);  // the presenter's call back: sends what was drawn (X11)
    void CancelSend();  // what SendPending would have sent goes with the next send or paint event
    void Shown();
    TPixelSurface surface_;
    TCanvas canvas_;
    TX11Presenter* presenter_ = nullptr;  // while the widget puts our surface on its X window
    bool paintPending_ = true;
    bool painting_ = false;
    bool canvasUpdatePending_ = false;  // a screen update for canvas drawing is on its way
    TRect pendingArea_;                 // ... for this area (Qt painting)
    std::vector<TRect> pendingAreas_;   // ... for these areas (X11)
    bool pendingMerged_ = false;        // ... merged into one, pendingAreas_'s only entry
    TPoint grownTo_;                    // the size of the last resize that made our X window larger
    unsigned long paintCount_ = 0;
    std::atomic<std::uint64_t>* showCounter_ = nullptr;
    std::atomic<std::uint64_t>* waitCounter_ = nullptr;
    friend class GraphicControlWidget;
};
