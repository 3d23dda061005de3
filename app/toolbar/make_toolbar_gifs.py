#!/usr/bin/env python3
"""Draws the five 48x48 toolbar pictures of the main window and writes them as GIF files.

Each picture is GIF89a with a 48x48 logical screen, a 128-entry global colour table, background index 127,
one Graphic Control Extension (transparency on, index 127, delay 0), one 48x48 frame at (0, 0) without a
local table, not interlaced, LZW minimum code size 7.

The shapes are rendered with 8x8 supersampling. Edge pixels that are partly covered are blended with the
toolbar's colour (white) so that they look smooth on the panel; pixels covered less than a quarter become the
transparent index. The program's desktop icon, korvane-training.png, is the training-system picture
(Image5) with exactly the GIF's colours, its transparent index as alpha 0. Standard library only, so the
pictures can be rebuilt anywhere:

    python3 app/toolbar/make_toolbar_gifs.py [OUTDIR]
"""
import math
import os
import struct
import sys
import zlib

SIZE = 48
SAMPLES = 8                      # supersamples per pixel side
TRANSPARENT = 127                # transparent and background index
PALETTE_SIZE = 128
MIN_CODE_SIZE = 7
PANEL = (255, 255, 255)          # the toolbar panel's colour the edges blend into
COVERAGE_THRESHOLD = 0.25


# --- shapes: each answers whether a point lies inside ---------------------------------------------

def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def rounded_rect(x0, y0, x1, y1, radius):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        qx = max(x0 + radius - x, 0, x - (x1 - radius))
        qy = max(y0 + radius - y, 0, y - (y1 - radius))
        return qx * qx + qy * qy <= radius * radius
    return inside


def polygon(points):
    def inside(x, y):
        result = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result
    return inside


def segment(x0, y0, x1, y1, width):
    half = width / 2.0
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy

    def inside(x, y):
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
        px, py = x0 + t * dx - x, y0 + t * dy - y
        return px * px + py * py <= half * half
    return inside


def arc(cx, cy, r, width, start_deg, end_deg):
    """A stroke along a circle from start to end angle (degrees, clockwise from 3 o'clock, y down)."""
    half = width / 2.0

    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        if abs(d - r) > half:
            return False
        angle = math.degrees(math.atan2(y - cy, x - cx)) % 360
        span = (end_deg - start_deg) % 360
        return (angle - start_deg) % 360 <= span
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(shape, hole):
    return lambda x, y: shape(x, y) and not hole(x, y)


# --- paints ---------------------------------------------------------------------------------------

def solid(rgb):
    return lambda x, y: rgb


def vertical(top, bottom, y0, y1):
    def paint(x, y):
        t = max(0.0, min(1.0, (y - y0) / (y1 - y0)))
        return tuple(a + (b - a) * t for a, b in zip(top, bottom))
    return paint


def radial(centre, edge, cx, cy, r):
    def paint(x, y):
        t = max(0.0, min(1.0, math.hypot(x - cx, y - cy) / r))
        return tuple(a + (b - a) * t for a, b in zip(centre, edge))
    return paint


# --- the five pictures ----------------------------------------------------------------------------

NAVY = (22, 54, 112)
NAVY_LIGHT = (58, 104, 178)
GOLD = (236, 172, 32)
GOLD_DARK = (188, 124, 16)
BLUE = (40, 120, 214)
BLUE_LIGHT = (104, 176, 246)
ORANGE = (246, 142, 28)
ORANGE_LIGHT = (255, 196, 92)
GREEN = (46, 160, 72)
GREEN_LIGHT = (120, 210, 120)
TEAL = (20, 128, 148)
TEAL_LIGHT = (92, 196, 210)
WHITE = (255, 255, 255)
PAPER = (250, 250, 244)
SHADOW = (150, 150, 150)


def training_system():
    """A graduation cap with a gold tassel: the training system itself."""
    board = polygon([(3, 19), (24, 9), (45, 19), (24, 29)])
    crown = union(polygon([(12, 23), (36, 23), (36, 33), (12, 33)]), ellipse(24, 33, 12, 5))
    return [
        (ellipse(24, 41, 16, 3), solid((200, 200, 200))),
        (crown, vertical(NAVY_LIGHT, NAVY, 23, 38)),
        (board, vertical(NAVY_LIGHT, NAVY, 9, 29)),
        (polygon([(24, 12), (40, 19.5), (24, 26.5), (8, 19.5)]), vertical((84, 132, 206), NAVY_LIGHT, 12, 27)),
        (circle(24, 19, 2.2), solid(GOLD)),
        (segment(24, 19, 39, 24, 1.8), solid(GOLD)),
        (segment(39, 24, 39, 34, 1.8), solid(GOLD)),
        (polygon([(36.5, 33), (41.5, 33), (42.5, 40), (35.5, 40)]), vertical(GOLD, GOLD_DARK, 33, 40)),
    ]


def system_introduction():
    """A white "i" on a blue disc: information about the system."""
    return [
        (circle(24.5, 25.5, 21), solid((205, 205, 205))),
        (circle(24, 24, 21), radial(BLUE_LIGHT, BLUE, 18, 16, 30)),
        (arc(24, 24, 19.5, 1.2, 200, 340), solid((150, 205, 255))),
        (circle(24, 13.5, 3.4), solid(WHITE)),
        (rounded_rect(20.5, 19.5, 27.5, 37, 1.5), solid(WHITE)),
        (rounded_rect(18.5, 19.5, 27.5, 22.5, 1.0), solid(WHITE)),
        (rounded_rect(18.5, 34, 29.5, 37, 1.0), solid(WHITE)),
    ]


def help_centre():
    """A white question mark on an orange disc: the help centre."""
    return [
        (circle(24.5, 25.5, 21), solid((205, 205, 205))),
        (circle(24, 24, 21), radial(ORANGE_LIGHT, ORANGE, 18, 16, 30)),
        (arc(24, 19, 7.5, 4.6, 180, 80), solid(WHITE)),
        (segment(25.5, 26, 24, 29.5, 4.6), solid(WHITE)),
        (circle(24, 36, 3.0), solid(WHITE)),
    ]


def account_application():
    """A person with a green plus: applying for an account."""
    body = minus(ellipse(19, 42, 14, 13), polygon([(0, 41), (48, 41), (48, 48), (0, 48)]))
    return [
        (circle(19, 14, 8), vertical(NAVY_LIGHT, NAVY, 6, 22)),
        (body, vertical(NAVY_LIGHT, NAVY, 29, 41)),
        (circle(35, 32, 10.5), solid(WHITE)),
        (circle(35, 32, 9), radial(GREEN_LIGHT, GREEN, 32, 29, 12)),
        (rounded_rect(33.2, 26, 36.8, 38, 1.0), solid(WHITE)),
        (rounded_rect(29, 30.2, 41, 33.8, 1.0), solid(WHITE)),
    ]


def contact():
    """An envelope: contacting the maker."""
    outer = rounded_rect(4, 11, 44, 38, 3)
    inner = rounded_rect(6, 13, 42, 36, 1.5)
    return [
        (rounded_rect(5, 13, 45, 40, 3), solid((205, 205, 205))),
        (outer, vertical(TEAL_LIGHT, TEAL, 11, 38)),
        (inner, vertical(PAPER, (226, 238, 240), 13, 36)),
        (segment(7, 34.5, 19, 24, 1.6), solid(TEAL_LIGHT)),
        (segment(41, 34.5, 29, 24, 1.6), solid(TEAL_LIGHT)),
        (polygon([(6, 13), (42, 13), (24, 28)]), vertical(TEAL_LIGHT, TEAL, 13, 28)),
        (polygon([(9, 13), (39, 13), (24, 25)]), vertical((170, 226, 232), TEAL_LIGHT, 13, 25)),
    ]


PICTURES = [
    ("Image5", training_system),
    ("Image4", system_introduction),
    ("Image3", help_centre),
    ("Image2", account_application),
    ("Image1", contact),
]


# --- rendering, palette, GIF ----------------------------------------------------------------------

def render(layers):
    """Answers 48x48 pixels, each None (transparent) or an (r, g, b) blended with the panel colour."""
    pixels = []
    step = 1.0 / SAMPLES
    for py in range(SIZE):
        for px in range(SIZE):
            total = [0.0, 0.0, 0.0]
            covered = 0
            for sy in range(SAMPLES):
                y = py + (sy + 0.5) * step
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) * step
                    for shape, paint in reversed(layers):
                        if shape(x, y):
                            c = paint(x, y)
                            total[0] += c[0]
                            total[1] += c[1]
                            total[2] += c[2]
                            covered += 1
                            break
            coverage = covered / (SAMPLES * SAMPLES)
            if coverage < COVERAGE_THRESHOLD:
                pixels.append(None)
                continue
            rest = SAMPLES * SAMPLES - covered
            pixels.append(tuple(int(round((total[k] + PANEL[k] * rest) / (SAMPLES * SAMPLES)))
                                for k in range(3)))
    return pixels


def median_cut(colours, count):
    """Reduces a list of colours (with repeats) to at most count representative colours."""
    boxes = [list(colours)]
    while len(boxes) < count:
        # Split the box with the widest channel range that can still be split.
        best, best_range, best_channel = None, -1, 0
        for i, box in enumerate(boxes):
            if len(set(box)) < 2:
                continue
            for ch in range(3):
                values = [c[ch] for c in box]
                r = max(values) - min(values)
                if r > best_range:
                    best, best_range, best_channel = i, r, ch
        if best is None:
            break
        box = sorted(boxes.pop(best), key=lambda c: c[best_channel])
        middle = len(box) // 2
        boxes += [box[:middle], box[middle:]]
    return [tuple(int(round(sum(c[k] for c in box) / len(box))) for k in range(3)) for box in boxes if box]


def quantize(pixels):
    colours = [p for p in pixels if p is not None]
    palette = median_cut(colours, PALETTE_SIZE - 1) if colours else []
    cache = {}

    def nearest(c):
        if c not in cache:
            cache[c] = min(range(len(palette)),
                           key=lambda i: sum((palette[i][k] - c[k]) ** 2 for k in range(3)))
        return cache[c]

    indices = [TRANSPARENT if p is None else nearest(p) for p in pixels]
    table = palette + [(0, 0, 0)] * (PALETTE_SIZE - 1 - len(palette)) + [PANEL]
    return table, indices


def lzw_encode(indices, min_code_size):
    """GIF LZW: variable-width codes, least significant bit first, clear code at the start."""
    clear = 1 << min_code_size
    end = clear + 1
    out = bytearray()
    bit_buffer = 0
    bit_count = 0

    def emit(code, width):
        nonlocal bit_buffer, bit_count
        bit_buffer |= code << bit_count
        bit_count += width
        while bit_count >= 8:
            out.append(bit_buffer & 0xFF)
            bit_buffer >>= 8
            bit_count -= 8

    def reset():
        return {(i,): i for i in range(clear)}, end + 1, min_code_size + 1

    table, next_code, width = reset()
    emit(clear, width)
    current = ()
    for index in indices:
        candidate = current + (index,)
        if candidate in table:
            current = candidate
            continue
        emit(table[current], width)
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            emit(clear, width)
            table, next_code, width = reset()
        current = (index,)
    if current:
        emit(table[current], width)
    emit(end, width)
    if bit_count:
        out.append(bit_buffer & 0xFF)
    return bytes(out)


def gif_bytes(table, indices):
    out = bytearray(b"GIF89a")
    # Logical Screen Descriptor: 48x48, global table of 128 entries (0xE6), background 127, aspect 0.
    out += struct.pack("<HHBBB", SIZE, SIZE, 0xE6, TRANSPARENT, 0)
    for r, g, b in table:
        out += bytes((r, g, b))
    # Graphic Control Extension: transparency on, disposal 0, delay 0, transparent index 127.
    out += bytes((0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, TRANSPARENT, 0x00))
    # Image Descriptor at (0, 0), 48x48, no local table, not interlaced.
    out += bytes((0x2C,)) + struct.pack("<HHHHB", 0, 0, SIZE, SIZE, 0x00)
    out.append(MIN_CODE_SIZE)
    data = lzw_encode(indices, MIN_CODE_SIZE)
    for start in range(0, len(data), 255):
        chunk = data[start:start + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    out.append(0x3B)
    return bytes(out)


ICON_PICTURE = "Image5"
ICON_FILE = "korvane-training.png"


def png_bytes(table, indices):
    """48x48 RGBA PNG of the frame: each row is filter byte 0 then R, G, B, A per pixel."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)
        for index in indices[y * SIZE:(y + 1) * SIZE]:
            r, g, b = table[index]
            rows += bytes((r, g, b, 0 if index == TRANSPARENT else 255))
    # IHDR: width, height, bit depth 8, colour type 6 (RGBA), deflate, filter 0, no interlace.
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) +
            chunk(b"IEND", b""))


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(outdir, exist_ok=True)
    for name, draw in PICTURES:
        table, indices = quantize(render(draw()))
        path = os.path.join(outdir, name + ".gif")
        with open(path, "wb") as f:
            f.write(gif_bytes(table, indices))
        print(path)
        if name == ICON_PICTURE:
            icon = os.path.join(outdir, ICON_FILE)
            with open(icon, "wb") as f:
                f.write(png_bytes(table, indices))
            print(icon)


if __name__ == "__main__":
    main()
