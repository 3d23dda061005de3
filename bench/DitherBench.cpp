// Dithers a 1920 x 1080 true-colour picture into the 216-colour cube with each
// ditherer, walking rows the way colour reduction does, and reports megapixels
// per second (best of several runs). When ImageMagick's convert is on the
// path, its Floyd-Steinberg remap into its own 216-colour cube ("netscape:") of
// the same picture runs as a peer; its time is a whole process run that also
// reads the picture from a PPM file, so the ratio flatters the peer's cost.
//
//   bench_dither [runs]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gif/render/DitherKind.h"
#include "gif/render/NetscapeColorLookup.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kBytesPerPixel = 3;
constexpr int kDefaultRuns = 5;

const char* KindName(DitherKind kind) {
    switch (kind) {
        case dkNearestColor: return "nearest colour";
        case dkFloydSteinberg: return "Floyd-Steinberg";
        case dkStucki: return "Stucki";
        case dkSierra: return "Sierra";
        case dkJarvisJudiceNinke: return "Jarvis-Judice-Ninke";
        case dkStevensonArce: return "Stevenson-Arce";
        case dkBurkes: return "Burkes";
    }
    return "?";
}

// Smooth gradients with a little deterministic noise, so that every kernel has
// errors to spread and the lookups see many colours. Rows are blue, green, red.
std::vector<uint8_t> MakePicture() {
    std::vector<uint8_t> picture(static_cast<size_t>(kWidth) * kHeight * kBytesPerPixel);
    uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = static_cast<int>(seed >> 28) - 8;
            uint8_t* p = &picture[(static_cast<size_t>(y) * kWidth + x) * kBytesPerPixel];
            p[0] = static_cast<uint8_t>(std::clamp(x * 255 / (kWidth - 1) + noise, 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp(y * 255 / (kHeight - 1) + noise, 0, 255));
            p[2] = static_cast<uint8_t>(std::clamp((x + y) * 255 / (kWidth + kHeight - 2) - noise, 0, 255));
        }
    return picture;
}

uint64_t DitherOnce(DitherKind kind, const std::vector<uint8_t>& picture, std::vector<uint8_t>& indices) {
    TNetscapeColorLookup lookup(nullptr);
    auto ditherer = CreateDitherer(kind, kWidth, &lookup);
    for (int y = 0; y < kHeight; ++y) {
        const uint8_t* source = &picture[static_cast<size_t>(y) * kWidth * kBytesPerPixel];
        uint8_t* target = &indices[static_cast<size_t>(y) * kWidth];
        for (int x = ditherer->Column(); x >= 0 && x < kWidth; x = ditherer->Column()) {
            const uint8_t* p = source + x * kBytesPerPixel;
            uint8_t r, g, b;
            target[x] = ditherer->DitherPixel(p[2], p[1], p[0], r, g, b);
        }
        ditherer->NextRow();
    }
    uint64_t sum = 0;
    for (uint8_t index : indices) sum += index;
    return sum;
}

const char* kPeerPicture = "/tmp/korvane_bench_dither.ppm";

// Binary PPM: "P6 width height 255\n", then red, green, blue per pixel.
void WritePpm(const std::vector<uint8_t>& picture, const char* path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6 " << kWidth << " " << kHeight << " 255\n";
    for (size_t i = 0; i < picture.size(); i += kBytesPerPixel) {
        const char rgb[kBytesPerPixel] = {static_cast<char>(picture[i + 2]), static_cast<char>(picture[i + 1]),
                                          static_cast<char>(picture[i])};
        out.write(rgb, kBytesPerPixel);
    }
}

// Best wall time of the peer in seconds, or a negative value when it is missing.
double TimePeer(const std::vector<uint8_t>& picture, int runs) {
    if (std::system("command -v convert > /dev/null 2>&1") != 0) return -1;
    WritePpm(picture, kPeerPicture);
    const std::string command =
        std::string("convert ") + kPeerPicture + " -dither FloydSteinberg -remap netscape: null:";
    double best = 1e30;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) return -1;
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    std::remove(kPeerPicture);
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRuns;
    const auto picture = MakePicture();
    std::vector<uint8_t> indices(static_cast<size_t>(kWidth) * kHeight);
    constexpr double kMegapixels = static_cast<double>(kWidth) * kHeight / 1e6;
    std::printf("%d x %d true colour into the 216-colour cube, best of %d runs\n", kWidth, kHeight, runs);
    std::printf("%-22s %10s %10s %12s\n", "ditherer", "ms", "MP/s", "checksum");
    double floydSteinberg = 0;
    for (int k = dkNearestColor; k <= kLastDitherKind; ++k) {
        const auto kind = static_cast<DitherKind>(k);
        double best = 1e30;
        uint64_t checksum = 0;
        for (int run = 0; run < runs; ++run) {
            const auto start = std::chrono::steady_clock::now();
            checksum = DitherOnce(kind, picture, indices);
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            best = std::min(best, elapsed.count());
        }
        std::printf("%-22s %10.1f %10.1f %12llu\n", KindName(kind), best * 1e3, kMegapixels / best,
                    static_cast<unsigned long long>(checksum));
        if (kind == dkFloydSteinberg) floydSteinberg = best;
    }
    const double peer = TimePeer(picture, runs);
    if (peer < 0) {
        std::printf("peer: ImageMagick convert not found\n");
    } else {
        std::printf("%-22s %10.1f %10.1f   (whole process)\n", "IM convert FS remap", peer * 1e3, kMegapixels / peer);
        std::printf("Floyd-Steinberg speed ratio, ours / peer: %.2f\n", peer / floydSteinberg);
    }
    return 0;
}
