#pragma once
// The frame of a top-level window, drawn by the program: on Wayland, where
// the compositor draws none (weston, GNOME: no server-side decorations).
// It holds the window's title on a caption bar with minimize, maximize and
// close buttons; the caption moves the window (a double click maximizes
// it or restores it), and the border around resizes it. Its sizes are the
// form's: a caption of TForm::CaptionHeight and a border of
// TForm::FrameWidth, so the window has the outer size the layout gives it.
// Full screen, the frame is hidden and the content fills the window.
//
// Why not Qt's own frame: Qt 6.4 draws its Wayland window decorations only
// with its EGL buffer integration set up, which loads the graphics driver's
// libraries (about 50 MB resident) into a program that draws on the CPU
// alone, and its decorated windows cost a quarter more per frame. So the
// program turns Qt's off (TakeOverFromQt, before the application exists),
// unless the user has set QT_WAYLAND_DISABLE_WINDOWDECORATION: then Qt's
// choice stands and the program draws no frame either. Where the compositor
// offers server-side decorations (xdg-decoration: KDE, sway), Qt asks for
// them and the compositor draws the frame.
//
// The content goes inside the frame: a client widget the frame places
// (the form's), or the window's layout with its margins widened (dialogs).
// Everything runs on the user-interface thread.
#include <QMargins>
#include <QObject>
#include <QSize>
#include <vector>

class QEvent;
class QLayout;
class QPainter;
class QToolButton;
class QWidget;

namespace windowframe {
class FrameEdge;
}

class TWindowFrame : public QObject {
public:
    // Turns Qt's Wayland window decorations off, unless the environment says
    // otherwise; call before the application exists.
    static void TakeOverFromQt();
    // Whether top-level windows need a frame of the program's.
    static bool Wanted();
    // Frames `window` (a top-level widget) when Wanted(); nothing otherwise.
    // The frame belongs to the window. `client`, a child of `window`, is
    // placed inside the frame; without one, the window's layout gets margins.
    static TWindowFrame* Frame(QWidget* window, QWidget* client = nullptr);

    // What the frame adds to the content's size (none while full screen).
    QSize Extra() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TWindowFrame(QWidget* window, QWidget* client);
    bool Shown() const;
    QMargins Margins() const;  // the frame's, around the content
    void Layout();
    void Paint(QPainter& painter) const;
    void ToggleMaximized();
    QWidget* window_;
    QWidget* client_;  // nullptr: the window's layout holds the content
    QWidget* caption_;
    QToolButton* minimize_;
    QToolButton* maximize_;
    QToolButton* close_;
    std::vector<windowframe::FrameEdge*> edges_;
    const QLayout* layout_ = nullptr;  // the layout whose own margins base_ holds
    QMargins base_;                    // inside the frame's
};
