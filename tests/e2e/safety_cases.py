"""Outside-in cases for the rewrite's safety: the program killed (kill -9) at
chosen moments of a pass, and what it leaves: every page whole at its name
(its old bytes or its new ones), nothing beside it but the program's temporary
file or its copy of the original, in the pass's work folder (the user's alone)
or beside the page, and a next pass that leaves nothing behind.

The moments are chosen by what the files show, and the program is stopped
(SIGSTOP) as soon as that is seen, then killed: wherever exactly it stood then,
the same checks must hold, so no outcome depends on the machine's speed.
"""
import importlib
import os
import signal
import stat
import subprocess
import sys
import threading
import time

import harness as h


def _run():
    """run.py's helpers: the running script itself when that is run.py (whose
    Failed the runner catches), else run.py imported."""
    main = sys.modules.get("__main__")
    return main if hasattr(main, "Case") else importlib.import_module("run")


def check(condition, message):
    _run().check(condition, message)


def page(path, lines=1):
    _run().page(path, lines)


def read(path):
    return _run().read(path)


def texts():
    """A page's line as UTF-8 and as the program writes it."""
    return _run().UTF8, _run().ANSI

TEMPORARY, COPY = ".quimbly-tmp", ".quimbly-orig"
WORK = ".quimbly"  # the pass's work folder in a page's folder


def big_lines():
    """The lines of a page of about 200 MB."""
    return 200_000_000 // len(texts()[0])


def beside(name, suffix):
    return "." + name + suffix


def in_work(name, suffix):
    """The page's file of `suffix` in the work folder, from the page's folder."""
    return os.path.join(WORK, beside(name, suffix))


def names_beside(folder):
    """The names in `folder`, but for the work folder, and those in the work folder as WORK/NAME."""
    names = [n for n in os.listdir(folder) if n != WORK]
    try:
        names += [os.path.join(WORK, n) for n in os.listdir(os.path.join(folder, WORK))]
    except (FileNotFoundError, NotADirectoryError):
        pass
    return names


def check_work_folder(folder):
    """The work folder in `folder`, if there is one, is a folder of the user's alone."""
    try:
        info = os.lstat(os.path.join(folder, WORK))
    except FileNotFoundError:
        return
    check(stat.S_ISDIR(info.st_mode) and info.st_mode & 0o777 == 0o700 and info.st_uid == os.getuid(),
          f"the work folder is no folder of the user's alone: {info.st_mode:o}, uid {info.st_uid}")


def stop_and_kill(p):
    """SIGSTOP at once (the moment seen), then SIGKILL; waits for the end."""
    os.kill(p.process.pid, signal.SIGSTOP)
    os.kill(p.process.pid, signal.SIGKILL)
    check(p.wait_for_exit() is not None, "the program did not end")
    time.sleep(1)  # what a killed Wine program handed over reaches the files through its server


def copies_of(names, name):
    """The copies of the page `name` among `names` (as names_beside gives them)."""
    return [n for n in (in_work(name, COPY), beside(name, COPY)) if n in names]


def check_folder(folder, pages, original, converted, allow_copy, also=()):
    """Every page whole at its name, or (in place, cut short) with a whole copy
    of its original in the work folder or beside it; nothing else beside but our
    temporary, and the work folder, the user's alone. The pages whose copy
    stands beside them (cut short, or killed just before the page was emptied
    or just after it was written)."""
    check_work_folder(folder)
    names = set(names_beside(folder))
    cut = []
    for name in pages:
        check(name in names, f"{name} is missing from its name")
        data = read(os.path.join(folder, name))
        copies = copies_of(names, name)
        if data not in (original, converted):
            check(allow_copy and copies, f"{name} is neither old nor new ({len(data)} bytes) and has no copy")
        for copy in copies:
            check(read(os.path.join(folder, copy)) == original, f"the copy {copy} is not its page's whole original")
        if copies:
            cut.append(name)
    ours = {place(p, suffix) for p in pages for place in (beside, in_work) for suffix in (TEMPORARY, COPY)}
    for name in names - set(pages) - set(also):
        check(name in ours, f"{name} left beside the pages")
        check(allow_copy or not name.endswith(COPY), f"{name}: a copy where none is made")
    return cut


def next_pass(c, folder, pages, original, converted, cut):
    """A new run over the folder converts every page still in its old bytes but
    those cut short, which are reported and left with their copies; a page
    whose copy holds what it holds (killed before it was emptied) is whole: its
    copy goes and it is converted. No temporary is left. (Pages converted
    already are converted again, as any new run does.)"""
    next_pass_over(c, folder, {folder: (pages, cut)}, original, converted)


def next_pass_over(c, dropped, folders, original, converted):
    """As next_pass, for a drop of `dropped` that reaches each of `folders`:
    for each, its pages and those of them that were cut short."""
    before = {}
    for folder, (pages, cut) in folders.items():
        cut = [n for n in cut if read(os.path.join(folder, n)) != original]
        before[folder] = (pages, cut, [n for n in pages if n not in cut and read(os.path.join(folder, n)) == original])
    all_cut = sum(len(cut) for _, cut, _ in before.values())
    p = c.start()
    check(p.drop(dropped), "the drop was refused")
    boxes = c.go_and_finish(all_cut)
    check(len(boxes) == all_cut, f"{len(boxes)} messages for {all_cut} pages cut short")
    p.stop()
    c.program = None
    for folder, (pages, cut, waiting) in before.items():
        names = set(names_beside(folder))
        check(not [n for n in names if n.endswith(TEMPORARY)], f"a temporary was left: {sorted(names)[:5]}")
        for name in waiting:
            check(read(os.path.join(folder, name)) == converted, f"{name} was not converted by the next pass")
        for name in pages:
            check(bool(copies_of(names, name)) == (name in cut), f"a copy beside {name} went or stayed wrongly")
        check(os.path.exists(os.path.join(folder, WORK)) == any(n.startswith(WORK + os.sep) for n in names),
              "the work folder stayed empty, or went with a copy in it")


def killed_in_many_pages(c, count=300, converted_before_kill=100):
    """Killed once a number of small pages are converted: each page whole."""
    UTF8, ANSI = texts()
    folder = c.path("site")
    os.mkdir(folder)
    pages = [f"p{i:04}.htm" for i in range(count)]
    for name in pages:
        page(os.path.join(folder, name), 20)
    p = c.start()
    check(p.drop(folder), "the drop was refused")
    p.go()

    def converted_so_far():
        done = 0
        for name in pages:
            try:
                done += os.path.getsize(os.path.join(folder, name)) == len(ANSI) * 20
            except FileNotFoundError:
                pass  # missing at its name: the check below says so
        return done >= converted_before_kill

    check(h.wait_until(converted_so_far, h.STEP_TIMEOUT * 5, 0.001), "the pages never got converted")
    stop_and_kill(p)
    c.program = None
    cut = check_folder(folder, pages, UTF8 * 20, ANSI * 20, allow_copy=False)
    next_pass(c, folder, pages, UTF8 * 20, ANSI * 20, cut)


def never_missing_from_its_name(c, count=300):
    """A reader from outside looks at every page again and again during a pass:
    none is ever missing from its name (as when the old file is first renamed
    aside and the new one then given its name)."""
    UTF8, ANSI = texts()
    folder = c.path("site")
    os.mkdir(folder)
    pages = [os.path.join(folder, f"p{i:04}.htm") for i in range(count)]
    for path in pages:
        page(path, 20)
    missing, looking = set(), [True]

    def reader():
        while looking[0]:
            missing.update(path for path in pages if not os.path.exists(path))

    looker = threading.Thread(target=reader, daemon=True)
    looker.start()
    try:
        p = c.start()
        check(p.drop(folder), "the drop was refused")
        boxes = c.go_and_finish()
    finally:
        looking[0] = False
        looker.join()
    check(not boxes, f"unexpected messages {boxes}")
    check(not missing, f"{len(missing)} of {count} pages were missing from their names at some moment")
    check(all(read(path) == ANSI * 20 for path in pages), "not every page was converted")


def big_page_moment(folder, moment):
    """The test of a moment of the big page's rewrite, by what the folder shows."""
    UTF8, ANSI = texts()
    original, converted = len(UTF8) * big_lines(), len(ANSI) * big_lines()
    page_path = os.path.join(folder, "big.htm")

    def size(name):
        try:
            return os.stat(os.path.join(folder, name)).st_size
        except FileNotFoundError:
            return -1

    if moment == "new file half written":
        return lambda: converted // 3 <= size(in_work("big.htm", TEMPORARY)) < converted
    if moment == "copy half written":
        return lambda: original // 3 <= size(in_work("big.htm", TEMPORARY)) < original
    # The page itself emptied and half rewritten.
    return lambda: converted // 3 <= size("big.htm") < converted and size(in_work("big.htm", COPY)) == original \
        and os.path.exists(page_path)


def killed_in_big_page(c, in_place, moment):
    """Killed during the rewrite of a 200 MB page: it is whole at its name, or,
    in place, its whole original is beside it."""
    UTF8, ANSI = texts()
    folder = c.path("site")
    os.mkdir(folder)
    big = os.path.join(folder, "big.htm")
    page(big, big_lines())
    if in_place:
        os.link(big, os.path.join(folder, "second-link.txt"))
    p = c.start()
    check(p.drop(big), "the drop was refused")
    p.go()
    check(h.wait_until(big_page_moment(folder, moment), h.STEP_TIMEOUT * 2, 0.0005), f"never saw the {moment}")
    stop_and_kill(p)
    c.program = None
    original, converted = UTF8 * big_lines(), ANSI * big_lines()
    cut = check_folder(folder, ["big.htm"], original, converted, allow_copy=in_place,
                       also=["second-link.txt"] if in_place else [])
    if in_place:
        check(os.stat(big).st_ino == os.stat(os.path.join(folder, "second-link.txt")).st_ino,
              "the page lost its second link")
    if moment == "page half written":
        check(read(big) not in (original, converted), "the page was whole although it was killed half written")
    next_pass(c, folder, ["big.htm"], original, converted, cut)


def writer_keeps_the_page_open(c):
    """Another program holds the page open and appends to it: the page is left
    with the can't-write message, and every line it wrote is in it."""
    UTF8 = texts()[0]
    small = c.path("log.htm")
    page(small)
    writer = open(small, "ab", buffering=0)
    try:
        p = c.start()
        check(p.drop(small), "the drop was refused")
        boxes = c.go_and_finish(1)
        writer.write(b"after\n")
        check(len(boxes) == 1, f"expected one message, saw {boxes}")
        check(read(small) == UTF8 + b"after\n", f"the page reads {read(small)!r}")
    finally:
        writer.close()


def windows_writer_keeps_the_page_open(c):
    """A Windows program (cmd appending what it is given) holds the page open
    for writing: the page is reported and left to it, and keeps every line."""
    UTF8 = texts()[0]
    small = c.path("log.htm")
    page(small)
    holder = subprocess.Popen(["wine", "cmd", "/c", "more >> " + c.shown_path(small)], stdin=subprocess.PIPE,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=c.display.env)
    try:
        holder.stdin.write(b"first\r\n")
        holder.stdin.flush()
        check(h.wait_until(lambda: read(small).endswith(b"first\r\n")), "the other program never wrote")
        p = c.start()
        check(p.drop(small), "the drop was refused")
        boxes = c.go_and_finish(1)
        holder.stdin.write(b"second\r\n")
        holder.stdin.close()
        check(holder.wait(h.STEP_TIMEOUT) == 0, "the other program failed")
        check(len(boxes) == 1, f"expected one message, saw {boxes}")
        check(read(small) == UTF8 + b"first\r\nsecond\r\n", f"the page reads {read(small)!r}")
    finally:
        if holder.poll() is None:
            holder.kill()
            holder.wait()


def copy_no_more_open_than_the_page(c, linked=True):
    """A private page rewritten, in place (a second link) or alone: whatever
    stands beside it meanwhile, the work folder and what is in it, lets nobody
    in whom the page keeps out."""
    UTF8, ANSI = texts()
    folder = c.path("site")
    os.mkdir(folder)
    big = os.path.join(folder, "big.htm")
    lines = 20_000_000 // len(UTF8)
    page(big, lines)
    os.chmod(big, 0o600)
    names = ["big.htm"]
    if linked:
        os.link(big, os.path.join(folder, "second-link.txt"))
        names.append("second-link.txt")
    p = c.start()
    check(p.drop(big), "the drop was refused")
    p.go()
    seen = set()

    def ended():
        for name in [WORK] + names_beside(folder):
            if name.startswith("."):
                try:
                    info = os.stat(os.path.join(folder, name))
                except FileNotFoundError:
                    continue
                seen.add(name)
                check(info.st_mode & 0o077 == 0 and info.st_uid == os.getuid(),
                      f"{name} is open to others: {info.st_mode & 0o777:o}, uid {info.st_uid}")
        titles = p.titles.titles()
        return len(titles) > 1 and titles[-1] == h.BASE_TITLE

    check(h.wait_until(ended, h.STEP_TIMEOUT * 2, 0.0005), "the pass never ended")
    check(read(big) == ANSI * lines, "the page was not converted")
    check(sorted(os.listdir(folder)) == names, f"left beside: {os.listdir(folder)}")
    check(os.stat(big).st_mode & 0o777 == 0o600, "the page's mode changed")


def session_end_waits_for_the_page(c):
    """The session ends (wineboot --end-session) while the library pass writes a
    200 MB page in place, taking the window's messages as it goes: the page is
    finished first, the program ends after it without starting the next row,
    and nothing is left beside the page."""
    UTF8, ANSI = texts()
    folder = c.path("site")
    os.mkdir(folder)
    big, later = os.path.join(folder, "big.htm"), os.path.join(folder, "later.htm")
    page(big, big_lines())
    page(later)
    os.link(big, os.path.join(folder, "second-link.txt"))  # in place: the end would cut the page itself
    p = c.start()
    check(p.drop(big) and p.drop(later), "the drop was refused")
    p.tick_library_box()
    p.go()
    check(h.wait_until(big_page_moment(folder, "page half written"), h.STEP_TIMEOUT * 2, 0.0005),
          "never saw the page half written")
    # Stopped, the program takes the session's end from its queue only once it
    # goes on, half way through the page, whenever wineboot asked (it waits five
    # seconds for an answer before it offers to end the program).
    os.kill(p.process.pid, signal.SIGSTOP)
    ender = subprocess.Popen(["wineboot", "--end-session"], env=dict(c.display.env, **c.env),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(2)
    os.kill(p.process.pid, signal.SIGCONT)
    check(p.wait_for_exit() is not None, "the program did not end with the session")
    ender.wait(timeout=h.STEP_TIMEOUT)
    c.program = None
    check(read(big) == ANSI * big_lines(), "the page was not finished before the program ended")
    check(read(later) == UTF8, "the program went on to the next row after the session's end")
    check(sorted(os.listdir(folder)) == ["big.htm", "later.htm", "second-link.txt"],
          f"left beside: {os.listdir(folder)}")


BOTH, NATIVE, WIN32 = ("native", "win32"), ("native",), ("win32",)
CASES = [
    ("NoPageIsEverMissingFromItsNameDuringAPass", BOTH, never_missing_from_its_name),
    ("KillDuringAPassOfManyPagesLeavesEachWhole", BOTH, killed_in_many_pages),
    ("KillWhileTheNewFileIsWrittenLeavesThePageWhole", BOTH,
     lambda c: killed_in_big_page(c, False, "new file half written")),
    ("KillWhileTheCopyIsWrittenLeavesThePageWhole", BOTH,
     lambda c: killed_in_big_page(c, True, "copy half written")),
    ("KillWhileThePageIsWrittenInPlaceLeavesItsCopy", BOTH,
     lambda c: killed_in_big_page(c, True, "page half written")),
    ("CopyBesideAPrivatePageIsNoMoreOpen", BOTH, copy_no_more_open_than_the_page),
    ("NothingBesideAPrivatePageAloneIsMoreOpen", BOTH, lambda c: copy_no_more_open_than_the_page(c, False)),
    ("PageHeldOpenByAWriterIsLeftUntouched", NATIVE, writer_keeps_the_page_open),
    ("PageHeldOpenByAWindowsWriterIsLeftUntouched", WIN32, windows_writer_keeps_the_page_open),
    ("SessionEndWaitsUntilThePageIsWhole", WIN32, session_end_waits_for_the_page),
]
