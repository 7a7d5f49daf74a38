/*
 * Drives a desktop from outside the program under test: it starts processes, finds windows, sends
 * them clicks, keys and messages, and reads back pictures and sound. Much of this goes through
 * Run, which starts a command line tool and collects what it prints; closing, covering and pinging
 * a window use a short X connection of their own. Windows are passed around as the decimal id text
 * that xdotool prints. Pictures end in ReadImage, whose pixels Painted and SameRegion then judge.
 * The scale set by SetScale is shared by the clicks on layout spots and by Painted, so it has to
 * be set before them.
 */
#include "Desktop.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace desktop {
namespace {

// The result points into the strings of `argv`, which must stay alive and unchanged while it is
// used. The null at the end is how posix_spawnp finds the end of the list.
std::vector<char*> Argv(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// Starts a program with an empty stdin. Without a stdout descriptor its output is dropped, while
// stderr stays that of the test program unless one is given. The caller has to wait for the
// returned pid, or it stays behind as a zombie.
pid_t Spawn(const std::vector<std::string>& argv, int stdoutFd, const std::vector<std::string>& extraEnv,
            int stderrFd = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (stderrFd >= 0) posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    // An extra entry replaces the inherited one. The key keeps its '=', so "WAYLAND_DISPLAY=x"
    // removes "WAYLAND_DISPLAY=..." but not a variable whose longer name merely starts the same.
    // An entry must hold an '=': without one the key is empty and matches every variable.
    for (const auto& extra : extraEnv) {
        const std::string key = extra.substr(0, extra.find('=') + 1);
        std::erase_if(env, [&](const std::string& v) { return v.rfind(key, 0) == 0; });
        env.push_back(extra);
    }
    auto args = Argv(argv);
    // Taken only once `env` is complete, as a later push_back could move the strings it points to.
    auto envp = Argv(env);
    pid_t pid = -1;
    // Gives an error number instead of setting errno. The actions are destroyed before the throw,
    // so a failed start does not leak them.
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

}  // namespace

namespace {
double scale = 1.0;
}

void SetScale(double value) { scale = value > 0 ? value : 1.0; }
double Scale() { return scale; }
// Rounds to the nearest pixel, halves upwards: at scale 1.5, 21 gives 31.5 and so 32; at 1.25 it
// gives 26.25 and so 26.
int ToDevice(int v) { return static_cast<int>(std::floor(v * scale + 0.5)); }

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Asks at least once, even with a timeout of 0, and once more after the deadline, so a condition
// met during the last sleep still counts. The time `done` itself takes is not limited.
bool PollUntil(const std::function<bool()>& done, int timeoutMs, int everyMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return done();
        SleepMs(everyMs);
    }
    return true;
}

// Waits without a time limit until the tool has closed its output and exited. Gives its exit code,
// or -1 when a signal ended it.
int Run(const std::vector<std::string>& argv, std::string* out) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    const pid_t pid = Spawn(argv, fds[1], {});
    // The reading end sees the end of the output only when no writer is left, so with this copy
    // open the loop below would never finish.
    close(fds[1]);
    std::string text;
    char buf[4096];
    // Read to the end before waiting: a tool that prints more than the pipe holds would block, and
    // waitpid with it.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An empty path leaves the descriptor at -1, which Spawn takes as no file. The child has its own
// copies, so those here can be closed at once.
Process::Process(const std::vector<std::string>& argv, const std::string& stdoutPath,
                 const std::vector<std::string>& extraEnv, const std::string& stderrPath) {
    int fd = -1, errFd = -1;
    if (!stdoutPath.empty()) fd = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!stderrPath.empty()) errFd = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_ = Spawn(argv, fd, extraEnv, errFd);
    if (fd >= 0) close(fd);
    if (errFd >= 0) close(errFd);
}

// Stops the process held so far before taking over the other, which can take some seconds. The
// source forgets its pid, so only one object ever signals or reaps the process.
Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        Stop();
        pid_ = other.pid_;
        other.pid_ = -1;
    }
    return *this;
}

// Finding the process ended also reaps it and drops its exit status; a WaitExit after that gives
// -1.
bool Process::Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

// Gives the exit code, or 128 plus the signal number, as a shell does: 143 after SIGTERM (15). On
// a timeout it gives -1 and keeps the pid, so Stop can still act on it.
int Process::WaitExit(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        SleepMs(20);
    }
    return -1;
}

void Process::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // A -1 can also come from a pid already given up, hence the second test. SIGKILL cannot be
    // ignored, so the wait after it needs no limit.
    if (WaitExit(3000) == -1 && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

// The right and bottom edges are left out: 0, 0, 10, 10 compares 100 pixels. An empty region
// counts as the same.
bool Image::SameRegion(const Image& other, int x0, int y0, int x1, int y1) const {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (At(x, y) != other.At(x, y)) return false;
    return true;
}

// Gives the first id when several visible windows match, and an empty string when none came up in
// time.
std::string FindWindow(const std::string& nameRegex, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        std::string out;
        if (Run({"xdotool", "search", "--onlyvisible", "--name", nameRegex}, &out) == 0 && !out.empty())
            return out.substr(0, out.find('\n'));
        SleepMs(100);
    }
    return "";
}

// The name "." matches any visible window with a name, so a window that is only hidden counts as
// gone too.
bool WindowGone(const std::string& window, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        std::string out;
        Run({"xdotool", "search", "--onlyvisible", "--name", "."}, &out);
        if (out.find(window) == std::string::npos) return true;
        SleepMs(100);
    }
    return false;
}

// Sends the message a window manager sends for its close button. The program decides what to do
// with it, so true means only that it was sent; WindowGone tells whether the window went.
bool CloseWindow(const std::string& window) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    const Window id = static_cast<Window>(std::stoul(window));
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, id, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return sent != 0;
}

// Lays a plain window over the area and takes it away again, so that the X server asks the program
// to repaint what was covered, unless a compositor keeps the contents. The place is in device
// pixels from the window's corner.
bool CoverAndUncover(const std::string& window, int x, int y, int width, int height) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    const Window id = static_cast<Window>(std::stoul(window));
    const Window root = DefaultRootWindow(display);
    int rootX = 0, rootY = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display, id, root, x, y, &rootX, &rootY, &child)) {
        XCloseDisplay(display);
        return false;
    }
    XSetWindowAttributes attributes{};
    // Keeps the window manager out: it would otherwise be free to move, frame or focus the cover.
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel(display, DefaultScreen(display));
    const Window cover = XCreateWindow(display, root, rootX, rootY, static_cast<unsigned>(width),
                                       static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                       CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, cover);
    XSync(display, False);
    SleepMs(100);
    XDestroyWindow(display, cover);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

// Measures how long the program's event loop takes to answer a ping, in milliseconds; -1 if it
// does not answer in time. A program that is busy or stuck cannot answer, even though its window
// is still there.
int PingMs(const std::string& window, int timeoutMs) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return -1;
    const Window id = static_cast<Window>(std::stoul(window));
    const Window root = DefaultRootWindow(display);
    // Qt sends its answer to the root window for StructureNotify (and
    // SubstructureRedirect) listeners.
    XSelectInput(display, root, StructureNotifyMask);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    static std::atomic<long> serial{0};
    // A new number for each ping, so a late answer to an earlier one is not taken for this one.
    const long stamp = ++serial;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(ping);
    event.xclient.data.l[1] = stamp;
    event.xclient.data.l[2] = static_cast<long>(id);
    const auto start = std::chrono::steady_clock::now();
    XSendEvent(display, id, False, NoEventMask, &event);
    XFlush(display);
    int answeredMs = -1;
    while (answeredMs < 0) {
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (waited.count() >= timeoutMs) break;
        // XNextEvent would block on an empty queue, beyond the timeout; XPending makes sure there
        // is something to take.
        while (answeredMs < 0 && XPending(display) > 0) {
            XEvent reply;
            XNextEvent(display, &reply);
            if (reply.type == ClientMessage && static_cast<Atom>(reply.xclient.data.l[0]) == ping &&
                reply.xclient.data.l[1] == stamp && static_cast<Window>(reply.xclient.data.l[2]) == id)
                answeredMs = static_cast<int>(waited.count());
        }
        if (answeredMs < 0) {
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            // Wakes as soon as the server sends something, and after 10 ms at the latest to check
            // the timeout again.
            poll(&fd, 1, 10);
        }
    }
    XCloseDisplay(display);
    return answeredMs;
}

// Takes device pixels from the window's corner, unlike the overload for a layout spot, which
// scales first: at scale 2 a spot at 30, 20 is clicked at 60, 40.
void Click(const std::string& window, int x, int y) {
    // No --sync: xdotool waits for a motion event that never comes when the pointer is there already.
    Run({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y)});
    SleepMs(50);
    Run({"xdotool", "click", "1"});
    // Not left over the views (a compositor draws it into its pictures).
    Run({"xdotool", "mousemove", "--window", window, std::to_string(x), "1"});
}

void Click(const std::string& window, const windowlayout::Spot& spot) {
    Click(window, ToDevice(spot.x), ToDevice(spot.y));
}

// Looks for a third colour along one row near the top, since a window not yet drawn tends to be
// one flat colour. The row follows the scale: at 2 it is row 40 over 840 columns. A picture too
// small for that counts as not painted.
bool Painted(const Image& image) {
    const int width = ToDevice(420), row = ToDevice(20);
    if (image.width < width || image.height <= row) return false;
    std::vector<std::uint32_t> colours;
    for (int x = 0; x < width && colours.size() <= 2; ++x) {
        const std::uint32_t c = image.At(x, row);
        if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
    }
    return colours.size() > 2;
}

// The timeout holds for each of the two waits, for the window and for its painting, so the call
// can take about twice as long. An empty result means that either one failed.
std::string OpenFileDialog(const std::string& mainWindow, int timeoutMs) {
    Click(mainWindow, windowlayout::kOpen);
    std::string dialog;
    // The dialog is the visible window with a name that is not the main window.
    PollUntil(
        [&] {
            std::string out;
            Run({"xdotool", "search", "--onlyvisible", "--name", "."}, &out);
            std::istringstream lines(out);
            for (std::string id; std::getline(lines, id);)
                if (!id.empty() && id != mainWindow) {
                    std::string name;
                    Run({"xdotool", "getwindowname", id}, &name);
                    if (!name.empty() && name != "\n") dialog = id;
                }
            return !dialog.empty();
        },
        timeoutMs, 100);
    if (dialog.empty()) return "";
    // Typing goes nowhere until it is painted (and its name field with it).
    if (!PollUntil([&] { return Painted(Screenshot(dialog)); }, timeoutMs, 50)) return "";
    return dialog;
}

// True means the dialog has closed, not that the file was accepted.
bool OpenFile(const std::string& mainWindow, const std::string& path) {
    const std::string dialog = OpenFileDialog(mainWindow);
    if (dialog.empty()) return false;
    TypeText(dialog, path);
    Key(dialog, "Return");
    // The program loads the file before it handles anything sent after this.
    return WindowGone(dialog);
}

// The keys go to whichever window has the focus, so the focus is set, and waited for, first.
void TypeText(const std::string& window, const std::string& text) {
    Run({"xdotool", "windowfocus", "--sync", window});
    Run({"xdotool", "type", "--delay", "10", text});
}

void Key(const std::string& window, const std::string& key) {
    Run({"xdotool", "windowfocus", "--sync", window});
    Run({"xdotool", "key", key});
}

// The file name is the same for every call in this process, so two threads must not take pictures
// at once. Eight bits a channel is what ReadImage accepts.
Image Screenshot(const std::string& window) {
    const std::string path = "/tmp/kelvara-e2e-shot-" + std::to_string(getpid()) + ".ppm";
    if (Run({"import", "-window", window, "-depth", "8", "ppm:" + path}) != 0) return Image{};
    return ReadImage(path);
}

// Anything but a .ppm is first converted to one. The .ppm that was read is deleted at the end,
// also when the caller named it, so pass only a picture that may go.
Image ReadImage(const std::string& file) {
    std::string path = file;
    Image img;
    if (file.size() < 4 || file.substr(file.size() - 4) != ".ppm") {
        path = "/tmp/kelvara-e2e-read-" + std::to_string(getpid()) + ".ppm";
        if (Run({"convert", file, "-alpha", "off", "-depth", "8", "ppm:" + path}) != 0) return img;
    }
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> img.width >> img.height >> maxval;
    // One whitespace byte stands between the header and the pixels. The >> above leaves it unread,
    // and with it every colour would be shifted by a byte.
    in.get();
    if (magic != "P6" || maxval != 255) return Image{};
    img.rgb.resize(static_cast<std::size_t>(img.width) * img.height * 3);
    in.read(reinterpret_cast<char*>(img.rgb.data()), static_cast<std::streamsize>(img.rgb.size()));
    std::remove(path.c_str());
    return img;
}

// Starts weston in a private folder and waits until it can be used; when a step fails, started_
// stays or becomes false. On X11 it also finds weston's own window, whose id goes into xwindow_.
Compositor::Compositor(Backend backend, int scale) {
    char pattern[] = "/tmp/kelvara-weston.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    socket_ = "kelvara-weston";
    // Kiosk's shell shows nothing without a seat: headless, the desktop's
    // shell places the window where it likes.
    const bool headless = backend == kHeadless;
    const bool kiosk = backend == kOnX11;
    // --debug is what lets weston-screenshooter take pictures, and --idle-time=0 keeps the screen
    // from going blank while a test waits.
    std::vector<std::string> argv = {"weston", "--use-pixman", kiosk ? "--shell=kiosk-shell.so" : "--shell=desktop-shell.so",
                                     "--socket=" + socket_, headless ? "--width=1400" : "--width=1000",
                                     kiosk ? "--height=700" : "--height=1000", "--scale=" + std::to_string(scale),
                                     "--debug", "--idle-time=0"};
    argv.push_back(headless ? "--backend=headless-backend.so" : "--backend=x11-backend.so");
    if (backend == kOnX11Desktop) {
        std::ofstream(dir_ + "/weston.ini") << "[shell]\npanel-position=none\n";
        argv.push_back("--config=" + dir_ + "/weston.ini");
    }
    std::vector<std::string> before;
    if (!headless) {
        // The pointer outside the place where weston's window will be: one
        // made under the pointer gets no entering of it, and weston's X11
        // back end then takes no presses until the pointer has left it.
        Run({"xdotool", "mousemove", "2559", "1599"});
        std::string out;
        Run({"xdotool", "search", "--classname", "^weston"}, &out);
        // The weston windows already there. The new one is known by the list having changed from
        // this.
        before.push_back(out);
    }
    // With its own runtime folder the socket cannot clash with that of another weston, though the
    // name is fixed.
    weston_ = Process(argv, dir_ + "/weston.out", {"XDG_RUNTIME_DIR=" + dir_}, dir_ + "/weston.log");
    // Started once its socket is there (and, on X11, its window).
    started_ = PollUntil([&] { return access((dir_ + "/" + socket_).c_str(), F_OK) == 0; }, 10000);
    if (started_ && !headless) {
        started_ = PollUntil(
            [&] {
                std::string out;
                Run({"xdotool", "search", "--onlyvisible", "--classname", "^weston"}, &out);
                if (out.empty() || out == before.front()) return false;
                xwindow_ = out.substr(0, out.find('\n'));
                return true;
            },
            10000);
        // The pointer (which the compositor draws) off the program's window.
        if (started_)
            Run({"xdotool", "mousemove", "--window", xwindow_, std::to_string(995 * scale), std::to_string(695 * scale)});
    }
}

Compositor::~Compositor() {
    // Weston goes first, as its socket and logs are in the folder. An empty dir_ means the folder
    // was never made.
    weston_.Stop();
    if (!dir_.empty()) Run({"rm", "-rf", dir_});
}

std::vector<std::string> Compositor::ClientEnv() const {
    // No seat on the headless back end: Qt's input method for text fields
    // then crashed (QT_IM_MODULE=compose needs none).
    return {"XDG_RUNTIME_DIR=" + dir_, "WAYLAND_DISPLAY=" + socket_, "QT_QPA_PLATFORM=wayland",
            "QT_IM_MODULE=compose"};
}

// Takes the whole output, not one window. The tool picks the file name itself and writes to its
// current folder, so it runs in a freshly emptied one where the only picture must be the new one.
Image Compositor::Screenshot() const {
    const std::string shot = dir_ + "/shot";
    Run({"rm", "-rf", shot});
    Run({"mkdir", "-p", shot});
    Run({"sh", "-c", "cd '" + shot + "' && XDG_RUNTIME_DIR='" + dir_ + "' WAYLAND_DISPLAY='" + socket_ +
                         "' weston-screenshooter >/dev/null 2>&1"});
    std::string out;
    Run({"sh", "-c", "ls '" + shot + "'/wayland-screenshot-*.png 2>/dev/null | head -1"}, &out);
    if (out.empty()) return Image{};
    return ReadImage(out.substr(0, out.find('\n')));
}

// Records what the test sink plays, as mono samples from -1 to 1 at 44100 a second: two channels
// at 16384 give 32768 / 65536 = 0.5. The first 0.2 s (8820 samples) is cut, so 1000 ms leaves
// about 800 ms, and a recording shorter than that comes back empty.
std::vector<float> RecordSink(int ms) {
    const std::string path = "/tmp/kelvara-e2e-rec-" + std::to_string(getpid()) + ".raw";
    {
        Process rec({"parec", "--device=testsink.monitor", "--latency-msec=20", "--format=s16le", "--rate=44100",
                     "--channels=2", "--raw"},
                    path);
        SleepMs(ms);
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<float> mono;
    std::int16_t frame[2];
    while (in.read(reinterpret_cast<char*>(frame), sizeof frame))
        mono.push_back((frame[0] + frame[1]) / 65536.0f);
    std::remove(path.c_str());
    // Leave out the start: the recording stream's own start-up.
    const std::size_t skip = std::min<std::size_t>(mono.size(), 44100 / 5);
    return {mono.begin() + static_cast<long>(skip), mono.end()};
}

// The Goertzel algorithm: the strength of a single frequency without a full Fourier transform. The
// samples must be at 44100 a second, as RecordSink gives them.
double ToneAmplitude(const std::vector<float>& samples, double hz) {
    if (samples.empty()) return 0.0;
    const double w = 2.0 * M_PI * hz / 44100.0, coeff = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (float x : samples) {
        const double s0 = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // A sine of amplitude A over N samples has a magnitude of about A * N / 2, so this gives back
    // A: for 0.5 over 44100 samples, 2 * 11025 / 44100 = 0.5. Rounding can push a power near zero
    // below it, where sqrt would give NaN.
    return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(samples.size());
}

double Rms(const std::vector<float>& samples) {
    if (samples.empty()) return 0.0;
    double sum = 0.0;
    for (float x : samples) sum += double{x} * x;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

}  // namespace desktop
