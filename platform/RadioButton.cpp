#include "RadioButton.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QRadioButton>
#include <algorithm>
#include <climits>

namespace {

// The radio buttons of one parent widget form one exclusive group. (Qt's
// auto-exclusivity alone would also take in those of nested containers.)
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

// The arrow keys move the check within the group; every other key is Qt's.
class RadioButtonWidget : public QRadioButton {
public:
    RadioButtonWidget(TRadioButton* control, QWidget* parent) : QRadioButton(parent), control_(control) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        switch (plain ? event->key() : 0) {
            case Qt::Key_Left:
            case Qt::Key_Up:
                control_->MoveCheck(-1);
                return;
            case Qt::Key_Right:
            case Qt::Key_Down:
                control_->MoveCheck(1);
                return;
            default:
                QRadioButton::keyPressEvent(event);
        }
    }

private:
    TRadioButton* control_;
};

TRadioButton::TRadioButton(TComponent* AOwner) : TWinControl(AOwner) { SetBounds(Left(), Top(), 113, 17); }

QWidget* TRadioButton::CreateWidget(QWidget* parentWidget) {
    auto* radio = new RadioButtonWidget(this, parentWidget);
    // The button group decides which buttons exclude each other; with
    // auto-exclusivity on as well, Qt tells screen readers that this is a
    // radio button (of a group) rather than a check box.
    radio->setAutoExclusive(true);
    GroupOf(parentWidget)->addButton(radio);
    radio->setChecked(checked_);
    QObject::connect(radio, &QRadioButton::toggled, [this](bool on) {
        checked_ = on;
        UpdateTabStops();
    });
    QObject::connect(radio, &QRadioButton::clicked, [this] { Click(); });
    return radio;
}

void TRadioButton::WidgetCreated() { UpdateTabStops(); }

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
    if (!radio || radio->isChecked() == value) {
        UpdateTabStops();
        return;
    }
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
    UpdateTabStops();
}

std::vector<TRadioButton*> TRadioButton::Group() const {
    std::vector<TRadioButton*> group;
    if (!Parent()) return group;
    for (int i = 0; i < Parent()->ControlCount(); ++i)
        if (auto* radio = dynamic_cast<TRadioButton*>(Parent()->Controls(i)); radio && radio->Widget())
            group.push_back(radio);
    // Controls without a tab order of their own come last, as in the focus chain.
    std::stable_sort(group.begin(), group.end(), [](const TRadioButton* a, const TRadioButton* b) {
        const int ka = a->TabOrder() < 0 ? INT_MAX : a->TabOrder();
        const int kb = b->TabOrder() < 0 ? INT_MAX : b->TabOrder();
        return ka < kb;
    });
    return group;
}

void TRadioButton::UpdateTabStops() {
    const std::vector<TRadioButton*> group = Group();
    if (group.empty()) return;
    const auto checked = std::find_if(group.begin(), group.end(), [](const TRadioButton* r) { return r->checked_; });
    const TRadioButton* stop = checked != group.end() ? *checked : group.front();
    for (TRadioButton* radio : group)
        radio->Widget()->setFocusPolicy(radio == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

void TRadioButton::MoveCheck(int step) {
    const std::vector<TRadioButton*> group = Group();
    const auto self = std::find(group.begin(), group.end(), this);
    if (self == group.end()) return;
    const auto n = static_cast<std::ptrdiff_t>(group.size());
    std::ptrdiff_t index = self - group.begin();
    for (std::ptrdiff_t tried = 1; tried < n; ++tried) {
        index = (index + step + n) % n;
        TRadioButton* next = group[static_cast<std::size_t>(index)];
        auto* radio = qobject_cast<QRadioButton*>(next->Widget());
        if (!radio || !next->Enabled() || !next->Visible()) continue;
        radio->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        radio->click();  // checks it and runs its OnClick, as the user's click
        return;
    }
}

void TRadioButton::CaptionChanged() {
    if (auto* radio = qobject_cast<QRadioButton*>(Widget())) radio->setText(QString::fromStdString(Caption()));
}
