#!/usr/bin/env python3
"""The outside-in tier: each named case drives a real build on a virtual X
server with a window manager and prints one PASS or FAIL line.

  run.py --root REPO --work DIR [--native QUIMBLY] [--win32 QUIMBLY.EXE] [CASE...]
"""
import argparse
import os
import re
import signal
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402
import charset_cases  # noqa: E402
import longpath_cases  # noqa: E402

LINE = "caf\u00e9 cr\u00e8me \u20ac\n"
UTF8 = LINE.encode("utf-8")
ANSI = LINE.encode("cp1252")


class Failed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failed(message)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def page(path, lines=1):
    write(path, UTF8 * lines)


class Case:
    """What one case has at hand: its build, a scratch folder, the display."""

    def __init__(self, build, command, env, display, work):
        self.build, self.command, self.env, self.display, self.work = build, command, env, display, work
        self.program = None

    def path(self, *names):
        return os.path.join(self.work, *names)

    def start(self, cwd=None):
        self.program = h.Program(self.display, self.command, self.env, cwd=cwd)
        check(self.program.open(), "the window never came up")
        return self.program

    def shown_path(self, path):
        """A path as this build's window spells it."""
        return "Z:" + path.replace("/", "\\") if self.build == "win32" else path

    def close_boxes_until(self, done, timeout=h.STEP_TIMEOUT * 5):
        """Closes each message box as it comes until `done(boxes)` holds, the
        window showing no box; the boxes' titles, in order."""
        p, boxes = self.program, []
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            check(p.alive(), f"the program ended during the pass (status {p.process.poll()})")
            box = p.message_box(timeout=0.2)
            if box:
                boxes.append(p.box_title(box))
                check(p.close_box(box), "a message box would not close")
            elif done(boxes):
                return boxes
            else:
                time.sleep(0.1)
        raise Failed(f"the pass did not end within {timeout} s; {len(boxes)} messages, "
                     f"titles {p.titles.titles()[-3:]}")

    def finish_pass(self, since=0, timeout=h.STEP_TIMEOUT * 5):
        """Waits until the title is back to the program's own after the pass showed
        anything else, closing each message box on the way; the boxes' titles."""
        def done(_):
            titles = self.program.titles.titles()
            return len(titles) > since + 1 and titles[-1] == h.BASE_TITLE
        return self.close_boxes_until(done, timeout)

    def go_and_finish(self, expected_boxes=0):
        """Presses Go with a missing file as the last row, whose message marks the end
        of the pass even when nothing else shows; the titles of the boxes before it.
        Waits for `expected_boxes` before the last one, and takes any more that come."""
        p = self.program
        check(p.drop(self.path("zz-missing.htm")), "the window refused a drop of a plain path")
        p.go()
        boxes = self.close_boxes_until(
            lambda boxes: len(boxes) > expected_boxes and p.titles.titles()[-1] == h.BASE_TITLE)
        return boxes[:-1]


def progress(name):
    pattern = re.compile(re.escape(name) + r":(\d+)/(\d+)$")

    def started(title):
        match = pattern.match(title)
        return match and 0 < int(match.group(1)) < int(match.group(2))

    return started


# --- the cases -------------------------------------------------------------

def title_on_x_server(c, ticked):
    """The title the X server holds shows the pass's progress and ends as the program's
    own. On Linux the name holds "[*]", which Qt would take for a mark of its own."""
    name = "big[*].htm" if c.build == "native" else "big.htm"
    big = c.path(name)
    page(big, 2_000_000)
    p = c.start()
    if ticked:
        p.tick_library_box()
    check(p.drop(big), "the drop was refused")
    p.go()
    shown = c.shown_path(big) if ticked else None
    seen = p.titles.wait_for((lambda t: t == shown) if ticked else progress(name))
    check(seen, f"no progress title on the X server; saw {p.titles.titles()[-3:]}")
    check(p.titles.wait_for(lambda t: t == h.BASE_TITLE, since=len(p.titles.titles()) - 1),
          "the title never came back to the program's own")
    check(read(big) == ANSI * 2_000_000, "the page was not converted")


def converted_once(c):
    """Rows reaching the same file (twice listed, hard link, folder and a file in it,
    symbolic link in the folder) convert it once in one pass."""
    os.mkdir(c.path("site"))
    a, b, inner, link = c.path("a.htm"), c.path("b.htm"), c.path("site", "c.htm"), c.path("site", "link.htm")
    page(a)
    os.link(a, b)
    page(inner)
    os.symlink("c.htm", link)
    p = c.start()
    check(p.drop(a, a, b), "the drop was refused")
    check(p.drop(c.path("site"), inner), "the drop was refused")
    boxes = c.go_and_finish()
    check(not boxes, f"unexpected messages {boxes}")
    check(read(a) == ANSI, f"a.htm reads {read(a)!r}, not {ANSI!r}")
    check(read(inner) == ANSI, f"site/c.htm reads {read(inner)!r}, not {ANSI!r}")


def changed_during_pass(c, change):
    """Another program changes the page while the pass decodes it: what it wrote stays,
    and where the content changed, the pass says it can't write."""
    big = c.path("big.htm")
    page(big, 3_000_000)
    p = c.start()
    check(p.drop(big), "the drop was refused")
    p.go()
    check(p.titles.wait_for(progress("big.htm")), "the decode never showed on the title")
    check_path, data, reported = change(c, big)
    boxes = c.finish_pass()
    check(read(check_path) == data, f"{os.path.basename(check_path)} lost what the other program wrote")
    check(os.path.islink(big) == (check_path != big), "the link swapped in was replaced")
    if reported:
        check(any("rror" in b for b in boxes), f"no can't-write message; boxes {boxes}")


def append(c, big):
    subprocess.run(["sh", "-c", 'printf "tail\\n" >>"$1"', "sh", big], check=True)
    return big, UTF8 * 3_000_000 + b"tail\n", True


def editor_save(c, big):
    fresh = c.path("big.htm.new")
    write(fresh, b"saved by the editor\n")
    os.rename(fresh, big)
    return big, b"saved by the editor\n", True


def link_swap(c, big):
    victim = c.path("victim.txt")
    write(victim, UTF8)
    os.rename(big, c.path("moved.htm"))
    os.symlink(victim, big)
    # The file read, now under another name, may be converted or left: it is the
    # same file, unchanged. The link and its target must stay as they are.
    return victim, UTF8, False


def killed_mid_write(c, sig):
    """Killed while the page is written, the page is whole: the old bytes or the new."""
    folder = c.path("site")
    os.mkdir(folder)
    big = os.path.join(folder, "big.htm")
    lines = 200_000_000 // len(UTF8)
    page(big, lines)
    original_size, converted = len(UTF8) * lines, len(ANSI) * lines
    p = c.start()
    check(p.drop(big), "the drop was refused")
    p.go()

    def mid_write():
        # Written so far: the page itself once emptied, or a new file beside it.
        for name in os.listdir(folder):
            try:
                size = os.stat(os.path.join(folder, name)).st_size
            except FileNotFoundError:
                continue
            written = size if name != "big.htm" else (size if size < original_size else 0)
            if converted // 3 <= written < converted:
                return True
        return False

    check(h.wait_until(mid_write, h.STEP_TIMEOUT * 5, 0.001), "never saw the page half written")
    os.kill(p.process.pid, sig)
    check(p.wait_for_exit() is not None, "the program did not end")
    time.sleep(1)  # what a killed Wine program handed over reaches the file through its server
    data = read(big)
    check(data in (UTF8 * lines, ANSI * lines), f"the page is neither old nor new: {len(data)} bytes")
    for name in os.listdir(folder):
        extension = name.rsplit(".", 1)[1] if "." in name[1:] else ""
        check(name == "big.htm" or "htm" not in extension, f"{name} left beside the page would be listed")
        if sig != signal.SIGKILL:
            check(name == "big.htm", f"{name} left beside the page")


def huge_page(c, mib):
    """A page too large for the 32-bit process is a read failure, and the pass goes on."""
    huge, small = c.path("huge.htm"), c.path("small.htm")
    with open(huge, "wb") as f:
        f.truncate(mib * 1024 * 1024)  # sparse
    page(small)
    p = c.start()
    check(p.drop(huge, small), "the drop was refused")
    boxes = c.go_and_finish(1)
    check(len(boxes) == 1 and "Error" in boxes[0], f"expected one can't-open message, saw {boxes}")
    check(read(small) == ANSI, "the page after it was not converted")
    check(os.path.getsize(huge) == mib * 1024 * 1024, "the huge page changed")


def drop_answered_within(p, bound, *paths):
    """True when the window takes a drop of `paths` within `bound` seconds."""
    return h.wait_until(lambda: p.drop(*paths), bound, 0.5)


def link_fan(c):
    """A fan of links (two to the next folder in every folder) is searched in moments."""
    depth = 22
    for level in range(depth):
        os.makedirs(c.path("fan", f"d{level}"))
        page(c.path("fan", f"d{level}", "page.htm"))
    for level in range(depth - 1):
        for name in ("a", "b"):
            os.symlink(c.path("fan", f"d{level + 1}"), c.path("fan", f"d{level}", name))
    p = c.start()
    check(p.drop(c.path("fan", "d0")), "the drop was refused")
    check(drop_answered_within(p, 60, c.path("zz-missing.htm")), "the window still searches after a minute")


def system_folders(c):
    """Dropping /sys/class and /sys/bus ends within a minute."""
    p = c.start()
    check(p.drop("/sys/class", "/sys/bus"), "the drop was refused")
    check(drop_answered_within(p, 60, c.path("zz-missing.htm")), "the window still searches after a minute")


def fifo_page(c):
    """A FIFO named like a page, held open by a writer, is a read failure."""
    fifo, small = c.path("pipe.htm"), c.path("small.htm")
    os.mkfifo(fifo)
    writer = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
    try:
        page(small)
        p = c.start()
        check(p.drop(fifo, small), "the drop was refused")
        boxes = c.go_and_finish(1)
        check(len(boxes) == 1, f"expected one read-failure message, saw {boxes}")
        check(read(small) == ANSI, "the page after the FIFO was not converted")
    finally:
        os.close(writer)


def escape_held_in_box(c):
    """Escape held to close a message box is the box's: the program stays."""
    # The pass goes on after the box with a page that takes a moment, and ends
    # while the key is still down.
    small = c.path("small.htm")
    page(small, 20_000)
    p = c.start()
    check(p.drop(c.path("missing.htm"), small), "the drop was refused")
    p.go()
    box = p.message_box()
    check(box, "no message box")
    p.display.xdotool("windowactivate", "--sync", box)
    check(h.wait_until(lambda: p.active_window() == box, 10), "the box never became active")
    p.key("Escape", hold=0.3)
    check(h.wait_until(lambda: box not in p.message_boxes(), h.STEP_TIMEOUT), "Escape did not close the box")
    check(p.wait_for_exit(3) is None, "the program ended")
    check(read(small) == ANSI * 20_000, "the page after the box was not converted")
    # Pressed in the window itself, Escape still ends it.
    p.display.xdotool("windowactivate", "--sync", p.window)
    h.wait_until(lambda: p.active_window() == p.window, 10)
    p.key("Escape", hold=0.05)
    check(p.wait_for_exit() == 0, "Escape in the window did not end the program")


def newline_name(c):
    """A dropped name holding a line break converts nothing: not the file, nor the
    two files its halves would name."""
    odd, before, cwd = c.path("notes\nold.htm"), c.path("notes"), c.path("cwd")
    os.mkdir(cwd)
    after = os.path.join(cwd, "old.htm")
    for path in (odd, before, after):
        page(path)
    p = c.start(cwd=cwd)
    p.drop(odd)  # refused, or taken and then converted: the files tell
    boxes = c.go_and_finish()
    check(not boxes, f"unexpected messages {boxes}")
    for path in (odd, before, after):
        check(read(path) == UTF8, f"{path!r} was converted")


def no_display(c):
    """Without a display the program ends at once with 0 and says why on one line."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    result = subprocess.run(c.command, env=env, capture_output=True, text=True, timeout=h.STEP_TIMEOUT)
    lines = result.stderr.splitlines()
    check(result.returncode == 0, f"exit {result.returncode}: {result.stderr.strip()[:200]}")
    check(len(lines) == 1 and "display" in lines[0], f"stderr was {result.stderr!r}")


BOTH, NATIVE, WIN32 = ("native", "win32"), ("native",), ("win32",)
CASES = [
    ("TitleOnTheXServerShowsProgress", BOTH, lambda c: title_on_x_server(c, False)),
    ("TitleOnTheXServerShowsThePathWhenTicked", BOTH, lambda c: title_on_x_server(c, True)),
    ("FileReachedTwiceIsConvertedOnce", BOTH, converted_once),
    ("AppendDuringThePassIsKept", BOTH, lambda c: changed_during_pass(c, append)),
    ("EditorSaveDuringThePassIsKept", BOTH, lambda c: changed_during_pass(c, editor_save)),
    ("LinkSwappedInDuringThePassLeavesItsTarget", BOTH, lambda c: changed_during_pass(c, link_swap)),
    ("KillDuringTheWriteLeavesThePageWhole", BOTH, lambda c: killed_mid_write(c, signal.SIGKILL)),
    ("TermDuringTheWriteLeavesThePageWhole", NATIVE, lambda c: killed_mid_write(c, signal.SIGTERM)),
    ("PageOfOneGibibyteIsAReadFailure", WIN32, lambda c: huge_page(c, 1100)),
    ("PageTooLargeForTheProcessIsAReadFailure", WIN32, lambda c: huge_page(c, 1900)),
    ("DropOfAFanOfLinksEnds", BOTH, link_fan),
    ("DropOfSystemFoldersEnds", NATIVE, system_folders),
    ("FifoNamedLikeAPageIsAReadFailure", BOTH, fifo_page),
    ("EscapeHeldToCloseAMessageBoxKeepsTheProgram", BOTH, escape_held_in_box),
    ("NameWithALineBreakConvertsNothing", NATIVE, newline_name),
    ("NoDisplayEndsQuietlyWithOneLine", NATIVE, no_display),
]
CASES += charset_cases.CASES
CASES += longpath_cases.CASES
import window_cases  # noqa: E402
CASES += window_cases.CASES
import checks_cases  # noqa: E402
CASES += checks_cases.CASES
import safety_cases  # noqa: E402
CASES += safety_cases.CASES


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--xdnd-drop", required=True, help="the built XDND sender (the xdnd_drop target)")
    parser.add_argument("--work", required=True)
    parser.add_argument("--native")
    parser.add_argument("--win32")
    parser.add_argument("cases", nargs="*")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    h.XDND_DROP = os.path.abspath(args.xdnd_drop)
    builds = {}
    if args.native:
        builds["native"] = ([os.path.abspath(args.native)], {"QT_QPA_PLATFORM": "xcb"})
    if args.win32:
        builds["win32"] = (["wine", os.path.abspath(args.win32)], {})
    try:
        display = h.Display()
    except RuntimeError as e:
        print(f"FAIL e2e.display: {e}")
        return 1
    failed = 0
    try:
        for name, kinds, body in CASES:
            if args.cases and name not in args.cases:
                continue
            for build in kinds:
                if build not in builds:
                    continue
                work = os.path.join(os.path.abspath(args.work), f"{build}-{name}")
                h.wipe(work)
                os.makedirs(work)
                c = Case(build, builds[build][0], builds[build][1], display, work)
                started = time.monotonic()
                try:
                    body(c)
                    verdict = "PASS"
                    detail = ""
                except Failed as e:
                    verdict, detail = "FAIL", f": {e}"
                except Exception:  # a fault of the harness is a failure too
                    verdict, detail = "FAIL", ": " + traceback.format_exc().strip().splitlines()[-1]
                finally:
                    if c.program:
                        c.program.stop()
                    h.wipe(work)
                failed += verdict == "FAIL"
                print(f"{verdict} e2e.{build}.{name} ({time.monotonic() - started:.1f} s){detail}", flush=True)
    finally:
        display.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
