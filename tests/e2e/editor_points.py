#!/usr/bin/env python3
"""Finds points of the editor in a screenshot (binary PPM on stdin) and prints
them as shell assignments: the editor's bounds (its window colour), the three
page buttons (the shown page's button is the widest run of the accent colour
below the waveform strip) and the centre of the GRAIN card's Position knob.
With the argument "store" it prints the editor's bounds and the centres of the
four scene store buttons instead (the MORPH tab must show). With "display" it
prints the bounds of track 1's display: the first of the four track displays
stacked at the editor's left edge with 3 pixels of window between them.
Usage: editor_points.py [store|display] < shot.ppm"""
import sys

data = sys.stdin.buffer.read()
# P6 header: magic, width, height, maxval, each separated by whitespace.
fields, pos = [], 0
while len(fields) < 4:
    while data[pos:pos + 1].isspace():
        pos += 1
    if data[pos:pos + 1] == b"#":
        while data[pos:pos + 1] != b"\n":
            pos += 1
        continue
    start = pos
    while not data[pos:pos + 1].isspace():
        pos += 1
    fields.append(data[start:pos])
pos += 1
width, height = int(fields[1]), int(fields[2])
pixels = data[pos:]


def rgb(x, y):
    i = (y * width + x) * 3
    return pixels[i], pixels[i + 1], pixels[i + 2]


def near(c, ref, tol=6):
    return all(abs(a - b) <= tol for a, b in zip(c, ref))


# The window colour 0xFFF2EFEA one face step darker, as the dim layer draws the face.
WINDOW = (212, 209, 204)
ACCENT = (0xFF, 0x9A, 0x3C)

# The editor's bounds: the bounding box of its window colour.
xs, ys = [], []
for y in range(0, height, 2):
    row_hits = [x for x in range(0, width, 2) if near(rgb(x, y), WINDOW, 2)]
    if len(row_hits) > 20:
        xs += [row_hits[0], row_hits[-1]]
        ys.append(y)
if not ys:
    sys.exit("no editor background found")
ex, ey, er, eb = min(xs), min(ys), max(xs), max(ys)

if sys.argv[1:] == ["display"]:
    # Runs of non-window pixels down a column just inside the displays' left
    # edge (the editor places them 7 pixels in); four runs parted by gaps of
    # 3 pixels are the displays, the first of them the tallest: track 1's.
    column = ex + 10
    runs, start = [], None
    for y in range(ey, eb + 2):
        inside = y <= eb and not near(rgb(column, y), WINDOW, 2)
        if inside and start is None:
            start = y
        elif not inside and start is not None:
            runs.append((start, y - 1))
            start = None
    for i in range(len(runs) - 3):
        group = runs[i:i + 4]
        gaps = [group[k + 1][0] - group[k][1] - 1 for k in range(3)]
        heights = [b - a + 1 for a, b in group]
        if all(2 <= g <= 4 for g in gaps) and heights[0] >= 60 and heights[0] == max(heights):
            top, bottom = group[0]
            break
    else:
        sys.exit("no track displays found")
    # The right edge: where the window shows again along a row of the display
    # (the master view sits 3 pixels to its right).
    row = top + (bottom - top) // 2
    right = column
    while right + 3 < er and not all(near(rgb(right + k, row), WINDOW, 2) for k in range(1, 4)):
        right += 1
    left = column
    while left > ex and not near(rgb(left - 1, row), WINDOW, 2):
        left -= 1
    print(f"display_x={left} display_y={top} display_w={right - left + 1} display_h={bottom - top + 1}")
    sys.exit(0)

if sys.argv[1:] == ["store"]:
    # The scene store buttons "Store A" to "Store D", when the MORPH tab shows:
    # rows holding four runs of their outline colour (0xFF78481C as the
    # look-and-feel draws it: darker along the bottom edge, blended along the
    # top), one per button; the first and last such rows are the edges.
    OUTLINES = ((0x5B, 0x30, 0x02), (0x72, 0x52, 0x2F))
    edges = {}
    for y in range(ey, eb):
        runs, run = [], 0
        for x in range(ex, er + 1):
            if x < er and any(near(rgb(x, y), c, 14) for c in OUTLINES):
                run += 1
            else:
                if run >= 50:
                    runs.append((x - run, run))
                run = 0
        if len(runs) == 4:
            edges[y] = runs
    if not edges:
        sys.exit("no scene store buttons found")
    top = min(edges)
    bottom = max(y for y in edges if y - top < 60)
    names = "abcd"
    print(" ".join(f"store_{names[i]}_x={x + w // 2}" for i, (x, w) in enumerate(edges[top]))
          + f" store_y={(top + bottom) // 2} store_w={edges[top][0][1]}")
    sys.exit(0)

# The shown page's button: the longest accent run in the lower half.
best = (0, 0, 0)
for y in range(ey + (eb - ey) // 3, eb):
    run = 0
    for x in range(ex, er):
        if near(rgb(x, y), ACCENT, 10):
            run += 1
            if run > best[0]:
                best = (run, x - run + 1, y)
        else:
            run = 0
run, bx, by = best
if run < 60:
    sys.exit("no page button found")
# Its top edge: walk up while the accent holds.
top = by
while top > ey and near(rgb(bx + run // 2, top - 1), ACCENT, 10):
    top -= 1
bottom = by
while bottom < eb and near(rgb(bx + run // 2, bottom + 1), ACCENT, 10):
    bottom += 1
print(f"editor_x={ex} editor_y={ey} editor_w={er - ex + 1} editor_h={eb - ey + 1}")
print(f"page_w={run} page_y={(top + bottom) // 2} content_top={top}")
print(f"fx_x={bx + run // 2} modulation_x={bx + run + run // 2} sequence_x={bx + 2 * run + run // 2}")

# GRAIN card, row 1, column 4: the Position knob. The cards start 7 pixels in.
content_width = (er - ex + 1) - 14
left_column = (content_width - 3) // 2
c = left_column // 11
print(f"knob_x={ex + 7 + 3 * c + 2 + (c - 4) // 2} knob_y={top + 36}")

