"""Outside-in cases for what stands beside a page while it is rewritten and
after: a private page's copy when the program is killed mid-write, names as
long as a name may be, a copy put back by hand as the manual page says, the
new content on the disk before it takes the page's name (the system calls
traced), and the pass's work folder: the user's alone while the pass is at
work, gone after it, and never one that is not the user's own folder (another
user's, a link, open to others, a file), also where another user swaps one in
meanwhile. Kills are made at a moment seen in the files, as in safety_cases."""
import os
import re
import subprocess
import sys

import checks_cases as k
import harness as h
import safety_cases as s

# The runner's own helpers. run.py loads this module at the end of its table,
# when they are all there, be it started as the program or imported as "run".
r = sys.modules.get("run") or sys.modules["__main__"]

OTHER = k.OTHER
LINES = 100_000_000 // len(r.UTF8)  # a page of 100 MB: its write in place lasts long enough to be seen


def size(path):
    try:
        return os.stat(path).st_size
    except FileNotFoundError:
        return -1


def copies(folder):
    return sorted(name for name in s.names_beside(folder) if name.endswith(s.COPY))


def kill_while_written_in_place(c, page, lines, look=lambda: None):
    """Drops `page` and presses Go; once the page itself is emptied and a third
    rewritten, with a whole copy beside it, stops and kills the program.
    `look()` runs at every poll meanwhile. The copy's name."""
    folder, original, converted = os.path.dirname(page), len(r.UTF8) * lines, len(r.ANSI) * lines

    def half_written():
        look()
        whole = [name for name in copies(folder) if size(os.path.join(folder, name)) == original]
        return whole and converted // 3 <= size(page) < converted and whole[0]

    p = c.start()
    r.check(p.drop(page), "the drop was refused")
    p.go()
    copy = h.wait_until(half_written, h.STEP_TIMEOUT * 2, 0.0005)
    r.check(copy, f"never saw the page half written beside a whole copy: {os.listdir(folder)}")
    s.stop_and_kill(p)
    c.program = None
    return copy


def private_page_killed(c, mode, owner):
    """A page others are kept from in ways a new file in its folder would not
    keep them (under Wine, a mode a new file does not get, or another owner) is
    written in place: killed mid-write, it has its whole original beside it, a
    copy open to nobody but the user running the program, at every moment; the
    next pass leaves both with the can't-write message."""
    folder = c.path("site")
    os.mkdir(folder)
    big = os.path.join(folder, "big.htm")
    r.page(big, LINES)
    os.chmod(big, mode)
    if owner:
        os.chown(big, owner, owner)
    opened = set()

    def look():
        for name in copies(folder):
            try:
                info = os.stat(os.path.join(folder, name))
            except FileNotFoundError:
                continue
            if info.st_mode & 0o077 or info.st_uid != os.getuid():
                opened.add(f"{name}: {info.st_mode & 0o777:o}, uid {info.st_uid}")

    copy = kill_while_written_in_place(c, big, LINES, look)
    r.check(not opened, f"a copy was open to others: {sorted(opened)}")
    original, converted = r.UTF8 * LINES, r.ANSI * LINES
    r.check(copy == s.in_work("big.htm", s.COPY), f"the copy is named {copy}")
    info = os.stat(os.path.join(folder, copy))
    r.check(info.st_mode & 0o077 == 0 and info.st_uid == os.getuid(),
            f"the copy is open to others: {info.st_mode & 0o777:o}, uid {info.st_uid}")
    r.check(r.read(os.path.join(folder, copy)) == original, "the copy is not the whole original")
    r.check(os.stat(big).st_mode & 0o777 == mode, "the page's mode changed")
    s.next_pass(c, folder, ["big.htm"], original, converted, ["big.htm"])


LONG_NAME = "n" * 246 + ".htm"  # 250 bytes: 5 short of the longest name Linux takes
LONG_COPY = os.path.join(s.WORK, "." + "n" * 232 + "~75810882" + s.COPY)  # its copy, as the README shows it


def long_name(c):
    """A page of a name as long as a name may nearly be is converted: beside it
    (nothing is left), and in place (a second link), where, killed mid-write,
    its copy beside it has the name the README gives, which the next pass knows
    for the copy: the page is left with the can't-write message until the copy is
    put back as the manual page says, and is converted then."""
    alone, linked = c.path("alone"), c.path("linked")
    for folder in (alone, linked):
        os.mkdir(folder)
    page = os.path.join(alone, LONG_NAME)
    r.page(page)
    number = os.stat(page).st_ino
    p = c.start()
    r.check(p.drop(page), "the drop was refused")
    boxes = c.go_and_finish()
    r.check(not boxes, f"unexpected messages {boxes}")
    r.check(r.read(page) == r.ANSI, "the page alone was not converted")
    r.check(os.stat(page).st_ino != number and os.listdir(alone) == [LONG_NAME], "it was not replaced cleanly")
    p.stop()
    c.program = None

    page = os.path.join(linked, LONG_NAME)
    r.page(page, LINES)
    os.link(page, os.path.join(linked, "second-link.txt"))
    copy = kill_while_written_in_place(c, page, LINES)
    r.check(copy == LONG_COPY, f"the copy is named {copy!r}")
    cut = r.read(page)
    p = c.start()
    r.check(p.drop(page), "the drop was refused")
    boxes = c.go_and_finish(1)
    r.check(len(boxes) == 1, f"expected the can't-write message, saw {boxes}")
    r.check(r.read(page) == cut and copies(linked) == [copy], "the page cut short or its copy changed")
    p.stop()
    r.write(page, r.read(os.path.join(linked, copy)))  # cat .NAME.quimbly-orig > NAME
    p = c.start()
    r.check(p.drop(page), "the drop was refused")
    boxes = c.go_and_finish()
    r.check(not boxes, f"unexpected messages after the copy was put back: {boxes}")
    r.check(r.read(page) == r.ANSI * LINES, "the page put back was not converted")
    r.check(sorted(os.listdir(linked)) == sorted([LONG_NAME, "second-link.txt"]), f"left: {os.listdir(linked)}")


def copy_put_back(c):
    """The user put a page's copy back over it (cat .quimbly/.NAME.quimbly-orig >
    NAME) and left the copy, in the work folder or beside the page (where a pass
    that could not use the work folder left it): the page is converted and its
    copy goes, and the work folder with it, beside it or in place (a second
    link), without a word. A copy that holds other bytes than its page (cut
    short) keeps the page from being rewritten, and both stay."""
    pages = {}
    for kind in ("alone", "linked", "cut"):
        for place in ("work", "beside"):
            folder = c.path(kind + "-" + place)
            os.mkdir(folder)
            pages[kind, place] = os.path.join(folder, "page.htm")
            r.page(pages[kind, place], 20)
            if place == "work":
                os.mkdir(os.path.join(folder, s.WORK), 0o700)
            r.page(os.path.join(folder, (s.in_work if place == "work" else s.beside)("page.htm", s.COPY)), 20)
            if kind == "linked":
                os.link(pages[kind, place], os.path.join(folder, "second-link.txt"))
            if kind == "cut":
                r.write(pages[kind, place], r.ANSI * 5)
    p = c.start()
    r.check(p.drop(*pages.values()), "the drop was refused")
    boxes = c.go_and_finish(2)
    r.check(len(boxes) == 2, f"expected two can't-write messages, for the pages cut short; saw {boxes}")
    for (kind, place), page in pages.items():
        folder = os.path.dirname(page)
        if kind == "cut":
            r.check(r.read(page) == r.ANSI * 5, f"the page cut short was rewritten ({place})")
            r.check([r.read(os.path.join(folder, copy)) for copy in copies(folder)] == [r.UTF8 * 20],
                    f"the copy of the page cut short changed or went ({place})")
        else:
            r.check(r.read(page) == r.ANSI * 20, f"the page {kind} was not converted ({place})")
            left = sorted(os.listdir(folder))
            r.check(left == sorted(["page.htm"] + (["second-link.txt"] if kind == "linked" else [])),
                    f"left beside the page {kind} ({place}): {left}")


TRACED = ["-f", "-qq", "-ttt", "-y", "-e",
          "trace=write,pwrite64,writev,fsync,fdatasync,syncfs,rename,renameat,renameat2,unlink,unlinkat"]


def wine_server():
    """The Wine server of the prefix the cases run in: under Wine the renames and
    removals are the server's own system calls, the flushes the program's."""
    prefix = "WINEPREFIX=" + os.environ.get("WINEPREFIX", "")
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.path.basename(os.readlink(f"/proc/{pid}/exe")).startswith("wineserver") and \
                    prefix in open(f"/proc/{pid}/environ", "rb").read().decode(errors="replace").split("\0"):
                return int(pid)
        except OSError:
            continue
    return None


def traced(status):
    with open(status) as f:
        return any(line.startswith("TracerPid:") and line.split()[1] != "0" for line in f)


NEW_PAGES = [f"new{k}.htm" for k in range(6)]


def flushed_before_named(c):
    """Traced from outside: each page's new content is on the disk (an fsync of
    it, or a flush of the whole file system, after its last write) before it
    takes the page's name (rename), and a page put back by hand is on the disk
    before its copy goes (unlink). Natively the pages share their flushes.
    Under Wine the program's calls and its server's are merged by their times."""
    folder, logs = c.path("site"), [c.path("program.trace"), c.path("server.trace")]
    os.mkdir(folder)
    back = os.path.join(folder, "back.htm")
    for name in NEW_PAGES:
        r.page(os.path.join(folder, name), 1000)
    r.page(back, 1000)
    r.page(os.path.join(folder, s.beside("back.htm", s.COPY)), 1000)
    c.command = ["strace", *TRACED, "-o", logs[0]] + c.command
    p = c.start()
    server = None
    if c.build == "win32":
        pid = wine_server()
        r.check(pid, "no Wine server found")
        server = subprocess.Popen(["strace", *TRACED, "-o", logs[1], "-p", str(pid)], stderr=subprocess.DEVNULL)
        r.check(h.wait_until(lambda: traced(f"/proc/{pid}/status"), h.STEP_TIMEOUT, 0.01), "the server was not traced")
    try:
        r.check(p.drop(*(os.path.join(folder, name) for name in NEW_PAGES), back), "the drop was refused")
        boxes = c.go_and_finish()
    finally:
        p.stop()
        c.program = None
        if server:
            server.terminate()
            server.wait()
    calls = sorted((float(line.split()[1]), line) for log in logs if os.path.exists(log) for line in open(log)
                   if re.search(r"\b(write|pwrite64|writev|fsync|fdatasync|syncfs|rename\w*|unlink\w*)\(", line))

    def first(pattern, what):
        found = [when for when, line in calls if re.search(pattern, line)]
        r.check(found, f"no {what} in the trace")
        return found[0]

    def last_write(name):
        found = [when for when, line in calls if re.search(rf"\bw\w*\(\d+<[^>]*/{re.escape(name)}>", line)]
        return found[-1] if found else 0.0

    def flushed(name, since, before):
        return any(since < when < before for when, line in calls
                   if re.search(rf"f(data)?sync\(\d+<[^>]*/{re.escape(name)}>", line) or "syncfs(" in line)

    for name in NEW_PAGES + ["back.htm"]:
        temporary = s.beside(name, s.TEMPORARY)
        named = first(rf'rename\w*\(.*/{re.escape(temporary)}".*/{re.escape(name)}"', f"rename over {name}")
        r.check(flushed(temporary, last_write(temporary), named), f"{name}'s new content was not flushed before its rename")
    gone = first(rf'unlink\w*\(.*/{re.escape(s.beside("back.htm", s.COPY))}"', "removal of the copy")
    r.check(flushed("back.htm", 0.0, gone), "the page put back was not flushed before its copy went")
    if c.build == "native":
        flushes = sum(1 for _, line in calls if re.search(r"\b(fsync|fdatasync|syncfs)\(", line))
        r.check(flushes <= 3, f"{flushes} flushes for {len(NEW_PAGES) + 1} pages: they were not shared")
    r.check(not boxes, f"unexpected messages {boxes}")


def work_folder_while_held(c):
    """While a pass is at work in a folder, its work folder there is a folder of
    the user's alone (0700, seen from outside, the Windows build's too), which
    holds the new content of the page at hand (and of those before it, as they
    wait for their group's move); after the pass it is gone."""
    folder = c.path("site")
    os.mkdir(folder)
    pages = {os.path.join(folder, f"p{k}.htm"): lines for k, lines in enumerate((1000, LINES // 10, 1000))}
    for page, lines in pages.items():
        r.page(page, lines)  # the second of 10 MB: read in pieces, the second read held
    pages = list(pages.items())
    p = c.start()
    r.check(p.drop(folder), "the drop was refused")
    r.check(p.hold_at_read(pages[1][0], 2, p.go, h.STEP_TIMEOUT * 5), "never held in the second page's read")
    try:
        s.check_work_folder(folder)
        r.check(os.path.isdir(os.path.join(folder, s.WORK)), "no work folder while the pass is at work")
        held = sorted(s.names_beside(folder))
        # The pages listed before the one held may have new content waiting there too, for their group's move.
        waiting = {s.in_work(name, s.TEMPORARY) for name in ("p0.htm", "p2.htm")}
        needed = {"p0.htm", "p1.htm", "p2.htm", s.in_work("p1.htm", s.TEMPORARY)}
        r.check(needed <= set(held) <= needed | waiting, f"held with {held}")
    finally:
        p.resume()
    boxes = c.finish_pass()
    r.check(not boxes, f"unexpected messages {boxes}")
    r.check(all(r.read(page) == r.ANSI * lines for page, lines in pages), "the pages were not converted")
    r.check(sorted(os.listdir(folder)) == ["p0.htm", "p1.htm", "p2.htm"], f"left after the pass: {os.listdir(folder)}")


def bait(folder):
    """A folder holding a copy of page.htm of other bytes: were it taken for the
    work folder, the page would be left alone with the can't-write message."""
    os.mkdir(folder, 0o700)
    r.write(os.path.join(folder, s.beside("page.htm", s.COPY)), b"bait")


def state(path):
    """What a name stands for, as far as a pass could change it: its kind, owner,
    mode, modification time (a folder's moves with every name made or removed in
    it) and, for a folder, its names."""
    info = os.lstat(path)
    names = sorted(os.listdir(path)) if os.path.isdir(path) and not os.path.islink(path) else None
    return info.st_mode, info.st_uid, info.st_mtime_ns, names


# What has the work folder's name in another user's site (owned by OTHER),
# before the pass: another user's folder, a folder of ours open to others, the
# other user's link to a private folder of ours, and a file.
def theirs(work, mine):
    bait(work)
    os.chmod(work, 0o777)
    os.lchown(work, OTHER, OTHER)


def open_to_others(work, mine):
    bait(work)
    os.chmod(work, 0o755)


def link_to_mine(work, mine):
    os.symlink(mine, work)
    os.lchown(work, OTHER, OTHER)


def a_file(work, mine):
    r.write(work, b"theirs")
    os.lchown(work, OTHER, OTHER)


def others_work_folders(c):
    """Where the work folder's name in another user's site is taken by what is
    not a folder of the user's alone, it is never used nor followed: the pages
    are converted without a word, through names beside them, what has the name
    is as it was (not even a name made and removed in it), a private folder of
    ours a link leads to too, and nothing is left beside the pages."""
    place, mine = k.shared_place(c), c.path("mine")
    bait(mine)
    sites = {}
    for arrange in (theirs, open_to_others, link_to_mine, a_file):
        site = os.path.join(place, arrange.__name__)
        os.mkdir(site)
        sites[site] = os.path.join(site, "page.htm")
        r.page(sites[site], 100)
        os.link(sites[site], os.path.join(site, "second-link.txt"))  # in place, with a copy made first
        r.page(os.path.join(site, "alone.htm"), 100)
        for name in os.listdir(site):
            os.chown(os.path.join(site, name), OTHER, OTHER)
        os.chown(site, OTHER, OTHER)
        arrange(os.path.join(site, s.WORK), mine)
    before = {path: state(path) for site in sites for path in (site, os.path.join(site, s.WORK))}
    before[mine] = state(mine)
    p = c.start()
    r.check(p.drop(*sites), "the drop was refused")
    boxes = c.go_and_finish()
    r.check(not boxes, f"unexpected messages {boxes}")
    for site, page in sites.items():
        r.check(r.read(page) == r.ANSI * 100 and r.read(os.path.join(site, "alone.htm")) == r.ANSI * 100,
                f"the pages in {os.path.basename(site)} were not converted")
    for path, was in before.items():
        now = state(path)
        r.check(now[:2] == was[:2] and now[3] == was[3] and (path in sites or now[2] == was[2]),
                f"{path} changed: {was} before, {now} after")


def work_folder_swapped(c):
    """The other user, whose site root's pass is at work in, renames the work
    folder away meanwhile and puts a link to a private folder of root's in its
    place: the pass goes on in the folder it made, through nothing but it, and
    never into root's folder; every page is converted."""
    place, mine = k.shared_place(c), c.path("mine")
    bait(mine)
    site = os.path.join(place, "site")
    os.mkdir(site)
    pages = [(os.path.join(site, f"p{k}.htm"), lines) for k, lines in enumerate((1000, LINES // 10, 1000))]
    for page, lines in pages:
        r.page(page, lines)
        os.chown(page, OTHER, OTHER)
    os.chown(site, OTHER, OTHER)
    before = state(mine)
    p = c.start()
    r.check(p.drop(site), "the drop was refused")
    r.check(p.hold_at_read(pages[1][0], 2, p.go, h.STEP_TIMEOUT * 5), "never held in the second page's read")
    work = os.path.join(site, s.WORK)
    try:
        k.as_other_user(lambda: (os.rename(work, work + "-away"), os.symlink(mine, work)))
    finally:
        p.resume()
    boxes = c.finish_pass()
    r.check(not boxes, f"unexpected messages {boxes}")
    r.check(all(r.read(page) == r.ANSI * lines for page, lines in pages), "the pages were not converted")
    r.check(state(mine) == before, "root's folder was written in through the link")
    r.check(os.path.islink(work), "the link was removed")


BOTH, NATIVE, WIN32 = ("native", "win32"), ("native",), ("win32",)
PRIVATE = (("Mode600", 0o600, None), ("Mode660", 0o660, None), ("Mode666", 0o666, None),
           ("AnotherOwners", 0o644, OTHER))
CASES = [
    *[(f"{name}PageKilledInPlaceHasItsPrivateCopy", WIN32,
       lambda c, mode=mode, owner=owner: private_page_killed(c, mode, owner)) for name, mode, owner in PRIVATE],
    ("PageOfALongNameIsConvertedAndItsCopyFoundAgain", BOTH, long_name),
    ("CopyPutBackOverItsPageGoesAndThePageIsConverted", BOTH, copy_put_back),
    ("NewContentIsFlushedBeforeItTakesThePagesName", BOTH, flushed_before_named),
    ("WorkFolderIsTheUsersAloneWhileAPassIsAtWork", BOTH, work_folder_while_held),
    ("WorkFolderNameTakenInAnotherUsersSiteIsNeverUsed", BOTH, others_work_folders),
    ("WorkFolderSwappedForALinkMeanwhileIsNotFollowed", NATIVE, work_folder_swapped),
]
