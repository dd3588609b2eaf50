"""Outside-in cases for paths beyond MAX_PATH on the Windows build: a folder that
deep, dropped onto the window, is searched and its pages converted like any other."""
import os
import sys

SEGMENT = "a folder name of forty characters, or so"
LINES = 2_000_000  # a page that keeps the pass a moment, so that its title reaches the X server


def helpers(c):
    """run.py's own helpers (check, page, read, ...), from the module that made the
    case: run.py imports this module, so this one can't import run.py back."""
    return sys.modules[type(c).__module__]


def folder_beyond_max_path(c, ticked):
    """The dropped folder's path and its pages' are longer than MAX_PATH: the folder is
    searched, its pages are converted through a new file moved over each, as a page
    with a short path is, and nothing is said. The rows are the paths as dropped: the
    library pass shows the row it converts in the title."""
    r = helpers(c)
    deep = c.path("site")
    os.mkdir(deep)
    while len(c.shown_path(deep)) <= 270:
        deep = os.path.join(deep, SEGMENT)
        os.mkdir(deep)
    os.mkdir(os.path.join(deep, "sub"))
    big, inner = os.path.join(deep, "index.htm"), os.path.join(deep, "sub", "page.html")
    notes, short = os.path.join(deep, "notes.txt"), c.path("short.htm")
    r.page(big, LINES)
    for path in (inner, notes, short):
        r.page(path)
    numbers = {path: os.stat(path).st_ino for path in (big, inner, short)}
    p = c.start()
    if ticked:
        p.tick_library_box()
    r.check(p.drop(deep, short), "the drop was refused")
    boxes = c.go_and_finish()
    r.check(not boxes, f"unexpected messages {boxes}")
    r.check(r.read(big) == r.ANSI * LINES, "the page beyond MAX_PATH was not converted")
    r.check(r.read(inner) == r.ANSI, "the page in the subfolder was not converted")
    r.check(r.read(short) == r.ANSI, "the page with a short path was not converted")
    r.check(r.read(notes) == r.UTF8, "a file that is no page was converted")
    for path, number in numbers.items():
        r.check(os.stat(path).st_ino != number, f"{os.path.basename(path)} was rewritten in place, not replaced")
    for folder in (deep, os.path.dirname(inner)):
        left = [name for name in os.listdir(folder) if name.endswith(".quimbly-tmp") or name == ".quimbly"]
        r.check(not left, f"{left} left beside the pages")
    if ticked:
        titles = p.titles.titles()
        r.check(c.shown_path(big) in titles, f"no title showed the row as dropped; saw {titles[-4:]}")


WIN32 = ("win32",)
CASES = [
    ("FolderBeyondMaxPathIsSearchedAndConverted", WIN32, lambda c: folder_beyond_max_path(c, False)),
    ("FolderBeyondMaxPathInTheLibraryPassShowsItsRows", WIN32, lambda c: folder_beyond_max_path(c, True)),
]
