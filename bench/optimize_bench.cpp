// Output size and speed of the optimiser, `gifkit optimize` (all four steps,
// LZW), against gifsicle -O1, -O2 and -O3, as whole processes on the same
// files: every animation of the corpus (two frames or more as our reader
// loads it; byte-identical copies counted once) and the generated
// animations (cartoon-, capture-, screen-).
//
// Per file and tool: the median wall time of --runs runs (the tools take
// turns, in an order that rotates from run to run, so that machine noise
// falls on all alike) from posix_spawn to the exit, standard output and error
// sent to /dev/null, and the size of what it wrote. A file counts only where
// every tool succeeded; the others are listed. Our output must load in
// giflib (DGifSlurp), else it is listed as unreadable.
//
// Per group and over all: the median and the total (sum of outputs / sum of
// originals) of size(output) / size(original) for each tool, the median and
// total time, and how many times faster than gifsicle -O2 we are (its total
// time / ours, and the median of the per-file ratios).
//
// Targets printed beside the figures: our median size ratio at or below
// gifsicle -O2's, and at least twice its speed.
//
//   bench_optimize --gifkit GIFKIT [--gifsicle GIFSICLE] [--runs N] [--per-file]
//                  [--corpus DIR] FILE|DIR...
#include "tests/gif/GiflibMemory.h"
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kDefaultRuns = 5;
constexpr double kSizeTargetSlack = 1.0;  // ours / gifsicle -O2, median ratios
constexpr double kSpeedTarget = 2.0;      // gifsicle -O2 time / ours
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

void PrintSummary(const std::string& group, const std::vector<const FileResult*>& files, const std::vector<Tool>& tools,
                  size_t peer) {
    if (files.empty()) return;
    std::printf("\n%s: %zu files, %.1f MB\n", group.c_str(), files.size(),
                static_cast<double>([&] {
                    uintmax_t sum = 0;
                    for (const FileResult* f : files) sum += f->bytes;
                    return sum;
                }()) / 1e6);
    std::printf("  %-18s %12s %12s %14s %12s\n", "tool", "median size", "total size", "median time", "total time");
    std::vector<double> medians(tools.size()), totalTimes(tools.size());
    for (size_t t = 0; t < tools.size(); ++t) {
        std::vector<double> ratios, times;
        uintmax_t original = 0, written = 0;
        double total = 0;
        for (const FileResult* f : files) {
            ratios.push_back(static_cast<double>(f->tools[t].bytes) / static_cast<double>(f->bytes));
            times.push_back(f->tools[t].seconds);
            original += f->bytes;
            written += f->tools[t].bytes;
            total += f->tools[t].seconds;
        }
        medians[t] = Median(ratios);
        totalTimes[t] = total;
        std::printf("  %-18s %12.4f %12.4f %11.2f ms %10.3f s\n", tools[t].name.c_str(), medians[t],
                    static_cast<double>(written) / static_cast<double>(original), Median(times) * 1e3, total);
    }
    std::vector<double> speedups;
    for (const FileResult* f : files) speedups.push_back(f->tools[peer].seconds / f->tools[0].seconds);
    const double speed = totalTimes[peer] / totalTimes[0];
    std::printf("  size: median ratio %.4f against %s's %.4f (target: at or below) %s\n", medians[0],
                tools[peer].name.c_str(), medians[peer],
                medians[0] <= medians[peer] * kSizeTargetSlack ? "met" : "MISSED");
    std::printf("  speed: %.2fx %s's total time, median per file %.2fx (target: %.1fx) %s\n", speed,
                tools[peer].name.c_str(), Median(speedups), kSpeedTarget, speed >= kSpeedTarget ? "met" : "MISSED");
}

int Run(const Options& options) {
    const std::vector<Tool> tools = {
        {"gifkit optimize", {options.gifkit, "optimize"}, false},
        {"gifsicle -O1", {OnPath(options.gifsicle), "-O1"}, true},
        {"gifsicle -O2", {OnPath(options.gifsicle), "-O2"}, true},
        {"gifsicle -O3", {OnPath(options.gifsicle), "-O3"}, true},
    };
    constexpr size_t kPeer = 2;  // gifsicle -O2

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
        FileResult result{path, group, fs::file_size(path), frames, {}};
        result.tools.resize(tools.size());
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
        }
        if (!GiflibReads((scratch / "out-0.gif").string())) failures.push_back(path + ": giflib cannot read our output");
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
        if (group != kAllGroup) PrintSummary(group, files, tools, kPeer);
    if (groups.size() > 2) PrintSummary(kAllGroup, groups[kAllGroup], tools, kPeer);
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: bench_optimize --gifkit GIFKIT [--gifsicle GIFSICLE] [--runs N] [--per-file]\n"
                 "                      [--corpus DIR] FILE|DIR...\n");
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
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage();
        } else {
            options.inputs.push_back(arg);
        }
    }
    if (options.gifkit.empty()) return Usage();
    return Run(options);
}
