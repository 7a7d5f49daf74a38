// Watches the program's window on the X server from outside, for the
// benchmarks:
//
//   kelvara_bench_window startup PROGRAM
//       starts PROGRAM and prints the ms until its window "Kelvara" is mapped
//       and until it is painted (the row of the buttons shows more than two
//       colours), then stops it.
//   kelvara_bench_window frames WINDOW SECONDS
//       counts the frames the time graph shows for SECONDS: its black leading
//       line moves on one column a frame, so the frames between two looks at
//       one row of it are how far the line moved (a cycle is 264 frames: 263
//       columns, then a frame that clears). Prints "frames seconds".
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>

namespace {

// The time graph in the window's client area, and its frame cycle.
constexpr int kGraphX = 529, kGraphY = 65, kGraphW = 263, kGraphH = 512;
constexpr int kCycle = 264;

double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Pixels of one row of `window`, from x0, `width` wide; false when unreadable.
bool ReadRow(Display* d, Window window, int x0, int y, int width, unsigned long* out) {
    XImage* image = XGetImage(d, window, x0, y, static_cast<unsigned>(width), 1, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    for (int x = 0; x < width; ++x) out[x] = XGetPixel(image, x, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return true;
}

int Startup(char** program) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return 1;
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);
    const double start = NowMs();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        execvp(program[0], program);
        _exit(127);
    }
    Window window = 0;
    double mapped = -1, painted = -1;
    while (window == 0 && NowMs() - start < 10000) {
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type != MapNotify) continue;
            char* name = nullptr;
            if (XFetchName(d, e.xmap.window, &name) != 0 && name != nullptr) {
                if (std::strcmp(name, "Kelvara") == 0) {
                    window = e.xmap.window;
                    mapped = NowMs() - start;
                }
                XFree(name);
            }
        }
        if (window == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Painted: the buttons' row holds the face, the captions and their edges.
    unsigned long row[420];
    while (window != 0 && NowMs() - start < 10000) {
        if (ReadRow(d, window, 0, 20, 420, row) && std::set<unsigned long>(row, row + 420).size() > 2) {
            painted = NowMs() - start;
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    XCloseDisplay(d);
    std::printf("%.1f %.1f\n", mapped, painted);
    return mapped >= 0 && painted >= 0 ? 0 : 1;
}

int Frames(Window window, double seconds) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return 1;
    const int y = kGraphY + kGraphH / 2;
    unsigned long row[kGraphW];
    long frames = 0;
    int last = -1;
    const double start = NowMs();
    while (NowMs() - start < seconds * 1000) {
        if (ReadRow(d, window, kGraphX, y, kGraphW, row)) {
            int line = -1;
            for (int x = 0; x < kGraphW; ++x)
                if (row[x] == 0) line = x;
            if (line >= 0) {
                if (last >= 0) frames += line >= last ? line - last : kCycle - last + line;
                last = line;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double elapsed = (NowMs() - start) / 1000;
    XCloseDisplay(d);
    std::printf("%ld %.3f\n", frames, elapsed);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "startup") == 0) return Startup(argv + 2);
    if (argc == 4 && std::strcmp(argv[1], "frames") == 0)
        return Frames(static_cast<Window>(std::strtoul(argv[2], nullptr, 0)), std::atof(argv[3]));
    std::fprintf(stderr, "usage: %s startup PROGRAM [ARGS...]\n       %s frames WINDOW SECONDS\n", argv[0], argv[0]);
    return 2;
}
