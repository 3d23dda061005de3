// Speed of drawing animations with a painter without a thread and without
// delays (a clock on which waits take no time), composing into the image's
// cached bitmap the way Draw does, and of rendering frame bitmaps.
//
// 1. A synthetic 100-frame 480 x 270 animation, written to a GIF file first
//    (literal LZW codes, so the writer needs no encoder of the component). A
//    cold run loads the file and plays it once, building every frame's bitmap
//    on the way; warm runs find the bitmaps built and measure composing
//    alone: palette selection, the masked blit of the frame and the copies
//    between the compose buffers and the target. When ImageMagick's convert
//    is on the path, "convert FILE -coalesce null:" of the same file runs as
//    a peer of the cold run; its time is a whole process run, so the ratio
//    flatters our side slightly.
//
// 2. Composed frames per second against Pillow, set by set: the synthetic
//    file, capture-*.gif (40 frames of 1280 x 720) and cartoon-*.gif (100
//    frames of 480 x 270) in ANIMATIONS_DIR (made by gen_animations), and the
//    GIF files under the corpus folder that both sides read as animations.
//    Our side loads each file (timed on its own), plays it once (the first
//    play, which builds the frame bitmaps) and then plays it again with the
//    cached bitmap released before each pass, so that every pass starts a new
//    painter; the figure is the best of these passes over all runs. Pillow's
//    side is pillow_compose.py beside this file, run once for all files by
//    /usr/bin/python3: each frame sought and converted to RGBA, timed inside
//    the process, best of the same number of runs. Its time includes decoding
//    the frames' LZW data, which our play figure leaves to the load, so a
//    second table sets our load and first play against the same figure. A
//    file counts in its set when both sides composed the same number of
//    frames; every other file that either side reads as an animation is
//    listed with the reason. A set's frames per second is its total frames
//    over the sum of its files' best times.
//
// 3. GetFrameBitmap with its mask (HasFrameMask) in megapixels per second on
//    1920 x 1080 stills of 256 colours, noise and flat content, each with and
//    without a transparent colour; the frame bitmap and mask are released
//    between runs.
//
//   bench_painter [--runs N] [--per-file] [--python PYTHON] [--pillow-script FILE]
//                 [--corpus DIR] [ANIMATIONS_DIR]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "gif/GIFImage.h"
#include "gif/image/GIFPainter.h"
#include "gif/image/GIFPainterClock.h"
#include "platform/rtl/SyncObjs.h"

using namespace korvane::win;

#ifndef KORVANE_PILLOW_SCRIPT
#define KORVANE_PILLOW_SCRIPT "pillow_compose.py"
#endif

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kWidth = 480;
constexpr uint16_t kHeight = 270;
constexpr int kFrames = 100;
constexpr uint16_t kPatchWidth = 160;
constexpr uint16_t kPatchHeight = 90;
constexpr int kColors = 256;
constexpr int kDefaultRuns = 5;
constexpr uint8_t kTransparentIndex = 0;
constexpr int kTransparentEvery = 7;  // every 7th pixel of a patch is transparent
constexpr int kMinAnimationFrames = 2;
// Plays of each load after the first; the synthetic file gets as many as runs.
constexpr int kWarmPassesPerLoad = 2;
constexpr double kRatioTarget = 5.0;  // our composed frames per second / Pillow's
// Screens beyond this many pixels are left out: the target and the cached
// bitmap of a hostile file's screen would take gigabytes.
constexpr uint64_t kMaxScreenPixels = uint64_t{4096} * 4096;
constexpr double kNever = std::numeric_limits<double>::infinity();
constexpr double kMega = 1e6;
constexpr double kMilli = 1e3;

constexpr const char* kDefaultPython = "/usr/bin/python3";
constexpr const char* kSyntheticSet = "synthetic";
constexpr const char* kCorpusSet = "corpus";

// Installs the instant clock for the painters made while it lives.
class TInstantClockScope {
public:
    TInstantClockScope() : installation_(&clock_) {}

private:
    TInstantPainterClock clock_;
    TPainterClockInstallation installation_;
};

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// --- Writing GIF files with literal LZW codes

struct Frame {
    uint16_t left, top, width, height;
    uint8_t disposal;
    bool transparent;
    std::vector<uint8_t> indices;
};

// Frame 0 fills the screen; the others are transparent patches moving across
// it, with disposal methods keep, restore-to-background and restore-previous
// in turn, so every surface of the compose buffers is used.
std::vector<Frame> MakeFrames() {
    std::vector<Frame> frames;
    for (int f = 0; f < kFrames; ++f) {
        const bool full = f == 0;
        Frame frame{};
        frame.width = full ? kWidth : kPatchWidth;
        frame.height = full ? kHeight : kPatchHeight;
        frame.left = full ? 0 : static_cast<uint16_t>((f * 37) % (kWidth - kPatchWidth));
        frame.top = full ? 0 : static_cast<uint16_t>((f * 23) % (kHeight - kPatchHeight));
        frame.disposal = static_cast<uint8_t>(full ? fdKeep : fdKeep + f % 3);
        frame.transparent = !full;
        frame.indices.resize(size_t{frame.width} * frame.height);
        for (size_t i = 0; i < frame.indices.size(); ++i)
            frame.indices[i] = (!full && i % kTransparentEvery == 0) ? kTransparentIndex
                                                                     : static_cast<uint8_t>(1 + (i + f) % 255);
        frames.push_back(std::move(frame));
    }
    return frames;
}

// LZW data of 8-bit indices as literal 9-bit codes: a clear code every
// kLiteralRun codes keeps the table, and so the code size, from growing.
void PutLiteralLzw(std::vector<uint8_t>& out, const std::vector<uint8_t>& indices) {
    constexpr int kMinCodeSize = 8;
    constexpr uint32_t kClear = 1u << kMinCodeSize;
    constexpr uint32_t kEnd = kClear + 1;
    constexpr int kCodeBits = kMinCodeSize + 1;
    constexpr int kLiteralRun = 250;
    constexpr size_t kSubBlock = 255;
    std::vector<uint8_t> data;
    uint32_t bits = 0;
    int count = 0;
    auto put = [&](uint32_t code) {
        bits |= code << count;
        count += kCodeBits;
        while (count >= 8) {
            data.push_back(static_cast<uint8_t>(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    };
    for (size_t i = 0; i < indices.size(); ++i) {
        if (i % kLiteralRun == 0) put(kClear);
        put(indices[i]);
    }
    put(kEnd);
    if (count > 0) data.push_back(static_cast<uint8_t>(bits & 0xFF));
    out.push_back(kMinCodeSize);
    for (size_t at = 0; at < data.size(); at += kSubBlock) {
        const size_t n = std::min(kSubBlock, data.size() - at);
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    out.push_back(0);
}

void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// GIF89a; screen with a 256-entry global table (packed 0xF7); per frame a
// Graphic Control Extension, an Image Descriptor and the LZW data; trailer.
void WriteGif(const std::string& path, uint16_t width, uint16_t height, const std::vector<Frame>& frames) {
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(out, width);
    Put16(out, height);
    out.insert(out.end(), {0xF7, 0x00, 0x00});
    for (int i = 0; i < kColors; ++i) out.insert(out.end(), {uint8_t(i), uint8_t(i * 3), uint8_t(i * 5)});
    for (const Frame& f : frames) {
        out.insert(out.end(), {0x21, 0xF9, 0x04});
        out.push_back(static_cast<uint8_t>((f.disposal << 2) | (f.transparent ? 1 : 0)));
        Put16(out, 1);
        out.insert(out.end(), {kTransparentIndex, 0x00});
        out.push_back(0x2C);
        Put16(out, f.left);
        Put16(out, f.top);
        Put16(out, f.width);
        Put16(out, f.height);
        out.push_back(0x00);
        PutLiteralLzw(out, f.indices);
    }
    out.push_back(0x3B);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                                static_cast<std::streamsize>(out.size()));
}

// --- Our side: loading and playing one file

struct OurResult {
    std::string error;  // empty when the file loaded and played
    int frames = 0;     // the image's frames
    int firstEmpty = -1;  // the first frame without pixels, where the painter's pass ends; -1 for none
    int composed = -1;  // frames the painter composed in each pass; -1 before the first pass
    bool steadyCount = true;  // every pass composed the same number of frames
    double load = kNever;
    double first = kNever;          // the first play, which builds the frame bitmaps
    double loadAndFirst = kNever;   // both, in the same run
    double play = kNever;           // a later play, the frame bitmaps built
    bool Played() const { return error.empty() && frames >= kMinAnimationFrames; }
};

// Draws the whole animation into a target of the image's size; the painter
// composes into the image's cached bitmap, which Draw then copies.
double PlayOnce(TGIFImage& image, TBitmap& target, OurResult& result, int& counter) {
    counter = 0;
    const auto start = std::chrono::steady_clock::now();
    image.Draw(target.Canvas(), Rect(0, 0, target.GetWidth(), target.GetHeight()));
    const double seconds = Seconds(start);
    if (result.composed < 0)
        result.composed = counter;
    else if (result.composed != counter)
        result.steadyCount = false;
    return seconds;
}

// Best of runs loads; each load is played once and then warmPasses times.
OurResult MeasureOurs(const std::string& path, int runs, int warmPasses) {
    OurResult result;
    const char* stage = "load";
    try {
        for (int run = 0; run < runs; ++run) {
            stage = "load";
            TGIFImage image;
            image.WarningHandler = [](TObject*, Severity, const std::string&) {};
            auto start = std::chrono::steady_clock::now();
            image.LoadFromFile(path);
            const double load = Seconds(start);
            result.load = std::min(result.load, load);
            result.frames = image.FrameCount();
            if (result.frames < kMinAnimationFrames) return result;
            for (int32_t i = result.frames - 1; i >= 0; --i)
                if (image.FrameAt(i)->IsEmpty()) result.firstEmpty = i;
            const uint64_t pixels = uint64_t(std::max(0, image.GetWidth())) * uint64_t(std::max(0, image.GetHeight()));
            if (pixels > kMaxScreenPixels) {
                result.error = "screen of " + std::to_string(image.GetWidth()) + " x " +
                               std::to_string(image.GetHeight()) + " is beyond the benchmark's limit";
                return result;
            }

            stage = "play";
            TBitmap target;
            target.SetPixelFormat(pf32bit);
            target.SetSize(image.GetWidth(), image.GetHeight());
            image.DrawFlags = dfUseTransparency | dfPlayAnimation;  // no thread, no repeat
            int counter = 0;
            image.AfterFrameHandler = [&counter](TObject*) { ++counter; };
            const double first = PlayOnce(image, target, result, counter);
            result.first = std::min(result.first, first);
            result.loadAndFirst = std::min(result.loadAndFirst, load + first);
            for (int pass = 0; pass < warmPasses; ++pass) {
                image.ReleaseCachedBitmap();  // the next Draw starts a new painter
                result.play = std::min(result.play, PlayOnce(image, target, result, counter));
            }
        }
    } catch (const std::exception& failure) {
        result.error = std::string(stage) + ": " + failure.what();
    } catch (...) {
        result.error = std::string(stage) + ": a failure that is no std::exception";
    }
    return result;
}

// --- Pillow's side: pillow_compose.py over all files at once

enum class PeerKind { Animation, Still, Failed };

struct PeerResult {
    PeerKind kind = PeerKind::Failed;
    int frames = 0;
    double seconds = kNever;
    std::string error;
};

struct Peer {
    std::string missing;  // why there are no figures; empty when the peer ran
    std::string version;
    std::map<std::string, PeerResult> files;
};

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::vector<std::string> SplitTabs(const std::string& line, size_t fields) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (parts.size() + 1 < fields) {
        const size_t tab = line.find('\t', at);
        if (tab == std::string::npos) break;
        parts.push_back(line.substr(at, tab - at));
        at = tab + 1;
    }
    parts.push_back(line.substr(at));
    return parts;
}

// One line of the script's output into peer; false when it is none of its forms.
bool ParsePeerLine(const std::string& line, Peer& peer) {
    const std::string kind = line.substr(0, line.find('\t'));
    if (kind == "pillow") {
        peer.version = SplitTabs(line, 2).back();
        return true;
    }
    PeerResult result;
    std::vector<std::string> parts;
    if (kind == "ok" && (parts = SplitTabs(line, 4)).size() == 4) {
        result.kind = PeerKind::Animation;
        result.frames = std::atoi(parts[1].c_str());
        result.seconds = std::strtod(parts[2].c_str(), nullptr);
    } else if (kind == "still" && (parts = SplitTabs(line, 3)).size() == 3) {
        result.kind = PeerKind::Still;
        result.frames = std::atoi(parts[1].c_str());
    } else if (kind == "error" && (parts = SplitTabs(line, 3)).size() == 3) {
        result.error = parts[1];
    } else {
        return false;
    }
    peer.files[parts.back()] = result;
    return true;
}

Peer RunPillow(const std::string& python, const std::string& script, int runs, const std::vector<std::string>& paths) {
    Peer peer;
    if (access(python.c_str(), X_OK) != 0) {
        peer.missing = python + " is not there";
        return peer;
    }
    if (!fs::is_regular_file(script)) {
        peer.missing = "the script " + script + " is not there";
        return peer;
    }
    char listTemplate[] = "/tmp/bench_painter-files-XXXXXX";
    const int listFd = mkstemp(listTemplate);
    if (listFd < 0) {
        peer.missing = "cannot make the list of files for it";
        return peer;
    }
    close(listFd);
    const std::string list = listTemplate;
    {
        std::ofstream out(list);
        for (const std::string& path : paths) out << path << '\n';
    }
    const std::string command =
        ShellQuote(python) + " " + ShellQuote(script) + " " + std::to_string(runs) + " " + ShellQuote(list) + " 2>&1";
    std::string said;  // whatever the script printed outside its forms
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::string line;
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            line += buffer;
            if (line.empty() || line.back() != '\n') continue;
            line.pop_back();
            if (!ParsePeerLine(line, peer)) said += "  " + line + "\n";
            line.clear();
        }
        const int status = pclose(pipe);
        const std::string how = WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                                  : "status " + std::to_string(status);
        if (peer.version.empty())
            peer.missing = python + " " + script + " did not run (" + how + ")" +
                           (said.empty() ? std::string() : ":\n" + said);
        else if (!said.empty())
            std::printf("Pillow's script also printed:\n%s", said.c_str());
    } else {
        peer.missing = "cannot start " + python;
    }
    fs::remove(list);
    return peer;
}

// --- Sets of files, what counts of them, and the tables

struct FileRow {
    std::string path;
    OurResult ours;
    const PeerResult* peer = nullptr;  // not owned: the peer's entry, none without figures
};

struct SetTotals {
    int files = 0;
    long frames = 0;
    double load = 0, first = 0, loadAndFirst = 0, play = 0, peer = 0;
};

struct AnimationSet {
    std::string name;
    std::vector<std::string> paths;
    std::vector<FileRow> rows;
    SetTotals totals;
    bool listEveryFile = true;  // false: files that no side reads as an animation are only counted
    int neither = 0;  // files that no side reads as an animation
};

std::vector<std::string> GifsUnder(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const fs::path& path = entry.path();
        std::string extension = path.extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (entry.is_regular_file() && extension == ".gif" && path.filename().string().rfind(prefix, 0) == 0)
            files.push_back(path.string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string FrameCountText(int frames) { return std::to_string(frames) + (frames == 1 ? " frame" : " frames"); }

std::string PeerText(const PeerResult* peer, bool peerRan) {
    if (!peerRan) return "";
    if (peer == nullptr) return ", Pillow no result";
    if (peer->kind == PeerKind::Failed) return ", Pillow fails: " + peer->error;
    return ", Pillow " + FrameCountText(peer->frames);
}

// Decides whether a file counts in its set's totals; a file left out that
// either side reads as an animation is listed with the reason.
void Tally(AnimationSet& set, bool peerRan) {
    const char* noSide = peerRan ? "neither side reads it" : "our side does not read it";
    for (const FileRow& row : set.rows) {
        const OurResult& ours = row.ours;
        const bool peerAnimation = row.peer != nullptr && row.peer->kind == PeerKind::Animation;
        const bool peerReads = row.peer != nullptr && row.peer->kind != PeerKind::Failed;
        const char* path = row.path.c_str();
        if (!ours.error.empty()) {
            if (peerReads || !peerRan || set.listEveryFile)
                std::printf("  %s: left out, our side fails (%s%s)\n", path, ours.error.c_str(),
                            PeerText(row.peer, peerRan).c_str());
            else
                ++set.neither;
            continue;
        }
        if (!ours.Played() && !peerAnimation) {
            if (set.listEveryFile)
                std::printf("  %s: left out, %s as an animation (we read %s%s)\n", path, noSide,
                            FrameCountText(ours.frames).c_str(), PeerText(row.peer, peerRan).c_str());
            else
                ++set.neither;
            continue;
        }
        if (ours.Played() && !ours.steadyCount) {
            std::printf("  %s: left out, our painter's count of frames varies from pass to pass\n", path);
            continue;
        }
        if (ours.Played() && ours.composed != ours.frames)
            std::printf("  %s: our painter composed %d of %d frames per pass%s\n", path, ours.composed, ours.frames,
                        ours.firstEmpty < 0 ? ""
                                            : (" (a pass ends at frame " + std::to_string(ours.firstEmpty) +
                                               ", which has no pixels)")
                                                  .c_str());
        if (peerRan) {
            if (!peerReads) {
                std::printf("  %s: left out, Pillow fails (%s)\n", path,
                            row.peer != nullptr ? row.peer->error.c_str() : "no result");
                continue;
            }
            const int ourFrames = ours.Played() ? ours.composed : ours.frames;
            if (ourFrames != row.peer->frames) {
                std::printf("  %s: left out, frame counts differ: we compose %d (of %d), Pillow %d\n", path,
                            ourFrames, ours.frames, row.peer->frames);
                continue;
            }
            if (!peerAnimation || !ours.Played()) {
                std::printf("  %s: left out, both sides compose a single frame (not timed)\n", path);
                continue;
            }
        }
        if (ours.composed <= 0) {
            std::printf("  %s: left out, our painter composed no frame\n", path);
            continue;
        }
        SetTotals& t = set.totals;
        ++t.files;
        t.frames += ours.composed;
        t.load += ours.load;
        t.first += ours.first;
        t.loadAndFirst += ours.loadAndFirst;
        t.play += ours.play;
        if (peerRan) t.peer += row.peer->seconds;
    }
    if (set.neither > 0)
        std::printf("  %s: %d files are not counted: %s as an animation\n", set.name.c_str(), set.neither, noSide);
}

double Rate(long frames, double seconds) { return seconds > 0 ? static_cast<double>(frames) / seconds : 0; }

void PrintPerFile(const AnimationSet& set) {
    std::printf("\n%s, per file: frames, best ms of our load, first play and play; Pillow's best ms\n",
                set.name.c_str());
    for (const FileRow& row : set.rows) {
        if (!row.ours.Played()) continue;
        const double peer = row.peer != nullptr && row.peer->kind == PeerKind::Animation ? row.peer->seconds : 0;
        std::printf("  %5d %9.3f %9.3f %9.3f %9.3f  %s\n", row.ours.frames, kMilli * row.ours.load,
                    kMilli * row.ours.first, kMilli * row.ours.play, kMilli * peer, row.path.c_str());
    }
}

void PrintTables(const std::vector<AnimationSet>& sets, const Peer& peer, int runs) {
    const bool peerRan = peer.missing.empty();
    std::printf("\nComposed frames per second: our painter without a thread (instant clock, frame bitmaps built)\n"
                "against Pillow %s (seek + convert('RGBA') per frame, in-process), best of %d runs per file;\n"
                "a set's figure is its total frames / the sum of its files' best times\n",
                peerRan ? peer.version.c_str() : "(missing)", runs);
    std::printf("  %-10s %6s %7s %12s %12s %12s  %s\n", "set", "files", "frames", "ours f/s", "Pillow f/s",
                "ours/Pillow", "target");
    for (const AnimationSet& set : sets) {
        const SetTotals& t = set.totals;
        if (t.files == 0) {
            std::printf("  %-10s %6d %7d %12s %12s %12s\n", set.name.c_str(), 0, 0, "-", "-", "-");
            continue;
        }
        const double ours = Rate(t.frames, t.play);
        if (!peerRan) {
            std::printf("  %-10s %6d %7ld %12.1f %12s %12s\n", set.name.c_str(), t.files, t.frames, ours, "-", "-");
            continue;
        }
        const double theirs = Rate(t.frames, t.peer);
        const double ratio = theirs > 0 ? ours / theirs : 0;
        std::printf("  %-10s %6d %7ld %12.1f %12.1f %12.2f  >= %.0fx: %s\n", set.name.c_str(), t.files, t.frames, ours,
                    theirs, ratio, kRatioTarget, ratio >= kRatioTarget ? "met" : "MISSED");
    }

    std::printf("\nThe same files with what our figure above leaves out: loading (LZW decoding, which Pillow's\n"
                "time includes) and the first play (building the frame bitmaps)\n");
    std::printf("  %-10s %10s %14s %14s %14s %14s\n", "set", "load ms", "first play ms", "load+first f/s",
                "Pillow f/s", "ours/Pillow");
    for (const AnimationSet& set : sets) {
        const SetTotals& t = set.totals;
        if (t.files == 0) continue;
        const double ours = Rate(t.frames, t.loadAndFirst);
        const double theirs = peerRan ? Rate(t.frames, t.peer) : 0;
        std::printf("  %-10s %10.2f %14.2f %14.1f", set.name.c_str(), kMilli * t.load, kMilli * t.first, ours);
        if (theirs > 0)
            std::printf(" %14.1f %14.2f\n", theirs, ours / theirs);
        else
            std::printf(" %14s %14s\n", "-", "-");
    }
}

// --- Part 1: the synthetic animation, with ImageMagick as a whole-process peer

void PrintSynthetic(const std::string& path, const OurResult& ours, int runs) {
    std::printf("%d x %d, %d frames, best of %d runs\n", kWidth, kHeight, kFrames, runs);
    std::printf("  load and play (builds the frame bitmaps): %8.1f frames/s, %6.3f ms per frame\n",
                kFrames / ours.loadAndFirst, kMilli * ours.loadAndFirst / kFrames);
    std::printf("  play only (composing):                    %8.1f frames/s, %6.3f ms per composed frame\n",
                kFrames / ours.play, kMilli * ours.play / kFrames);
    if (std::system("convert -version >/dev/null 2>&1") != 0) {
        std::printf("  ImageMagick's convert is not on the path: no whole-process peer\n");
        return;
    }
    double peer = kNever;
    const std::string command = "convert " + ShellQuote(path) + " -coalesce null: >/dev/null 2>&1";
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            std::printf("  ImageMagick's convert failed on %s\n", path.c_str());
            return;
        }
        peer = std::min(peer, Seconds(start));
    }
    std::printf("  ImageMagick convert -coalesce (process):  %8.1f frames/s, %6.3f ms per frame\n", kFrames / peer,
                kMilli * peer / kFrames);
    std::printf("  ratio, ImageMagick time / our load and play time: %.2f\n", peer / ours.loadAndFirst);
}

// --- Part 3: frame bitmaps and masks of large stills

constexpr uint16_t kStillWidth = 1920;
constexpr uint16_t kStillHeight = 1080;
constexpr int kFlatCellsAcross = 16;
constexpr int kFlatCellsDown = 9;
constexpr int kFlatInset = 12;  // transparent border inside each cell of the flat picture

// Noise: every pixel any of the 256 indices (so 1 in 256 transparent). Flat:
// a grid of rectangles of one colour each on a background of the transparent
// index, which takes about a third of the picture.
std::vector<uint8_t> StillIndices(bool noise) {
    std::vector<uint8_t> indices(size_t{kStillWidth} * kStillHeight);
    if (noise) {
        std::mt19937 random(kStillWidth);
        for (uint8_t& index : indices) index = static_cast<uint8_t>(random());
        return indices;
    }
    const int cellWidth = kStillWidth / kFlatCellsAcross;
    const int cellHeight = kStillHeight / kFlatCellsDown;
    for (int y = 0; y < kStillHeight; ++y)
        for (int x = 0; x < kStillWidth; ++x) {
            const int cx = x / cellWidth, cy = y / cellHeight;
            const int ix = x % cellWidth, iy = y % cellHeight;
            const bool inside = ix >= kFlatInset && iy >= kFlatInset && ix < cellWidth - kFlatInset &&
                                iy < cellHeight - kFlatInset;
            indices[size_t(y) * kStillWidth + x] =
                inside ? static_cast<uint8_t>(1 + (cy * kFlatCellsAcross + cx) % (kColors - 1)) : kTransparentIndex;
        }
    return indices;
}

// Answers false (after saying why) when a run went wrong.
bool BenchStills(int runs) {
    struct Case {
        const char* name;
        bool noise;
        bool transparent;
    };
    const Case cases[] = {
        {"noise, opaque", true, false},
        {"noise, transparent", true, true},
        {"flat, opaque", false, false},
        {"flat, transparent", false, true},
    };
    const std::string path = (fs::temp_directory_path() / "bench_painter-still.gif").string();
    std::printf("\nGetFrameBitmap with mask, %d x %d stills of %d colours, best of %d runs\n", kStillWidth,
                kStillHeight, kColors, runs);
    bool ok = true;
    for (const Case& c : cases) {
        Frame frame{0, 0, kStillWidth, kStillHeight, fdKeep, c.transparent, StillIndices(c.noise)};
        WriteGif(path, kStillWidth, kStillHeight, {frame});
        try {
            TGIFImage image;
            image.LoadFromFile(path);
            image.DrawFlags = dfUseTransparency;  // no dithering
            TGIFSubImage* still = image.FrameAt(0);
            double best = kNever;
            for (int run = 0; run < runs && ok; ++run) {
                still->ReleaseFrameBitmap();
                still->ReleaseFrameMask();
                const auto start = std::chrono::steady_clock::now();
                const bool built = still->GetFrameBitmap() != nullptr;
                const bool masked = still->HasFrameMask();
                best = std::min(best, Seconds(start));
                if (!built || masked != c.transparent) {
                    std::printf("  %-20s %s\n", c.name,
                                !built ? "no frame bitmap was built" : masked ? "has a mask" : "has no mask");
                    ok = false;
                }
            }
            if (ok)
                std::printf("  %-20s %8.1f megapixels/s, %7.3f ms\n", c.name,
                            double(kStillWidth) * kStillHeight / best / kMega, kMilli * best);
        } catch (const std::exception& failure) {
            std::printf("  %-20s fails: %s\n", c.name, failure.what());
            ok = false;
        }
    }
    fs::remove(path);
    return ok;
}

// --- Command line

struct Options {
    int runs = kDefaultRuns;
    bool perFile = false;
    std::string python = kDefaultPython;
    std::string script = KORVANE_PILLOW_SCRIPT;
    std::string corpus;
    std::string animations;
};

std::optional<Options> ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--runs" && hasValue)
            options.runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--per-file")
            options.perFile = true;
        else if (arg == "--python" && hasValue)
            options.python = argv[++i];
        else if (arg == "--pillow-script" && hasValue)
            options.script = argv[++i];
        else if (arg == "--corpus" && hasValue)
            options.corpus = argv[++i];
        else if (arg.rfind("--", 0) != 0 && options.animations.empty())
            options.animations = arg;
        else
            return std::nullopt;
    }
    return options;
}

// The sets in table order; a set whose files are missing is announced and left empty.
std::vector<AnimationSet> CollectSets(const Options& options, const std::string& synthetic) {
    std::vector<AnimationSet> sets;
    sets.push_back({kSyntheticSet, {synthetic}, {}, {}, true, 0});
    for (const char* kind : {"capture", "cartoon"}) {
        AnimationSet set{kind, {}, {}, {}, true, 0};
        if (!options.animations.empty() && fs::is_directory(options.animations))
            set.paths = GifsUnder(options.animations, std::string(kind) + "-");
        if (set.paths.empty())
            std::printf("no %s-*.gif in %s (make them with gen_animations DIR): set %s skipped\n", kind,
                        options.animations.empty() ? "(no ANIMATIONS_DIR given)" : options.animations.c_str(), kind);
        sets.push_back(std::move(set));
    }
    // Most corpus files are stills or hostile: only the animations are worth a line.
    AnimationSet corpus{kCorpusSet, {}, {}, {}, false, 0};
    if (options.corpus.empty())
        std::printf("no --corpus given: set corpus skipped\n");
    else if (!fs::is_directory(options.corpus))
        std::printf("corpus not present: %s (set corpus skipped)\n", options.corpus.c_str());
    else
        corpus.paths = GifsUnder(options.corpus, "");
    sets.push_back(std::move(corpus));
    return sets;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> parsed = ParseOptions(argc, argv);
    if (!parsed) {
        std::fprintf(stderr,
                     "usage: bench_painter [--runs N] [--per-file] [--python PYTHON] [--pillow-script FILE]\n"
                     "                     [--corpus DIR] [ANIMATIONS_DIR]\n");
        return 2;
    }
    const Options& options = *parsed;
    const int runs = options.runs;
    const std::string synthetic = (fs::temp_directory_path() / "bench_painter.gif").string();
    WriteGif(synthetic, kWidth, kHeight, MakeFrames());

    bool ok = true;
    std::vector<AnimationSet> sets = CollectSets(options, synthetic);
    {
        const TInstantClockScope clock;
        for (AnimationSet& set : sets) {
            const int warmPasses = set.name == kSyntheticSet ? runs : kWarmPassesPerLoad;
            for (const std::string& path : set.paths) set.rows.push_back({path, MeasureOurs(path, runs, warmPasses)});
        }
    }
    const OurResult& ours = sets.front().rows.front().ours;
    if (!ours.Played() || !ours.steadyCount || ours.composed != kFrames) {
        std::fprintf(stderr, "bench_painter: the synthetic animation: %s\n",
                     !ours.error.empty() ? ours.error.c_str()
                                         : ("composed " + std::to_string(ours.composed) + " of " +
                                            std::to_string(kFrames) + " frames")
                                               .c_str());
        ok = false;
    } else {
        PrintSynthetic(synthetic, ours, runs);
    }

    std::vector<std::string> all;
    for (const AnimationSet& set : sets) all.insert(all.end(), set.paths.begin(), set.paths.end());
    Peer peer = RunPillow(options.python, options.script, runs, all);
    const bool peerRan = peer.missing.empty();
    std::printf("\n%s\n", peerRan ? ("Pillow " + peer.version + " through " + options.python).c_str()
                                  : ("Pillow, the peer, is missing: " + peer.missing).c_str());
    for (AnimationSet& set : sets)
        for (FileRow& row : set.rows)
            if (const auto found = peer.files.find(row.path); found != peer.files.end()) row.peer = &found->second;
    for (AnimationSet& set : sets) Tally(set, peerRan);
    if (options.perFile)
        for (const AnimationSet& set : sets) PrintPerFile(set);
    PrintTables(sets, peer, runs);

    ok = BenchStills(runs) && ok;
    fs::remove(synthetic);
    return ok ? 0 : 1;
}
