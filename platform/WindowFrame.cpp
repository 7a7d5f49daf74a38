#include "WindowFrame.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <utility>

#include "Form.h"
#include "WaylandPresenter.h"

namespace windowframe {

constexpr int kBorder = TForm::FrameWidth;
constexpr int kCaption = TForm::CaptionHeight;
constexpr int kButton = kCaption - 2;  // the caption buttons' side
constexpr int kCorner = 16;            // a corner's reach along each of its edges

// Set when the program, not the user, turned Qt's decorations off.
bool tookOver = false;

// The caption bar: title and buttons; a press moves the window, a double
// click maximizes or restores it.
class CaptionBar : public QWidget {
public:
    explicit CaptionBar(QWidget* window) : QWidget(window) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    std::function<void()> onDoubleClick;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QPalette& pal = palette();
        const bool active = window()->isActiveWindow();
        painter.fillRect(rect(), active ? pal.color(QPalette::Highlight) : pal.color(QPalette::Mid));
        QFont font = window()->font();
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(active ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Light));
        // The title, left of the buttons (the caption's children).
        int end = width();
        for (const QWidget* button : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) end = std::min(end, button->x());
        const QRect text(4, 0, std::max(end - 6, 0), height());
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(window()->windowTitle(), Qt::ElideRight, text.width()));
    }
    // The move starts once the pointer is dragged: the compositor takes
    // the pointer for it, and a press that handed it over at once would
    // leave no double click.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) pressedAt_ = event->globalPosition().toPoint();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!(event->buttons() & Qt::LeftButton) || pressedAt_.x() < 0 || window()->windowHandle() == nullptr) return;
        if ((event->globalPosition().toPoint() - pressedAt_).manhattanLength() < QApplication::startDragDistance())
            return;
        pressedAt_ = QPoint(-1, -1);
        window()->windowHandle()->startSystemMove();
    }
    void mouseReleaseEvent(QMouseEvent*) override { pressedAt_ = QPoint(-1, -1); }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && onDoubleClick) onDoubleClick();
    }

private:
    QPoint pressedAt_{-1, -1};
};

// A piece of the border: a press resizes the window by its edges, the
// pointer over it shows which way. A corner is two arms, each as thick as
// the border, reaching kCorner along their edges: it takes nothing of the
// caption's buttons.
class FrameEdge : public QWidget {
public:
    // `across`: lying along the top or bottom edge (else along the left or right one).
    FrameEdge(QWidget* window, Qt::Edges edges, bool across) : QWidget(window), edges_(edges), across_(across) {
        const bool sideways = edges == Qt::LeftEdge || edges == Qt::RightEdge;
        const bool upright = edges == Qt::TopEdge || edges == Qt::BottomEdge;
        const bool falling = edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge);
        setCursor(sideways ? Qt::SizeHorCursor
                  : upright ? Qt::SizeVerCursor
                  : falling ? Qt::SizeFDiagCursor
                            : Qt::SizeBDiagCursor);
    }
    // Its place in a window of w x h.
    QRect Place(int w, int h) const {
        if (across_) {
            const int y = edges_ & Qt::TopEdge ? 0 : h - kBorder;
            if (!(edges_ & (Qt::LeftEdge | Qt::RightEdge))) return QRect(kCorner, y, std::max(w - 2 * kCorner, 0), kBorder);
            return QRect(edges_ & Qt::LeftEdge ? 0 : w - kCorner, y, kCorner, kBorder);
        }
        const int x = edges_ & Qt::LeftEdge ? 0 : w - kBorder;
        if (!(edges_ & (Qt::TopEdge | Qt::BottomEdge))) return QRect(x, kCorner, kBorder, std::max(h - 2 * kCorner, 0));
        return QRect(x, edges_ & Qt::TopEdge ? 0 : h - kCorner, kBorder, kCorner);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && window()->windowHandle() != nullptr)
            window()->windowHandle()->startSystemResize(edges_);
    }

private:
    Qt::Edges edges_;
    bool across_;
};

}  // namespace windowframe

using namespace windowframe;

void TWindowFrame::TakeOverFromQt() {
    if (qEnvironmentVariableIsSet("QT_WAYLAND_DISABLE_WINDOWDECORATION")) return;
    qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
    tookOver = true;
}

bool TWindowFrame::Wanted() {
    if (!tookOver || QGuiApplication::platformName() != QLatin1String("wayland")) return false;
    const TWaylandPresenter* presenter = TWaylandPresenter::Instance();
    return presenter == nullptr || !presenter->CompositorDrawsFrames();
}

TWindowFrame* TWindowFrame::Frame(QWidget* window, QWidget* client) {
    if (window == nullptr || !Wanted()) return nullptr;
    return new TWindowFrame(window, client);
}

TWindowFrame::TWindowFrame(QWidget* window, QWidget* client) : QObject(window), window_(window), client_(client) {
    auto* caption = new CaptionBar(window);
    caption->setObjectName(QStringLiteral("kelvara-caption"));
    caption->onDoubleClick = [this] { ToggleMaximized(); };
    caption_ = caption;
    const std::pair<QToolButton**, QStyle::StandardPixmap> buttons[] = {
        {&minimize_, QStyle::SP_TitleBarMinButton},
        {&maximize_, QStyle::SP_TitleBarMaxButton},
        {&close_, QStyle::SP_TitleBarCloseButton}};
    const char* names[] = {"Minimize", "Maximize", "Close"};
    for (int i = 0; i < 3; ++i) {
        auto* button = new QToolButton(caption);
        button->setIcon(window->style()->standardIcon(buttons[i].second, nullptr, window));
        button->setAutoRaise(false);
        button->setFocusPolicy(Qt::NoFocus);
        button->setAccessibleName(QString::fromLatin1(names[i]));
        button->setCursor(Qt::ArrowCursor);
        *buttons[i].first = button;
    }
    connect(minimize_, &QToolButton::clicked, window, &QWidget::showMinimized);
    connect(maximize_, &QToolButton::clicked, this, [this] { ToggleMaximized(); });
    connect(close_, &QToolButton::clicked, window, &QWidget::close);
    edges_ = {new FrameEdge(window, Qt::LeftEdge, false), new FrameEdge(window, Qt::RightEdge, false),
              new FrameEdge(window, Qt::TopEdge, true), new FrameEdge(window, Qt::BottomEdge, true)};
    for (Qt::Edges corner : {Qt::LeftEdge | Qt::TopEdge, Qt::RightEdge | Qt::TopEdge, Qt::LeftEdge | Qt::BottomEdge,
                             Qt::RightEdge | Qt::BottomEdge})
        for (bool across : {true, false}) edges_.push_back(new FrameEdge(window, corner, across));
    window->installEventFilter(this);
    Layout();
}

bool TWindowFrame::Shown() const { return !(window_->windowState() & Qt::WindowFullScreen); }

QMargins TWindowFrame::Margins() const {
    return Shown() ? QMargins(kBorder, kBorder + kCaption, kBorder, kBorder) : QMargins();
}

QSize TWindowFrame::Extra() const {
    const QMargins m = Margins();
    return QSize(m.left() + m.right(), m.top() + m.bottom());
}

void TWindowFrame::Layout() {
    const bool shown = Shown();
    const int w = window_->width(), h = window_->height();
    caption_->setVisible(shown);
    caption_->setGeometry(kBorder, kBorder, std::max(w - 2 * kBorder, 0), kCaption);
    // Close at the right end, maximize and minimize side by side before it.
    const int y = (kCaption - kButton) / 2;
    int x = caption_->width() - 2 - kButton;
    close_->setGeometry(x, y, kButton, kButton);
    x -= 2 + kButton;
    maximize_->setGeometry(x, y, kButton, kButton);
    minimize_->setGeometry(x - kButton, y, kButton, kButton);
    maximize_->setIcon(window_->style()->standardIcon(
        window_->isMaximized() ? QStyle::SP_TitleBarNormalButton : QStyle::SP_TitleBarMaxButton, nullptr, window_));
    maximize_->setAccessibleName(window_->isMaximized() ? QStringLiteral("Restore") : QStringLiteral("Maximize"));
    for (FrameEdge* edge : edges_) {
        edge->setGeometry(edge->Place(w, h));
        edge->setVisible(shown);
    }
    const QMargins frame = Margins();
    if (client_ != nullptr) {
        const QPoint was = client_->pos();
        client_->setGeometry(window_->rect().marginsRemoved(frame));
        // Qt leaves a native child's window (a view's surface) where it
        // was when a widget between it and the window moves, as the client
        // does when the frame shows or hides: each is put in its place.
        if (client_->pos() != was)
            for (QWidget* child : client_->findChildren<QWidget*>())
                if (child->internalWinId() != 0 && child->windowHandle() != nullptr)
                    child->windowHandle()->setPosition(child->mapTo(window_, QPoint(0, 0)));
    } else if (QLayout* layout = window_->layout()) {
        // A dialog may make its layout anew (a message box does when it changes).
        if (layout != layout_) base_ = layout->contentsMargins();
        layout_ = layout;
        layout->setContentsMargins(base_ + frame);
    }
    // The caption's bar stays above the content; the corners' grips above the caption.
    caption_->raise();
    for (FrameEdge* edge : edges_) edge->raise();
}

void TWindowFrame::Paint(QPainter& painter) const {
    if (!Shown()) return;
    // A raised edge around the window, as the controls' own bevels.
    const QPalette& pal = window_->palette();
    const QRect r = window_->rect();
    painter.setPen(pal.color(QPalette::Shadow));
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    painter.setPen(pal.color(QPalette::Light));
    painter.drawLine(r.left() + 1, r.top() + 1, r.right() - 1, r.top() + 1);
    painter.drawLine(r.left() + 1, r.top() + 1, r.left() + 1, r.bottom() - 1);
    painter.setPen(pal.color(QPalette::Dark));
    painter.drawLine(r.left() + 1, r.bottom() - 1, r.right() - 1, r.bottom() - 1);
    painter.drawLine(r.right() - 1, r.top() + 1, r.right() - 1, r.bottom() - 1);
}

void TWindowFrame::ToggleMaximized() {
    if (window_->isMaximized()) window_->showNormal();
    else window_->showMaximized();
}

bool TWindowFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_) return false;
    switch (event->type()) {
        case QEvent::Resize:
        case QEvent::WindowStateChange:
        case QEvent::Show:
        case QEvent::StyleChange:
            Layout();
            break;
        case QEvent::Paint: {
            // Before the window's own painting, which leaves the border alone.
            QPainter painter(window_);
            Paint(painter);
            break;
        }
        case QEvent::ActivationChange:
        case QEvent::WindowTitleChange:
            caption_->update();
            break;
        default:
            break;
    }
    return false;
}
