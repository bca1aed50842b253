#!/usr/bin/env python3
"""Draws a kalvoset screen dump as an SVG picture.

    screenshot.py DUMP SVG

DUMP is the 4004-byte file that kalvoset writes when KALVOSET_SCREEN_DUMP
names it: 80x25 cells of (code page 437 character, attribute), then cursor
column, cursor row, foreground and background. The SVG shows the cells in
the VGA's 16 colours; characters are Unicode text in a monospace font, while
block elements and single box lines are drawn as shapes, so that bars and
boxes join up whatever font the viewer has.
"""

import sys
from xml.sax.saxutils import escape

COLUMNS, ROWS = 80, 25
CELL_W, CELL_H = 9, 18
FONT_SIZE = 15

# The VGA's default palette; colour 6 is brown.
PALETTE = [
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF",
]

# Codes 1 to 31 and 127 are the PC's graphic glyphs, not controls; Python's
# cp437 codec gives controls there, so they are listed here.
LOW_GLYPHS = (" \u263A\u263B\u2665\u2666\u2663\u2660\u2022\u25D8\u25CB\u25D9\u2642\u2640\u266A"
              "\u266B\u263C\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC\u21A8\u2191\u2193\u2192"
              "\u2190\u221F\u2194\u25B2\u25BC")


def glyph(code):
    if code < 32:
        return LOW_GLYPHS[code]
    if code == 127:
        return "\u2302"
    if code == 255:
        return " "
    return bytes([code]).decode("cp437")


# Block elements as rectangles: (x, y, width, height) in fractions of a cell.
BLOCKS = {
    219: (0, 0, 1, 1),      # full block
    220: (0, 0.5, 1, 0.5),  # lower half
    221: (0, 0, 0.5, 1),    # left half
    222: (0.5, 0, 0.5, 1),  # right half
    223: (0, 0, 1, 0.5),    # upper half
}

# Single box lines as the cell edges they reach from its centre:
# (left, right, up, down).
LINES = {
    179: (0, 0, 1, 1), 196: (1, 1, 0, 0), 218: (0, 1, 0, 1), 191: (1, 0, 0, 1),
    192: (0, 1, 1, 0), 217: (1, 0, 1, 0), 195: (0, 1, 1, 1), 180: (1, 0, 1, 1),
    194: (1, 1, 0, 1), 193: (1, 1, 1, 0), 197: (1, 1, 1, 1),
}


def colours(attribute):
    return PALETTE[attribute & 0x0F], PALETTE[(attribute >> 4) & 0x07]


def svg_of(dump):
    cells = [[(dump[(r * COLUMNS + c) * 2], dump[(r * COLUMNS + c) * 2 + 1])
              for c in range(COLUMNS)] for r in range(ROWS)]
    width, height = COLUMNS * CELL_W, ROWS * CELL_H
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
           'viewBox="0 0 %d %d" role="img" aria-label="kalvoset screen">' % (width, height,
                                                                           width, height),
           '<rect width="%d" height="%d" fill="%s"/>' % (width, height, PALETTE[0])]
    # Backgrounds, one rectangle per run of equal colour in a row.
    for r, row in enumerate(cells):
        c = 0
        while c < COLUMNS:
            background = colours(row[c][1])[1]
            end = c
            while end < COLUMNS and colours(row[end][1])[1] == background:
                end += 1
            if background != PALETTE[0]:
                out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="%s"/>'
                           % (c * CELL_W, r * CELL_H, (end - c) * CELL_W, CELL_H, background))
            c = end
    # Shapes for blocks and lines, text for everything else.
    out.append('<g font-family="\'DejaVu Sans Mono\', Consolas, \'Courier New\', monospace" '
               'font-size="%d" xml:space="preserve">' % FONT_SIZE)
    for r, row in enumerate(cells):
        for c, (code, attribute) in enumerate(row):
            foreground = colours(attribute)[0]
            x, y = c * CELL_W, r * CELL_H
            if code in BLOCKS:
                bx, by, bw, bh = BLOCKS[code]
                out.append('<rect x="%g" y="%g" width="%g" height="%g" fill="%s"/>'
                           % (x + bx * CELL_W, y + by * CELL_H, bw * CELL_W, bh * CELL_H,
                              foreground))
            elif code in LINES:
                left, right, up, down = LINES[code]
                cx, cy = x + CELL_W / 2, y + CELL_H / 2
                path = []
                if left or right:
                    path.append("M%g %gH%g" % (x if left else cx, cy, x + CELL_W if right else cx))
                if up or down:
                    path.append("M%g %gV%g" % (cx, y if up else cy, y + CELL_H if down else cy))
                out.append('<path d="%s" stroke="%s" stroke-width="1.5" fill="none"/>'
                           % ("".join(path), foreground))
            else:
                text = glyph(code)
                if text.strip():
                    out.append('<text x="%g" y="%g" fill="%s">%s</text>'
                               % (x, y + CELL_H * 0.75, foreground, escape(text)))
    out.append("</g>")
    # The cursor as the PC showed it: a line at the bottom of its cell.
    column, row = dump[4000], dump[4001]
    if 1 <= column <= COLUMNS and 1 <= row <= ROWS:
        out.append('<rect x="%d" y="%d" width="%d" height="2" fill="%s"/>'
                   % ((column - 1) * CELL_W, row * CELL_H - 3, CELL_W, PALETTE[dump[4002] & 0x0F]))
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as f:
        dump = f.read()
    if len(dump) != 4004:
        print("screenshot.py: %s is %d bytes, not a 4004-byte screen dump"
              % (sys.argv[1], len(dump)), file=sys.stderr)
        return 1
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        f.write(svg_of(dump))
    return 0


if __name__ == "__main__":
    sys.exit(main())
