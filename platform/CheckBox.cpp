/*
 * Keeps the state in checked_, from which each new native box is set and to which its toggles
 * report, so it outlasts the widget.
 */
#include "CheckBox.h"

#include <QCheckBox>

TCheckBox::TCheckBox(TComponent* AOwner) : TWinControl(AOwner) { SetBounds(Left(), Top(), 97, 17); }

QWidget* TCheckBox::CreateWidget(QWidget* parentWidget) {
    auto* box = new QCheckBox(parentWidget);
    box->setChecked(checked_);
    QObject::connect(box, &QCheckBox::toggled, [this](bool on) { checked_ = on; });
    // Qt toggles first, then reports the click: OnClick sees the new state.
    QObject::connect(box, &QCheckBox::clicked, [this] { Click(); });
    return box;
}

bool TCheckBox::Checked() const { return checked_; }

void TCheckBox::SetChecked(bool value) {
    // Stored first, so the value holds even with no widget; a later CreateWidget puts it on the
    // box.
    checked_ = value;
    if (auto* box = qobject_cast<QCheckBox*>(Widget())) box->setChecked(value);  // no clicked signal
}

void TCheckBox::CaptionChanged() {
    if (auto* box = qobject_cast<QCheckBox*>(Widget())) box->setText(QString::fromStdString(Caption()));
}
