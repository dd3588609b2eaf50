#!/usr/bin/env python3
"""What a rewrite keeps, as a table (not run by CI; needs root for other
owners, bind mounts and small file systems):

  keep_table.py --xdnd-drop XDND_DROP --work DIR [--native QUIMBLY] [--win32 QUIMBLY.EXE]

For each kind of page, each build and each pass: the page's owner, mode,
access list, extended attributes and file flags before and after, which way it
was rewritten (beside: a new file took its name; in place: the same file), and
whether the program said it could not write it.
"""
import argparse
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402
import run  # noqa: E402

ACL_USER, ACL_USER_OBJ, ACL_GROUP_OBJ, ACL_MASK, ACL_OTHER = 0x02, 0x01, 0x04, 0x10, 0x20


def acl(entries):
    """The bytes of system.posix_acl_access/default: (tag, perm, id) entries."""
    return struct.pack("<I", 2) + b"".join(struct.pack("<HHI", t, p, i) for t, p, i in entries)


def named_acl(user, perm, owner=6, group=4, other=0):
    return acl([(ACL_USER_OBJ, owner, 0xFFFFFFFF), (ACL_USER, perm, user), (ACL_GROUP_OBJ, group, 0xFFFFFFFF),
                (ACL_MASK, perm | group, 0xFFFFFFFF), (ACL_OTHER, other, 0xFFFFFFFF)])


def show_acl(data):
    names = {ACL_USER_OBJ: "u:", ACL_USER: "u:", ACL_GROUP_OBJ: "g:", 0x08: "g:", ACL_MASK: "m:", ACL_OTHER: "o:"}
    out = []
    for offset in range(4, len(data), 8):
        tag, perm, ident = struct.unpack_from("<HHI", data, offset)
        who = "" if ident == 0xFFFFFFFF else str(ident)
        out.append(names.get(tag, "?") + who + ":" + "".join(c if perm & b else "-" for c, b in zip("rwx", (4, 2, 1))))
    return ",".join(out)


def facts(path):
    info = os.stat(path)
    xattrs = {}
    try:
        for name in os.listxattr(path):
            xattrs[name] = os.getxattr(path, name)
    except OSError:
        pass
    flags = subprocess.run(["lsattr", "-d", path], capture_output=True, text=True).stdout.split(" ")[0]
    shown = []
    for name, value in sorted(xattrs.items()):
        shown.append(f"{name.replace('system.posix_acl_', 'acl-')}={show_acl(value) if 'posix_acl' in name else value.decode(errors='replace')}")
    return {"ino": info.st_ino, "text": f"{info.st_uid}:{info.st_gid} {info.st_mode & 0o7777:04o} "
            f"n{info.st_nlink} {flags.replace('-', '') or '-'} {' '.join(shown)}".strip()}


def setflag(path, flag):
    subprocess.run(["chattr", flag, path], check=True)


# Each kind: (name, arrange(folder, page) -> page path to drop)
def k_mode(mode):
    def arrange(folder, page):
        os.chmod(page, mode)
    return arrange


def k_owner(folder, page):
    os.chown(page, 2001, 2001)
    os.chmod(page, 0o600)


def k_acl(folder, page):
    os.chmod(page, 0o640)
    os.setxattr(page, "system.posix_acl_access", named_acl(2002, 4))


def k_default_acl(folder, page):
    os.chmod(page, 0o640)
    os.setxattr(folder, "system.posix_acl_default", named_acl(2002, 6, owner=7, group=5, other=5))


def k_xattr(folder, page):
    os.setxattr(page, "user.note", b"keep")


def k_hidden_system(folder, page):
    os.setxattr(page, "user.DOSATTRIB", b"0x6")  # how Wine keeps a file's hidden and system attributes


def k_nodump(folder, page):
    setflag(page, "+d")


def k_two_links(folder, page):
    os.link(page, os.path.join(folder, "second-link.txt"))


def k_bind(folder, page):
    source = os.path.join(os.path.dirname(folder), os.path.basename(folder) + "-source.htm")
    run.write(source, open(page, "rb").read())
    subprocess.run(["mount", "--bind", source, page], check=True)


def k_nearly_full(folder, page):
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "quimbly-table", folder], check=True)
    # Two bytes a letter: the page takes 200 KiB, the result 100; 56 KiB stay free.
    run.write(page, "é".encode() * (100 * 1024))


KINDS = [
    ("0600", k_mode(0o600)), ("0640", k_mode(0o640)), ("6755", k_mode(0o6755)), ("another owner", k_owner),
    ("an ACL", k_acl), ("folder default ACL", k_default_acl), ("an xattr", k_xattr),
    ("hidden+system", k_hidden_system), ("chattr +d", k_nodump), ("two links", k_two_links),
    ("bind-mounted page", k_bind), ("nearly full disk", k_nearly_full),
]


def one_pass(display, build, command, env, work, ticked):
    rows = []
    folders = []
    for index, (kind, arrange) in enumerate(KINDS):
        folder = os.path.join(work, f"k{index:02}")
        os.makedirs(folder)
        page = os.path.join(folder, "page.htm")
        run.page(page, 1000)
        arrange(folder, page)
        folders.append((kind, folder, page, facts(page), read_bytes(page)))
    c = run.Case(build, command, env, display, work)
    p = c.start()
    if ticked:
        p.tick_library_box()
    check = run.check
    check(p.drop(*[f[2] for f in folders]), "the drop was refused")
    p.drop(c.path("zz-missing.htm"))
    p.go()
    # Every box is closed as it comes; the last is the missing row's.
    boxes_seen = c.close_boxes_until(lambda b: b and p.titles.titles()[-1] == h.BASE_TITLE)
    p.stop()
    for kind, folder, page, before, data in folders:
        after = facts(page)
        changed = read_bytes(page) != data
        route = "-" if not changed else ("beside" if after["ino"] != before["ino"] else "in place")
        rows.append((kind, build, "library" if ticked else "manual", before["text"], after["text"], route,
                     "converted" if changed else "left"))
    return rows, len(boxes_seen) - 1


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def cleanup(work):
    """Unmounts what the kinds mounted, then removes everything."""
    for name in sorted(os.listdir(work)) if os.path.isdir(work) else []:
        for target in (os.path.join(work, name, "page.htm"), os.path.join(work, name)):
            if subprocess.run(["mountpoint", "-q", target]).returncode == 0:
                subprocess.run(["umount", target], check=True)
    h.wipe(work)


def main():
    parser = argparse.ArgumentParser()
    h.add_program_arguments(parser)
    args = parser.parse_args()
    builds = h.take_program_arguments(args)
    work = os.path.abspath(args.work)
    display = h.Display()
    rows = []
    try:
        for build, command, env in builds:
            for ticked in (False, True):
                pass_work = os.path.join(work, f"{build}-{int(ticked)}")
                cleanup(pass_work)
                os.makedirs(pass_work)
                got, boxes = one_pass(display, build, command, env, pass_work, ticked)
                rows += got
                print(f"# {build} {'library' if ticked else 'manual'} pass: {boxes} can't-write messages", flush=True)
                cleanup(pass_work)
    finally:
        display.close()
    print("| page | build | pass | before | after | route | result |")
    print("|---|---|---|---|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    sys.exit(main())
