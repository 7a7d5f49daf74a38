#include "RadioButton.h"

#include <QButtonGroup>
#include <QRadioButton>

namespace {

// The radio buttons of one parent widget form one exclusive group. (Qt's
// auto-exclusivity would also take in those of nested containers.)
QButtonGroup* GroupOf(QWidget* parentWidget) {
    static const QString name = QStringLiteral("radioButtonGroup");
    auto* group = parentWidget->findChild<QButtonGroup*>(name, Qt::FindDirectChildrenOnly);
    if (!group) {
        group = new QButtonGroup(parentWidget);
        group->setObjectName(name);
        group->setExclusive(true);
    }
    return group;
}

}  // namespace

TRadioButton::TRadioButton(TComponent* AOwner) : TWinControl(AOwner) { SetBounds(Left(), Top(), 113, 17); }

QWidget* TRadioButton::CreateWidget(QWidget* parentWidget) {
    auto* radio = new QRadioButton(parentWidget);
    radio->setAutoExclusive(false);
    GroupOf(parentWidget)->addButton(radio);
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
        QButtonGroup* group = radio->group();
        if (group) group->setExclusive(false);
        radio->setChecked(false);
        if (group) group->setExclusive(true);
    }
}

void TRadioButton::CaptionChanged() {
    if (auto* radio = qobject_cast<QRadioButton*>(Widget())) radio->setText(QString::fromStdString(Caption()));
}
