#!/usr/bin/env python3
"""Measures what the hostile files cost: every .gif of this folder, the big
fixtures that the tests generate at test time (written again here into a
scratch folder) and the hostile fixtures of other folders, each through gifkit
as whole processes, one after another:

  load  gifkit info FILE                       (GIF files)
  draw  gifkit frames --composed FILE DIR      (every step of one pass, as the painter shows it)
  save  gifkit recode FILE OUT.gif             (GIF files)
  convert  gifkit convert FILE OUT.gif         (.bmp and .ico files: load, draw into a frame, save)

For each step it prints the outcome (ok, or the first line of the error),
the wall time and the peak resident memory of the process, as a Markdown
table (the second table of README.md). A step that passes the time limit is
killed and shown as such, and so is one that passes the address-space limit.

Usage: measure-hostile.py [--gifkit PATH] [--timeout SECONDS] [--memory-limit MB]
The default gifkit is build/tools/gifkit/gifkit of the repository.
"""
import argparse
import os
import resource
import shutil
import signal
import struct
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))


# --- Generated fixtures (the same bytes as the tests build) ------------------

def gif_header(width, height):
    # GIF89a, a logical screen with a 2-entry global table (black, white).
    return b"GIF89a" + struct.pack("<HHBBB", width, height, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff"


def empty_image(left, top, width, height):
    # Minimum code size 2, 3-bit codes clear (4), index 0, end (5) in the bytes
    # 44 01: the first pixel is 0 and the others keep the fill value, 0.
    return b"\x2c" + struct.pack("<HHHHB", left, top, width, height, 0) + b"\x02\x02\x44\x01\x00"


def netscape_loop(count=0):
    return b"\x21\xff\x0bNETSCAPE2.0\x03\x01" + struct.pack("<H", count) + b"\x00"


def control(delay=10, disposal=1):
    return b"\x21\xf9\x04" + bytes([disposal << 2]) + struct.pack("<H", delay) + b"\x00\x00"


def big_screen_three_frames():
    # The 114 bytes of tests/gif/DrawingBudgetTest.cpp: a 16384 x 16384 screen,
    # three 2 x 2 frames at (0, 0), (100, 100) and (16000, 16000) that loop for ever.
    frame = b"\x21\xf9\x04\x04\x0a\x00\x00\x00" + b"\x2c%s\x02\x00\x02\x00\x00\x02\x04%s\x0a\x00"
    red, black = b"\x8c\x31\xc6", b"\x04\x21\x84"
    out = (b"GIF89a\x00\x40\x00\x40\x80\x00\x00\x00\x00\x00\xff\x00\x00"
           + b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
           + frame % (struct.pack("<HH", 0, 0), red) + frame % (struct.pack("<HH", 100, 100), black)
           + frame % (struct.pack("<HH", 16000, 16000), red) + b"\x3b")
    assert len(out) == 114
    return out


def big_screen_200_frames():
    # 200 frames of 8 x 8 scattered over a 16000 x 16000 screen.
    out = gif_header(16000, 16000) + netscape_loop()
    for i in range(200):
        out += control(delay=2) + empty_image((i * 797) % 15990, (i * 331) % 15990, 8, 8)
    return out + b"\x3b"


def bmp(width, height, bits, compression, table, pixels):
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(pixels), 2835, 2835, 0, 0)
    offset = 14 + len(info) + len(table)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + table + pixels


def gray_table(count):
    return b"".join(bytes((i * 255 // (count - 1),) * 3 + (0,)) for i in range(count))


RUN_BYTES = 17 << 20


def rle8_endless_runs():
    # 1 x 1 RLE8 and 17 MB of runs of 255 pixels without an end of line.
    return bmp(1, 1, 8, 1, gray_table(256), b"\xff\x41" * (RUN_BYTES // 2))


def rle8_endless_deltas():
    return bmp(2, 1, 8, 1, gray_table(256), b"\x01\x07" + b"\x00\x02\xff\x00" * (RUN_BYTES // 4))


def rle4_endless_runs():
    return bmp(3, 1, 4, 2, gray_table(16), b"\xff\x12" * (RUN_BYTES // 2))


def dib_image(side):
    info = struct.pack("<IiiHHIIiiII", 40, side, 2 * side, 1, 32, 0, 0, 0, 0, 0, 0)
    return info + b"\x10\x20\x30\xff" * (side * side) + b"\0" * ((side + 31) // 32 * 4 * side)


def png_image(side):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    row = b"\0" + b"\x40\x80\xc0\xff" * side
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * side)) + chunk(b"IEND", b""))


def ico_naming_one(count, image, side):
    out = struct.pack("<HHH", 0, 1, count)
    offset = 6 + 16 * count
    entry = struct.pack("<BBBBHHII", side & 255, side & 255, 0, 0, 1, 32, len(image), offset)
    return out + entry * count + image


def sparse_gif(path):
    # A 4 GB file of holes behind a GIF header and screen.
    with open(path, "wb") as f:
        f.write(gif_header(16, 16))
        f.truncate(4 << 30)


GENERATED = [
    ("generated: rle8-endless-runs.bmp", "1 x 1 RLE8, 17 MB of `FF 41` runs without an end of line",
     lambda p: write(p, rle8_endless_runs())),
    ("generated: rle8-endless-deltas.bmp", "2 x 1 RLE8, 17 MB of deltas (255, 0)",
     lambda p: write(p, rle8_endless_deltas())),
    ("generated: rle4-endless-runs.bmp", "3 x 1 RLE4, 17 MB of runs without an end of line",
     lambda p: write(p, rle4_endless_runs())),
    ("generated: ico-65535-entries-256.ico", "65,535 entries naming one 256 x 256 DIB (1.3 MB)",
     lambda p: write(p, ico_naming_one(65535, dib_image(256), 256))),
    ("generated: ico-65535-entries-png-1024.ico", "65,535 entries naming one 1024 x 1024 PNG",
     lambda p: write(p, ico_naming_one(65535, png_image(1024), 0))),
    ("generated: ico-256-entries-256.ico", "256 entries naming one 256 x 256 DIB: the bounds exactly",
     lambda p: write(p, ico_naming_one(256, dib_image(256), 256))),
    ("generated: screen-16384-loop-114-bytes.gif", "a 16384 x 16384 screen, three 2 x 2 frames that loop",
     lambda p: write(p, big_screen_three_frames())),
    ("generated: screen-16000-200-frames.gif", "200 frames of 8 x 8 on a 16000 x 16000 screen",
     lambda p: write(p, big_screen_200_frames())),
    ("generated: sparse-4gb.gif", "a GIF header and screen, then 4 GB of holes", sparse_gif),
]


# Fixtures of other folders that come from the same hostile cases.
OTHER_FIXTURES = [
    ("tests/data/optimizer/control-apart-from-its-image.gif",
     "a Graphic Control Extension apart from its image, which writing must not join to the next image"),
]


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


# --- Measuring -----------------------------------------------------------------

SCRATCH = None  # the scratch folder, left out of the messages shown


def run(command, timeout, memory_limit_mb):
    """Runs command in a child of its own; returns (outcome, seconds, peak MB)."""
    with tempfile.TemporaryFile() as errors:
        start = time.monotonic()
        pid = os.fork()
        if pid == 0:
            try:
                limit = memory_limit_mb << 20
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
                null = os.open(os.devnull, os.O_WRONLY)
                os.dup2(null, 1)
                os.dup2(errors.fileno(), 2)
                os.execv(command[0], command)
            finally:
                os._exit(127)
        killed = False
        while True:
            waited, status, usage = os.wait4(pid, os.WNOHANG)
            if waited == pid:
                break
            if time.monotonic() - start > timeout:
                os.kill(pid, signal.SIGKILL)
                killed = True
                waited, status, usage = os.wait4(pid, 0)
                break
            time.sleep(0.005)
        seconds = time.monotonic() - start
        peak_mb = usage.ru_maxrss / 1024.0  # KiB on Linux
        # The child starts as a copy of this script, whose size its peak keeps
        # across the exec: below that, gifkit's own peak is not known.
        floor_mb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
        if peak_mb <= floor_mb + 1:
            peak_mb = -floor_mb
        errors.seek(0)
        message = errors.read().decode("utf-8", "replace").strip().splitlines()
    if killed:
        return f"killed after {timeout:.0f} s", seconds, peak_mb
    if os.WIFSIGNALED(status):
        return f"signal {signal.Signals(os.WTERMSIG(status)).name}", seconds, peak_mb
    code = os.WEXITSTATUS(status)
    if code == 0:
        return "ok", seconds, peak_mb
    if not message:
        return f"exit {code}", seconds, peak_mb
    # gifkit names the file first ("gifkit: FILE: message"): the message is enough here.
    text = message[-1]
    if text.startswith("gifkit: "):
        text = text.split(": ", 2)[-1]
    if SCRATCH:
        text = text.replace(SCRATCH + os.sep, "")
    return f"refused: {text}", seconds, peak_mb


def cell(result):
    outcome, seconds, peak = result
    peak_text = f"≤ {-peak:.0f} MB" if peak < 0 else f"{peak:.0f} MB"
    return f"{outcome.replace('|', '/')}, {seconds:.2f} s, {peak_text}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--gifkit", default=os.path.join(ROOT, "build", "tools", "gifkit", "gifkit"))
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("--memory-limit", type=int, default=8192, help="address-space limit per step, MB")
    args = parser.parse_args()
    if not os.access(args.gifkit, os.X_OK):
        sys.exit(f"no gifkit at {args.gifkit}: build it first (make test, or --gifkit PATH)")
    global SCRATCH
    scratch = SCRATCH = tempfile.mkdtemp(prefix="korvane-hostile-")
    try:
        rows = []
        files = [(name, None, os.path.join(HERE, name)) for name in sorted(os.listdir(HERE)) if name.endswith(".gif")]
        generated = [(label, why, make, os.path.join(scratch, label.split(": ", 1)[1])) for label, why, make in GENERATED]
        # Made in a child, so that this script stays small: each measured
        # process starts as a copy of it.
        maker = os.fork()
        if maker == 0:
            try:
                for _, _, make, path in generated:
                    make(path)
            finally:
                os._exit(0)
        os.waitpid(maker, 0)
        files += [(label, why, path) for label, why, _, path in generated]
        files += [(name, why, os.path.join(ROOT, name)) for name, why in OTHER_FIXTURES
                  if os.path.exists(os.path.join(ROOT, name))]
        print("| file | size | load | draw (one pass composed) | save / convert |")
        print("|---|---|---|---|---|")
        for label, why, path in files:
            size = os.path.getsize(path)
            out = os.path.join(scratch, "out.gif")
            frames = os.path.join(scratch, "frames")
            if path.endswith(".gif"):
                load = cell(run([args.gifkit, "info", path], args.timeout, args.memory_limit))
                draw = cell(run([args.gifkit, "frames", "--composed", path, frames], args.timeout, args.memory_limit))
                save = cell(run([args.gifkit, "recode", path, out], args.timeout, args.memory_limit))
            else:
                load = draw = "(in convert)"
                save = cell(run([args.gifkit, "convert", path, out], args.timeout, args.memory_limit))
            shutil.rmtree(frames, ignore_errors=True)
            if os.path.exists(out):
                os.remove(out)
            name = label if why is None else f"{label} ({why})"
            print(f"| {name} | {size:,} B | {load} | {draw} | {save} |", flush=True)
            if path.startswith(scratch):
                os.remove(path)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
