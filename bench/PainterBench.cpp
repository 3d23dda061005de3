// Plays a 100-frame 480 x 270 animation through a painter without a thread
// and without delays (a clock on which waits take no time), composing into
// the image's cached bitmap the way Draw does, and reports frames per second
// and the cost per composed frame.
//
// The animation is written to a GIF file first (literal LZW codes, so the
// writer needs no encoder of the component). A cold run loads the file and
// plays it once, building every frame's bitmap on the way; warm runs find
// the bitmaps built and measure composing alone: palette selection, the
// masked blit of the frame and the copies between the compose buffers and
// the target. When ImageMagick's convert is on the path, "convert FILE
// -coalesce null:" of the same file runs as a peer of the cold run; its time
// is a whole process run, so the ratio flatters our side slightly.
//
//   bench_painter [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gif/GIFImage.h"
#include "gif/image/GIFPainter.h"
#include "gif/image/GIFPainterClock.h"
#include "platform/rtl/SyncObjs.h"

namespace {

constexpr uint16_t kWidth = 480;
constexpr uint16_t kHeight = 270;
constexpr int kFrames = 100;
constexpr uint16_t kPatchWidth = 160;
constexpr uint16_t kPatchHeight = 90;
constexpr int kColors = 256;
constexpr int kDefaultRuns = 5;
constexpr uint8_t kTransparentIndex = 0;
constexpr int kTransparentEvery = 7;  // every 7th pixel of a patch is transparent

class TInstantClock final : public TPainterClock {
public:
    DWORD Now() override { return now_; }
    void Sleep(DWORD ms) override { now_ += ms; }
    DWORD WaitForWake(HANDLE, DWORD ms) override {
        now_ += ms;
        return WAIT_TIMEOUT;
    }

private:
    DWORD now_ = 0;
};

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
void WriteGif(const std::string& path, const std::vector<Frame>& frames) {
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(out, kWidth);
    Put16(out, kHeight);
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

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRuns;
    const std::string path = (std::filesystem::temp_directory_path() / "bench_painter.gif").string();
    WriteGif(path, MakeFrames());

    TInstantClock clock;
    SetPainterClock(&clock);
    TBitmap target;
    target.SetPixelFormat(pf32bit);
    target.SetSize(kWidth, kHeight);

    double cold = 1e300;
    double warm = 1e300;
    for (int run = 0; run < runs; ++run) {
        int composed = 0;
        auto start = std::chrono::steady_clock::now();
        TGIFImage image;
        image.LoadFromFile(path);
        image.DrawFlags = dfUseTransparency | dfPlayAnimation;  // no thread, no repeat
        image.AfterFrameHandler = [&](TObject*) { ++composed; };
        image.Draw(target.Canvas(), Rect(0, 0, kWidth, kHeight));
        cold = std::min(cold, Seconds(start));
        for (int pass = 0; pass < runs; ++pass) {
            image.ReleaseCachedBitmap();  // the next Draw starts a new painter
            start = std::chrono::steady_clock::now();
            image.Draw(target.Canvas(), Rect(0, 0, kWidth, kHeight));
            warm = std::min(warm, Seconds(start));
        }
        if (composed != kFrames * (runs + 1)) {
            std::fprintf(stderr, "bench_painter: %d of %d frames composed\n", composed, kFrames * (runs + 1));
            return 1;
        }
    }
    SetPainterClock(nullptr);

    std::printf("%d x %d, %d frames, best of %d runs\n", kWidth, kHeight, kFrames, runs);
    std::printf("  load and play (builds the frame bitmaps): %8.1f frames/s, %6.3f ms per frame\n", kFrames / cold,
                1000.0 * cold / kFrames);
    std::printf("  play only (composing):                    %8.1f frames/s, %6.3f ms per composed frame\n",
                kFrames / warm, 1000.0 * warm / kFrames);
    if (std::system("convert -version >/dev/null 2>&1") == 0) {
        double peer = 1e300;
        const std::string command = "convert '" + path + "' -coalesce null: >/dev/null 2>&1";
        for (int run = 0; run < runs; ++run) {
            const auto start = std::chrono::steady_clock::now();
            if (std::system(command.c_str()) != 0) {
                std::fprintf(stderr, "bench_painter: convert failed\n");
                return 1;
            }
            peer = std::min(peer, Seconds(start));
        }
        std::printf("  ImageMagick convert -coalesce (process):  %8.1f frames/s, %6.3f ms per frame\n", kFrames / peer,
                    1000.0 * peer / kFrames);
        std::printf("  ratio, ImageMagick time / our load and play time: %.2f\n", peer / cold);
    }
    std::filesystem::remove(path);
    return 0;
}
