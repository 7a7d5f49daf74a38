#pragma once
// What a screen reader learns about a control's native widget beyond what Qt
// tells of its own widgets: the kind of the widgets that are ours (a window,
// a panel, a picture), and a name and a short description where a caption
// says nothing (a picture has none).
//
// The kind must be given before the widget is first shown: Qt asks for a
// widget's accessible interface once and keeps it.
#include <string>

class QWidget;

enum TAccessibleRole : unsigned char {
    arDefault,  // what Qt says for the widget's class
    arWindow,   // a top-level window (a frame, to AT-SPI)
    arPanel,    // a container that groups other controls
    arGraphic,  // a picture (an image, to AT-SPI)
};

namespace accessibility {

// Gives the widget its kind, name and description; empty texts and
// arDefault leave Qt's own.
void Describe(QWidget* widget, TAccessibleRole role, const std::string& name, const std::string& description);

}  // namespace accessibility
