#!/usr/bin/env python3
"""Draws the program's icon, the training-system picture of the toolbar (a graduation cap), in the sizes that
desktops ask for, as RGBA PNG files of the hicolor icon theme's layout:

    OUTDIR/hicolor/NxN/apps/korvane-training.png    for N in 16, 22, 24, 32, 48, 64, 128, 256

The shapes are those of app/toolbar/make_toolbar_gifs.py, drawn on a 48-unit square scaled to each size. Each
pixel's alpha is the part of it that the shapes cover (supersampled), its colour theirs, so the icon sits on
any background. Standard library only:

    python3 app/icons/make_icons.py [OUTDIR]
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "toolbar"))
import make_toolbar_gifs as toolbar  # noqa: E402

SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
NAME = "korvane-training.png"


def samples_for(size):
    """Supersamples per pixel side: finer for the small sizes, where every pixel shows."""
    return 8 if size <= 64 else 4


def render(layers, size):
    """Answers size x size RGBA pixels."""
    scale = toolbar.SIZE / size
    samples = samples_for(size)
    step = 1.0 / samples
    out = bytearray()
    for py in range(size):
        out.append(0)  # PNG filter type 0 for the row
        for px in range(size):
            total = [0.0, 0.0, 0.0]
            covered = 0
            for sy in range(samples):
                y = (py + (sy + 0.5) * step) * scale
                for sx in range(samples):
                    x = (px + (sx + 0.5) * step) * scale
                    for shape, paint in reversed(layers):
                        if shape(x, y):
                            c = paint(x, y)
                            total[0] += c[0]
                            total[1] += c[1]
                            total[2] += c[2]
                            covered += 1
                            break
            if covered == 0:
                out += b"\0\0\0\0"
                continue
            out += bytes(int(round(total[k] / covered)) for k in range(3))
            out.append(int(round(255 * covered / (samples * samples))))
    return bytes(out)


def png(size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    # IHDR: width, height, bit depth 8, colour type 6 (RGBA), deflate, filter 0, no interlace.
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) +
            chunk(b"IEND", b""))


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    layers = toolbar.training_system()
    for size in SIZES:
        folder = os.path.join(outdir, "hicolor", "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, NAME)
        with open(path, "wb") as f:
            f.write(png(size, render(layers, size)))
        print(path)


if __name__ == "__main__":
    main()
