#include "Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QString>
#include <QVariant>
#include <QWidget>

namespace {

// The widget's kind, kept on the widget for the factory below.
constexpr const char* kRoleProperty = "kelvaraAccessibleRole";

QAccessible::Role QtRole(TAccessibleRole role) {
    switch (role) {
        case arWindow:
            return QAccessible::Window;
        case arPanel:
            return QAccessible::Pane;
        case arGraphic:
            return QAccessible::Graphic;
        case arDefault:
            break;
    }
    return QAccessible::NoRole;
}

// Qt asks the installed factories first, for each class of the object from
// the most derived one up; our widgets carry their kind as a property.
QAccessibleInterface* Factory(const QString&, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    const QVariant role = object->property(kRoleProperty);
    if (!role.isValid()) return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), static_cast<QAccessible::Role>(role.toInt()));
}

void InstallFactoryOnce() {
    static const bool installed = [] {
        QAccessible::installFactory(&Factory);
        return true;
    }();
    (void)installed;
}

}  // namespace

namespace accessibility {

void Describe(QWidget* widget, TAccessibleRole role, const std::string& name, const std::string& description) {
    if (!widget) return;
    if (role != arDefault) {
        InstallFactoryOnce();
        widget->setProperty(kRoleProperty, static_cast<int>(QtRole(role)));
    }
    if (!name.empty()) widget->setAccessibleName(QString::fromStdString(name));
    if (!description.empty()) widget->setAccessibleDescription(QString::fromStdString(description));
}

}  // namespace accessibility
