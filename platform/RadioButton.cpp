#include "RadioButton.h"

#include <QRadioButton>

TRadioButton::TRadioButton(TComponent* AOwner) : TWinControl(AOwner) { SetBounds(Left(), Top(), 113, 17); }

QWidget* TRadioButton::CreateWidget(QWidget* parentWidget) {
    auto* radio = new QRadioButton(parentWidget);
    // Auto-exclusive radio buttons that share a parent widget form one group.
    radio->setAutoExclusive(true);
    radio->setChecked(checked_);
    QObject::connect(radio, &QRadioButton::toggled, [this](bool on) { checked_ = on; });
    QObject::connect(radio, &QRadioButton::clicked, [this] { Click(); });
    return radio;
}

bool TRadioButton::Checked() const { return checked_; }

void TRadioButton::SetChecked(bool value) {
    checked_ = value;
    if (value && Parent()) {
        // The group holds without widgets too.
        for (int i = 0; i < Parent()->ControlCount(); ++i) {
            auto* other = dynamic_cast<TRadioButton*>(Parent()->Controls(i));
            if (other && other != this && other->checked_) other->SetChecked(false);
        }
    }
    auto* radio = qobject_cast<QRadioButton*>(Widget());
    if (!radio || radio->isChecked() == value) return;
    if (value) {
        radio->setChecked(true);
    } else {
        // Qt keeps the checked button of a group checked; unchecking in code
        // leaves the group with none checked.
        radio->setAutoExclusive(false);
        radio->setChecked(false);
        radio->setAutoExclusive(true);
    }
}

void TRadioButton::CaptionChanged() {
    if (auto* radio = qobject_cast<QRadioButton*>(Widget())) radio->setText(QString::fromStdString(Caption()));
}
