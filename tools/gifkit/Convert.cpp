#include "tools/gifkit/Convert.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "gif/GIFImage.h"
#include "gif/convert/ColorReduction.h"
#include "gif/convert/Palettes.h"
#include "gif/model/GIFLimits.h"
#include "platform/vcl/Icon.h"
#include "tools/gifkit/MappedFileStream.h"
#include "tools/gifkit/ProgressBar.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "Usage: gifkit convert [--reduce METHOD] [--dither KIND] [--bits N] [--encoder lzw|rle]\n"
    "                      [--delay CS] [--loop N] IN... OUT.gif\n";

// A GIF frame is at most 65535 pixels wide and high.
constexpr int64_t kMaxFrameSide = 65535;
// Pictures are decoded into true colour and reduced in memory, which costs
// some 10 to 13 bytes a pixel at the peak; 64 Mpixels (8192 x 8192) keep a
// conversion under a gigabyte. Frames copied from GIF inputs as they are
// follow the GIF reader's own limits instead.
constexpr int64_t kMaxPicturePixels = int64_t{8192} * 8192;
// Frames made from pictures of an animation are shown this long (hundredths
// of a second) unless --delay says otherwise.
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

constexpr int kBgrBytes = 3;
constexpr int kBlue = 0, kGreen = 1, kRed = 2;

// --- Options ------------------------------------------------------------

struct TConvertOptions {
    std::vector<std::string> inputs;
    std::string output;
    ReductionMethod reduction = kDefaultReductionSetting;
    // --reduce given: pictures that have a palette of their own (8-bit BMP,
    // palette or grey PNG, GIF frames) are reduced too instead of kept.
    bool reductionChosen = false;
    DitherKind dither = kDefaultDitherSetting;
    int32_t bits = kDefaultReductionBitCount;
    EncoderKind encoder = kDefaultEncoderSetting;
    std::optional<uint16_t> delay;
    std::optional<uint16_t> loop;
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
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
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
        const bool takesValue = arg == "--reduce" || arg == "--dither" || arg == "--bits" || arg == "--encoder" ||
                                arg == "--delay" || arg == "--loop";
        if (!takesValue) throw TUsageError("unknown option for convert: " + arg);
        if (i + 1 == args.size()) throw TUsageError(arg + " needs a value");
        const std::string& value = args[++i];
        if (arg == "--reduce") {
            if (value == "use-palette")
                throw TUsageError(
                    "--reduce use-palette maps pictures onto a palette one gives, and convert takes no palette; "
                    "choose another method");
            const auto* found = std::find_if(std::begin(kReductionNames), std::end(kReductionNames),
                                             [&](const TReductionName& n) { return value == n.name; });
            if (found == std::end(kReductionNames))
                throw TUsageError("unknown reduction: " + value + " (one of " + NameList(kReductionNames) + ")");
            options.reduction = found->method;
            options.reductionChosen = true;
        } else if (arg == "--dither") {
            const auto* found = std::find_if(std::begin(kDitherNames), std::end(kDitherNames),
                                             [&](const TDitherName& n) { return value == n.name; });
            if (found == std::end(kDitherNames))
                throw TUsageError("unknown dither: " + value + " (one of " + NameList(kDitherNames) + ")");
            options.dither = found->kind;
        } else if (arg == "--bits") {
            options.bits = ParseNumber(arg, value, kMinBits, kMaxBits);
        } else if (arg == "--encoder") {
            if (value == "lzw")
                options.encoder = ekLZW;
            else if (value == "rle")
                options.encoder = ekRLE;
            else
                throw TUsageError("unknown encoder: " + value + " (lzw or rle)");
        } else if (arg == "--delay") {
            options.delay = static_cast<uint16_t>(ParseNumber(arg, value, 0, kMaxUint16));
        } else {
            options.loop = static_cast<uint16_t>(ParseNumber(arg, value, 0, kMaxUint16));
        }
    }
    if (operands.size() < 2) throw TUsageError("convert needs at least one IN and OUT.gif");
    options.output = operands.back();
    operands.pop_back();
    // The last name is written over: a forgotten OUT must not turn the last
    // input picture into a GIF file.
    if (!EndsWithGif(options.output))
        throw TUsageError("the output must be a .gif file, not '" + options.output + "'");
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

// --- PNG ----------------------------------------------------------------

// libpng reports errors by longjmp to the functions that called setjmp; they
// hold nothing with a destructor. The error message is copied here first.
struct TPngContext {
    TStream* stream;
    std::array<char, 256> message;
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
    auto* context = static_cast<TPngContext*>(png_get_error_ptr(png));
    std::snprintf(context->message.data(), context->message.size(), "%s", message);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void ReadPngBytes(png_structp png, png_bytep data, size_t length) {
    auto* context = static_cast<TPngContext*>(png_get_io_ptr(png));
    constexpr size_t kMaxRead = size_t{1} << 30;
    while (length > 0) {
        const int32_t got = context->stream->Read(data, static_cast<int32_t>(std::min(length, kMaxRead)));
        if (got <= 0) png_error(png, "the file ends inside the picture");
        data += got;
        length -= static_cast<size_t>(got);
    }
}

// The decoded rows of a PNG, one at a time, top first; samples unpacked to a
// byte each (two, high byte first, at 16 bits).
class TPngRowSink {
public:
    virtual ~TPngRowSink() = default;
    virtual void TakeRow(const uint8_t* samples, int32_t y) = 0;
};

bool ReadPngInfo(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    // Sizes are judged by CheckPictureSize, with its own message.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(png, info);
    return true;
}

// rows: room for every row of an interlaced picture, for one row otherwise.
bool ReadPngRows(png_structp png, png_infop info, png_bytepp rows, size_t rowBytes, TPngRowSink* sink) {
    if (setjmp(png_jmpbuf(png))) return false;
    const int passes = png_set_interlace_handling(png);
    png_set_packing(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != rowBytes) png_error(png, "unexpected row layout");
    const auto height = static_cast<int32_t>(png_get_image_height(png, info));
    if (passes > 1) {
        png_read_image(png, rows);
        for (int32_t y = 0; y < height; ++y) sink->TakeRow(rows[y], y);
    } else {
        for (int32_t y = 0; y < height; ++y) {
            png_read_row(png, rows[0], nullptr);
            sink->TakeRow(rows[0], y);
        }
    }
    return true;
}

// What a PNG's header and ancillary chunks say about its pixels.
struct TPngLayout {
    int32_t width = 0;
    int32_t height = 0;
    int colorType = 0;
    int bitDepth = 0;
    int channels = 0;
    std::vector<RGBQUAD> palette;
    std::vector<uint8_t> paletteAlpha;  // of the first entries; the rest are opaque
    bool hasKeyColor = false;           // tRNS of a grey or RGB picture
    png_color_16 keyColor{};
};

// Palette and grey pictures become 8-bit bitmaps with their own colours, the
// others 24-bit ones. Fully transparent pixels (alpha 0, or the tRNS colour)
// are marked; partly transparent ones are taken as opaque with their own
// colour, since a GIF pixel is either shown or not and any colour blended in
// would show as a fringe on other backgrounds.
class TPngPictureBuilder final : public TPngRowSink {
public:
    explicit TPngPictureBuilder(const TPngLayout& layout) : layout_(layout) {
        const bool gray = layout.colorType == PNG_COLOR_TYPE_GRAY || layout.colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
        std::vector<RGBQUAD> table;
        if (layout.colorType == PNG_COLOR_TYPE_PALETTE) {
            table = layout.palette;
        } else if (gray) {
            const int levels = layout.bitDepth >= 8 ? kMaxTableColors : 1 << layout.bitDepth;
            constexpr int kFull = 255;
            for (int i = 0; i < levels; ++i) {
                const auto v = static_cast<BYTE>(i * kFull / (levels - 1));
                table.push_back(RGBQUAD{v, v, v, 0});
            }
        }
        picture_.indexed = !table.empty();
        picture_.bitmap = MakeBitmap(layout.width, layout.height, table);
        const bool alpha = (layout.colorType & PNG_COLOR_MASK_ALPHA) != 0;
        if (alpha || layout.hasKeyColor || !layout.paletteAlpha.empty())
            picture_.transparent.assign(static_cast<size_t>(layout.width) * layout.height, 0);
    }

    void TakeRow(const uint8_t* samples, int32_t y) override {
        uint8_t* out = Row(picture_.bitmap.get(), y);
        uint8_t* clear = picture_.transparent.empty()
                             ? nullptr
                             : picture_.transparent.data() + static_cast<size_t>(y) * layout_.width;
        const bool wide = layout_.bitDepth == 16;
        const size_t step = wide ? 2 : 1;
        // A sample at its full depth, and its top eight bits.
        auto full = [&](const uint8_t* s) { return wide ? static_cast<unsigned>(s[0] << 8 | s[1]) : s[0]; };
        const png_color_16& key = layout_.keyColor;
        for (int32_t x = 0; x < layout_.width; ++x) {
            const uint8_t* s = samples + static_cast<size_t>(x) * layout_.channels * step;
            bool see = false;
            switch (layout_.colorType) {
                case PNG_COLOR_TYPE_PALETTE:
                    out[x] = s[0];
                    maxIndex_ = std::max<int>(maxIndex_, s[0]);
                    see = s[0] < layout_.paletteAlpha.size() && layout_.paletteAlpha[s[0]] == 0;
                    break;
                case PNG_COLOR_TYPE_GRAY:
                    out[x] = s[0];
                    see = layout_.hasKeyColor && full(s) == key.gray;
                    break;
                case PNG_COLOR_TYPE_GRAY_ALPHA:
                    out[x] = s[0];
                    see = full(s + step) == 0;
                    break;
                case PNG_COLOR_TYPE_RGB:
                case PNG_COLOR_TYPE_RGB_ALPHA:
                    out[x * kBgrBytes + kRed] = s[0];
                    out[x * kBgrBytes + kGreen] = s[step];
                    out[x * kBgrBytes + kBlue] = s[2 * step];
                    see = layout_.colorType == PNG_COLOR_TYPE_RGB_ALPHA
                              ? full(s + 3 * step) == 0
                              : layout_.hasKeyColor && full(s) == key.red && full(s + step) == key.green &&
                                    full(s + 2 * step) == key.blue;
                    break;
                default: break;
            }
            if (see) {
                clear[x] = 1;
                anyTransparent_ = true;
            }
        }
    }

    TSourcePicture Finish() {
        if (layout_.colorType == PNG_COLOR_TYPE_PALETTE && maxIndex_ >= static_cast<int>(layout_.palette.size()))
            throw TConvertError("bad PNG file: a pixel names palette entry " + std::to_string(maxIndex_) +
                                " of a palette of " + std::to_string(layout_.palette.size()));
        if (!anyTransparent_) picture_.transparent.clear();
        return std::move(picture_);
    }

private:
    const TPngLayout& layout_;
    TSourcePicture picture_;
    int maxIndex_ = 0;
    bool anyTransparent_ = false;
};

// Frees libpng's structures on every way out.
class TPngReader {
public:
    TPngReader() {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context_, OnPngError, OnPngWarning);
        if (png_ == nullptr) throw std::bad_alloc();
        info_ = png_create_info_struct(png_);
        if (info_ == nullptr) {
            png_destroy_read_struct(&png_, nullptr, nullptr);
            throw std::bad_alloc();
        }
    }
    ~TPngReader() { png_destroy_read_struct(&png_, &info_, nullptr); }
    TPngReader(const TPngReader&) = delete;
    TPngReader& operator=(const TPngReader&) = delete;

    TSourcePicture Read(TStream* stream) {
        context_.stream = stream;
        png_set_read_fn(png_, &context_, ReadPngBytes);
        if (!ReadPngInfo(png_, info_)) Fail();
        TPngLayout layout;
        layout.width = static_cast<int32_t>(std::min<png_uint_32>(png_get_image_width(png_, info_), PNG_UINT_31_MAX));
        layout.height = static_cast<int32_t>(std::min<png_uint_32>(png_get_image_height(png_, info_), PNG_UINT_31_MAX));
        CheckPictureSize(png_get_image_width(png_, info_), png_get_image_height(png_, info_));
        layout.colorType = png_get_color_type(png_, info_);
        layout.bitDepth = png_get_bit_depth(png_, info_);
        layout.channels = png_get_channels(png_, info_);
        if (layout.colorType == PNG_COLOR_TYPE_PALETTE) {
            png_colorp entries = nullptr;
            int count = 0;
            if (png_get_PLTE(png_, info_, &entries, &count) == 0 || count == 0)
                throw TConvertError("bad PNG file: a palette picture without a palette");
            for (int i = 0; i < count; ++i)
                layout.palette.push_back(RGBQUAD{entries[i].blue, entries[i].green, entries[i].red, 0});
        }
        png_bytep alpha = nullptr;
        int alphaCount = 0;
        png_color_16p key = nullptr;
        if (png_get_tRNS(png_, info_, &alpha, &alphaCount, &key) != 0) {
            if (layout.colorType == PNG_COLOR_TYPE_PALETTE && alpha != nullptr)
                layout.paletteAlpha.assign(alpha, alpha + alphaCount);
            else if (key != nullptr && (layout.colorType & PNG_COLOR_MASK_ALPHA) == 0) {
                layout.hasKeyColor = true;
                layout.keyColor = *key;
            }
        }
        const size_t sampleBytes = layout.bitDepth == 16 ? 2 : 1;
        const size_t rowBytes = static_cast<size_t>(layout.width) * layout.channels * sampleBytes;
        const bool interlaced = png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE;
        const size_t rowCount = interlaced ? static_cast<size_t>(layout.height) : 1;
        std::vector<png_byte> pixels(rowBytes * rowCount);
        std::vector<png_bytep> rows(rowCount);
        for (size_t y = 0; y < rowCount; ++y) rows[y] = pixels.data() + y * rowBytes;

        TPngPictureBuilder builder(layout);
        if (!ReadPngRows(png_, info_, rows.data(), rowBytes, &builder)) Fail();
        return builder.Finish();
    }

private:
    [[noreturn]] void Fail() { throw TConvertError("bad PNG file: " + std::string(context_.message.data())); }

    TPngContext context_{};
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// --- BMP ----------------------------------------------------------------

// Refuses a picture past the limits from its header, before its pixels are
// read: BITMAPCOREHEADER sizes are 16-bit, BITMAPINFOHEADER ones 32-bit with a
// negative height for rows stored top first.
void CheckBmpHeader(TStream* stream) {
    constexpr int kHeaderSizeAt = 14;
    constexpr int kCoreHeaderSize = 12;
    std::array<uint8_t, kHeaderSizeAt + 12> head{};
    const int32_t got = stream->Read(head.data(), static_cast<int32_t>(head.size()));
    stream->SetPosition(0);
    if (got != static_cast<int32_t>(head.size())) return;  // the loader says what is wrong
    auto u16 = [&](int at) { return static_cast<uint32_t>(head[at] | head[at + 1] << 8); };
    auto u32 = [&](int at) { return u16(at) | u16(at + 2) << 16; };
    int64_t width, height;
    if (u32(kHeaderSizeAt) == kCoreHeaderSize) {
        width = u16(kHeaderSizeAt + 4);
        height = static_cast<int16_t>(u16(kHeaderSizeAt + 6));
    } else {
        width = static_cast<int32_t>(u32(kHeaderSizeAt + 4));
        height = static_cast<int32_t>(u32(kHeaderSizeAt + 8));
    }
    if (width >= 0) CheckPictureSize(width, height < 0 ? -height : height);
}

TSourcePicture ReadBmp(TStream* stream) {
    CheckBmpHeader(stream);
    TSourcePicture picture;
    picture.bitmap = std::make_unique<TBitmap>();
    picture.bitmap->LoadFromStream(stream);
    CheckPictureSize(picture.bitmap->GetWidth(), picture.bitmap->GetHeight());
    const TPixelFormat format = picture.bitmap->PixelFormat();
    picture.indexed = format == pf1bit || format == pf4bit || format == pf8bit;
    if (!picture.indexed) picture.bitmap->SetPixelFormat(pf24bit);
    return picture;
}

// --- ICO ----------------------------------------------------------------

bool IsBlack(const uint8_t* bgr) { return bgr[kBlue] == 0 && bgr[kGreen] == 0 && bgr[kRed] == 0; }

// The icon's current image (the largest, the deepest of those): its colour
// bitmap as it is, and transparent where the platform's icon mask is 1,
// which also covers alpha 0 of an image with alpha. Pixels that would invert
// the screen behind them are taken as transparent, and partly transparent
// ones as opaque with their own colour. A monochrome icon keeps its colour
// in the lower half of its mask.
TSourcePicture ReadIco(TStream* stream) {
    TIcon icon;
    icon.LoadFromStream(stream);
    if (icon.GetEmpty()) throw TConvertError("the icon holds no image");
    const int32_t width = icon.GetWidth();
    const int32_t height = icon.GetHeight();
    CheckPictureSize(width, height);
    ICONINFO info{};
    if (!GetIconInfo(icon.Handle(), &info)) throw TConvertError("the icon's bitmaps are not to be had");
    TBitmap mask;
    mask.SetHandle(info.hbmMask);
    TSourcePicture picture;
    picture.bitmap = std::make_unique<TBitmap>();
    if (info.hbmColor != nullptr) picture.bitmap->SetHandle(info.hbmColor);
    // A monochrome mask in true colour: 1 is white.
    mask.SetPixelFormat(pf24bit);
    picture.transparent.assign(static_cast<size_t>(width) * height, 0);
    bool anyTransparent = false;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = Row(&mask, y);
        for (int32_t x = 0; x < width; ++x)
            if (!IsBlack(row + x * kBgrBytes)) {
                picture.transparent[static_cast<size_t>(y) * width + x] = 1;
                anyTransparent = true;
            }
    }
    if (!anyTransparent) picture.transparent.clear();
    if (info.hbmColor == nullptr) {
        picture.bitmap = MakeBitmap(width, height, {RGBQUAD{0, 0, 0, 0}, RGBQUAD{0xFF, 0xFF, 0xFF, 0}});
        picture.indexed = true;
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* xorRow = Row(&mask, y + height);
            uint8_t* out = Row(picture.bitmap.get(), y);
            for (int32_t x = 0; x < width; ++x) out[x] = IsBlack(xorRow + x * kBgrBytes) ? 0 : 1;
        }
        return picture;
    }
    if (picture.bitmap->GetWidth() != width || picture.bitmap->GetHeight() != height)
        throw TConvertError("the icon's colour bitmap and mask differ in size");
    const TPixelFormat format = picture.bitmap->PixelFormat();
    picture.indexed = format == pf1bit || format == pf4bit || format == pf8bit;
    if (!picture.indexed) picture.bitmap->SetPixelFormat(pf24bit);
    return picture;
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

// --- The converter --------------------------------------------------------

enum class TInputFormat { Png, Bmp, Ico, Gif, Unknown };

TInputFormat FormatOf(TStream* stream) {
    std::array<uint8_t, 8> head{};
    const int32_t got = stream->Read(head.data(), static_cast<int32_t>(head.size()));
    stream->SetPosition(0);
    auto starts = [&](const char* signature, size_t size) {
        return static_cast<size_t>(got) >= size && std::memcmp(head.data(), signature, size) == 0;
    };
    if (starts("\x89PNG\r\n\x1a\n", 8)) return TInputFormat::Png;
    if (starts("GIF8", 4)) return TInputFormat::Gif;
    if (starts("BM", 2)) return TInputFormat::Bmp;
    // ICONDIR: reserved 0, type 1 (icon), then the image count.
    if (starts("\0\0\1\0", 4)) return TInputFormat::Ico;
    return TInputFormat::Unknown;
}

// Builds the image frame by frame, input by input.
class TConverter {
public:
    TConverter(TGIFImage& image, const TConvertOptions& options, TProgressBar& bar)
        : image_(image), options_(options), bar_(bar) {}

    void AddInput(const std::string& file, bool first) {
        TMappedFileStream stream(file);
        if (stream.Size() == 0) throw TConvertError("the file is empty");
        switch (FormatOf(&stream)) {
            case TInputFormat::Png: {
                TPngReader reader;
                AddPicture(reader.Read(&stream));
                break;
            }
            case TInputFormat::Bmp: AddPicture(ReadBmp(&stream)); break;
            case TInputFormat::Ico: AddPicture(ReadIco(&stream)); break;
            case TInputFormat::Gif: AddGif(file, &stream, first); break;
            case TInputFormat::Unknown: throw TConvertError("not a PNG, BMP, ICO or GIF file");
        }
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
            if (options_.delay)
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
        PlaceLoopExtension(options_.loop ? options_.loop : inheritedLoop_);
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

    void AddGif(const std::string& file, TStream* stream, bool first) {
        TGIFImage gif;
        gif.WarningHandler = [&](TObject*, Severity, const std::string& message) {
            bar_.Message("gifkit: " + file + ": warning: " + message);
        };
        gif.OnProgress = image_.OnProgress;
        gif.LoadFromStream(stream);
        gif.OnProgress = nullptr;
        if (first) inheritedLoop_ = LoopCountOf(gif);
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
    std::optional<uint16_t> inheritedLoop_;
    int32_t screenWidth_ = 0;
    int32_t screenHeight_ = 0;
    int64_t pixelTotal_ = 0;
};

int Fail(TProgressBar& bar, const std::string& file, const char* message) {
    bar.Message("gifkit: " + file + ": " + message);
    return kExitFailure;
}

int Convert(const TConvertOptions& options) {
    TProgressBar bar;
    TGIFImage image;
    image.ReductionSetting = options.reduction;
    image.DitherSetting = options.dither;
    image.ReductionBitCount = options.bits;
    image.EncoderSetting = options.encoder;
    image.OnProgress = [&bar](TObject*, TProgressStage, uint8_t percent, bool, const TRect&, const std::string& message) {
        bar.Report(percent, message);
    };
    TConverter converter(image, options, bar);
    const size_t count = options.inputs.size();
    for (size_t i = 0; i < count; ++i) {
        const std::string& file = options.inputs[i];
        bar.SetLabel(i + 1, count, file);
        try {
            converter.AddInput(file, i == 0);
        } catch (const std::bad_alloc&) {
            return Fail(bar, file, SOutOfMemory);
        } catch (const std::exception& e) {
            return Fail(bar, file, e.what());
        }
    }
    bar.SetLabel(options.output);
    try {
        converter.Finish();
        image.SaveToFile(options.output);
    } catch (const std::bad_alloc&) {
        return Fail(bar, options.output, SOutOfMemory);
    } catch (const std::exception& e) {
        return Fail(bar, options.output, e.what());
    }
    return 0;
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
