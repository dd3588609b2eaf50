"""Pages converted through the real window read the same in a real browser:
headless Chromium renders each page of a small site before and after the pass,
and the text it shows must not change. A page that still said UTF-8 after the
conversion would show every accented letter as a replacement character.
"""
import html.parser
import os
import shutil
import subprocess
import tempfile

import harness as h

TEXT = "Bienvenue au caf\u00e9 \u00ab Chez Zo\u00eb \u00bb \u2014 cr\u00e8me br\u00fbl\u00e9e, 5 \u20ac"

# One page of each form of declaration: <meta charset>, a Content-Type pragma,
# and an XHTML page, which the browser reads by its XML declaration. Each with
# the declarations as the pass must write them, the one in a comment left alone.
PAGES = {
    "index.htm": (f"<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Caf\u00e9</title></head>\n"
                  f"<body><p>{TEXT}</p></body></html>\n",
                  [('charset="utf-8"', 'charset="windows-1252"')]),
    "menu.html": (f"<!DOCTYPE html>\n<!-- written in UTF-8 -->\n<html><head>\n"
                  f"<META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=UTF-8'>\n"
                  f"<title>Menu</title></head><body><h1>Cr\u00e8me</h1><p>{TEXT}</p></body></html>\n",
                  [("charset=UTF-8", "charset=windows-1252")]),
    "about.xhtml": (f"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    f"<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
                    f"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"/>"
                    f"<title>\u00c0 propos</title></head><body><p>{TEXT}</p></body></html>\n",
                    [('encoding="UTF-8"', 'encoding="windows-1252"'), ("charset=utf-8", "charset=windows-1252")]),
}


class Check(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Check(message)


class _TextOf(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.parts = []

    def handle_data(self, data):
        self.parts.append(data)


def text_of(dom):
    """The text of a serialized DOM, its whitespace runs made single spaces."""
    parser = _TextOf()
    parser.feed(dom)
    return " ".join("".join(parser.parts).split())


def rendered_text(work, path):
    """What headless Chromium shows of the page: the text of the DOM it built."""
    profile = tempfile.mkdtemp(prefix="chromium-", dir=work)
    command = ["chromium", "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               f"--user-data-dir={profile}"]
    if os.geteuid() == 0:
        command.append("--no-sandbox")
    try:
        result = subprocess.run(command + ["--dump-dom", h.file_uri(path)], capture_output=True, timeout=120)
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    check(result.returncode == 0, f"Chromium failed on {os.path.basename(path)}: "
                                  f"{result.stderr.decode(errors='replace').strip()[-300:]}")
    return text_of(result.stdout.decode("utf-8"))


def browser_reads_the_same(c, ticked):
    """A small site dropped as a folder and converted by either pass: each page
    names the code page it is now written in, and Chromium shows the same text."""
    check(shutil.which("chromium"), "no chromium to render the pages (scripts/install-deps installs it)")
    site, original = c.path("site"), c.path("original")
    os.mkdir(site)
    os.mkdir(original)
    for name, (page, _) in PAGES.items():
        for folder in (site, original):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(page.encode("utf-8"))
    before = {name: rendered_text(c.work, os.path.join(original, name)) for name in PAGES}
    for name, text in before.items():
        check(TEXT in text, f"Chromium shows the original {name} as {text!r}")
    p = c.start()
    if ticked:
        p.tick_library_box()
    check(p.drop(site), "the drop was refused")
    boxes = c.go_and_finish()
    check(not boxes, f"unexpected messages {boxes}")
    for name, (page, declarations) in PAGES.items():
        path = os.path.join(site, name)
        for old, new in declarations:
            page = page.replace(old, new)
        after = rendered_text(c.work, path)
        check(after == before[name], f"Chromium shows {name} as {after!r}, not {before[name]!r}")
        with open(path, "rb") as f:
            data = f.read()
        check(data == page.encode("cp1252"), f"{name} was written as {data[:240]!r}")


BOTH = ("native", "win32")
CASES = [
    ("BrowserShowsAConvertedPageAsTheOriginal", BOTH, lambda c: browser_reads_the_same(c, False)),
    ("BrowserShowsAConvertedPageAsTheOriginalWhenTicked", BOTH, lambda c: browser_reads_the_same(c, True)),
]
