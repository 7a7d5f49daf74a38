#pragma once
// Driving a real program from outside, as a user would: processes started
// and stopped by pid, xdotool for the mouse and keyboard, ImageMagick's
// import for screenshots, parec for what reaches the sound server's sink.
// The one driver of the real program: the end-to-end tests link it, and
// kelvara_drive offers it to scripts (the benchmarks, the screenshot).
// Needs DISPLAY (and PULSE_SERVER for recording the sink).
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "WindowLayout.h"

namespace desktop {

// Runs a command to its end; returns its exit code and (optionally) its stdout.
int Run(const std::vector<std::string>& argv, std::string* out = nullptr);

// A process started in the background and stopped (SIGTERM, then SIGKILL) by
// its pid when the object goes away.
class Process {
public:
    Process() = default;
    // stdoutPath: file that receives its output ("" = /dev/null); stderrPath:
    // its error output ("" = the test's). An entry "NAME=" of extraEnv sets NAME empty.
    Process(const std::vector<std::string>& argv, const std::string& stdoutPath = "",
            const std::vector<std::string>& extraEnv = {}, const std::string& stderrPath = "");
    Process(Process&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
    Process& operator=(Process&& other) noexcept;
    ~Process() { Stop(); }
    pid_t Pid() const { return pid_; }
    bool Running();
    // Waits up to timeoutMs for the process to end by itself; its exit code, or -1.
    int WaitExit(int timeoutMs);
    void Stop();

private:
    pid_t pid_ = -1;
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // 3 bytes a pixel, rows top-down
    std::uint32_t At(int x, int y) const {  // 0xRRGGBB
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return (std::uint32_t{rgb[i]} << 16) | (std::uint32_t{rgb[i + 1]} << 8) | rgb[i + 2];
    }
    // Same pixels in the rectangle [x0, x1) x [y0, y1)?
    bool SameRegion(const Image& other, int x0, int y0, int x1, int y1) const;
};

// Window id of the first visible window whose name matches the regex, waiting up to timeoutMs.
std::string FindWindow(const std::string& nameRegex, int timeoutMs = 10000);
bool WindowGone(const std::string& window, int timeoutMs = 5000);
// Asks the window to close, as its title bar's close button does (the
// WM_DELETE_WINDOW message; there is no window manager to do it). False when
// the display or the window is not there.
bool CloseWindow(const std::string& window);
// Puts a window of its own over the area (x, y, width, height) of the
// window's client area until the server has drawn it, then takes it away,
// as another program's window would cover and uncover it. False when the
// display or the window is not there.
bool CoverAndUncover(const std::string& window, int x, int y, int width, int height);
// How long the window's program took to answer a ping (_NET_WM_PING, the
// question window managers ask to tell a program that hangs), in ms; -1 when
// it did not answer within timeoutMs (or there is no display).
int PingMs(const std::string& window, int timeoutMs);
// Device pixels per logical pixel of the program's window (the
// QT_SCALE_FACTOR it runs with; 1 unless set): a click at a spot of the
// layout lands at the spot's place times this.
void SetScale(double scale);
double Scale();
// The device pixel of logical coordinate v: v times the scale, rounded as Qt rounds.
int ToDevice(int v);
void Click(const std::string& window, int x, int y);  // in the window's (device) pixels
void Click(const std::string& window, const windowlayout::Spot& spot);
void TypeText(const std::string& window, const std::string& text);
void Key(const std::string& window, const std::string& key);
Image Screenshot(const std::string& window);
// Reads an image file (any format ImageMagick reads) as 8-bit RGB; empty on failure.
Image ReadImage(const std::string& path);

// A Wayland compositor of the test's own (weston with its pixman renderer),
// in a runtime folder of its own, stopped by its pid when the object goes
// away. Headless (no seat; its desktop shell places windows where it
// likes), or as a window on the test's X display, whose pointer and
// keyboard (xdotool) then reach the Wayland clients: with the kiosk shell
// (each window fills the output from its top-left corner, full screen) or
// with the desktop shell (windows where it likes, with their frames; no
// panel, which could cover them and whose launchers a click could hit).
class Compositor {
public:
    enum Backend { kHeadless, kOnX11, kOnX11Desktop };
    Compositor(Backend backend, int scale);
    ~Compositor();
    bool Started() const { return started_; }
    // The environment a client needs to run on it natively.
    std::vector<std::string> ClientEnv() const;
    // Its output as weston-screenshooter writes it (device pixels).
    Image Screenshot() const;
    // Its window on the X display (kOnX11), for clicks and typing.
    const std::string& XWindow() const { return xwindow_; }

private:
    std::string dir_, socket_, xwindow_;
    Process weston_;
    bool started_ = false;
};

// Records the null sink's monitor for `ms` milliseconds; mono float samples at 44100 Hz.
std::vector<float> RecordSink(int ms);
// Amplitude of the component at `hz` (Goertzel over the samples).
double ToneAmplitude(const std::vector<float>& samples, double hz);
double Rms(const std::vector<float>& samples);

void SleepMs(int ms);
// Checks `done` every `everyMs` until it holds or timeoutMs has passed; returns done().
bool PollUntil(const std::function<bool()>& done, int timeoutMs, int everyMs = 50);

// Whether the window shows a painted picture: a row across the buttons
// holds more than two colours (the face, the captions and their edges).
bool Painted(const Image& image);
// Clicks Open in the main window and returns the file dialog's window once
// it is shown and painted ("" if it did not come within timeoutMs).
std::string OpenFileDialog(const std::string& mainWindow, int timeoutMs = 10000);
// Opens `path` through the file dialog, as a user types it; false when the
// dialog did not come or did not close.
bool OpenFile(const std::string& mainWindow, const std::string& path);

}  // namespace desktop
