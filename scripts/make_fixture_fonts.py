#!/usr/bin/python3
"""Writes the TrueType faces the font picker's tests load as application fonts.

Run by hand when a face must change, with Debian's python3-fonttools:
    /usr/bin/python3 scripts/make_fixture_fonts.py tests/fixtures/fonts
The output is the same on every run (fixed time stamps), so the committed
files can be made again and compared byte for byte.

gaps.ttf, family "Orvane Fixture Gaps": a letter face whose character map
(Unicode; format 12 for (3,10) and format 4 for (3,1) and (0,3), the same
characters in each) has these, every other character being missing:
  - U+0020 space (an empty glyph), the digits, the capitals but B, U+00E9,
    U+20AC (the euro sign, Windows-1252 code 128);
  - U+00AD soft hyphen, mapped to an empty glyph of its own: a character the
    face has, drawn as nothing;
  - U+0042 "B", mapped to glyph 0 (.notdef): an entry that names the
    missing glyph, so the face lacks B;
  - U+F061, a private-use character at F000 + "a": in a face that is not
    symbol-encoded it is not the letter "a", so the face lacks "a";
  - no U+00A0: the face lacks the no-break space although it has a space.

symbol_encoded.ttf, family "Orvane Fixture Symbols": a symbol face, its only
character map the Microsoft Symbol one (3,0), format 4, and its OS/2 code
page range the symbol bit, as symbol fonts are made. It maps F020 (space),
F041 to F05A but F042, F080 and F0E9 to glyphs, and U+0024 "$" directly.
Windows-1252 code c is found at F000 + c only where its character is c
itself, so code 128 (the euro sign) is not at F080.
"""
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable

# 2001-01-01 in seconds from 1904-01-01, the sfnt epoch: a fixed time stamp.
FIXED_TIME = 3061152000
UNITS = 1000


def square(x0, y0, x1, y1, hollow=False):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()
    if hollow:  # an inner contour the other way round leaves a frame
        pen.moveTo((x0 + 50, y0 + 50))
        pen.lineTo((x1 - 50, y0 + 50))
        pen.lineTo((x1 - 50, y1 - 50))
        pen.lineTo((x0 + 50, y1 - 50))
        pen.closePath()
    return pen.glyph()


def empty():
    return TTGlyphPen(None).glyph()


def cmap_subtable(fmt, platform, encoding, mapping):
    sub = CmapSubtable.newSubtable(fmt)
    sub.platformID = platform
    sub.platEncID = encoding
    sub.language = 0
    sub.cmap = dict(mapping)
    return sub


def build(path, family, glyphs, subtables, code_pages):
    order = list(glyphs)
    fb = FontBuilder(UNITS, isTTF=True)
    fb.setupGlyphOrder(order)
    # A placeholder map; the real subtables replace it below.
    fb.setupCharacterMap({0x20: "space"})
    fb.setupGlyf({name: glyph for name, (glyph, _) in glyphs.items()})
    fb.setupHorizontalMetrics({name: (advance, 0) for name, (_, advance) in glyphs.items()})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": family, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200,
                ulCodePageRange1=code_pages, ulCodePageRange2=0)
    fb.setupPost()
    fb.setupHead(unitsPerEm=UNITS, created=FIXED_TIME, modified=FIXED_TIME)
    fb.font["cmap"].tables = subtables
    fb.font.recalcTimestamp = False
    fb.save(path)


def glyph_set():
    return {
        ".notdef": (square(50, 0, 550, 700, hollow=True), 600),
        "space": (empty(), 500),
        "blank": (empty(), 300),
        "mark": (square(100, 0, 500, 600), 600),
    }


def make_gaps(path):
    mapping = {0x20: "space", 0xAD: "blank", 0x42: ".notdef", 0xE9: "mark", 0x20AC: "mark", 0xF061: "mark"}
    mapping.update({c: "mark" for c in range(0x30, 0x3A)})
    mapping.update({c: "mark" for c in range(0x41, 0x5B) if c != 0x42})
    subtables = [
        cmap_subtable(4, 0, 3, mapping),
        cmap_subtable(4, 3, 1, mapping),
        cmap_subtable(12, 3, 10, mapping),
    ]
    build(path, "Orvane Fixture Gaps", glyph_set(), subtables, code_pages=1)  # Latin 1


def make_symbol_encoded(path):
    mapping = {0xF020: "space", 0xF080: "mark", 0xF0E9: "mark", 0x24: "mark"}
    mapping.update({0xF000 + c: "mark" for c in range(0x41, 0x5B) if c != 0x42})
    subtables = [cmap_subtable(4, 3, 0, mapping)]
    build(path, "Orvane Fixture Symbols", glyph_set(), subtables, code_pages=1 << 31)  # Symbol


def main(folder):
    os.makedirs(folder, exist_ok=True)
    make_gaps(os.path.join(folder, "gaps.ttf"))
    make_symbol_encoded(os.path.join(folder, "symbol_encoded.ttf"))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_fixture_fonts.py FOLDER")
    main(sys.argv[1])
