#include "GraphicControl.h"

#include <QEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>

// Shows a graphic control's surface. Paint runs from here when the
// platform asks for a repaint; plain canvas drawing only blits.
class GraphicControlWidget : public QWidget {
public:
    GraphicControlWidget(TGraphicControl* control, QWidget* parent) : QWidget(parent), control_(control) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        control_->PaintRequested();
        const TPixelSurface& surface = control_->surface_;
        if (surface.Width() <= 0 || surface.Height() <= 0) return;
        ++control_->showCount_;
        // Wraps the pixels, no copy: 0x00RRGGBB is RGB32 with the alpha ignored.
        const QImage image(reinterpret_cast<const uchar*>(surface.Bits()), surface.Width(), surface.Height(),
                           static_cast<qsizetype>(surface.Width()) * 4, QImage::Format_RGB32);
        QPainter painter(this);
        const QRect area = event->rect();
        painter.drawImage(area.topLeft(), image, area);
    }

    bool event(QEvent* event) override {
        if (event->type() == QEvent::Show) control_->paintPending_ = true;
        if (event->type() == QEvent::Hide) control_->canvasUpdatePending_ = false;
        return QWidget::event(event);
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
    TGraphicControl* control_;
    bool pressed_ = false;
};

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner), canvas_(surface_) {
    canvas_.SetOnChange(&TGraphicControl::SurfaceChanged, this);
}

TGraphicControl::~TGraphicControl() {
    // The widget reads our surface; it goes first.
    DestroyWidget();
    canvas_.SetOnChange(nullptr, nullptr);
}

QWidget* TGraphicControl::CreateWidget(QWidget* parentWidget) { return new GraphicControlWidget(this, parentWidget); }

void TGraphicControl::SetParent(TWinControl* parent) {
    TControl::SetParent(parent);
    Invalidate();
}

void TGraphicControl::SetBounds(int left, int top, int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    const bool sized = width != Width() || height != Height();
    if (sized) surface_.Resize(width, height, ColorToRGB(Color()));
    TControl::SetBounds(left, top, width, height);
    if (sized) Invalidate();
}

void TGraphicControl::Invalidate() {
    paintPending_ = true;
    if (Widget()) Widget()->update();
}

void TGraphicControl::SurfaceChanged(void* self, const TRect& area) {
    auto* control = static_cast<TGraphicControl*>(self);
    // Inside Paint the paint event blits the result itself.
    if (control->painting_) return;
    TRect& pending = control->pendingArea_;
    const bool covered = control->canvasUpdatePending_ && area.Left >= pending.Left && area.Top >= pending.Top &&
                         area.Right <= pending.Right && area.Bottom <= pending.Bottom;
    if (covered) return;
    QWidget* widget = control->Widget();
    if (!widget || !widget->isVisible()) return;
    // Only the area drawn in goes to the screen again.
    pending = control->canvasUpdatePending_
                  ? Rect(std::min(pending.Left, area.Left), std::min(pending.Top, area.Top),
                         std::max(pending.Right, area.Right), std::max(pending.Bottom, area.Bottom))
                  : area;
    control->canvasUpdatePending_ = true;
    widget->update(QRect(pending.Left, pending.Top, pending.Width(), pending.Height()));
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
