#!/usr/bin/python3
"""Builds the prompt font (family "promptfont") from the drawings in this
folder: printable ASCII (letters.py) and the key and controller glyphs
(prompts.py), as a TrueType font with straight-segment outlines.

    /usr/bin/python3 tools/promptfont/build.py OUTPUT.ttf

Needs Debian's python3-fonttools. The build is reproducible: the same
sources give the same file, byte for byte (the font's dates are fixed, no
name carries a build time, glyphs are written in code-point order).
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from fontTools.fontBuilder import FontBuilder  # noqa: E402
from fontTools.pens.ttGlyphPen import TTGlyphPen  # noqa: E402

from letters import LETTERS, TEXT_WEIGHT  # noqa: E402
from prompts import controller_glyphs, keyboard_glyphs  # noqa: E402
from shapes import contours, rounded_rect  # noqa: E402

FAMILY = "promptfont"
VERSION = "1.000"
UNITS_PER_EM = 1000
ASCENT = 800
DESCENT = 200
# 2024-01-01 00:00:00 UTC in the font format's seconds since 1904-01-01:
# both dates of the head table, so that a rebuild gives the same bytes.
FIXED_TIMESTAMP = 3787171200


def glyph_from(drawing):
    pen = TTGlyphPen(None)
    for contour in contours(drawing):
        pen.moveTo(contour[0])
        for point in contour[1:]:
            pen.lineTo(point)
        pen.closePath()
    return pen.glyph()


def notdef():
    return 600, [("loop", rounded_rect(80, 0, 520, 700, 20), 60)]


def all_drawings():
    """{code point: (advance, drawing)} of every glyph the font maps."""
    drawings = {}
    for ch, (advance, lines) in LETTERS.items():
        drawings[ord(ch)] = (advance, [("stroke", line, TEXT_WEIGHT) for line in lines])
    for table in (keyboard_glyphs(), controller_glyphs()):
        for code, entry in table.items():
            if code in drawings:
                raise ValueError("U+%04X is drawn twice" % code)
            drawings[code] = entry
    return drawings


def build(path):
    drawings = all_drawings()
    order = [".notdef"] + ["uni%04X" % code for code in sorted(drawings)]
    builder = FontBuilder(UNITS_PER_EM, isTTF=True)
    builder.setupGlyphOrder(order)
    builder.setupCharacterMap({code: "uni%04X" % code for code in drawings})
    glyphs = {}
    advances = {}
    for name, (advance, drawing) in [(".notdef", notdef())] + [("uni%04X" % c, drawings[c]) for c in sorted(drawings)]:
        glyphs[name] = glyph_from(drawing)
        advances[name] = advance
    builder.setupGlyf(glyphs)
    glyf = builder.font["glyf"]
    metrics = {}
    for name in order:
        glyph = glyf[name]
        metrics[name] = (advances[name], getattr(glyph, "xMin", 0) if glyph.numberOfContours else 0)
    builder.setupHorizontalMetrics(metrics)
    builder.setupHorizontalHeader(ascent=ASCENT, descent=-DESCENT, lineGap=0)
    builder.setupNameTable({
        "familyName": FAMILY,
        "styleName": "Regular",
        "uniqueFontIdentifier": FAMILY + " " + VERSION,
        "fullName": FAMILY,
        "psName": FAMILY,
        "version": "Version " + VERSION,
        "copyright": "Drawn for this program; key caps and controller buttons for its controls page.",
    })
    builder.setupOS2(sTypoAscender=ASCENT, sTypoDescender=-DESCENT, sTypoLineGap=0, usWinAscent=ASCENT,
                     usWinDescent=DESCENT, usWeightClass=400, achVendID="NONE", fsType=0)
    builder.setupPost(keepGlyphNames=False)
    builder.setupHead(unitsPerEm=UNITS_PER_EM, created=FIXED_TIMESTAMP, modified=FIXED_TIMESTAMP,
                      fontRevision=float(VERSION))
    builder.font.recalcTimestamp = False
    builder.save(path)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.stderr.write("usage: build.py OUTPUT.ttf\n")
        sys.exit(2)
    build(sys.argv[1])
