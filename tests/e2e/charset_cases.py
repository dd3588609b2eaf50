"""Pages converted through the real window read the same in a real browser:
headless Chromium renders each page of a small site before and after the pass,
and the text and attribute values of the DOM it builds (page scripts off, and
without scripts, styles and comments) must not change. A page that still said
UTF-8 after the conversion would show every accented letter as a replacement
character. Other scripts use the browser too (Browser, rendered_text).
"""
import difflib
import fcntl
import functools
import json
import os
import re
import select
import shutil
import subprocess
import tempfile
import time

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


class Browser:
    """Headless Chromium, driven through its DevTools pipe with page scripts off:
    the DOM it builds of each page, as it was parsed. One browser serves page after
    page, each in a tab of its own; `with Browser(folder) as b:` keeps its profile
    in a scratch folder there."""

    def __init__(self, work):
        if not shutil.which("chromium"):
            raise Check("no chromium to render the pages (scripts/install-deps installs it)")
        self.profile = tempfile.mkdtemp(prefix="chromium-", dir=work)
        # Chromium reads the commands from fd 3 and answers on fd 4, each message
        # ended by a zero byte; bash puts the pipes there (dash takes no fd above 9).
        its_in, ours = _pipe_fds()
        answers, its_out = _pipe_fds()
        command = ["chromium", "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   "--remote-debugging-pipe", f"--user-data-dir={self.profile}", "about:blank"]
        if os.geteuid() == 0:
            command.append("--no-sandbox")
        self.process = subprocess.Popen(
            ["bash", "-c", f'exec "$0" "$@" 3<&{its_in} 4>&{its_out} {its_in}<&- {its_out}>&-', *command],
            pass_fds=(its_in, its_out), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(its_in)
        os.close(its_out)
        self._commands, self._answers = ours, answers
        self._read, self._events, self._next = bytearray(), [], 0
        self._pages_let = {}  # by tab: how many pages it has been let load

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def close(self):
        for fd in (self._commands, self._answers):
            try:
                os.close(fd)
            except OSError:
                pass
        self.process.kill()
        self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)

    def document(self, path, timeout=120):
        """The document node of the page at `path` once parsed, its whole tree below
        it. Each page in a tab of its own, which loads that page and no other: one
        that would go on to another by itself (a refresh) stays."""
        deadline, session = time.monotonic() + timeout, None
        target = self._call("Target.createTarget", {"url": "about:blank"}, deadline=deadline)["targetId"]
        try:
            session = self._call("Target.attachToTarget", {"targetId": target, "flatten": True},
                                 deadline=deadline)["sessionId"]
            self._pages_let[session] = 0
            pages = {"patterns": [{"urlPattern": "*", "resourceType": "Document"}]}
            for method, params in (("Page.enable", {}), ("Page.setLifecycleEventsEnabled", {"enabled": True}),
                                   ("Emulation.setScriptExecutionDisabled", {"value": True}), ("Fetch.enable", pages)):
                self._call(method, params, session, deadline)
            self._events.clear()
            navigated = self._call("Page.navigate", {"url": h.file_uri(path)}, session, deadline)
            check("errorText" not in navigated, f"Chromium could not open {path}: {navigated.get('errorText')}")

            def parsed(e):
                return (e.get("method") == "Page.lifecycleEvent" and e.get("sessionId") == session
                        and e["params"]["name"] == "DOMContentLoaded"
                        and e["params"]["loaderId"] == navigated.get("loaderId"))
            while not any(map(parsed, self._events)):
                self._events.append(self._message(deadline))
            return self._call("DOM.getDocument", {"depth": -1}, session, deadline)["root"]
        finally:
            self._pages_let.pop(session, None)
            self._call("Target.closeTarget", {"targetId": target}, deadline=deadline)

    def _let_or_stop(self, event):
        """Lets a tab load its first page, and stops any other it would go on to."""
        session, request = event.get("sessionId"), event["params"]["requestId"]
        first = self._pages_let.get(session) == 0
        if first:
            self._pages_let[session] = 1
        self._send("Fetch.continueRequest" if first else "Fetch.failRequest",
                   {"requestId": request, **({} if first else {"errorReason": "Aborted"})}, session)

    def _send(self, method, params, session):
        self._next += 1
        message = {"id": self._next, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        os.write(self._commands, json.dumps(message).encode() + b"\0")
        return self._next

    def _call(self, method, params=None, session=None, deadline=None):
        sent = self._send(method, params or {}, session)
        deadline = deadline or time.monotonic() + 120
        while True:
            answer = self._message(deadline)
            if answer.get("id") != sent:
                self._events.append(answer)
                continue
            check("error" not in answer, f"Chromium refused {method}: {answer.get('error')}")
            return answer["result"]

    def _message(self, deadline):
        end = self._read.find(0)
        while end < 0:
            left = deadline - time.monotonic()
            check(left > 0 and select.select([self._answers], [], [], left)[0], "Chromium did not answer in time")
            chunk = os.read(self._answers, 1 << 20)
            check(chunk, f"Chromium ended (status {self.process.poll()})")
            seen = len(self._read)
            self._read += chunk
            end = self._read.find(0, seen)
        message = json.loads(bytes(self._read[:end]))
        del self._read[:end + 1]
        if message.get("method") == "Fetch.requestPaused":
            self._let_or_stop(message)
        return message


def _pipe_fds():
    """A pipe, both ends above 9 so that fds 3 and 4 can be made of them in the child."""
    ends = []
    for fd in os.pipe():
        ends.append(fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10))
        os.close(fd)
    return ends


# What a page shows is compared without what it runs or styles itself with, its
# comments, and the charset it declares, which the pass rewrites.
HIDDEN = ("script", "style")
DECLARED = re.compile(r"(charset\s*=\s*)[^;\s]*", re.IGNORECASE)


def text_of(node):
    """What the DOM below `node` (as Browser.document gives it) shows: each text,
    and each attribute value with its element and name, on a line of its own,
    whitespace runs made single spaces."""
    lines = []

    def walk(node):
        if node["nodeType"] in (3, 4):  # text, CDATA
            text = " ".join(node["nodeValue"].split())
            if text:
                lines.append(text)
            return
        if node["nodeType"] == 1:
            element = node["localName"].lower()
            if element in HIDDEN:
                return
            attributes = node.get("attributes", [])
            for name, value in zip(attributes[::2], attributes[1::2]):
                if element == "meta" and name.lower() == "charset":
                    continue
                if element == "meta" and name.lower() == "content":
                    value = DECLARED.sub(r"\1", value)
                lines.append(f"<{element} {name}> " + " ".join(value.split()))
        elif node["nodeType"] not in (9, 11):  # a document or fragment goes on; comments, the doctype don't
            return
        for child in node.get("children", []) + ([node["templateContent"]] if "templateContent" in node else []):
            walk(child)

    walk(node)
    return "\n".join(lines)


def rendered_text(browser, path):
    """What headless Chromium shows of the page: the text of the DOM it built."""
    return text_of(browser.document(path))


def first_difference(data, wanted):
    """Where bytes written differ from those wanted, with a little of each there."""
    at = next((k for k, (a, b) in enumerate(zip(data, wanted)) if a != b), min(len(data), len(wanted)))
    return f"{data[max(0, at - 30):at + 50]!r} at byte {at}, not {wanted[max(0, at - 30):at + 50]!r}"


def difference(before, after, lines=8, separator=" | "):
    """The first lines that differ between two renderings, as a diff on one line
    (or joined by `separator`); a long line from a little before where it differs
    from the line it became."""
    old, new = before.splitlines(), after.splitlines()
    shown = []
    for op, i1, i2, j1, j2 in difflib.SequenceMatcher(None, old, new, autojunk=False).get_opcodes():
        if op == "equal":
            continue
        pairs = list(zip(old[i1:i2], new[j1:j2]))
        for k, line in enumerate(old[i1:i2]):
            shown.append("-" + _near_change(line, pairs[k][1] if k < len(pairs) else line))
        for k, line in enumerate(new[j1:j2]):
            shown.append("+" + _near_change(line, pairs[k][0] if k < len(pairs) else line))
    return separator.join(shown[:lines])


def _near_change(line, other, width=160):
    at = next((k for k, (a, b) in enumerate(zip(line, other)) if a != b), min(len(line), len(other)))
    start = max(0, min(at - width // 3, len(line) - width))
    part = "".join(c if c.isprintable() else f"\\u{ord(c):04x}" for c in line[start:start + width])
    return ("..." if start else "") + part + ("..." if start + width < len(line) else "")


def browser_reads_the_same(c, ticked):
    """A small site dropped as a folder and converted by either pass: each page
    names the code page it is now written in, and Chromium shows the same text."""
    site, original = c.path("site"), c.path("original")
    os.mkdir(site)
    os.mkdir(original)
    for name, (page, _) in PAGES.items():
        for folder in (site, original):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(page.encode("utf-8"))
    with Browser(c.work) as browser:
        before = {name: rendered_text(browser, os.path.join(original, name)) for name in PAGES}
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
            after = rendered_text(browser, path)
            check(after == before[name], f"Chromium shows {name} otherwise: {difference(before[name], after)}")
            with open(path, "rb") as f:
                data = f.read()
            check(data == page.encode("cp1252"), f"{name} was written as {data[:240]!r}")


# A declaration past the first 1024 bytes, after an inline script of 1.1 KB, is
# found where the parser meets it. The same words in the script's text and in a
# comment before it declare nothing, and stay.
SCRIPT = "".join(f"  var line{k} = \"{'x' * 44}\";\n" for k in range(18))
LATE = (f"<!DOCTYPE html>\n<html><head>\n<script>\n{SCRIPT}  var copy = '<meta charset=\"utf-8\">';\n</script>\n"
        f"<!-- <meta charset=\"utf-8\"> -->\n{{}}\n<title>Caf\u00e9 \u2192 la carte</title></head>\n"
        f"<body><p>{TEXT}</p><p>\u2192 \u0416</p></body></html>\n")
# A page with a declaration where a browser looks first, named in capitals.
NAMED = (f"<!DOCTYPE html>\n<html><head>{{}}<title>Caf\u00e9 \u2192 la carte</title></head>\n"
         f"<body><p>{TEXT}</p><p>\u2192 \u0416</p></body></html>\n")
UTF8_DECLARATION, ANSI_DECLARATION = '<meta charset="utf-8">', '<meta charset="windows-1252">'


def relabelled(c, ticked, pages, as_folder):
    """`pages` (name: template) each with a declaration of UTF-8 in it, dropped in a
    folder or (`as_folder` false) each on its own: each declares the code page after
    the pass where it declared UTF-8 and nowhere else, its other bytes those of the
    text in it (a reference for each character the code page lacks), and Chromium
    shows it as it showed the original."""
    site, original = c.path("site"), c.path("original")
    os.mkdir(site)
    os.mkdir(original)
    for name, template in pages.items():
        for folder in (site, original):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(template.format(UTF8_DECLARATION).encode("utf-8"))
    with Browser(c.work) as browser:
        before = {name: rendered_text(browser, os.path.join(original, name)) for name in pages}
        p = c.start()
        if ticked:
            p.tick_library_box()
        dropped = [site] if as_folder else [os.path.join(site, name) for name in pages]
        check(p.drop(*dropped), "the drop was refused")
        boxes = c.go_and_finish()
        check(not boxes, f"unexpected messages {boxes}")
        for name, template in pages.items():
            path = os.path.join(site, name)
            with open(path, "rb") as f:
                data = f.read()
            at = template.index("{}")  # all ASCII before it
            check(data[at:at + len(ANSI_DECLARATION)] == ANSI_DECLARATION.encode(),
                  f"{name} does not declare windows-1252: {data[max(0, at - 40):at + 60]!r}")
            wanted = template.format(ANSI_DECLARATION).encode("cp1252", "xmlcharrefreplace")
            check(data == wanted, f"{name} was written as {first_difference(data, wanted)}")
            after = rendered_text(browser, path)
            check(after == before[name], f"Chromium shows {name} otherwise: {difference(before[name], after)}")


BOTH = ("native", "win32")
CASES = [
    ("BrowserShowsAConvertedPageAsTheOriginal", BOTH, lambda c: browser_reads_the_same(c, False)),
    ("BrowserShowsAConvertedPageAsTheOriginalWhenTicked", BOTH, lambda c: browser_reads_the_same(c, True)),
    *[(f"{name}IsRelabelled{when}", BOTH,
       functools.partial(relabelled, ticked=ticked, pages=pages, as_folder=as_folder))
      for name, pages, as_folder in (("DeclarationPastTheFirstKilobyte", {"late.html": LATE}, True),
                                     ("PageNamedInCapitalsDroppedOnItsOwn",
                                      {"UPPER.HTM": NAMED, "Mixed.Html": NAMED}, False))
      for when, ticked in (("", False), ("WhenTicked", True))],
]
