"""Outside-in: the system calls a pass makes for each page, traced. Of the kinds
a page's checks take (looks, opens, the lease probe, extended attributes,
access checks, links read, file flags), each page costs no more than those
checks need, and the termination guard's handlers are put in place once a
pass, not once a page."""
import os
import re
import sys

# The runner's own helpers. run.py loads this module at the end of its table,
# when they are all there, be it started as the program or imported as "run".
r = sys.modules.get("run") or sys.modules["__main__"]

PAGES = 40
# The most calls of each kind a page converted beside itself takes, counted on
# the paths in its folder: the page found (one lookup, one look), opened
# through what was found, asked whether it may be written; the copy's name
# looked for; the lease probe, before the new file is written and at the last
# look; the page's keepings read once, the new file's read before they are
# given and read back; the new file looked at for its identity, and for its
# file system by the group's flush; at the last look before the rename, the
# page found, looked at and opened again (the lease probe needs a descriptor);
# and the page found and looked at once more after the rename.
PER_PAGE = {
    "look": (r"(new)?fstatat|statx|[lf]?stat", 8),
    "open": (r"open|openat2?|creat", 6),
    "fcntl": (r"fcntl", 4),
    "attribute list": (r"[lf]?listxattr", 3),
    "access check": (r"faccessat2?|access", 1),
    "link read": (r"readlink(at)?", 0),
    "file flags": (r"ioctl", 3),
}
GUARDED = ("SIGTERM", "SIGINT", "SIGHUP")


def per_page_calls(c):
    """A folder of small pages dropped and converted, traced: each kind's calls
    on the folder's paths, on average a page, are no more than the checks need
    (half a call a page of leeway for what a pass does once), and the
    termination guard's signals are set at most twice each over the pass."""
    site = os.path.realpath(c.path("site"))  # no link on the way: each page is found in one lookup
    os.mkdir(site)
    for k in range(PAGES):
        r.page(os.path.join(site, f"p{k:02}.htm"))
    log = c.path("calls.trace")
    kinds = "|".join(pattern for pattern, _ in PER_PAGE.values())
    c.command = ["strace", "-f", "-qq", "-y", "-o", log, "-e", f"trace=/^(rt_sigaction|{kinds})$"] + c.command
    p = c.start()
    r.check(p.drop(site), "the drop was refused")
    boxes = c.go_and_finish()
    r.check(not boxes, f"unexpected messages {boxes}")
    r.check(all(r.read(os.path.join(site, f"p{k:02}.htm")) == r.ANSI for k in range(PAGES)),
            "not every page was converted")
    p.stop()
    c.program = None
    calls = [line.split(None, 1)[1] for line in open(log) if " " in line]
    paths = {}  # each descriptor's path, as -y last showed it

    def in_folder(call):
        named = re.findall(r'"([^"]*)"', call) + [path for _, path in re.findall(r"(\d+)<([^>]*)>", call)]
        named += [paths.get(fd, "") for fd in re.findall(r"/proc/self/fd/(\d+)", call)]  # a descriptor reopened
        paths.update(re.findall(r"(\d+)<([^>]*)>", call))
        return any(path.startswith(site + "/") for path in named)

    touching = [call for call in calls if in_folder(call)]
    counts = {kind: sum(1 for call in touching if re.match(rf"(?:{pattern})\(", call))
              for kind, (pattern, _) in PER_PAGE.items()}
    over = [f"{kind}: {counts[kind] / PAGES:.2f} a page, at most {most}"
            for kind, (_, most) in PER_PAGE.items() if counts[kind] / PAGES >= most + 0.5]
    r.check(not over, "more calls a page than the checks need: " + "; ".join(over))
    guarded = sum(1 for call in calls if call.startswith("rt_sigaction(") and call.split("(", 1)[1].split(",")[0]
                  in GUARDED)
    r.check(guarded <= 2 * len(GUARDED), f"the termination guard's signals were set {guarded} times over the pass")
    r.check(counts["look"] > 0, "no call on the pages was traced")


CASES = [
    ("EachPageTakesNoMoreCallsOfAKindThanItsChecksNeed", r.NATIVE, per_page_calls),
]
