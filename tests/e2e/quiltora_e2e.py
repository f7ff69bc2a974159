#!/usr/bin/python3
"""End-to-end test of the Quiltora window, driven the way a user drives it.

Starts a private X server (Xvfb), a private D-Bus session with the accessibility bus, and the
built program; then, with xdotool, loads a BMP through the real open dialog, sets "Extend x:"
to 4 with the keyboard, checks the painted pixels on a screenshot, saves through the real save
dialog, checks the saved file byte by byte; then lets another application's window take the
focus from a count typed out of range, makes the file fail to tile and checks that one key
and one held arrow each give one error box, chooses a named pipe in "Load..." (whose name field
shows the full path chosen before), and presses "Exit"; the program must have logged nothing.
Then it starts the program again at a screen scale of 2 and checks that the 64x64 picture
covers 64x64 screen pixels. Texts and positions of the
controls are read from the accessibility tree (at-spi). Every process the test starts is ended
by its own process id when the test ends, also when it fails.

    /usr/bin/python3 tests/e2e/quiltora_e2e.py build/src/app/quiltora [OUTPUT_DIR]

OUTPUT_DIR (default: the current directory) receives the logs of the X server, the
accessibility bus and the program, and on failure a screenshot. It needs Debian's Python
(/usr/bin/python3, which has pyatspi), xvfb, xdotool, x11-utils, imagemagick, dbus-x11,
at-spi2-core and python3-pyatspi.
"""

import ctypes
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import traceback

POLL_SECONDS = 0.1  # how often a wait looks again
WAIT_SECONDS = 15.0  # how long a wait looks before the test fails
COMMAND_SECONDS = 20.0  # the longest any one helper command may take
TYPE_DELAY_MS = "40"  # between typed characters
OTHER_TITLE = "quiltora-e2e-other"  # the window of another application
SETTLE_SECONDS = 0.5  # how long a window that must not open is given to show itself

SCREEN_WIDTH, SCREEN_HEIGHT = 1280, 1024
FIXTURE_SIZE = 64  # the fixture is FIXTURE_SIZE by FIXTURE_SIZE pixels
COPIES_ACROSS = 4
IMAGE_AREA_ORIGIN = (8, 8)  # the image area's top-left corner, in client coordinates
WINDOW_COLOUR_POINT = (5, 5)  # a client point that shows the window's background colour

# Marks the process that runs inside the test's own D-Bus session.
SESSION_MARK = "QUILTORA_E2E_PRIVATE_BUS"


class TestFailure(Exception):
    """A check did not hold; the message says what was expected and what was seen."""


class Interrupted(BaseException):
    """The test was told to stop by a signal (Ctrl+C, kill); cleaning up still runs."""


def on_signal(number, _frame):
    raise Interrupted(f"stopped by signal {number}")


STARTED = time.monotonic()


def step(text):
    print(f"\n== {text} (at {time.monotonic() - STARTED:.1f} s)", flush=True)


def ok(text):
    print(f"   ok: {text}", flush=True)


def info(text):
    print(f"   {text}", flush=True)


def wait_for(what, probe, timeout=WAIT_SECONDS):
    """Calls `probe` every POLL_SECONDS until it returns (True, result), and returns the result.

    While not done, the probe returns (False, what it saw), which the failure message quotes
    when `timeout` seconds pass first."""
    deadline = time.monotonic() + timeout
    while True:
        done, value = probe()
        if done:
            return value
        if time.monotonic() > deadline:
            raise TestFailure(f"{what}: still not so after {timeout:.0f} s; last seen: {value}")
        time.sleep(POLL_SECONDS)


def run(command, check=True):
    """Runs a helper command to its end (at most COMMAND_SECONDS) and returns its result."""
    try:
        result = subprocess.run(command, capture_output=True, text=True,
                                timeout=COMMAND_SECONDS)
    except subprocess.TimeoutExpired:
        raise TestFailure(f"{' '.join(command)} did not end within {COMMAND_SECONDS:.0f} s")
    if check and result.returncode != 0:
        raise TestFailure(f"{' '.join(command)} failed ({result.returncode}): "
                          f"{result.stderr.strip()}")
    return result


# ---- Processes ----------------------------------------------------------------------------

def process_state(pid):
    """The state letter ("R", "S", "Z", ...) and process group of `pid`; None when gone."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return fields[0], int(fields[2])


def is_running(pid):
    """Whether `pid` is a live process (a zombie is not)."""
    state = process_state(pid)
    return state is not None and state[0] != "Z"


def group_members(pgid):
    """The live processes in process group `pgid`."""
    members = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            state = process_state(int(entry))
            if state is not None and state[0] != "Z" and state[1] == pgid:
                members.append(int(entry))
    return members


def end_by_pid(pid, name, send, alive):
    """Ends a process by its id: `send`s SIGTERM, and SIGKILL when it is still `alive` 5 s
    later."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        if not alive():
            return
        try:
            send(sig)
        except ProcessLookupError:
            pass
        deadline = time.monotonic() + 5
        while alive() and time.monotonic() < deadline:
            time.sleep(POLL_SECONDS)
    if alive():
        print(f"   warning: {name} (pid {pid}) did not end", flush=True)


def stop_process(process, name):
    """Ends a process this one started."""
    if process is not None:
        end_by_pid(process.pid, name, process.send_signal, lambda: process.poll() is None)


def stop_process_group(process, name):
    """Ends a process this one started in a process group of its own, and everything it
    started in that group."""
    if process is not None:
        end_by_pid(process.pid, name, lambda sig: os.killpg(process.pid, sig),
                   lambda: process.poll() is None or bool(group_members(process.pid)))


def stop_foreign_process(pid, name):
    """Ends a process this one did not start (and so cannot wait for)."""
    end_by_pid(pid, name, lambda sig: os.kill(pid, sig), lambda: is_running(pid))


def wait_for_exit(process, timeout):
    """The exit code of `process` once it has ended by itself."""
    def probe():
        code = process.poll()
        return (True, code) if code is not None else (False, "still running")
    return wait_for("the program ends", probe, timeout)


class Session:
    """The processes of one run: the X server, the accessibility bus and the program."""

    def __init__(self, output_dir, work_dir):
        self.output_dir = output_dir
        self.work_dir = work_dir
        self.xvfb = None
        self.bus_launcher = None
        self.program = None
        self.display = None
        self.session_runner = os.getppid()  # dbus-run-session
        self.session_daemon = session_bus_pid()
        self.env = dict(os.environ)
        # Settings, caches and sockets of everything started stay in the run's own folder.
        runtime = os.path.join(work_dir, "runtime")
        os.mkdir(runtime, 0o700)
        for key, sub in (("XDG_RUNTIME_DIR", "runtime"), ("XDG_CONFIG_HOME", "config"),
                         ("XDG_CACHE_HOME", "cache"), ("XDG_DATA_HOME", "data")):
            self.env[key] = os.path.join(work_dir, sub)
        # The program gets the X server and Qt's own look, whatever the desktop around.
        for key in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE",
                    "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_FONT_DPI"):
            self.env.pop(key, None)
        self.env["QT_QPA_PLATFORM"] = "xcb"

    def log(self, name):
        return open(os.path.join(self.output_dir, f"e2e-{name}.log"), "w")

    def start_xvfb(self):
        """Starts Xvfb on the first free display number from :91 upward. The display is ours
        when its lock file holds our server's pid and it answers. The server must not reset
        when its last client leaves (as after the readiness probe): a client connecting during
        a reset is refused."""
        for number in range(91, 200):
            lock = f"/tmp/.X{number}-lock"
            if os.path.exists(lock) or os.path.exists(f"/tmp/.X11-unix/X{number}"):
                continue
            with self.log("xvfb") as log:
                server = subprocess.Popen(
                    ["Xvfb", f":{number}", "-screen", "0",
                     f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x24", "-nolisten", "tcp", "-noreset"],
                    stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
            deadline = time.monotonic() + WAIT_SECONDS
            while time.monotonic() < deadline and server.poll() is None:
                if lock_owner(lock) == server.pid and display_answers(number):
                    self.xvfb = server
                    self.display = f":{number}"
                    self.env["DISPLAY"] = self.display
                    os.environ["DISPLAY"] = self.display
                    return
                time.sleep(POLL_SECONDS)
            stop_process(server, "Xvfb")  # another server took this number first: next one
        raise TestFailure("no display number from :91 to :199 could be started")

    def start_accessibility_bus(self):
        """Starts the accessibility bus launcher in a process group of its own (its bus and the
        registry daemon it activates stay in that group) and waits until it serves."""
        with self.log("atspi") as log:
            self.bus_launcher = subprocess.Popen(
                ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                env=self.env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                start_new_session=True)
        wait_for("the accessibility bus is registered on the session bus",
                 lambda: (session_bus_has("org.a11y.Bus"), "org.a11y.Bus has no owner"))

    def start_program(self, program, log_name="program", extra_env=None):
        env = dict(self.env)
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env["QT_ACCESSIBILITY"] = "1"
        env.update(extra_env or {})
        with self.log(log_name) as log:
            self.program = subprocess.Popen([program], env=env, cwd=self.work_dir,
                                            stdin=subprocess.DEVNULL, stdout=log,
                                            stderr=subprocess.STDOUT)

    def close(self):
        stop_process(self.program, "the program")
        stop_process_group(self.bus_launcher, "the accessibility bus")
        stop_process(self.xvfb, "Xvfb")
        if os.getppid() != self.session_runner:
            # dbus-run-session was killed and left its bus daemon behind: end that too.
            stop_foreign_process(self.session_daemon, "the session bus")


def lock_owner(lock):
    try:
        with open(lock) as f:
            return int(f.read().strip())
    except (OSError, ValueError):
        return None


def display_answers(number):
    result = subprocess.run(["xdpyinfo", "-display", f":{number}"], capture_output=True,
                            timeout=COMMAND_SECONDS)
    return result.returncode == 0


def session_bus_call(method, argument, reply_type):
    """Calls `method` of the session bus itself with one string argument."""
    from gi.repository import Gio, GLib
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus", method, GLib.Variant("(s)", (argument,)),
                          GLib.VariantType(f"({reply_type})"), Gio.DBusCallFlags.NONE, 2000,
                          None)
    return reply.unpack()[0]


def session_bus_pid():
    """The process id of the session bus's daemon."""
    return session_bus_call("GetConnectionUnixProcessID", "org.freedesktop.DBus", "u")


def session_bus_has(name):
    return session_bus_call("NameHasOwner", name, "b")


# ---- X: windows, pointer, keyboard, screen ------------------------------------------------

def visible_windows():
    result = run(["xdotool", "search", "--onlyvisible", "--name", ""], check=False)
    return set(result.stdout.split())


def window_name(wid):
    return run(["xdotool", "getwindowname", wid], check=False).stdout.strip()


def window_geometry(wid):
    """The window's client area on the screen: x, y, width, height."""
    out = run(["xdotool", "getwindowgeometry", "--shell", wid]).stdout
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))


def wait_for_window(pattern):
    """The one visible window whose caption matches `pattern` (a regular expression)."""
    def probe():
        found = run(["xdotool", "search", "--onlyvisible", "--name", pattern],
                    check=False).stdout.split()
        if len(found) == 1:
            return True, found[0]
        return False, f"{len(found)} such windows"
    return wait_for(f"one visible window named {pattern!r}", probe)


def wait_for_new_window(before):
    """The visible window that was not there in `before` (the set of windows before a click)."""
    def probe():
        new = visible_windows() - before
        if len(new) == 1:
            return True, new.pop()
        return False, f"{len(new)} new windows"
    return wait_for("a new window (the dialog) appears", probe)


def wait_window_gone(wid, name):
    wait_for(f"the {name} closes",
             lambda: (wid not in visible_windows(), "it is still visible"))


def focus_window(wid):
    run(["xdotool", "windowfocus", "--sync", wid])


def click_at(x, y):
    run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"])


def type_text(text):
    run(["xdotool", "type", "--delay", TYPE_DELAY_MS, "--", text])


def press_key(key):
    run(["xdotool", "key", key])


def screenshot():
    """The whole screen as raw RGB bytes, row by row from the top."""
    shot = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"],
                          capture_output=True, timeout=COMMAND_SECONDS)
    expected = SCREEN_WIDTH * SCREEN_HEIGHT * 3
    if shot.returncode != 0 or len(shot.stdout) != expected:
        raise TestFailure(f"screenshot failed ({shot.returncode}, {len(shot.stdout)} of "
                          f"{expected} bytes): {shot.stderr.decode(errors='replace').strip()}")
    return shot.stdout


def save_screenshot(path):
    subprocess.run(["import", "-window", "root", path], capture_output=True,
                   timeout=COMMAND_SECONDS)
    return path


def pixel_at(shot, x, y):
    at = (y * SCREEN_WIDTH + x) * 3
    return tuple(shot[at:at + 3])


# ---- The accessibility tree ---------------------------------------------------------------

class Ui:
    """The program's controls, as the accessibility tree shows them. Nothing is cached: each
    read asks the program."""

    def __init__(self, pid):
        import pyatspi  # only now: the accessibility bus it connects to is up
        from gi.repository import Atspi
        self.pyatspi = pyatspi
        self.pid = pid
        self.desktop = pyatspi.Registry.getDesktop(0)
        self.desktop.set_cache_mask(Atspi.Cache.NONE)

    def _main_window(self):
        return self._window("Quiltora")

    def _window(self, caption):
        for i in range(self.desktop.childCount):
            app = self.desktop.getChildAtIndex(i)
            if app is None or app.get_process_id() != self.pid:
                continue
            for j in range(app.childCount):
                window = app.getChildAtIndex(j)
                if window is not None and window.name == caption:
                    return window
        return None

    def _probe(self, read):
        """Runs `read` as a wait probe; a tree still being built or changing counts as not
        yet."""
        from gi.repository import GLib
        try:
            return read()
        except GLib.Error as error:
            return False, f"accessibility error: {error}"

    def wait_ready(self):
        wait_for("the program's window is in the accessibility tree",
                 lambda: self._probe(lambda: (self._main_window() is not None,
                                              "no window named 'Quiltora'")))

    def _nodes(self):
        window = self._main_window()
        if window is None:
            raise TestFailure("the window 'Quiltora' left the accessibility tree")
        return window, self._subtree(window)

    @staticmethod
    def _subtree(root):
        """`root` and every node below it."""
        nodes = []

        def walk(node):
            nodes.append(node)
            for i in range(node.childCount):
                child = node.getChildAtIndex(i)
                if child is not None:
                    walk(child)
        walk(root)
        return nodes

    def _rect(self, node, window):
        # With Qt 6.4 window coordinates are screen coordinates: the window's own are taken off.
        c = self.pyatspi.WINDOW_COORDS
        e = node.queryComponent().getExtents(c)
        w = window.queryComponent().getExtents(c)
        return (e.x - w.x, e.y - w.y, e.width, e.height)

    def find(self, role, name):
        """The one control of `role` whose accessible name is `name`; waits for it."""
        def read():
            window, nodes = self._nodes()
            found = [n for n in nodes if n.getRoleName() == role and n.name == name]
            if len(found) == 1:
                return True, found[0]
            return False, f"{len(found)} {role}s named {name!r}"
        return wait_for(f"one {role} named {name!r}", lambda: self._probe(read))

    def client_rect(self, node):
        """The control's rectangle in the window's client coordinates."""
        window, _ = self._nodes()
        return self._rect(node, window)

    def label_below(self, caption):
        """The label right below the label `caption` (the value it captions)."""
        caption_node = self.find("label", caption)
        window, nodes = self._nodes()
        cx, cy, cw, ch = self._rect(caption_node, window)
        below = []
        for n in nodes:
            if n.getRoleName() != "label" or n == caption_node:
                continue
            x, y, w, h = self._rect(n, window)
            if y >= cy + ch and x < cx + cw and x + w > cx:
                below.append((y, n))
        if not below:
            raise TestFailure(f"no label below {caption!r}")
        return min(below, key=lambda item: item[0])[1]

    def field_beside(self, caption):
        """The text field on the row of the label `caption`, the nearest one starting right of
        the label's left edge (a label may run under its field's frame)."""
        caption_node = self.find("label", caption)
        window, nodes = self._nodes()
        cx, cy, cw, ch = self._rect(caption_node, window)
        middle = cy + ch / 2
        beside = []
        for n in nodes:
            if n.getRoleName() != "text":
                continue
            x, y, w, h = self._rect(n, window)
            if x > cx and y <= middle <= y + h:
                beside.append((x, n))
        if not beside:
            raise TestFailure(f"no text field beside {caption!r}")
        return min(beside, key=lambda item: item[0])[1]

    def control_at(self, point):
        """The rectangle (client x, y, width, height) of the control without children whose
        top-left corner is at client `point`; waits for it."""
        def read():
            window, nodes = self._nodes()
            for n in nodes:
                if n != window and not n.childCount:
                    rect = self._rect(n, window)
                    if rect[:2] == point:
                        return True, rect
            return False, f"no control at client {point}"
        return wait_for(f"a control at client {point}", lambda: self._probe(read))

    def text_of(self, node):
        return node.queryText().getText(0, -1)

    def children(self, node):
        """The (role, name) of each child of `node`."""
        kids = (node.getChildAtIndex(i) for i in range(node.childCount))
        return [(kid.getRoleName(), kid.name) for kid in kids if kid is not None]

    def wait_description(self, node, expected, what):
        def read():
            return node.description == expected, repr(node.description)
        wait_for(f"{what} is described as {expected!r}", lambda: self._probe(read))
        ok(f"{what} is described as {expected!r}")

    def wait_dialog_field(self, caption, field, expected):
        """Waits until the text field named `field` of the window `caption` holds `expected`."""
        def read():
            window = self._window(caption)
            if window is None:
                return False, f"no window named {caption!r}"
            found = [n for n in self._subtree(window)
                     if n.getRoleName() == "text" and n.name == field]
            if len(found) != 1:
                return False, f"{len(found)} text fields named {field!r}"
            text = self.text_of(found[0])
            return text == expected, repr(text)
        wait_for(f"the field {field!r} of {caption!r} reads {expected!r}",
                 lambda: self._probe(read))
        ok(f"the field {field!r} of {caption!r} reads {expected!r}")

    def is_focused(self, node):
        return node.getState().contains(self.pyatspi.STATE_FOCUSED)

    def wait_label(self, caption, expected):
        """Waits until the value label below the label `caption` reads `expected`."""
        label = self.label_below(caption)

        def read():
            text = label.name
            return text == expected, repr(text)
        wait_for(f"the value label below {caption!r} reads {expected!r}",
                 lambda: self._probe(read))
        ok(f"the value of {caption!r} reads {expected!r}")

    def wait_text(self, node, expected, what):
        """Waits until the text field `node` holds `expected`."""
        def read():
            text = self.text_of(node)
            return text == expected, repr(text)
        wait_for(f"{what} reads {expected!r}", lambda: self._probe(read))
        ok(f"{what} reads {expected!r}")

    def wait_focused(self, node, what):
        wait_for(f"{what} has the keyboard focus",
                 lambda: self._probe(lambda: (self.is_focused(node), "not focused")))
        ok(f"{what} has the keyboard focus")


# ---- BMP files ----------------------------------------------------------------------------

def fixture_rows():
    """The fixture's pixels, rows from the top, as RGB bytes: red grows to the right, green
    downwards, and blue follows a diagonal pattern, so every pixel of a copy is different and
    a shifted, flipped or channel-swapped copy shows. Blue is never equal to red, so no pixel
    is a grey like the window's colour."""
    rows = []
    for y in range(FIXTURE_SIZE):
        row = bytearray()
        for x in range(FIXTURE_SIZE):
            row += bytes((4 * x, 4 * y, 4 * ((7 * x + 3 * y) % 64) + 2))
        rows.append(bytes(row))
    return rows


def bmp_stride(width):
    return (width * 3 + 3) // 4 * 4  # 24-bit rows padded to 4 bytes


def swap_red_blue(row):
    swapped = bytearray(row)
    swapped[0::3], swapped[2::3] = row[2::3], row[0::3]
    return bytes(swapped)


def write_bmp24(path, rows):
    """Writes a 24-bit uncompressed BMP (rows bottom-up, BGR) of the RGB `rows`."""
    width, height = len(rows[0]) // 3, len(rows)
    pad = b"\0" * (bmp_stride(width) - width * 3)
    pixels = b"".join(swap_red_blue(row) + pad for row in reversed(rows))
    file_header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(pixels), 0, 0, 14 + 40)
    info_header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels),
                              2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(file_header + info_header + pixels)


def read_bmp24(data):
    """Parses a 24-bit uncompressed bottom-up BMP; returns (width, height, RGB rows from the
    top). Raises TestFailure naming the first thing that is not so."""
    def need(condition, what):
        if not condition:
            raise TestFailure(f"saved file: {what}")
    need(len(data) >= 54, f"only {len(data)} bytes, too short for the headers")
    magic, file_size, _, _, offset = struct.unpack_from("<2sIHHI", data, 0)
    header_size, width, height, planes, bits, compression = struct.unpack_from(
        "<IiiHHI", data, 14)
    need(magic == b"BM", f"starts with {magic!r}, not b'BM'")
    need(file_size == len(data), f"header says {file_size} bytes, the file has {len(data)}")
    need(header_size >= 40, f"info header of {header_size} bytes")
    need(planes == 1, f"{planes} planes")
    need(bits == 24, f"{bits} bits per pixel, not 24 like the source")
    need(compression == 0, f"compression {compression}, not 0 (none)")
    need(height > 0, f"height {height}: rows are not stored bottom-up")
    need(width > 0, f"width {width}")
    stride = bmp_stride(width)
    need(offset >= 14 + header_size and offset + stride * height <= len(data),
         f"pixels at {offset} ({stride} x {height} bytes) do not fit in {len(data)} bytes")
    rows = []
    for y in range(height):
        start = offset + (height - 1 - y) * stride
        rows.append(swap_red_blue(data[start:start + width * 3]))
    return width, height, rows


def first_difference(got, want):
    """Where two rows of RGB bytes first differ: (pixel index, pixel got, pixel wanted)."""
    for i in range(0, min(len(got), len(want)), 3):
        if got[i:i + 3] != want[i:i + 3]:
            return i // 3, tuple(got[i:i + 3]), tuple(want[i:i + 3])
    return None


# ---- The test -----------------------------------------------------------------------------

class Test:
    """One run of the twelve steps against the program at `program`."""

    def __init__(self, program, output_dir):
        self.program = program
        self.output_dir = output_dir
        self.work_dir = tempfile.mkdtemp(prefix="quiltora-e2e-")
        self.session = Session(output_dir, self.work_dir)
        self.fixture = fixture_rows()
        self.fixture_path = os.path.join(self.work_dir, "fixture.bmp")
        self.sheet_stem = os.path.join(self.work_dir, "sheet")
        self.wid = None
        self.ui = None
        self.scale = 1  # screen pixels to a pixel of the accessibility tree's coordinates

    def client_origin(self):
        x, y, _, _ = window_geometry(self.wid)
        return x, y

    def click_control(self, role, name):
        """Clicks the middle of the control, found in the accessibility tree."""
        node = self.ui.find(role, name)
        x, y, w, h = self.ui.client_rect(node)
        ox, oy = self.client_origin()
        cx, cy = (x + w // 2) * self.scale, (y + h // 2) * self.scale
        click_at(ox + cx, oy + cy)
        info(f"clicked {name!r} at client ({cx}, {cy})")

    def use_file_dialog(self, button, path, what, shown=None):
        """Clicks `button`, types `path` into the dialog that opens and confirms with Return.
        With `shown`, the dialog's name field must first read that."""
        before = visible_windows()
        self.click_control("push button", button)
        dialog = wait_for_new_window(before)
        ok(f"the {what} dialog opened (window {dialog}, {window_name(dialog)!r})")
        if shown is not None:
            self.ui.wait_dialog_field(window_name(dialog), "File name:", shown)
        focus_window(dialog)
        type_text(path)
        press_key("Return")
        info(f"typed {path!r} and Return")
        wait_window_gone(dialog, f"{what} dialog")
        ok(f"the {what} dialog closed")

    def run(self):
        write_bmp24(self.fixture_path, self.fixture)
        session = self.session

        step("1. start the program: the caption and the controls")
        session.start_xvfb()
        info(f"X server on display {session.display} (pid {session.xvfb.pid})")
        session.start_accessibility_bus()
        session.start_program(self.program)
        info(f"program started (pid {session.program.pid})")
        self.wid = wait_for_window("^Quiltora$")
        ok(f"one visible window captioned 'Quiltora' (window {self.wid}, client area "
           f"{window_geometry(self.wid)})")
        self.ui = Ui(session.program.pid)
        self.ui.wait_ready()
        for role, names in (("push button", ("Load...", "Save...", "Exit", "Resize")),
                            ("label", ("Current size:", "Extend x:", "Extend y:", "New size:")),
                            ("check box", ("Stretch", "Proportional"))):
            for name in names:
                self.ui.find(role, name)
                ok(f"{role} {name!r}")
        self.ui.wait_label("Current size:", "0x0")
        self.ui.wait_label("New size:", "0x0")
        picture = self.ui.find("image", "Picture")
        self.ui.wait_description(picture, "0x0", "the image 'Picture'")
        arrows = [kid for kid in self.ui.children(self.ui.find("spin button", "Extend x:"))
                  if kid[0] == "push button"]
        if arrows != [("push button", "Up"), ("push button", "Down")]:
            raise TestFailure(f"the arrows of 'Extend x:' are {arrows}, expected Up and Down")
        ok("the arrows of 'Extend x:' are the push buttons 'Up' and 'Down'")

        step("2. load the 64x64 BMP through the open dialog")
        self.use_file_dialog("Load...", self.fixture_path, "open")

        step("3. the size labels show the picture's size")
        self.ui.wait_label("New size:", "64x64")
        self.ui.wait_label("Current size:", "64x64")
        self.ui.wait_description(picture, "64x64", "the image 'Picture'")

        step("4. 'Extend x:' set to 4 with the keyboard")
        focus_window(self.wid)
        self.ui.wait_focused(self.ui.find("push button", "Load..."), "'Load...'")
        extend_x = self.ui.field_beside("Extend x:")
        press_key("Tab")
        self.ui.wait_focused(extend_x, "the field of 'Extend x:' (after Tab)")
        type_text("4")
        self.ui.wait_text(extend_x, "4", "the field of 'Extend x:'")
        self.ui.wait_text(self.ui.field_beside("Extend y:"), "1", "the field of 'Extend y:'")
        self.ui.wait_label("New size:", "256x64")
        self.ui.wait_label("Current size:", "64x64")

        step("5. the image area shows the four copies at natural size on the window colour")
        self.check_image_area()

        step("6. save through the save dialog and check the file")
        self.use_file_dialog("Save...", self.sheet_stem, "save")
        self.check_saved_sheet()

        step("7. another application takes the focus: a count typed out of range stays")
        self.check_focus_to_another_application()

        step("8. a file that no longer tiles: one key, one error box, the text as typed")
        self.check_one_box_per_key()

        step("9. an arrow held when the error box opens: one step, one box")
        self.check_held_arrow_and_box()

        step("10. a named pipe chosen in 'Load...' fails at once")
        self.check_named_pipe()

        step("11. 'Exit' ends the program, which logged nothing")
        self.exit_program("program")

        step("12. at a screen scale of 2, the 64x64 picture covers 64x64 screen pixels")
        self.scale = 2
        write_bmp24(self.fixture_path, self.fixture)  # step 8 made it something else
        session.start_program(self.program, "program-at-scale-2", {"QT_SCALE_FACTOR": "2"})
        info(f"program started at scale 2 (pid {session.program.pid})")
        self.wid = wait_for_window("^Quiltora$")
        self.ui = Ui(session.program.pid)
        self.ui.wait_ready()
        self.use_file_dialog("Load...", self.fixture_path, "open")
        self.ui.wait_label("New size:", "64x64")
        self.check_image_area(copies=1)
        self.exit_program("program-at-scale-2")
        print(f"\nPASS in {time.monotonic() - STARTED:.1f} s", flush=True)

    def exit_program(self, log_name):
        """Presses 'Exit'; the program must end with exit code 0, its log empty."""
        self.click_control("push button", "Exit")
        code = wait_for_exit(self.session.program, timeout=10)
        if code != 0:
            raise TestFailure(f"the program ended with exit code {code}, expected 0")
        ok("the program ended with exit code 0")
        with open(os.path.join(self.output_dir, f"e2e-{log_name}.log")) as log:
            logged = log.read()
        if logged:
            raise TestFailure(f"the program logged: {logged.strip()!r}")
        ok("it logged nothing")

    def wait_for_box(self, before):
        """The error box that opens (a new window), closed again with Return."""
        box = wait_for_new_window(before)
        ok(f"an error box opened (window {box}, {window_name(box)!r})")
        focus_window(box)
        press_key("Return")
        wait_window_gone(box, "error box")
        ok("the error box closed")

    def check_no_new_window(self, before, what):
        """A second box would open at once behind the first; none may appear."""
        time.sleep(SETTLE_SECONDS)
        new = visible_windows() - before
        if new:
            raise TestFailure(f"{what}: {len(new)} more windows opened ({sorted(new)})")
        ok(f"no further window opened ({what})")

    def check_focus_to_another_application(self):
        extend_x = self.ui.field_beside("Extend x:")
        x, y, w, h = self.ui.client_rect(extend_x)
        ox, oy = self.client_origin()
        click_at(ox + x + w // 2, oy + y + h // 2)
        self.ui.wait_focused(extend_x, "the field of 'Extend x:'")
        press_key("ctrl+a")
        type_text("500")
        self.ui.wait_label("New size:", f"{FIXTURE_SIZE * 500}x{FIXTURE_SIZE}")
        other = subprocess.Popen(["xmessage", "-title", OTHER_TITLE, "another application"],
                                 env=self.session.env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            focus_window(wait_for_window(f"^{OTHER_TITLE}$"))
            wait_for("the field of 'Extend x:' loses the focus",
                     lambda: self.ui._probe(lambda: (not self.ui.is_focused(extend_x),
                                                     "still focused")))
            ok("another application's window has the focus")
            self.ui.wait_text(extend_x, "500", "the field of 'Extend x:'")
            self.ui.wait_label("New size:", f"{FIXTURE_SIZE * 500}x{FIXTURE_SIZE}")
        finally:
            stop_process(other, "xmessage")
        focus_window(self.wid)
        self.ui.wait_focused(extend_x, "the field of 'Extend x:' (back again)")
        self.ui.wait_text(extend_x, "500", "the field of 'Extend x:'")

    def check_one_box_per_key(self):
        with open(self.fixture_path, "wb") as f:
            f.write(b"GIF89a: no longer a BMP file")
        extend_x = self.ui.field_beside("Extend x:")
        press_key("ctrl+a")
        before = visible_windows()
        type_text("0")
        self.wait_for_box(before)
        self.check_no_new_window(before, "after the box for the key")
        self.ui.wait_text(extend_x, "0", "the field of 'Extend x:'")

    def check_held_arrow_and_box(self):
        extend_x = self.ui.field_beside("Extend x:")
        x, y, w, h = self.ui.client_rect(extend_x)
        ox, oy = self.client_origin()
        # The up arrow sits right of the text, in the upper half of the field.
        arrow = (ox + x + w + 8, oy + y + 3)
        before = visible_windows()
        run(["xdotool", "mousemove", "--sync", str(arrow[0]), str(arrow[1]), "mousedown", "1"])
        info(f"holding the up arrow at {arrow}")
        try:
            self.wait_for_box(before)
            self.check_no_new_window(before, "with the arrow still held")
        finally:
            run(["xdotool", "mouseup", "1"])
        self.check_no_new_window(before, "after the arrow's release")
        self.ui.wait_text(extend_x, "1", "the field of 'Extend x:'")

    def check_named_pipe(self):
        pipe = os.path.join(self.work_dir, "pipe.bmp")
        os.mkfifo(pipe)
        size = self.ui.label_below("New size:").name
        before = visible_windows()
        self.use_file_dialog("Load...", pipe, "open", shown=self.fixture_path)
        self.wait_for_box(before)
        self.ui.wait_label("New size:", size)

    def check_image_area(self, copies=COPIES_ACROSS):
        """The image area, in screen pixels, shows `copies` of the fixture side by side at
        natural size (one fixture pixel on one screen pixel), and the window colour around."""
        _, _, area_w, area_h = self.ui.control_at(IMAGE_AREA_ORIGIN)
        area_w, area_h = area_w * self.scale, area_h * self.scale
        ax, ay = IMAGE_AREA_ORIGIN[0] * self.scale, IMAGE_AREA_ORIGIN[1] * self.scale
        info(f"image area at client ({ax}, {ay}), {area_w}x{area_h} screen pixels")
        sheet_w, sheet_h = FIXTURE_SIZE * copies, FIXTURE_SIZE
        if area_w < sheet_w or area_h < sheet_h:
            raise TestFailure(f"the image area ({area_w}x{area_h}) is smaller than the sheet")

        def probe():
            shot = screenshot()
            ox, oy = self.client_origin()
            window_colour = pixel_at(shot, ox + WINDOW_COLOUR_POINT[0],
                                     oy + WINDOW_COLOUR_POINT[1])
            background = bytes(window_colour)
            for y in range(area_h):
                if y < sheet_h:
                    want = self.fixture[y] * copies + background * (area_w - sheet_w)
                else:
                    want = background * area_w
                start = ((oy + ay + y) * SCREEN_WIDTH + ox + ax) * 3
                got = shot[start:start + area_w * 3]
                if got != want:
                    x, seen, expected = first_difference(got, want)
                    part = "a copy" if x < sheet_w and y < sheet_h else "the window colour"
                    return False, (f"image-area pixel ({x}, {y}) is {seen}, expected {expected} "
                                   f"({part}; window colour {window_colour})")
            return True, window_colour

        window_colour = wait_for("the screen shows the sheet", probe)
        ok(f"{copies} copies pixel for pixel in {sheet_w}x{sheet_h} screen pixels from client "
           f"({ax}, {ay})")
        ok(f"the rest of the {area_w}x{area_h} image area is the window colour {window_colour}")

    def check_saved_sheet(self):
        path = self.sheet_stem + ".bmp"

        def probe():
            try:
                with open(path, "rb") as f:
                    data = f.read()
            except OSError as error:
                return False, str(error)
            try:
                return True, read_bmp24(data)
            except TestFailure as error:
                return False, str(error)  # perhaps still being written

        width, height, rows = wait_for(f"{path} is a complete 24-bit BMP", probe)
        ok(f"{path} was written (the program added '.bmp') and is a valid 24-bit BMP")
        if os.path.exists(self.sheet_stem):
            raise TestFailure(f"a file without extension was written as well: {self.sheet_stem}")
        if (width, height) != (FIXTURE_SIZE * COPIES_ACROSS, FIXTURE_SIZE):
            raise TestFailure(f"the saved sheet is {width}x{height}, expected "
                              f"{FIXTURE_SIZE * COPIES_ACROSS}x{FIXTURE_SIZE}")
        ok(f"it is {width}x{height}")
        for y, row in enumerate(rows):
            want = self.fixture[y] * COPIES_ACROSS
            if row != want:
                x, seen, expected = first_difference(row, want)
                raise TestFailure(f"saved pixel ({x}, {y}) is {seen}, expected {expected}")
        ok(f"its pixels are {COPIES_ACROSS} exact copies of the fixture side by side")

    def fail_evidence(self):
        """Keeps what shows the failure in the output folder and says where."""
        if self.session.xvfb is not None and self.session.xvfb.poll() is None:
            shot = save_screenshot(os.path.join(self.output_dir, "e2e-failure.png"))
            print(f"   screenshot of the failure: {shot}", flush=True)
        saved = self.sheet_stem + ".bmp"
        if os.path.exists(saved):
            kept = os.path.join(self.output_dir, "e2e-failure-sheet.bmp")
            shutil.copyfile(saved, kept)
            print(f"   the saved sheet: {kept}", flush=True)
        print(f"   logs: {os.path.join(self.output_dir, 'e2e-*.log')}", flush=True)

    def close(self):
        # A second signal must not cut the cleaning up short.
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(number, signal.SIG_IGN)
        self.session.close()
        shutil.rmtree(self.work_dir, ignore_errors=True)


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    if os.environ.get(SESSION_MARK) != "1":
        # Everything runs inside a D-Bus session of its own, which ends with the test.
        os.environ[SESSION_MARK] = "1"
        os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable, *argv])
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, on_signal)
    # When dbus-run-session is killed on its own, this process is told too, and cleans up.
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    program = os.path.abspath(argv[1])
    output_dir = os.path.abspath(argv[2] if len(argv) == 3 else ".")
    os.makedirs(output_dir, exist_ok=True)
    for stale in ("e2e-failure.png", "e2e-failure-sheet.bmp"):
        if os.path.exists(os.path.join(output_dir, stale)):
            os.remove(os.path.join(output_dir, stale))

    test = Test(program, output_dir)
    try:
        test.run()
        return 0
    except (TestFailure, Interrupted) as failure:
        print(f"\nFAIL: {failure}", flush=True)
        test.fail_evidence()
        return 1
    except Exception:
        traceback.print_exc()
        print("\nFAIL: the test itself raised an error", flush=True)
        test.fail_evidence()
        return 1
    finally:
        test.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
