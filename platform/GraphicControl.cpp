#include "GraphicControl.h"

#include <QEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointF>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "WaylandPresenter.h"
#include "X11Presenter.h"

namespace {

// Above this many separate areas a screen update sends their bounding box.
constexpr std::size_t kMaxAreas = 32;
// On Wayland the program copies the areas into the surface's buffers itself:
// a frame's many small areas (a spectrum's changed strips and dots) cost far
// less than their bounding box, most of the control, twice over.
constexpr std::size_t kMaxWaylandAreas = 4096;

bool Covers(const TRect& outer, const TRect& inner) {
    return inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
           inner.Bottom <= outer.Bottom;
}

TRect Union(const TRect& a, const TRect& b) {
    return Rect(std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
                std::max(a.Bottom, b.Bottom));
}

}  // namespace

// Shows a graphic control's surface. Paint runs from here when the
// platform asks for a repaint; plain canvas drawing only sends pixels.
//
// On X11 (when there is a presenter) the widget has an X window of its own
// that Qt does not paint (WA_PaintOnScreen): the presenter puts the
// control's surface there. The window's ancestors and siblings stay
// without windows of their own.
class GraphicControlWidget : public QWidget {
public:
    GraphicControlWidget(TGraphicControl* control, QWidget* parent, TX11Presenter* presenter,
                         TWaylandPresenter* wayland)
        : QWidget(parent), control_(control), presenter_(presenter), wayland_(wayland) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        if (presenter_ != nullptr || wayland_ != nullptr) {
            setAttribute(Qt::WA_DontCreateNativeAncestors);
            setAttribute(Qt::WA_NativeWindow);
            setAttribute(Qt::WA_PaintOnScreen);
        }
    }

    QPaintEngine* paintEngine() const override {
        return testAttribute(Qt::WA_PaintOnScreen) ? nullptr : QWidget::paintEngine();
    }

protected:
    void paintEvent(QPaintEvent* event) override { Repaint(event->region()); }

    bool event(QEvent* event) override {
        switch (event->type()) {
            case QEvent::Show:
                control_->paintPending_ = true;
                if (wayland_ != nullptr) WatchMainWindow();
                break;
            case QEvent::Hide:
                control_->CancelSend();
                control_->canvasUpdatePending_ = false;
                control_->pendingAreas_.clear();
                control_->pendingMerged_ = false;
                break;
            case QEvent::WinIdChange:
                WindowMade();
                break;
            default:
                break;
        }
        return QWidget::event(event);
    }

    // Exposes of our own X window: the window system asks for the picture again.
    // The expose that shows the area a resize added is part of that resize,
    // which has asked for its repaint already.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && watched == mainWindow_ && mainWindow_->isExposed() &&
            wayland_ != nullptr && isVisible()) {
            Repaint(QRegion(rect()));
            return false;
        }
        if (event->type() != QEvent::Expose || watched != windowHandle() || !windowHandle()->isExposed())
            return false;
        if (control_->grownTo_.X > 0 && control_->grownTo_ == Point(width(), height())) {
            control_->grownTo_ = Point(0, 0);
            return false;
        }
        control_->grownTo_ = Point(0, 0);
        control_->paintPending_ = true;
        return false;
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) pressed_ = true;
        QWidget::mousePressEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
        pressed_ = false;
        if (click) control_->Click();
        else QWidget::mouseReleaseEvent(event);
    }

private:
    // What a paint event does: Paint if a repaint is due, then the picture
    // to the screen (what was drawn, and `region`).
    void Repaint(const QRegion& region) {
        control_->PaintRequested();
        const TPixelSurface& surface = control_->surface_;
        if (surface.Width() <= 0 || surface.Height() <= 0) return;
        if (wayland_ != nullptr && control_->wayland_ == nullptr) WaylandMade();
        if (control_->presenter_ != nullptr || control_->wayland_ != nullptr) control_->Present(region);
        else control_->PaintScaled(this, region);
    }

    // On Wayland Qt (6.4) sends our window no expose of its own when the
    // main window is first shown, unless the compositor's first configure
    // changes the main window's frame (a kiosk shell's full screen does; a
    // desktop's shell, which lets the window keep its size, does not): our
    // sub-surface would never be painted, nor repainted after Invalidate.
    // Its picture goes with each expose of the main window instead; the
    // sub-surface shows once the main window does.
    void WatchMainWindow() {
        QWindow* main = window() != nullptr ? window()->windowHandle() : nullptr;
        if (main == nullptr || main == mainWindow_) return;
        if (mainWindow_ != nullptr) mainWindow_->removeEventFilter(this);
        mainWindow_ = main;
        mainWindow_->installEventFilter(this);
    }

    // Our X window exists now: put the surface there if the presenter can,
    // or else let Qt paint it after all.
    void WindowMade() {
        if (presenter_ == nullptr) return;
        if (windowHandle() != nullptr && watched_ != windowHandle()) {
            watched_ = windowHandle();
            watched_->installEventFilter(this);
        }
        const bool direct = internalWinId() != 0 && presenter_->Suits(internalWinId());
        if (!direct) setAttribute(Qt::WA_PaintOnScreen, false);
        control_->UsePresenter(direct ? presenter_ : nullptr);
    }

    // On Wayland: our window's surface can take the presenter's buffers, or
    // Qt paints it after all (a device pixel ratio that is no whole number).
    void WaylandMade() {
        const QWindow* window = windowHandle();
        if (wayland_->Suits(window)) {
            control_->UseWayland(wayland_);
        } else if (window != nullptr && window->handle() != nullptr && window->isExposed()) {
            wayland_ = nullptr;
            setAttribute(Qt::WA_PaintOnScreen, false);
            update();
        }
    }

    TGraphicControl* control_;
    TX11Presenter* presenter_;
    TWaylandPresenter* wayland_;
    QWindow* watched_ = nullptr;
    QPointer<QWindow> mainWindow_;  // the main window's, whose exposes are ours too (Wayland)
    bool pressed_ = false;
};

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner), canvas_(surface_) {
    SetAccessibleRole(arGraphic);
    canvas_.SetOnChange(&TGraphicControl::SurfaceChanged, this);
    canvas_.SetOnChanging(&TGraphicControl::SurfaceChanging, this);
}

TGraphicControl::~TGraphicControl() {
    CancelSend();
    // The widget reads our surface; it goes first.
    DestroyWidget();
    if (wayland_ != nullptr) wayland_->FreeTarget(target_);
    wayland_ = nullptr;
    target_ = nullptr;
    canvas_.SetOnChange(nullptr, nullptr);
    canvas_.SetOnChanging(nullptr, nullptr);
}

QWidget* TGraphicControl::CreateWidget(QWidget* parentWidget) {
    CancelSend();
    presenter_ = nullptr;
    canvasUpdatePending_ = false;
    pendingAreas_.clear();
    pendingMerged_ = false;
    if (wayland_ != nullptr) wayland_->FreeTarget(target_);
    wayland_ = nullptr;
    target_ = nullptr;
    TX11Presenter* x11 = TX11Presenter::Instance();
    return new GraphicControlWidget(this, parentWidget, x11, x11 == nullptr ? TWaylandPresenter::Instance() : nullptr);
}

void TGraphicControl::UseWayland(TWaylandPresenter* presenter) {
    CancelSend();
    wayland_ = presenter;
    target_ = presenter->NewTarget();
    pendingAreas_.assign(1, Rect(0, 0, surface_.Width(), surface_.Height()));
}

void TGraphicControl::UsePresenter(TX11Presenter* presenter) {
    CancelSend();
    presenter_ = presenter;
    // The surface's pixels move into memory the X server reads (once).
    if (presenter_ != nullptr) surface_.SetMemory(presenter_);
}

void TGraphicControl::SetParent(TWinControl* parent) {
    TControl::SetParent(parent);
    Invalidate();
}

void TGraphicControl::SetBounds(int left, int top, int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    const bool sized = width != Width() || height != Height();
    // Our X window shows the area it gains in an expose of its own.
    if (presenter_ != nullptr && sized && (width > Width() || height > Height())) grownTo_ = Point(width, height);
    if (sized) surface_.Resize(width, height, ColorToRGB(Color()));
    TControl::SetBounds(left, top, width, height);
    if (sized) Invalidate();
}

void TGraphicControl::Invalidate() {
    paintPending_ = true;
    if (Widget()) Widget()->update();
}

void TGraphicControl::Shown() {
    if (showCounter_) showCounter_->fetch_add(1, std::memory_order_relaxed);
}

void TGraphicControl::SurfaceChanging(void* self) {
    auto* control = static_cast<TGraphicControl*>(self);
    // Only a surface that the X server reads itself has to wait for it.
    if (control->presenter_ == nullptr || control->surface_.Memory() != control->presenter_) return;
    if (control->presenter_->WaitUntilRead() && control->waitCounter_)
        control->waitCounter_->fetch_add(1, std::memory_order_relaxed);
}

void TGraphicControl::SurfaceChanged(void* self, const TRect& area) {
    auto* control = static_cast<TGraphicControl*>(self);
    QWidget* widget = control->Widget();
    if (!widget || !widget->isVisible()) return;
    if (control->presenter_ != nullptr || control->wayland_ != nullptr) {
        control->AddPending(area);
        // They all go once the user-interface thread is about to wait, put
        // by the presenter's call back: no paint event (Qt's repaint
        // machinery for every frame cost more than the put). Inside Paint
        // the paint event that called it puts them, with what it asks for.
        if (!control->canvasUpdatePending_ && !control->painting_) {
            control->canvasUpdatePending_ = true;
            if (control->presenter_ != nullptr) control->presenter_->SendSoon(&TGraphicControl::SendPending, control);
            else control->wayland_->SendSoon(&TGraphicControl::SendPending, control);
        }
        return;
    }
    if (control->painting_) {
        // The paint event that called Paint shows this too (PaintScaled).
        TRect& painted = control->paintedArea_;
        painted = painted.IsEmpty() ? area : Union(painted, area);
        return;
    }
    TRect& pending = control->pendingArea_;
    if (control->canvasUpdatePending_ && Covers(pending, area)) return;
    // Only the area drawn in goes to the screen again.
    pending = control->canvasUpdatePending_ ? Union(pending, area) : area;
    control->canvasUpdatePending_ = true;
    widget->update(QRect(pending.Left, pending.Top, pending.Width(), pending.Height()));
}

void TGraphicControl::AddPending(const TRect& area) {
    // Each area drawn goes to the screen on its own, once the messages are
    // handled: a frame that changes a few places sends only those. Beyond
    // kMaxAreas they go as the one rectangle that holds them all, which
    // every later area of this update then widens.
    // On Wayland (kMaxWaylandAreas) they are kept as they come: looking for
    // one that covers another would cost more than copying both.
    std::vector<TRect>& areas = pendingAreas_;
    const bool wayland = wayland_ != nullptr;
    if (pendingMerged_ && !areas.empty()) {
        areas.front() = Union(areas.front(), area);
    } else if (!wayland && std::any_of(areas.begin(), areas.end(), [&](const TRect& a) { return Covers(a, area); })) {
        return;  // on its way already
    } else if (areas.size() < (wayland ? kMaxWaylandAreas : kMaxAreas)) {
        areas.push_back(area);
    } else {
        TRect all = area;
        for (const TRect& a : areas) all = Union(all, a);
        areas.assign(1, all);
        pendingMerged_ = true;
    }
}

bool TGraphicControl::FollowScale() {
    QWidget* widget = Widget();
    const double ratio = widget != nullptr ? widget->devicePixelRatioF() : 1.0;
    // On Wayland the presenter's buffers hold the enlarged picture.
    if (wayland_ != nullptr) return scaled_.Configure(ratio, surface_.Width(), surface_.Height(), false);
    if (presenter_ != nullptr && ratio == 1.0) {
        // 1:1 on X11: the X server reads the surface itself, no copy.
        if (surface_.Memory() == presenter_) return false;
        scaled_.Configure(1.0, 0, 0);
        surface_.SetMemory(presenter_);
        return true;
    }
    if (presenter_ != nullptr) {
        // The X server reads the enlarged picture; the surface is ours alone.
        if (surface_.Memory() != nullptr) surface_.SetMemory(nullptr);
        if (scaled_.Pixels().Memory() != presenter_) {
            scaled_.Pixels().SetMemory(presenter_);
            scaled_.Configure(ratio, surface_.Width(), surface_.Height());
            return true;
        }
    }
    return scaled_.Configure(ratio, surface_.Width(), surface_.Height());
}

bool TGraphicControl::ShowsScaled() const {
    return presenter_ == nullptr || surface_.Memory() != static_cast<TPixelMemory*>(presenter_);
}

void TGraphicControl::PaintScaled(QWidget* widget, const QRegion& region) {
    // What Paint drew beyond the area asked for is shown by a paint event of
    // its own right after this one.
    if (!paintedArea_.IsEmpty()) {
        const TRect& p = paintedArea_;
        const QRegion beyond = QRegion(p.Left, p.Top, p.Width(), p.Height()) - region;
        if (!beyond.isEmpty()) widget->update(beyond);
        paintedArea_ = TRect{};
    }
    if (FollowScale()) {
        scaled_.Update(surface_, Rect(0, 0, surface_.Width(), surface_.Height()));
        if (region != QRegion(widget->rect())) widget->update();
    } else {
        for (const QRect& r : region) scaled_.Update(surface_, Rect(r.left(), r.top(), r.right() + 1, r.bottom() + 1));
    }
    Shown();
    // The enlarged pixels, no copy; Qt's painting is clipped to the region.
    const TPixelSurface& pixels = scaled_.Pixels();
    QImage image(reinterpret_cast<const uchar*>(pixels.Bits()), pixels.Width(), pixels.Height(),
                 static_cast<qsizetype>(pixels.Stride()) * 4, QImage::Format_RGB32);
    image.setDevicePixelRatio(scaled_.Ratio());
    QPainter painter(widget);
    painter.drawImage(QPointF(0, 0), image);
}

void TGraphicControl::SendPending(void* self) {
    auto* control = static_cast<TGraphicControl*>(self);
    if (!control->canvasUpdatePending_) return;  // a paint event sent them already
    control->canvasUpdatePending_ = false;
    QWidget* widget = control->Widget();
    if (widget != nullptr && widget->isVisible()) control->Present(QRegion());
}

void TGraphicControl::CancelSend() {
    if (presenter_ != nullptr) presenter_->Cancel(this);
    if (wayland_ != nullptr) wayland_->Cancel(this);
    canvasUpdatePending_ = false;
}

void TGraphicControl::TakeAsked(const QRegion& region) {
    std::vector<TRect>& areas = pendingAreas_;
    if (FollowScale()) {
        areas.assign(1, Rect(0, 0, surface_.Width(), surface_.Height()));
        return;
    }
    const std::size_t drawn = areas.size();
    for (const QRect& r : region) {
        const TRect asked = Rect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
        const auto first = areas.begin(), last = areas.begin() + static_cast<std::ptrdiff_t>(drawn);
        if (std::none_of(first, last, [&](const TRect& a) { return Covers(a, asked); })) areas.push_back(asked);
    }
}

void TGraphicControl::Present(const QRegion& region) {
    QWidget* widget = Widget();
    if ((presenter_ == nullptr && wayland_ == nullptr) || widget == nullptr) return;
    // The areas drawn in (also by Paint, when a paint event called it), and
    // whatever else the paint is for (an expose, say); an area sent twice
    // costs only its copy. After a change of scale or size, all of it.
    std::vector<TRect>& areas = pendingAreas_;
    TakeAsked(region);
    if (wayland_ != nullptr) {
        const bool sent = !areas.empty() &&
                          wayland_->Show(target_, widget->windowHandle(), surface_, scaled_, areas.data(), areas.size());
        areas.clear();
        pendingMerged_ = false;
        if (sent) Shown();
        return;
    }
    if (areas.size() > kMaxAreas) {
        TRect all = areas.front();
        for (const TRect& a : areas) all = Union(all, a);
        areas.assign(1, all);
    }
    bool sent = false;
    if (!areas.empty() && ShowsScaled()) {
        // The enlarged picture is memory the X server reads: written once it has read the last one.
        if (presenter_->WaitUntilRead() && waitCounter_) waitCounter_->fetch_add(1, std::memory_order_relaxed);
        deviceAreas_.clear();
        for (const TRect& a : areas) {
            const TRect d = scaled_.Update(surface_, a);
            if (!d.IsEmpty()) deviceAreas_.push_back(d);
        }
        sent = !deviceAreas_.empty() &&
               presenter_->Put(widget->internalWinId(), scaled_.Pixels(), deviceAreas_.data(), deviceAreas_.size());
    } else if (!areas.empty()) {
        sent = presenter_->Put(widget->internalWinId(), surface_, areas.data(), areas.size());
    }
    areas.clear();
    pendingMerged_ = false;
    if (sent) Shown();
}

void TGraphicControl::PaintRequested() {
    canvasUpdatePending_ = false;
    if (!paintPending_ || painting_) return;
    paintPending_ = false;
    painting_ = true;
    ++paintCount_;
    Paint();
    painting_ = false;
}
