"""Drives the real programs from outside, as a user does, and observes only what
a user could: a virtual X server with a real window manager, drops through the
XDND protocol, key presses and holds through XTEST (xdotool), the window title as
the X server holds it (xprop -spy), and the files themselves.

Other scripts use it too: TitleRecorder gives every title change with the time
it reached the X server.
"""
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

    def wait_for_exit(self, timeout=STEP_TIMEOUT):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.titles:
            self.titles.stop()
        if self.alive():
            os.killpg(self.process.pid, signal.SIGKILL)
        self.process.wait()


XDND_DROP = None  # set by the runner: the built XDND sender (the xdnd_drop target)


def wipe(path):
    shutil.rmtree(path, ignore_errors=True)
