// The desktop driver of the end-to-end tests for scripts (the benchmarks,
// the screenshot): the real program driven from outside as a user would.
//   kelvara_drive window                 the program's window ("Kelvara"), once visible and painted
//   kelvara_drive click WINDOW SPOT      clicks a control: open, play, stop, pause, toggle,
//                                        spectrum, other, both, scale
//   kelvara_drive open WINDOW PATH       opens PATH through the file dialog
//   kelvara_drive dialog WINDOW          clicks Open; prints the file dialog's window once painted
//   kelvara_drive key WINDOW KEY         a key (xdotool's names) to that window
//   kelvara_drive type WINDOW TEXT       types the text into that window, as a user would
//   kelvara_drive gone WINDOW            waits until the window is no longer shown
//   kelvara_drive close WINDOW           asks the window to close, as its title bar's close button does
//   kelvara_drive area spectrum|graph    "x y width height" of a view in the client area
// Before the command, --scale F: the program runs with QT_SCALE_FACTOR F
// (clicks land at the layout's places times F).
// Exit code 0 on success, 1 when what was waited for did not happen, 2 on bad use.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Desktop.h"

using namespace desktop;

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--scale") {
        SetScale(std::atof(argv[2]));
        argc -= 2;
        argv += 2;
    }
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "window" && argc == 2) {
        const std::string window = FindWindow("^Kelvara$");
        if (window.empty() || !PollUntil([&] { return Painted(Screenshot(window)); }, 10000)) return 1;
        std::printf("%s\n", window.c_str());
        return 0;
    }
    if (command == "click" && argc == 4) {
        const windowlayout::Spot* spot = windowlayout::FindSpot(argv[3]);
        if (spot == nullptr) return 2;
        Click(argv[2], *spot);
        return 0;
    }
    if (command == "open" && argc == 4) return OpenFile(argv[2], argv[3]) ? 0 : 1;
    if (command == "dialog" && argc == 3) {
        const std::string dialog = OpenFileDialog(argv[2]);
        if (dialog.empty()) return 1;
        std::printf("%s\n", dialog.c_str());
        return 0;
    }
    if (command == "key" && argc == 4) {
        Key(argv[2], argv[3]);
        return 0;
    }
    if (command == "type" && argc == 4) {
        TypeText(argv[2], argv[3]);
        return 0;
    }
    if (command == "gone" && argc == 3) return WindowGone(argv[2], 10000) ? 0 : 1;
    if (command == "close" && argc == 3) return CloseWindow(argv[2]) ? 0 : 1;
    if (command == "area" && argc == 3) {
        const std::string name = argv[2];
        if (name != "spectrum" && name != "graph") return 2;
        const windowlayout::Area a = name == "spectrum" ? windowlayout::kSpectrum : windowlayout::kTimeGraph;
        std::printf("%d %d %d %d\n", a.x, a.y, a.width, a.height);
        return 0;
    }
    std::fprintf(stderr,
                 "usage: %s [--scale F] window | click WINDOW SPOT | open WINDOW PATH | dialog WINDOW | key WINDOW KEY |\n"
                 "       type WINDOW TEXT | gone WINDOW | close WINDOW | area spectrum|graph\n",
                 argv[0]);
    return 2;
}
