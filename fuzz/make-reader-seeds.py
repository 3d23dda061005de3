#!/usr/bin/env python3
"""Writes seed inputs for the reader fuzz targets into OUTDIR/bmp, OUTDIR/ico
and OUTDIR/metafile: small valid files that reach each path of the .bmp reader
(every depth, run-length runs, absolute runs, deltas, line and bitmap ends, bit
fields, core and V4/V5 headers, top-down rows, short colour tables), of the
.ico reader (DIB images of every depth with their AND masks, a 32-bit image
without its mask, a PNG image, entries that share an image) and of the stored
metafile (every record kind, graphics of every class, a metafile inside one).

Usage: make-reader-seeds.py OUTDIR
"""
import os
import struct
import sys
import zlib


def bmp(width, height, bits, compression, table, pixels, header_size=40, colors_used=0, masks=b"",
        image_size=None):
    info = struct.pack("<IiiHHIIiiII", header_size, width, height, 1, bits, compression,
                       len(pixels) if image_size is None else image_size, 2835, 2835, colors_used, 0)
    if header_size > 40:
        info += masks.ljust(header_size - 40, b"\0")[: header_size - 40]
        extra = b""
    else:
        extra = masks
    offset = 14 + len(info) + len(extra) + len(table)
    head = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    return head + info + extra + table + pixels


def core_bmp(width, height, bits, table, pixels):
    info = struct.pack("<IHHHH", 12, width, height, 1, bits)
    offset = 14 + 12 + len(table)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + table + pixels


def gray_table(count):
    return b"".join(bytes((i * 255 // max(count - 1, 1),) * 3 + (0,)) for i in range(count))


def rows(width, height, bits, value=lambda x, y: x + y):
    stride = (width * bits + 31) // 32 * 4
    out = bytearray()
    for y in range(height):
        row = bytearray(stride)
        for x in range(width):
            v = value(x, y)
            if bits == 1:
                row[x >> 3] |= (v & 1) << (7 - (x & 7))
            elif bits == 4:
                row[x >> 1] |= (v & 15) << (0 if x & 1 else 4)
            elif bits == 8:
                row[x] = v & 255
            else:
                n = bits // 8
                row[x * n:(x + 1) * n] = (v * 0x10203 & (1 << bits) - 1).to_bytes(n, "little")
        out += row
    return bytes(out)


def bmp_seeds():
    seeds = {}
    for bits in (1, 4, 8):
        seeds[f"indexed-{bits}.bmp"] = bmp(5, 3, bits, 0, gray_table(1 << bits), rows(5, 3, bits))
    seeds["indexed-8-short-table.bmp"] = bmp(5, 3, 8, 0, gray_table(3), rows(5, 3, 8, lambda x, y: x % 3), colors_used=3)
    seeds["rgb-16.bmp"] = bmp(5, 3, 16, 0, b"", rows(5, 3, 16))
    seeds["rgb-24-top-down.bmp"] = bmp(5, -3, 24, 0, b"", rows(5, 3, 24))
    seeds["rgb-32.bmp"] = bmp(5, 3, 32, 0, b"", rows(5, 3, 32))
    seeds["bitfields-565.bmp"] = bmp(5, 3, 16, 3, b"", rows(5, 3, 16), masks=struct.pack("<III", 0xF800, 0x07E0, 0x1F))
    seeds["bitfields-32-v4.bmp"] = bmp(5, 3, 32, 3, b"", rows(5, 3, 32), header_size=108,
                                       masks=struct.pack("<IIII", 0xFF0000, 0xFF00, 0xFF, 0xFF000000))
    seeds["rgb-24-v5.bmp"] = bmp(5, 3, 24, 0, b"", rows(5, 3, 24), header_size=124)
    seeds["core-4.bmp"] = core_bmp(5, 3, 4, b"".join(bytes((i * 17,) * 3) for i in range(16)), rows(5, 3, 4))
    # RLE8: a run, an odd absolute run (padded), a delta, line ends, the end.
    rle8 = bytes([3, 1, 0, 3, 4, 5, 6, 0, 0, 0,
                  0, 2, 2, 0, 2, 7, 0, 0,
                  8, 2, 0, 0,
                  0, 1])
    seeds["rle8.bmp"] = bmp(8, 4, 8, 1, gray_table(16), rle8, colors_used=16)
    seeds["rle8-no-image-size.bmp"] = bmp(8, 4, 8, 1, gray_table(16), rle8, colors_used=16, image_size=0)
    seeds["rle8-runs-past-the-row.bmp"] = bmp(3, 2, 8, 1, gray_table(16), bytes([255, 9, 255, 9, 0, 2, 5, 1, 4, 3]),
                                              colors_used=16)
    rle4 = bytes([4, 0x12, 0, 5, 0x34, 0x56, 0x70, 0, 0, 0,
                  0, 2, 1, 1, 3, 0xAB, 0, 0,
                  0, 1])
    seeds["rle4.bmp"] = bmp(8, 4, 4, 2, gray_table(16), rle4)
    return seeds


def dib_image(width, height, bits, value=lambda x, y: x + y, mask=lambda x, y: (x + y) % 3 == 0, with_mask=True):
    table = gray_table(1 << bits) if bits <= 8 else b""
    info = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, bits, 0, 0, 0, 0, 0, 0)
    and_rows = rows(width, height, 1, lambda x, y: 1 if mask(x, y) else 0) if with_mask else b""
    return info + table + rows(width, height, bits, value) + and_rows


def png_image(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + b"".join(bytes((x * 40 & 255, y * 40 & 255, 128, 255 if (x + y) % 2 else 0))
                                     for x in range(width)) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def ico(images, named=None):
    """images: (data, width, height, bits); named: entry i names images[named[i]]."""
    named = list(range(len(images))) if named is None else named
    out = struct.pack("<HHH", 0, 1, len(named))
    offset = 6 + 16 * len(named)
    offsets = []
    for data, *_ in images:
        offsets.append(offset)
        offset += len(data)
    for index in named:
        data, width, height, bits = images[index]
        out += struct.pack("<BBBBHHII", width & 255, height & 255, 0, 0, 1, bits, len(data), offsets[index])
    return out + b"".join(data for data, *_ in images)


def ico_seeds():
    seeds = {}
    for bits in (1, 4, 8, 24, 32):
        seeds[f"dib-{bits}.ico"] = ico([(dib_image(5, 3, bits), 5, 3, bits)])
    seeds["dib-32-without-mask.ico"] = ico([(dib_image(4, 4, 32, with_mask=False), 4, 4, 32)])
    seeds["png.ico"] = ico([(png_image(4, 3), 4, 3, 32)])
    seeds["sizes.ico"] = ico([(dib_image(2, 2, 4), 2, 2, 4), (dib_image(6, 6, 8), 6, 6, 8), (png_image(6, 6), 6, 6, 32)])
    seeds["shared-entries.ico"] = ico([(dib_image(3, 3, 24), 3, 3, 24), (png_image(2, 2), 2, 2, 32)], [0, 1, 0, 0, 1])
    return seeds


def metafile(width, height, records):
    return b"KVMF" + struct.pack("<HHiiI", 1, 0, width, height, len(records)) + b"".join(records)


def rect_record(kind, rect, color):
    return bytes([kind]) + struct.pack("<iiiiI", *rect, color)


def polygon(color, points):
    return bytes([3]) + struct.pack("<II", color, len(points)) + b"".join(struct.pack("<ii", *p) for p in points)


def pixel(x, y, color):
    return bytes([4]) + struct.pack("<iiI", x, y, color)


def graphic(rect, name, data):
    return bytes([5]) + struct.pack("<iiii", *rect) + bytes([len(name)]) + name + struct.pack("<I", len(data)) + data


def metafile_seeds():
    shapes = [rect_record(1, (0, 0, 8, 6), 0x0000FF), rect_record(2, (1, 1, 7, 5), 0x00FF00),
              polygon(0xFF0000, [(0, 0), (7, 2), (3, 5)]), pixel(4, 4, 0xFFFFFF)]
    seeds = {"shapes.kvmf": metafile(8, 6, shapes)}
    rle = bmp_seeds()["rle8.bmp"]
    seeds["graphics.kvmf"] = metafile(16, 16, [
        graphic((0, 0, 8, 4), b"TBitmap", rle),
        graphic((8, 8, 16, 16), b"TIcon", ico_seeds()["sizes.ico"]),
        graphic((-4, -4, 20, 20), b"TMetafile", seeds["shapes.kvmf"]),
    ])
    seeds["nested.kvmf"] = metafile(4, 4, [graphic((0, 0, 4, 4), b"TMetafile", seeds["graphics.kvmf"])])
    seeds["far-coordinates.kvmf"] = metafile(32768, 1, [rect_record(1, (-2**31, -2**31, 2**31 - 1, 2**31 - 1), 1),
                                                        pixel(2**31 - 2, -2**31, 2)])
    return seeds


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    for folder, seeds in (("bmp", bmp_seeds()), ("ico", ico_seeds()), ("metafile", metafile_seeds())):
        path = os.path.join(sys.argv[1], folder)
        os.makedirs(path, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(path, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
