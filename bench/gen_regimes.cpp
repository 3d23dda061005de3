// Writes the generated inputs of the decoder benchmark with giflib's encoder,
// three files for each of three kinds of GIF that stress a decoder differently:
//
//   photo-N.gif   3840 x 2160, 256 colours, a smooth picture under random dither:
//                 short LZW strings, the table refilled after every few thousand
//                 codes (clear codes), so the cost per code dominates.
//   flat-N.gif    3840 x 2160, 16 colours, flat shapes and bands: long strings.
//   screen-N.gif  40 frames of 1280 x 720: a desktop with windows and text, then
//                 full-size frames that are transparent except for a few small
//                 areas that change (typed text, a cursor, a clock, the pointer):
//                 very long strings and many fresh frame buffers.
//
//   gen_regimes OUTDIR
//
// With --small-frames it writes instead the files of many tiny frames that
// stress what each frame's objects cost (bench_decode --memory), byte by byte:
//
//   many-1x1.gif          1,000,000 frames of 1 x 1 pixel, nothing else (15 MB)
//   many-1x1-control.gif  1,000,000 frames of 1 x 1, each after a Graphic
//                         Control Extension, as an animation has them (23 MB)
//   many-control-only.gif 1,000,000 frames of a Graphic Control Extension
//                         alone, each ended by a stray zero byte (9 MB)
//   many-1x1-refused.gif  9,000,000 frames of 1 x 1 (135 MB): their objects
//                         pass the image's reading limit of 1 GiB
//
//   gen_regimes --small-frames OUTDIR
#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Pixels = std::vector<uint8_t>;

constexpr int kPictureWidth = 3840;
constexpr int kPictureHeight = 2160;
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 720;
constexpr int kScreenFrames = 40;
constexpr int kFilesPerKind = 3;
constexpr int kFullPalette = 256;
constexpr int kFlatColors = 16;
constexpr int kScreenColors = 64;
// The transparent index of the screen frames, outside the colours they use.
constexpr uint8_t kTransparent = kScreenColors - 1;
constexpr int kDelayHundredths = 10;
constexpr double kPi = 3.14159265358979323846;

struct Frame {
    int width;
    int height;
    Pixels pixels;
    bool transparent;
};

// One GIF89a file: a global table, every frame full-size at (0, 0), each with a
// Graphic Control Extension (keep the frame, delay, transparency); a looping
// animation gets the NETSCAPE2.0 extension.
bool WriteGif(const std::string& path, const std::vector<GifColorType>& colors, const std::vector<Frame>& frames) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (gif == nullptr) return false;
    EGifSetGifVersion(gif, true);
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(colors.size()), colors.data());
    bool ok = EGifPutScreenDesc(gif, frames[0].width, frames[0].height, GifBitSize(static_cast<int>(colors.size())), 0,
                                map) == GIF_OK;
    if (ok && frames.size() > 1) {
        const unsigned char netscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        const unsigned char loop[] = {1, 0, 0};
        ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
             EGifPutExtensionBlock(gif, sizeof netscape, netscape) == GIF_OK &&
             EGifPutExtensionBlock(gif, sizeof loop, loop) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
    }
    for (const Frame& frame : frames) {
        if (!ok) break;
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.DelayTime = frames.size() > 1 ? kDelayHundredths : 0;
        control.TransparentColor = frame.transparent ? kTransparent : NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension) == GIF_OK &&
             EGifPutImageDesc(gif, 0, 0, frame.width, frame.height, false, nullptr) == GIF_OK;
        for (int y = 0; ok && y < frame.height; ++y)
            ok = EGifPutLine(gif, const_cast<GifByteType*>(frame.pixels.data()) + static_cast<size_t>(y) * frame.width,
                             frame.width) == GIF_OK;
    }
    GifFreeMapObject(map);
    return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

// --- photo: a 6 x 7 x 6 colour cube (252 colours) under random dither.

constexpr int kRedLevels = 6;
constexpr int kGreenLevels = 7;
constexpr int kBlueLevels = 6;

std::vector<GifColorType> CubePalette() {
    std::vector<GifColorType> colors(kFullPalette, GifColorType{0, 0, 0});
    int i = 0;
    for (int r = 0; r < kRedLevels; ++r)
        for (int g = 0; g < kGreenLevels; ++g)
            for (int b = 0; b < kBlueLevels; ++b)
                colors[static_cast<size_t>(i++)] = {static_cast<GifByteType>(r * 255 / (kRedLevels - 1)),
                                                    static_cast<GifByteType>(g * 255 / (kGreenLevels - 1)),
                                                    static_cast<GifByteType>(b * 255 / (kBlueLevels - 1))};
    return colors;
}

Frame Photo(uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double fx = 2 + 4 * unit(rng), fy = 2 + 4 * unit(rng), phase = 2 * kPi * unit(rng);
    Frame frame{kPictureWidth, kPictureHeight, Pixels(static_cast<size_t>(kPictureWidth) * kPictureHeight), false};
    auto level = [&](double value, int levels) {
        // value in 0..1; the random threshold is the dither.
        const int l = static_cast<int>(value * (levels - 1) + unit(rng));
        return std::clamp(l, 0, levels - 1);
    };
    for (int y = 0; y < kPictureHeight; ++y) {
        const double v = static_cast<double>(y) / kPictureHeight;
        for (int x = 0; x < kPictureWidth; ++x) {
            const double u = static_cast<double>(x) / kPictureWidth;
            const double r = 0.5 + 0.45 * std::sin(2 * kPi * fx * u + phase) * std::cos(2 * kPi * v);
            const double g = 0.5 + 0.45 * std::sin(2 * kPi * fy * v + u * 3);
            const double b = 0.5 + 0.45 * std::cos(2 * kPi * (u + v) * 2 + phase);
            frame.pixels[static_cast<size_t>(y) * kPictureWidth + x] = static_cast<uint8_t>(
                (level(r, kRedLevels) * kGreenLevels + level(g, kGreenLevels)) * kBlueLevels + level(b, kBlueLevels));
        }
    }
    return frame;
}

// --- flat: rectangles, discs and bands in 16 colours.

std::vector<GifColorType> RandomPalette(int count, std::mt19937& rng) {
    std::vector<GifColorType> colors(static_cast<size_t>(count));
    for (auto& c : colors)
        c = {static_cast<GifByteType>(rng()), static_cast<GifByteType>(rng()), static_cast<GifByteType>(rng())};
    return colors;
}

void FillRect(Frame& frame, int left, int top, int width, int height, uint8_t index) {
    const int x0 = std::max(0, left), y0 = std::max(0, top);
    const int x1 = std::min(frame.width, left + width), y1 = std::min(frame.height, top + height);
    for (int y = y0; y < y1; ++y)
        std::fill_n(frame.pixels.begin() + static_cast<std::ptrdiff_t>(y) * frame.width + x0, std::max(0, x1 - x0),
                    index);
}

Frame Flat(uint32_t seed) {
    std::mt19937 rng(seed);
    Frame frame{kPictureWidth, kPictureHeight, Pixels(static_cast<size_t>(kPictureWidth) * kPictureHeight, 0), false};
    // Bands of a banded gradient in the top third.
    for (int x = 0; x < kPictureWidth; ++x)
        for (int y = 0; y < kPictureHeight / 3; ++y)
            frame.pixels[static_cast<size_t>(y) * kPictureWidth + x] =
                static_cast<uint8_t>(((x + y / 2) / 240) % kFlatColors);
    for (int i = 0; i < 300; ++i) {
        const int w = 20 + static_cast<int>(rng() % 900), h = 20 + static_cast<int>(rng() % 600);
        FillRect(frame, static_cast<int>(rng() % kPictureWidth) - w / 2, static_cast<int>(rng() % kPictureHeight) - h / 2,
                 w, h, static_cast<uint8_t>(rng() % kFlatColors));
    }
    for (int i = 0; i < 120; ++i) {
        const int cx = static_cast<int>(rng() % kPictureWidth), cy = static_cast<int>(rng() % kPictureHeight);
        const int radius = 10 + static_cast<int>(rng() % 300);
        const auto index = static_cast<uint8_t>(rng() % kFlatColors);
        for (int y = std::max(0, cy - radius); y < std::min(kPictureHeight, cy + radius); ++y)
            for (int x = std::max(0, cx - radius); x < std::min(kPictureWidth, cx + radius); ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius)
                    frame.pixels[static_cast<size_t>(y) * kPictureWidth + x] = index;
    }
    return frame;
}

// --- screen: a desktop, then small changes on transparent frames.

constexpr int kGlyphWidth = 7;
constexpr int kGlyphHeight = 12;
constexpr int kGlyphCount = 80;
constexpr int kLineHeight = 16;

struct Font {
    std::vector<std::vector<bool>> glyphs;
};

Font MakeFont(std::mt19937& rng) {
    Font font;
    for (int g = 0; g < kGlyphCount; ++g) {
        std::vector<bool> bits(kGlyphWidth * kGlyphHeight, false);
        // Strokes inside a 5 x 8 box, like small screen text.
        for (int s = 0; s < 4; ++s) {
            const int x = 1 + static_cast<int>(rng() % 5), y = 2 + static_cast<int>(rng() % 8);
            const bool vertical = (rng() & 1) != 0;
            for (int k = 0; k < 4; ++k) {
                const int px = vertical ? x : std::min(kGlyphWidth - 1, x + k);
                const int py = vertical ? std::min(kGlyphHeight - 1, y + k) : y;
                bits[static_cast<size_t>(py * kGlyphWidth + px)] = true;
            }
        }
        font.glyphs.push_back(bits);
    }
    return font;
}

void DrawGlyph(Frame& frame, const Font& font, int glyph, int left, int top, uint8_t ink, uint8_t paper) {
    const auto& bits = font.glyphs[static_cast<size_t>((glyph % kGlyphCount + kGlyphCount) % kGlyphCount)];
    for (int y = 0; y < kGlyphHeight; ++y)
        for (int x = 0; x < kGlyphWidth; ++x) {
            const int px = left + x, py = top + y;
            if (px < 0 || py < 0 || px >= frame.width || py >= frame.height) continue;
            frame.pixels[static_cast<size_t>(py) * frame.width + px] = bits[static_cast<size_t>(y * kGlyphWidth + x)] ? ink : paper;
        }
}

std::vector<Frame> Screen(uint32_t seed, std::mt19937& rng) {
    rng.seed(seed);
    const Font font = MakeFont(rng);
    std::vector<Frame> frames;
    Frame desktop{kScreenWidth, kScreenHeight, Pixels(static_cast<size_t>(kScreenWidth) * kScreenHeight, 1), false};
    // Windows with a title bar, a border and lines of text.
    struct Window {
        int left, top, width, height;
    };
    std::vector<Window> windows;
    for (int w = 0; w < 4; ++w) {
        Window win{static_cast<int>(rng() % 700), static_cast<int>(rng() % 300), 400 + static_cast<int>(rng() % 400),
                   250 + static_cast<int>(rng() % 300)};
        windows.push_back(win);
        FillRect(desktop, win.left - 1, win.top - 1, win.width + 2, win.height + 2, 2);
        FillRect(desktop, win.left, win.top, win.width, win.height, 3);
        FillRect(desktop, win.left, win.top, win.width, 22, static_cast<uint8_t>(4 + w));
        for (int line = 0; line < (win.height - 30) / kLineHeight; ++line) {
            const int length = static_cast<int>(rng() % static_cast<uint32_t>(win.width / kGlyphWidth - 4));
            for (int c = 0; c < length; ++c)
                DrawGlyph(desktop, font, static_cast<int>(rng()), win.left + 6 + c * kGlyphWidth,
                          win.top + 28 + line * kLineHeight, 8, 3);
        }
    }
    FillRect(desktop, 0, kScreenHeight - 30, kScreenWidth, 30, 9);
    frames.push_back(desktop);

    const Window& editor = windows.back();
    int typed = 0;
    int pointerX = 300, pointerY = 300;
    for (int f = 1; f < kScreenFrames; ++f) {
        Frame frame{kScreenWidth, kScreenHeight, Pixels(static_cast<size_t>(kScreenWidth) * kScreenHeight, kTransparent),
                    true};
        // A few characters typed on the editor's last line, and its cursor.
        for (int k = 0; k < 3; ++k, ++typed)
            DrawGlyph(frame, font, static_cast<int>(rng()), editor.left + 6 + (typed % 50) * kGlyphWidth,
                      editor.top + editor.height - 20, 8, 3);
        FillRect(frame, editor.left + 6 + (typed % 50) * kGlyphWidth, editor.top + editor.height - 20, 2, kGlyphHeight,
                 (f & 1) != 0 ? 8 : 3);
        // The clock in the task bar.
        for (int c = 0; c < 5; ++c)
            DrawGlyph(frame, font, f * 7 + c, kScreenWidth - 60 + c * kGlyphWidth, kScreenHeight - 22, 10, 9);
        // The pointer moving across.
        pointerX += static_cast<int>(rng() % 31) - 10;
        pointerY += static_cast<int>(rng() % 21) - 10;
        for (int y = 0; y < 16; ++y) FillRect(frame, pointerX, pointerY + y, std::max(1, y * 2 / 3), 1, 11);
        frames.push_back(std::move(frame));
    }
    return frames;
}

// --- Many small frames, written byte by byte.

using Bytes = std::vector<uint8_t>;

constexpr int kManyFrames = 1000000;
constexpr int kRefusedFrames = 9000000;

void Append(Bytes& out, std::initializer_list<uint8_t> bytes) { out.insert(out.end(), bytes); }

// "GIF89a", a 1 x 1 screen, a global table of black and white.
Bytes TinyHeader() { return {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF}; }

// A 1 x 1 image at (0, 0) of index 0: minimum code size 2, then the 3-bit codes
// clear (4), 0, end (5) in two bytes.
void AppendTinyImage(Bytes& out) { Append(out, {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0x02, 0x02, 0x44, 0x01, 0x00}); }

// Keep the frame, a delay of 1/100 s, no transparency.
void AppendControl(Bytes& out) { Append(out, {0x21, 0xF9, 0x04, 0x04, 0x01, 0x00, 0x00, 0x00}); }

bool WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool WriteSmallFrames(const std::string& dir) {
    auto frames = [](int count, bool control, bool image) {
        Bytes out = TinyHeader();
        for (int i = 0; i < count; ++i) {
            if (control) AppendControl(out);
            if (image)
                AppendTinyImage(out);
            else
                out.push_back(0x00);  // ends the frame's extensions: a frame without an image
        }
        out.push_back(0x3B);
        return out;
    };
    return WriteBytes(dir + "/many-1x1.gif", frames(kManyFrames, false, true)) &&
           WriteBytes(dir + "/many-1x1-control.gif", frames(kManyFrames, true, true)) &&
           WriteBytes(dir + "/many-control-only.gif", frames(kManyFrames, true, false)) &&
           WriteBytes(dir + "/many-1x1-refused.gif", frames(kRefusedFrames, false, true));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--small-frames") {
        if (WriteSmallFrames(argv[2])) return 0;
        std::fprintf(stderr, "gen_regimes: cannot write the files into %s\n", argv[2]);
        return 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_regimes OUTDIR\n       gen_regimes --small-frames OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::mt19937 rng(1);
    for (int n = 1; n <= kFilesPerKind; ++n) {
        const auto seed = static_cast<uint32_t>(n * 7919);
        std::mt19937 paletteRng(seed);
        bool ok = WriteGif(dir + "/photo-" + std::to_string(n) + ".gif", CubePalette(), {Photo(seed)});
        ok = ok && WriteGif(dir + "/flat-" + std::to_string(n) + ".gif", RandomPalette(kFlatColors, paletteRng),
                            {Flat(seed)});
        ok = ok && WriteGif(dir + "/screen-" + std::to_string(n) + ".gif", RandomPalette(kScreenColors, paletteRng),
                            Screen(seed, rng));
        if (!ok) {
            std::fprintf(stderr, "gen_regimes: cannot write the files into %s\n", dir.c_str());
            return 1;
        }
    }
    return 0;
}
