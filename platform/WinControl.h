#pragma once
// TWinControl: a control with a native widget that can hold child controls.
// Destroying it detaches its children (they stay alive; their owner frees them).
#include <vector>

#include "Control.h"

class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* AOwner);
    ~TWinControl() override;

    int ControlCount() const { return static_cast<int>(controls_.size()); }
    TControl* Controls(int index) const { return controls_.at(static_cast<std::size_t>(index)); }

    void SetBounds(int left, int top, int width, int height) override;

    // The widget its children's widgets go into: its own, or one inside it.
    virtual QWidget* ClientWidget() const { return Widget(); }

    // The native window handle, created on demand.
    void* Handle();
    // Keyboard focus order among siblings follows TabOrder.
    void UpdateTabOrder();

protected:
    void SizeChanged() override;
    void DestroyWidget() override;

private:
    // Places the aligned children in ClientRect(): top, bottom, left and
    // right ones take their strips in that order, alClient ones the rest.
    void AlignControls();
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);
    std::vector<TControl*> controls_;
    friend class TControl;
};
