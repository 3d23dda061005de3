#!/usr/bin/env python3
"""gifkit convert against the GIF makers a user would pick instead, side by side.

Makes its clips at run time with ffmpeg's lavfi sources (a mandelbrot zoom,
testsrc2, life, a pan over ImageMagick's built-in wizard picture, a synthetic
screen recording) as lossless FFV1 files plus their frames as PNG, converts
each with gifkit's default, ImageMagick, ffmpeg's palettegen/paletteuse and
gifski at quality 90 (from `npm install gifski` into the work folder; the
benchmark says so and goes on without it), and prints per clip the size, PSNR
and SSIM against the source frames (ffmpeg's psnr and ssim filters), the whole
process's time and its peak memory (the child's maximum resident set). Then
stills (PSNR against ImageMagick -colors 256 and palettegen/paletteuse), and
300 frames of 1280 x 720 for peak memory against gifski.

The frames of every output are compared with the source's at the source's
frame times, as a viewer shows them: at the middle of each source frame's
time, the GIF frame that shows then (a GIF's delays are whole hundredths, so
a frame may start up to half a hundredth off the source's time), for as many
frames as the source has. Every maker is given the delays that add up to the
source's times (ImageMagick a delay per frame: a single rounded delay, 7 for
15 fps, plays 75 frames 3.5 frames late by the end).

Times and memory are the median of --repeat runs (default 3): the machines
this runs on are shared.

With --before PATH, another gifkit (an earlier build) converts each clip too,
in the same run, as "gifkit before".

With --race CLIP only that clip is converted, by gifkit (and --before) and
gifski in turn, --repeat times (at least 7), and the median times are told.

Usage: convert_bench.py --gifkit PATH [--before PATH] [--work DIR] [--quick] [--repeat N] [--race CLIP]
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

CLIPS = [
    # name, lavfi source or builder, width, height, fps, seconds
    ("mandelbrot", "mandelbrot=size=640x360:rate=15", 640, 360, 15, 5),
    ("testsrc2", "testsrc2=size=480x270:rate=25", 480, 270, 25, 2),
    ("life", "life=size=320x240:mold=10:rate=25:ratio=0.5:death_color=#202040:life_color=#f0c060", 320, 240, 25, 3),
    ("photo-pan", None, 450, 138, 10, 4),
    ("screen", None, 960, 540, 10, 4),
]


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False, **kw)


def measured(args, repeat=1):
    """Runs a whole process repeat times: (exit status, median wall seconds,
    median peak resident MB); the first failure ends the runs."""
    runs = []
    for _ in range(max(1, repeat)):
        code, seconds, memory = measured_once(args)
        if code != 0:
            return code, seconds, memory
        runs.append((seconds, memory))
    return 0, statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs)


def measured_once(args):
    start = time.monotonic()
    proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.monotonic() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.stderr.write("  %s failed (%d): %s\n" % (args[0], code, err.strip()[-300:]))
    return code, seconds, usage.ru_maxrss / 1024.0


def make_clip(work, name, source, width, height, fps, seconds):
    clip = os.path.join(work, name + ".mkv")
    frames = os.path.join(work, name + "-frames")
    if os.path.exists(clip) and os.path.isdir(frames):
        return clip, frames
    if name == "photo-pan":
        big = os.path.join(work, "wizard-big.png")
        run(["convert", "wizard:", "-resize", "300%", big])
        vf = "crop=%d:%d:x='300+t*120':y='600+t*60',format=rgb24" % (width, height)
        args = ["ffmpeg", "-v", "error", "-y", "-loop", "1", "-framerate", str(fps), "-i", big, "-vf", vf]
    elif name == "screen":
        # Windows, a moving pointer and a line being typed on a light desktop.
        boxes = ",".join([
            "drawbox=x=40:y=30:w=520:h=380:color=#ffffff:t=fill",
            "drawbox=x=40:y=30:w=520:h=28:color=#3060a0:t=fill",
            "drawbox=x=600:y=60:w=320:h=420:color=#fafafa:t=fill",
            "drawbox=x=600:y=60:w=320:h=28:color=#606060:t=fill",
            "drawbox=x=70:y=90:w='20+t*110':h=12:color=#202020:t=fill",
            "drawbox=x=70:y=120:w=300:h=12:color=#404040:t=fill",
            "drawbox=x=620:y=110:w=260:h=90:color=#d0e0f0:t=fill",
            "drawbox=x='100+t*150':y='200+t*40':w=12:h=18:color=#000000:t=fill",
        ])
        args = ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                "color=c=#c8ccd0:size=%dx%d:rate=%d" % (width, height, fps), "-vf", boxes + ",format=rgb24"]
    else:
        args = ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-vf", "format=rgb24"]
    # FFV1 version 3 in slices, as it is kept for archives: a decoder may then
    # decode a frame on several cores (a single slice decodes on one, and a
    # 320 x 240 life clip alone then takes 0.3 s to decode).
    args += ["-t", str(seconds), "-r", str(fps), "-c:v", "ffv1", "-level", "3", "-slices", "16", clip]
    if run(args).returncode != 0:
        raise SystemExit("ffmpeg cannot make the clip " + name)
    os.makedirs(frames, exist_ok=True)
    run(["ffmpeg", "-v", "error", "-y", "-i", clip, os.path.join(frames, "f%04d.png")])
    return clip, frames


def frame_delays(count, fps):
    """Hundredths of a second per frame that add up to the source's times."""
    ends = [round(100 * (k + 1) / fps) for k in range(count)]
    return [end - start for start, end in zip([0] + ends[:-1], ends)]


def metric(gif, clip, fps, count, kind):
    """PSNR (dB) or SSIM of a GIF against the clip's count frames; fps None
    for a still. The GIF side is what a viewer shows at the middle of each
    source frame's time: the fps filter, rounding to the nearest slot, puts
    into slot n the last frame that starts before (n + 0.5) / fps; both sides
    are then numbered from 0 and cut to the source's frames, so that a GIF
    that plays longer is not compared with the source's last frame again."""
    if fps is None:
        graph = "[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]%s" % kind
    else:
        graph = ("[0:v]fps=fps=%s:start_time=0:round=near,trim=end_frame=%d,setpts=N/(%s*TB),format=rgb24[a];"
                 "[1:v]trim=end_frame=%d,setpts=N/(%s*TB),format=rgb24[b];[a][b]%s=shortest=1" %
                 (fps, count, fps, count, fps, kind))
    out = run(["ffmpeg", "-i", gif, "-i", clip, "-lavfi", graph, "-f", "null", "-"]).stderr.decode(errors="replace")
    pattern = r"average:([0-9.inf]+)" if kind == "psnr" else r"All:([0-9.]+)"
    found = re.findall(pattern, out)
    # ffmpeg says inf for identical pictures; 99 dB stands for it in the table.
    return min(float(found[-1]), 99.0) if found else float("nan")


def find_gifski(work):
    local = os.path.join(work, "node_modules", "gifski", "bin", "debian", "gifski")
    if not os.path.exists(local) and shutil.which("npm"):
        run(["npm", "install", "--prefix", work, "--no-audit", "--no-fund", "gifski"])
    if os.path.exists(local):
        os.chmod(local, 0o755)
        return local
    return None


def row(name, size, psnr, ssim, seconds, memory):
    print("  %-22s %9.0f KB %7.2f dB  SSIM %.4f %8.2f s %8.0f MB" % (name, size / 1024.0, psnr, ssim, seconds, memory))


def race(options, work, gifski):
    """Whole-process times of gifkit, --before and gifski on one clip, one
    run of each in turn, so that the machine's load falls on all alike: the
    median of each and its share of gifski's."""
    found = [c for c in CLIPS if c[0] == options.race]
    if not found:
        raise SystemExit("convert_bench: no clip %s (%s)" % (options.race, ", ".join(c[0] for c in CLIPS)))
    name, source, width, height, fps, seconds = found[0]
    clip, frames = make_clip(work, name, source, width, height, fps, seconds)
    pngs = sorted(os.path.join(frames, f) for f in os.listdir(frames))
    makers = [("gifkit", [options.gifkit, "convert", clip, os.path.join(work, name + "-race-gifkit.gif")])]
    if options.before:
        makers.append(("gifkit before", [options.before, "convert", clip, os.path.join(work, name + "-race-before.gif")]))
    if gifski:
        makers.append(("gifski quality 90", [gifski, "--quiet", "--quality", "90", "--fps", str(fps), "--width",
                                             str(width), "--height", str(height), "-o",
                                             os.path.join(work, name + "-race-gifski.gif")] + pngs))
    times = {maker: [] for maker, _ in makers}
    for _ in range(max(7, options.repeat)):
        for maker, args in makers:
            code, seconds_taken, _ = measured_once(args)
            if code != 0:
                raise SystemExit("convert_bench: %s failed on %s" % (maker, name))
            times[maker].append(seconds_taken)
    peer = statistics.median(times["gifski quality 90"]) if gifski else None
    print("%s: whole-process times of %d interleaved runs" % (name, len(times["gifkit"])))
    for maker, _ in makers:
        median = statistics.median(times[maker])
        share = "  %.2fx gifski's" % (median / peer) if peer else ""
        print("  %-18s median %.3f s%s  (runs %s)" % (maker, median, share,
                                                    " ".join("%.3f" % t for t in times[maker])))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--gifkit", required=True)
    parser.add_argument("--before", help="an earlier gifkit, shown beside it")
    parser.add_argument("--work", default="convert-bench")
    parser.add_argument("--quick", action="store_true", help="skip the 300-frame memory run")
    parser.add_argument("--repeat", type=int, default=3, help="runs per maker; times are their median")
    parser.add_argument("--race", metavar="CLIP", help="only time gifkit (and --before) against gifski on one "
                        "clip, their runs interleaved, --repeat times (at least 7)")
    options = parser.parse_args()
    work = os.path.abspath(options.work)
    os.makedirs(work, exist_ok=True)
    for tool in ("ffmpeg", "convert"):
        if shutil.which(tool) is None:
            raise SystemExit("convert_bench: %s is missing (scripts/install-deps.sh installs it)" % tool)
    gifski = find_gifski(work)
    if gifski is None:
        print("convert_bench: gifski is not to be had (npm install gifski failed); going on without it")
    if options.race:
        race(options, work, gifski)
        return

    print("GIF makers on clips (size, PSNR and SSIM against the source frames, whole-process time, peak memory)")
    goals = []
    for name, source, width, height, fps, seconds in CLIPS:
        clip, frames = make_clip(work, name, source, width, height, fps, seconds)
        count = len(os.listdir(frames))
        print("%s %dx%d, %d frames at %d fps" % (name, width, height, count, fps))
        pngs = sorted(os.path.join(frames, f) for f in os.listdir(frames))
        timed = []
        for png, delay in zip(pngs, frame_delays(len(pngs), fps)):
            timed += ["-delay", str(delay), png]
        makers = [
            ("gifkit", [options.gifkit, "convert", clip]),
        ] + ([("gifkit before", [options.before, "convert", clip])] if options.before else []) + [
            # The same input as gifski's: the clip's frames as PNG files.
            ("gifkit PNG frames", [options.gifkit, "convert", "--fps", str(fps), frames]),
            ("ImageMagick", ["convert", "-loop", "0"] + timed),
            ("ffmpeg palettegen", ["ffmpeg", "-v", "error", "-y", "-i", clip, "-vf",
                                   "split[a][b];[a]palettegen[p];[b][p]paletteuse"]),
        ]
        if gifski:
            # gifski shrinks frames past its own default size unless told the size.
            makers.append(("gifski quality 90", [gifski, "--quiet", "--quality", "90", "--fps", str(fps),
                                                 "--width", str(width), "--height", str(height), "-o"]))
        results = {}
        for maker, args in makers:
            out = os.path.join(work, "%s-%s.gif" % (name, maker.lower().replace(" ", "-")))
            if os.path.exists(out):
                os.remove(out)
            full = args + [out] if maker != "gifski quality 90" else args + [out] + pngs
            code, secs, memory = measured(full, options.repeat)
            if code != 0 or not os.path.exists(out):
                print("  %-22s failed" % maker)
                continue
            size = os.path.getsize(out)
            psnr, ssim = metric(out, clip, fps, count, "psnr"), metric(out, clip, fps, count, "ssim")
            results[maker] = (size, psnr, ssim, secs, memory)
            row(maker, size, psnr, ssim, secs, memory)
        for ours_name, input_name in (("gifkit", "the video"), ("gifkit PNG frames", "gifski's PNG frames")):
            if ours_name not in results or "gifski quality 90" not in results:
                continue
            ours, peer = results[ours_name], results["gifski quality 90"]
            met = ours[1] >= peer[1] and ours[2] >= peer[2] and ours[0] <= peer[0] and ours[3] <= peer[3] / 2
            if ours_name == "gifkit":
                goals.append((name, met))
            print("  goal from %s (PSNR and SSIM >= gifski's, size <= gifski's, time <= half gifski's): %s "
                  "(PSNR %+.2f dB, SSIM %+.4f, size %.2fx, time %.2fx)" %
                  (input_name, "met" if met else "NOT met", ours[1] - peer[1], ours[2] - peer[2], ours[0] / peer[0],
                   ours[3] / peer[3]))

    print("Stills (PSNR against the picture)")
    stills = []
    wizard = os.path.join(work, "still-wizard.png")
    run(["convert", "wizard:", wizard])
    stills.append(("wizard (ImageMagick built-in)", wizard))
    plasma = os.path.join(work, "still-plasma.png")
    run(["convert", "-size", "640x360", "-seed", "3", "plasma:fractal", plasma])
    stills.append(("plasma 640x360", plasma))
    stills.append(("mandelbrot frame", os.path.join(work, "mandelbrot-frames", "f0001.png")))
    stills.append(("photo-pan frame", os.path.join(work, "photo-pan-frames", "f0001.png")))
    for name, picture in stills:
        print(name)
        outs = {
            "gifkit": [options.gifkit, "convert", picture],
            "ImageMagick -colors 256": ["convert", picture, "-colors", "256"],
            "ffmpeg palettegen": ["ffmpeg", "-v", "error", "-y", "-i", picture, "-vf",
                                  "split[a][b];[a]palettegen[p];[b][p]paletteuse"],
        }
        psnrs = {}
        for maker, args in outs.items():
            out = os.path.join(work, "still-%s.gif" % maker.split()[0].lower())
            code, secs, memory = measured(args + [out], options.repeat)
            if code != 0:
                continue
            psnrs[maker] = metric(out, picture, None, 1, "psnr")
            row(maker, os.path.getsize(out), psnrs[maker], metric(out, picture, None, 1, "ssim"), secs, memory)
        if "gifkit" in psnrs:
            met = all(psnrs["gifkit"] >= v - 0.005 for k, v in psnrs.items() if k != "gifkit")
            print("  goal (PSNR >= ImageMagick's and palettegen's): %s" % ("met" if met else "NOT met"))

    if not options.quick:
        print("300 frames of 1280 x 720 (peak memory; gifkit from the video and, as gifski, from the PNG frames)")
        clip, frames = make_clip(work, "long720", "testsrc2=size=1280x720:rate=30", 1280, 720, 30, 10)
        code, secs, fromVideo = measured([options.gifkit, "convert", clip, os.path.join(work, "long720-gifkit.gif")])
        print("  %-22s %8.2f s %8.0f MB" % ("gifkit, the video", secs, fromVideo))
        code, secs, ours = measured([options.gifkit, "convert", "--fps", "30", frames,
                                     os.path.join(work, "long720-gifkit-frames.gif")])
        print("  %-22s %8.2f s %8.0f MB" % ("gifkit, the frames", secs, ours))
        if gifski:
            pngs = sorted(os.path.join(frames, f) for f in os.listdir(frames))
            code, secs, peer = measured([gifski, "--quiet", "--quality", "90", "--fps", "30", "--width", "1280",
                                         "--height", "720", "-o", os.path.join(work, "long720-gifski.gif")] + pngs)
            print("  %-22s %8.2f s %8.0f MB" % ("gifski quality 90", secs, peer))
            print("  goal (peak memory <= gifski's on the same frames): %s" % ("met" if ours <= peer else "NOT met"))

    print("clips meeting the gifski goal: %d of %d" % (sum(1 for _, m in goals if m), len(goals)))


if __name__ == "__main__":
    main()
