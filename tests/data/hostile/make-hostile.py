#!/usr/bin/env python3
"""Writes the small hostile GIF files of this folder (README.md says why each
is there). The big cases (a 16 MB comment, 100,000 extension-only frames,
every truncation of a valid file) are built by tests/gif/HostileTest.cpp at
test time instead of being kept here.

Run from anywhere: python3 tests/data/hostile/make-hostile.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def header(width, height, gct_bits=None, version=b"89a"):
    # Signature and version (6), Logical Screen Descriptor (7), global table.
    packed = 0 if gct_bits is None else 0x80 | 0x70 | (gct_bits - 1)
    out = b"GIF" + version + struct.pack("<HHBBB", width, height, packed, 0, 0)
    if gct_bits is not None:
        out += bytes(i * 255 // ((1 << gct_bits) - 1) for i in range(1 << gct_bits) for _ in range(3))
    return out


def descriptor(left, top, width, height, packed=0):
    return b"\x2c" + struct.pack("<HHHHB", left, top, width, height, packed)


def pack_codes(codes):
    """codes: (code, width) pairs, packed least significant bit first."""
    acc = 0
    nbits = 0
    out = bytearray()
    for code, width in codes:
        acc |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def sub_blocks(data, terminator=True):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    if terminator:
        out.append(0)
    return bytes(out)


def image_data(min_code_size, codes):
    return bytes([min_code_size]) + sub_blocks(pack_codes(codes))


def gce(transparent=None, delay=0):
    flags = 0 if transparent is None else 1
    return b"\x21\xf9\x04" + struct.pack("<BHB", flags, delay, transparent or 0) + b"\x00"


TRAILER = b"\x3b"


def valid():
    # 4 x 2, minimum code size 2: clear, 1, 6 (= next free: "1 1"), 2, 3, 2, end.
    codes = [(4, 3), (1, 3), (6, 3), (2, 3), (3, 3), (2, 3), (5, 3)]
    # Two frames, the second interlaced and transparent, after a loop extension.
    loop = b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    frame2 = gce(transparent=3, delay=10) + descriptor(1, 0, 2, 2, 0x40) + image_data(2, [(4, 3), (3, 3), (0, 3), (1, 3), (2, 3), (5, 3)])
    return header(4, 2, 2) + loop + descriptor(0, 0, 4, 2) + image_data(2, codes) + frame2 + TRAILER


def codes_past_table():
    # Minimum code size 8 and no clear code after the first: the table fills
    # up to 4096 entries and 600 more codes arrive at 12 bits, the last ones
    # equal to 4095 while nothing more can be added.
    codes = [(256, 9)]
    next_free = 258
    width = 9
    for i in range(4000):
        codes.append((i % 256, width))
        if i > 0 and next_free < 4096:
            next_free += 1
            if next_free >= (1 << width) and width < 12:
                width += 1
    codes += [(4095, 12)] * 100 + [(257, 12)]
    return header(64, 64, 8) + descriptor(0, 0, 64, 64) + image_data(8, codes) + TRAILER


def code_above_next_free():
    # After clear and 1 the next free code is 6; 7 lies beyond it.
    codes = [(4, 3), (1, 3), (7, 3), (7, 3), (7, 4), (5, 4)]
    return header(8, 8, 2) + descriptor(0, 0, 8, 8) + image_data(2, codes) + TRAILER


def code_size_11_top_code():
    # Minimum code size 11: codes start 12 bits wide, next free is 2050 and
    # 4095 lies far beyond it.
    codes = [(2048, 12), (1, 12), (4095, 12), (4094, 12), (2049, 12)]
    return header(8, 8, 2) + descriptor(0, 0, 8, 8) + image_data(11, codes) + TRAILER


def string_longer_than_frame():
    # A 3 x 1 frame whose last code expands to a string of 4 pixels: the
    # string outruns the frame and what is left of it is dropped.
    codes = [(4, 3), (1, 3), (6, 3), (7, 3), (5, 4)]
    return header(3, 1, 2) + descriptor(0, 0, 3, 1) + image_data(2, codes) + TRAILER


def minimum_code_size(size):
    # Codes as wide as the size asks, at most 12 bits: clear, 0, 1, end.
    width = min(size + 1, 12)
    clear = (1 << size) if size < 12 else 0
    codes = [(clear & 0xFFF, width), (0, width), (1, width), ((clear + 1) & 0xFFF, width)]
    return header(4, 4, 2) + descriptor(0, 0, 4, 4) + image_data(size & 0xFF, codes) + TRAILER


def outside_screen():
    # A 4 x 4 screen and a frame at (65530, 65530), partly beyond 16-bit space.
    codes = [(4, 3), (1, 3), (2, 3), (5, 3)]
    return header(4, 4, 2) + descriptor(65530, 65530, 10, 10) + image_data(2, codes) + TRAILER


def zero_sized(screen):
    # A frame 0 wide: it takes the logical screen size, itself 0 in one file.
    codes = [(4, 3), (1, 3), (5, 3)]
    return header(screen, screen, 2) + descriptor(0, 0, 0, 7) + image_data(2, codes) + TRAILER


def no_colour_table():
    codes = [(4, 3), (1, 3), (2, 3), (5, 3)]
    return header(2, 2) + descriptor(0, 0, 2, 2) + image_data(2, codes) + TRAILER


def loop_cut():
    # The loop extension stops inside its data sub-block, and so does the stream.
    return header(2, 2, 2) + b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x05"


def loop_cut_before_size():
    # The stream ends where the loop extension's next sub-block size belongs.
    return header(2, 2, 2) + b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x05\x00"[:-1]


def sub_block_past_end():
    # A sub-block of 200 bytes announced with only 3 left in the stream.
    return header(4, 4, 2) + descriptor(0, 0, 4, 4) + b"\x02\xc8" + pack_codes([(4, 3), (1, 3), (1, 3), (1, 3), (1, 3), (1, 3)])


def comment_past_end():
    # A comment sub-block longer than what follows it.
    return header(2, 2, 2) + b"\x21\xfe\xf0abc"


def decompression_bomb():
    # A few dozen bytes declaring a 65535 x 65535 frame: 4 GiB of indices.
    return header(65535, 65535, 1) + descriptor(0, 0, 65535, 65535) + image_data(2, [(4, 3), (5, 3)]) + TRAILER


def bomb_by_zero_size():
    # A zero-sized frame takes the 65535 x 65535 logical screen's size.
    return header(65535, 65535, 1) + descriptor(0, 0, 0, 0) + image_data(2, [(4, 3), (5, 3)]) + TRAILER


def wide_frame():
    # 65535 x 1: a valid frame, small in bytes, wider than a .bmp may be.
    return header(65535, 1, 1) + descriptor(0, 0, 65535, 1) + image_data(2, [(4, 3), (1, 3), (5, 3)]) + TRAILER


def large_screen(frames):
    # A 20000 x 20000 logical screen around 1 x 1 frames: 47 bytes for one
    # frame, and a screen that drawing would allocate at 1.6 GB a bitmap.
    codes = [(4, 3), (1, 3), (5, 3)]
    out = header(20000, 20000, 1)
    for _ in range(frames):
        out += descriptor(0, 0, 1, 1) + image_data(2, codes)
    return out + TRAILER


def gce_before_zero():
    # A Graphic Control Extension, a stray zero byte, then its image.
    codes = [(4, 3), (1, 3), (5, 3)]
    return header(1, 1, 1) + gce(transparent=0) + b"\x00" + descriptor(0, 0, 1, 1) + image_data(2, codes) + TRAILER


def local_table_cut():
    # A local colour table of 256 entries of which 10 bytes are there.
    return header(2, 2) + descriptor(0, 0, 2, 2, 0x87) + bytes(10)


def unknown_block():
    codes = [(4, 3), (1, 3), (5, 3)]
    return header(1, 1, 1) + descriptor(0, 0, 1, 1) + image_data(2, codes) + b"\x99" + TRAILER


def netscape_block_13():
    # Fuzzer: a "NETSCAPE2.0" application block of 13 bytes whose data are no
    # loop block. Held as unrecognised, it was written back as a standard loop
    # block that reading then refused.
    return header(2, 2, 2) + b"\x21\xff\x0dNETSCAPE2.0\xee\xee\x01\x01\x00" + TRAILER


def netscape_block_13_loop():
    # The same long block with a proper loop count of 5.
    return header(2, 2, 2) + b"\x21\xff\x0dNETSCAPE2.0\xee\xee\x03\x01\x05\x00\x00" + TRAILER


def netscape_block_255():
    # Fuzzer: a "NETSCAPE2.0" block of 255 bytes, whose bytes after the
    # identifier look like a long sub-block again; then data that are no loop block.
    return header(2, 2, 2) + b"\x21\xff\xffNETSCAPE2.0" + b"\xff" * 244 + b"\x01\x01\x00" + TRAILER


def unknown_extension_past_end():
    # An extension of a label nobody registered is passed over by its
    # sub-blocks; its second one is longer than the rest of the stream.
    return header(2, 2, 2) + b"\x21\xf0\x03abc\xf0xyz"


def short_app_block():
    # An Application Extension whose block size is 4, too short for an
    # identifier, with one data sub-block: kept as an unknown block before the image.
    codes = [(4, 3), (1, 3), (5, 3)]
    app = b"\x21\xff\x04MBPW\x02xy\x00"
    return header(1, 1, 1) + gce(transparent=0) + app + descriptor(0, 0, 1, 1) + image_data(2, codes) + TRAILER


FILES = {
    "valid.gif": valid,
    "codes-past-table.gif": codes_past_table,
    "code-above-next-free.gif": code_above_next_free,
    "code-size-11-top-code.gif": code_size_11_top_code,
    "string-longer-than-frame.gif": string_longer_than_frame,
    "min-code-size-0.gif": lambda: minimum_code_size(0),
    "min-code-size-1.gif": lambda: minimum_code_size(1),
    "min-code-size-9.gif": lambda: minimum_code_size(9),
    "min-code-size-11.gif": lambda: minimum_code_size(11),
    "min-code-size-12.gif": lambda: minimum_code_size(12),
    "min-code-size-255.gif": lambda: minimum_code_size(255),
    "frame-outside-screen.gif": outside_screen,
    "zero-sized-frame.gif": lambda: zero_sized(5),
    "zero-sized-frame-zero-screen.gif": lambda: zero_sized(0),
    "no-colour-table.gif": no_colour_table,
    "loop-cut-in-data.gif": loop_cut,
    "loop-cut-before-size.gif": loop_cut_before_size,
    "sub-block-past-end.gif": sub_block_past_end,
    "comment-past-end.gif": comment_past_end,
    "bomb-65535-frame.gif": decompression_bomb,
    "bomb-zero-size-frame.gif": bomb_by_zero_size,
    "wide-65535x1-frame.gif": wide_frame,
    "screen-20000-one-frame.gif": lambda: large_screen(1),
    "screen-20000-two-frames.gif": lambda: large_screen(2),
    "gce-before-zero-byte.gif": gce_before_zero,
    "local-table-cut.gif": local_table_cut,
    "unknown-block.gif": unknown_block,
    "netscape-block-13-bad-data.gif": netscape_block_13,
    "netscape-block-13-loop.gif": netscape_block_13_loop,
    "netscape-block-255.gif": netscape_block_255,
    "unknown-extension-past-end.gif": unknown_extension_past_end,
    "short-app-block.gif": short_app_block,
}

if __name__ == "__main__":
    for name, build in FILES.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(build())
