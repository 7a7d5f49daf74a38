#include "Form.h"

#include <QCloseEvent>
#include <QFont>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QWidget>
#include <algorithm>

#include "Application.h"
#include "WindowFrame.h"

// The form's top-level window: reports moves, resizes and closing back to
// the form.
class FormWidget : public QWidget {
public:
    explicit FormWidget(TForm* form) : QWidget(nullptr), form_(form) {}

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        form_->WidgetGeometryChanged();
    }
    void moveEvent(QMoveEvent* event) override {
        QWidget::moveEvent(event);
        form_->WidgetGeometryChanged();
    }
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        if (event->isAccepted()) form_->WidgetClosed();
    }

private:
    TForm* form_;
};

namespace {

// What the window adds around the client area: its frame where the program draws it.
QSize WindowExtra(const TWindowFrame* frame) { return frame != nullptr ? frame->Extra() : QSize(0, 0); }

}  // namespace

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner) {
    UpdateVisibleFromPlatform(false);  // a form shows when asked to
    SetAccessibleRole(arWindow);
    auto* window = new FormWidget(this);
    if (TWindowFrame::Wanted()) {
        client_ = new QWidget(window);
        frame_ = TWindowFrame::Frame(window, client_);
    }
    SetWidget(window);
    SetBounds(0, 0, 320, 240);
}

TForm::~TForm() {
    // The controls go while the form is still whole and its window exists.
    DestroyComponents();
    if (Application) Application->FormDestroyed(this);
}

void TForm::SetBounds(int left, int top, int width, int height) { TWinControl::SetBounds(left, top, width, height); }

TRect TForm::ClientRect() const {
    return Rect(0, 0, std::max(Width() - 2 * FrameWidth, 0), std::max(Height() - CaptionHeight - 2 * FrameWidth, 0));
}

QWidget* TForm::ClientWidget() const { return client_ != nullptr ? client_ : Widget(); }


void TForm::ApplyWidgetGeometry() {
    QWidget* w = Widget();
    if (!w) return;
    applyingGeometry_ = true;
    // move() places the frame, resize() sizes the client area.
    w->move(Left(), Top());
    const QSize frame = WindowExtra(frame_);
    w->resize(ClientWidth() + frame.width(), ClientHeight() + frame.height());
    applyingGeometry_ = false;
}

void TForm::WidgetGeometryChanged() {
    if (applyingGeometry_ || !Widget()) return;
    const QWidget* w = Widget();
    const QSize client = w->size() - WindowExtra(frame_);
    UpdateBoundsFromPlatform(w->x(), w->y(), client.width() + 2 * FrameWidth, client.height() + CaptionHeight + 2 * FrameWidth);
}

void TForm::WidgetClosed() {
    UpdateVisibleFromPlatform(false);
    if (Application && Application->MainForm() == this) Application->Terminate();
}

void TForm::CaptionChanged() {
    if (Widget()) Widget()->setWindowTitle(QString::fromStdString(Caption()));
}

void TForm::SetFont(const std::string& family, int pixelHeight) {
    if (!Widget()) return;
    // The layout's captions were sized for a narrow sans serif. Where that face
    // is missing, prefer the narrow faces a Linux desktop has over the wide
    // default one, so that no caption is cut off.
    QFont font;
    font.setFamilies({QString::fromStdString(family), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Arial"),
                      QStringLiteral("DejaVu Sans Condensed")});
    font.setPixelSize(std::max(pixelHeight, 1));
    Widget()->setFont(font);
}

void TForm::Show() {
    SetVisible(true);
    if (QWidget* w = Widget()) {
        w->show();
        w->raise();
        w->activateWindow();
    }
}

void TForm::Close() {
    if (Widget()) Widget()->close();
}

bool TForm::Showing() const { return Widget() && Widget()->isVisible(); }

void TForm::DoCreate() {
    if (!OnCreate) return;
    const TNotifyEvent handler = OnCreate;
    handler(this);
}

void TForm::BeforeDestruction() {
    if (destroyed_) return;
    destroyed_ = true;
    if (!OnDestroy) return;
    const TNotifyEvent handler = OnDestroy;
    handler(this);
}
