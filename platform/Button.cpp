#include "Button.h"

#include <QPushButton>

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner) { SetBounds(Left(), Top(), 75, 25); }

QWidget* TButton::CreateWidget(QWidget* parentWidget) {
    auto* button = new QPushButton(parentWidget);
    button->setAutoDefault(false);
    // User clicks, Space and the '&' accelerator all arrive here, so they run
    // exactly what a programmatic Click() runs.
    QObject::connect(button, &QPushButton::clicked, [this] { Click(); });
    return button;
}

void TButton::CaptionChanged() {
    if (auto* button = qobject_cast<QPushButton*>(Widget())) button->setText(QString::fromStdString(Caption()));
}
