#!/usr/bin/env python3
"""The outside-in tier: each named case drives a real build on a virtual X
server with a window manager and prints one PASS or FAIL line.

  run.py --xdnd-drop XDND_DROP --work DIR [--native QUIMBLY] [--win32 QUIMBLY.EXE] [CASE...]
"""
import argparse
import functools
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
        self.cleanups = []  # what the case made outside its folder, to be removed after it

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


BIG_LINES = 3_000_000  # 51 MB: a decode and a write of many steps, to stop the program amid
BIG_NEW = os.path.join(".quimbly", ".big.htm.quimbly-tmp")  # the new content's file, in the work folder


def being_written(folder, name, original_size, converted, least):
    """True while the page `name` in `folder` is being written: a new file beside it,
    or the page itself once emptied, holding from `least` to less than `converted`
    bytes; None once it has been, the page alone at its converted size."""
    sizes = {}
    for entry in safety_cases.names_beside(folder):
        try:
            sizes[entry] = os.stat(os.path.join(folder, entry)).st_size
        except FileNotFoundError:
            continue
    if sizes == {name: converted}:
        return None
    for entry, size in sizes.items():
        written = size if entry != name else (size if size < original_size else 0)
        if least <= written < converted:
            return True
    return False


# The moments at which another program changes the page. Each presses Go and
# returns with the program held there (in a read of the page, or stopped while its
# message box waits), having made sure from the files that it is where it should be.

PIECE = 1 << 20  # the program reads and converts a page beside itself in pieces of 1 MiB


def during_the_decode(c, big):
    # Held in its second read of the page: the page is untouched, and the new file
    # beside it holds the first piece, converted.
    p = c.program
    check(p.hold_at_read(big, 2, p.go, h.STEP_TIMEOUT * 5), "the program never read the page a second time")
    check(set(safety_cases.names_beside(c.work)) == {"big.htm", BIG_NEW} and
          os.path.getsize(big) == len(UTF8) * BIG_LINES, f"not held amid the decode: {os.listdir(c.work)}")


def during_the_write(c, big):
    # Held in the read of the page's middle piece: half of it is in the new file.
    p = c.program
    middle = len(UTF8) * BIG_LINES // PIECE // 2
    check(p.hold_at_read(big, middle, p.go, h.STEP_TIMEOUT * 5), "the program never read the page's middle")
    sizes = len(UTF8) * BIG_LINES, len(ANSI) * BIG_LINES
    check(being_written(c.work, "big.htm", *sizes, sizes[1] // 3), f"not held amid the write: {os.listdir(c.work)}")


def after_the_rewrite(c, big):
    # The next row, a missing file, holds the pass in its message box.
    p = c.program
    p.go()
    check(p.message_box(h.STEP_TIMEOUT * 5), "the row after the page never showed its message")
    check(p.pause(), "the program did not stop")
    check(safety_cases.names_beside(c.work) == ["big.htm"] and read(big) == ANSI * BIG_LINES,
          "the page was not converted when the next row came")


# What another program does to the page: the content each file must hold then,
# and whether the pass must say it can't write when that came before the rewrite.

def append(c, big, rewritten):
    subprocess.run(["sh", "-c", 'printf "tail\\n" >>"$1"', "sh", big], check=True)
    return {big: [(ANSI if rewritten else UTF8) * BIG_LINES + b"tail\n"]}, True


def editor_save(c, big, rewritten):
    fresh = c.path("big.htm.new")
    write(fresh, b"saved by the editor\n")
    os.rename(fresh, big)
    return {big: [b"saved by the editor\n"]}, True


def link_swap(c, big, rewritten):
    victim, moved = c.path("victim.txt"), c.path("moved.htm")
    write(victim, UTF8)
    os.rename(big, moved)
    os.symlink(victim, big)
    # Before its rewrite, the file read, now under another name, may be converted or
    # left: it is the same file, unchanged. The link and its target stay as they are.
    kept = [ANSI * BIG_LINES] if rewritten else [UTF8 * BIG_LINES, ANSI * BIG_LINES]
    return {victim: [UTF8], moved: kept}, None


def changed_during_pass(c, change, moment):
    """Another program changes the page during the pass. Before the page is rewritten,
    what it wrote stays, and where the content changed the pass says it can't write;
    after, its change lands on the converted page and nothing is said."""
    big = c.path("big.htm")
    page(big, BIG_LINES)
    p = c.start()
    check(p.drop(big, c.path("zz-missing.htm")), "the drop was refused")
    moment(c, big)
    rewritten = moment is after_the_rewrite
    expected, reported = change(c, big, rewritten)
    p.resume()
    boxes = c.finish_pass()
    for path, allowed in expected.items():
        check(os.path.exists(path), f"{os.path.basename(path)} is gone")
        check(read(path) in allowed, f"{os.path.basename(path)} holds {len(read(path))} bytes, not what it should")
    check(os.path.islink(big) == (change is link_swap), "the link swapped in was replaced")
    check(BIG_NEW not in safety_cases.names_beside(c.work), "the new file was left beside the page")
    # The missing row's message comes last; a can't-write message for the page before it.
    wanted = [1] if rewritten else {True: [2], None: [1, 2]}[reported]
    check(len(boxes) in wanted and all("rror" in b for b in boxes), f"expected {wanted} messages, saw {boxes}")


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
    # Held in a read past the first half: more than a third is written.
    check(p.hold_at_read(big, original_size // PIECE // 2, p.go, h.STEP_TIMEOUT * 5), "never saw the page half read")
    check(being_written(folder, "big.htm", original_size, converted, converted // 3),
          f"not held amid the write: {os.listdir(folder)}")
    p.send(sig)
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


# Each change at each moment: the table of changed-during-the-pass cases.
CHANGES = (("Append", "IsKept", append), ("EditorSave", "IsKept", editor_save),
           ("LinkSwappedIn", "LeavesItsTarget", link_swap))
MOMENTS = (("DuringTheDecode", during_the_decode), ("DuringTheWrite", during_the_write),
           ("AfterTheRewrite", after_the_rewrite))
BOTH, NATIVE, WIN32 = ("native", "win32"), ("native",), ("win32",)
CASES = [
    ("TitleOnTheXServerShowsProgress", BOTH, lambda c: title_on_x_server(c, False)),
    ("TitleOnTheXServerShowsThePathWhenTicked", BOTH, lambda c: title_on_x_server(c, True)),
    ("FileReachedTwiceIsConvertedOnce", BOTH, converted_once),
    *[(f"{change}{moment}{outcome}", BOTH, functools.partial(changed_during_pass, change=do, moment=at))
      for change, outcome, do in CHANGES for moment, at in MOMENTS],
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
import page_text_cases  # noqa: E402
CASES += page_text_cases.CASES
import beside_cases  # noqa: E402
CASES += beside_cases.CASES
import calls_cases  # noqa: E402
CASES += calls_cases.CASES


WARM_UP_TIMEOUT = 600


def warm_up(display, builds, work):
    """Starts each build once, before any case is timed, and waits for its window:
    what a first start costs on a new machine (the font cache, Wine setting up its
    prefix) is then paid outside every case's bounds. A start that fails here is
    left for the cases to report."""
    for command, env in builds.values():
        program = h.Program(display, command, env, cwd=work)
        try:
            h.wait_until(lambda: program.windows_titled(h.BASE_TITLE) or not program.alive(), WARM_UP_TIMEOUT, 0.5)
        finally:
            program.stop()


def main():
    parser = argparse.ArgumentParser()
    h.add_program_arguments(parser)
    parser.add_argument("cases", nargs="*")
    args = parser.parse_args()
    builds = {build: (command, env) for build, command, env in h.take_program_arguments(args)}
    try:
        display = h.Display()
    except RuntimeError as e:
        print(f"FAIL e2e.display: {e}")
        return 1
    failed = 0
    try:
        warm_up(display, builds, os.path.abspath(args.work))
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
                    for cleanup in c.cleanups:
                        cleanup()
                    h.wipe(work)
                failed += verdict == "FAIL"
                print(f"{verdict} e2e.{build}.{name} ({time.monotonic() - started:.1f} s){detail}", flush=True)
    finally:
        display.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
