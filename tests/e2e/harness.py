"""Drives the real programs from outside, as a user does, and observes only what
a user could: a virtual X server with a real window manager, drops through the
XDND protocol, key presses and holds through XTEST (xdotool), the window title as
the X server holds it (xprop -spy), and the files themselves. So that a case takes
the same course every run, it can hold the program in a read of a page (fanotify)
or stop it (SIGSTOP) while it waits for the user, act, and let it go on.

Other scripts use it too: TitleRecorder gives every title change with the time
it reached the X server.
"""
import ctypes
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import urllib.parse

BASE_TITLE = "Quimbly II 0.9b"

# Generous bounds: a loaded two-core machine under Wine is slow, never wrong.
WINDOW_TIMEOUT = 120
STEP_TIMEOUT = 60


def wait_until(done, timeout=STEP_TIMEOUT, interval=0.02):
    """Polls `done` until it returns something true; that value, or None on timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = done()
        if value:
            return value
        if time.monotonic() > deadline:
            return None
        time.sleep(interval)


def run(*args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def start_xvfb(screen):
    """Xvfb with one screen of `screen` (as "1280x1024x24") on the display number
    the server picks itself (-displayfd): the process and the number. Never a
    number that merely looks free here by its lock and socket files: X's abstract
    sockets are shared by every process in the network namespace, so a server in
    another root (a chroot, a container) may hold it. RuntimeError, with what the
    server said, when it does not start."""
    reader, writer = os.pipe()
    said = tempfile.TemporaryFile()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(writer), "-screen", "0", screen, "-nolisten", "tcp"],
                            pass_fds=(writer,), stdout=subprocess.DEVNULL, stderr=said)
    os.close(writer)
    # The server writes the number once it listens; if it ends first, the pipe ends.
    with os.fdopen(reader) as numbers:
        ready = select.select([numbers], [], [], 60)[0]
        number = numbers.readline().strip() if ready else ""
    if number.isdigit():
        said.close()
        return xvfb, number
    xvfb.kill()
    xvfb.wait()
    said.seek(0)
    raise RuntimeError(f"Xvfb did not start (status {xvfb.returncode}, "
                       f"said {said.read().decode(errors='replace').strip()[-300:]!r})")


class Display:
    """Xvfb on a display number of its own choosing, with openbox managing its windows."""

    def __init__(self):
        self.wm = None
        self.xvfb, number = start_xvfb("1280x1024x24")
        self.name = f":{number}"
        self.env = dict(os.environ, DISPLAY=self.name)
        # Keys repeat as on a usual desktop (Xvfb's own delay is 660 ms): a key held
        # for a moment goes on sending presses.
        run("xset", "r", "rate", "250", "30", env=self.env)
        # The manager is in charge once it has put its check window on the root; on a
        # loaded machine a start may never get there, so it has three tries.
        said = tempfile.TemporaryFile()
        for _ in range(3):
            if self.wm:
                self.wm.kill()
                self.wm.wait()
            self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=said, stderr=said)
            if wait_until(lambda: "window id" in self.xprop("-root", "_NET_SUPPORTING_WM_CHECK"), 30):
                said.close()
                return
        status = self.wm.poll()
        self.close()
        said.seek(0)
        raise RuntimeError(f"the window manager did not start (status {status}, "
                           f"said {said.read().decode(errors='replace').strip()[-300:]!r})")

    def xprop(self, *args):
        return run("xprop", *args, env=self.env).stdout

    def xdotool(self, *args):
        return run("xdotool", *args, env=self.env)

    def close(self):
        for process in (self.wm, self.xvfb):
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()


def file_uri(path):
    """A file URI as a file manager writes it: every byte that needs it percent-encoded."""
    return "file://" + urllib.parse.quote(os.fsencode(path), safe="/")


class TitleRecorder:
    """Every value the window's title takes on the X server, with the monotonic
    time xprop -spy saw it: `changes` is a list of (seconds, title)."""

    _LINE = re.compile(r'^(_NET_WM_NAME|WM_NAME)\([^)]*\) = "(.*)"$')

    def __init__(self, display, window):
        self.changes = []
        self._lock = threading.Lock()
        self._trigger = None
        self._spy = subprocess.Popen(["xprop", "-spy", "-id", window, "_NET_WM_NAME", "WM_NAME"], env=display.env,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                     errors="replace")
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self._spy.stdout:
            match = self._LINE.match(line.rstrip("\n"))
            if not match:
                continue
            title = match.group(2).encode("latin-1", "backslashreplace").decode("unicode_escape", "replace")
            stamp = time.monotonic()
            with self._lock:
                if not self.changes or self.changes[-1][1] != title:
                    self.changes.append((stamp, title))
                    if self._trigger and self._trigger[0](title):
                        action, self._trigger = self._trigger[1], None
                        action(title)

    def when(self, predicate, action):
        """Calls `action(title)` once, from the reader itself, for the first title
        from now on that satisfies `predicate`: with no poll between, it runs as
        soon as xprop has seen the title."""
        with self._lock:
            self._trigger = (predicate, action)

    def titles(self):
        with self._lock:
            return [title for _, title in self.changes]

    def wait_for(self, predicate, timeout=STEP_TIMEOUT, since=0):
        """The first title from index `since` on that satisfies `predicate`, waiting for it."""
        def seen():
            titles = self.titles()[since:]
            return next((t for t in titles if predicate(t)), None)
        return wait_until(seen, timeout)

    def stop(self):
        self._spy.terminate()
        self._spy.wait()


class Program:
    """One run of either build on the display, from start to exit."""

    def __init__(self, display, command, env=None, cwd=None):
        self.display = display
        self.command = command
        full_env = dict(display.env, **(env or {}))
        self.process = subprocess.Popen(command, env=full_env, cwd=cwd, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, start_new_session=True)
        self.window = None
        self.titles = None
        self.paused = []
        self.gate = None

    def open(self):
        """Waits for the main window to be mapped and active; False if it never is."""
        found = wait_until(lambda: self.windows_titled(BASE_TITLE), WINDOW_TIMEOUT, 0.2)
        if not found:
            return False
        self.window = found[0]
        self.titles = TitleRecorder(self.display, self.window)
        self.display.xdotool("windowactivate", "--sync", self.window)
        return bool(wait_until(lambda: self.active_window() == self.window, STEP_TIMEOUT, 0.1))

    def windows_titled(self, title):
        result = self.display.xdotool("search", "--onlyvisible", "--name", "^" + re.escape(title) + "$")
        return result.stdout.split() if result.returncode == 0 else []

    def active_window(self):
        return self.display.xdotool("getactivewindow").stdout.strip()

    def alive(self):
        return self.process.poll() is None

    def drop(self, *paths):
        """Drops `paths` onto the list as a file manager does; True when the window took them."""
        result = run(XDND_DROP, BASE_TITLE, "320", "200", *[file_uri(p) for p in paths], env=self.display.env)
        return result.returncode == 0

    def click(self, x, y):
        """A left click at window coordinates (the window's inner area)."""
        self.display.xdotool("mousemove", "--window", self.window, str(x), str(y))
        self.display.xdotool("click", "1")

    def go(self):
        self.click(320, 410)

    def tick_library_box(self):
        self.click(100, 430)

    def key(self, name, hold=0.0):
        """Presses `name` through XTEST into whatever window is active, held for `hold` seconds."""
        self.display.xdotool("keydown", name)
        time.sleep(hold)
        self.display.xdotool("keyup", name)

    def message_boxes(self):
        """The window ids of the message boxes shown: titled "Error" or "file error"."""
        return self.windows_titled("Error") + self.windows_titled("file error")

    def message_box(self, timeout=STEP_TIMEOUT):
        """The window id of a message box, waiting for one."""
        found = wait_until(self.message_boxes, timeout, 0.1)
        return found[0] if found else None

    def box_title(self, box):
        match = re.search(r'= "(.*)"', self.display.xprop("-id", box, "WM_NAME"))
        return match.group(1) if match else ""

    def close_box(self, box):
        """Presses Return in the box, as a user takes its OK, and waits until it has gone."""
        self.display.xdotool("windowactivate", "--sync", box)
        wait_until(lambda: self.active_window() == box, 10, 0.05)
        self.display.xdotool("key", "Return")
        return bool(wait_until(lambda: box not in self.message_boxes(), STEP_TIMEOUT))

    def unix_pids(self):
        """The Unix processes that run the program itself: the one started, or under
        Wine the one the loader became (or started in its session), found by the
        program's file name. The Wine server is not among them."""
        name = os.path.basename(self.command[-1])
        pids = []
        for entry in os.listdir("/proc"):
            try:
                with open(f"/proc/{entry}/stat", "rb") as f:
                    session = int(f.read().rsplit(b")", 1)[1].split()[3])
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    argv0 = f.read().split(b"\0")[0].decode(errors="replace").strip()
            except (OSError, ValueError, IndexError):
                continue
            if session == self.process.pid and os.path.basename(argv0.replace("\\", "/")) == name:
                pids.append(int(entry))
        return pids

    def pause(self, pids=None):
        """Stops the program where it is (SIGSTOP), every thread of it; True once the
        kernel shows each one stopped: from then on it changes nothing."""
        pids = pids or self.unix_pids()
        for pid in pids:
            os.kill(pid, signal.SIGSTOP)
        self.paused = pids
        return bool(pids) and bool(wait_until(lambda: all(map(_stopped, pids)), STEP_TIMEOUT, 0.001))

    def hold_at_read(self, path, held, step, timeout=STEP_TIMEOUT):
        """Takes `step()`, what leads there, and holds the program in its `held`-th
        read of `path` (ReadGate) until `resume()`; True once it is held there."""
        self.gate = ReadGate(path, held)
        step()
        return self.gate.held.wait(timeout)

    def resume(self):
        """Lets a paused or held program go on (SIGCONT; the held read answered)."""
        if self.gate:
            self.gate.release()
            self.gate = None
        for pid in self.paused:
            try:
                os.kill(pid, signal.SIGCONT)
            except ProcessLookupError:
                pass
        self.paused = []

    def send(self, number):
        """Sends `number` to the program's own processes; a paused program then goes on,
        and takes it before anything else."""
        for pid in self.paused or self.unix_pids():
            os.kill(pid, number)
        self.resume()

    def wait_for_exit(self, timeout=STEP_TIMEOUT):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.gate:  # a case that failed while the program was held
            self.gate.release()
            self.gate = None
        if self.titles:
            self.titles.stop()
        if self.alive():
            os.killpg(self.process.pid, signal.SIGKILL)
        self.process.wait()


class ReadGate:
    """Holds the program at one read of a file, however fast it runs: every read of
    `path` by another process waits for this gate's answer (fanotify permission
    events; root only), and the `held`-th waits until `release()`. The program can
    then change nothing in the file or beside it, and what another program does
    meanwhile lands before the read returns. Reads of this process go through."""

    _CLASS_CONTENT, _CLOEXEC, _NONBLOCK = 0x4, 0x1, 0x2
    _MARK_ADD, _ACCESS_PERM, _ALLOW = 0x1, 0x20000, 0x1

    def __init__(self, path, held):
        libc = ctypes.CDLL(None, use_errno=True)
        libc.fanotify_mark.argtypes = [ctypes.c_int, ctypes.c_uint, ctypes.c_uint64, ctypes.c_int, ctypes.c_char_p]
        self._fd = libc.fanotify_init(self._CLASS_CONTENT | self._CLOEXEC | self._NONBLOCK,
                                      os.O_RDONLY | os.O_LARGEFILE)
        if self._fd < 0 or libc.fanotify_mark(self._fd, self._MARK_ADD, self._ACCESS_PERM, -100,
                                              os.fsencode(path)) < 0:
            raise OSError(ctypes.get_errno(), f"fanotify on {path} (root only): {os.strerror(ctypes.get_errno())}")
        self._held_at, self._reads, self._waiting = held, 0, None
        self.held = threading.Event()
        self._open = True
        self._lock = threading.Lock()
        self._thread = threading.Thread(target=self._answer, daemon=True)
        self._thread.start()

    def _allow(self, event_fd):
        os.write(self._fd, (event_fd).to_bytes(4, "little", signed=True) + self._ALLOW.to_bytes(4, "little"))
        os.close(event_fd)

    def _answer(self):
        while self._open:
            if not select.select([self._fd], [], [], 0.05)[0]:
                continue
            try:
                data = os.read(self._fd, 4096)
            except BlockingIOError:
                continue
            at = 0
            while at + 24 <= len(data):
                length = int.from_bytes(data[at:at + 4], "little")
                event_fd = int.from_bytes(data[at + 16:at + 20], "little", signed=True)
                pid = int.from_bytes(data[at + 20:at + 24], "little", signed=True)
                at += length
                with self._lock:
                    if pid != os.getpid():
                        self._reads += 1
                    if pid != os.getpid() and self._reads == self._held_at and self._waiting is None:
                        self._waiting = event_fd
                        self.held.set()
                        continue
                self._allow(event_fd)

    def release(self):
        """Lets the held read, and every read after it, go on."""
        with self._lock:
            self._open = False
            if self._waiting is not None:
                self._allow(self._waiting)
                self._waiting = None
        self._thread.join()
        os.close(self._fd)  # any read asked meanwhile is let through as the gate goes


def _stopped(pid):
    """True when every thread of `pid` is stopped, or the process is gone."""
    try:
        threads = os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return True
    for thread in threads:
        try:
            with open(f"/proc/{pid}/task/{thread}/stat", "rb") as f:
                state = f.read().rsplit(b")", 1)[1].split()[0]
        except (FileNotFoundError, IndexError):
            continue
        if state not in (b"T", b"t", b"Z", b"X"):
            return False
    return True


XDND_DROP = None  # the built XDND sender (the xdnd_drop target), set by take_program_arguments


def add_program_arguments(parser):
    """The arguments every driver of the programs takes: where to work, the XDND
    sender, and the builds to drive."""
    parser.add_argument("--xdnd-drop", required=True, help="the built XDND sender (the xdnd_drop target)")
    parser.add_argument("--work", required=True)
    parser.add_argument("--native")
    parser.add_argument("--win32")


def take_program_arguments(args):
    """Makes the work folder and takes the XDND sender; (build, command, environment)
    for each build named, in the order native, win32."""
    global XDND_DROP
    XDND_DROP = os.path.abspath(args.xdnd_drop)
    os.makedirs(args.work, exist_ok=True)
    builds = []
    if args.native:
        builds.append(("native", [os.path.abspath(args.native)], {"QT_QPA_PLATFORM": "xcb"}))
    if args.win32:
        builds.append(("win32", ["wine", os.path.abspath(args.win32)], {}))
    return builds


def wipe(path):
    shutil.rmtree(path, ignore_errors=True)
