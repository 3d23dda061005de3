// Output size and speed of the optimiser, `gifkit optimize` (its defaults:
// every step and both better choices, LZW), against gifsicle -O1, -O2 and -O3,
// and lossy, `gifkit optimize --lossy` against `gifsicle -O3 --lossy`, as
// whole processes on the same files in one run: every animation of the
// corpus (two frames or more as our reader loads it; byte-identical copies
// counted once), the generated animations (cartoon-, capture-, screen-) and,
// with --third-party, clips made at run time by other encoders from ffmpeg's
// lavfi sources: ffmpeg itself, ImageMagick, gifski where it is installed,
// and gifsicle, plain and -O3.
//
// Per file and tool: the median wall time of --runs runs (the tools take
// turns, in an order that rotates from run to run, so that machine noise
// falls on all alike) from posix_spawn to the exit, standard output and error
// sent to /dev/null, and the size of what it wrote. A file counts only where
// every tool succeeded; the others are listed. Our output must load in
// giflib (DGifSlurp), else it is listed as unreadable. For the lossy outputs,
// not timed: the PSNR of what each shows against the original, composed as
// our painter composes them, picture by picture at the original's frame
// times.
//
// Per group and over all: the median and the total (sum of outputs / sum of
// originals) of size(output) / size(original) for each tool, the median and
// total time, the outputs larger than their input, and how many times faster
// than gifsicle -O3 and -O2 we are (total time / ours, and the median of the
// per-file ratios).
//
// The lossy curve: at the further levels 10, 40, 80 and 200 both tools run
// once per file (not timed), and each group prints ours beside gifsicle's
// at the same level: median and total size and median PSNR.
//
// Targets printed beside the figures: median and total size at or below
// gifsicle -O3's, no output larger than its input; lossy no larger than
// gifsicle --lossy at the same level, at the same or better PSNR (at 20 and
// at every level of the curve); at least twice gifsicle -O3's
// speed on large clips (files of 1 MB or more), and per file at least
// gifsicle -O2's on the corpus (process start included).
//
//   bench_optimize --gifkit GIFKIT [--gifsicle GIFSICLE] [--runs N] [--per-file]
//                  [--third-party] [--gifski GIFSKI] [--corpus DIR] FILE|DIR...
#include "tests/gif/GiflibMemory.h"
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gif/GIFImage.h"
#include "gif/image/GIFPainter.h"

extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kDefaultRuns = 5;
constexpr double kLargeClipSpeedTarget = 2.0;   // gifsicle -O3 time / ours, on large clips
constexpr double kCorpusSpeedTarget = 1.0;      // gifsicle -O2 time / ours, median per corpus file
constexpr uintmax_t kLargeClipBytes = 1000000;  // a file this large is a large clip
constexpr const char* kLossy = "20";             // the lossy level of both tools
// The further levels of the lossy curve, each tool run once per file (not
// timed): the same N for both, as the level means for each of them.
constexpr const char* kCurveLevels[] = {"10", "40", "80", "200"};
constexpr size_t kCurveTools = 2;  // gifkit optimize --lossy=N, gifsicle -O3 --lossy=N
constexpr double kKeptPsnr = 1e9;                // PSNR of a picture shown unchanged
constexpr double kPeakSquared = 255.0 * 255.0;
constexpr int kMinFrames = 2;
constexpr const char* kCorpusGroup = "corpus";
constexpr const char* kAllGroup = "all";

struct Tool {
    std::string name;
    std::vector<std::string> argv;  // IN and OUT are appended as the tool wants them
    bool gifsicle;
};

struct Measure {
    bool ok = false;
    double seconds = 0;
    uintmax_t bytes = 0;
};

struct FileResult {
    std::string path;
    std::string group;
    uintmax_t bytes = 0;
    int frames = 0;
    std::vector<Measure> tools;
    std::vector<double> psnr;  // per tool, lossy ones only
    // Per level of kCurveLevels and tool of the curve: size and PSNR (-1
    // where the run failed or the pictures could not be compared).
    std::vector<std::array<uintmax_t, kCurveTools>> curveBytes;
    std::vector<std::array<double, kCurveTools>> curvePsnr;
};

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Wall seconds of one whole process, or -1 when it could not start or did not exit with 0.
double RunProcess(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = Seconds(Clock::now() - start);
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

std::vector<std::string> CommandFor(const Tool& tool, const std::string& in, const std::string& out) {
    std::vector<std::string> argv = tool.argv;
    if (tool.gifsicle) {
        argv.insert(argv.end(), {in, "-o", out});
    } else {
        argv.insert(argv.end(), {in, out});
    }
    return argv;
}

bool GiflibReads(const std::string& path) {
    const Bytes data = ReadFile(path);
    MemoryReader input{&data};
    int error = 0;
    GifFileType* gif = DGifOpen(&input, ReadFromMemory, &error);
    if (gif == nullptr) return false;
    const bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0;
    DGifCloseFile(gif, &error);
    return ok;
}

// Frames our reader loads, 0 when it cannot load the file.
int FrameCountOf(const std::string& path) {
    try {
        TGIFImage image;
        image.LoadFromFile(path);
        int frames = 0;
        for (int32_t i = 0; i < image.FrameCount(); ++i)
            if (!image.FrameAt(i)->IsEmpty()) ++frames;
        return frames;
    } catch (const std::exception&) {
        return 0;
    }
}

// One pass of an image as the painter shows it: each step's screen and the
// time it starts, in hundredths.
class TShownSteps {
public:
    explicit TShownSteps(const std::string& path) {
        image_.LoadFromFile(path);
        frames_ = std::make_unique<TGIFComposedFrames>(image_);
        more_ = frames_->Next();
    }
    bool More() const { return more_; }
    int64_t Start() const { return start_; }
    int64_t End() const { return start_ + Shown(); }
    TBitmap& Screen() { return frames_->Screen(); }
    void Advance() {
        start_ = End();
        more_ = frames_->Next();
    }

private:
    int64_t Shown() const {
        const int32_t delay = image_.FrameAt(frames_->FrameIndex())->DelayCentiseconds();
        return delay == 0 ? kPainterDefaultDelay : std::max(delay, kPainterMinimumDelay);
    }
    TGIFImage image_;
    std::unique_ptr<TGIFComposedFrames> frames_;
    bool more_ = false;
    int64_t start_ = 0;
};

// The PSNR in dB of what the output shows against the original, at each of
// the original's pictures the output's picture shown at that moment; -1 when
// either cannot be composed.
double ShownPsnr(const std::string& original, const std::string& output) {
    try {
        TShownSteps a(original);
        TShownSteps b(output);
        double squares = 0;
        double samples = 0;
        for (; a.More() && b.More(); a.Advance()) {
            while (b.More() && b.End() <= a.Start()) b.Advance();
            if (!b.More()) break;
            TBitmap& sa = a.Screen();
            TBitmap& sb = b.Screen();
            if (sa.GetWidth() != sb.GetWidth() || sa.GetHeight() != sb.GetHeight()) return -1;
            const int32_t bytes = sa.GetWidth() * 3;
            for (int32_t y = 0; y < sa.GetHeight(); ++y) {
                const auto* ra = static_cast<const uint8_t*>(sa.ScanLine(y));
                const auto* rb = static_cast<const uint8_t*>(sb.ScanLine(y));
                for (int32_t x = 0; x < bytes; ++x) {
                    const double d = static_cast<double>(ra[x]) - rb[x];
                    squares += d * d;
                }
            }
            samples += static_cast<double>(bytes) * sa.GetHeight();
        }
        if (samples == 0) return -1;
        return squares == 0 ? kKeptPsnr : 10.0 * std::log10(kPeakSquared / (squares / samples));
    } catch (const std::exception&) {
        return -1;
    }
}

std::string GroupOf(const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    const size_t dash = name.find('-');
    return dash == std::string::npos ? name : name.substr(0, dash);
}

std::vector<std::string> GifsUnder(const std::string& arg) {
    std::vector<std::string> files;
    if (!fs::is_directory(arg)) {
        files.push_back(arg);
        return files;
    }
    for (const auto& entry : fs::recursive_directory_iterator(arg))
        if (entry.is_regular_file() && entry.path().extension() == ".gif") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

struct Options {
    std::string gifkit;
    std::string gifsicle = "gifsicle";
    int runs = kDefaultRuns;
    bool perFile = false;
    bool thirdParty = false;
    std::string gifski = "gifski";
    std::string corpus;
    std::vector<std::string> inputs;
};

// A program name without a slash is looked up on PATH, as a shell does.
std::string OnPath(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    size_t at = 0;
    while (at <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', at), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(at, end - at)) / program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
        at = end + 1;
    }
    return program;
}

struct Peers {
    size_t o2, o3;                    // gifsicle -O2, -O3
    size_t lossy, peerLossy;          // gifkit --lossy, gifsicle -O3 --lossy
};

void PrintSummary(const std::string& group, const std::vector<const FileResult*>& files, const std::vector<Tool>& tools,
                  const Peers& peers) {
    if (files.empty()) return;
    std::printf("\n%s: %zu files, %.1f MB\n", group.c_str(), files.size(),
                static_cast<double>([&] {
                    uintmax_t sum = 0;
                    for (const FileResult* f : files) sum += f->bytes;
                    return sum;
                }()) / 1e6);
    std::printf("  %-24s %12s %12s %8s %14s %12s %10s\n", "tool", "median size", "total size", "larger", "median time",
                "total time", "med. PSNR");
    std::vector<double> medians(tools.size()), totals(tools.size()), totalTimes(tools.size()), psnrs(tools.size());
    for (size_t t = 0; t < tools.size(); ++t) {
        std::vector<double> ratios, times, psnr;
        uintmax_t original = 0, written = 0;
        double total = 0;
        int larger = 0;
        for (const FileResult* f : files) {
            ratios.push_back(static_cast<double>(f->tools[t].bytes) / static_cast<double>(f->bytes));
            times.push_back(f->tools[t].seconds);
            original += f->bytes;
            written += f->tools[t].bytes;
            total += f->tools[t].seconds;
            if (f->tools[t].bytes > f->bytes) ++larger;
            if (f->psnr[t] >= 0) psnr.push_back(f->psnr[t]);
        }
        medians[t] = Median(ratios);
        totals[t] = static_cast<double>(written) / static_cast<double>(original);
        totalTimes[t] = total;
        psnrs[t] = Median(psnr);
        char psnrText[32] = "";
        if (!psnr.empty())
            std::snprintf(psnrText, sizeof psnrText, psnrs[t] >= kKeptPsnr ? "exact" : "%.2f dB", psnrs[t]);
        std::printf("  %-24s %12.4f %12.4f %8d %11.2f ms %10.3f s %10s\n", tools[t].name.c_str(), medians[t], totals[t],
                    larger, Median(times) * 1e3, total, psnrText);
    }
    auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    int larger = 0;
    for (const FileResult* f : files) larger += f->tools[0].bytes > f->bytes ? 1 : 0;
    std::printf("  size: median %.4f, total %.4f against %s's %.4f, %.4f (target: at or below) %s; "
                "outputs larger than their input: %d (target: none) %s\n",
                medians[0], totals[0], tools[peers.o3].name.c_str(), medians[peers.o3], totals[peers.o3],
                verdict(medians[0] <= medians[peers.o3] && totals[0] <= totals[peers.o3]), larger,
                verdict(larger == 0));
    auto decibels = [](double psnr) {
        char text[32];
        std::snprintf(text, sizeof text, psnr >= kKeptPsnr ? "no loss" : "%.2f dB", psnr);
        return std::string(text);
    };
    std::printf("  lossy: median %.4f, total %.4f at %s against %s's %.4f, %.4f at %s "
                "(target: no larger at the same or better PSNR) %s\n",
                medians[peers.lossy], totals[peers.lossy], decibels(psnrs[peers.lossy]).c_str(),
                tools[peers.peerLossy].name.c_str(), medians[peers.peerLossy], totals[peers.peerLossy],
                decibels(psnrs[peers.peerLossy]).c_str(),
                verdict(medians[peers.lossy] <= medians[peers.peerLossy] && totals[peers.lossy] <= totals[peers.peerLossy] &&
                        psnrs[peers.lossy] >= psnrs[peers.peerLossy]));
    // The lossy curve: at each further level, ours beside gifsicle's.
    for (size_t level = 0; level < std::size(kCurveLevels); ++level) {
        std::array<std::vector<double>, kCurveTools> ratios, psnr;
        std::array<uintmax_t, kCurveTools> written{};
        uintmax_t original = 0;
        bool complete = true;
        for (const FileResult* f : files) {
            if (f->curveBytes.size() <= level) {
                complete = false;
                break;
            }
            original += f->bytes;
            for (size_t t = 0; t < kCurveTools; ++t) {
                ratios[t].push_back(static_cast<double>(f->curveBytes[level][t]) / static_cast<double>(f->bytes));
                written[t] += f->curveBytes[level][t];
                if (f->curvePsnr[level][t] >= 0) psnr[t].push_back(f->curvePsnr[level][t]);
            }
        }
        if (!complete || original == 0) continue;
        std::array<double, kCurveTools> median{}, total{}, medianPsnr{};
        for (size_t t = 0; t < kCurveTools; ++t) {
            median[t] = Median(ratios[t]);
            total[t] = static_cast<double>(written[t]) / static_cast<double>(original);
            medianPsnr[t] = Median(psnr[t]);
        }
        std::printf("  lossy=%-4s ours: median %.4f, total %.4f at %s; gifsicle -O3 --lossy=%s: %.4f, %.4f at %s %s\n",
                    kCurveLevels[level], median[0], total[0], decibels(medianPsnr[0]).c_str(), kCurveLevels[level],
                    median[1], total[1], decibels(medianPsnr[1]).c_str(),
                    verdict(median[0] <= median[1] && total[0] <= total[1] && medianPsnr[0] >= medianPsnr[1]));
    }
    for (const size_t peer : {peers.o3, peers.o2}) {
        std::vector<double> speedups;
        for (const FileResult* f : files) speedups.push_back(f->tools[peer].seconds / f->tools[0].seconds);
        std::printf("  speed: %.2fx %s's total time, median per file %.2fx\n", totalTimes[peer] / totalTimes[0],
                    tools[peer].name.c_str(), Median(speedups));
    }
    std::vector<const FileResult*> large;
    for (const FileResult* f : files)
        if (f->bytes >= kLargeClipBytes) large.push_back(f);
    if (!large.empty()) {
        double ours = 0, theirs = 0;
        for (const FileResult* f : large) {
            ours += f->tools[0].seconds;
            theirs += f->tools[peers.o3].seconds;
        }
        std::printf("  large clips (%zu of 1 MB or more): %.2fx %s's speed (target: %.1fx) %s\n", large.size(),
                    theirs / ours, tools[peers.o3].name.c_str(), kLargeClipSpeedTarget,
                    verdict(theirs / ours >= kLargeClipSpeedTarget));
    }
    if (group == kCorpusGroup) {
        std::vector<double> speedups;
        for (const FileResult* f : files) speedups.push_back(f->tools[peers.o2].seconds / f->tools[0].seconds);
        std::printf("  corpus: median per file %.2fx %s's speed (target: %.1fx) %s\n", Median(speedups),
                    tools[peers.o2].name.c_str(), kCorpusSpeedTarget, verdict(Median(speedups) >= kCorpusSpeedTarget));
    }
}

// Clips of other encoders, made from ffmpeg's lavfi sources into folder:
// ffmpeg's own GIF writer, ImageMagick from PNG frames, gifski where it is
// installed, and gifsicle, plain and -O3. Names say who made them (the
// group) and from what.
std::vector<std::string> MakeThirdPartyClips(const fs::path& folder, const Options& options) {
    fs::create_directories(folder);
    const std::string ffmpeg = OnPath("ffmpeg");
    const std::string magick = OnPath("convert");
    const std::string gifski = OnPath(options.gifski);
    const std::string gifsicle = OnPath(options.gifsicle);
    struct Source {
        const char* name;
        const char* lavfi;
    } const sources[] = {
        {"mandelbrot", "mandelbrot=size=320x240:rate=10"},
        {"testsrc2", "testsrc2=size=320x240:rate=10"},
        {"life", "life=size=320x240:rate=10:mold=10:ratio=0.5:death_color=#202020:life_color=#f0c040"},
    };
    auto made = [](const fs::path& path) { return fs::exists(path) && fs::file_size(path) > 0; };
    std::vector<std::string> files;
    for (const Source& source : sources) {
        const fs::path frames = folder / (std::string("frames-") + source.name);
        fs::create_directories(frames);
        RunProcess({ffmpeg, "-loglevel", "error", "-y", "-f", "lavfi", "-i", source.lavfi, "-t", "4",
                    (frames / "f%03d.png").string()});
        const fs::path viaFfmpeg = folder / (std::string("ffmpeg-") + source.name + ".gif");
        RunProcess({ffmpeg, "-loglevel", "error", "-y", "-f", "lavfi", "-i", source.lavfi, "-t", "4", viaFfmpeg.string()});
        if (made(viaFfmpeg)) files.push_back(viaFfmpeg.string());
        std::vector<std::string> pngs;
        for (const auto& entry : fs::directory_iterator(frames)) pngs.push_back(entry.path().string());
        std::sort(pngs.begin(), pngs.end());
        if (pngs.empty()) continue;
        const fs::path viaMagick = folder / (std::string("imagemagick-") + source.name + ".gif");
        std::vector<std::string> convert = {magick, "-delay", "10", "-loop", "0"};
        convert.insert(convert.end(), pngs.begin(), pngs.end());
        convert.push_back(viaMagick.string());
        RunProcess(convert);
        if (made(viaMagick)) files.push_back(viaMagick.string());
        if (access(gifski.c_str(), X_OK) == 0) {
            const fs::path viaGifski = folder / (std::string("gifski-") + source.name + ".gif");
            std::vector<std::string> run = {gifski, "--quiet", "--fps", "10", "-o", viaGifski.string()};
            run.insert(run.end(), pngs.begin(), pngs.end());
            RunProcess(run);
            if (made(viaGifski)) files.push_back(viaGifski.string());
        }
        if (made(viaMagick)) {
            const fs::path plain = folder / (std::string("gifsicle-plain-") + source.name + ".gif");
            RunProcess({gifsicle, viaMagick.string(), "-o", plain.string()});
            if (made(plain)) files.push_back(plain.string());
            const fs::path optimised = folder / (std::string("gifsicle-O3-") + source.name + ".gif");
            RunProcess({gifsicle, "-O3", viaMagick.string(), "-o", optimised.string()});
            if (made(optimised)) files.push_back(optimised.string());
        }
    }
    if (access(gifski.c_str(), X_OK) != 0) std::printf("gifski not installed: its clips are left out\n");
    return files;
}

int Run(const Options& options) {
    const std::vector<Tool> tools = {
        {"gifkit optimize", {options.gifkit, "optimize"}, false},
        {"gifsicle -O1", {OnPath(options.gifsicle), "-O1"}, true},
        {"gifsicle -O2", {OnPath(options.gifsicle), "-O2"}, true},
        {"gifsicle -O3", {OnPath(options.gifsicle), "-O3"}, true},
        {std::string("gifkit --lossy=") + kLossy, {options.gifkit, "optimize", std::string("--lossy=") + kLossy}, false},
        {std::string("gifsicle -O3 --lossy=") + kLossy,
         {OnPath(options.gifsicle), "-O3", std::string("--lossy=") + kLossy},
         true},
    };
    const Peers peers{2, 3, 4, 5};
    const std::set<size_t> lossyTools = {peers.lossy, peers.peerLossy};

    // Inputs: the corpus animations, each content once, then the generated files.
    struct Input {
        std::string path;
        std::string group;
        int frames;
    };
    std::vector<Input> inputs;
    int notLoaded = 0, stills = 0, copies = 0;
    if (!options.corpus.empty()) {
        if (!fs::is_directory(options.corpus)) {
            std::printf("corpus not present: %s (skipped)\n", options.corpus.c_str());
        } else {
            // Contents told apart by size and hash.
            std::set<std::pair<size_t, size_t>> seen;
            for (const std::string& path : GifsUnder(options.corpus)) {
                const int frames = FrameCountOf(path);
                if (frames == 0) {
                    ++notLoaded;
                    continue;
                }
                if (frames < kMinFrames) {
                    ++stills;
                    continue;
                }
                const Bytes bytes = ReadFile(path);
                const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
                if (!seen.insert({bytes.size(), std::hash<std::string_view>{}(view)}).second) {
                    ++copies;
                    continue;
                }
                inputs.push_back({path, kCorpusGroup, frames});
            }
            std::printf("corpus %s: %zu animations; left out: %d that our reader does not load, %d of one frame, "
                        "%d byte-identical copies\n",
                        options.corpus.c_str(), inputs.size(), notLoaded, stills, copies);
        }
    }
    // Generated stills (photo-, flat-) lie beside the animations: only these count.
    for (const std::string& arg : options.inputs)
        for (const std::string& path : GifsUnder(arg))
            if (const int frames = FrameCountOf(path); frames >= kMinFrames) inputs.push_back({path, GroupOf(path), frames});

    char scratchTemplate[] = "/tmp/bench_optimize-XXXXXX";
    if (mkdtemp(scratchTemplate) == nullptr) {
        std::fprintf(stderr, "bench_optimize: cannot make a scratch folder\n");
        return 1;
    }
    const fs::path scratch = scratchTemplate;
    if (options.thirdParty)
        for (const std::string& path : MakeThirdPartyClips(scratch / "third-party", options))
            if (const int frames = FrameCountOf(path); frames >= kMinFrames) inputs.push_back({path, GroupOf(path), frames});

    std::printf("%u cores; median wall time of %d alternating runs of each whole process\n",
                std::max(1u, static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN))), options.runs);
    if (options.perFile) {
        std::printf("%-44s %9s", "file", "bytes");
        for (const Tool& tool : tools) std::printf(" %17s", tool.name.c_str());
        std::printf("   (size ratio / ms)\n");
    }
    std::vector<FileResult> results;
    std::vector<std::string> failures;
    for (const auto& [path, group, frames] : inputs) {
        FileResult result{path, group, fs::file_size(path), frames, {}, {}, {}, {}};
        result.tools.resize(tools.size());
        result.psnr.assign(tools.size(), -1);
        std::vector<std::vector<double>> times(tools.size());
        bool failed = false;
        for (int r = 0; r < options.runs && !failed; ++r)
            for (size_t k = 0; k < tools.size(); ++k) {
                const size_t t = (k + static_cast<size_t>(r)) % tools.size();
                const std::string out = (scratch / ("out-" + std::to_string(t) + ".gif")).string();
                const double seconds = RunProcess(CommandFor(tools[t], path, out));
                if (seconds < 0) {
                    failures.push_back(path + ": " + tools[t].name + " failed");
                    failed = true;
                    break;
                }
                times[t].push_back(seconds);
                result.tools[t].bytes = fs::file_size(out);
            }
        if (failed) continue;
        for (size_t t = 0; t < tools.size(); ++t) {
            result.tools[t].ok = true;
            result.tools[t].seconds = Median(times[t]);
            if (lossyTools.count(t) != 0)
                result.psnr[t] = ShownPsnr(path, (scratch / ("out-" + std::to_string(t) + ".gif")).string());
        }
        if (!GiflibReads((scratch / "out-0.gif").string())) failures.push_back(path + ": giflib cannot read our output");
        // The lossy curve, each level once per tool.
        for (const char* level : kCurveLevels) {
            const std::string lossy = std::string("--lossy=") + level;
            const Tool curve[kCurveTools] = {{"", {options.gifkit, "optimize", lossy}, false},
                                             {"", {OnPath(options.gifsicle), "-O3", lossy}, true}};
            std::array<uintmax_t, kCurveTools> bytes{};
            std::array<double, kCurveTools> psnr{};
            for (size_t t = 0; t < kCurveTools; ++t) {
                const std::string out = (scratch / ("curve-" + std::to_string(t) + ".gif")).string();
                const bool ran = RunProcess(CommandFor(curve[t], path, out)) >= 0;
                bytes[t] = ran ? fs::file_size(out) : result.bytes;
                psnr[t] = ran ? ShownPsnr(path, out) : -1;
            }
            result.curveBytes.push_back(bytes);
            result.curvePsnr.push_back(psnr);
        }
        if (options.perFile) {
            std::string name = fs::path(path).filename().string();
            if (name.size() > 44) name = name.substr(0, 41) + "...";
            std::printf("%-44s %9ju", name.c_str(), result.bytes);
            for (const Measure& m : result.tools)
                std::printf("   %6.3f /%7.1f", static_cast<double>(m.bytes) / static_cast<double>(result.bytes),
                            m.seconds * 1e3);
            std::printf("\n");
            std::fflush(stdout);
        }
        results.push_back(std::move(result));
    }
    fs::remove_all(scratch);

    for (const std::string& failure : failures) std::printf("left out: %s\n", failure.c_str());
    std::map<std::string, std::vector<const FileResult*>> groups;
    for (const FileResult& r : results) {
        groups[r.group].push_back(&r);
        groups[kAllGroup].push_back(&r);
    }
    for (const auto& [group, files] : groups)
        if (group != kAllGroup) PrintSummary(group, files, tools, peers);
    if (groups.size() > 2) PrintSummary(kAllGroup, groups[kAllGroup], tools, peers);
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: bench_optimize --gifkit GIFKIT [--gifsicle GIFSICLE] [--runs N] [--per-file]\n"
                 "                      [--third-party] [--gifski GIFSKI] [--corpus DIR] FILE|DIR...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--gifkit" && hasValue) {
            options.gifkit = args[++i];
        } else if (arg == "--gifsicle" && hasValue) {
            options.gifsicle = args[++i];
        } else if (arg == "--runs" && hasValue) {
            options.runs = std::max(1, std::atoi(args[++i].c_str()));
        } else if (arg == "--corpus" && hasValue) {
            options.corpus = args[++i];
        } else if (arg == "--per-file") {
            options.perFile = true;
        } else if (arg == "--third-party") {
            options.thirdParty = true;
        } else if (arg == "--gifski" && hasValue) {
            options.gifski = args[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage();
        } else {
            options.inputs.push_back(arg);
        }
    }
    if (options.gifkit.empty()) return Usage();
    return Run(options);
}
