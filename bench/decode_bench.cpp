// Decoding speed of GIF files: our LoadFromStream (every frame into its own
// IndexData, nothing rendered) against giflib's DGifSlurp and stb_image's GIF
// loader, in one run. The three decoders take turns on each file, many times,
// from the same bytes in memory; each figure is the median of its runs. The
// throughput is megabytes (10^6) of decoded colour indices per second, the same
// count for all three (stb_image also composes RGBA frames: that is its cost of
// reading a GIF). Files are grouped by the prefix of their name (photo-, flat-,
// screen-; anything else is "corpus") and each group reports the median of its
// files' ratios.
//
//   bench_decode [--seconds S] [--corpus-seconds S] FILE|DIR...
//                                                 speed, as above (S: time per decoder
//                                                 and file, generated / corpus files)
//   bench_decode --file [--keep-cache] [--seconds S] [--corpus-seconds S] FILE|DIR...
//                                                 TGIFImage::LoadFromFile against
//                                                 LoadFromStream of the same bytes
//                                                 in a TMemoryStream (below)
//   bench_decode --memory FILE...                 peak resident memory and time of
//                                                 one load of each file, each in a
//                                                 process of its own
//   bench_decode --process GIFKIT GIFLIB_INFO [--runs N] FILE...
//                                                 whole processes: gifkit info --json
//                                                 against the giflib program
#include "tests/gif/GiflibMemory.h"
#include <spawn.h>
#include <stb/stb_image.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gif/GIFImage.h"

// POSIX leaves the declaration of environ to the program. RunProcess hands it to posix_spawn, so
// the measured programs run with this process's own environment.
extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Time budget in seconds for one decoder on one generated file, which Measure turns into a number
// of runs; --seconds replaces it.
constexpr double kDefaultSecondsPerDecoder = 0.4;
// The corpus has hundreds of small files: less time for each.
constexpr double kDefaultCorpusSeconds = 0.02;
// Both bounds are odd, so the "| 1" applied after clamping cannot push a run count past kMaxRuns:
// 300 becomes 301 and 301 stays.
constexpr int kMinRuns = 5;
constexpr int kMaxRuns = 301;
constexpr int kDefaultProcessRuns = 21;
// Throughput is given in decimal megabytes, while the memory report uses kKilo twice for binary
// MiB; the two must not be mixed.
constexpr double kMega = 1e6;
constexpr int kKilo = 1024;

// A file that cannot be opened yields an empty buffer rather than an error, so a wrong path shows
// up later as a decoder's answer to zero bytes.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Takes its values by copy, so sorting leaves the caller's list in order. An odd count gives the
// middle value, an even count the mean of the middle two: {4, 1, 3, 2} gives 2.5. An empty list
// gives 0, which the callers rely on as "not measured".
double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// --- The three decoders. Each answers the decoded index bytes, or -1 when it
// refuses the file.

int64_t DecodeOurs(TMemoryStream& stream) {
    // The same stream serves every run and the previous load has moved its position, so it is
    // rewound before each one.
    stream.SetPosition(0);
    TGIFImage image;
    try {
        image.LoadFromStream(&stream);
    } catch (const Exception&) {
        return -1;
    }
    // Counting happens inside the timed call, and so does the destruction of the image on return:
    // a run covers decoding and freeing, as it does for the other two decoders.
    int64_t bytes = 0;
    for (int32_t i = 0; i < image.FrameCount(); ++i) bytes += image.FrameAt(i)->IndexDataSize();
    return bytes;
}

// Opens, slurps and closes within one call, so that a timed run includes giflib's allocations and
// their release.
int64_t DecodeGiflib(const Bytes& data) {
    // The reader holds the read offset, so a fresh one starting at 0 is needed for each run.
    MemoryReader reader{&data, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, ReadFromMemory, &error);
    if (gif == nullptr) return -1;
    // Stays -1 unless the slurp succeeds. A file that opens but fails midway therefore counts as
    // refused, not as partly decoded.
    int64_t bytes = -1;
    if (DGifSlurp(gif) == GIF_OK) {
        bytes = 0;
        // The width is widened to 64 bits before the multiplication, so a large frame cannot
        // overflow int. Frames are counted at their own size, not at that of the canvas.
        for (int i = 0; i < gif->ImageCount; ++i)
            bytes += static_cast<int64_t>(gif->SavedImages[i].ImageDesc.Width) * gif->SavedImages[i].ImageDesc.Height;
    }
    // Reached after a failed slurp too, because closing is what frees the GifFileType and its
    // saved images.
    DGifCloseFile(gif, &error);
    return bytes;
}

// Components per pixel asked of stb_image, whatever the file holds.
constexpr int kRgba = 4;

// Unlike the other two, this counts whole canvases times frames. Measure looks only at the sign of
// the answer, so the different count never enters a throughput.
int64_t DecodeStb(const Bytes& data) {
    int* delays = nullptr;
    int width = 0, height = 0, frames = 0, components = 0;
    stbi_uc* pixels = stbi_load_gif_from_memory(data.data(), static_cast<int>(data.size()), &delays, &width, &height,
                                                &frames, &components, kRgba);
    if (pixels == nullptr) return -1;
    stbi_image_free(pixels);
    // stb_image hands the delays over in a separate malloc'd array that the caller owns, so it is
    // released apart from the pixels.
    std::free(delays);
    return static_cast<int64_t>(width) * height * frames;
}

// --- Speed.

struct FileResult {
    std::string name;
    std::string group;
    // The count from our decoder; the throughput of all three is worked out from it, which makes
    // their figures differ by time alone.
    int64_t indexBytes = 0;
    double ours = 0, giflib = 0, stb = 0;  // median seconds; 0 when refused
    // 0 marks a file that our decoder refused; RunSpeed tests this before it uses any other
    // figure.
    int runs = 0;
};

// Only the last path component is looked at, so the name of a directory cannot decide the group.
// The group also picks the time budget in RunSpeed and RunFileLoads.
std::string GroupOf(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    // rfind with position 0 can match only at the start, which makes it a prefix test. The hyphen
    // is then dropped: "photo-12.gif" gives "photo".
    for (const char* prefix : {"photo-", "flat-", "screen-"})
        if (name.rfind(prefix, 0) == 0) return std::string(prefix, std::strlen(prefix) - 1);
    return "corpus";
}

// Keeps the order of the arguments and expands each directory in place. A path given directly is
// taken whatever its extension; the .gif filter holds only for what a directory walk finds.
std::vector<std::string> CollectFiles(const std::vector<std::string>& args) {
    std::vector<std::string> files;
    for (const std::string& arg : args) {
        if (std::filesystem::is_directory(arg)) {
            std::vector<std::string> found;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(arg)) {
                std::string ext = entry.path().extension().string();
                std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
                if (entry.is_regular_file() && ext == ".gif") found.push_back(entry.path().string());
            }
            // Directory iteration has no specified order, so sorting keeps the report's rows the
            // same from run to run.
            std::sort(found.begin(), found.end());
            files.insert(files.end(), found.begin(), found.end());
        } else {
            files.push_back(arg);
        }
    }
    return files;
}

// Times the three decoders on one file. If ours refuses it, the result comes back with runs still
// 0; if a peer refuses it, only that peer is skipped and its median stays 0.
FileResult Measure(const std::string& path, double secondsPerDecoder) {
    FileResult result;
    result.name = path;
    result.group = GroupOf(path);
    const Bytes data = ReadFile(path);
    TMemoryStream stream;
    stream.Write(data.data(), static_cast<int32_t>(data.size()));

    // One untimed round: which decoders take the file, and how long one run is.
    const auto t0 = Clock::now();
    const int64_t ours = DecodeOurs(stream);
    const auto t1 = Clock::now();
    const int64_t giflib = DecodeGiflib(data);
    const auto t2 = Clock::now();
    const int64_t stb = DecodeStb(data);
    const auto t3 = Clock::now();
    if (ours < 0) return result;
    result.indexBytes = ours;
    // The slowest decoder sets the count for all, so each stays near its budget. The floor of one
    // microsecond keeps the division below finite.
    const double slowest = std::max({Seconds(t1 - t0), Seconds(t2 - t1), Seconds(t3 - t2), 1e-6});
    // An odd count makes the median a time that was really measured. With 0.4 s and a slowest run
    // of 0.018 s, 22.2 is cut to 22 and becomes 23; with 0.02 s and 0.03 s, 0 is raised to
    // kMinRuns, so slow files exceed their budget.
    result.runs = std::clamp(static_cast<int>(secondsPerDecoder / slowest), kMinRuns, kMaxRuns) | 1;

    std::vector<double> oursTimes, giflibTimes, stbTimes;
    // The clock is read just before and after the call; the push_back into the list falls outside
    // the measured span.
    auto time = [](std::vector<double>& into, const std::function<void()>& run) {
        const auto start = Clock::now();
        run();
        into.push_back(Seconds(Clock::now() - start));
    };
    for (int r = 0; r < result.runs; ++r) {
        // Turns rotate so that no decoder always runs right after another.
        for (int turn = 0; turn < 3; ++turn) {
            // Round 0 goes ours, giflib, stb; round 1 giflib, stb, ours; round 2 stb, ours,
            // giflib. Each decoder thus has every place in the round once in three.
            switch ((r + turn) % 3) {
                case 0: time(oursTimes, [&] { DecodeOurs(stream); }); break;
                case 1:
                    if (giflib >= 0) time(giflibTimes, [&] { DecodeGiflib(data); });
                    break;
                default:
                    if (stb >= 0) time(stbTimes, [&] { DecodeStb(data); });
                    break;
            }
        }
    }
    result.ours = Median(oursTimes);
    result.giflib = Median(giflibTimes);
    result.stb = Median(stbTimes);
    return result;
}

// Megabytes per second: 50,000,000 bytes in 0.25 s give 200. A time of 0 means refused or not
// measured and gives 0 instead of a division by zero.
double Throughput(int64_t bytes, double seconds) { return seconds > 0 ? static_cast<double>(bytes) / kMega / seconds : 0; }

// The peer's time over ours, so above 1 means ours is faster: 0.2 s against 0.1 s prints 2.00x.
// Both branches print ten characters, which keeps the columns aligned when a peer has no time.
void PrintRatio(double ours, double peer) {
    if (peer > 0 && ours > 0)
        std::printf(" %8.2fx", peer / ours);
    else
        std::printf(" %9s", "-");
}

// Prints a row per file as it is measured, then the groups, then two overall rows. The "all" row
// is a median over files, in which small ones weigh as much as large; "total" divides summed
// times, in which long decodes dominate.
int RunSpeed(const std::vector<std::string>& args, double secondsPerDecoder, double corpusSeconds) {
    const std::vector<std::string> files = CollectFiles(args);
    std::printf("%u cores; median of alternating runs; MB/s of decoded colour indices\n",
                std::max(1u, static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN))));
    std::printf("%-52s %9s %5s %9s %9s %9s %9s %9s\n", "file", "MB", "runs", "ours", "giflib", "stb", "/giflib",
                "/stb");
    std::vector<FileResult> results;
    for (const std::string& file : files) {
        FileResult r = Measure(file, GroupOf(file) == "corpus" ? corpusSeconds : secondsPerDecoder);
        std::string name = r.name;
        // Three dots and the last 49 characters fill the column of 52; the end of a path is what
        // tells files apart.
        if (name.size() > 52) name = "..." + name.substr(name.size() - 49);
        if (r.runs == 0) {
            std::printf("%-52s refused by our decoder\n", name.c_str());
            continue;
        }
        std::printf("%-52s %9.3f %5d %9.1f %9.1f %9.1f", name.c_str(), static_cast<double>(r.indexBytes) / kMega,
                    r.runs, Throughput(r.indexBytes, r.ours), Throughput(r.indexBytes, r.giflib),
                    Throughput(r.indexBytes, r.stb));
        PrintRatio(r.ours, r.giflib);
        PrintRatio(r.ours, r.stb);
        std::printf("\n");
        std::fflush(stdout);
        results.push_back(r);
    }

    // Per group the median of the files' ratios; overall the summed times of
    // the files that every decoder read.
    std::map<std::string, std::vector<const FileResult*>> groups;
    // The groups hold pointers into results, so they are filled only once it has stopped growing;
    // a later push_back could move the elements and leave the pointers dangling.
    for (const FileResult& r : results) groups[r.group].push_back(&r);
    std::printf("\n%-10s %6s %12s %12s %12s %12s %12s\n", "group", "files", "ours MB/s", "giflib MB/s", "stb MB/s",
                "ours/giflib", "ours/stb");
    auto summary = [](const std::string& label, const std::vector<const FileResult*>& members) {
        std::vector<double> oursRate, giflibRate, stbRate, toGiflib, toStb;
        for (const FileResult* r : members) {
            oursRate.push_back(Throughput(r->indexBytes, r->ours));
            // A file the peer refused is left out of its medians, since a 0 would drag them down;
            // it still counts towards our rate and the number of files.
            if (r->giflib > 0) {
                giflibRate.push_back(Throughput(r->indexBytes, r->giflib));
                toGiflib.push_back(r->giflib / r->ours);
            }
            if (r->stb > 0) {
                stbRate.push_back(Throughput(r->indexBytes, r->stb));
                toStb.push_back(r->stb / r->ours);
            }
        }
        std::printf("%-10s %6zu %12.1f %12.1f %12.1f %11.2fx %11.2fx\n", label.c_str(), members.size(),
                    Median(oursRate), Median(giflibRate), Median(stbRate), Median(toGiflib), Median(toStb));
    };
    std::vector<const FileResult*> all;
    // The map is ordered by key, so the groups print alphabetically.
    for (const auto& [group, members] : groups) {
        summary(group, members);
        all.insert(all.end(), members.begin(), members.end());
    }
    summary("all", all);
    int64_t bytes = 0;
    double ours = 0, giflib = 0, stb = 0;
    for (const FileResult* r : all) {
        // The sums must cover the same files for each decoder, otherwise one that refuses files
        // would seem faster by having done less.
        if (r->giflib <= 0 || r->stb <= 0) continue;
        bytes += r->indexBytes;
        ours += r->ours;
        giflib += r->giflib;
        stb += r->stb;
    }
    std::printf("%-10s %6s %12.1f %12.1f %12.1f %11.2fx %11.2fx   (summed time of the files all three read)\n",
                "total", "", Throughput(bytes, ours), Throughput(bytes, giflib), Throughput(bytes, stb),
                ours > 0 ? giflib / ours : 0, ours > 0 ? stb / ours : 0);
    return 0;
}

// --- Files: the same bytes loaded from the file and from memory.
//
// A file's pages are first dropped from the page cache and read back once, so
// that the cache holds them as after a first opening from the disk: a file
// written a moment ago in small pieces (as giflib writes the generated files)
// sits in the cache in pages of 4 KiB, which the kernel copies out markedly
// slower than the large pages its read-ahead makes. --keep-cache leaves the
// cache as it is.

void RefreshPageCache(const std::string& path) {
    // A file that cannot be opened leaves the cache untouched. In the posix_fadvise call below,
    // offset 0 with length 0 means the whole file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    // Dirty pages are not dropped: written back first.
    (void)!::fdatasync(fd);
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    (void)ReadFile(path);
}

// Answers the frame count rather than bytes; the caller only checks for -1. As in DecodeOurs, the
// image is destroyed before returning, so both ways time the same work apart from the source of
// the bytes.
int64_t LoadOursFromFile(const std::string& path) {
    TGIFImage image;
    try {
        image.LoadFromFile(path);
    } catch (const Exception&) {
        return -1;
    }
    return image.FrameCount();
}

struct FileLoadResult {
    std::string name;
    std::string group;
    // 0 when either way of loading refused the file.
    int runs = 0;
    double memory = 0, file = 0;  // median seconds
};

FileLoadResult MeasureFileLoad(const std::string& path, double secondsPerWay, bool keepCache) {
    FileLoadResult result;
    result.name = path;
    result.group = GroupOf(path);
    // Has to come before any timed load, so that the file is read from the refreshed pages in all
    // of the runs.
    if (!keepCache) RefreshPageCache(path);
    const Bytes data = ReadFile(path);
    TMemoryStream stream;
    stream.Write(data.data(), static_cast<int32_t>(data.size()));
    const auto t0 = Clock::now();
    // This untimed round spans both loads, one after the other. Either refusal ends the
    // measurement with runs at 0.
    if (DecodeOurs(stream) < 0 || LoadOursFromFile(path) < 0) return result;
    const double slowest = std::max(Seconds(Clock::now() - t0), 1e-6);
    // The time above is that of a pair of loads, hence the budget for two ways. With 0.4 s per way
    // and a pair taking 0.055 s, 0.8 / 0.055 is cut to 14 and becomes 15 runs of each.
    result.runs = std::clamp(static_cast<int>(2 * secondsPerWay / slowest), kMinRuns, kMaxRuns) | 1;
    std::vector<double> memoryTimes, fileTimes;
    for (int r = 0; r < result.runs; ++r) {
        for (int turn = 0; turn < 2; ++turn) {
            const auto start = Clock::now();
            // Even sums load from memory, odd ones from the file, so the way that goes first
            // changes with each round. The same test below chooses the list that receives the
            // time.
            if ((r + turn) % 2 == 0)
                DecodeOurs(stream);
            else
                LoadOursFromFile(path);
            ((r + turn) % 2 == 0 ? memoryTimes : fileTimes).push_back(Seconds(Clock::now() - start));
        }
    }
    result.memory = Median(memoryTimes);
    result.file = Median(fileTimes);
    return result;
}

int RunFileLoads(const std::vector<std::string>& args, double secondsPerWay, double corpusSeconds, bool keepCache) {
    const std::vector<std::string> files = CollectFiles(args);
    std::printf("median of alternating runs; LoadFromFile against LoadFromStream from a TMemoryStream "
                "(file / memory: 1.00 is as fast); page cache %s\n",
                keepCache ? "as found" : "dropped and read back once per file");
    std::printf("%-52s %5s %12s %12s %12s\n", "file", "runs", "memory ms", "file ms", "file/memory");
    std::map<std::string, std::vector<const FileLoadResult*>> groups;
    std::vector<FileLoadResult> results;
    results.reserve(files.size());
    for (const std::string& file : files) {
        FileLoadResult r =
            MeasureFileLoad(file, GroupOf(file) == "corpus" ? corpusSeconds : secondsPerWay, keepCache);
        std::string name = r.name;
        if (name.size() > 52) name = "..." + name.substr(name.size() - 49);
        if (r.runs == 0) {
            std::printf("%-52s refused by our decoder\n", name.c_str());
            continue;
        }
        std::printf("%-52s %5d %12.3f %12.3f %11.3fx\n", name.c_str(), r.runs, r.memory * 1e3, r.file * 1e3,
                    r.file / r.memory);
        std::fflush(stdout);
        results.push_back(r);
    }
    // Pointers are taken after the last push_back, as in RunSpeed.
    for (const FileLoadResult& r : results) groups[r.group].push_back(&r);
    std::printf("\n%-10s %6s %14s %14s %14s %14s\n", "group", "files", "median ratio", "memory ms", "file ms",
                "summed ratio");
    // The two ratios answer different questions. For one file at 1 ms from memory and 2 ms from
    // disk and another at 100 ms both ways, the median ratio is 1.5 but the summed ratio about
    // 1.01.
    auto summary = [](const std::string& label, const std::vector<const FileLoadResult*>& members) {
        std::vector<double> ratios;
        double memory = 0, file = 0;
        for (const FileLoadResult* r : members) {
            ratios.push_back(r->file / r->memory);
            memory += r->memory;
            file += r->file;
        }
        std::printf("%-10s %6zu %13.3fx %14.3f %14.3f %13.3fx\n", label.c_str(), members.size(), Median(ratios),
                    memory * 1e3, file * 1e3, memory > 0 ? file / memory : 0);
    };
    std::vector<const FileLoadResult*> all;
    for (const auto& [group, members] : groups) {
        summary(group, members);
        all.insert(all.end(), members.begin(), members.end());
    }
    summary("all", all);
    return 0;
}

// --- Memory: one load in this process, peak resident set against pixel bytes.

long PeakResidentKiB() {
    // On Linux ru_maxrss is in KiB. It is a high-water mark that does not fall when memory is
    // freed, so it can be read after the work is done.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Loads the file from memory and prints what the load cost; run in a process
// of its own, so that the peak is this load's alone.
int MeasureMemory(const std::string& file) {
    const Bytes data = ReadFile(file);
    TMemoryStream stream;
    stream.Write(data.data(), static_cast<int32_t>(data.size()));
    // Taken once the file's bytes are in memory, so that they belong to the baseline and not to
    // the growth.
    const long before = PeakResidentKiB();
    std::string outcome = "loaded";
    const auto start = Clock::now();
    // Declared outside the try block because its frames are still counted after a refusal.
    TGIFImage image;
    stream.SetPosition(0);
    try {
        image.LoadFromStream(&stream);
    } catch (const Exception& e) {
        outcome = "refused: " + e.Message();
    }
    const double seconds = Seconds(Clock::now() - start);
    const long after = PeakResidentKiB();
    int64_t pixels = 0;
    for (int32_t i = 0; i < image.FrameCount(); ++i) pixels += image.FrameAt(i)->IndexDataSize();
    // Converts KiB to bytes: a peak rising from 10240 to 14336 KiB is 4,194,304 bytes, printed as
    // 4.0 MiB. A load that fits under the earlier peak shows no growth.
    const double growth = static_cast<double>(after - before) * kKilo;
    std::printf("%s: %zu bytes of GIF, %d frames, %lld bytes of IndexData (%.1f MiB); %s in %.3f s\n",
                file.c_str(), data.size(), image.FrameCount(), static_cast<long long>(pixels),
                static_cast<double>(pixels) / kKilo / kKilo, outcome.c_str(), seconds);
    std::printf("  peak resident: %.1f MiB before loading (program and file bytes), %.1f MiB after; "
                "growth %.1f MiB = %.3f x the IndexData, %.2f x the file, %.0f bytes a frame\n",
                static_cast<double>(before) / kKilo, static_cast<double>(after) / kKilo, growth / kKilo / kKilo,
                pixels > 0 ? growth / static_cast<double>(pixels) : 0.0,
                data.empty() ? 0.0 : growth / static_cast<double>(data.size()),
                image.FrameCount() > 0 ? growth / image.FrameCount() : 0.0);
    // The caller leaves the process with _exit, which does not flush stdio buffers; without this
    // the report could be lost when the output goes to a pipe or file.
    std::fflush(stdout);
    return 0;
}

// Forks one child per file and waits for it before the next, so loads never overlap. A refused
// file still exits with 0; the failure message is for a child that died or was killed. If fork
// fails, the remaining files are not measured.
int RunMemory(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        const pid_t pid = fork();
        if (pid < 0) return 1;
        // _exit ends the child here, so it neither continues the parent's loop nor runs its exit
        // handlers.
        if (pid == 0) _exit(MeasureMemory(file));
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("%s: the measuring process failed\n", file.c_str());
    }
    return 0;
}

// --- Whole processes.

double RunProcess(const std::vector<std::string>& argv) {
    // The pointers borrow from the strings in argv, which outlive the spawn. posix_spawn wants an
    // array of char* closed by a null pointer, hence the cast and the last element.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Discards the program's output, so that neither a terminal nor a pipe slows it down. Its
    // stderr stays connected.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    // The first argument is used as a path; posix_spawn, unlike posix_spawnp, does not search
    // PATH.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Read after waitpid has returned, so the time spans process start, the work and the exit.
    const double seconds = Seconds(Clock::now() - start);
    posix_spawn_file_actions_destroy(&actions);
    // A non-zero exit or death by a signal gives -1, the same answer as a failed spawn, so a quick
    // failure is not taken for a quick run.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// Runs both programs in pairs on each file. It needs runs of at least 1, which main ensures; with
// none, a file would be passed over without a row.
int RunProcesses(const std::string& gifkit, const std::string& giflibInfo, int runs, const std::vector<std::string>& files) {
    std::printf("%u cores; median wall time of %d alternating runs of each whole process\n",
                std::max(1u, static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN))), runs);
    std::printf("%-40s %16s %16s %9s\n", "file", "gifkit ms", "giflib prog ms", "ratio");
    std::map<std::string, std::vector<double>> ratios;
    for (const std::string& file : files) {
        std::vector<double> ours, theirs;
        for (int r = 0; r < runs; ++r) {
            const double a = RunProcess({gifkit, "info", "--json", file});
            const double b = RunProcess({giflibInfo, file});
            if (a < 0 || b < 0) {
                std::printf("%-40s a run failed\n", file.c_str());
                // The emptied list is the sign, tested after the loop, that this file has no
                // result; one failed run discards its earlier times too.
                ours.clear();
                break;
            }
            ours.push_back(a);
            theirs.push_back(b);
        }
        if (ours.empty()) continue;
        // Above 1 means gifkit is faster: 8 ms against 2 ms gives 4.00x.
        const double ratio = Median(theirs) / Median(ours);
        ratios[GroupOf(file)].push_back(ratio);
        std::printf("%-40s %16.2f %16.2f %8.2fx\n", std::filesystem::path(file).filename().c_str(), Median(ours) * 1e3,
                    Median(theirs) * 1e3, ratio);
        std::fflush(stdout);
    }
    for (const auto& [group, values] : ratios) std::printf("%-10s median ratio %.2fx\n", group.c_str(), Median(values));
    return 0;
}

}  // namespace

// Options are recognised by position: a mode comes first, --keep-cache directly after --file, then
// the time options in either order, and what is left is files.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "--memory")
        return RunMemory(std::vector<std::string>(args.begin() + 1, args.end()));
    if (args.size() >= 4 && args[0] == "--process") {
        int runs = kDefaultProcessRuns;
        size_t first = 3;
        // With --runs the list is mode, two programs, --runs, N, then files, so at least six
        // entries are needed and the files start at index 5 instead of 3.
        if (args.size() >= 6 && args[3] == "--runs") {
            // atoi gives 0 for text that is not a number, which is raised to one run.
            runs = std::max(1, std::atoi(args[4].c_str()));
            first = 5;
        }
        return RunProcesses(args[1], args[2], runs, std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(first), args.end()));
    }
    const bool fileLoads = !args.empty() && args[0] == "--file";
    if (fileLoads) args.erase(args.begin());
    const bool keepCache = fileLoads && !args.empty() && args[0] == "--keep-cache";
    if (keepCache) args.erase(args.begin());
    double seconds = kDefaultSecondsPerDecoder;
    double corpusSeconds = kDefaultCorpusSeconds;
    // Takes an option and its value as a pair until something else comes first; a repeated option
    // overrides the earlier value. atof turns unreadable text into 0, which leaves each file with
    // kMinRuns runs.
    while (args.size() >= 2 && (args[0] == "--seconds" || args[0] == "--corpus-seconds")) {
        (args[0] == "--seconds" ? seconds : corpusSeconds) = std::atof(args[1].c_str());
        args.erase(args.begin(), args.begin() + 2);
    }
    // Checked after the options are removed, so a command line of options without files also ends
    // in the usage text and exit code 2.
    if (args.empty()) {
        std::fprintf(stderr,
                     "usage: bench_decode [--seconds S] [--corpus-seconds S] FILE|DIR...\n"
                     "       bench_decode --file [--keep-cache] [--seconds S] [--corpus-seconds S] FILE|DIR...\n"
                     "       bench_decode --memory FILE...\n"
                     "       bench_decode --process GIFKIT GIFLIB_INFO [--runs N] FILE...\n");
        return 2;
    }
    return fileLoads ? RunFileLoads(args, seconds, corpusSeconds, keepCache) : RunSpeed(args, seconds, corpusSeconds);
}
