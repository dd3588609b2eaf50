#!/usr/bin/env python3
"""Kill -9 at random moments, many times (not run by CI; takes a while):

  kill_trials.py --xdnd-drop XDND_DROP --work DIR [--native QUIMBLY] [--win32 QUIMBLY.EXE]
                 [--pass-trials 30] [--page-trials 10] [--seed N]

Per build: passes over 1,500 small pages, in one folder and in 60, killed after
a random delay, and rewrites of a 200 MB page beside and in place (a second
link), and of a private (0600) page of 150 MB, killed after a random delay from
Go, or (the Windows build, which writes such a page in place) from the moment
the page is seen emptied for its write in place. After each kill every page
must be whole at its name (or, cut short in place, have its whole original in
the work folder), nothing else be beside it but the work folder, the user's
alone, with our temporaries and copies in it, and a next pass must leave no
temporary and no work folder but one that holds a copy; a copy must be open to
nobody but the user running the program. Prints one line per trial and a
summary per build and kind.
"""
import argparse
import os
import random
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402
import run  # noqa: E402
import safety_cases as s  # noqa: E402


def kill_after(c, span):
    """Kills at a random moment of `span` seconds from now (after Go, or after
    the moment waited for: the length of that part of an unkilled run,
    measured first); returns the delay used."""
    p = c.program
    delay = c.rng.uniform(0.0, span)
    time.sleep(delay)
    if p.alive():
        os.kill(p.process.pid, signal.SIGKILL)
    p.wait_for_exit()
    time.sleep(1)
    c.program = None
    return delay


def measure(c, p):
    """How long after Go an unkilled run of the same pass goes on writing."""
    started = time.monotonic()
    c.close_boxes_until(lambda b: c.program.titles.titles()[-1] == h.BASE_TITLE and
                        len(c.program.titles.titles()) > 1)
    return time.monotonic() - started


def go_and_kill(c, dropped, span, after_go=None):
    """Drops `dropped`, presses Go and, after `after_go()` where given, kills
    the program as kill_after does and returns the delay used; with no `span`
    yet, measures the unkilled run instead and returns its span."""
    p = c.start()
    run.check(p.drop(dropped), "the drop was refused")
    p.go()
    if after_go is not None:
        after_go()
    return measure(c, p) if span is None else kill_after(c, span)


def pass_trial(c, span):
    UTF8, ANSI = s.texts()
    folder = c.path("site")
    os.mkdir(folder)
    pages = [f"p{i:04}.htm" for i in range(1500)]
    for name in pages:
        run.page(os.path.join(folder, name), 20)
    delay = go_and_kill(c, folder, span)
    if span is None:
        return delay
    done = sum(run.read(os.path.join(folder, n)) == ANSI * 20 for n in pages if os.path.exists(os.path.join(folder, n)))
    cut = s.check_folder(folder, pages, UTF8 * 20, ANSI * 20, allow_copy=False)
    s.next_pass(c, folder, pages, UTF8 * 20, ANSI * 20, cut)
    return f"killed at {delay:.2f} s: {done} of {len(pages)} converted"


def tree_trial(c, span):
    """A pass over a tree of more folders than it holds work folders for at
    once, each folder's pages waiting for their group's move as the pass goes
    on to the next folders."""
    UTF8, ANSI = s.texts()
    site = c.path("site")
    folders = [os.path.join(site, f"f{k:02}") for k in range(60)]
    pages = [f"p{i:02}.htm" for i in range(25)]
    for folder in folders:
        os.makedirs(folder)
        for name in pages:
            run.page(os.path.join(folder, name), 20)
    delay = go_and_kill(c, site, span)
    if span is None:
        return delay
    done = sum(run.read(os.path.join(f, n)) == ANSI * 20 for f in folders for n in pages if os.path.exists(os.path.join(f, n)))
    cut = {f: (pages, s.check_folder(f, pages, UTF8 * 20, ANSI * 20, allow_copy=False)) for f in folders}
    s.next_pass_over(c, site, cut, UTF8 * 20, ANSI * 20)
    return f"killed at {delay:.2f} s: {done} of {len(folders) * len(pages)} converted"


def size(path):
    try:
        return os.stat(path).st_size
    except FileNotFoundError:
        return -1


def emptied(folder, original):
    """The page has been emptied for its write in place, its whole copy in the work folder."""
    def seen():
        return size(os.path.join(folder, s.in_work("big.htm", s.COPY))) == original and \
            size(os.path.join(folder, "big.htm")) < original
    return seen


def page_trial(c, span, in_place, mode=None, megabytes=200, once_emptied=False):
    UTF8, ANSI = s.texts()
    folder = c.path("site")
    os.mkdir(folder)
    big = os.path.join(folder, "big.htm")
    lines = megabytes * 1_000_000 // len(UTF8)
    run.page(big, lines)
    if mode is not None:
        os.chmod(big, mode)
    if in_place:
        os.link(big, os.path.join(folder, "second-link.txt"))
    original, converted = UTF8 * lines, ANSI * lines
    def wait_until_emptied():  # the kill falls in the write in place itself
        run.check(h.wait_until(emptied(folder, len(original)), h.STEP_TIMEOUT * 2, 0.0005), "never saw the page emptied")

    delay = go_and_kill(c, big, span, wait_until_emptied if once_emptied else None)
    if span is None:
        return delay
    names = sorted(s.names_beside(folder))
    cut = s.check_folder(folder, ["big.htm"], original, converted, allow_copy=in_place or mode is not None,
                         also=["second-link.txt"] if in_place else [])
    for name in (n for n in names if n.endswith(s.COPY)):
        info = os.stat(os.path.join(folder, name))
        run.check(info.st_mode & 0o077 == 0 and info.st_uid == os.getuid(),
                  f"{name} is open to others: {info.st_mode & 0o777:o}, uid {info.st_uid}")
    data = run.read(big)
    state = "converted" if data == converted else "original" if data == original else "partly written"
    state += ", its copy beside" if cut else ""
    s.next_pass(c, folder, ["big.htm"], original, converted, cut)
    return f"killed at {delay:.2f} s: {state}; beside it: {[n for n in names if n.startswith('.')]}"


def main():
    parser = argparse.ArgumentParser()
    h.add_program_arguments(parser)
    parser.add_argument("--pass-trials", type=int, default=30)
    parser.add_argument("--page-trials", type=int, default=10)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("--only", default="", help="only the kinds of trial whose name holds this")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    print(f"seed {args.seed}", flush=True)
    builds = h.take_program_arguments(args)
    work = os.path.abspath(args.work)
    kinds = [("pass of 1,500 pages", args.pass_trials, pass_trial),
             ("pass of 60 folders of 25 pages", args.pass_trials, tree_trial),
             ("200 MB page beside", args.page_trials, lambda c, span: page_trial(c, span, False)),
             ("200 MB page in place", args.page_trials, lambda c, span: page_trial(c, span, True)),
             ("150 MB private page", args.page_trials,
              lambda c, span: page_trial(c, span, False, mode=0o600, megabytes=150)),
             ("150 MB private page, once emptied", args.page_trials,
              lambda c, span: page_trial(c, span, False, mode=0o600, megabytes=150, once_emptied=True))]
    # Only the Windows build writes a private page in place: the Linux one makes its new file beside it.
    in_place_only = {"150 MB private page, once emptied": "win32"}
    display = h.Display()
    failed = 0
    try:
        for build, command, env in builds:
            for kind, trials, body in kinds:
                if args.only not in kind or in_place_only.get(kind, build) != build:
                    continue
                passed, span = 0, None
                for trial in range(-1, trials):  # -1: the unkilled run that measures the span
                    trial_work = os.path.join(work, f"{build}-trial")
                    h.wipe(trial_work)
                    os.makedirs(trial_work)
                    c = run.Case(build, command, env, display, trial_work)
                    c.rng = rng
                    try:
                        if trial < 0:
                            span = body(c, None)
                            print(f"-- {build} {kind}: an unkilled run takes {span:.2f} s", flush=True)
                            continue
                        detail = body(c, span)
                        verdict = "PASS"
                        passed += 1
                    except Exception as e:  # a failed check or a fault of the harness
                        verdict, detail = "FAIL", str(e)
                        if trial < 0:
                            raise
                    finally:
                        if c.program:
                            c.program.stop()
                        h.wipe(trial_work)
                    print(f"{verdict} {build} {kind} #{trial + 1}: {detail}", flush=True)
                failed += trials - passed
                print(f"== {build} {kind}: {passed} of {trials} trials whole", flush=True)
    finally:
        display.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
