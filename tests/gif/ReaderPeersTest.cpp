// An animation we write is shown by Pillow and ImageMagick as we hold it:
// the same frames, composed the same way, with either encoder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ModelTestSupport.h"
#include "gif/GIFImage.h"

namespace fs = std::filesystem;

namespace {

// Thirteen rows are enough for each of GIF's four interlace passes to carry at least one row: 0
// and 8, then 4 and 12, then 2, 6 and 10, then the odd ones.
constexpr int kWidth = 23, kHeight = 13;

// The defaulted equality is what lets whole screens be compared as vectors.
struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// Multiplies by odd numbers modulo 256, so no two indices from 0 to 255 share a red value. The
// global table uses 0 to 15 and the local one 100 to 163, so a frame shown with the wrong table
// gets wrong colours. Index 3 gives red 111, green 273 - 256 = 17 and blue 159.
TColor ColorOf(int i) { return static_cast<TColor>((i * 37 % 256) | ((i * 91 % 256) << 8) | ((i * 53 % 256) << 16)); }

// A TColor keeps red in its lowest byte, then green, then blue.
Rgb RgbOf(TColor c) {
    return {static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>((c >> 8) & 0xFF), static_cast<uint8_t>((c >> 16) & 0xFF)};
}

// Adds a frame with its control extension. With localColors at 0 the frame gets no table of its
// own and falls back on the global one; a negative transparent index means none.
TGIFSubImage* AddFrame(TGIFImage& image, int left, int top, int width, int height, int localColors, uint16_t delay,
                       int transparent) {
    auto frame = std::make_unique<TGIFSubImage>(&image);
    for (int i = 0; i < localColors; ++i) frame->LocalColorMap()->AppendColor(ColorOf(100 + i));
    auto control = std::make_unique<TGIFGraphicControlExtension>(frame.get());
    control->SetDelayTime(delay);
    // Every frame stays on screen when the next one comes, which is why Composed can simply draw
    // one over the other.
    control->SetDisposalMethod(fdKeep);
    if (transparent >= 0) {
        control->SetTransparentFlag(true);
        control->SetTransparentIndex(static_cast<uint8_t>(transparent));
    }
    frame->Extensions()->AppendItem(std::move(control));
    frame->PlaceFrame(static_cast<uint16_t>(left), static_cast<uint16_t>(top), static_cast<uint16_t>(width),
                      static_cast<uint16_t>(height));
    // Taken before the move, which leaves the unique_ptr empty. The image's list owns the frame
    // from then on, so the returned pointer must not be deleted.
    TGIFSubImage* raw = frame.get();
    image.FrameList()->AppendItem(std::move(frame));
    return raw;
}

// Three frames: a full one on the global table, a full interlaced one with a
// local table of its own, and a small one with a transparent index.
void BuildAnimation(TGIFImage& image) {
    image.ImageHeader()->SetLogicalWidth(kWidth);
    image.ImageHeader()->SetLogicalHeight(kHeight);
    for (int i = 0; i < 16; ++i) image.GlobalColorTable()->AppendColor(ColorOf(i));
    TGIFSubImage* first = AddFrame(image, 0, 0, kWidth, kHeight, 0, 10, -1);
    // Runs of seven equal pixels, which don't divide the width of 23, so runs continue across row
    // ends.
    for (int32_t p = 0; p < first->IndexDataSize(); ++p) first->IndexData()[p] = static_cast<uint8_t>((p / 7) % 16);
    TGIFSubImage* second = AddFrame(image, 0, 0, kWidth, kHeight, 64, 20, -1);
    second->SetInterlaced(true);
    // Neighbouring pixels always differ here, the opposite of the first frame's runs, and all 64
    // local colours occur because 5 and 64 share no factor.
    for (int32_t p = 0; p < second->IndexDataSize(); ++p) second->IndexData()[p] = static_cast<uint8_t>(p * 5 % 64);
    TGIFSubImage* third = AddFrame(image, 5, 3, 9, 6, 0, 30, 0);
    // Every third pixel is the transparent index 0. So are pixels 16 and 32, where p % 16 is 0 as
    // well.
    for (int32_t p = 0; p < third->IndexDataSize(); ++p) third->IndexData()[p] = static_cast<uint8_t>(p % 3 == 0 ? 0 : p % 16);
}

// The screen after each frame, as the frames and their tables say.
std::vector<std::vector<Rgb>> Composed(TGIFImage& image) {
    std::vector<std::vector<Rgb>> steps;
    // The black start never shows in the result, since the first frame covers the whole screen and
    // has no transparent index.
    std::vector<Rgb> screen(kWidth * kHeight, Rgb{0, 0, 0});
    for (int32_t i = 0; i < image.FrameCount(); ++i) {
        TGIFSubImage* frame = image.FrameAt(i);
        TGIFColorMap* map = frame->EffectiveColorMap();
        // A value of -1 matches no index, so an opaque frame has every pixel drawn.
        const int transparent = frame->IsTransparent() ? frame->ControlExtension()->GetTransparentIndex() : -1;
        for (int y = 0; y < frame->FrameHeight(); ++y)
            for (int x = 0; x < frame->FrameWidth(); ++x) {
                const int index = frame->PixelAt(x, y);
                if (index == transparent) continue;
                // Frame coordinates are shifted to the screen: pixel (1, 0) of the frame at (5, 3)
                // lands at 3 * 23 + 5 + 1 = 75.
                screen[static_cast<size_t>((frame->FrameTop() + y) * kWidth + frame->FrameLeft() + x)] =
                    RgbOf(map->ColorAt(index));
            }
        steps.push_back(screen);
    }
    return steps;
}

// Cuts a peer's raw output into screens of 23 * 13 * 3 = 897 bytes. If the output is short, the
// screens it doesn't fill stay empty and fail the comparison; nothing is read past the end.
std::vector<std::vector<Rgb>> Split(const std::string& bytes, size_t frames) {
    std::vector<std::vector<Rgb>> steps(frames);
    const size_t frameBytes = static_cast<size_t>(kWidth) * kHeight * 3;
    for (size_t f = 0; f < frames && (f + 1) * frameBytes <= bytes.size(); ++f)
        for (size_t p = 0; p < frameBytes; p += 3)
            steps[f].push_back(Rgb{static_cast<uint8_t>(bytes[f * frameBytes + p]),
                                   static_cast<uint8_t>(bytes[f * frameBytes + p + 1]),
                                   static_cast<uint8_t>(bytes[f * frameBytes + p + 2])});
    return steps;
}

// Collects what a command prints, as binary: blocks are appended by their length, so zero bytes
// survive. A command that can't be started gives an empty string.
std::string Output(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    if (pipe == nullptr) return out;
    std::array<char, 65536> buffer{};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    pclose(pipe);
    return out;
}

bool Available(const std::string& probe) { return std::system((probe + " >/dev/null 2>&1").c_str()) == 0; }

// Pillow of the system's Python, where Debian's python3-pil puts it.
const char* const kPython = "/usr/bin/python3";

struct Peer {
    const char* name;
    std::string probe;
    std::string command;  // %s: the file; prints the composed frames as RGB bytes
};

class ReaderPeers : public testing::TestWithParam<EncoderKind> {};

TEST_P(ReaderPeers, ShowTheFramesWeWrote) {
    TGIFImage image;
    BuildAnimation(image);
    // The encoder has to be chosen before saving, since that is when the frames are written.
    image.EncoderSetting = GetParam();
    // The process id and the encoder keep runs in parallel from writing to the same file.
    const std::string file = testing::TempDir() + "peers-" + std::to_string(getpid()) + "-" +
                             std::to_string(static_cast<int>(GetParam())) + ".gif";
    image.SaveToFile(file);
    // Worked out from the image in memory, not by reading the file back, so an error shared by our
    // writer and reader can't hide.
    const auto expected = Composed(image);

    const Peer peers[] = {
        {"Pillow", std::string(kPython) + " -c 'import PIL'",
         std::string(kPython) +
             " -c 'import sys; from PIL import Image\n"
             "im = Image.open(sys.argv[1])\n"
             "for i in range(im.n_frames):\n"
             "    im.seek(i); sys.stdout.buffer.write(im.convert(\"RGB\").tobytes())' "},
        {"ImageMagick", "convert -version", "convert %s -coalesce rgb:-"},
    };
    for (const Peer& peer : peers) {
        SCOPED_TRACE(peer.name);
        // A missing program fails the test but does not end it; the other peer is still tried.
        if (!Available(peer.probe)) {
            ADD_FAILURE() << peer.name << " is not installed (scripts/install-deps.sh installs it)";
            continue;
        }
        std::string command = peer.command;
        const size_t at = command.find("%s");
        if (at != std::string::npos)
            command.replace(at, 2, file);
        else
            command += file;
        const auto shown = Split(Output(command + " 2>/dev/null"), expected.size());
        ASSERT_EQ(shown.size(), expected.size());
        // Compared inside EXPECT_TRUE, so a mismatch reports the frame number and not hundreds of
        // pixels.
        for (size_t f = 0; f < expected.size(); ++f) EXPECT_TRUE(shown[f] == expected[f]) << "frame " << f;
    }
    fs::remove(file);
}

INSTANTIATE_TEST_SUITE_P(Encoders, ReaderPeers, testing::Values(ekLZW, ekRLE),
                         [](const auto& info) { return std::string(info.param == ekLZW ? "LZW" : "RLE"); });

}  // namespace
