#!/usr/bin/python3
"""Composes every frame of GIF files with Pillow and reports how long it took.

The peer of bench_painter's animation figures. For each file named in LIST
(one path a line) the file is read into memory and its frames are counted,
neither of which is timed. A file of more than one frame is then opened from
memory RUNS times; each time every frame is sought in turn and converted to
RGBA, which gives the composed frame, timed with time.perf_counter around the
seeks and conversions (so without the interpreter's start, the imports and
the open). The best run counts.

Prints a first line "pillow<TAB>VERSION", then one line per file, fields
separated by tabs, the path last:

  ok<TAB>FRAMES<TAB>SECONDS<TAB>PATH     frames composed in a run, best time
  still<TAB>FRAMES<TAB>PATH              one frame (or none): not timed
  error<TAB>MESSAGE<TAB>PATH             Pillow could not read or compose it

  /usr/bin/python3 pillow_compose.py RUNS LIST
"""
import io
import re
import sys
import time
import warnings

USAGE = "usage: pillow_compose.py RUNS LIST"
EXIT_USAGE = 2
EXIT_NO_PILLOW = 3
MIN_ANIMATION_FRAMES = 2

try:
    import PIL
    from PIL import Image
except ImportError:
    print("pillow_compose.py: Pillow (PIL) is not installed for " + sys.executable, file=sys.stderr)
    sys.exit(EXIT_NO_PILLOW)

# Large screens of hostile files are only counted, never decoded: no warning for them.
warnings.simplefilter("ignore", Image.DecompressionBombWarning)


def one_line(text):
    """Text that fits into one tab-separated field, without the object addresses that differ from run to run."""
    return " ".join(re.sub(r" at 0x[0-9a-fA-F]+", "", str(text)).split()) or "(no message)"


def compose_all(data, frames):
    """Seconds taken to seek to and compose each frame once, and how many were composed."""
    with Image.open(io.BytesIO(data)) as image:
        composed = 0
        start = time.perf_counter()
        for index in range(frames):
            image.seek(index)
            image.convert("RGBA")
            composed += 1
        return time.perf_counter() - start, composed


def measure(path, runs):
    with open(path, "rb") as stream:
        data = stream.read()
    with Image.open(io.BytesIO(data)) as image:
        frames = getattr(image, "n_frames", 1)
    if frames < MIN_ANIMATION_FRAMES:
        return "still\t%d" % frames
    best = None
    for _ in range(runs):
        seconds, composed = compose_all(data, frames)
        best = seconds if best is None else min(best, seconds)
    return "ok\t%d\t%.9f" % (composed, best)


def main(argv):
    if len(argv) != 3:
        print(USAGE, file=sys.stderr)
        return EXIT_USAGE
    try:
        runs = max(1, int(argv[1]))
    except ValueError:
        print(USAGE, file=sys.stderr)
        return EXIT_USAGE
    with open(argv[2], encoding="utf-8") as listing:
        paths = [line.rstrip("\n") for line in listing if line.strip()]
    print("pillow\t" + PIL.__version__, flush=True)
    for path in paths:
        try:
            result = measure(path, runs)
        except Exception as failure:  # any failure of Pillow's is this file's result
            result = "error\t" + one_line("%s: %s" % (type(failure).__name__, failure))
        print(result + "\t" + path, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
