#!/usr/bin/env python3
"""Draws UpdateTalmo's application icon, a 32 x 32 picture in the 16 standard
colours: a database drum with a green arrow coming down into it. Writes it as XPM
to resources/updatetalmo/updatetalmo.xpm (run again after changing the drawing)."""
import math
import pathlib

SIZE = 32
# The 16-colour palette; '.' stays transparent.
PALETTE = {
    ".": "None", "k": "#000000", "r": "#800000", "g": "#008000", "o": "#808000",
    "b": "#000080", "m": "#800080", "c": "#008080", "s": "#C0C0C0", "d": "#808080",
    "R": "#FF0000", "G": "#00FF00", "Y": "#FFFF00", "B": "#0000FF", "M": "#FF00FF",
    "C": "#00FFFF", "w": "#FFFFFF",
}

grid = [["."] * SIZE for _ in range(SIZE)]


def put(x, y, colour):
    if 0 <= x < SIZE and 0 <= y < SIZE:
        grid[y][x] = colour


def inside_ellipse(x, y, cx, cy, rx, ry):
    return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


# The drum: a body between two ellipses, shaded from light at the left to dark.
CX, RX, RY, TOP, BOTTOM = 13.5, 11.5, 3.6, 13.0, 26.0
for y in range(SIZE):
    for x in range(SIZE):
        px, py = x + 0.5, y + 0.5
        in_body = abs(px - CX) <= RX and TOP <= py <= BOTTOM
        if in_body or inside_ellipse(px, py, CX, BOTTOM, RX, RY):
            shade = (px - (CX - RX)) / (2 * RX)
            put(x, y, "C" if shade < 0.25 else "c" if shade < 0.8 else "b")
# Bands between the drum's layers.
for band in (17.5, 22.0):
    for x in range(SIZE):
        px = x + 0.5
        if abs(px - CX) < RX:
            y = int(band + RY * math.sqrt(max(0.0, 1 - ((px - CX) / RX) ** 2)))
            put(x, y, "b")
# The top face, lighter, with its rim.
for y in range(SIZE):
    for x in range(SIZE):
        px, py = x + 0.5, y + 0.5
        if inside_ellipse(px, py, CX, TOP, RX, RY):
            put(x, y, "w" if inside_ellipse(px, py, CX - 2, TOP - 0.5, RX - 5, RY - 1.6) else "C")
# Outline of the whole drum.
outline = []
for y in range(SIZE):
    for x in range(SIZE):
        if grid[y][x] == ".":
            continue
        for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
            nx, ny = x + dx, y + dy
            if not (0 <= nx < SIZE and 0 <= ny < SIZE) or grid[ny][nx] == ".":
                outline.append((x, y))
                break
for x, y in outline:
    put(x, y, "k")

# The arrow: a shaft and a head pointing down into the drum's top.
ARROW_X = 24
for y in range(1, 12):
    for x in range(ARROW_X - 2, ARROW_X + 2):
        put(x, y, "G" if x < ARROW_X else "g")
for row in range(7):
    y = 11 + row
    half = 6 - row
    for x in range(ARROW_X - half - 1, ARROW_X + half + 1):
        put(x, y, "G" if x < ARROW_X else "g")
for y in range(SIZE):
    for x in range(SIZE):
        if grid[y][x] in "Gg":
            for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                nx, ny = x + dx, y + dy
                if 0 <= nx < SIZE and 0 <= ny < SIZE and grid[ny][nx] not in "Ggk":
                    grid[ny][nx] = "K"
for y in range(SIZE):
    for x in range(SIZE):
        if grid[y][x] == "K":
            grid[y][x] = "k"

used = sorted({c for row in grid for c in row})
assert len(used) <= 17, "16 colours and transparency at most"
lines = ['/* XPM */', 'static const char *updatetalmo[] = {',
         f'"{SIZE} {SIZE} {len(used)} 1",']
lines += [f'"{c} c {PALETTE[c]}",' for c in used]
lines += [f'"{"".join(row)}",' for row in grid]
lines[-1] = lines[-1].rstrip(",")
lines.append("};")
target = pathlib.Path(__file__).resolve().parent.parent / "resources/updatetalmo/updatetalmo.xpm"
target.write_text("\n".join(lines) + "\n")
