// Colour reduction of a 1920 x 1080 photo-like true-colour picture, our
// ReduceBitmap against ImageMagick doing the same work, side by side:
//
//   quantize  rdQuantize (octree, 256 colours) + dkFloydSteinberg
//             vs  convert in.ppm -dither FloydSteinberg -colors 256 out.ppm
//   cube      rdColorCube216 + dkNearestColor
//             vs  convert in.ppm -dither None -remap cube216.ppm out.ppm
//             and convert in.ppm +dither -posterize 6 out.ppm (the same
//             cube by levels per channel, ImageMagick's fastest way to it)
//
// Ours is timed in-process (ReduceBitmap alone, the source already 24-bit,
// and for quantize also the palette step alone) and as a whole process: this
// program run as `bench_reduce --reduce quality|quantize|cube in.ppm out.ppm`, which
// reads the PPM, reduces it and writes the reduced picture as a PPM, the same
// input and output as ImageMagick's. ImageMagick only ever runs as a whole
// process (with its default thread count). Each figure is the median of the
// runs. The PSNR of each result against the original is printed too.
//
//   bench_reduce [--runs N] [--dir DIR] [--keep 1]
//
// The pictures and outputs are written into DIR (default /tmp) and removed at
// the end unless --keep is given.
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
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gif/convert/ColorReduction.h"
#include "gif/convert/QualityReduction.h"
#include "gif/convert/Palettes.h"
#include "gif/render/DIBReader.h"
#include "gif/render/NetscapeColorLookup.h"
#include "tests/gif/TrueColorPictures.h"

using namespace korvane::win;

extern char** environ;

namespace {

using truecolor::Rgb;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr uint32_t kSeed = 2024;
constexpr int kDefaultRuns = 7;
constexpr double kMegapixels = static_cast<double>(kWidth) * kHeight / 1e6;
constexpr int kQuantizeBits = 8;
constexpr int kChannelMax = 255;

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Seconds(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Binary PPM, "P6 width height 255" and red, green, blue per pixel.
bool WritePpm(const std::string& path, int width, int height, const std::vector<Rgb>& pixels) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n" << kChannelMax << "\n";
    out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size() * 3));
    return static_cast<bool>(out);
}

bool ReadPpm(const std::string& path, int& width, int& height, std::vector<Rgb>& pixels) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int max = 0;
    in >> magic >> width >> height >> max;
    if (!in || magic != "P6" || max != kChannelMax || width <= 0 || height <= 0) return false;
    in.get();
    pixels.resize(static_cast<size_t>(width) * height);
    in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size() * 3));
    return static_cast<bool>(in);
}

std::unique_ptr<TBitmap> Reduce(TBitmap& source, const std::string& mode) {
    if (mode == "quality") return ReduceBitmapQuality(&source, kDefaultQuality, 256);
    if (mode == "quantize") return ReduceBitmap(&source, rdQuantize, dkFloydSteinberg, kQuantizeBits, nullptr);
    return ReduceBitmap(&source, rdColorCube216, dkNearestColor, kQuantizeBits, nullptr);
}

// The whole-process side of ours: PPM in, reduction, PPM out. The file's rows
// are read straight into a 24-bit DIB section, the reduced rows leave through
// the palette; both files go through buffers of 1 MiB (stdio's own 4 KiB would
// make a system call or more a row).
int RunReduce(const std::string& mode, const std::string& in, const std::string& out) {
    constexpr size_t kFileBuffer = size_t{1} << 20;
    std::vector<char> inBuffer(kFileBuffer), outBuffer(kFileBuffer);
    std::unique_ptr<FILE, int (*)(FILE*)> input(std::fopen(in.c_str(), "rb"), std::fclose);
    int width = 0, height = 0, max = 0;
    if (!input || std::setvbuf(input.get(), inBuffer.data(), _IOFBF, inBuffer.size()) != 0 ||
        std::fscanf(input.get(), "P6 %d %d %d", &width, &height, &max) != 3 || max != kChannelMax || width <= 0 ||
        height <= 0 || std::fgetc(input.get()) == EOF) {
        std::fprintf(stderr, "cannot read %s\n", in.c_str());
        return 1;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // rows top first, as the file has them
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP handle = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (handle == nullptr) {
        std::fprintf(stderr, "no bitmap of %d x %d\n", width, height);
        return 1;
    }
    TBitmap source;
    source.SetHandle(handle);
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    for (int y = 0; y < height; ++y) {
        BYTE* row = static_cast<BYTE*>(bits) + stride * static_cast<size_t>(y);
        if (std::fread(row, 3, static_cast<size_t>(width), input.get()) != static_cast<size_t>(width)) {
            std::fprintf(stderr, "%s is short\n", in.c_str());
            return 1;
        }
        for (int x = 0; x < width; ++x) std::swap(row[3 * x], row[3 * x + 2]);
    }
    input.reset();
    auto result = Reduce(source, mode);

    std::unique_ptr<FILE, int (*)(FILE*)> output(std::fopen(out.c_str(), "wb"), std::fclose);
    if (!output || std::setvbuf(output.get(), outBuffer.data(), _IOFBF, outBuffer.size()) != 0) return 1;
    std::fprintf(output.get(), "P6\n%d %d\n%d\n", width, height, kChannelMax);
    const std::vector<PALETTEENTRY> palette = truecolor::Entries(result->Palette());
    std::vector<BYTE> line(static_cast<size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        const auto* row = static_cast<const BYTE*>(result->ScanLine(y));
        for (int x = 0; x < width; ++x) {
            const PALETTEENTRY& e = palette[row[x]];
            line[3 * x] = e.peRed;
            line[3 * x + 1] = e.peGreen;
            line[3 * x + 2] = e.peBlue;
        }
        if (std::fwrite(line.data(), 1, line.size(), output.get()) != line.size()) return 1;
    }
    return std::fclose(output.release()) == 0 ? 0 : 1;
}

// Wall time of one process run, or a negative value when it failed.
double RunProcess(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double MedianProcess(const std::vector<std::string>& args, int runs) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const double t = RunProcess(args);
        if (t < 0) return -1;
        times.push_back(t);
    }
    return Median(times);
}

// ImageMagick's own binary rather than a wrapper script in front of it.
std::string Convert() {
    if (access("/usr/bin/convert", X_OK) == 0) return "/usr/bin/convert";
    return "convert";
}

void PrintRow(const char* what, double seconds, double psnr) {
    if (seconds < 0) {
        std::printf("  %-44s %10s\n", what, "failed");
        return;
    }
    std::printf("  %-44s %9.1f ms %8.1f MP/s", what, seconds * 1e3, kMegapixels / seconds);
    if (psnr > 0) std::printf("   PSNR %.2f dB", psnr);
    std::printf("\n");
}

std::string SelfPath(const char* argv0) {
    std::vector<char> buffer(4096);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return n > 0 ? std::string(buffer.data(), static_cast<size_t>(n)) : std::string(argv0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--reduce") == 0) return RunReduce(argv[2], argv[3], argv[4]);
    int runs = kDefaultRuns;
    std::string dir = "/tmp";
    bool keep = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
        if (std::strcmp(argv[i], "--keep") == 0) keep = std::atoi(argv[i + 1]) != 0;
    }
    const std::string self = SelfPath(argv[0]);
    const std::string inPath = dir + "/reduce-photo.ppm";
    const std::string cubePath = dir + "/reduce-cube216.ppm";
    const std::string oursOut = dir + "/reduce-ours.ppm";
    const std::string peerOut = dir + "/reduce-im.ppm";

    const std::vector<Rgb> photo = truecolor::PhotoPixels(kWidth, kHeight, kSeed);
    std::vector<Rgb> cube;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                cube.push_back({static_cast<BYTE>(51 * r), static_cast<BYTE>(51 * g), static_cast<BYTE>(51 * b)});
    if (!WritePpm(inPath, kWidth, kHeight, photo) || !WritePpm(cubePath, static_cast<int>(cube.size()), 1, cube)) {
        std::fprintf(stderr, "cannot write into %s\n", dir.c_str());
        return 1;
    }
    const bool havePeer = RunProcess({Convert(), "-version"}) >= 0;
    std::printf("Colour reduction of a %d x %d photo-like picture, median of %d runs\n", kWidth, kHeight, runs);

    struct Peer {
        const char* title;
        std::vector<std::string> args;
    };
    struct Mode {
        const char* name;
        const char* title;
        std::vector<Peer> peers;
    };
    const std::vector<Mode> modes = {
        {"quality",
         "the quality reduction (quality 90, 256 colours)",
         {{"ImageMagick -colors 256, whole process",
           {Convert(), inPath, "-dither", "FloydSteinberg", "-colors", "256", peerOut}}}},
        {"quantize",
         "rdQuantize + Floyd-Steinberg, 256 colours",
         {{"ImageMagick -colors 256, whole process",
           {Convert(), inPath, "-dither", "FloydSteinberg", "-colors", "256", peerOut}}}},
        {"cube",
         "rdColorCube216 + nearest colour",
         {{"ImageMagick -remap cube, whole process",
           {Convert(), inPath, "-dither", "None", "-remap", cubePath, peerOut}},
          {"ImageMagick -posterize 6, whole process", {Convert(), inPath, "+dither", "-posterize", "6", peerOut}}}},
    };
    for (const Mode& mode : modes) {
        std::printf("%s\n", mode.title);
        // In-process: the source is made 24-bit beforehand, as the reader would.
        std::vector<double> times;
        std::unique_ptr<TBitmap> result;
        for (int run = 0; run < runs; ++run) {
            auto source = truecolor::MakeBitmap(kWidth, kHeight, photo);
            times.push_back(Seconds([&] { result = Reduce(*source, mode.name); }));
        }
        const double inProcess = Median(times);
        const double oursPsnr = truecolor::Psnr(truecolor::Pixels(*result), photo);
        PrintRow("ours, ReduceBitmap in-process", inProcess, oursPsnr);
        if (std::strcmp(mode.name, "quantize") == 0) {
            std::vector<double> paletteTimes;
            for (int run = 0; run < runs; ++run) {
                auto source = truecolor::MakeBitmap(kWidth, kHeight, photo);
                paletteTimes.push_back(Seconds([&] {
                    TDIBReader reader(source.get(), pf24bit);
                    DeleteObject(MakeOptimizedPaletteFromReader(&reader, 256, 8, false));
                }));
            }
            PrintRow("  of which the octree palette", Median(paletteTimes), 0);
        }
        const double oursProcess = MedianProcess({self, "--reduce", mode.name, inPath, oursOut}, runs);
        PrintRow("ours, whole process (PPM in, PPM out)", oursProcess, 0);
        if (!havePeer) {
            std::printf("  ImageMagick convert: not found\n");
            continue;
        }
        for (const Peer& p : mode.peers) {
            const double peer = MedianProcess(p.args, runs);
            double peerPsnr = 0;
            int w = 0, h = 0;
            std::vector<Rgb> reduced;
            if (peer >= 0 && ReadPpm(peerOut, w, h, reduced) && w == kWidth && h == kHeight)
                peerPsnr = truecolor::Psnr(reduced, photo);
            PrintRow(p.title, peer, peerPsnr);
            if (peer > 0 && oursProcess > 0)
                std::printf("    speed ratio ours / ImageMagick: %.2fx whole process, %.2fx in-process\n",
                            peer / oursProcess, peer / inProcess);
        }
    }
    if (!keep)
        for (const std::string& path : {inPath, cubePath, oursOut, peerOut}) std::remove(path.c_str());
    return 0;
}
