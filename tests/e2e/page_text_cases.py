"""Outside-in cases of what a pass makes of the characters the code page lacks.
In a page each becomes a numeric character reference wherever a browser decodes
one (text, attribute values, <title>, <textarea>), so that Chromium shows the
converted page as it showed the original, and `?` wherever it would not (scripts,
styles, comments, other markup, names, raw text). Files that are no UTF-8 at all
(a Windows-1252 page, a picture, UTF-16 text) either pass leaves exactly as they
are, saying nothing.
"""
import os
import shutil
import subprocess
import sys

import charset_cases as cs

# The runner's own helpers. run.py loads this module at the end of its table,
# when they are all there, be it started as the program or imported as "run".
r = sys.modules.get("run") or sys.modules["__main__"]

ARROWS = "\u2192 \u2190"
BOXES = "\u251c\u2500\u2500 \u2514\u2500\u2500 \u2502"
GREEK = "\u0391\u03b8\u03ae\u03bd\u03b1 \u03b5 \u03a9"
CYRILLIC = "\u041c\u043e\u0441\u043a\u0432\u0430 \u0416"
LOOK_ALIKES = "\u0101 \u0107"  # Windows has "a" and "c" for these, but not in a page
IN_CODE_PAGE = "caf\u00e9 \u20ac \u201ccr\u00e8me\u201d \u2014 \u017d"
TREE = "\u251c\u2500\u2500 src\n\u2502   \u2514\u2500\u2500 main.rs\n\u2514\u2500\u2500 Cargo.toml"
EMOJI = "\U0001F600"  # beyond 16 bits: the manual pass's decoder keeps only the low ones

# A page is made of pieces, each (its text, the bytes the pass must write for it,
# the text a browser must show for it after the pass).


def kept(text):
    """Markup in the code page: the same characters after."""
    return text, text.encode("cp1252"), text


def shown(text):
    """What a browser decodes references in: each missing character a reference."""
    return text, text.encode("cp1252", "xmlcharrefreplace"), text


def unshown(text):
    """Comments, other markup, names and raw text: each missing character a `?`."""
    questioned = text.encode("cp1252", "replace")
    return text, questioned, questioned.decode("cp1252")


def relabelled(declaration):
    """The declaration of UTF-8 a browser goes by: the code page's name in its place."""
    return declaration, declaration.replace("utf-8", "windows-1252").encode("ascii"), declaration


def signs_page(emoji, mark=""):
    """A page of signs (arrows, box drawing, Greek, Cyrillic, with `emoji` an emoji)
    in its text, title and attribute values, and in a script, a style and a comment
    Chromium does not show; `mark` first (a byte-order mark, which the pass drops)."""
    more = f" {EMOJI}" if emoji else ""
    mix = f"{ARROWS} {BOXES} {GREEK} {CYRILLIC}{more}"
    return [
        (mark, b"", mark),  # written as nothing
        kept("<!DOCTYPE html>\n<html lang=\"en\"><head>\n"), relabelled('<meta charset="utf-8">'),
        kept("\n<title>"), shown(f"Signs {ARROWS} {GREEK}{more}"), kept("</title>\n<style>"),
        unshown(f'p.step::before {{ content: "{ARROWS} \u2500"; }} /* {GREEK} {CYRILLIC} */'), kept("</style>\n"),
        kept("<script>"), unshown(f'var label = "{ARROWS} {CYRILLIC}", tag = "<b title=\'{GREEK}\'>", '
                                  f'end = "</scr" + "ipt>";'), kept("</script>\n</head>\n<body>\n<!--"),
        unshown(f" drawn with {BOXES} {ARROWS} {GREEK} {LOOK_ALIKES} "), kept("-->\n"),
        kept('<h1 title="'), shown(mix), kept('">'), shown(f"{IN_CODE_PAGE} {mix}"), kept("</h1>\n"),
        kept('<p class="step">'), shown(f"{LOOK_ALIKES} &amp; &lt;{ARROWS}&gt; {mix}"), kept("</p>\n"),
        kept("<pre>"), shown(TREE), kept("</pre>\n"),
        kept('<p><img alt="'), shown(f"{GREEK}{more}"), kept('"> <a href="#top" title=\''), shown(CYRILLIC),
        kept("'>"), shown(ARROWS), kept("</a> <input value="), shown("\u2192\u03a9\u0416"), kept("></p>\n"),
        kept("<textarea>"), shown(mix), kept("</textarea>\n"),
        kept('<SCRIPT type="text/javascript">'), unshown(f'document.title += " {CYRILLIC} {BOXES}";'),
        kept("</SCRIPT>\n</body></html>\n"),
    ]


def markup_page():
    """A page of the markup around text that a browser reads by its own rules, signs
    in each: references in <title> and <textarea> whatever they hold, `?` in bogus
    comments, names and raw text (which Chromium then shows as `?`)."""
    return [
        kept("<!DOCTYPE html>\n<html><head>"), relabelled('<meta charset="utf-8">'),
        kept("<title>"), shown(f"{ARROWS} <b>{GREEK}</b> <script>{CYRILLIC}</script>"), kept("</title>\n"),
        kept("<script><!--"), unshown(f'\nvar a = "{ARROWS}";\n//'), kept("--></script>\n</head>\n<body>\n"),
        kept('<?php echo "'), unshown(ARROWS), kept('"; ?>\n<![CDATA['), unshown(GREEK), kept("]]>\n<!x "),
        unshown(CYRILLIC), kept(">\n<p data-"), unshown("\u03c9"), kept('="'), shown(ARROWS), kept('">'),
        shown(GREEK), kept("</p>\n<x-"), unshown("\u03c9"), kept(">"), shown(CYRILLIC), kept("</x-"),
        unshown("\u03c9"), kept(">\n"),
        *[piece for element in ("xmp", "iframe", "noembed", "noframes")
          for piece in (kept(f"<{element}>"), unshown(f"<b>{ARROWS}</b> {GREEK}"), kept(f"</{element}>\n"))],
        kept("<textarea>"), shown(f"{ARROWS} <script>{GREEK}</script> <!-- {CYRILLIC} -->"), kept("</textarea>\n"),
        kept("<p>"), shown(f"{BOXES} &lt;!-- {GREEK} --&gt;"), kept("</p>\n"),
        kept("<plaintext>"), unshown(f"{ARROWS} </plaintext> <p>{CYRILLIC}</p>\n"),
    ]


def original(pieces):
    return "".join(text for text, _, _ in pieces).encode("utf-8")


def converted(pieces):
    return b"".join(data for _, data, _ in pieces)


def to_show(pieces):
    """The page in UTF-8 as the converted one must show: `?` where the pass writes one."""
    return "".join(text for _, _, text in pieces).encode("utf-8")


def old_output(text, build, ticked):
    """What a file that is no page gets, as before: `?` for each character the code
    page lacks (two for one beyond 16 bits, by the library pass), but the look-alikes
    Windows has for some; where this has `?`, the Windows build may have one too."""
    text = text.replace(EMOJI, "??") if ticked else text
    if build == "win32":
        text = text.replace("\u0101", "a").replace("\u0107", "c")
    return text.encode("cp1252", "replace")


def every_character_kept(c, ticked):
    """A site of pages full of signs and a text file dropped and converted: each page
    is written with a reference for each sign where the browser decodes them and `?`
    elsewhere, with no byte-order mark, and Chromium shows it as before (as its
    original, or where `?` stands in what it shows, as the page with those). The text
    file is written as before."""
    site, before = c.path("site"), c.path("before")
    os.mkdir(site)
    os.mkdir(before)
    pages = {"index.html": (signs_page(ticked), False), "marked.htm": (signs_page(ticked, "\ufeff"), False),
             "markup.htm": (markup_page(), True)}
    for name, (pieces, questions_shown) in pages.items():
        r.write(os.path.join(site, name), original(pieces))
        r.write(os.path.join(before, name), to_show(pieces) if questions_shown else original(pieces))
    notes_text = f"{IN_CODE_PAGE} {LOOK_ALIKES} {ARROWS} {BOXES} {GREEK} {CYRILLIC}{' ' + EMOJI if ticked else ''}\n"
    notes = c.path("notes.txt")
    r.write(notes, notes_text.encode("utf-8"))
    with cs.Browser(c.work) as browser:
        shows = {name: cs.rendered_text(browser, os.path.join(before, name)) for name in pages}
        p = c.start()
        if ticked:
            p.tick_library_box()
        r.check(p.drop(site, notes), "the drop was refused")
        boxes = c.go_and_finish()
        r.check(not boxes, f"unexpected messages {boxes}")
        wrong = []
        for name, (pieces, _) in pages.items():
            path = os.path.join(site, name)
            data = r.read(path)
            if data != converted(pieces):
                wrong.append(f"{name} was written as {cs.first_difference(data, converted(pieces))}")
                continue
            after = cs.rendered_text(browser, path)
            if after != shows[name]:
                wrong.append(f"Chromium shows {name} otherwise: {cs.difference(shows[name], after)}")
    data, wanted = r.read(notes), old_output(notes_text, c.build, ticked)
    if data != wanted and (c.build != "win32" or len(data) != len(wanted) or b"&#" in data
                           or any(a != b and b != ord("?") for a, b in zip(data, wanted))):
        wrong.append(f"notes.txt, no page, was written as {data!r}, not {wanted!r}")
    r.check(not wrong, "; ".join(wrong))


LINE = "Caf\u00e9 cr\u00e8me, \u00e0 la fran\u00e7aise \u2014 5 \u20ac, \u041c\u043e\u0441\u043a\u0432\u0430\r\n"
PAGE_1252 = ("<!DOCTYPE html>\n<html><head><meta charset=\"windows-1252\"><title>Caf\u00e9</title></head>\n"
             "<body><p>Caf\u00e9 cr\u00e8me, \u00e0 la fran\u00e7aise \u2014 5 \u20ac</p></body></html>\n")


def no_utf8(c):
    """The files of the case, none of them UTF-8: each name with its bytes."""
    r.check(shutil.which("convert"), "no ImageMagick to draw the picture (scripts/install-deps installs it)")
    picture = c.path("made.png")
    subprocess.run(["convert", "-size", "64x48", "gradient:navy-orange", "-fill", "white", "-draw",
                    "circle 32,24 32,8", picture], check=True, capture_output=True)
    return {
        "cafe.htm": PAGE_1252.encode("cp1252"),
        "letter.txt": (LINE.replace("\u041c\u043e\u0441\u043a\u0432\u0430", "Paris") * 3).encode("cp1252"),
        "picture.png": r.read(picture),
        "unicode.txt": b"\xff\xfe" + (LINE * 3).encode("utf-16-le"),
        "unicode-no-mark.txt": (LINE * 3).encode("utf-16-le"),
        "unicode-page.htm": b"\xfe\xff" + PAGE_1252.replace("windows-1252", "utf-16").encode("utf-16-be"),
    }


def no_utf8_left_alone(c, ticked):
    """Files that are no UTF-8 (a Windows-1252 page and letter, a PNG picture, UTF-16
    text with a byte-order mark and without, a UTF-16 page), dropped with a UTF-8
    file, each on its own: the pass leaves them exactly as they were, bytes and
    time, and says nothing; the UTF-8 file is converted. So is a UTF-8 file with one
    stray byte at its end."""
    files = {os.path.join(c.work, name): data for name, data in no_utf8(c).items()}
    for path, data in files.items():
        r.write(path, data)
    times = {path: os.stat(path).st_mtime_ns for path in files}
    utf8, stray = c.path("utf8.txt"), c.path("stray.txt")
    r.write(utf8, r.UTF8 * 3)
    r.write(stray, r.UTF8 * 3 + b"\xe9")
    p = c.start()
    if ticked:
        p.tick_library_box()
    r.check(p.drop(*files, utf8, stray), "the drop was refused")
    boxes = c.go_and_finish()
    r.check(not boxes, f"unexpected messages {boxes}")
    changed = [os.path.basename(path) for path, data in files.items() if r.read(path) != data]
    r.check(not changed, f"changed: {changed}")
    touched = [os.path.basename(path) for path in files if os.stat(path).st_mtime_ns != times[path]]
    r.check(not touched, f"written again, the same bytes: {touched}")
    r.check(r.read(utf8) == r.ANSI * 3, f"the UTF-8 file was written as {r.read(utf8)!r}")
    r.check(r.read(stray).startswith(r.ANSI * 3), f"the file with a stray byte was written as {r.read(stray)!r}")


BOTH = ("native", "win32")
CASES = [
    ("PageKeepsEveryCharacterAsAReference", BOTH, lambda c: every_character_kept(c, False)),
    ("PageKeepsEveryCharacterAsAReferenceWhenTicked", BOTH, lambda c: every_character_kept(c, True)),
    ("FilesThatAreNoUtf8AreLeftAsTheyWere", BOTH, lambda c: no_utf8_left_alone(c, False)),
    ("FilesThatAreNoUtf8AreLeftAsTheyWereWhenTicked", BOTH, lambda c: no_utf8_left_alone(c, True)),
]
