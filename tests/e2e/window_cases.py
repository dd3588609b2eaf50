"""The window as a user meets it, seen from outside: drops the window can't take
refused as the XDND sender sees the answer, the title, place and owner of its
windows as the X server holds them, real clicks and keys through XTEST.

The cases join run.py's table, and share its helpers: run.py runs them.
"""
import ctypes
import os
import re
import select
import struct
import subprocess
import sys

import __main__ as run  # run.py, whose helpers these cases share
import harness as h

TAKEN, REFUSED = "taken", "refused as it entered"


def start_drop(p, *paths, window=None):
    """Starts dropping `paths` (by default onto the window with the program's title)."""
    target = hex(int(window)) if window else h.BASE_TITLE
    return subprocess.Popen([h.XDND_DROP, target, "320", "200", *[h.file_uri(path) for path in paths]],
                            env=p.display.env, stderr=subprocess.PIPE, text=True)


def answer_of(sender):
    """What the window answered the sender: TAKEN, REFUSED (XdndStatus not accepting,
    so the file manager shows it at once), or what the sender said otherwise."""
    _, said = sender.communicate()
    verdicts = {0: TAKEN, 3: REFUSED, 4: "refused only at the drop"}
    return verdicts.get(sender.returncode, f"no verdict (status {sender.returncode}: {said.strip()})")


def drop_answer(p, *paths, window=None):
    return answer_of(start_drop(p, *paths, window=window))


def waiting_for_answer(sender):
    """Whether the sender has made its offer and sleeps until the window answers."""
    try:
        with open(f"/proc/{sender.pid}/wchan") as f:
            return "nanosleep" in f.read()
    except FileNotFoundError:
        return True  # it has ended: it was answered


def check_takes_drops_again(c):
    """After a refusal the window is the user's again and takes a drop."""
    answer = drop_answer(c.program, c.path("after.htm"))
    run.check(answer == TAKEN, f"a drop after the pass was {answer}")


class OpenGate:
    """Holds every open of a file until let go, whoever opens it (fanotify's
    permission events; needs root). The program is then known to be where it
    opens the file, and stays there while the test acts."""

    _OPEN_PERM, _ALLOW = 0x10000, 1

    def __init__(self, path):
        self._libc = ctypes.CDLL(None, use_errno=True)
        self._libc.fanotify_mark.argtypes = [ctypes.c_int, ctypes.c_uint, ctypes.c_uint64, ctypes.c_int,
                                             ctypes.c_char_p]
        self._fd = self._libc.fanotify_init(0x4 | 0x1, os.O_RDONLY)  # FAN_CLASS_CONTENT | FAN_CLOEXEC
        if self._fd < 0:
            raise run.Failed(f"fanotify is not at hand ({os.strerror(ctypes.get_errno())}): run as root")
        self._held = []
        if self._libc.fanotify_mark(self._fd, 1, self._OPEN_PERM, -100, os.fsencode(path)) != 0:  # FAN_MARK_ADD
            self.close()
            raise run.Failed(f"fanotify could not watch {path}: {os.strerror(ctypes.get_errno())}")

    def wait_for_open(self, timeout=h.STEP_TIMEOUT):
        """True once someone's open of the file is held."""
        if not select.select([self._fd], [], [], timeout)[0]:
            return False
        data = os.read(self._fd, 4096)
        while data:
            length, _, _, _, _, fd, _ = struct.unpack("IBBHQii", data[:24])
            self._held.append(fd)
            data = data[length:]
        return True

    def close(self):
        """Lets every held open go on, and later ones pass unwatched; once."""
        if self._fd < 0:
            return
        for fd in self._held:
            os.write(self._fd, struct.pack("iI", fd, self._ALLOW))
            os.close(fd)
        self._held = []
        os.close(self._fd)
        self._fd = -1


def drop_during_pass(c):
    """A drop made while a pass is at work is refused, not used up unseen."""
    gate, big = c.path("gate.htm"), c.path("big.htm")
    run.page(gate, 100_000)
    run.page(big, 100_000)
    p = c.start()
    run.check(p.drop(gate, big), "the drop was refused")
    run.check(p.drop(c.path("zz-missing.htm")), "the drop was refused")  # taken: the first is listed
    # The pass is held as it opens its first page, and the offer made meanwhile; it
    # meets the offer at its first look at the queue, in that page's first steps.
    opens = OpenGate(gate)
    try:
        p.go()
        run.check(opens.wait_for_open(), "the pass never opened its first page")
        # The title changes at every step: the sender finds the window by its id.
        sender = start_drop(p, c.path("late.htm"), window=p.window)
        run.check(h.wait_until(lambda: waiting_for_answer(sender)), "the sender never made its offer")
    finally:
        opens.close()
    answer = answer_of(sender)
    run.check(answer == REFUSED, f"a drop during the pass was {answer}")
    boxes = c.finish_pass()
    run.check(len(boxes) == 1, f"expected one message for the missing page, saw {boxes}")
    run.check(run.read(big) == run.ANSI * 100_000, "the pass did not go on to the next page")
    check_takes_drops_again(c)


def drop_while_box_is_up(c, library):
    """A drop made while a message box is up is refused, in either pass (the library
    pass takes no events before its box)."""
    p = c.start()
    run.check(p.drop(c.path("missing.htm")), "the drop was refused")
    if library:
        p.tick_library_box()
    p.go()
    box = p.message_box()
    run.check(box, "no message box")
    answer = drop_answer(p, c.path("late.htm"), window=p.window)
    run.check(answer == REFUSED, f"a drop while the box was up was {answer}")
    run.check(p.close_box(box), "the box would not close")
    run.check(p.titles.wait_for(lambda t: t == h.BASE_TITLE), "the pass never ended")
    check_takes_drops_again(c)


def drop_of_line_break_name(c):
    """A name holding a line break, which the window would not list, is refused in the drag."""
    odd = c.path("notes\nold.htm")
    run.page(odd)
    p = c.start()
    answer = drop_answer(p, odd)
    run.check(answer == REFUSED, f"the drop was {answer}")
    check_takes_drops_again(c)


def geometry(display, window):
    """The window's place and size on the screen, as the X server holds them."""
    info = h.run("xwininfo", "-id", window, env=display.env).stdout
    fields = ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")
    return tuple(int(re.search(rf"{field}:\s+(-?\d+)", info).group(1)) for field in fields)


def window_image(display, window):
    """The window's inner area as its pixels, row by row (xwd's own format)."""
    dump = subprocess.run(["xwd", "-silent", "-id", window], env=display.env, capture_output=True, check=True).stdout
    header = struct.unpack(">25I", dump[:100])
    header_size, height, bytes_per_line, colours = header[0], header[5], header[12], header[19]
    start = header_size + colours * 12
    return [dump[start + y * bytes_per_line:start + (y + 1) * bytes_per_line] for y in range(height)]


def run_program(c, arguments=(), env=None):
    """Starts the build with `arguments` and waits for its window; the program."""
    if c.program:
        c.program.stop()
    c.program = h.Program(c.display, c.command + list(arguments), dict(c.env, **(env or {})))
    run.check(c.program.open(), f"no window titled {h.BASE_TITLE!r} came up with {list(arguments)}")
    return c.program


def command_line_ignored(c):
    """Options Qt would take from the command line change nothing: the window has the
    program's title, its place and its look, and shows on the display."""
    def seen():
        p = c.program
        p.display.xdotool("mousemove", "0", "0")  # hovering nothing
        return geometry(p.display, p.window), window_image(p.display, p.window)

    run_program(c)
    plain = seen()
    for arguments in (["-qwindowtitle", "Other"], ["-geometry", "200x100+0+0"], ["-reverse"],
                      ["-platform", "offscreen"]):
        run_program(c, arguments)
        place, image = seen()
        run.check(place == plain[0], f"with {arguments} the window is at {place}, not {plain[0]}")
        run.check(image == plain[1], f"with {arguments} the window looks otherwise")


def unreachable_display(c):
    """A display that can't be reached ends the program as a missing one does:
    one line on stderr, exit status 0. The X server is named by the path of its
    socket, one inside /dev/null, where no server on this machine or in another
    root beside it can have one (any display number might be held by a server
    whose socket files are out of sight: abstract sockets are shared)."""
    bare = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    for name, env in (("no X server", dict(bare, DISPLAY="/dev/null/X0")),
                      ("Wayland only", dict(bare, WAYLAND_DISPLAY="wayland-quimbly-none", XDG_SESSION_TYPE="wayland"))):
        result = subprocess.run(c.command, env=env, capture_output=True, text=True, timeout=h.STEP_TIMEOUT)
        lines = result.stderr.splitlines()
        run.check(result.returncode == 0, f"{name}: exit {result.returncode}: {result.stderr.strip()[:200]}")
        run.check(len(lines) == 1 and "display" in lines[0], f"{name}: stderr was {result.stderr!r}")


def transient_for(display, window):
    match = re.search(r"window id # (0x[0-9a-f]+)", display.xprop("-id", window, "WM_TRANSIENT_FOR"))
    return int(match.group(1), 16) if match else None


def box_owner(c):
    """A message box is transient for the main window when that window is in front,
    and for no window when another program is."""
    gate = c.path("gate.htm")
    run.page(gate, 100_000)
    p = c.start()
    main = int(p.window)
    run.check(p.drop(c.path("missing-1.htm"), gate, c.path("missing-2.htm")), "the drop was refused")
    other = subprocess.Popen(["xlogo"], env=p.display.env, stderr=subprocess.DEVNULL)
    try:
        found = h.wait_until(lambda: p.display.xdotool("search", "--onlyvisible", "--class", "xlogo").stdout.split())
        run.check(found, "the other program's window never came up")
        p.display.xdotool("windowactivate", "--sync", p.window)
        run.check(h.wait_until(lambda: p.active_window() == p.window, 10), "the window never came back in front")
        opens = OpenGate(gate)
        try:
            p.go()
            box = p.message_box()
            run.check(box, "no message box")
            run.check(transient_for(p.display, box) == main, "the box was not transient for the window in front")
            run.check(p.close_box(box), "the box would not close")
            # The user turns to another program while the pass is at work: it is
            # held as it opens the next page until the other window is in front.
            run.check(opens.wait_for_open(), "the pass never opened its second page")
            p.display.xdotool("windowactivate", "--sync", found[0])
            run.check(h.wait_until(lambda: p.active_window() == found[0], 10), "the other window never came in front")
        finally:
            opens.close()
        box = p.message_box()
        run.check(box, "no second message box")
        owner = transient_for(p.display, box)
        named = "the main window" if owner == main else f"window {owner!r}"
        run.check(owner is None, f"the box came while another program was in front, yet is transient for {named}")
        run.check(p.close_box(box), "the box would not close")
    finally:
        other.terminate()
        other.wait()


def check_box_strip(c):
    """A click in the check box's strip far from its box and caption ticks it: Go
    then runs the library pass, whose message for a missing file is "file error"."""
    p = c.start()
    run.check(p.drop(c.path("missing.htm")), "the drop was refused")
    p.click(600, 430)
    p.go()
    box = p.message_box()
    run.check(box, "no message box")
    title = p.box_title(box)
    run.check(p.close_box(box), "the box would not close")
    run.check(title == "file error", f"the box is titled {title!r}: the click did not tick the box")


def list_has_focus(c):
    """The window starts with the keyboard on the list: Down selects a row and
    Delete removes it, with no Tab first."""
    a, b = c.path("a.htm"), c.path("b.htm")
    run.page(a)
    run.page(b)
    p = c.start()
    run.check(p.drop(a, b), "the drop was refused")
    p.key("Down")
    p.key("Delete")
    boxes = c.go_and_finish()
    run.check(not boxes, f"unexpected messages {boxes}")
    converted = [os.path.basename(path) for path in (a, b) if run.read(path) == run.ANSI]
    run.check(len(converted) == 1, f"converted {converted}: Down then Delete should have removed one row")


def list_image(p):
    """The list's area of the window as it stands once drawn: the same two looks
    in a row, a moment apart."""
    p.display.xdotool("mousemove", "0", "0")  # hovering nothing
    images = [None]
    def steady():
        images.append(window_image(p.display, p.window)[:400])
        return images[-1] == images[-2]
    h.wait_until(steady, h.STEP_TIMEOUT, 0.3)
    return images[-1]


def lists_after_drops(c, *drops):
    """For each list of paths, a fresh program that took that drop (and a probe
    after it, which comes once the drop's rows are in): the list's look."""
    images = []
    for paths in drops:
        p = run_program(c)
        run.check(p.drop(*paths), "the drop was refused")
        run.check(h.wait_until(lambda: drop_answer(p, c.path("probe-missing.htm")) == TAKEN), "the list never filled")
        images.append(list_image(p))
    return images


def folder_for_paths_of(c, length, name):
    """A folder, made, in which `name` has a path of `length` characters as the
    build's window shows it: folders of 100 characters, and one to make up the rest."""
    extra = length - len(c.shown_path(c.path(name)))  # the folders' names, each with its separator
    count, rest = divmod(extra, 101)
    sizes = [100] * count + [rest - 1] if rest != 1 else [100] * (count - 1) + [101]
    folder = os.path.join(c.work, *["f" * size for size in sizes if size])
    os.makedirs(folder)
    return folder


def long_row(c):
    """A row far too long for the list, a path of 300 characters, still shows its
    file name: two rows that differ only in the name look different."""
    folder = folder_for_paths_of(c, 300, "alpha.htm")
    paths = [os.path.join(folder, name) for name in ("alpha.htm", "omega.htm")]
    run.check(all(len(c.shown_path(path)) == 300 for path in paths), f"the paths are not of 300 characters: {paths}")
    first, second = lists_after_drops(c, [paths[0]], [paths[1]])
    run.check(first != second, "the rows look the same: the file name is cut off")


def last_row_in_view(c):
    """A drop of more rows than the list shows scrolls it to the last one: two drops
    that differ only in their last row look different."""
    rows = [c.path(f"row-{number:02}.htm") for number in range(60)]
    last = [c.path("zz-last-one.htm"), c.path("zz-other-one.htm")]
    for path in rows + last:
        run.page(path)
    first, second = lists_after_drops(c, rows + last[:1], rows + last[1:])
    run.check(first != second, "the lists look the same: the last row is out of view")


BOTH, NATIVE = ("native", "win32"), ("native",)
CASES = [
    ("DropDuringAPassIsRefused", BOTH, drop_during_pass),
    ("DropWhileAMessageBoxIsUpIsRefused", BOTH, lambda c: drop_while_box_is_up(c, False)),
    ("DropWhileTheLibraryPassBoxIsUpIsRefused", BOTH, lambda c: drop_while_box_is_up(c, True)),
    ("DropOfANameWithALineBreakIsRefused", BOTH, drop_of_line_break_name),
    ("CommandLineChangesNothing", NATIVE, command_line_ignored),
    ("UnreachableDisplayEndsQuietlyWithOneLine", NATIVE, unreachable_display),
    ("MessageBoxIsOwnedOnlyWhenTheWindowIsInFront", NATIVE, box_owner),
    ("CheckBoxTicksAnywhereInItsStrip", BOTH, check_box_strip),
    ("ListHasTheKeyboardAtStart", BOTH, list_has_focus),
    ("LongRowKeepsItsFileNameInView", BOTH, long_row),
    ("DropScrollsToItsLastRow", BOTH, last_row_in_view),
]

if __name__ == "__main__":
    sys.exit("run the cases through run.py")
