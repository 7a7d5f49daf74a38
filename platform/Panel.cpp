#include "Panel.h"

#include <QFrame>
#include <QPaintEvent>
#include <QPainter>

namespace {

// A raised 1-pixel panel that shows its caption in the middle.
class PanelWidget : public QFrame {
public:
    explicit PanelWidget(QWidget* parent) : QFrame(parent) {
        setFrameStyle(QFrame::Panel | QFrame::Raised);
        setLineWidth(TPanel::BevelWidth);
        setMidLineWidth(0);
    }
    QString caption;

protected:
    void paintEvent(QPaintEvent* event) override {
        QFrame::paintEvent(event);
        if (caption.isEmpty()) return;
        QPainter painter(this);
        painter.drawText(contentsRect(), Qt::AlignCenter | Qt::TextShowMnemonic, caption);
    }
};

}  // namespace

TPanel::TPanel(TComponent* AOwner) : TWinControl(AOwner) {
    SetAccessibleRole(arPanel);  // not a window, which Qt would say of a frame
    SetBounds(Left(), Top(), 185, 41);
}

QWidget* TPanel::CreateWidget(QWidget* parentWidget) { return new PanelWidget(parentWidget); }

void TPanel::CaptionChanged() {
    if (auto* panel = dynamic_cast<PanelWidget*>(Widget())) {
        panel->caption = QString::fromStdString(Caption());
        panel->update();
    }
}
