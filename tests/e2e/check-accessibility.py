#!/usr/bin/python3
"""The real program as a screen reader and a keyboard-only user meet it.

Starts, for one check, a display (Xvfb), a session bus and the desktop's
accessibility bus (at-spi-bus-launcher, activated on that session bus) of
its own, then the program with accessibility on, and reads the program's
AT-SPI tree with pyatspi while xdotool presses keys. Everything it started
is stopped by process id at the end, also when a check fails. The sound
server is the private one that scripts/with-test-services starts (without
it the program has no views): skipped (exit 77) without PULSE_SERVER.

Usage: check-accessibility.py PROGRAM CHECK, CHECK one of
  tree       the roles, names, descriptions and states of every control
  keyboard   Tab, Shift+Tab and the arrow keys walk the laid-out order
  no-files   opening a file through the dialog leaves no file in a fresh home
"""
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import wave

SKIP = 77


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def poll(what, timeout=10.0, every=0.05):
    """Calls what() until it returns something true; returns that, or None."""
    deadline = time.monotonic() + timeout
    while True:
        value = what()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(every)


def pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A child of ours that has ended but was not reaped yet is gone too.
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def stop_pid(pid):
    """SIGTERM, then SIGKILL after 3 s; for processes not started as children."""
    if not pid or not pid_alive(pid):
        return
    os.kill(pid, signal.SIGTERM)
    if not poll(lambda: not pid_alive(pid), timeout=3.0):
        os.kill(pid, signal.SIGKILL)
        poll(lambda: not pid_alive(pid), timeout=3.0)


class Session:
    """The display, the buses and the program, started for one check."""

    def __init__(self, program):
        self.program = program
        self.children = []  # Popen objects, stopped last first
        self.others = []  # pids the session bus started for us
        self.dir = tempfile.mkdtemp(prefix="kelvara-a11y-")
        # The program's home, and one for the display and the buses, so that
        # what the program writes is told apart from what they write.
        self.home = os.path.join(self.dir, "home")
        self.runtime = os.path.join(self.dir, "run")
        self.services_home = os.path.join(self.dir, "services-home")
        self.services_runtime = os.path.join(self.dir, "services-run")
        for folder in (os.path.join(self.home, ".config"), self.services_home):
            os.makedirs(folder)
        for folder in (self.runtime, self.services_runtime):
            os.makedirs(folder, mode=0o700)

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        for pid in reversed(self.others):
            stop_pid(pid)
        for child in reversed(self.children):
            if child.poll() is None:
                child.terminate()
                try:
                    child.wait(3)
                except subprocess.TimeoutExpired:
                    child.kill()
                    child.wait()
        shutil.rmtree(self.dir, ignore_errors=True)
        return False

    def _spawn(self, argv, env, **kwargs):
        child = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, **kwargs)
        self.children.append(child)
        return child

    def _start(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS")}
        env.pop("XDG_CONFIG_HOME", None)
        env.update(HOME=self.services_home, XDG_RUNTIME_DIR=self.services_runtime)
        # A display of our own: the accessibility bus names itself on the
        # display's root window, where every Qt program on it would look.
        read_fd, write_fd = os.pipe()
        self._spawn(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                     "-noreset"], env, pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            display = pipe.readline().strip()
        check(display, "Xvfb did not start")
        env["DISPLAY"] = ":" + display
        bus = self._spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = bus.stdout.readline().strip()
        check(address, "the session bus did not start")
        env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.env = env

        from gi.repository import Gio, GLib  # noqa: E402 (after the environment is set)

        def connect(addr):
            flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
            return Gio.DBusConnection.new_for_address_sync(addr, flags, None, None)

        def pid_of(connection, name):
            reply = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                         "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)),
                                         GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 10000, None)
            return reply.unpack()[0]

        session = connect(address)
        # Asking for its address starts the accessibility bus, as a desktop's
        # session does before any program.
        a11y = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                 GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 20000, None).unpack()[0]
        self.others.append(pid_of(session, "org.a11y.Bus"))
        registry = connect(a11y)
        registry.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "StartServiceByName", GLib.Variant("(su)", ("org.a11y.atspi.Registry", 0)),
                           GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 20000, None)
        self.others.append(pid_of(registry, "org.a11y.atspi.Registry"))
        registry.close_sync(None)
        session.close_sync(None)

        os.environ.update(DISPLAY=env["DISPLAY"], DBUS_SESSION_BUS_ADDRESS=address, AT_SPI_BUS_ADDRESS=a11y)
        import pyatspi  # noqa: E402 (reads the buses from the environment)
        self.atspi = pyatspi

        app_env = dict(env, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                       XDG_RUNTIME_DIR=self.runtime, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        self.log = open(os.path.join(self.dir, "program.log"), "w")
        self.app = self._spawn([self.program], app_env, stdout=self.log, stderr=subprocess.STDOUT)
        self.frame = poll(self._find_frame, timeout=30.0, every=0.2)
        check(self.frame is not None, "the program's window did not appear in the accessibility tree")
        self.window = poll(lambda: self.xdotool("search", "--onlyvisible", "--pid", str(self.app.pid),
                                                "--name", "^Kelvara$").split("\n")[0], timeout=10.0)
        check(self.window, "the program's X window did not appear")

    def _find_frame(self):
        desktop = self.atspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is None or app.get_process_id() != self.app.pid:
                    continue
                for j in range(app.childCount):
                    child = app.getChildAtIndex(j)
                    if child.name == "Kelvara" and child.childCount > 0:
                        return child
            except Exception:
                continue
        return None

    def xdotool(self, *args):
        result = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=20)
        return result.stdout.strip()

    def key(self, *keys):
        self.xdotool("windowfocus", "--sync", self.window)
        self.xdotool("key", "--delay", "20", *keys)

    def application(self):
        return self.frame.parent

    def controls(self):
        return [self.frame.getChildAtIndex(i) for i in range(self.frame.childCount)]

    def control(self, name):
        for c in self.controls():
            if c.name == name:
                return c
        raise Failure(f"no control named {name!r}")

    def has(self, accessible, state):
        return accessible.getState().contains(state)

    def focused(self):
        for c in self.controls():
            if self.has(c, self.atspi.STATE_FOCUSED):
                return c.name
        return None


def describe(accessible):
    return f"{accessible.getRoleName()} {accessible.name!r}"


def check_tree(s):
    at = s.atspi
    check(s.frame.getRole() == at.ROLE_FRAME, f"the main window is a {s.frame.getRoleName()}, not a frame")
    roles = [(c.getRole(), c.name) for c in s.controls()]
    expected = [
        (at.ROLE_PUSH_BUTTON, "Open"), (at.ROLE_PUSH_BUTTON, "Play"), (at.ROLE_PUSH_BUTTON, "Stop"),
        (at.ROLE_PUSH_BUTTON, "Process Toggle"), (at.ROLE_RADIO_BUTTON, "Spectrum"),
        (at.ROLE_RADIO_BUTTON, "Other"), (at.ROLE_CHECK_BOX, "ON=Log Scale; OFF = Linear Scale"),
        (at.ROLE_RADIO_BUTTON, "Both"), (at.ROLE_CHECK_BOX, "Clear On Return"),
        (at.ROLE_CHECK_BOX, "Leading Line"), (at.ROLE_PUSH_BUTTON, "Pause"), (at.ROLE_PANEL, ""),
        (at.ROLE_PANEL, ""),
    ]
    check(roles == expected, "the window's controls are " + ", ".join(describe(c) for c in s.controls()))
    checked = {c.name for c in s.controls() if s.has(c, at.STATE_CHECKED)}
    check(checked == {"Both", "ON=Log Scale; OFF = Linear Scale", "Clear On Return", "Leading Line"},
          f"checked: {sorted(checked)}")
    enabled = {c.name for c in s.controls()[:11] if s.has(c, at.STATE_ENABLED)}
    check("Play" not in enabled and "Stop" not in enabled and "Open" in enabled, f"enabled: {sorted(enabled)}")
    # Each panel holds its view: a picture with a name and a description.
    views = []
    for panel in s.controls()[11:]:
        check(panel.childCount == 1, f"a panel holds {panel.childCount} children")
        views.append(panel.getChildAtIndex(0))
    for view, name in zip(views, ("Spectrum", "Time graph")):
        check(view.getRole() == at.ROLE_IMAGE and view.name == name, f"a view is {describe(view)}")
        check(len(view.description) > 20, f"the {name} view's description is {view.description!r}")
    # No other top-level window or frame inside the window.
    frames = [describe(c) for c in s.controls() if c.getRole() in (at.ROLE_FRAME, at.ROLE_WINDOW, at.ROLE_FILLER)]
    check(not frames, f"frames inside the window: {frames}")


def check_keyboard(s):
    at = s.atspi

    def press(key, expected):
        before = s.focused()
        s.key(key)
        now = poll(lambda: (lambda f: f if f == expected or (f != before and f) else None)(s.focused()),
                   timeout=5.0)
        check(now == expected, f"after {key} from {before!r} the focus is on {now!r}, not {expected!r}")

    def checked_radios():
        return [n for n in ("Spectrum", "Other", "Both") if s.has(s.control(n), at.STATE_CHECKED)]

    check(poll(lambda: s.focused() == "Open", timeout=5.0), f"the focus starts on {s.focused()!r}")
    scale = "ON=Log Scale; OFF = Linear Scale"
    # Play and Stop are disabled at start; the radio group's stop is "Both".
    for name in ("Process Toggle", scale, "Both", "Clear On Return", "Leading Line", "Pause", "Open"):
        press("Tab", name)
    for name in ("Pause", "Leading Line", "Clear On Return", "Both", scale):
        press("shift+Tab", name)
    press("Tab", "Both")
    # The arrow keys move the check, and the focus with it, round the group.
    for key, name in (("Left", "Other"), ("Left", "Spectrum"), ("Left", "Both"), ("Right", "Spectrum"),
                      ("Down", "Other")):
        press(key, name)
        check(poll(lambda: checked_radios() == [name], timeout=3.0), f"after {key} checked: {checked_radios()}")
    # The group's stop is "Other" now, in its own place (after Process Toggle).
    press("Tab", scale)
    press("shift+Tab", "Other")
    press("shift+Tab", "Process Toggle")
    # Space on the scale box switches it (two Tabs from Process Toggle's stop).
    press("Tab", "Other")
    press("Tab", scale)
    s.key("space")
    check(poll(lambda: not s.has(s.control(scale), at.STATE_CHECKED), timeout=3.0), "Space left the scale box on")


def write_tone(path):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(44100)
        out.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(i * 0.05))) for i in range(44100)))


def files_below(root):
    found = []
    for folder, _, names in os.walk(root):
        found += [os.path.relpath(os.path.join(folder, n), root) for n in names]
    return sorted(found)


def check_no_files(s):
    at = s.atspi
    music = os.path.join(s.dir, "music")
    os.makedirs(music)
    tone = os.path.join(music, "tone.wav")
    write_tone(tone)
    before = files_below(s.home)
    check(poll(lambda: s.focused() == "Open", timeout=5.0), f"the focus starts on {s.focused()!r}")
    s.key("space")

    def dialog():
        app = s.application()
        for i in range(app.childCount):
            child = app.getChildAtIndex(i)
            if child is not None and child.getRole() == at.ROLE_DIALOG and s.has(child, at.STATE_SHOWING):
                return child
        return None

    check(poll(dialog, timeout=10.0) is not None, "Space on Open showed no dialog")
    # The file name box has the focus once the dialog is up.
    dialog_window = poll(lambda: [w for w in s.xdotool("search", "--onlyvisible", "--pid", str(s.app.pid),
                                                       "--name", ".").split("\n") if w and w != s.window],
                         timeout=10.0)
    check(dialog_window, "the dialog has no X window")
    time.sleep(0.5)
    s.xdotool("windowfocus", "--sync", dialog_window[0])
    s.xdotool("type", "--delay", "10", tone)
    s.xdotool("key", "Return")
    check(poll(lambda: dialog() is None, timeout=10.0), "the dialog stayed open after Return")
    check(poll(lambda: s.has(s.control("Play"), at.STATE_ENABLED), timeout=10.0),
          "Play is not enabled: the file typed was not loaded")
    time.sleep(0.5)
    # libpulse, the sound server's client library, keeps its own cookie there.
    print("files in the program's home:", files_below(s.home))
    written = [f for f in files_below(s.home) if f not in before and not f.startswith(".config/pulse/")]
    check(not written, f"the program wrote {written} in its home")


CHECKS = {"tree": check_tree, "keyboard": check_keyboard, "no-files": check_no_files}


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in CHECKS:
        print(__doc__, file=sys.stderr)
        return 2
    if not os.environ.get("PULSE_SERVER"):
        print("skipped: needs the sound server that scripts/with-test-services starts")
        return SKIP
    for tool in ("Xvfb", "dbus-daemon", "xdotool", "/usr/libexec/at-spi-bus-launcher"):
        if not shutil.which(tool):
            print(f"FAIL: {tool} is missing (scripts/setup test installs it)", file=sys.stderr)
            return 1
    session = Session(sys.argv[1])
    try:
        with session:
            CHECKS[sys.argv[2]](session)
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        try:
            with open(os.path.join(session.dir, "program.log")) as log:
                sys.stderr.write(log.read())
        except OSError:
            pass
        return 1
    print(f"{sys.argv[2]}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
