/*
 * Keeps a control's children in controls_, lays them out, orders their tabbing and takes down
 * their widgets. A size change aligns the children first and then calls Resize, so Resize finds
 * them placed. The list does not own the children, and its order decides who is placed first among
 * children of equal alignment.
 */
#include "WinControl.h"

#include <QWidget>
#include <algorithm>
#include <climits>

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() {
    // The children stay alive (their owner frees them) but lose their place
    // and their widgets, which would otherwise go with ours.
    std::vector<TControl*> children;
    // Emptied first, so the list no longer names the children while their widgets go.
    children.swap(controls_);
    for (TControl* child : children) {
        child->parent_ = nullptr;
        child->DestroyWidget();
    }
}

void TWinControl::SetBounds(int left, int top, int width, int height) {
    TControl::SetBounds(left, top, width, height);
}

void TWinControl::SizeChanged() {
    AlignControls();
    Resize();
}

void TWinControl::DestroyWidget() {
    // Children go first, since their widgets would otherwise go with this one.
    for (TControl* child : controls_) child->DestroyWidget();
    TControl::DestroyWidget();
}

void* TWinControl::Handle() {
    if (!Widget()) return nullptr;
    // Asking for winId makes Qt create a native window if the widget has none yet.
    return reinterpret_cast<void*>(Widget()->winId());
}

void TWinControl::UpdateTabOrder() {
    std::vector<TControl*> chain;
    for (TControl* child : controls_)
        if (child->Widget() && dynamic_cast<TWinControl*>(child)) chain.push_back(child);
    // Controls without a tab order of their own go last, in creation order.
    std::stable_sort(chain.begin(), chain.end(), [](const TControl* a, const TControl* b) {
        // A negative order becomes INT_MAX: orders 2, -1, 0 sort as 0, 2, -1.
        const int ka = a->TabOrder() < 0 ? INT_MAX : a->TabOrder();
        const int kb = b->TabOrder() < 0 ? INT_MAX : b->TabOrder();
        return ka < kb;
    });
    for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1]->Widget(), chain[i]->Widget());
}

void TWinControl::AlignControls() {
    TRect area = ClientRect();
    auto place = [](TControl* c, int l, int t, int w, int h) { c->SetBounds(l, t, std::max(w, 0), std::max(h, 0)); };
    // Work on a copy: a child's Resize may add or remove controls.
    const std::vector<TControl*> children = controls_;
    auto alive = [this](TControl* c) { return std::find(controls_.begin(), controls_.end(), c) != controls_.end(); };
    // Each kind takes strips from what the kinds before it left. In a 100 by 80 area, a top child
    // of 20 and a left child of 30 leave 30,20 to 100,80 for alClient, which uses up nothing, so
    // several such children overlap.
    for (TAlign kind : {alTop, alBottom, alLeft, alRight, alClient}) {
        for (TControl* c : children) {
            // The pointer is looked up before anything is called on it, since a removed child may
            // be gone.
            if (!alive(c) || c->Align() != kind || !c->Visible()) continue;
            switch (kind) {
                case alTop:
                    place(c, area.Left, area.Top, area.Width(), c->Height());
                    // Stops at Bottom when the child is taller than the room left; side and client
                    // children then get height 0.
                    area.Top = std::min(area.Top + c->Height(), area.Bottom);
                    break;
                case alBottom:
                    place(c, area.Left, area.Bottom - c->Height(), area.Width(), c->Height());
                    area.Bottom = std::max(area.Bottom - c->Height(), area.Top);
                    break;
                case alLeft:
                    place(c, area.Left, area.Top, c->Width(), area.Height());
                    area.Left = std::min(area.Left + c->Width(), area.Right);
                    break;
                case alRight:
                    place(c, area.Right - c->Width(), area.Top, c->Width(), area.Height());
                    area.Right = std::max(area.Right - c->Width(), area.Left);
                    break;
                case alClient:
                    place(c, area.Left, area.Top, area.Width(), area.Height());
                    break;
                case alNone:
                    break;
            }
        }
    }
}

void TWinControl::InsertControl(TControl* control) {
    // A child already listed keeps its place.
    if (std::find(controls_.begin(), controls_.end(), control) == controls_.end()) controls_.push_back(control);
}

void TWinControl::RemoveControl(TControl* control) {
    auto it = std::find(controls_.begin(), controls_.end(), control);
    if (it != controls_.end()) controls_.erase(it);
}
