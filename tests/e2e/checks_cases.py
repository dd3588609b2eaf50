"""Outside-in cases of the checks the passes and the folder scan make: a second
Go over pages already converted, changes that keep a page's size during the
decode, and links another user planted in a folder of theirs."""
import os
import shutil
import signal
import sys
import tempfile

# The runner's own helpers. run.py loads this module at the end of its table,
# when they are all there, be it started as the program or imported as "run".
r = sys.modules.get("run") or sys.modules["__main__"]


def second_go(c):
    """Go pressed again after a pass leaves the converted pages alone, and converts
    a page changed in between."""
    site = c.path("site")
    os.mkdir(site)
    pages = [os.path.join(site, f"p{k}.htm") for k in range(3)]
    for page in pages:
        r.page(page)
    p = c.start()
    r.check(p.drop(site), "the drop was refused")
    boxes = c.go_and_finish()
    r.check(not boxes, f"unexpected messages {boxes}")
    r.check(all(r.read(page) == r.ANSI for page in pages), "the first Go did not convert every page")
    r.write(pages[1], r.UTF8)  # edited meanwhile: UTF-8 again
    boxes = c.go_and_finish(1)
    r.check(len(boxes) == 1, f"expected only the missing row's message, saw {boxes}")
    for page in pages:
        r.check(r.read(page) == r.ANSI, f"{os.path.basename(page)} reads {r.read(page)[:40]!r} after the second Go")


def changed_while_held(c, change, expected):
    """Another program changes the page after the pass has read and decoded it and
    before it checks that the page is as read: strace stops the program as its
    first write into the new file beside the page returns, and the change is made
    before it goes on. What the other program wrote stays, and the pass says it
    can't write. (Under Wine a thread held so never comes back: the Wine server
    signals it and waits.)"""
    big, log = c.path("big.htm"), c.path("strace.log")
    r.page(big, 1000)
    c.command = ["strace", "-qq", "-o", log, "-P", c.path(".quimbly", ".big.htm.quimbly-tmp"), "-e", "trace=write",
                 "-e", "inject=write:signal=SIGSTOP:when=1"] + c.command
    p = c.start()
    r.check(p.drop(big), "the drop was refused")
    p.go()
    held = r.h.wait_until(lambda: "--- stopped by SIGSTOP ---" in open(log).read(), r.h.STEP_TIMEOUT, 0.01)
    r.check(held, "the program never wrote beside the page")
    change(big)
    program = next(pid for pid in map(int, filter(str.isdigit, os.listdir("/proc")))
                   if os.path.exists(f"/proc/{pid}/stat") and parent_of(pid) == p.process.pid)
    os.kill(program, signal.SIGCONT)
    boxes = c.finish_pass()
    r.check(r.read(big) == expected, f"big.htm lost what the other program wrote: {r.read(big)[:30]!r}")
    r.check(any("rror" in b for b in boxes), f"no can't-write message; boxes {boxes}")


def parent_of(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return int(f.read().rsplit(")", 1)[1].split()[1])
    except OSError:
        return None


def overwrite_keeping_time(big):
    """The first byte written over in place and the modification time put back, as
    cp -p or rsync --inplace -t leave a page they bring back: only the change time
    moves."""
    before = os.stat(big)
    with open(big, "r+b") as f:
        f.write(b"C")
    os.utime(big, ns=(before.st_atime_ns, before.st_mtime_ns))
    r.check(os.stat(big).st_mtime_ns == before.st_mtime_ns, "the modification time was not put back")


def overwrite_moving_time(big):
    """The first byte written over in place, the modification time a second on."""
    before = os.stat(big)
    with open(big, "r+b") as f:
        f.write(b"C")
    os.utime(big, ns=(before.st_atime_ns, before.st_mtime_ns + 1_000_000_000))


OTHER = 2001  # another user; a number is owner enough


def planted_links(c):
    """Root searching another user's folder follows none of that user's links to
    root's own files and folders, converts the user's pages and leaves root's
    alone; a planted link dropped on its own is listed, but not followed at Go."""
    mine, site = c.path("mine"), c.path("site")
    os.makedirs(os.path.join(mine, "docs"))
    os.mkdir(site)
    secret, inside = os.path.join(mine, "settings.conf"), os.path.join(mine, "docs", "inside.htm")
    theirs = os.path.join(site, "page.htm")
    for path in (secret, inside, theirs):
        r.page(path)
    os.symlink(secret, os.path.join(site, "evil.htm"))
    os.symlink(os.path.join(mine, "docs"), os.path.join(site, "docs"))
    os.chmod(c.work, 0o755)
    for path in (site, theirs, os.path.join(site, "evil.htm"), os.path.join(site, "docs")):
        os.lchown(path, OTHER, OTHER)
    p = c.start()
    r.check(p.drop(site), "the drop was refused")
    boxes = c.go_and_finish()
    r.check(not boxes, f"unexpected messages {boxes}")
    r.check(r.read(theirs) == r.ANSI, "the user's own page was not converted")
    r.check(r.read(secret) == r.UTF8, "root's file was rewritten through the user's link")
    r.check(r.read(inside) == r.UTF8, "root's folder was searched through the user's link")
    # Dropped on its own, the link lists root's page, but opening it goes through the link.
    r.check(p.drop(os.path.join(site, "docs")), "the drop was refused")
    boxes = c.go_and_finish(2)
    r.check(boxes == ["Error", "Error"], f"expected the first missing row's and root's page's messages, saw {boxes}")
    r.check(r.read(inside) == r.UTF8, "root's page was rewritten through a link dropped on its own")


def as_other_user(action):
    """Runs `action()` in a child process of the other user's (uid and gid
    OTHER), as that user would do it: with no more rights than theirs."""
    child = os.fork()
    if child == 0:
        status = 1
        try:
            os.setgroups([])
            os.setgid(OTHER)
            os.setuid(OTHER)
            action()
            status = 0
        finally:
            os._exit(status)
    r.check(os.waitpid(child, 0)[1] == 0, "the other user's change failed")


def shared_place(c):
    """A folder every user can reach, for the other user's files: the case's own
    may lie where only root goes."""
    place = tempfile.mkdtemp(prefix="quimbly-shared-")
    os.chmod(place, 0o755)
    c.cleanups.append(lambda: shutil.rmtree(place, ignore_errors=True))
    return place


def link_swapped_after_the_drop(c, dropped, swap, library):
    """Root's session lists a folder of the other user's, or a page in it; then
    that user puts a link to root's private files in the page's way: the page
    itself, or a folder on its way. At Go the row gets the can't-open message
    and root's file is left as it was; a link of theirs to their own page is
    followed as before."""
    place = shared_place(c)
    site, mine = os.path.join(place, "site"), c.path("mine")
    os.makedirs(os.path.join(site, "sub"))
    os.mkdir(mine)
    page, own = os.path.join(site, "sub", "page.htm"), os.path.join(site, "own.htm")
    secret, kept = os.path.join(mine, "page.htm"), os.path.join(site, "kept.txt")
    for path in (page, own, secret, kept):
        r.page(path)
    os.chmod(secret, 0o600)
    for folder, _, names in os.walk(site):
        for path in [folder] + [os.path.join(folder, n) for n in names]:
            os.lchown(path, OTHER, OTHER)
    p = c.start()
    if library:
        p.tick_library_box()
    r.check(p.drop(*dropped(site)), "the drop was refused")
    # Once a later drop is taken, the first one's folder search is over.
    r.check(p.drop(c.path("zz-listed.htm")), "the drop was refused")
    as_other_user(lambda: swap(site, mine))
    before = os.stat(secret)
    # The listed missing row's message comes after every page's: the pass ends
    # once it is taken, and the one before it must be the swapped row's.
    boxes = c.go_and_finish(1)
    r.check(r.read(secret) == r.UTF8 and os.stat(secret).st_mtime_ns == before.st_mtime_ns,
            "root's file was rewritten through the other user's link")
    r.check(os.stat(secret).st_mode & 0o777 == 0o600 and os.stat(secret).st_uid == 0, "root's file changed hands")
    title = "file error" if library else "Error"
    r.check(boxes == [title, title], f"expected the swapped row's message and the listed missing one, saw {boxes}")
    r.check(r.read(kept) == r.ANSI, "the other user's link to their own page was not followed")


def page_dropped(site):
    return [os.path.join(site, "sub", "page.htm"), os.path.join(site, "own.htm")]


def folder_dropped(site):
    return [site]


def page_swapped(site, mine):
    """The page itself becomes a link to root's page, and their own page a link to a file of theirs."""
    page, own = os.path.join(site, "sub", "page.htm"), os.path.join(site, "own.htm")
    os.rename(page, page + ".away")
    os.symlink(os.path.join(mine, "page.htm"), page)
    os.rename(own, own + ".away")
    os.symlink(os.path.join(site, "kept.txt"), own)


def folder_swapped(site, mine):
    """The folder on the page's way becomes a link to root's folder."""
    sub = os.path.join(site, "sub")
    os.rename(sub, sub + ".away")
    os.symlink(mine, sub)
    own = os.path.join(site, "own.htm")
    os.rename(own, own + ".away")
    os.symlink(os.path.join(site, "kept.txt"), own)


def read_only_page_as_root(c):
    """A page nobody may write (no write bit at all) is left with the can't-write
    message, though root may write any file, as a Windows read-only file is; the
    page beside it is converted."""
    locked, open_page = c.path("locked.htm"), c.path("open.htm")
    for path in (locked, open_page):
        r.page(path)
    os.chmod(locked, 0o444)
    p = c.start()
    r.check(p.drop(locked, open_page), "the drop was refused")
    # The pass ends with the listed missing row's message, after the read-only page's.
    boxes = c.go_and_finish()
    r.check(r.read(locked) == r.UTF8 and os.stat(locked).st_mode & 0o777 == 0o444, "the read-only page was rewritten")
    r.check(boxes == ["Error"], f"expected the read-only page's message, saw {boxes}")
    r.check(r.read(open_page) == r.ANSI, "the writable page was not converted")


def hex_bytes(data):
    """Bytes as strace -xx shows them, a file's path as well as what is written."""
    return "".join(f"\\x{byte:02x}" for byte in data)


def unknown_writers_in_place_only(c):
    """Where nobody can tell whether others write the page (root without
    CAP_LEASE, on another user's page: no lease to ask), it is written in place
    straight away: the converted content, traced, goes into the page and into
    no file beside it first."""
    page, log = c.path("shared.htm"), c.path("strace.log")
    r.page(page)
    os.chmod(page, 0o666)
    os.chown(page, OTHER, OTHER)
    number = os.stat(page).st_ino
    c.command = ["strace", "-f", "-qq", "-y", "-xx", "-s", "4096", "-o", log, "-e", "trace=write",
                 "setpriv", "--bounding-set", "-lease", "--"] + c.command
    p = c.start()
    r.check(p.drop(page), "the drop was refused")
    boxes = c.go_and_finish()
    r.check(not boxes, f"unexpected messages {boxes}")
    r.check(r.read(page) == r.ANSI and os.stat(page).st_ino == number, "the page was not converted in place")
    converted = [line for line in open(log) if hex_bytes(r.ANSI) in line]
    into_page = f"<{hex_bytes(os.fsencode(page))}>"
    r.check(any(into_page in line for line in converted), "the write into the page was not traced")
    beside = [bytes.fromhex(line.split("<", 1)[1].split(">", 1)[0].replace("\\x", "")).decode(errors="replace")
              for line in converted if into_page not in line]
    r.check(not beside, f"the converted content was written beside the page first: {beside}")


CASES = [
    ("SecondGoLeavesConvertedPagesAndConvertsAnEditedOne", r.BOTH, second_go),
    ("SameSizeOverwriteWithItsTimePutBackDuringThePassIsKept", r.NATIVE,
     lambda c: changed_while_held(c, overwrite_keeping_time, b"C" + r.UTF8[1:] + r.UTF8 * 999)),
    ("SameSizeOverwriteWithItsTimeMovedDuringThePassIsKept", r.NATIVE,
     lambda c: changed_while_held(c, overwrite_moving_time, b"C" + r.UTF8[1:] + r.UTF8 * 999)),
    ("OtherUsersLinksInTheirFolderAreNotFollowed", r.NATIVE, planted_links),
    *[(f"{where}SwappedForALinkAfterA{drop}DropIsNotFollowed", r.BOTH,
       lambda c, d=dropped, s=swap, lib=library: link_swapped_after_the_drop(c, d, s, lib))
      for drop, dropped in (("Page", page_dropped), ("Folder", folder_dropped))
      for where, swap, library in (("Page", page_swapped, False), ("FolderOnTheWay", folder_swapped, True))],
    ("PageNobodyMayWriteIsLeftAsReadOnlyToRoot", r.BOTH, read_only_page_as_root),
    ("PageWhoseWritersNobodyCanTellIsWrittenOnlyInPlace", r.NATIVE, unknown_writers_in_place_only),
]
