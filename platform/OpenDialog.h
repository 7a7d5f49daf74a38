#pragma once
// TOpenDialog: the modal file-open dialog.
//
// Filter is in the form "Description|*.a;*.b[|Description2|*.c]"; patterns
// match without regard to letter case. InitialDir is where the dialog opens;
// a drive path such as "c:\" means this system's root "/". Execute runs the
// dialog modally and returns true when the user chose a file; FileName is
// then its full path. A name the user types is taken as chosen, also when no
// such file exists (loading it then fails).
//
// The dialog never opens a file it lists or completes (its icons and types
// come from names alone), so no file can hang it. It remembers nothing
// between uses: Qt's file dialog would keep its history, sidebar and view in
// the user's QtProject.conf; here those settings are neither read nor
// written. Names that are not valid UTF-8 are not listed and cannot be typed:
// Qt holds file names as Unicode text decoded from UTF-8 and looks each file
// up again by that text, so such a name cannot reach its bytes again.
//
// Test seam: the dialog is a Qt widget named "OpenDialog" that is the active
// modal widget while Execute runs; tests answer it with
// tests/support/ModalAnswer.h (type a path and press Open, or cancel).
// Production code has no switch for this.
#include <string>

#include "Component.h"

class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* AOwner);

    std::string Filter;
    std::string InitialDir;
    std::string FileName;
    std::string Title;

    bool Execute();

    // "c:\" and other drive paths map to "/"; other paths are kept.
    static std::string MapInitialDir(const std::string& dir);
    // The Qt name filters for a filter string, e.g. "Audio Files (*.mp3 *.mod)".
    static std::string ToQtFilter(const std::string& filter);
    // Whether a file name matches any pattern of the filter (case ignored).
    static bool Matches(const std::string& filter, const std::string& fileName);
};
