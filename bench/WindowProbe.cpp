// Watches the program's window on the X server from outside, for the
// benchmarks:
//
//   kelvara_bench_window startup PROGRAM
//       starts PROGRAM and prints the ms until its window "Kelvara" is mapped
//       and until it is painted (the row of the buttons shows more than two
//       colours), then stops it.
//   kelvara_bench_window screen WINDOW SECONDS [--sync MONITOR]
//       looks at the window every ~2 ms for SECONDS and counts the frames the
//       time graph shows: its black leading line moves on one column a frame,
//       so the frames between two looks at one row of it are how far the line
//       moved (a cycle is 264 frames: 263 columns, then a frame that clears);
//       the times between them are the frame intervals as the X server shows
//       them. With --sync it also records the sound server's MONITOR (e.g.
//       testsink.monitor) while the program plays the tone bursts of
//       kelvara_bench_files --bursts, and gives how long after each burst
//       reached the sink the spectrum on the screen showed it (at 1 % and at
//       50 % of its full level). One clock for all: CLOCK_MONOTONIC. Prints
//       JSON.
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
#include <vector>

#include "MonitorRecorder.h"
#include "SyncStats.h"
#include "WindowLayout.h"

namespace {

// The views in the window's client area, and the time graph's frame cycle.
constexpr int kGraphX = windowlayout::kTimeGraph.x, kGraphY = windowlayout::kTimeGraph.y;
constexpr int kGraphW = windowlayout::kTimeGraph.width, kGraphH = windowlayout::kTimeGraph.height;
constexpr int kCycle = kGraphW + 1;
constexpr int kSpecX = windowlayout::kSpectrum.x, kSpecY = windowlayout::kSpectrum.y;
constexpr int kSpecW = windowlayout::kSpectrum.width;
// The bursts (kelvara_bench_files --bursts): band 23, amplitude 0.5; an
// onset is the first sample at the sink above 0.1. Rows of the spectrum a
// bar reaches at 1 % and at 50 % of the burst's full level (logarithmic
// scale, 511 rows: 511 - ln(v * 20000) * 51.1).
constexpr int kBurstBand = 23;
constexpr double kBurstAmplitude = 0.5;
constexpr float kOnsetThreshold = 0.1f;
constexpr int kTraceRow = 276, kHalfRow = 76;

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

// Pixel of `window` at (x, y); false when unreadable.
bool ReadPixel(Display* d, Window window, int x, int y, unsigned long* out) { return ReadRow(d, window, x, y, 1, out); }

bool IsBarColour(unsigned long px) {  // a colour of the ramp: some red or green, no blue
    return (px & 0xFF) == 0 && (px & 0xFFFF00) != 0;
}

// The screen as the X server shows it, every ~2 ms for `seconds`: when the
// time graph's leading line moves (a frame shown) and, with a monitor
// device, when band 23 of the spectrum reaches 1 % and 50 % of a burst's
// full level on the logarithmic scale (its column coloured at rows 276 and
// 76 of 511) against the bursts heard at the sink; all on CLOCK_MONOTONIC.
int WatchScreen(Window window, double seconds, const char* monitor) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return 1;
    MonitorRecorder recorder;
    if (monitor != nullptr && !recorder.start(monitor, kOnsetThreshold)) {
        std::fprintf(stderr, "cannot record %s\n", monitor);
        return 1;
    }
    // The control column that shows band 23 (the view's 512 columns shrunk onto 510).
    int bandColumn = 0;
    while ((2 * bandColumn + 1) * 512 / (2 * kSpecW) < kBurstBand) ++bandColumn;
    const int y = kGraphY + kGraphH / 2;
    unsigned long row[kGraphW];
    long frames = 0;
    int last = -1;
    double lastChange = -1;
    std::vector<double> intervals;
    std::vector<int64_t> traces, halves;
    bool traceSeen = true, halfSeen = true;  // armed once the column is seen empty
    const double start = NowMs();
    while (NowMs() - start < seconds * 1000) {
        const double now = NowMs();
        if (ReadRow(d, window, kGraphX, y, kGraphW, row)) {
            int line = -1;
            for (int x = 0; x < kGraphW; ++x)
                if (row[x] == 0) line = x;
            if (line >= 0 && line != last) {
                if (last >= 0) {
                    const int moved = line > last ? line - last : kCycle - last + line;
                    frames += moved;
                    // A look that missed frames shares its time out among them.
                    if (lastChange >= 0)
                        for (int i = 0; i < moved; ++i) intervals.push_back((now - lastChange) / moved);
                }
                last = line;
                lastChange = now;
            }
        }
        if (monitor != nullptr) {
            unsigned long trace = 0, half = 0;
            if (ReadPixel(d, window, kSpecX + bandColumn, kSpecY + kTraceRow, &trace) &&
                ReadPixel(d, window, kSpecX + bandColumn, kSpecY + kHalfRow, &half)) {
                const int64_t t = static_cast<int64_t>(now * 1e6);
                if (!IsBarColour(trace)) traceSeen = halfSeen = false;
                if (!traceSeen && IsBarColour(trace)) {
                    traces.push_back(t);
                    traceSeen = true;
                }
                if (!halfSeen && IsBarColour(half)) {
                    halves.push_back(t);
                    halfSeen = true;
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(2000));
    }
    const double elapsed = (NowMs() - start) / 1000;
    XCloseDisplay(d);
    const syncstats::Stats gaps = syncstats::Summarise(intervals);
    std::printf("{\"frames\": %ld, \"seconds\": %.3f, \"visible_fps\": %.2f,\n", frames, elapsed,
                static_cast<double>(frames) / elapsed);
    std::printf(" \"interval_ms\": {\"count\": %d, \"p50\": %.2f, \"p99\": %.2f, \"max\": %.2f}", gaps.count,
                gaps.median, gaps.p99, gaps.max);
    if (monitor != nullptr) {
        recorder.stop();
        std::vector<int64_t> onsets = recorder.onsets();
        const int64_t delay = syncstats::OnsetDelayNs(kOnsetThreshold, kBurstAmplitude, kBurstBand * 44100.0 / 1024);
        for (int64_t& t : onsets) t -= delay;
        auto stats = [&](const char* name, const std::vector<int64_t>& seen) {
            // A picture more than 50 ms ahead of the sound is something else (the
            // views switched on, say): the spectrum is not that far ahead.
            const syncstats::Stats s = syncstats::Summarise(syncstats::Offsets(onsets, seen, 50000000));
            std::printf(",\n \"%s\": {\"count\": %d, \"median\": %.2f, \"min\": %.2f, \"max\": %.2f}", name,
                        s.count, s.median, s.min, s.max);
        };
        std::printf(",\n \"bursts\": %zu, \"recording_latency_ms\": %.3f", onsets.size(), recorder.medianLatencyMs());
        stats("screen_trace", traces);
        stats("screen_half", halves);
    }
    std::printf("}\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "startup") == 0) return Startup(argv + 2);
    if ((argc == 4 || argc == 6) && std::strcmp(argv[1], "screen") == 0)
        return WatchScreen(static_cast<Window>(std::strtoul(argv[2], nullptr, 0)), std::atof(argv[3]),
                      argc == 6 && std::strcmp(argv[4], "--sync") == 0 ? argv[5] : nullptr);
    std::fprintf(stderr, "usage: %s startup PROGRAM [ARGS...]\n       %s screen WINDOW SECONDS [--sync MONITOR]\n",
                 argv[0], argv[0]);
    return 2;
}
