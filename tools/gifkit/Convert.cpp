#include "tools/gifkit/Convert.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gif/GIFImage.h"
#include "gif/convert/AnimationReducer.h"
#include "gif/convert/ColorReduction.h"
#include "gif/convert/Palettes.h"
#include "gif/convert/QualityReduction.h"
#include "gif/model/GIFLimits.h"
#include "gif/model/GIFTrailer.h"
#include "platform/rtl/ReplacementFile.h"
#include "platform/vcl/Picture.h"
#include "platform/vcl/RasterImage.h"
#include "platform/vcl/WebPImage.h"
#include "tools/gifkit/MappedFileStream.h"
#include "tools/gifkit/ProgressBar.h"
#include "tools/gifkit/Resample.h"
#include "tools/gifkit/StandardStreams.h"
#include "tools/gifkit/VideoSource.h"

using namespace korvane::win;

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "Usage: gifkit convert [--quality Q] [--colors N] [--reduce METHOD] [--dither KIND] [--bits N]\n"
    "                      [--encoder lzw|rle] [--delay CS | --fps R] [--loop N | --once]\n"
    "                      [--width W] [--height H] [--scale S] [--matte COLOR]\n"
    "                      [--start S] [--duration S] [--threads N] IN... OUT.gif\n";

// A GIF frame is at most 65535 pixels wide and high.
constexpr int64_t kMaxFrameSide = 65535;
// Pictures are decoded into true colour and reduced in memory, which costs
// some 10 to 13 bytes a pixel at the peak; 64 Mpixels (8192 x 8192) keep a
// conversion under a gigabyte. Frames copied from GIF inputs as they are
// follow the GIF reader's own limits instead.
constexpr int64_t kMaxPicturePixels = int64_t{8192} * 8192;
// Frames made from pictures of an animation are shown this long (hundredths
// of a second) unless --delay or --fps says otherwise.
constexpr uint16_t kDefaultAnimationDelay = 10;
// A picture with transparent pixels keeps at most 254 colours for its opaque
// ones: one more table entry marks the transparent pixels for the import's
// mask, which then needs room for the transparent colour it appends.
constexpr int kMaxOpaqueColors = 254;
constexpr int kMaxTableColors = 256;
constexpr int kQuantizerColorBits = 8;
constexpr int32_t kMinBits = 1;
constexpr int32_t kMaxBits = 8;
constexpr uint16_t kMaxUint16 = 65535;
// GIF delays are hundredths of a second, and players show delays under 2 as
// 10: frames come at most 50 a second.
constexpr double kMaxFps = 50;
constexpr double kMinFps = 0.01;
constexpr int64_t kMinFrameMs = 20;
constexpr int64_t kMsPerCentisecond = 10;
constexpr double kMinScale = 0.001;
constexpr double kMaxScale = 64;
// A video's end is seldom said; a timed source's last frame lasts as long as
// the one before it, or this long.
constexpr int64_t kDefaultFrameMs = 100;
// Below half alpha a pixel is transparent, from it on opaque in its own colour.
constexpr uint8_t kHalfAlpha = 128;

constexpr int kBgrBytes = 3;
constexpr int kBgraBytes = 4;
constexpr int kBlue = 0, kGreen = 1, kRed = 2, kAlpha = 3;

// --- Options ------------------------------------------------------------

struct TConvertOptions {
    std::vector<std::string> inputs;
    std::string output;
    // The quality reduction (the default) or one of the component's palettes.
    bool quality = true;
    int32_t qualityLevel = kDefaultQuality;
    int32_t colors = kMaxReductionColors;
    ReductionMethod reduction = kDefaultReductionSetting;
    // With the palette reductions, pictures that have a palette of their own
    // are reduced too (convert always names its reduction).
    bool reductionChosen = true;
    DitherKind dither = kDefaultDitherSetting;
    int32_t bits = kDefaultReductionBitCount;
    EncoderKind encoder = kDefaultEncoderSetting;
    std::optional<uint16_t> delay;
    std::optional<double> fps;
    // Forever by default; none with --once.
    std::optional<uint16_t> loop = uint16_t{0};
    bool loopGiven = false;
    std::optional<int32_t> width;
    std::optional<int32_t> height;
    std::optional<double> scale;
    std::optional<TRgb> matte;
    int64_t startMs = 0;
    int64_t durationMs = -1;
    bool timeGiven = false;
    // 1: every step in turn on the calling thread; otherwise reading,
    // reducing and writing overlap. The same bytes either way.
    int32_t threads = 0;
};

struct TReductionName {
    const char* name;
    ReductionMethod method;
};
constexpr TReductionName kReductionNames[] = {
    {"none", rdNone},         {"windows20", rdWindows20}, {"windows-halftone", rdWindowsHalftone},
    {"windows-gray", rdWindowsGray}, {"mono", rdMonochrome}, {"gray", rdGrayScale},
    {"cube216", rdColorCube216}, {"quantize", rdQuantize}, {"quantize-windows", rdQuantizeWindows},
};

struct TDitherName {
    const char* name;
    DitherKind kind;
};
constexpr TDitherName kDitherNames[] = {
    {"none", dkNearestColor}, {"floyd-steinberg", dkFloydSteinberg}, {"stucki", dkStucki},
    {"sierra", dkSierra},     {"jajuni", dkJarvisJudiceNinke},       {"stevenson-arce", dkStevensonArce},
    {"burkes", dkBurkes},
};

template <typename T, size_t N>
std::string NameList(const T (&names)[N]) {
    std::string list;
    for (const T& entry : names) list += (list.empty() ? "" : ", ") + std::string(entry.name);
    return list;
}

// Thrown while parsing: the problem, reported with the usage text.
class TUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A whole number of at most five digits between min and max; nothing else.
int32_t ParseNumber(const std::string& option, const std::string& text, int32_t min, int32_t max) {
    constexpr size_t kMaxDigits = 5;
    const bool digits = !text.empty() && text.size() <= kMaxDigits &&
                        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    const int32_t value = digits ? std::stoi(text) : -1;
    if (!digits || value < min || value > max)
        throw TUsageError(option + " needs a whole number from " + std::to_string(min) + " to " +
                          std::to_string(max) + ", not '" + text + "'");
    return value;
}

// A plain decimal number (digits, at most one point) between min and max.
double ParseDecimal(const std::string& option, const std::string& text, double min, double max) {
    constexpr size_t kMaxLength = 12;
    const bool plain = !text.empty() && text.size() <= kMaxLength && text != "." &&
                       std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; }) &&
                       std::count(text.begin(), text.end(), '.') <= 1;
    const double value = plain ? std::strtod(text.c_str(), nullptr) : -1;
    if (!plain || value < min || value > max) {
        char range[64];
        std::snprintf(range, sizeof(range), "%g to %g", min, max);
        throw TUsageError(option + " needs a number from " + range + ", not '" + text + "'");
    }
    return value;
}

// #RRGGBB, RRGGBB, #RGB, or white / black.
TRgb ParseColor(const std::string& text) {
    if (text == "white") return TRgb{255, 255, 255};
    if (text == "black") return TRgb{0, 0, 0};
    std::string hex = text.size() > 0 && text[0] == '#' ? text.substr(1) : text;
    const bool digits = std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    constexpr size_t kShort = 3, kLong = 6;
    if (digits && hex.size() == kShort) hex = {hex[0], hex[0], hex[1], hex[1], hex[2], hex[2]};
    if (!digits || hex.size() != kLong)
        throw TUsageError("--matte needs a colour as #RRGGBB, #RGB, white or black, not '" + text + "'");
    const auto value = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
    return TRgb{static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

bool EndsWithGif(const std::string& name) {
    constexpr size_t kSuffix = 4;
    if (name.size() <= kSuffix) return false;
    std::string tail = name.substr(name.size() - kSuffix);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".gif";
}

// Answers the options, or none when help was asked for.
std::optional<TConvertOptions> ParseOptions(const std::vector<std::string>& args) {
    TConvertOptions options;
    std::vector<std::string> operands;
    bool optionsDone = false;
    bool ditherGiven = false, bitsGiven = false, qualityGiven = false, colorsGiven = false;
    bool onceGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // "-" alone is standard input (or output), not an option.
        const bool option = !optionsDone && arg.size() > 1 && arg[0] == '-';
        if (!option) {
            operands.push_back(arg);
            continue;
        }
        if (arg == "-h" || arg == "--help") return std::nullopt;
        if (arg == "--") {
            optionsDone = true;
            continue;
        }
        if (arg == "--once") {
            onceGiven = true;
            continue;
        }
        const bool takesValue = arg == "--reduce" || arg == "--dither" || arg == "--bits" || arg == "--encoder" ||
                                arg == "--delay" || arg == "--loop" || arg == "--quality" || arg == "--colors" ||
                                arg == "--fps" || arg == "--width" || arg == "--height" || arg == "--scale" ||
                                arg == "--matte" || arg == "--start" || arg == "--duration" || arg == "--threads";
        if (!takesValue) throw TUsageError("unknown option for convert: " + arg);
        if (i + 1 == args.size()) throw TUsageError(arg + " needs a value");
        const std::string& value = args[++i];
        if (arg == "--reduce") {
            if (value == "quality") {
                options.quality = true;
                continue;
            }
            if (value == "use-palette")
                throw TUsageError(
                    "--reduce use-palette maps pictures onto a palette one gives, and convert takes no palette; "
                    "choose another method");
            const auto* found = std::find_if(std::begin(kReductionNames), std::end(kReductionNames),
                                             [&](const TReductionName& n) { return value == n.name; });
            if (found == std::end(kReductionNames))
                throw TUsageError("unknown reduction: " + value + " (quality, or one of " + NameList(kReductionNames) +
                                  ")");
            options.quality = false;
            options.reduction = found->method;
        } else if (arg == "--dither") {
            const auto* found = std::find_if(std::begin(kDitherNames), std::end(kDitherNames),
                                             [&](const TDitherName& n) { return value == n.name; });
            if (found == std::end(kDitherNames))
                throw TUsageError("unknown dither: " + value + " (one of " + NameList(kDitherNames) + ")");
            options.dither = found->kind;
            ditherGiven = true;
        } else if (arg == "--bits") {
            options.bits = ParseNumber(arg, value, kMinBits, kMaxBits);
            bitsGiven = true;
        } else if (arg == "--quality") {
            options.qualityLevel = ParseNumber(arg, value, kMinReductionQuality, kMaxReductionQuality);
            qualityGiven = true;
        } else if (arg == "--colors") {
            options.colors = ParseNumber(arg, value, kMinReductionColors, kMaxReductionColors);
            colorsGiven = true;
        } else if (arg == "--encoder") {
            if (value == "lzw")
                options.encoder = ekLZW;
            else if (value == "rle")
                options.encoder = ekRLE;
            else
                throw TUsageError("unknown encoder: " + value + " (lzw or rle)");
        } else if (arg == "--delay") {
            options.delay = static_cast<uint16_t>(ParseNumber(arg, value, 0, kMaxUint16));
        } else if (arg == "--fps") {
            options.fps = ParseDecimal(arg, value, kMinFps, kMaxFps);
        } else if (arg == "--loop") {
            options.loop = static_cast<uint16_t>(ParseNumber(arg, value, 0, kMaxUint16));
            options.loopGiven = true;
        } else if (arg == "--width") {
            options.width = ParseNumber(arg, value, 1, static_cast<int32_t>(kMaxFrameSide));
        } else if (arg == "--height") {
            options.height = ParseNumber(arg, value, 1, static_cast<int32_t>(kMaxFrameSide));
        } else if (arg == "--scale") {
            options.scale = ParseDecimal(arg, value, kMinScale, kMaxScale);
        } else if (arg == "--matte") {
            options.matte = ParseColor(value);
        } else if (arg == "--threads") {
            constexpr int32_t kMaxThreads = 256;
            options.threads = ParseNumber(arg, value, 1, kMaxThreads);
        } else if (arg == "--start") {
            constexpr double kMaxSeconds = 1e7;
            options.startMs = std::llround(ParseDecimal(arg, value, 0, kMaxSeconds) * 1000);
            options.timeGiven = true;
        } else {
            constexpr double kMaxSeconds = 1e7;
            options.durationMs = std::llround(ParseDecimal(arg, value, 0.001, kMaxSeconds) * 1000);
            options.timeGiven = true;
        }
    }
    // Options that the chosen reduction would not use are refused, not ignored.
    if (options.quality && ditherGiven)
        throw TUsageError("--dither chooses the ditherer of the palette reductions (--reduce METHOD); the quality "
                          "reduction spreads its errors by --quality");
    if (options.quality && bitsGiven)
        throw TUsageError("--bits sets the colours of --reduce quantize only; the quality reduction takes --colors");
    if (!options.quality && options.reduction != rdQuantize && bitsGiven)
        throw TUsageError("--bits sets the colours of --reduce quantize only, not of --reduce " +
                          std::string(std::find_if(std::begin(kReductionNames), std::end(kReductionNames),
                                                   [&](const TReductionName& n) { return n.method == options.reduction; })
                                          ->name));
    if (!options.quality && (qualityGiven || colorsGiven))
        throw TUsageError(std::string(qualityGiven ? "--quality" : "--colors") +
                          " belongs to the quality reduction, not to --reduce " +
                          std::find_if(std::begin(kReductionNames), std::end(kReductionNames),
                                       [&](const TReductionName& n) { return n.method == options.reduction; })
                              ->name);
    if (options.delay && options.fps) throw TUsageError("--delay and --fps both set the frames' time; give one");
    if (onceGiven && options.loopGiven) throw TUsageError("--once and --loop both set the repeats; give one");
    if (onceGiven) options.loop.reset();
    if (options.scale && (options.width || options.height))
        throw TUsageError("--scale and --width/--height both set the size; give one or the other");
    if (operands.size() < 2) throw TUsageError("convert needs at least one IN and OUT.gif");
    options.output = operands.back();
    operands.pop_back();
    // The last name is written over: a forgotten OUT must not turn the last
    // input picture into a GIF file.
    if (options.output != "-" && !EndsWithGif(options.output))
        throw TUsageError("the output must be a .gif file or - (standard output), not '" + options.output + "'");
    if (std::count(operands.begin(), operands.end(), std::string("-")) > 1)
        throw TUsageError("standard input (-) can be read once");
    options.inputs = std::move(operands);
    return options;
}


// --- Pictures -----------------------------------------------------------

// The error of one input or output, reported with the file's name.
class TConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One picture on its way to becoming a frame.
struct TSourcePicture {
    // 24 bits per pixel, or 1, 4 or 8 bits with the picture's own colour table (indexed).
    std::unique_ptr<TBitmap> bitmap;
    bool indexed = false;
    // One byte a pixel, rows top first, 1 where the picture is transparent;
    // empty when no pixel is.
    std::vector<uint8_t> transparent;
};

TColor ColorOf(const RGBQUAD& quad) { return static_cast<TColor>(RGB(quad.rgbRed, quad.rgbGreen, quad.rgbBlue)); }

void CheckPictureSize(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0)
        throw TConvertError("the picture is empty (" + std::to_string(width) + " x " + std::to_string(height) +
                            " pixels)");
    const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    if (width > kMaxFrameSide || height > kMaxFrameSide)
        throw TConvertError("the picture is " + size + "; a GIF frame is at most " + std::to_string(kMaxFrameSide) +
                            " pixels wide and high");
    if (width * height > kMaxPicturePixels)
        throw TConvertError("the picture is " + size + ", more than the " + std::to_string(kMaxPicturePixels) +
                            " pixels (8192 x 8192) gifkit converts");
}

// A DIB section of 8 bits with exactly the given colour table, or of 24 bits
// without one (an empty table), rows top first.
std::unique_ptr<TBitmap> MakeBitmap(int32_t width, int32_t height, const std::vector<RGBQUAD>& table) {
    std::vector<BYTE> buffer(sizeof(BITMAPINFOHEADER) + kMaxTableColors * sizeof(RGBQUAD));
    auto* info = reinterpret_cast<BITMAPINFO*>(buffer.data());
    info->bmiHeader = BITMAPINFOHEADER{};
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = -height;
    constexpr WORD kIndexedBits = 8;
    constexpr WORD kTrueColorBits = 24;
    info->bmiHeader.biBitCount = table.empty() ? kTrueColorBits : kIndexedBits;
    info->bmiHeader.biClrUsed = static_cast<DWORD>(table.size());
    std::copy(table.begin(), table.end(), info->bmiColors);
    void* pixels = nullptr;
    HBITMAP handle = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (handle == nullptr) throw std::bad_alloc();
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetHandle(handle);
    return bitmap;
}

std::vector<RGBQUAD> ColorTableOf(TBitmap* bitmap) {
    std::array<RGBQUAD, kMaxTableColors> quads{};
    const UINT count = GetDIBColorTable(bitmap->Canvas()->Handle(), 0, kMaxTableColors, quads.data());
    return std::vector<RGBQUAD>(quads.begin(), quads.begin() + count);
}

uint8_t* Row(TBitmap* bitmap, int32_t y) { return static_cast<uint8_t*>(bitmap->ScanLine(y)); }

// Distinct 24-bit colours in order of first appearance, up to a limit: a small
// open-addressed table, as a picture that passes the limit is refused anyway.
class TColorIndexer {
public:
    explicit TColorIndexer(int limit) : limit_(limit) { slots_.fill(kEmptySlot); }

    // The colour's index; -1 once the colour would be one past the limit.
    int IndexOf(uint32_t color) {
        size_t slot = (color * kHashFactor) >> kHashShift;
        while (slots_[slot] != kEmptySlot) {
            if (slots_[slot] == color) return indexes_[slot];
            slot = (slot + 1) % kSlots;
        }
        if (static_cast<int>(colors_.size()) == limit_) return -1;
        slots_[slot] = color;
        indexes_[slot] = static_cast<int16_t>(colors_.size());
        colors_.push_back(color);
        return indexes_[slot];
    }
    const std::vector<uint32_t>& Colors() const { return colors_; }

private:
    static constexpr size_t kSlots = 1024;  // four times the most colours kept
    static constexpr uint32_t kHashFactor = 2654435761u;
    static constexpr int kHashShift = 22;  // 32 - log2(kSlots)
    static constexpr uint32_t kEmptySlot = 0xFFFFFFFFu;  // no 24-bit colour
    int limit_;
    std::array<uint32_t, kSlots> slots_;
    std::array<int16_t, kSlots> indexes_{};
    std::vector<uint32_t> colors_;
};

uint32_t PixelColor(const uint8_t* bgr) {
    return static_cast<uint32_t>(bgr[kRed]) | static_cast<uint32_t>(bgr[kGreen]) << 8 |
           static_cast<uint32_t>(bgr[kBlue]) << 16;
}

RGBQUAD QuadOf(uint32_t color) {
    return RGBQUAD{static_cast<BYTE>(color >> 16), static_cast<BYTE>(color >> 8), static_cast<BYTE>(color), 0};
}

// Whether a 24-bit bitmap has at most limit distinct colours.
bool HasColorsWithin(TBitmap* bitmap, int limit) {
    TColorIndexer indexer(limit);
    const int32_t width = bitmap->GetWidth();
    for (int32_t y = 0; y < bitmap->GetHeight(); ++y) {
        const uint8_t* row = Row(bitmap, y);
        for (int32_t x = 0; x < width; ++x)
            if (indexer.IndexOf(PixelColor(row + x * kBgrBytes)) < 0) return false;
    }
    return true;
}

// --- GIF frames ----------------------------------------------------------

// A GIF frame's pixels in true colour, its transparent index marked, for
// reducing it again. Indices past the colour table show black.
TSourcePicture PictureOfFrame(TGIFSubImage* frame) {
    const int32_t width = frame->FrameWidth();
    const int32_t height = frame->FrameHeight();
    CheckPictureSize(width, height);
    TGIFColorMap* map = frame->EffectiveColorMap();
    std::array<uint32_t, kMaxTableColors> colors{};
    for (int32_t i = 0; i < map->ColorCount(); ++i) colors[static_cast<size_t>(i)] = ColorToRGB(map->ColorAt(i));
    const int transparentIndex =
        frame->IsTransparent() && frame->ControlExtension() != nullptr ? frame->ControlExtension()->GetTransparentIndex()
                                                                       : -1;
    TSourcePicture picture;
    picture.bitmap = MakeBitmap(width, height, {});
    if (transparentIndex >= 0) picture.transparent.assign(static_cast<size_t>(width) * height, 0);
    bool anyTransparent = false;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = frame->IndexData() + static_cast<size_t>(y) * width;
        uint8_t* out = Row(picture.bitmap.get(), y);
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t color = colors[in[x]];
            out[x * kBgrBytes + kRed] = GetRValue(color);
            out[x * kBgrBytes + kGreen] = GetGValue(color);
            out[x * kBgrBytes + kBlue] = GetBValue(color);
            if (in[x] == transparentIndex) {
                picture.transparent[static_cast<size_t>(y) * width + x] = 1;
                anyTransparent = true;
            }
        }
    }
    if (!anyTransparent) picture.transparent.clear();
    return picture;
}

bool SameColors(TGIFColorMap* a, TGIFColorMap* b) {
    if (a->ColorCount() != b->ColorCount()) return false;
    for (int32_t i = 0; i < a->ColorCount(); ++i)
        if (a->ColorAt(i) != b->ColorAt(i)) return false;
    return true;
}

std::optional<uint16_t> LoopCountOf(TGIFImage& gif) {
    for (int32_t i = 0; i < gif.FrameCount(); ++i) {
        TGIFExtensionList* extensions = gif.FrameAt(i)->Extensions();
        for (int32_t j = 0; j < extensions->ItemCount(); ++j)
            if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(extensions->ExtensionAt(j))) return loop->LoopCount();
    }
    return std::nullopt;
}

// --- Transparent pictures -------------------------------------------------

// Gives transparent pixels the colour of the opaque pixel before them in the
// row (after them at the row's start), or of the row above when the whole row
// is transparent, so that neither the palette nor the ditherer's errors learn
// anything from colours that are never shown.
void FillTransparentPixels(TBitmap* bitmap, const std::vector<uint8_t>& transparent) {
    const int32_t width = bitmap->GetWidth();
    const int32_t height = bitmap->GetHeight();
    const auto opaqueAt = std::find(transparent.begin(), transparent.end(), 0);
    if (opaqueAt == transparent.end()) return;
    const auto first = static_cast<size_t>(opaqueAt - transparent.begin());
    std::array<uint8_t, kBgrBytes> fill{};
    std::memcpy(fill.data(), Row(bitmap, static_cast<int32_t>(first / width)) + first % width * kBgrBytes, kBgrBytes);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = Row(bitmap, y);
        const uint8_t* clear = transparent.data() + static_cast<size_t>(y) * width;
        const uint8_t* opaque = std::find(clear, clear + width, 0);
        if (opaque == clear + width) {
            if (y > 0)
                std::memcpy(row, Row(bitmap, y - 1), static_cast<size_t>(width) * kBgrBytes);
            else
                for (int32_t x = 0; x < width; ++x) std::memcpy(row + x * kBgrBytes, fill.data(), kBgrBytes);
            continue;
        }
        const uint8_t* last = row + (opaque - clear) * kBgrBytes;
        for (int32_t x = 0; x < width; ++x) {
            if (clear[x] == 0)
                last = row + x * kBgrBytes;
            else
                std::memcpy(row + x * kBgrBytes, last, kBgrBytes);
        }
    }
}

// An 8-bit picture: its bitmap and the bitmap's colour table.
struct TIndexedPicture {
    std::unique_ptr<TBitmap> bitmap;
    std::vector<RGBQUAD> table;
};

// The opaque pixels' colours, each its own table entry, for --reduce none.
TIndexedPicture IndexExactColors(TBitmap* source, const std::vector<uint8_t>& transparent) {
    const int32_t width = source->GetWidth();
    const int32_t height = source->GetHeight();
    TColorIndexer indexer(kMaxOpaqueColors);
    std::vector<uint8_t> indexes(static_cast<size_t>(width) * height, 0);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = Row(source, y);
        for (int32_t x = 0; x < width; ++x) {
            const size_t p = static_cast<size_t>(y) * width + x;
            if (transparent[p] != 0) continue;
            const int index = indexer.IndexOf(PixelColor(row + x * kBgrBytes));
            if (index < 0)
                throw TConvertError("the picture has more than " + std::to_string(kMaxOpaqueColors) +
                                    " colours besides its transparent pixels, and --reduce none keeps every "
                                    "colour; choose another --reduce");
            indexes[p] = static_cast<uint8_t>(index);
        }
    }
    TIndexedPicture picture;
    for (uint32_t color : indexer.Colors()) picture.table.push_back(QuadOf(color));
    picture.bitmap = MakeBitmap(width, height, picture.table);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(Row(picture.bitmap.get(), y), indexes.data() + static_cast<size_t>(y) * width,
                    static_cast<size_t>(width));
    return picture;
}

// Deletes a palette handle on every way out.
struct TPaletteHold {
    HPALETTE palette;
    ~TPaletteHold() {
        if (palette != nullptr) DeleteObject(palette);
    }
};

// The component's reduction of a true-colour picture; the quantizer at 8 bits
// makes 254 colours instead of 256, so that room stays for transparency.
TIndexedPicture Reduce(TBitmap* source, const TConvertOptions& options) {
    std::unique_ptr<TBitmap> reduced;
    if (options.reduction == rdQuantize && options.bits == kMaxBits) {
        TPaletteHold hold{nullptr};
        {
            TDIBReader reader(source, pf24bit);
            hold.palette = MakeOptimizedPaletteFromReader(&reader, kMaxOpaqueColors, kQuantizerColorBits, false);
        }
        reduced = ReduceBitmap(source, rdUsePalette, options.dither, options.bits, hold.palette);
    } else {
        reduced = ReduceBitmap(source, options.reduction, options.dither, options.bits, nullptr);
    }
    if (reduced == nullptr || reduced->Empty()) throw TConvertError("the colour reduction gave no picture");
    reduced->SetPixelFormat(pf8bit);
    TIndexedPicture picture;
    picture.table = ColorTableOf(reduced.get());
    picture.bitmap = std::move(reduced);
    return picture;
}

int SquaredDistance(const RGBQUAD& a, const RGBQUAD& b) {
    const int r = a.rgbRed - b.rgbRed, g = a.rgbGreen - b.rgbGreen, bl = a.rgbBlue - b.rgbBlue;
    return r * r + g * g + bl * bl;
}

// The 8-bit bitmap handed to the import: the colours the opaque pixels use (at
// most 254: exact duplicates are merged and, past that, the least used colours
// give way to the nearest kept one), then one entry of a colour found nowhere
// else in the table, which the transparent pixels take. The bitmap is
// transparent with that colour, so the import's mask marks exactly them.
std::unique_ptr<TBitmap> MarkTransparentPixels(const TIndexedPicture& source, const std::vector<uint8_t>& transparent) {
    const int32_t width = source.bitmap->GetWidth();
    const int32_t height = source.bitmap->GetHeight();
    // Indices past the table show black.
    std::vector<RGBQUAD> table = source.table;
    table.resize(kMaxTableColors, RGBQUAD{0, 0, 0, 0});
    std::array<int, kMaxTableColors> same{};  // the first entry of each colour
    for (int i = 0; i < kMaxTableColors; ++i) {
        same[i] = i;
        for (int j = 0; j < i; ++j)
            if (ColorOf(table[j]) == ColorOf(table[i])) {
                same[i] = j;
                break;
            }
    }
    std::array<uint64_t, kMaxTableColors> uses{};
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = Row(source.bitmap.get(), y);
        const uint8_t* clear = transparent.data() + static_cast<size_t>(y) * width;
        for (int32_t x = 0; x < width; ++x)
            if (clear[x] == 0) ++uses[same[row[x]]];
    }
    std::vector<int> used;
    for (int i = 0; i < kMaxTableColors; ++i)
        if (uses[i] > 0) used.push_back(i);
    std::stable_sort(used.begin(), used.end(), [&](int a, int b) { return uses[a] > uses[b]; });
    std::vector<int> kept(used.begin(), used.begin() + std::min<size_t>(used.size(), kMaxOpaqueColors));
    std::sort(kept.begin(), kept.end());

    std::vector<RGBQUAD> marked;
    std::array<uint8_t, kMaxTableColors> remap{};
    for (int old : kept) {
        remap[old] = static_cast<uint8_t>(marked.size());
        marked.push_back(table[old]);
    }
    for (int old : used) {
        if (std::binary_search(kept.begin(), kept.end(), old)) continue;
        const auto nearest = std::min_element(kept.begin(), kept.end(), [&](int a, int b) {
            return SquaredDistance(table[a], table[old]) < SquaredDistance(table[b], table[old]);
        });
        remap[old] = remap[*nearest];
    }
    for (int i = 0; i < kMaxTableColors; ++i) remap[i] = remap[same[i]];

    // A colour of no opaque entry: of 256 candidates at most 254 are taken.
    RGBQUAD key{};
    for (int candidate = 0; candidate < kMaxTableColors; ++candidate) {
        key = RGBQUAD{static_cast<BYTE>(candidate), 0, 0xFF, 0};  // blue, green, red
        if (std::none_of(marked.begin(), marked.end(), [&](const RGBQUAD& q) { return ColorOf(q) == ColorOf(key); }))
            break;
    }
    const auto keyIndex = static_cast<uint8_t>(marked.size());
    marked.push_back(key);

    auto result = MakeBitmap(width, height, marked);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = used.empty() ? nullptr : Row(source.bitmap.get(), y);
        const uint8_t* clear = transparent.data() + static_cast<size_t>(y) * width;
        uint8_t* out = Row(result.get(), y);
        for (int32_t x = 0; x < width; ++x) out[x] = clear[x] != 0 ? keyIndex : remap[in[x]];
    }
    result->SetTransparentColor(ColorOf(key));
    result->SetTransparent(true);
    return result;
}

// The bitmap a picture with transparent pixels is imported from. The import's
// mask adds a transparent colour only to a frame of at most 255 colours, and
// a 256-colour reduction can fill the frame's table; so the picture is reduced
// here, by the component's own reduction, down to 254 colours, and its
// transparent pixels are marked with a colour of their own.
std::unique_ptr<TBitmap> TransparentFrameBitmap(TSourcePicture& picture, const TConvertOptions& options) {
    TBitmap* bitmap = picture.bitmap.get();
    TIndexedPicture indexed;
    const bool allTransparent = std::find(picture.transparent.begin(), picture.transparent.end(), 0) ==
                                picture.transparent.end();
    if (allTransparent) {
        indexed.bitmap = MakeBitmap(bitmap->GetWidth(), bitmap->GetHeight(), {RGBQUAD{0, 0, 0, 0}});
    } else if (picture.indexed && !options.reductionChosen) {
        bitmap->SetPixelFormat(pf8bit);
        indexed.table = ColorTableOf(bitmap);
        indexed.bitmap = std::move(picture.bitmap);
    } else {
        bitmap->SetPixelFormat(pf24bit);
        FillTransparentPixels(bitmap, picture.transparent);
        indexed = options.reduction == rdNone ? IndexExactColors(bitmap, picture.transparent)
                                              : Reduce(bitmap, options);
    }
    return MarkTransparentPixels(indexed, picture.transparent);
}

// --- Frames of every input ------------------------------------------------

// A picture in 32 bits: blue, green, red, straight alpha; rows top first.
struct TRgbaFrame {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bgra;
};

// Frame buffers that the pipeline is done with, for the video source's next
// frames: a buffer taken again keeps its pages, where a new one would have
// every page faulted in and cleared first (some 500 a frame of 960 x 540).
// Decoding and converting run on different threads, hence the lock; a few
// are kept, as many as frames are in flight.
class TFrameBuffers {
public:
    static TFrameBuffers& Shared() {
        static TFrameBuffers buffers;
        return buffers;
    }
    std::vector<uint8_t> Take() {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (free_.empty()) return {};
        std::vector<uint8_t> buffer = std::move(free_.back());
        free_.pop_back();
        return buffer;
    }
    void Give(std::vector<uint8_t> buffer) {
        constexpr size_t kKept = 4;
        const std::lock_guard<std::mutex> lock(mutex_);
        if (free_.size() < kKept && buffer.capacity() > 0) free_.push_back(std::move(buffer));
    }

private:
    std::mutex mutex_;
    std::vector<std::vector<uint8_t>> free_;
};

TRgbaFrame RgbaOfRows(const uint8_t* bgra, int32_t width, int32_t height) {
    TRgbaFrame frame;
    frame.width = width;
    frame.height = height;
    frame.bgra.assign(bgra, bgra + static_cast<size_t>(width) * static_cast<size_t>(height) * kBgraBytes);
    return frame;
}

// A frame as a picture for the palette reductions: alpha under half (or 0 with a
// matte, over which partly transparent pixels are blended) is transparent.
TSourcePicture PictureOfRgba(const TRgbaFrame& frame, const std::optional<TRgb>& matte) {
    TSourcePicture picture;
    picture.bitmap = MakeBitmap(frame.width, frame.height, {});
    picture.transparent.assign(static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height), 0);
    bool any = false;
    for (int32_t y = 0; y < frame.height; ++y) {
        const uint8_t* in = frame.bgra.data() + static_cast<size_t>(y) * static_cast<size_t>(frame.width) * kBgraBytes;
        uint8_t* out = Row(picture.bitmap.get(), y);
        uint8_t* clear = picture.transparent.data() + static_cast<size_t>(y) * static_cast<size_t>(frame.width);
        for (int32_t x = 0; x < frame.width; ++x, in += kBgraBytes, out += kBgrBytes) {
            const uint8_t alpha = in[kAlpha];
            const bool transparent = matte ? alpha == 0 : alpha < kHalfAlpha;
            if (transparent) {
                clear[x] = 1;
                any = true;
            }
            if (matte && alpha != 0xFF) {
                const uint8_t under[kBgrBytes] = {matte->blue, matte->green, matte->red};
                for (int c = 0; c < kBgrBytes; ++c)
                    out[c] = static_cast<uint8_t>((in[c] * alpha + under[c] * (0xFF - alpha) + 0x7F) / 0xFF);
            } else {
                std::memcpy(out, in, kBgrBytes);
            }
        }
    }
    if (!any) picture.transparent.clear();
    return picture;
}

// The frames of one input, each with its start time in milliseconds from the
// input's start and how long it shows (-1 for a picture without a time).
class TFrameSource {
public:
    virtual ~TFrameSource() = default;
    virtual bool Next(TRgbaFrame& frame, int64_t& timeMs, int64_t& durationMs) = 0;
    // How far reading has come, 0 to 1, for the progress bar.
    virtual double Fraction() const { return 0; }
    virtual std::optional<uint16_t> LoopCount() const { return std::nullopt; }
    virtual bool IsVideo() const { return false; }
};

class TStillSource final : public TFrameSource {
public:
    explicit TStillSource(TRgbaFrame frame) : frame_(std::move(frame)) {}
    bool Next(TRgbaFrame& frame, int64_t& timeMs, int64_t& durationMs) override {
        if (done_) return false;
        done_ = true;
        frame = std::move(frame_);
        timeMs = -1;
        durationMs = -1;
        return true;
    }
    // The picture's size, until it is taken.
    int32_t Width() const { return done_ ? 0 : frame_.width; }
    int32_t Height() const { return done_ ? 0 : frame_.height; }

private:
    TRgbaFrame frame_;
    bool done_ = false;
};

// A GIF: one pass of its frames composed onto a screen that starts
// transparent, as browsers show it: each frame drawn over what the one before
// left (its transparent index leaving the pixel as it was), then disposed of
// as its Graphic Control Extension says (restored to transparent, or to the
// screen before it).
class TGifSource final : public TFrameSource {
public:
    explicit TGifSource(std::unique_ptr<TGIFImage> image) : image_(std::move(image)) {
        loop_ = LoopCountOf(*image_);
        int32_t pictures = 0;
        for (int32_t i = 0; i < image_->FrameCount(); ++i)
            if (!image_->FrameAt(i)->IsEmpty()) ++pictures;
        if (pictures == 0) throw TConvertError("the GIF file holds no picture");
        width_ = image_->GetWidth();
        height_ = image_->GetHeight();
        for (int32_t i = 0; i < image_->FrameCount(); ++i) {
            const TGIFSubImage* frame = image_->FrameAt(i);
            width_ = std::max<int32_t>(width_, frame->FrameLeft() + frame->FrameWidth());
            height_ = std::max<int32_t>(height_, frame->FrameTop() + frame->FrameHeight());
        }
        CheckPictureSize(width_, height_);
        screen_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_) * kBgraBytes, 0);
    }
    bool Next(TRgbaFrame& frame, int64_t& timeMs, int64_t& durationMs) override {
        TGIFSubImage* sub = nullptr;
        while (next_ < image_->FrameCount() && sub == nullptr) {
            TGIFSubImage* candidate = image_->FrameAt(next_++);
            if (!candidate->IsEmpty()) sub = candidate;
        }
        if (sub == nullptr) return false;
        Dispose();
        Draw(sub);
        frame = RgbaOfRows(screen_.data(), width_, height_);
        const bool still = image_->FrameCount() == 1;
        timeMs = still ? -1 : clockMs_;
        durationMs = still ? -1 : int64_t{sub->DelayCentiseconds()} * kMsPerCentisecond;
        clockMs_ += std::max<int64_t>(durationMs, 0);
        fraction_ = static_cast<double>(next_) / image_->FrameCount();
        return true;
    }
    double Fraction() const override { return fraction_; }
    std::optional<uint16_t> LoopCount() const override { return loop_; }

private:
    // Undoes the frame drawn last as its disposal asks.
    void Dispose() {
        if (last_ == nullptr) return;
        const FrameDisposal disposal = last_->Disposal();
        if (disposal == fdRestorePrevious) {
            screen_ = before_;
        } else if (disposal == fdRestoreBackground) {
            for (int32_t y = last_->FrameTop(); y < last_->FrameTop() + last_->FrameHeight(); ++y)
                std::memset(screen_.data() + (static_cast<size_t>(y) * static_cast<size_t>(width_) + last_->FrameLeft()) *
                                                 kBgraBytes,
                            0, static_cast<size_t>(last_->FrameWidth()) * kBgraBytes);
        }
    }

    void Draw(TGIFSubImage* sub) {
        if (sub->Disposal() == fdRestorePrevious) before_ = screen_;
        TGIFColorMap* map = sub->EffectiveColorMap();
        std::array<uint32_t, kMaxTableColors> colors{};
        for (int32_t i = 0; i < map->ColorCount(); ++i) colors[static_cast<size_t>(i)] = ColorToRGB(map->ColorAt(i));
        const int transparent = sub->IsTransparent() && sub->ControlExtension() != nullptr
                                    ? sub->ControlExtension()->GetTransparentIndex()
                                    : -1;
        for (int32_t y = 0; y < sub->FrameHeight(); ++y) {
            const uint8_t* in = sub->IndexData() + static_cast<size_t>(y) * sub->FrameWidth();
            uint8_t* out = screen_.data() +
                           (static_cast<size_t>(sub->FrameTop() + y) * static_cast<size_t>(width_) + sub->FrameLeft()) *
                               kBgraBytes;
            for (int32_t x = 0; x < sub->FrameWidth(); ++x, out += kBgraBytes) {
                if (in[x] == transparent) continue;
                // Indices past the colour table show black.
                const uint32_t color = colors[in[x]];
                out[kBlue] = GetBValue(color);
                out[kGreen] = GetGValue(color);
                out[kRed] = GetRValue(color);
                out[kAlpha] = 0xFF;
            }
        }
        last_ = sub;
    }

    std::unique_ptr<TGIFImage> image_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<uint8_t> screen_;
    std::vector<uint8_t> before_;
    TGIFSubImage* last_ = nullptr;  // owned by image_
    int32_t next_ = 0;
    std::optional<uint16_t> loop_;
    int64_t clockMs_ = 0;
    double fraction_ = 0;
};

class TWebPSource final : public TFrameSource {
public:
    explicit TWebPSource(std::vector<uint8_t> data) : frames_(std::move(data)) {}
    bool Next(TRgbaFrame& frame, int64_t& timeMs, int64_t& durationMs) override {
        if (!frames_.Next()) return false;
        frame = RgbaOfRows(frames_.Pixels(), frames_.Width(), frames_.Height());
        timeMs = clockMs_;
        durationMs = frames_.DurationMs();
        clockMs_ += durationMs;
        return true;
    }
    std::optional<uint16_t> LoopCount() const override {
        return static_cast<uint16_t>(std::clamp<int32_t>(frames_.LoopCount(), 0, kMaxUint16));
    }

private:
    TWebPFrames frames_;
    int64_t clockMs_ = 0;
};

class TVideoFrameSource final : public TFrameSource {
public:
    TVideoFrameSource(std::unique_ptr<TStream> stream, const TConvertOptions& options)
        : stream_(std::move(stream)),
          video_(stream_.get(), options.startMs, options.durationMs, kMaxPicturePixels, kMaxFrameSide) {}
    bool Next(TRgbaFrame& frame, int64_t& timeMs, int64_t& durationMs) override {
        if (!video_.Next()) return false;
        frame.width = video_.Width();
        frame.height = video_.Height();
        frame.bgra = TFrameBuffers::Shared().Take();
        frame.bgra.assign(video_.Pixels(),
                          video_.Pixels() + static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height) * kBgraBytes);
        timeMs = video_.TimeMs();
        durationMs = -1;
        const int64_t length = video_.LengthMs();
        fraction_ = length > 0 ? std::min(1.0, static_cast<double>(timeMs) / static_cast<double>(length)) : 0;
        return true;
    }
    double Fraction() const override { return fraction_; }
    bool IsVideo() const override { return true; }

private:
    std::unique_ptr<TStream> stream_;
    TVideoSource video_;
    double fraction_ = 0;
};

// Decodes a source's next frame on a thread of its own while the frame
// before is reduced and written: one frame ahead, no more, so that memory
// stays that of two frames. Errors of the decoding reach the caller with
// the frame they belong to.
class TPrefetchedSource final : public TFrameSource {
public:
    explicit TPrefetchedSource(std::unique_ptr<TFrameSource> inner) : inner_(std::move(inner)) {}
    ~TPrefetchedSource() override {
        if (next_.valid()) next_.wait();
    }
    bool Next(TRgbaFrame& frame, int64_t& timeMs, int64_t& durationMs) override {
        if (!next_.valid()) next_ = Fetch();
        TFetched fetched = next_.get();
        if (!fetched.ok) return false;
        frame = std::move(fetched.frame);
        timeMs = fetched.timeMs;
        durationMs = fetched.durationMs;
        fraction_ = fetched.fraction;
        next_ = Fetch();
        return true;
    }
    double Fraction() const override { return fraction_; }
    std::optional<uint16_t> LoopCount() const override { return inner_->LoopCount(); }
    bool IsVideo() const override { return inner_->IsVideo(); }

private:
    struct TFetched {
        bool ok = false;
        TRgbaFrame frame;
        int64_t timeMs = 0;
        int64_t durationMs = 0;
        double fraction = 0;
    };
    std::future<TFetched> Fetch() {
        return std::async(std::launch::async, [this] {
            TFetched fetched;
            fetched.ok = inner_->Next(fetched.frame, fetched.timeMs, fetched.durationMs);
            fetched.fraction = inner_->Fraction();
            return fetched;
        });
    }

    std::unique_ptr<TFrameSource> inner_;
    std::future<TFetched> next_;
    double fraction_ = 0;
};

// A still picture, read by the picture class of the platform layer that its
// content names (the classes TPicture::LoadFromFile and the clipboard find
// the same way), in 32 bits with straight alpha. Each class refuses a
// picture past its limits before allocating its pixels. A BMP file's fourth
// bytes are alpha only when one of them is not 0, as the format has no flag
// for it; an icon's alpha, or its AND mask, always is.
TRgbaFrame ReadStill(TGraphicClass graphicClass, TStream* stream) {
    std::unique_ptr<TGraphic> graphic = graphicClass->create();
    graphic->LoadFromStream(stream);
    if (graphic->GetEmpty()) throw TConvertError("the file holds no picture");
    CheckPictureSize(graphic->GetWidth(), graphic->GetHeight());
    TRgbaFrame frame;
    frame.width = graphic->GetWidth();
    frame.height = graphic->GetHeight();
    const size_t stride = static_cast<size_t>(frame.width) * kBgraBytes;
    frame.bgra.resize(stride * static_cast<size_t>(frame.height));
    if (auto* raster = dynamic_cast<TRasterImage*>(graphic.get())) {
        for (int32_t y = 0; y < frame.height; ++y)
            std::memcpy(frame.bgra.data() + y * stride, raster->Row(y), stride);
        return frame;
    }
    auto* bitmap = dynamic_cast<TBitmap*>(graphic.get());
    const bool alphaWhenAny = bitmap != nullptr;
    TBitmap converted;
    if (bitmap == nullptr) {
        converted.Assign(graphic.get());
        bitmap = &converted;
    }
    if (bitmap->GetWidth() != frame.width || bitmap->GetHeight() != frame.height)
        throw TConvertError("the picture's pixels are not to be had at its size");
    if (bitmap->PixelFormat() == pf32bit) {
        uint8_t anyAlpha = 0;
        for (int32_t y = 0; y < frame.height; ++y) {
            const uint8_t* in = Row(bitmap, y);
            std::memcpy(frame.bgra.data() + y * stride, in, stride);
            for (size_t p = kAlpha; p < stride; p += kBgraBytes) anyAlpha |= in[p];
        }
        if (!alphaWhenAny || anyAlpha != 0) return frame;
        for (size_t p = kAlpha; p < frame.bgra.size(); p += kBgraBytes) frame.bgra[p] = 0xFF;
        return frame;
    }
    bitmap->SetPixelFormat(pf24bit);
    for (int32_t y = 0; y < frame.height; ++y) {
        const uint8_t* in = Row(bitmap, y);
        uint8_t* out = frame.bgra.data() + y * stride;
        for (int32_t x = 0; x < frame.width; ++x, in += kBgrBytes, out += kBgraBytes) {
            std::memcpy(out, in, kBgrBytes);
            out[kAlpha] = 0xFF;
        }
    }
    return frame;
}

bool StartsWith(const std::array<uint8_t, 16>& head, int32_t got, const char* signature, size_t size) {
    return static_cast<size_t>(got) >= size && std::memcmp(head.data(), signature, size) == 0;
}

// Opens one input (a file, or "-" for standard input) by its content.
std::unique_ptr<TFrameSource> OpenSource(const std::string& name, const TConvertOptions& options,
                                         TProgressBar& bar) {
    auto stream = std::make_unique<TMappedFileStream>(InputPath(name));
    if (stream->Size() == 0) throw TConvertError("the file is empty");
    std::array<uint8_t, 16> head{};
    const int32_t got = stream->Read(head.data(), static_cast<int32_t>(head.size()));
    stream->SetPosition(0);
    const auto size = static_cast<size_t>(std::max(got, 0));
    if (StartsWith(head, got, "GIF8", 4)) {
        auto gif = std::make_unique<TGIFImage>();
        gif->WarningHandler = [&bar, name](TObject*, Severity, const std::string& message) {
            bar.Message("gifkit: " + name + ": warning: " + message);
        };
        gif->LoadFromStream(stream.get());
        gif->WarningHandler = nullptr;
        return std::make_unique<TGifSource>(std::move(gif));
    }
    // WebP may be animated: its frames are stepped through.
    if (TWebPImage::HasSignature(head.data(), size))
        return std::make_unique<TWebPSource>(ReadRestOfStream(stream.get(), "WebP"));
    if (TGraphicClass still = TPicture::FindContentFormat(head.data(), size))
        return std::make_unique<TStillSource>(ReadStill(still, stream.get()));
    auto video = std::make_unique<TVideoFrameSource>(std::move(stream), options);
    if (options.threads == 1) return video;
    return std::make_unique<TPrefetchedSource>(std::move(video));
}

// A still picture's file, opened and decoded on a thread of its own while
// the input before it is converted, for a folder or list of frames. Anything
// else (a GIF, whose warnings go to the progress bar from the caller's
// thread, a WebP, a video, standard input, a file that does not open) gives
// nothing, and is opened in its turn; a still picture that does not read
// gives its error when its turn comes.
std::unique_ptr<TFrameSource> OpenStillAhead(const std::string& name) {
    if (name == "-") return nullptr;
    std::unique_ptr<TMappedFileStream> stream;
    std::array<uint8_t, 16> head{};
    int32_t got = 0;
    try {
        stream = std::make_unique<TMappedFileStream>(InputPath(name));
        got = stream->Read(head.data(), static_cast<int32_t>(head.size()));
        stream->SetPosition(0);
    } catch (const std::exception&) {
        return nullptr;
    }
    const auto size = static_cast<size_t>(std::max(got, 0));
    if (size == 0 || StartsWith(head, got, "GIF8", 4) || TWebPImage::HasSignature(head.data(), size)) return nullptr;
    TGraphicClass still = TPicture::FindContentFormat(head.data(), size);
    if (still == nullptr) return nullptr;
    return std::make_unique<TStillSource>(ReadStill(still, stream.get()));
}

// How many still pictures are read ahead of the first, a picture of width
// x height: one a core but the caller's, at most --threads less one, no more
// than a few, and no more than 8 MiB of pixels. Each reading thread keeps
// the memory its pictures took for the next (the allocator's arena of the
// thread), so large pictures are read in turn.
size_t StillsReadAhead(const TConvertOptions& options, int32_t width, int32_t height) {
    constexpr size_t kMostAhead = 3;
    constexpr size_t kMostBytesAhead = size_t{8} << 20;
    if (options.threads == 1 || width <= 0 || height <= 0) return 0;
    static const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    size_t ahead = std::clamp<size_t>(cores - 1, 1, kMostAhead);
    if (options.threads > 1) ahead = std::min<size_t>(ahead, static_cast<size_t>(options.threads - 1));
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * kBgraBytes;
    return std::min(ahead, kMostBytesAhead / bytes);
}

// Natural order: runs of digits compare by their value, so frame2 comes
// before frame10.
bool NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
            na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
            nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

bool IsPictureName(const std::string& name) {
    std::string extension = std::filesystem::path(name).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* known : {".png", ".jpg", ".jpeg", ".webp", ".bmp", ".ico", ".gif"})
        if (extension == known) return true;
    return false;
}

// Each folder among the inputs becomes its pictures in natural order.
std::vector<std::string> ExpandInputs(const std::vector<std::string>& inputs) {
    std::vector<std::string> files;
    for (const std::string& input : inputs) {
        std::error_code error;
        if (input == "-" || !std::filesystem::is_directory(input, error)) {
            files.push_back(input);
            continue;
        }
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(input, error))
            if (entry.is_regular_file(error) && IsPictureName(entry.path().filename().string()))
                found.push_back(entry.path().filename().string());
        if (error) throw TConvertError(input + ": the folder cannot be read: " + error.message());
        if (found.empty())
            throw TConvertError(input + ": the folder holds no pictures (.png, .jpg, .webp, .bmp, .ico, .gif)");
        std::sort(found.begin(), found.end(), NaturalLess);
        for (const std::string& name : found) files.push_back((std::filesystem::path(input) / name).string());
    }
    return files;
}

// The frame size after --width, --height and --scale (aspect kept; both
// --width and --height: the largest size that fits in both).
std::pair<int32_t, int32_t> TargetSize(const TConvertOptions& options, int32_t width, int32_t height) {
    double factor = 1;
    if (options.scale) {
        factor = *options.scale;
    } else if (options.width && options.height) {
        factor = std::min(static_cast<double>(*options.width) / width, static_cast<double>(*options.height) / height);
    } else if (options.width) {
        factor = static_cast<double>(*options.width) / width;
    } else if (options.height) {
        factor = static_cast<double>(*options.height) / height;
    }
    auto side = [&](int32_t value, const std::optional<int32_t>& asked) {
        if (asked && !options.scale && factor == static_cast<double>(*asked) / value) return *asked;
        return static_cast<int32_t>(std::clamp<int64_t>(std::llround(value * factor), 1, kMaxFrameSide));
    };
    return {side(width, options.width), side(height, options.height)};
}

// --- Writing a frame at a time -----------------------------------------------

// A TStream onto standard output; writes only.
class TStdoutStream final : public TStream {
public:
    std::string ClassName() const override { return "TStdoutStream"; }
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void* buffer, int32_t count) override {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        int32_t done = 0;
        while (done < count) {
            const ssize_t wrote = ::write(STDOUT_FILENO, bytes + done, static_cast<size_t>(count - done));
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) throw EWriteError(std::string("standard output cannot be written: ") + std::strerror(errno));
            done += static_cast<int32_t>(wrote);
        }
        position_ += count;
        return count;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        if (offset == 0 && origin != soBeginning) return position_;
        if (origin == soBeginning && offset == position_) return position_;
        throw EStreamError("standard output cannot seek");
    }

private:
    int64_t position_ = 0;
};

// Writes the GIF as frames come: the header and the loop extension with the
// first frame, then each frame, the trailer at the end. One frame is held
// back, so that a frame that changes nothing only lengthens the one before.
// With overlap a frame is coded and written on a thread of its own while the
// caller goes on with the next: one frame in flight, in order, so memory
// stays that of a frame and the bytes are those written without it. An
// error of the writing reaches the caller at its next Add or at Finish.
class TGifStreamWriter {
public:
    TGifStreamWriter(TStream* stream, int32_t width, int32_t height, EncoderKind encoder, std::optional<uint16_t> loop,
                     bool overlap)
        : stream_(stream), loop_(loop), overlap_(overlap) {
        image_.EncoderSetting = encoder;
        image_.SetWidth(width);
        image_.SetHeight(height);
    }

    void Add(TReducedFrame frame, int64_t durationMs, FrameDisposal disposal) {
        if (pending_ && frame.unchanged) {
            pendingMs_ += durationMs;
            return;
        }
        if (pending_) WritePending(false);
        pending_ = std::make_unique<TReducedFrame>(std::move(frame));
        pendingMs_ = durationMs;
        pendingDisposal_ = disposal;
    }

    void Finish() {
        if (pending_) WritePending(true);
        if (writing_.valid()) writing_.get();
        TGIFTrailer trailer(&image_);
        trailer.SaveToStream(stream_);
    }

private:
    void WritePending(bool last) {
        // Delays from the running time, so that rounding never drifts.
        const int64_t endMs = clockMs_ + pendingMs_;
        const int64_t delay = (endMs + kMsPerCentisecond / 2) / kMsPerCentisecond -
                              (clockMs_ + kMsPerCentisecond / 2) / kMsPerCentisecond;
        clockMs_ = endMs;
        const bool first = handed_ == 0;
        const bool still = first && last;
        ++handed_;
        const auto shownDelay = static_cast<uint16_t>(std::clamp<int64_t>(still ? 0 : delay, 0, kMaxUint16));
        std::shared_ptr<TReducedFrame> frame(std::move(pending_));
        const FrameDisposal disposal = pendingDisposal_;
        // The frame before must be out first (and its error, if any, is this call's).
        if (writing_.valid()) writing_.get();
        if (!overlap_) {
            Write(*frame, shownDelay, disposal, first, still);
            return;
        }
        writing_ = std::async(std::launch::async, [this, frame, shownDelay, disposal, first, still] {
            Write(*frame, shownDelay, disposal, first, still);
        });
    }

    // Codes and writes one frame; the image and the stream are touched here
    // alone, by one frame at a time.
    void Write(const TReducedFrame& reduced, uint16_t delay, FrameDisposal disposal, bool first, bool still) {
        std::unique_ptr<TGIFSubImage> frame = MakeReducedFrame(&image_, reduced, delay, disposal);
        TGIFSubImage* raw = frame.get();
        image_.AddFrame(frame.release());
        if (first) {
            if (loop_ && !still) {
                // The loop extension goes first in front of the first frame, where readers look.
                TGIFExtensionList* extensions = raw->Extensions();
                std::vector<std::unique_ptr<TGIFItem>> others;
                while (extensions->ItemCount() > 0) {
                    TGIFItem* item = extensions->ItemAt(0);
                    extensions->RemoveItem(item);
                    others.emplace_back(item);
                }
                auto extension = std::make_unique<TGIFAppExtNSLoop>(raw);
                extension->SetLoopCount(*loop_);
                extensions->AppendItem(std::move(extension));
                for (auto& item : others) extensions->AppendItem(std::move(item));
            }
            image_.ImageHeader()->SaveToStream(stream_);
        }
        raw->SaveToStream(stream_);
        // The image keeps the first frame, for the version the trailer and
        // header ask of it; later ones go once written.
        if (!first) delete raw;
    }

    TStream* stream_;  // not owned
    std::optional<uint16_t> loop_;
    bool overlap_;
    TGIFImage image_;
    std::unique_ptr<TReducedFrame> pending_;
    int64_t pendingMs_ = 0;
    FrameDisposal pendingDisposal_ = fdKeep;
    int64_t clockMs_ = 0;
    int64_t handed_ = 0;  // frames given to Write
    // The frame being written; last, so that it is waited for before the rest goes.
    std::future<void> writing_;
};

// Every frame, a frame at a time: resized, its alpha made transparency (or
// blended over the matte), reduced against what the GIF shows so far, written.
// Splits pixels of blue, green, red and alpha into their colours (three
// bytes a pixel) and a mask of one byte a pixel, 1 where the alpha is under
// half: a video's frames pass here whole, on the thread that also decodes.
// On little-endian machines four pixels at a time go as 32-bit words, which
// the compiler runs on vectors (the byte loop it does not); true when any
// pixel is transparent.
bool SplitAlphaHalf(const uint8_t* __restrict in, size_t pixels, uint8_t* __restrict out,
                    uint8_t* __restrict clear) {
    static_assert(kHalfAlpha == 0x80, "the word loop reads the alpha's top bit");
    constexpr size_t kGroup = 4;
    size_t p = 0;
    uint32_t anyClear = 0;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint32_t kLowThree = 0xFFFFFF, kLowTwo = 0xFFFF, kLowOne = 0xFF;
        for (; p + kGroup <= pixels; p += kGroup) {
            uint32_t px[kGroup];
            std::memcpy(px, in + p * kBgraBytes, sizeof(px));
            // Bytes of the words from the lowest: B0 G0 R0 B1, G1 R1 B2 G2, R2 B3 G3 R3.
            // (Stored one by one: a word read back from a stored array would wait for its stores.)
            const uint32_t first = (px[0] & kLowThree) | px[1] << 24;
            const uint32_t second = (px[1] >> 8 & kLowTwo) | px[2] << 16;
            const uint32_t third = (px[2] >> 16 & kLowOne) | px[3] << 8;
            uint8_t* to = out + p * kBgrBytes;
            std::memcpy(to, &first, sizeof(first));
            std::memcpy(to + sizeof(first), &second, sizeof(second));
            std::memcpy(to + 2 * sizeof(first), &third, sizeof(third));
            // 1 in each pixel's byte whose alpha's top bit is clear.
            const uint32_t mask = (~px[0] >> 31) | (~px[1] >> 31) << 8 | (~px[2] >> 31) << 16 | (~px[3] >> 31) << 24;
            std::memcpy(clear + p, &mask, sizeof(mask));
            anyClear |= mask;
        }
    }
    for (; p < pixels; ++p) {
        out[p * kBgrBytes + kBlue] = in[p * kBgraBytes + kBlue];
        out[p * kBgrBytes + kGreen] = in[p * kBgraBytes + kGreen];
        out[p * kBgrBytes + kRed] = in[p * kBgraBytes + kRed];
        const uint8_t c = in[p * kBgraBytes + kAlpha] < kHalfAlpha ? 1 : 0;
        clear[p] = c;
        anyClear |= c;
    }
    return anyClear != 0;
}

// The reduction depends on the frame before, so frames go through it in
// order; what overlaps is the stages: while frame N is coded and written,
// frame N+1 is reduced and frame N+2 resized and split on the caller's
// thread (the decoding runs ahead on its own). One frame in flight at each
// stage keeps memory that of a few frames, whatever the length.
class TQualityPipeline {
public:
    TQualityPipeline(const TConvertOptions& options, TStream* out)
        : options_(options), out_(out), overlap_(options.threads != 1) {}

    void Add(TRgbaFrame frame, int64_t durationMs, std::optional<uint16_t> inheritedLoop) {
        if (!reducer_) Start(frame, inheritedLoop);
        // Two working frames in turn: the one the reduction may still read, and this one.
        TPrepared& prepared = prepared_[next_];
        next_ ^= 1;
        Prepare(std::move(frame), prepared);
        prepared.durationMs = durationMs;
        // The frame before leaves the reduction first (its error, if any, is this call's).
        if (reducing_.valid()) reducing_.get();
        if (!overlap_) {
            ReduceAndWrite(prepared);
            return;
        }
        reducing_ = std::async(std::launch::async, [this, &prepared] { ReduceAndWrite(prepared); });
    }

    void Finish() {
        if (!writer_) throw TConvertError("the inputs hold no frame");
        if (reducing_.valid()) reducing_.get();
        writer_->Finish();
    }

private:
    struct TPrepared {
        std::vector<uint8_t> bgr;
        std::vector<uint8_t> transparent;
        bool any = false;  // a pixel is transparent
        int64_t durationMs = 0;
    };

    void ReduceAndWrite(const TPrepared& prepared) {
        TReducedFrame reduced = reducer_->Reduce(prepared.bgr.data(), static_cast<size_t>(width_) * kBgrBytes,
                                                 prepared.any ? prepared.transparent.data() : nullptr);
        writer_->Add(std::move(reduced), prepared.durationMs, clearEachFrame_ ? fdRestoreBackground : fdKeep);
    }

    void Prepare(TRgbaFrame frame, TPrepared& prepared) const {
        if (frame.width != width_ || frame.height != height_)
            frame.bgra = ResizeBgra(frame.bgra, frame.width, frame.height, width_, height_);
        const size_t pixels = static_cast<size_t>(width_) * static_cast<size_t>(height_);
        prepared.bgr.resize(pixels * kBgrBytes);
        prepared.transparent.resize(pixels);
        bool any = false;
        if (!options_.matte) any = SplitAlphaHalf(frame.bgra.data(), pixels, prepared.bgr.data(), prepared.transparent.data());
        for (size_t p = 0; p < pixels && options_.matte; ++p) {
            const uint8_t* in = frame.bgra.data() + p * kBgraBytes;
            uint8_t* out = prepared.bgr.data() + p * kBgrBytes;
            const uint8_t alpha = in[kAlpha];
            const bool clear = options_.matte ? alpha == 0 : alpha < kHalfAlpha;
            prepared.transparent[p] = clear ? 1 : 0;
            any = any || clear;
            if (options_.matte && alpha != 0xFF) {
                const uint8_t under[kBgrBytes] = {options_.matte->blue, options_.matte->green, options_.matte->red};
                for (int c = 0; c < kBgrBytes; ++c)
                    out[c] = static_cast<uint8_t>((in[c] * alpha + under[c] * (0xFF - alpha) + 0x7F) / 0xFF);
            } else {
                std::memcpy(out, in, kBgrBytes);
            }
        }
        prepared.any = any;
        TFrameBuffers::Shared().Give(std::move(frame.bgra));
    }

    void Start(const TRgbaFrame& first, std::optional<uint16_t> inheritedLoop) {
        std::tie(width_, height_) = TargetSize(options_, first.width, first.height);
        if (int64_t{width_} * height_ > kMaxPicturePixels)
            throw TConvertError("the frames would be " + std::to_string(width_) + " x " + std::to_string(height_) +
                                " pixels, more than the " + std::to_string(kMaxPicturePixels) +
                                " pixels (8192 x 8192) gifkit converts");
        // A first frame with transparent pixels: every frame is drawn on a
        // cleared screen, as a later frame may uncover what one drew.
        bool transparent = false;
        for (size_t p = kAlpha; p < first.bgra.size() && !transparent; p += kBgraBytes)
            transparent = options_.matte ? first.bgra[p] == 0 : first.bgra[p] < kHalfAlpha;
        clearEachFrame_ = transparent;
        reducer_ = std::make_unique<TAnimationReducer>(width_, height_, options_.qualityLevel, options_.colors,
                                                       clearEachFrame_);
        std::optional<uint16_t> loop = options_.loop;
        if (!options_.loopGiven && loop && inheritedLoop) loop = inheritedLoop;
        writer_ = std::make_unique<TGifStreamWriter>(out_, width_, height_, options_.encoder, loop, overlap_);
    }

    const TConvertOptions& options_;
    TStream* out_;  // not owned
    int32_t width_ = 0;
    int32_t height_ = 0;
    bool overlap_;
    bool clearEachFrame_ = false;
    std::array<TPrepared, 2> prepared_;
    int next_ = 0;
    std::unique_ptr<TAnimationReducer> reducer_;
    std::unique_ptr<TGifStreamWriter> writer_;
    // The frame being reduced; last, so that it is waited for before the rest goes.
    std::future<void> reducing_;
};

// Turns the frames of the inputs into timed frames for a sink: pictures show
// --delay (or 1/--fps, or 10 hundredths), timed frames as long as their
// source says (every --delay when it is given); with --fps the frames are
// taken at that rate, and without it frames closer than 20 ms are dropped,
// their time going to the frame before.
class TFrameTimer {
public:
    using TSink = std::function<void(TRgbaFrame, int64_t durationMs)>;
    TFrameTimer(const TConvertOptions& options, TSink sink) : options_(options), sink_(std::move(sink)) {}

    void AddSource(TFrameSource& source, const std::function<void(double)>& progress) {
        TRgbaFrame frame;
        int64_t timeMs = 0, durationMs = 0;
        std::optional<TRgbaFrame> held;
        int64_t heldStart = 0, heldDuration = -1;
        int64_t lastDuration = kDefaultFrameMs;
        auto flush = [&](int64_t end) {
            if (!held) return;
            int64_t duration = heldDuration >= 0 ? heldDuration : end - heldStart;
            if (duration <= 0) duration = lastDuration;
            lastDuration = duration;
            Timed(std::move(*held), duration);
            held.reset();
        };
        while (source.Next(frame, timeMs, durationMs)) {
            progress(source.Fraction());
            if (timeMs < 0) {
                flush(0);
                Picture(std::move(frame));
                continue;
            }
            if (held && options_.delay) {
                flush(timeMs);
            } else if (held && !options_.fps && timeMs - heldStart < kMinFrameMs) {
                // Too soon after the held frame: dropped, the held one lasts on.
                if (heldDuration >= 0) heldDuration += std::max<int64_t>(durationMs, 0);
                continue;
            } else {
                flush(timeMs);
            }
            held = std::move(frame);
            heldStart = timeMs;
            heldDuration = durationMs;
        }
        flush(heldStart + lastDuration);
    }

private:
    void Picture(TRgbaFrame frame) {
        const int64_t duration = options_.delay ? int64_t{*options_.delay} * kMsPerCentisecond
                                 : options_.fps ? std::llround(1000.0 / *options_.fps)
                                                : int64_t{kDefaultAnimationDelay} * kMsPerCentisecond;
        outputMs_ += duration;
        sink_(std::move(frame), duration);
    }

    void Timed(TRgbaFrame frame, int64_t durationMs) {
        if (options_.delay) {
            Picture(std::move(frame));
            return;
        }
        if (!options_.fps) {
            outputMs_ += durationMs;
            sink_(std::move(frame), durationMs);
            return;
        }
        // The ticks of the output rate that fall into this frame's time.
        const double tick = 1000.0 / *options_.fps;
        sourceMs_ += durationMs;
        // Ticks k with k x tick before the frame's end, less those of the frames before.
        constexpr double kSlack = 1e-6;
        const auto ticks = static_cast<int64_t>(std::ceil(sourceMs_ / tick - kSlack)) - ticksDone_;
        if (ticks <= 0) return;
        ticksDone_ += ticks;
        const auto end = std::llround(static_cast<double>(ticksDone_) * tick);
        const int64_t duration = end - timedMs_;
        timedMs_ = end;
        outputMs_ += duration;
        sink_(std::move(frame), duration);
    }

    const TConvertOptions& options_;
    TSink sink_;
    int64_t outputMs_ = 0;
    double sourceMs_ = 0;
    int64_t ticksDone_ = 0;
    int64_t timedMs_ = 0;
};


// --- The palette reductions--------------------------------------------------

// Builds the image frame by frame, input by input.
class TConverter {
public:
    TConverter(TGIFImage& image, const TConvertOptions& options, TProgressBar& bar)
        : image_(image), options_(options), bar_(bar) {}

    // A picture with the time it shows (none: the default rules).
    void AddTimedPicture(TSourcePicture picture, std::optional<uint16_t> delay) {
        AddPicture(std::move(picture));
        delays_.resize(fromPicture_.size());
        delays_.back() = delay;
    }

    void InheritLoop(std::optional<uint16_t> loop) {
        if (!inheritedLoop_) inheritedLoop_ = loop;
    }

    // Delays, disposal, the loop extension and the logical screen.
    void Finish() {
        const int32_t count = image_.FrameCount();
        const bool animation = count > 1;
        int32_t width = screenWidth_, height = screenHeight_;
        for (int32_t i = 0; i < count; ++i) {
            TGIFSubImage* frame = image_.FrameAt(i);
            width = std::max<int32_t>(width, frame->FrameLeft() + frame->FrameWidth());
            height = std::max<int32_t>(height, frame->FrameTop() + frame->FrameHeight());
            const bool picture = fromPicture_[static_cast<size_t>(i)];
            const std::optional<uint16_t> own =
                static_cast<size_t>(i) < delays_.size() ? delays_[static_cast<size_t>(i)] : std::nullopt;
            if (own && animation)
                ControlOf(frame)->SetDelayTime(*own);
            else if (options_.delay)
                ControlOf(frame)->SetDelayTime(*options_.delay);
            else if (animation && picture)
                ControlOf(frame)->SetDelayTime(kDefaultAnimationDelay);
            // Each picture shows alone, not over the one before it.
            if (animation && picture) ControlOf(frame)->SetDisposalMethod(fdRestoreBackground);
        }
        if (width > kMaxFrameSide || height > kMaxFrameSide)
            throw TConvertError("the frames reach " + std::to_string(width) + " x " + std::to_string(height) +
                                " pixels, past the 65535 of a GIF screen");
        image_.SetWidth(width);
        image_.SetHeight(height);
        std::optional<uint16_t> loop = options_.loop;
        if (!options_.loopGiven && loop && inheritedLoop_) loop = inheritedLoop_;
        // A still needs no loop extension.
        PlaceLoopExtension(animation ? loop : std::nullopt);
    }

    void AddGif(const std::string& file, TStream* stream, bool first) {
        TGIFImage gif;
        gif.WarningHandler = [&](TObject*, Severity, const std::string& message) {
            bar_.Message("gifkit: " + file + ": warning: " + message);
        };
        gif.OnProgress = image_.OnProgress;
        gif.LoadFromStream(stream);
        gif.OnProgress = nullptr;
        if (first) inheritedLoop_ = LoopCountOf(gif);
        AddGifFrames(gif, first);
    }

private:
    void CheckTotal(int64_t pixels) {
        if (pixelTotal_ + pixels > GetMaxImagePixelBytes())
            throw TConvertError("the frames would hold more than " + std::to_string(GetMaxImagePixelBytes()) +
                                " pixels together, more than a GIF file read back may");
        pixelTotal_ += pixels;
    }

    TGIFSubImage* AddPicture(TSourcePicture picture) {
        TBitmap* bitmap = picture.bitmap.get();
        CheckPictureSize(bitmap->GetWidth(), bitmap->GetHeight());
        CheckTotal(int64_t{bitmap->GetWidth()} * bitmap->GetHeight());
        const bool transparent = !picture.transparent.empty();
        int32_t index;
        if (transparent) {
            const std::unique_ptr<TBitmap> marked = TransparentFrameBitmap(picture, options_);
            index = image_.AddFrame(marked.get());
        } else {
            if (!picture.indexed || options_.reductionChosen) {
                bitmap->SetPixelFormat(pf24bit);
                if (options_.reduction == rdNone && !HasColorsWithin(bitmap, kMaxTableColors))
                    throw TConvertError("the picture has more than 256 colours, and --reduce none keeps every "
                                        "colour; choose another --reduce");
            }
            if (picture.indexed && !options_.reductionChosen) KeepIndexesInTable(picture);
            index = image_.AddFrame(picture.bitmap.get());
        }
        TGIFSubImage* frame = image_.FrameAt(index);
        if (transparent && !frame->IsTransparent())
            throw TConvertError("the import found no room for a transparent colour");
        fromPicture_.push_back(true);
        return frame;
    }

    // A BMP or icon may hold pixels past its colour table; they show black,
    // and the frame's table gets black entries up to the largest.
    static void KeepIndexesInTable(TSourcePicture& picture) {
        TBitmap* bitmap = picture.bitmap.get();
        bitmap->SetPixelFormat(pf8bit);
        std::vector<RGBQUAD> table = ColorTableOf(bitmap);
        const int32_t width = bitmap->GetWidth();
        const int32_t height = bitmap->GetHeight();
        uint8_t largest = 0;
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* row = Row(bitmap, y);
            largest = std::max(largest, *std::max_element(row, row + width));
        }
        if (largest < table.size()) return;
        table.resize(size_t{largest} + 1, RGBQUAD{0, 0, 0, 0});
        auto padded = MakeBitmap(width, height, table);
        for (int32_t y = 0; y < height; ++y) std::memcpy(Row(padded.get(), y), Row(bitmap, y), static_cast<size_t>(width));
        picture.bitmap = std::move(padded);
    }

    void AddGifFrames(TGIFImage& gif, bool first) {
        screenWidth_ = std::max<int32_t>(screenWidth_, gif.GetWidth());
        screenHeight_ = std::max<int32_t>(screenHeight_, gif.GetHeight());
        // Frames copied as they are share the first GIF's global table.
        const bool copy = !options_.reductionChosen;
        if (copy && first) image_.ImageHeader()->Assign(gif.ImageHeader());
        int32_t added = 0;
        for (int32_t i = 0; i < gif.FrameCount(); ++i) {
            TGIFSubImage* source = gif.FrameAt(i);
            if (source->IsEmpty()) continue;
            ++added;
            if (copy) {
                CheckTotal(int64_t{source->FrameWidth()} * source->FrameHeight());
                TGIFSubImage* frame = image_.FrameAt(image_.AddFrame(source));
                if (frame->LocalColorMap()->ColorCount() == 0 &&
                    !SameColors(image_.GlobalColorTable(), gif.GlobalColorTable()))
                    frame->LocalColorMap()->Assign(gif.GlobalColorTable());
                fromPicture_.push_back(false);
                continue;
            }
            TGIFSubImage* frame = AddPicture(PictureOfFrame(source));
            fromPicture_.back() = false;
            frame->SetFrameLeft(source->FrameLeft());
            frame->SetFrameTop(source->FrameTop());
            if (TGIFGraphicControlExtension* control = source->ControlExtension()) {
                ControlOf(frame)->SetDelayTime(control->GetDelayTime());
                ControlOf(frame)->SetDisposalMethod(control->GetDisposalMethod());
            }
        }
        if (added == 0) throw TConvertError("the GIF file holds no picture");
    }

    static TGIFGraphicControlExtension* ControlOf(TGIFSubImage* frame) {
        if (frame->ControlExtension() != nullptr) return frame->ControlExtension();
        auto control = std::make_unique<TGIFGraphicControlExtension>(frame);
        TGIFGraphicControlExtension* raw = control.get();
        frame->Extensions()->AppendItem(std::move(control));
        return raw;
    }

    // One loop extension at most, first in front of the first frame, where
    // readers look for it.
    void PlaceLoopExtension(std::optional<uint16_t> loop) {
        for (int32_t i = 0; i < image_.FrameCount(); ++i) {
            TGIFExtensionList* extensions = image_.FrameAt(i)->Extensions();
            for (int32_t j = extensions->ItemCount() - 1; j >= 0; --j)
                if (dynamic_cast<TGIFAppExtNSLoop*>(extensions->ExtensionAt(j)) != nullptr) extensions->DeleteItem(j);
        }
        if (!loop || image_.FrameCount() == 0) return;
        TGIFSubImage* first = image_.FrameAt(0);
        TGIFExtensionList* extensions = first->Extensions();
        std::vector<std::unique_ptr<TGIFItem>> others;
        while (extensions->ItemCount() > 0) {
            TGIFItem* item = extensions->ItemAt(0);
            extensions->RemoveItem(item);
            others.emplace_back(item);
        }
        auto extension = std::make_unique<TGIFAppExtNSLoop>(first);
        extension->SetLoopCount(*loop);
        extensions->AppendItem(std::move(extension));
        for (auto& item : others) extensions->AppendItem(std::move(item));
    }

    TGIFImage& image_;
    const TConvertOptions& options_;
    TProgressBar& bar_;
    std::vector<bool> fromPicture_;  // per frame: made from a picture, not copied from a GIF
    std::vector<std::optional<uint16_t>> delays_;  // per frame: a time of its own
    std::optional<uint16_t> inheritedLoop_;
    int32_t screenWidth_ = 0;
    int32_t screenHeight_ = 0;
    int64_t pixelTotal_ = 0;
};


int Fail(TProgressBar& bar, const std::string& file, const char* message) {
    bar.Message("gifkit: " + file + ": " + message);
    return kExitFailure;
}

std::string OutputName(const TConvertOptions& options) {
    return options.output == "-" ? std::string("standard output") : options.output;
}

bool ResizeAsked(const TConvertOptions& options) { return options.width || options.height || options.scale; }

// The palette reductions: the image is built whole, then saved.
int ConvertWithPalettes(const TConvertOptions& options, const std::vector<std::string>& files, TProgressBar& bar) {
    TGIFImage image;
    image.ReductionSetting = options.reduction;
    image.DitherSetting = options.dither;
    image.ReductionBitCount = options.bits;
    image.EncoderSetting = options.encoder;
    image.OnProgress = [&bar](TObject*, TProgressStage, uint8_t percent, bool, const TRect&, const std::string& message) {
        bar.Report(percent, message);
    };
    TConverter converter(image, options, bar);
    std::optional<std::pair<int32_t, int32_t>> size;
    TFrameTimer timer(options, [&](TRgbaFrame frame, int64_t durationMs) {
        if (ResizeAsked(options)) {
            if (!size) size = TargetSize(options, frame.width, frame.height);
            if (frame.width != size->first || frame.height != size->second)
                frame.bgra = ResizeBgra(frame.bgra, frame.width, frame.height, size->first, size->second);
            frame.width = size->first;
            frame.height = size->second;
        }
        const bool timed = options.delay || options.fps || durationMs != int64_t{kDefaultAnimationDelay} * kMsPerCentisecond;
        converter.AddTimedPicture(
            PictureOfRgba(frame, options.matte),
            timed ? std::optional<uint16_t>(static_cast<uint16_t>(std::clamp<int64_t>(
                        (durationMs + kMsPerCentisecond / 2) / kMsPerCentisecond, 0, kMaxUint16)))
                  : std::nullopt);
    });
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& file = files[i];
        bar.SetLabel(i + 1, files.size(), file == "-" ? "standard input" : file);
        try {
            std::unique_ptr<TFrameSource> source = OpenSource(file, options, bar);
            if (source->IsVideo() == false && options.timeGiven)
                throw TConvertError("--start and --duration cut videos, and this is no video");
            if (auto* gif = dynamic_cast<TGifSource*>(source.get()); gif != nullptr && !ResizeAsked(options) &&
                                                                       !options.fps && !options.matte) {
                // A GIF keeps its frames' places and disposal.
                source.reset();
                TMappedFileStream stream(InputPath(file));
                converter.AddGif(file, &stream, i == 0);
                continue;
            }
            if (i == 0) converter.InheritLoop(source->LoopCount());
            timer.AddSource(*source, [&](double fraction) {
                bar.Report(static_cast<uint8_t>(std::clamp(fraction * 100, 0.0, 100.0)), kConvertingMessage);
            });
        } catch (const std::bad_alloc&) {
            return Fail(bar, file, SOutOfMemory);
        } catch (const std::exception& e) {
            return Fail(bar, file, e.what());
        }
    }
    bar.SetLabel(OutputName(options));
    try {
        converter.Finish();
        if (options.output == "-") {
            TStdoutStream out;
            image.SaveToStream(&out);
        } else {
            image.SaveToFile(options.output);
        }
    } catch (const std::bad_alloc&) {
        return Fail(bar, OutputName(options), SOutOfMemory);
    } catch (const std::exception& e) {
        return Fail(bar, OutputName(options), e.what());
    }
    return 0;
}

// The quality reduction: frames stream from the inputs into the output.
int ConvertWithQuality(const TConvertOptions& options, const std::vector<std::string>& files, TProgressBar& bar) {
    std::unique_ptr<TReplacementFile> file;
    TStdoutStream standardOutput;
    TStream* out = &standardOutput;
    try {
        if (options.output != "-") {
            file = std::make_unique<TReplacementFile>(options.output);
            out = file->Stream();
        }
    } catch (const std::exception& e) {
        return Fail(bar, OutputName(options), e.what());
    }
    TQualityPipeline pipeline(options, out);
    std::optional<uint16_t> inheritedLoop;
    TFrameTimer timer(options, [&](TRgbaFrame frame, int64_t durationMs) {
        pipeline.Add(std::move(frame), durationMs, inheritedLoop);
    });
    const size_t count = files.size();
    // The inputs after this one, where they are still pictures, are read on
    // threads of their own while this one is converted: a few pictures
    // ahead, no more, so that memory stays that of a few frames.
    size_t readAhead = 0;
    std::deque<std::future<std::unique_ptr<TFrameSource>>> ahead;
    size_t aheadNext = 1;
    for (size_t i = 0; i < count; ++i) {
        const std::string& name = files[i];
        bar.SetLabel(i + 1, count, name == "-" ? "standard input" : name);
        try {
            std::unique_ptr<TFrameSource> source;
            if (!ahead.empty()) {
                std::future<std::unique_ptr<TFrameSource>> mine = std::move(ahead.front());
                ahead.pop_front();
                source = mine.get();
            }
            if (!source) source = OpenSource(name, options, bar);
            if (i == 0) {
                if (const auto* still = dynamic_cast<const TStillSource*>(source.get()))
                    readAhead = StillsReadAhead(options, still->Width(), still->Height());
            }
            for (aheadNext = std::max(aheadNext, i + 1); aheadNext < count && aheadNext <= i + readAhead; ++aheadNext) {
                ahead.push_back(
                    std::async(std::launch::async, [next = files[aheadNext]] { return OpenStillAhead(next); }));
            }
            if (!source->IsVideo() && options.timeGiven)
                throw TConvertError("--start and --duration cut videos, and this is no video");
            if (i == 0) inheritedLoop = source->LoopCount();
            // One bar for the whole job: each input its share.
            timer.AddSource(*source, [&](double fraction) {
                const double done = (static_cast<double>(i) + fraction) / static_cast<double>(count);
                bar.Report(static_cast<uint8_t>(std::clamp(done * 100, 0.0, 100.0)), kConvertingMessage);
            });
        } catch (const std::bad_alloc&) {
            return Fail(bar, name, SOutOfMemory);
        } catch (const std::exception& e) {
            return Fail(bar, name, e.what());
        }
    }
    bar.SetLabel(OutputName(options));
    try {
        pipeline.Finish();
        if (file) file->Commit();
        bar.Report(100, kConvertingMessage);
    } catch (const std::bad_alloc&) {
        return Fail(bar, OutputName(options), SOutOfMemory);
    } catch (const std::exception& e) {
        return Fail(bar, OutputName(options), e.what());
    }
    return 0;
}

int Convert(const TConvertOptions& options) {
    TProgressBar bar;
    std::vector<std::string> files;
    try {
        files = ExpandInputs(options.inputs);
    } catch (const std::exception& e) {
        bar.Message(std::string("gifkit: ") + e.what());
        return kExitFailure;
    }
    return options.quality ? ConvertWithQuality(options, files, bar) : ConvertWithPalettes(options, files, bar);
}

}  // namespace

int RunConvert(const std::vector<std::string>& args, const char* help) {
    std::optional<TConvertOptions> options;
    try {
        options = ParseOptions(args);
    } catch (const TUsageError& e) {
        std::fprintf(stderr, "gifkit: %s\n%sTry 'gifkit --help'.\n", e.what(), kUsage);
        return kExitUsage;
    }
    if (!options) {
        std::fputs(help, stdout);
        return 0;
    }
    return Convert(*options);
}
