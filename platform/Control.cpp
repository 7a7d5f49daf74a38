#include "Control.h"

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QWidget>
#include <algorithm>

#include "WinControl.h"

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}

TControl::~TControl() {
    if (parent_) parent_->RemoveControl(this);
    parent_ = nullptr;
    // Not the virtual one: the derived parts are gone already, and a
    // container's destructor has dealt with its children.
    if (widget_) {
        QWidget* w = widget_;
        widget_ = nullptr;
        delete w;
    }
}

void TControl::SetParent(TWinControl* parent) {
    if (parent == parent_) return;
    if (parent == this) return;
    // A container cannot go inside one of its own children.
    for (TWinControl* p = parent; p; p = p->Parent())
        if (p == this) return;

    if (parent_) parent_->RemoveControl(this);
    parent_ = parent;
    if (!parent_) {
        if (widget_ && !widget_->isWindow()) DestroyWidget();
        return;
    }
    parent_->InsertControl(this);
    // A control keeps its state itself, so a move to another parent simply
    // makes a new widget there (which also joins the right radio group).
    if (widget_ && !widget_->isWindow()) DestroyWidget();
    if (widget_) widget_->setParent(parent_->ClientWidget());
    else CreateWidgetIfPossible();
    parent_->AlignControls();
    parent_->UpdateTabOrder();
}

bool TControl::StoreBounds(int left, int top, int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    const bool sized = width != width_ || height != height_;
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    return sized;
}

void TControl::SetBounds(int left, int top, int width, int height) {
    const bool sized = StoreBounds(left, top, width, height);
    ApplyWidgetGeometry();
    if (sized) SizeChanged();
}

void TControl::UpdateBoundsFromPlatform(int left, int top, int width, int height) {
    if (StoreBounds(left, top, width, height)) SizeChanged();
}

void TControl::ApplyWidgetGeometry() {
    if (widget_) widget_->setGeometry(left_, top_, width_, height_);
}

void TControl::SetEnabled(bool value) {
    if (value == enabled_) return;
    enabled_ = value;
    if (widget_) widget_->setEnabled(value);
    Invalidate();
}

void TControl::SetVisible(bool value) {
    if (value == visible_) return;
    visible_ = value;
    if (widget_) widget_->setVisible(value);
    if (parent_) parent_->AlignControls();
}

void TControl::SetAlign(TAlign value) {
    if (value == align_) return;
    align_ = value;
    RealignToParent();
}

void TControl::SetColor(TColor value) {
    if (value == color_) return;
    color_ = value;
    ApplyWidgetState();
    Invalidate();
}

void TControl::SetCaption(const std::string& value) {
    if (value == caption_) return;
    caption_ = value;
    CaptionChanged();
}

void TControl::SetTabOrder(int value) {
    tabOrder_ = value;
    if (parent_) parent_->UpdateTabOrder();
}

void TControl::SetAccessibleName(const std::string& value) {
    accessibleName_ = value;
    accessibility::Describe(widget_, arDefault, accessibleName_, {});
}

void TControl::SetAccessibleDescription(const std::string& value) {
    accessibleDescription_ = value;
    accessibility::Describe(widget_, arDefault, {}, accessibleDescription_);
}

void TControl::Click() {
    if (!OnClick) return;
    const TNotifyEvent handler = OnClick;  // the handler may reassign OnClick
    handler(this);
}

void TControl::Invalidate() {
    if (widget_) widget_->update();
}

void TControl::RealignToParent() {
    if (parent_) parent_->AlignControls();
}

void TControl::Resize() {
    if (!OnResize) return;
    const TNotifyEvent handler = OnResize;
    handler(this);
}

QWidget* TControl::CreateWidget(QWidget*) { return nullptr; }

void TControl::SetWidget(QWidget* widget) {
    if (widget == widget_) return;
    if (widget_) DestroyWidget();
    widget_ = widget;
    if (!widget_) return;
    // Should Qt delete the widget behind our back (its parent widget went
    // first), forget it rather than delete it a second time.
    QObject::connect(widget_, &QObject::destroyed, [this, widget](QObject*) {
        if (widget_ == widget) widget_ = nullptr;
    });
    ApplyWidgetState();
    CaptionChanged();
    WidgetCreated();
    if (auto* container = dynamic_cast<TWinControl*>(this)) {
        for (TControl* child : container->controls_) child->CreateWidgetIfPossible();
        container->AlignControls();
        container->UpdateTabOrder();
    }
}

void TControl::DestroyWidget() {
    if (!widget_) return;
    QWidget* w = widget_;
    widget_ = nullptr;
    delete w;
}

void TControl::CreateWidgetIfPossible() {
    if (widget_ || !parent_ || !parent_->ClientWidget()) return;
    SetWidget(CreateWidget(parent_->ClientWidget()));
}

void TControl::ApplyWidgetState() {
    if (!widget_) return;
    // Before the widget is shown, when Qt first asks for its accessible interface.
    accessibility::Describe(widget_, accessibleRole_, accessibleName_, accessibleDescription_);
    ApplyWidgetGeometry();
    widget_->setEnabled(enabled_);
    if (color_ >= 0) {
        QPalette palette = widget_->palette();
        palette.setColor(QPalette::Window, QColor(GetRValue(color_), GetGValue(color_), GetBValue(color_)));
        widget_->setPalette(palette);
        widget_->setAutoFillBackground(true);
    }
    // A window is shown on request only; a child follows its Visible.
    if (!widget_->isWindow()) widget_->setVisible(visible_);
}
