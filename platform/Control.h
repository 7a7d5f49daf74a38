#pragma once
// TControl: a component with a place on the screen: parent, bounds, enabled
// state, alignment, caption, colour and a click.
//
// Bounds are the control's own, kept by this class: SetBounds applies them to
// the native widget if there is one, and calls Resize() synchronously
// whenever the width or height changed. Align = alClient makes the control fill its
// parent's client area (a panel's area inside its bevel) and follow it.
// Everything here runs on the user-interface thread.
#include <string>

#include "Accessibility.h"
#include "Color.h"
#include "Component.h"
#include "Types.h"

class QWidget;
class TWinControl;

enum TAlign : unsigned char { alNone, alTop, alBottom, alLeft, alRight, alClient };

class TControl : public TComponent {
public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override;

    TWinControl* Parent() const { return parent_; }
    virtual void SetParent(TWinControl* parent);

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
    void SetTop(int v) { SetBounds(left_, v, width_, height_); }
    void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
    void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
    virtual void SetBounds(int left, int top, int width, int height);
    TRect BoundsRect() const { return Rect(left_, top_, left_ + width_, top_ + height_); }
    // The area children are placed in, in the control's own coordinates.
    virtual TRect ClientRect() const { return Rect(0, 0, width_, height_); }

    bool Enabled() const { return enabled_; }
    // Stores the value; when it changed, updates the native widget and
    // invalidates the control so that the platform repaints it.
    virtual void SetEnabled(bool value);

    bool Visible() const { return visible_; }
    void SetVisible(bool value);

    TAlign Align() const { return align_; }
    void SetAlign(TAlign value);

    TColor Color() const { return color_; }
    void SetColor(TColor value);

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& value);

    int TabOrder() const { return tabOrder_; }
    void SetTabOrder(int value);

    // What a screen reader announces for the control besides its kind and
    // caption: a name (for a control without a caption) and a short
    // description of what it shows or does.
    const std::string& AccessibleName() const { return accessibleName_; }
    void SetAccessibleName(const std::string& value);
    const std::string& AccessibleDescription() const { return accessibleDescription_; }
    void SetAccessibleDescription(const std::string& value);

    // Runs OnClick with this control as Sender, as a user's click does.
    virtual void Click();
    TNotifyEvent OnClick;
    TNotifyEvent OnResize;

    // Asks the platform to repaint the control soon.
    virtual void Invalidate();

    // The native widget (null for a control that has none yet).
    QWidget* Widget() const { return widget_; }

    // Re-applies alClient alignment against the parent's client area.
    void RealignToParent();

protected:
    // Called on every change of width or height; raises OnResize.
    virtual void Resize();
    // Lets a subclass install its native widget (owned by the control).
    void SetWidget(QWidget* widget);
    virtual void CaptionChanged() {}
    virtual void WidgetCreated() {}
    // The kind a screen reader announces for the control's widget, for the
    // kinds of widget that are ours (Qt's own say theirs); set before the
    // widget is made.
    void SetAccessibleRole(TAccessibleRole role) { accessibleRole_ = role; }

    // Makes the native widget of this kind of control as a child of
    // parentWidget; null for a control that has none. Called when the
    // control gets a parent that has a widget.
    virtual QWidget* CreateWidget(QWidget* parentWidget);
    // Deletes the native widget (and with it those of child controls); the
    // control keeps its state and makes a new widget when it is placed again.
    virtual void DestroyWidget();
    // Puts the stored bounds on the widget (a form adds its frame).
    virtual void ApplyWidgetGeometry();
    // Runs after a change of width or height: Resize (a container first
    // realigns its children).
    virtual void SizeChanged() { Resize(); }
    // Takes bounds the platform has given the widget (the user resized or
    // moved a window) without applying them to the widget again.
    void UpdateBoundsFromPlatform(int left, int top, int width, int height);
    // Takes a visibility change the platform made (a window was closed).
    void UpdateVisibleFromPlatform(bool value) { visible_ = value; }

private:
    bool StoreBounds(int left, int top, int width, int height);
    void ApplyWidgetState();
    void CreateWidgetIfPossible();
    TWinControl* parent_ = nullptr;
    QWidget* widget_ = nullptr;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool enabled_ = true;
    bool visible_ = true;
    TAlign align_ = alNone;
    TColor color_ = clBtnFace;
    std::string caption_;
    int tabOrder_ = -1;
    TAccessibleRole accessibleRole_ = arDefault;
    std::string accessibleName_;
    std::string accessibleDescription_;
    friend class TWinControl;
};
