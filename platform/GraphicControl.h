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
// Drawing inside Paint reaches the screen like any other drawing: a repaint
// for part of the control (an uncover of part of it) shows the whole of
// what Paint drew, not only the part asked for, so no piece of an older
// picture is left beside the new one.
//
// The surface is in logical pixels, the control's Width x Height, whatever
// the screen's device pixel ratio (QT_SCALE_FACTOR, Xft.dpi, a Wayland
// output's scale). On a screen with another ratio the picture is enlarged
// while it goes to the screen (TScaledSurface): logical column x fills the
// device columns from round(x * ratio) to round((x + 1) * ratio), rows
// alike, halves rounded up. At an integer ratio every logical pixel is an
// exact block of ratio x ratio device pixels; at a fractional ratio (1.25,
// 1.5, 1.75) each is a block of the whole number of device pixels just
// below or above the ratio, by that fixed rule, the same in every frame and
// for any area sent alone: nearest columns and rows keep a one-pixel bar or
// dot one crisp pixel wide (a filter would blur it over two and mix the
// colours of neighbouring bands), and the picture fills the control's
// native window, which Qt sizes round(Width * ratio), exactly.
//
// On X11 the control has an X window of its own and the pixels it shows
// are memory shared with the X server (TX11Presenter), at every ratio: at 1
// that memory is the surface itself (drawing goes to the screen with no
// copy in the program); at any other ratio it holds the enlarged picture,
// written from the areas drawn in as they are sent. Either way they go
// without a paint event (the areas drawn in are put once the user-interface
// thread is about to wait). On Wayland the control's window is a
// sub-surface whose buffers TWaylandPresenter fills the same way, paced by
// the compositor's frame callbacks (at a whole-number ratio; at another,
// which Qt 6.4 gives on Wayland only through QT_SCALE_FACTOR, Qt paints
// it). Qt 6.4 does not always send a sub-surface's window exposes of its
// own, so there each expose of the main window is the control's too: a
// repaint request, if one is due, and the whole picture sent again. Elsewhere (the offscreen platform) Qt paints the control from its
// enlarged, opaque copy (0xFFRRGGBB: a window with an alpha channel would
// show 0x00RRGGBB as transparent).
#include <atomic>
#include <cstdint>
#include <vector>

#include "Canvas.h"
#include "Control.h"
#include "PixelSurface.h"
#include "ScaledSurface.h"

class QRegion;
class QWidget;
class TX11Presenter;
class TWaylandPresenter;
struct TWaylandTarget;

class TGraphicControl : public TControl {
public:
    explicit TGraphicControl(TComponent* AOwner);
    ~TGraphicControl() override;

    TCanvas* Canvas() { return &canvas_; }
    const TPixelSurface& Surface() const { return surface_; }

    void SetParent(TWinControl* parent) override;
    void SetBounds(int left, int top, int width, int height) override;
    void Invalidate() override;

    // The device pixel ratio the control was last shown at (1 before that).
    double DevicePixelRatio() const { return scaled_.Ratio(); }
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
    void Present(const QRegion& region);  // sends what a paint event asks for (X11, Wayland)
    void UseWayland(TWaylandPresenter* presenter);
    // Adds what a paint event asks for to pendingAreas_ (all after a change of scale or size).
    void TakeAsked(const QRegion& region);
    static void SendPending(void* self);  // the presenter's call back: sends what was drawn (X11)
    void CancelSend();  // what SendPending would have sent goes with the next send or paint event
    // Takes the widget's device pixel ratio and the surface's size; true when
    // either changed, so that the whole picture has to be sent again.
    bool FollowScale();
    // Whether the screen shows scaled_ rather than the surface itself.
    bool ShowsScaled() const;
    // Qt painting: the enlarged, opaque picture for what a paint event asks for.
    void PaintScaled(QWidget* widget, const QRegion& region);
    void AddPending(const TRect& area);
    void Shown();
    TPixelSurface surface_;
    TCanvas canvas_;
    TScaledSurface scaled_;              // the picture in device pixels, where the screen shows that
    std::vector<TRect> deviceAreas_;     // the device areas of one put (kept: a frame allocates nothing)
    TRect paintedArea_;                  // what Paint drew in (Qt painting)
    TX11Presenter* presenter_ = nullptr;  // while the widget puts our surface on its X window
    TWaylandPresenter* wayland_ = nullptr;  // while it attaches our pictures to its Wayland surface
    TWaylandTarget* target_ = nullptr;      // ... what it keeps of them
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
