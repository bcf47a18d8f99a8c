#!/usr/bin/python3
"""Generates the technical manual data of the sample game.

Writes two ZIP archives, byte for byte the same on every run:

  resources/book.zip
      The Simplified Chinese manual files that the installer carries: 112
      entries, all below the folder book/ (14 folder entries; HTML pages,
      style sheets, PNG, JPG and SVG images).

  sample-game/TechnicalManual/package.nw
      The English manual package as the sample game ships it: an NW.js
      application with package.json at its root and the manual below
      book/.  It holds an English file at every path that book.zip holds,
      plus files that the translation leaves alone (scripts, data, icons,
      textures, thumbnails).

What the manual says lives in tools/data/manual/ (see its README.md): the
page text in both languages (text/*.json), the page skeleton
(templates/page.html), the style sheets with their per-language values
(css/) and the files that package.nw carries as they are (package/).  This
program lays the pages out and draws the pictures with Pillow (Debian's
python3-pil), from fixed seeds.  Pillow's built-in bitmap font writes the
Latin labels; a label in Chinese is drawn as block marks, one per
character (no CJK font is installed); the SVG diagrams carry real Chinese.

The archives use fixed entry order, fixed timestamps (2020-01-01 00:00:00)
and Deflate level 9.  The bytes can still change with the zlib or libjpeg
build, so regenerate and commit both archives together, and re-run the
check:

    /usr/bin/python3 tools/make_manual.py            # write both archives
    /usr/bin/python3 tools/make_manual.py --verify   # also check them

--verify opens both archives with zipfile and, with the 7-Zip console
program of node_modules/7zip-bin (copied to a temporary folder first),
tests them and replays the installer's archiver steps: unpack book.zip
into temp/, add ./temp/* to a copy of package.nw, then check that every
book.zip entry replaced its English twin and nothing else changed.
Expect 7-Zip to rewrite the whole package when it adds: it sorts the
entries by name, recompresses the added files (storing those that do not
shrink) and gives them an NTFS time field holding the time of the install,
so the installed package's bytes and MD5 differ from one install to the
next even though every entry's content is fixed.
"""

import hashlib
import html
import io
import json
import math
import os
import random
import shutil
import stat
import string
import subprocess
import sys
import tempfile
import zipfile

from PIL import Image, ImageChops, ImageDraw, ImageFont

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, "tools", "data", "manual")
BOOK_ZIP = os.path.join(ROOT, "resources", "book.zip")
PACKAGE_NW = os.path.join(ROOT, "sample-game", "TechnicalManual", "package.nw")
SEVEN_ZIP = os.path.join(ROOT, "node_modules", "7zip-bin", "linux", "x64", "7za")
ZIP_TIME = (2020, 1, 1, 0, 0, 0)


def read_text(name):
    with open(os.path.join(DATA, name), encoding="utf-8") as f:
        return f.read()


def read_json(name):
    return json.loads(read_text(name))


# ---------------------------------------------------------------------------
# The manual's text.  Every text is a pair {"en": ..., "zh": ...}; T() picks
# the language.
# ---------------------------------------------------------------------------

LANGS = ("en", "zh")


def T(pair, lang):
    return pair[lang]


BOOK = read_json("text/book.json")
BOOK_TITLE, CHAPTERS, UI = BOOK["title"], BOOK["chapters"], BOOK["words"]
SHIP_DATA, COLONY_DATA = read_json("text/ships.json"), read_json("text/colonies.json")
SHIPS, COLONIES = SHIP_DATA["ships"], COLONY_DATA["colonies"]
CONTROLS, SYSTEMS = read_json("text/controls.json"), read_json("text/systems.json")
APPENDIX = read_json("text/appendix.json")
FIGURES = read_json("text/figures.json")
BANNERS, PANELS, MAPS, DIAGRAMS = FIGURES["banners"], FIGURES["panels"], FIGURES["maps"], FIGURES["diagrams"]
STAR_NAMES = FIGURES["stars"]
PAGE = string.Template(read_text("templates/page.html"))

# ---------------------------------------------------------------------------
# HTML pages
# ---------------------------------------------------------------------------


def esc(text):
    return html.escape(text, quote=True)


def page_order():
    """All pages as (path below book/, title pair, chapter folder or None)."""
    roots = [(p["id"] + ".html", p["title"], None) for p in BOOK["root_pages"]]
    pages = roots[:2]
    for folder, items, key in (("ships", SHIPS, "name"), ("colonies", COLONIES, "name"),
                               ("controls", CONTROLS, "title"), ("systems", SYSTEMS, "title"),
                               ("appendix", BOOK["appendix"], "title")):
        pages += [("pages/%s/%s.html" % (folder, item["id"]), item[key], folder) for item in items]
    return pages + roots[2:]


def link(src, dst):
    """Relative link between two paths below book/."""
    return "../" * src.count("/") + dst


class Figures:
    """Numbers the figures of one page."""

    def __init__(self, lang, page):
        self.lang, self.page, self.n = lang, page, 0

    def __call__(self, src, caption, width, height, cls="figure"):
        self.n += 1
        label = T(UI["figure"], self.lang).format(self.n) + caption
        return ('<figure class="%s"><img src="%s" alt="%s" width="%d" height="%d">'
                '<figcaption>%s</figcaption></figure>\n'
                % (cls, link(self.page, src), esc(caption), width, height, esc(label)))


def table(head, rows, cls="data"):
    out = ['<table class="%s">' % cls, "<thead><tr>"]
    out += ["<th>%s</th>" % esc(h) for h in head]
    out.append("</tr></thead><tbody>")
    for row in rows:
        out.append("<tr>" + "".join("<td>%s</td>" % cell for cell in row) + "</tr>")
    out.append("</tbody></table>\n")
    return "".join(out)


def paragraphs(pairs, lang):
    return "".join("<p>%s</p>\n" % esc(T(p, lang)) for p in pairs)


def title_case(label):
    return label[:1] + label[1:].lower()


def icon(path, name):
    return '<img class="icon" src="%s" alt="" width="16" height="16"> ' % link(path, "images/icons/%s.png" % name)


def wrap_page(lang, path, title, body, chapter):
    order = page_order()
    paths = [p for p, _, _ in order]
    i = paths.index(path)
    prev_page = order[i - 1] if i > 0 else None
    next_page = order[i + 1] if i + 1 < len(order) else None
    crumbs = ['<a href="%s">%s</a>' % (link(path, "index.html"), esc(T(UI["home"], lang)))]
    if chapter:
        ch = next(c for c in CHAPTERS if c["id"] == chapter)
        first = next(p for p, _, c in order if c == chapter)
        crumbs.append('<a href="%s">%s</a>' % (link(path, first), esc(T(ch["title"], lang))))
    crumbs.append("<span>%s</span>" % esc(T(title, lang)))
    pager = []
    if prev_page:
        pager.append('<a rel="prev" href="%s">&larr; %s: %s</a>'
                     % (link(path, prev_page[0]), esc(T(UI["prev"], lang)), esc(T(prev_page[1], lang))))
    if next_page:
        pager.append('<a rel="next" href="%s">%s: %s &rarr;</a>'
                     % (link(path, next_page[0]), esc(T(UI["next"], lang)), esc(T(next_page[1], lang))))
    sep = " - " if lang == "en" else " — "
    head_title = T(title, lang) if title == BOOK_TITLE else T(title, lang) + sep + T(BOOK_TITLE, lang)
    return PAGE.substitute(
        lang="en" if lang == "en" else "zh-CN", base="../" * path.count("/"), head_title=esc(head_title),
        book=esc(T(BOOK_TITLE, lang)), contents=esc(T(UI["contents"], lang)), search=esc(T(UI["search"], lang)),
        glossary=esc(T(UI["glossary"], lang)), night=esc(T(UI["night"], lang)), crumbs=" &rsaquo; ".join(crumbs),
        title=esc(T(title, lang)), body=body, pager=" ".join(pager), footer=esc(T(UI["footer"], lang)))


def ship_page(lang, s, path):
    fig = Figures(lang, path)
    names = SHIP_DATA["stat_names"]
    name = T(s["name"], lang)
    body = '<p class="lead">%s: %s</p>\n' % (esc(T(UI["role"], lang)), esc(T(s["role"], lang)))
    cap = name + (": " if lang == "en" else "：") + T(UI["arrangement"], lang)
    body += fig("images/ships/%s.png" % s["id"], cap, 440, 260)
    icons = {"crew": "stat-crew", "hull": "stat-hull", "cargo": "stat-cargo", "jump": "stat-jump"}
    rows = [((icon(path, icons[key]) if key in icons else "") + esc(T(label, lang)), "{:,}".format(s["stats"][key]))
            for key, label in names.items()]
    body += "<h2>%s</h2>\n" % esc(T(UI["data"], lang))
    body += table((T(UI["data"], lang), T(UI["value"], lang)), rows, "stats")
    body += "<h2>%s</h2>\n" % esc(T(UI["overview"], lang)) + paragraphs(s["text"], lang)
    body += "<h2>%s</h2>\n<ul class=\"tips\">\n" % esc(T(UI["tips"], lang))
    body += "".join("<li>%s</li>\n" % esc(T(t, lang)) for t in s["tips"]) + "</ul>\n"
    body += '<aside class="note">' + fig("images/ships/%s-silhouette.png" % s["id"],
                                         T(UI["silhouette"], lang), 240, 100, "silhouette") + "</aside>\n"
    body += "<h2>%s</h2>\n" % esc(T(UI["compare"], lang))
    rows = []
    for other in SHIPS:
        cell = esc(T(other["name"], lang))
        if other is not s:
            cell = '<a href="%s.html">%s</a>' % (other["id"], cell)
        rows.append((cell, esc(T(other["role"], lang)))
                    + tuple("{:,}".format(other["stats"][k]) for k in ("hull", "jump", "cost")))
    body += table((T(UI["hull"], lang), T(UI["role"], lang), T(names["hull"], lang),
                   T(names["jump"], lang), T(names["cost"], lang)), rows, "compare")
    return body


def colony_page(lang, c, path):
    fig = Figures(lang, path)
    name = T(c["name"], lang)
    body = fig("images/colonies/%s.jpg" % c["id"], T(UI["typical"], lang).format(name), 480, 300)
    body += paragraphs(c["text"], lang)
    body += "<h2>%s</h2>\n" % esc(T(UI["colony_figures"], lang))
    rows = [(esc(T(label, lang)), "{:,}".format(c["stats"][key]))
            for key, label in COLONY_DATA["stat_names"].items()]
    body += table((T(UI["colony_figures"], lang), T(UI["value"], lang)), rows, "stats")
    body += '<aside class="note">' + fig("images/colonies/%s-thumb.jpg" % c["id"],
                                         T(UI["thumb"], lang), 160, 100, "thumb") + "</aside>\n"
    if c["map"]:
        body += map_figure(fig, c["map"], lang)
    if c["id"] == "outpost":
        body += diagram_figure(fig, "colony-growth", lang)
    return body


def map_figure(fig, map_id, lang):
    label = T(MAPS[map_id], lang)
    label = title_case(label) if lang == "en" else label
    return fig("images/maps/%s.jpg" % map_id, T(UI["map"], lang).format(label), 640, 400)


def diagram_figure(fig, name, lang):
    w, h = diagram_size(DIAGRAMS[name]["layout"], len(DIAGRAMS[name]["nodes"]))
    return fig("images/diagrams/%s.svg" % name, T(DIAGRAMS[name]["title"], lang), w, h)


def controls_page(lang, c, path):
    fig = Figures(lang, path)
    body = paragraphs(c["text"], lang)
    for shot in c["pictures"]:
        label = T(PANELS[shot]["title"], lang)
        body += fig("images/ui/%s.png" % shot,
                    T(UI["panel"], lang).format(title_case(label) if lang == "en" else label), 480, 300)
    body += "<h2>%s</h2>\n" % esc(T(UI["keys"], lang))
    rows = [("<kbd>%s</kbd>" % esc(T(k["key"], lang)), esc(T(k["action"], lang))) for k in c["keys"]]
    body += table((T(UI["key"], lang), T(UI["action"], lang)), rows, "keys")
    if c["diagram"]:
        body += diagram_figure(fig, c["diagram"], lang)
    return body


def systems_page(lang, s, path):
    fig = Figures(lang, path)
    body = paragraphs(s["text"][:1], lang) + diagram_figure(fig, s["diagram"], lang)
    body += paragraphs(s["text"][1:], lang)
    if s["map"]:
        body += map_figure(fig, s["map"], lang)
    return body


def appendix_page(lang, name, path):
    fig = Figures(lang, path)
    if name == "ranks":
        rows = [(esc(T(r["rank"], lang)), esc(T(r["commands"], lang))) for r in APPENDIX["ranks"]]
        body = table((T(UI["rank"], lang), T(UI["commands"], lang)), rows)
        return body + diagram_figure(fig, "command-chain", lang)
    if name == "resources":
        rows = [(icon(path, i) + esc(T(r["resource"], lang)), esc(T(r["source"], lang)), esc(T(r["use"], lang)))
                for r, i in zip(APPENDIX["resources"], RESOURCE_ICONS)]
        body = table((T(UI["resource"], lang), T(UI["source"], lang), T(UI["use"], lang)), rows)
        return body + diagram_figure(fig, "resource-chain", lang) + map_figure(fig, "sector-drift", lang)
    if name == "faq":
        body = '<dl class="faq">\n'
        for item in APPENDIX["faq"]:
            body += "<dt>%s</dt>\n<dd>%s</dd>\n" % (esc(T(item["question"], lang)), esc(T(item["answer"], lang)))
        return body + "</dl>\n"
    rows = [(icon(path, "warn") + esc(T(t["problem"], lang)), esc(T(t["fix"], lang)))
            for t in APPENDIX["troubleshooting"]]
    body = table((T(UI["problem"], lang), T(UI["fix"], lang)), rows)
    return body + diagram_figure(fig, "troubleshooting-flow", lang)


def root_page(lang, name, path):
    fig = Figures(lang, path)
    order = page_order()
    if name == "index":
        body = fig("images/title.png", T(BOOK_TITLE, lang), 640, 160, "banner")
        body += paragraphs(BOOK["welcome"], lang) + '<ul class="chapters">\n'
        for ch in CHAPTERS:
            first = next(p for p, _, c in order if c == ch["id"])
            body += '<li><a href="%s">%s</a> %s</li>\n' % (first, esc(T(ch["title"], lang)),
                                                          esc(T(ch["summary"], lang)))
        body += "</ul>\n"
        for banner in ("chapter-ships", "chapter-colonies", "chapter-systems"):
            body += fig("images/%s.png" % banner, T(BANNERS[banner], lang), 640, 160, "banner")
        return body
    if name == "foreword":
        body = paragraphs(BOOK["foreword"], lang)
        if lang == "zh":
            body += '<p class="note">%s</p>\n' % esc(BOOK["translator_note"])
        return body + map_figure(fig, "sector-core", lang)
    if name == "toc":
        body = '<ol class="toc">\n'
        for p, title, chapter in order:
            if chapter is None:
                body += '<li><a href="%s">%s</a></li>\n' % (p, esc(T(title, lang)))
        for ch in CHAPTERS:
            body += "<li>%s<ol>\n" % esc(T(ch["title"], lang))
            for p, t, chapter in order:
                if chapter == ch["id"]:
                    body += '<li><a href="%s">%s</a></li>\n' % (p, esc(T(t, lang)))
            body += "</ol></li>\n"
        return body + "</ol>\n"
    if name == "glossary":
        terms = APPENDIX["glossary"]
        if lang == "en":
            rows = [(esc(g["term"]["en"]), esc(g["meaning"]["en"])) for g in terms]
            return table((T(UI["term"], lang), T(UI["meaning"], lang)), rows)
        rows = [(esc(g["term"]["zh"]), esc(g["term"]["en"]), esc(g["meaning"]["zh"])) for g in terms]
        return table((T(UI["term"], lang), T(UI["original"], lang), T(UI["meaning"], lang)), rows)
    # The search page; js/search.js reads the table of contents and the pages.
    words = BOOK["search"]
    return ('<p>%s</p>\n<form id="search" role="search"><input type="search" id="search-box" '
            'placeholder="%s" autofocus> <button type="submit">%s</button></form>\n'
            '<ol id="search-results" data-empty="%s"></ol>\n'
            '<script src="js/search.js" defer></script>\n'
            % (esc(T(words["intro"], lang)), esc(T(words["placeholder"], lang)),
               esc(T(UI["search"], lang)), esc(T(words["empty"], lang))))


def html_pages(lang):
    out = {}
    by_id = {folder: {item["id"]: item for item in items}
             for folder, items in (("ships", SHIPS), ("colonies", COLONIES), ("controls", CONTROLS),
                                   ("systems", SYSTEMS))}
    makers = {"ships": ship_page, "colonies": colony_page, "controls": controls_page, "systems": systems_page}
    for path, title, chapter in page_order():
        leaf = path.rsplit("/", 1)[-1][:-5]
        if chapter in makers:
            body = makers[chapter](lang, by_id[chapter][leaf], path)
        elif chapter == "appendix":
            body = appendix_page(lang, leaf, path)
        else:
            body = root_page(lang, leaf, path)
        out[path] = wrap_page(lang, path, title, body, chapter).encode("utf-8")
    return out


def css_files(lang):
    """The style sheets, with the fonts, spacing and words of one language."""
    values = read_json("css/languages.json")[lang]
    out = {}
    for name in ("book", "tables", "print", "night"):
        text = read_text("css/%s.css" % name)
        for key, value in values.items():
            text = text.replace("@%s@" % key, value)
        out["css/%s.css" % name] = text.encode("utf-8")
    return out


# ---------------------------------------------------------------------------
# SVG diagrams
# ---------------------------------------------------------------------------

def diagram_size(layout, count):
    if layout == "chain":
        return 640, 200
    if layout == "cycle":
        return 480, 400
    return 480, 100 + 70 * count


def svg_diagram(name, lang):
    layout, title, nodes = DIAGRAMS[name]["layout"], DIAGRAMS[name]["title"], DIAGRAMS[name]["nodes"]
    w, h = diagram_size(layout, len(nodes))
    if lang == "en":
        font, size, stroke, fill, ink = "'Segoe UI', Arial, sans-serif", 14, "#2f6f9f", "#e8f0f8", "#1d2430"
    else:
        font, size, stroke, fill, ink = ("'Microsoft YaHei', 'PingFang SC', 'Noto Sans CJK SC', SimHei, "
                                         "sans-serif"), 15, "#9f4f2f", "#f8efe6", "#3a2418"
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" '
           'role="img" aria-labelledby="title">' % (w, h, w, h),
           '<title id="title">%s</title>' % esc(T(title, lang)),
           '<defs><marker id="arrow" viewBox="0 0 10 10" refX="9" refY="5" markerWidth="7" '
           'markerHeight="7" orient="auto"><path d="M0,0 L10,5 L0,10 z" fill="%s"/></marker></defs>' % stroke,
           "<style>text { font-family: %s; font-size: %dpx; fill: %s; } "
           ".title { font-size: %dpx; font-weight: bold; } "
           ".box { fill: %s; stroke: %s; stroke-width: 2; } "
           ".link { stroke: %s; stroke-width: 2; fill: none; marker-end: url(#arrow); }</style>"
           % (font, size, ink, size + 4, fill, stroke, stroke),
           '<rect width="%d" height="%d" fill="#ffffff"/>' % (w, h),
           '<text class="title" x="20" y="32">%s</text>' % esc(T(title, lang))]
    boxes = []
    if layout == "chain":
        gap, n = 28, len(nodes)
        bw = (w - 40 - gap * (n - 1)) // n
        for i in range(n):
            boxes.append((20 + i * (bw + gap), 90, bw, 56))
        links = [(i, i + 1) for i in range(n - 1)]
    elif layout == "cycle":
        n, cx, cy, r = len(nodes), w // 2, h // 2 + 20, 130
        for i in range(n):
            a = -math.pi / 2 + 2 * math.pi * i / n
            boxes.append((int(cx + r * math.cos(a)) - 70, int(cy + r * math.sin(a)) - 24, 140, 48))
        links = [(i, (i + 1) % n) for i in range(n)]
    else:
        for i in range(len(nodes)):
            inset = 16 * i
            boxes.append((60 + inset, 60 + 70 * i, w - 120 - 2 * inset, 46))
        links = [(i, i + 1) for i in range(len(nodes) - 1)]
    for (x, y, bw, bh), label in zip(boxes, nodes):
        out.append('<rect class="box" x="%d" y="%d" width="%d" height="%d" rx="8"/>' % (x, y, bw, bh))
        out.append('<text x="%d" y="%d" text-anchor="middle">%s</text>'
                   % (x + bw // 2, y + bh // 2 + size // 3, esc(T(label, lang))))
    for a, b in links:
        (xa, ya, wa, ha), (xb, yb, wb, hb) = boxes[a], boxes[b]
        ax, ay, bx, by = xa + wa / 2, ya + ha / 2, xb + wb / 2, yb + hb / 2
        # Start and end on the box edges, so the arrow heads stay visible.
        sa = min(wa / 2 / max(abs(bx - ax), 1e-9), ha / 2 / max(abs(by - ay), 1e-9))
        sb = min(wb / 2 / max(abs(bx - ax), 1e-9), hb / 2 / max(abs(by - ay), 1e-9))
        x1, y1 = ax + (bx - ax) * sa, ay + (by - ay) * sa
        x2, y2 = bx - (bx - ax) * (sb + 0.03), by - (by - ay) * (sb + 0.03)
        out.append('<path class="link" d="M%.1f,%.1f L%.1f,%.1f"/>' % (x1, y1, x2, y2))
    out.append("</svg>")
    return ("\n".join(out) + "\n").encode("utf-8")


# ---------------------------------------------------------------------------
# Pictures, drawn with Pillow.  Grain (random noise from a seeded generator)
# is what gives them their weight: with the amounts below book.zip comes to
# about 1.9 MB and package.nw to about 2.1 MB (the end-to-end scenarios that
# run out of disk part-way through an add need a package well over 700 KiB).
# ---------------------------------------------------------------------------

GRAIN_SHIP, GRAIN_UI, GRAIN_BANNER, GRAIN_PHOTO, GRAIN_MAP = 2, 1, 1, 4, 5
JPEG_QUALITY = 88
PALETTE = {
    "en": {"bg": (18, 44, 86), "grid": (40, 78, 130), "hull": (60, 100, 150), "line": (200, 220, 240),
           "label": (240, 246, 255), "panel": (38, 46, 60), "border": (120, 150, 190), "bar": (60, 90, 140),
           "button": (52, 70, 96), "space": (6, 10, 26), "caption": (20, 20, 24), "caption_ink": (255, 255, 255),
           "lane": (90, 160, 220), "sky_top": (10, 20, 50), "sky_bottom": (60, 90, 140)},
    "zh": {"bg": (14, 60, 52), "grid": (36, 100, 88), "hull": (70, 130, 110), "line": (220, 240, 210),
           "label": (255, 236, 170), "panel": (50, 40, 36), "border": (200, 160, 90), "bar": (140, 90, 40),
           "button": (96, 66, 44), "space": (20, 8, 24), "caption": (120, 20, 20), "caption_ink": (255, 230, 120),
           "lane": (220, 150, 60), "sky_top": (50, 10, 20), "sky_bottom": (150, 70, 40)},
}
RESOURCE_ICONS = ["res-ore", "res-alloy", "res-fuel", "res-food", "res-water", "res-credits", "res-data"]
ICONS = RESOURCE_ICONS + ["stat-crew", "stat-hull", "stat-cargo", "stat-jump", "warn", "app"]
TEXTURES = ["hull-plate.png", "grid.png", "paper.png", "scanlines.png", "nebula.jpg", "starfield.jpg"]

# Latin labels: Pillow's built-in bitmap font (6 pixels a character, 11 a
# line), scaled up by whole pixels for titles.
FONT = ImageFont.load_default()
# A Chinese label is drawn as one block mark per character, 11x11 pixels at
# scale 1.  The mark comes from the code point: the same character always
# looks the same, and a Chinese label can never be mistaken for the English
# one.
CJK_CELL = 11


def is_cjk(ch):
    return ord(ch) > 0x2E7F


def cjk_mark(ch):
    """The cells (10x10 grid) of one character's mark: one to two panels of
    bars and posts."""
    rng = random.Random("glyph:%04X" % ord(ch))
    cells = set()
    split = rng.randrange(3)  # whole, left/right, top/bottom
    if split == 0:
        parts = [(0, 0, 10, 10)]
    elif split == 1:
        mid = 3 + rng.randrange(2)
        parts = [(0, 0, mid, 10), (mid + 1, 0, 10, 10)]
    else:
        mid = 3 + rng.randrange(3)
        parts = [(0, 0, 10, mid), (0, mid + 1, 10, 10)]
    for x0, y0, x1, y1 in parts:
        for y in rng.sample(range(y0, y1), min(y1 - y0, 2 + rng.randrange(2))):
            cells.update((x, y) for x in range(x0 + rng.randrange(2), x1 - rng.randrange(2)))
        for x in rng.sample(range(x0, x1), min(x1 - x0, 1 + rng.randrange(2))):
            cells.update((x, y) for y in range(y0 + rng.randrange(2), y1 - rng.randrange(2)))
    return sorted(cells)


def text_width(text, scale=1):
    width = sum((CJK_CELL + 1) * scale if is_cjk(ch) else int(FONT.getlength(ch)) * scale for ch in text)
    return max(0, width - scale)


def seeded(*parts):
    return random.Random(":".join(str(p) for p in parts))


class Canvas:
    """An RGB picture and the few shapes the manual's pictures are made of,
    in (x, y, width, height) terms."""

    def __init__(self, width, height, colour=(0, 0, 0)):
        self.w, self.h = width, height
        self.image = Image.new("RGB", (width, height), colour)
        self.draw = ImageDraw.Draw(self.image)

    def rect(self, x, y, w, h, colour):
        if w > 0 and h > 0:
            self.draw.rectangle((x, y, x + w - 1, y + h - 1), fill=colour)

    def frame(self, x, y, w, h, colour, t=1):
        self.draw.rectangle((x, y, x + w - 1, y + h - 1), outline=colour, width=t)

    def vgradient(self, x, y, w, h, top, bottom):
        for i in range(h):
            f = i / max(1, h - 1)
            self.rect(x, y + i, w, 1, tuple(int(a + (b - a) * f) for a, b in zip(top, bottom)))

    def disc(self, cx, cy, r, colour, upper_only=False):
        box = (cx - r, cy - r, cx + r, cy + r)
        if upper_only:
            self.draw.chord(box, 180, 360, fill=colour)
        else:
            self.draw.ellipse(box, fill=colour)

    def ring(self, cx, cy, r, colour, t=1):
        self.draw.ellipse((cx - r, cy - r, cx + r, cy + r), outline=colour, width=t)

    def polygon(self, points, colour):
        self.draw.polygon([(round(x), round(y)) for x, y in points], fill=colour)

    def line(self, x0, y0, x1, y1, colour, t=1):
        self.draw.line((x0, y0, x1, y1), fill=colour, width=t)

    def text(self, x, y, text, colour, scale=1):
        """Draws a label; y is the top of the Latin letters."""
        run = ""
        for ch in text + "\0":
            if run and (ch == "\0" or is_cjk(ch)):
                mask = Image.new("L", (int(FONT.getlength(run)), 11))
                ImageDraw.Draw(mask).text((0, 0), run, fill=255, font=FONT)
                mask = mask.resize((mask.width * scale, mask.height * scale), Image.NEAREST)
                self.image.paste(colour, (x, y - 2 * scale), mask)
                x += mask.width
                run = ""
            if ch == "\0":
                break
            if is_cjk(ch):
                top = y - 2 * scale
                for cx, cy in cjk_mark(ch):
                    self.rect(x + cx * scale, top + cy * scale, scale, scale, colour)
                x += (CJK_CELL + 1) * scale
            else:
                run += ch

    def grain(self, rng, bits, x=0, y=0, w=None, h=None):
        """Adds centred random noise of `bits` bits to a rectangle: film
        grain, sensor noise, worn plating, and the pictures' weight, as
        noise does not deflate."""
        w = self.w - x if w is None else w
        h = self.h - y if h is None else h
        mask = (1 << bits) - 1
        noise = Image.frombytes("RGB", (w, h), rng.randbytes(w * h * 3)).point(lambda v: v & mask)
        box = (x, y, x + w, y + h)
        self.image.paste(ImageChops.add(self.image.crop(box), noise, 1.0, -(mask // 2)), box)

    def stars(self, rng, count, palette=((255, 255, 255),)):
        for _ in range(count):
            x, y = rng.randrange(self.w), rng.randrange(self.h)
            size = 2 if rng.random() < 0.12 else 1
            self.rect(x, y, size, size, palette[rng.randrange(len(palette))])

    def png(self):
        out = io.BytesIO()
        self.image.save(out, "PNG", compress_level=9)
        return out.getvalue()

    def jpeg(self):
        out = io.BytesIO()
        self.image.save(out, "JPEG", quality=JPEG_QUALITY, optimize=True)
        return out.getvalue()


def hull_points(ship_id, x, y, length, height):
    rng = seeded("hull", ship_id)
    n = 7
    cy = y + height / 2
    half = [height / 2 * (0.35 + 0.65 * rng.random()) for _ in range(n - 1)] + [height * 0.06]
    top = [(x + length * i / (n - 1), cy - half[i]) for i in range(n)]
    bottom = [(x + length * i / (n - 1), cy + half[i]) for i in reversed(range(n))]
    return top + [(x + length + height * 0.12, cy)] + bottom


def draw_ship(ship, lang):
    p = PALETTE[lang]
    c = Canvas(440, 260, p["bg"])
    step = 20 if lang == "en" else 16
    for x in range(0, c.w, step):
        c.rect(x, 0, 1, c.h, p["grid"])
    for y in range(0, c.h, step):
        c.rect(0, y, c.w, 1, p["grid"])
    x0, y0, length, height = 70, 70, 290, 110
    c.rect(x0 - 24, y0 + height // 2 - 26, 26, 52, p["line"])
    pts = hull_points(ship["id"], x0, y0, length, height)
    c.polygon(pts, p["hull"])
    c.grain(seeded("grain", ship["id"], lang), GRAIN_SHIP, 0, y0 - 5, c.w, height + 10)
    for a, b in zip(pts, pts[1:] + pts[:1]):
        c.line(int(a[0]), int(a[1]), int(b[0]), int(b[1]), p["line"])
    c.text(12, 12, T(ship["name"], lang), p["label"], 2)
    for i, part in enumerate(ship["parts"]):
        px = x0 + length - 30 - i * (length - 40) // 2
        py = y0 + height // 2
        ly = 52 if i % 2 == 0 else 212
        c.line(px, py, px, ly + 4, p["label"])
        c.disc(px, py, 3, p["label"])
        label = T(part, lang) if lang == "zh" else T(part, lang).upper()
        c.text(max(4, min(c.w - text_width(label) - 4, px - text_width(label) // 2)),
               ly - 8 if i % 2 == 0 else ly + 8, label, p["label"])
    st = ship["stats"]
    stats = ("CREW %d  HULL %d  JUMP %d LY" if lang == "en" else "船员 %d  舰体 %d  跃迁 %d 光年") % (
        st["crew"], st["hull"], st["jump"])
    c.text(12, c.h - 14, stats, p["label"])
    return c.png()


def draw_ship_silhouette(ship):
    c = Canvas(240, 100, (236, 234, 228))
    c.rect(24, 38, 14, 24, (40, 44, 52))
    c.polygon(hull_points(ship["id"], 36, 20, 170, 60), (40, 44, 52))
    return c.png()


def draw_ui(shot, lang):
    p = PALETTE[lang]
    c = Canvas(480, 300, p["space"])
    c.stars(seeded("ui-stars", shot), 160)
    c.rect(40, 36, 400, 228, p["panel"])
    c.frame(40, 36, 400, 228, p["border"], 2)
    c.rect(42, 38, 396, 26, p["bar"])
    layout = seeded("ui-layout", shot)
    for i in range(6):
        width = 60 + layout.randrange(150)
        c.rect(230, 84 + i * 26, 190, 18, p["button"])
        c.rect(232, 86 + i * 26, width - 50, 14, p["border"])
    c.grain(seeded("grain", shot, lang), GRAIN_UI, 226, 80, 200, 165)
    c.text(52, 45, T(PANELS[shot]["title"], lang), p["label"], 1 if lang == "zh" else 2)
    for i, label in enumerate(PANELS[shot]["buttons"]):
        y = 80 + i * 34
        c.rect(56, y, 150, 26, p["button"])
        c.frame(56, y, 150, 26, p["border"])
        c.text(64, y + 10, T(label, lang), p["label"])
    return c.png()


def draw_banner(name, lang):
    p = PALETTE[lang]
    c = Canvas(640, 160)
    c.vgradient(0, 0, 640, 160, p["sky_top"], p["sky_bottom"])
    c.stars(seeded("banner-stars", name), 220)
    planet = seeded("banner-planet", name)
    c.disc(460 + planet.randrange(140), 150 + planet.randrange(60), 90 + planet.randrange(40), p["hull"])
    c.grain(seeded("grain", name, lang), GRAIN_BANNER)
    c.text(20, 64, T(BANNERS[name], lang), p["label"], 4)
    return c.png()


def draw_colony_scene(colony, lang, w, h, caption):
    sky_top, sky_bottom = colony["sky"]
    c = Canvas(w, h)
    horizon = int(h * 0.62)
    c.vgradient(0, 0, w, horizon, sky_top, sky_bottom)
    if sum(sky_top) < 150:
        c.stars(seeded("colony-stars", colony["id"], w), w * h // 900)
    rng = seeded("colony-land", colony["id"])
    hills = [(0, h)] + [(w * i / 8, horizon - h * 0.08 * rng.random()) for i in range(9)] + [(w, h)]
    c.polygon(hills, tuple(colony["ground"]))
    c.grain(seeded("grain", colony["id"], lang, w), GRAIN_PHOTO, 0, horizon - int(h * 0.08), w,
            h - horizon + int(h * 0.08))
    shade = tuple(min(255, v + 60) for v in colony["ground"])
    for _ in range(3 + rng.randrange(4)):
        x = int(w * (0.1 + 0.8 * rng.random()))
        if rng.random() < 0.6:
            c.disc(x, horizon + int(h * 0.06), int(h * (0.05 + 0.08 * rng.random())), shade, upper_only=True)
        else:
            tw = int(w * 0.03)
            th = int(h * (0.1 + 0.15 * rng.random()))
            c.rect(x, horizon + int(h * 0.06) - th, tw, th, shade)
            c.rect(x + tw // 3, horizon + int(h * 0.06) - th - 4, 2, 4, (255, 80, 60))
    if caption:
        p = PALETTE[lang]
        c.rect(0, h - 28, w, 28, p["caption"])
        label = T(colony["name"], lang)
        c.text(10, h - 19, label.upper() if lang == "en" else label, p["caption_ink"])
    return c.jpeg()


def draw_map(name, lang):
    p = PALETTE[lang]
    c = Canvas(640, 400, p["space"])
    rng = seeded("map", name)
    for _ in range(4):
        colour = tuple(rng.randrange(20, 90) for _ in range(3))
        x, y, r = rng.randrange(640), rng.randrange(400), 80 + rng.randrange(120)
        for k in range(10):  # a dim halo around a brighter core
            c.disc(x, y, r * (10 - k) // 10, tuple(v * (k + 3) // 12 for v in colour))
    c.grain(seeded("grain", name, lang), GRAIN_MAP)
    c.stars(seeded("map-stars", name), 500)
    picks = rng.sample(range(len(STAR_NAMES)), 5)
    spots = []
    while len(spots) < len(picks):  # keep the labels apart
        x, y = 60 + rng.randrange(440), 70 + rng.randrange(290)
        if all(abs(x - sx) > 150 or abs(y - sy) > 40 for sx, sy in spots):
            spots.append((x, y))
    for (xa, ya), (xb, yb) in zip(spots, spots[1:]):
        c.line(xa, ya, xb, yb, p["lane"], 2)
    c.line(spots[0][0], spots[0][1], spots[-1][0], spots[-1][1], p["lane"])
    for (x, y), k in zip(spots, picks):
        c.disc(x, y, 6, (255, 255, 255))
        c.ring(x, y, 11, p["lane"])
        label = T(STAR_NAMES[k], lang)
        c.text(min(x + 16, 636 - text_width(label)), y - 3, label, p["label"])
    c.rect(0, 0, 640, 30, p["caption"])
    c.text(12, 10, T(MAPS[name], lang), p["caption_ink"], 2 if lang == "en" else 1)
    return c.jpeg()


# Pictures that the translation leaves alone: they exist only in package.nw.

def draw_icon(name):
    size = 64 if name == "app" else 48
    c = Canvas(size, size, (246, 244, 238))
    rng = seeded("icon", name)
    colour = (40 + rng.randrange(160), 40 + rng.randrange(160), 40 + rng.randrange(160))
    m = size // 2
    if name.startswith("res-"):
        c.polygon([(m, 6), (size - 6, m), (m, size - 6), (6, m)], colour)
        c.disc(m, m, size // 6, (250, 250, 250))
    elif name.startswith("stat-"):
        c.disc(m, m, size // 2 - 5, colour)
        c.rect(m - 3, 10, 6, size - 20, (250, 250, 250))
    elif name == "warn":
        c.polygon([(m, 4), (size - 4, size - 6), (4, size - 6)], (230, 170, 30))
        c.rect(m - 2, 16, 4, 16, (30, 30, 30))
        c.rect(m - 2, 36, 4, 4, (30, 30, 30))
    else:
        c.vgradient(0, 0, size, size, PALETTE["en"]["sky_top"], PALETTE["en"]["sky_bottom"])
        c.disc(m, m + 12, 22, PALETTE["en"]["hull"])
        c.polygon(hull_points("lark", 10, 14, 40, 16), (240, 246, 255))
    return c.png()


def draw_texture(name):
    c = Canvas(256, 256)
    rng = seeded("texture", name)
    if name == "hull-plate":
        c.rect(0, 0, 256, 256, (120, 126, 134))
        for y in range(0, 256, 64):
            for x in range(0, 256, 64):
                c.frame(x + (32 if (y // 64) % 2 else 0), y, 64, 64, (80, 86, 94))
        c.grain(rng, 3)
    elif name == "grid":
        c.rect(0, 0, 256, 256, PALETTE["en"]["bg"])
        for i in range(0, 256, 16):
            c.rect(i, 0, 1, 256, PALETTE["en"]["grid"])
            c.rect(0, i, 256, 1, PALETTE["en"]["grid"])
    elif name == "paper":
        c.rect(0, 0, 256, 256, (246, 244, 238))
        c.grain(rng, 2)
    elif name == "scanlines":
        for y in range(0, 256, 2):
            c.rect(0, y, 256, 1, (24, 30, 40))
    elif name == "nebula":
        for _ in range(5):
            c.disc(rng.randrange(256), rng.randrange(256), 40 + rng.randrange(60),
                   tuple(rng.randrange(30, 120) for _ in range(3)))
        c.grain(rng, 4)
        return c.jpeg()
    else:  # starfield
        c.stars(rng, 400)
        return c.jpeg()
    return c.png()


def data_files():
    """The game's figures as the manual's scripts read them."""
    def dump(obj):
        return (json.dumps(obj, indent=2, sort_keys=True) + "\n").encode("ascii")

    return {"data/ships.json": dump({s["id"]: s["stats"] for s in SHIPS}),
            "data/colonies.json": dump({c["id"]: c["stats"] for c in COLONIES})}


# ---------------------------------------------------------------------------
# Assembling the archives
# ---------------------------------------------------------------------------

def translated_files(lang):
    """The files that exist in both languages, keyed by path below book/."""
    files = {}
    files.update(html_pages(lang))
    files.update(css_files(lang))
    for name in BANNERS:
        files["images/%s.png" % name] = draw_banner(name, lang)
    for s in SHIPS:
        files["images/ships/%s.png" % s["id"]] = draw_ship(s, lang)
    for c in COLONIES:
        files["images/colonies/%s.jpg" % c["id"]] = draw_colony_scene(c, lang, 480, 300, True)
    for shot in PANELS:
        files["images/ui/%s.png" % shot] = draw_ui(shot, lang)
    for name in MAPS:
        files["images/maps/%s.jpg" % name] = draw_map(name, lang)
    for name in DIAGRAMS:
        files["images/diagrams/%s.svg" % name] = svg_diagram(name, lang)
    return files


def fixed_files():
    """The files of tools/data/manual/package/, which package.nw carries as
    they are, keyed by their path there, in sorted order."""
    top = os.path.join(DATA, "package")
    files = {}
    for folder, dirs, names in sorted(os.walk(top)):
        dirs.sort()
        for name in sorted(names):
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, top).replace(os.sep, "/")] = f.read()
    return files


def untranslated_files():
    files = data_files()
    for name in ICONS:
        files["images/icons/%s.png" % name] = draw_icon(name)
    for name in TEXTURES:
        files["images/textures/" + name] = draw_texture(name.split(".")[0])
    for s in SHIPS:
        files["images/ships/%s-silhouette.png" % s["id"]] = draw_ship_silhouette(s)
    for c in COLONIES:
        files["images/colonies/%s-thumb.jpg" % c["id"]] = draw_colony_scene(c, "en", 160, 100, False)
    return files


def with_folders(files):
    """Adds a folder entry (data None) for every folder that holds a file, and
    orders the entries as a tree walk: each folder before its contents."""
    entries = dict(files)
    for name in files:
        parts = name.split("/")[:-1]
        for i in range(1, len(parts) + 1):
            entries["/".join(parts[:i]) + "/"] = None
    return sorted(entries.items(), key=lambda item: item[0].rstrip("/").split("/"))


def zip_bytes(entries):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as zf:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=ZIP_TIME)
            info.create_system = 3  # Unix, so the mode bits below mean the same everywhere
            if data is None:
                info.external_attr = (0o40755 << 16) | 0x10
                info.compress_type = zipfile.ZIP_STORED
                zf.writestr(info, b"")
            else:
                info.external_attr = 0o100644 << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                zf.writestr(info, data, compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)
    return buf.getvalue()


def build():
    zh = translated_files("zh")
    en = translated_files("en")
    en.update(untranslated_files())
    fixed = fixed_files()
    book = with_folders({"book/" + k: v for k, v in zh.items()})
    # package.json and index.html first, at the root, as NW.js packages have them.
    package = [(k, fixed.pop(k)) for k in ("package.json", "index.html")]
    en.update({k[len("book/"):]: v for k, v in fixed.items()})
    package += with_folders({"book/" + k: v for k, v in en.items()})
    return zip_bytes(book), zip_bytes(package)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


# ---------------------------------------------------------------------------
# Checks
# ---------------------------------------------------------------------------

def has_cjk(data):
    return any("\u4e00" <= ch <= "\u9fff" for ch in data.decode("utf-8"))


def read_zip(path):
    with zipfile.ZipFile(path) as zf:
        if zf.testzip() is not None:
            raise SystemExit("%s: bad entry %s" % (path, zf.testzip()))
        names = zf.namelist()
        return names, {n: zf.read(n) for n in names}, {i.filename: i for i in zf.infolist()}


def check_archives():
    names, book, _ = read_zip(BOOK_ZIP)
    pnames, pkg, _ = read_zip(PACKAGE_NW)
    folders = [n for n in names if n.endswith("/")]
    problems = []
    if len(names) != 112 or len(folders) != 14:
        problems.append("book.zip: %d entries, %d folders" % (len(names), len(folders)))
    problems += ["book.zip: %s is outside book/" % n for n in names if not n.startswith("book/")]
    problems += ["package.nw lacks %s" % n for n in names if n not in pkg]
    for n in names:
        if n.endswith("/"):
            continue
        if book[n] == pkg.get(n):
            problems.append("%s is the same in both languages" % n)
        if n.endswith((".html", ".svg")):
            if not has_cjk(book[n]):
                problems.append("book.zip: %s has no Chinese text" % n)
            if has_cjk(pkg[n]):
                problems.append("package.nw: %s has Chinese text" % n)
    manifest = json.loads(pkg["package.json"])
    if manifest.get("main") not in pkg:
        problems.append("package.json names a missing main page")
    print("book.zip   : %d entries (%d folders), %d bytes" % (len(names), len(folders), os.path.getsize(BOOK_ZIP)))
    print("package.nw : %d entries (%d folders), %d bytes, %d only in English"
          % (len(pnames), sum(n.endswith("/") for n in pnames), os.path.getsize(PACKAGE_NW),
             len(set(pnames) - set(names))))
    return problems


def replay_install(seven_zip, work):
    """Runs the installer's two archiver steps on copies, without a shell, so
    that 7-Zip expands the wildcard itself as it does under cmd.exe."""
    os.makedirs(os.path.join(work, "TechnicalManual"))
    shutil.copyfile(PACKAGE_NW, os.path.join(work, "TechnicalManual", "package.nw"))
    shutil.copyfile(BOOK_ZIP, os.path.join(work, "book.zip"))
    problems = []
    for args in (["x", "./book.zip", "-o./temp", "-aoa"], ["a", "./TechnicalManual/package.nw", "./temp/*"]):
        run = subprocess.run([seven_zip] + args, cwd=work, capture_output=True)
        if run.returncode != 0 or run.stderr:
            problems.append("7za %s: exit %d, %r" % (" ".join(args), run.returncode, run.stderr[:300]))
    names, after, _ = read_zip(os.path.join(work, "TechnicalManual", "package.nw"))
    _, book, _ = read_zip(BOOK_ZIP)
    pnames, before, _ = read_zip(PACKAGE_NW)
    if len(names) != len(set(names)):
        problems.append("installed package.nw has duplicate names")
    if set(names) != set(pnames):
        problems.append("installed package.nw names differ: +%s -%s"
                        % (sorted(set(names) - set(pnames))[:5], sorted(set(pnames) - set(names))[:5]))
    for n in pnames:
        want = book.get(n, before[n])
        if after.get(n) != want:
            problems.append("installed package.nw: %s is not %s" % (n, "Chinese" if n in book else "unchanged"))
    return problems


def verify():
    problems = check_archives()
    with tempfile.TemporaryDirectory() as tmp:
        if os.path.exists(SEVEN_ZIP):
            # A private executable copy: node_modules itself stays untouched.
            seven_zip = os.path.join(tmp, "7za")
            shutil.copyfile(SEVEN_ZIP, seven_zip)
            os.chmod(seven_zip, stat.S_IRWXU)
            for path in (BOOK_ZIP, PACKAGE_NW):
                run = subprocess.run([seven_zip, "t", path], capture_output=True)
                if run.returncode != 0 or b"Everything is Ok" not in run.stdout:
                    problems.append("7za t %s failed" % path)
            problems += replay_install(seven_zip, os.path.join(tmp, "game"))
        else:
            print("7-Zip not found at %s; archiver checks skipped" % SEVEN_ZIP)
    with open(PACKAGE_NW, "rb") as f:
        print("package.nw MD5: %s" % hashlib.md5(f.read()).hexdigest().upper())
    for p in problems:
        print("PROBLEM: " + p)
    return not problems



def main(argv):
    if any(a not in ("--verify",) for a in argv):
        raise SystemExit("usage: make_manual.py [--verify]")
    book, package = build()
    write(BOOK_ZIP, book)
    write(PACKAGE_NW, package)
    print("wrote %s (%d bytes) and %s (%d bytes)"
          % (os.path.relpath(BOOK_ZIP, ROOT), len(book), os.path.relpath(PACKAGE_NW, ROOT), len(package)))
    if "--verify" in argv and not verify():
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
