#pragma once
// TForm: a top-level window.
//
// Left/Top/Width/Height are the window's outer bounds, frame included, as the
// layout gives them. The client area is the outer size less the frame
// (FrameWidth on the left, right and bottom, CaptionHeight + FrameWidth at the
// top). Controls are placed in client coordinates.
// OnCreate runs when the layout code calls DoCreate (after every control
// exists); OnDestroy runs from BeforeDestruction, while the controls still
// exist, so free a form with Free(). A form frees the components it owns
// before its own window goes.
// Closing the application's main form terminates the application.
// Where the program draws windows' frames itself (TWindowFrame: Wayland
// without the compositor's), the window holds that frame around a client
// widget, which the controls go into, and the window's size is the outer one.
#include <string>

#include "WinControl.h"

class TWindowFrame;

class TForm : public TWinControl {
public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;

    static constexpr int FrameWidth = 4;
    static constexpr int CaptionHeight = 19;

    void SetBounds(int left, int top, int width, int height) override;
    TRect ClientRect() const override;
    QWidget* ClientWidget() const override;
    int ClientWidth() const { return ClientRect().Width(); }
    int ClientHeight() const { return ClientRect().Height(); }

    // Font of the window's controls.
    void SetFont(const std::string& family, int pixelHeight);

    void Show();
    void Close();
    bool Showing() const;

    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;
    void DoCreate();
    void BeforeDestruction() override;

protected:
    void CaptionChanged() override;
    void ApplyWidgetGeometry() override;

private:
    friend class FormWidget;
    void WidgetGeometryChanged();  // the window was moved or resized on screen
    void WidgetClosed();           // the window was closed (by Close or by the user)
    TWindowFrame* frame_ = nullptr;  // owned by the window
    QWidget* client_ = nullptr;      // inside the frame; owned by the window
    bool destroyed_ = false;
    bool applyingGeometry_ = false;
};
