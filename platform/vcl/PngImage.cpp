/*
 * Converts between PNG data and the raster's rows of blue, green, red and alpha bytes by means of
 * libpng. Loading works from a buffer in memory: ReadInfo fetches the header, palette and
 * transparency, the size is checked, and ReadRows decodes the rows and passes each to StoreRow. A
 * libpng error jumps back into ReadInfo or ReadRows, which return false, and LoadFromStream turns
 * the message kept in the read context into an exception. Saving packs the rows and encodes them
 * in memory before anything goes to the stream.
 */
#include "platform/vcl/PngImage.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {
// 8-byte signature: 89 'P' 'N' 'G' CR LF 1A LF.
constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr int kBgraBytes = 4;
constexpr int kBgrBytes = 3;
constexpr int kAlphaByte = 3;

std::unique_ptr<TGraphic> NewPng() { return std::make_unique<TPngImage>(); }

// Frees libpng's simplified-API state (used for writing) on every way out.
struct TPngImageHold {
    png_image image{};
    // libpng checks the version before it uses the structure. The zeroed remainder lets
    // png_image_free run even when nothing was written.
    TPngImageHold() { image.version = PNG_IMAGE_VERSION; }
    ~TPngImageHold() { png_image_free(&image); }
};

}  // namespace

// TPicture stores this name in its picture records and looks the class up by it, so changing it
// would make existing records unreadable.
const TGraphicClassInfo TPngImage::ClassInfo = {"TPngImage", &NewPng};

bool TPngImage::HasSignature(const uint8_t* data, size_t size) {
    // The size is tested first, so short or empty data are refused without being read.
    return size >= sizeof(kSignature) && std::memcmp(data, kSignature, sizeof(kSignature)) == 0;
}

namespace {
// libpng reports errors by longjmp to the function that called setjmp; the
// functions between hold nothing with a destructor. The message is copied
// here first.
struct TPngReadContext {
    // Borrowed from the caller's buffer, which must outlive the reading. position never goes
    // beyond size.
    const uint8_t* data;
    size_t size;
    size_t position;
    char message[256];
};

// Must not return, since libpng cannot continue after an error. Messages longer than 255
// characters are cut.
[[noreturn]] void OnReadError(png_structp png, png_const_charp message) {
    auto* context = static_cast<TPngReadContext*>(png_get_error_ptr(png));
    std::snprintf(context->message, sizeof(context->message), "%s", message);
    png_longjmp(png, 1);
}

// An empty handler keeps warnings silent; given none, libpng would print them to stderr.
void OnReadWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep target, size_t length) {
    auto* context = static_cast<TPngReadContext*>(png_get_io_ptr(png));
    // Comparing with the remaining bytes avoids a sum that could overflow: at position 90 of 100,
    // a request for 20 exceeds the 10 left. png_error does not return, so the copy below is not
    // reached.
    if (length > context->size - context->position) png_error(png, "the data end inside the picture");
    std::memcpy(target, context->data + context->position, length);
    context->position += length;
}

// What the header and the ancillary chunks say about the pixels.
struct TPngLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    int colorType = 0;
    int bitDepth = 0;
    int channels = 0;
    bool interlaced = false;
    std::vector<png_color> palette;
    std::vector<uint8_t> paletteAlpha;  // of the first entries; the rest are opaque
    bool hasKeyColor = false;           // tRNS of a grey or RGB picture
    png_color_16 keyColor{};
};

bool ReadInfo(png_structp png, png_infop info, TPngLayout& layout) {
    // An error in any libpng call below comes back here as a non-zero value. layout belongs to the
    // caller and may then be half filled.
    if (setjmp(png_jmpbuf(png))) return false;
    // The sizes are judged by CheckRasterSize, with its own message.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(png, info);
    layout.width = png_get_image_width(png, info);
    layout.height = png_get_image_height(png, info);
    layout.colorType = png_get_color_type(png, info);
    layout.bitDepth = png_get_bit_depth(png, info);
    layout.channels = png_get_channels(png, info);
    layout.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    if (layout.colorType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp entries = nullptr;
        int count = 0;
        // Copied, because the entries belong to libpng.
        if (png_get_PLTE(png, info, &entries, &count) != 0) layout.palette.assign(entries, entries + count);
    }
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    png_color_16p key = nullptr;
    // One chunk has two meanings: alpha values for the first palette entries, or a single colour
    // that counts as transparent in grey and RGB pictures.
    if (png_get_tRNS(png, info, &alpha, &alphaCount, &key) != 0) {
        if (layout.colorType == PNG_COLOR_TYPE_PALETTE && alpha != nullptr)
            layout.paletteAlpha.assign(alpha, alpha + alphaCount);
        else if (key != nullptr && (layout.colorType & PNG_COLOR_MASK_ALPHA) == 0) {
            layout.hasKeyColor = true;
            layout.keyColor = *key;
        }
    }
    return true;
}

// One row of samples (unpacked to a byte each, two bytes high first at 16
// bits) into blue, green, red, alpha; 16-bit samples keep their high byte.
// Answers the largest palette index met.
int StoreRow(const TPngLayout& layout, const uint8_t* samples, uint8_t* out) {
    const bool wide = layout.bitDepth == 16;
    const size_t step = wide ? 2 : 1;
    // The key colour is compared at full depth: 0x1234 and 0x1200 are both stored as 0x12, yet
    // just the one equal to the key becomes transparent.
    auto full = [&](const uint8_t* s) { return wide ? static_cast<unsigned>(s[0] << 8 | s[1]) : s[0]; };
    const bool gray = layout.colorType == PNG_COLOR_TYPE_GRAY || layout.colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
    // Grey levels below 8 bits are spread over 0 .. 255.
    const int levels = layout.bitDepth >= 8 ? 256 : 1 << layout.bitDepth;
    const png_color_16& key = layout.keyColor;
    int largest = 0;
    for (uint32_t x = 0; x < layout.width; ++x, out += kBgraBytes) {
        // Samples lie side by side, so at 16-bit RGBA pixel 3 starts at byte 3 * 4 * 2 = 24.
        const uint8_t* s = samples + static_cast<size_t>(x) * static_cast<size_t>(layout.channels) * step;
        uint8_t alpha = 0xFF;
        if (layout.colorType == PNG_COLOR_TYPE_PALETTE) {
            largest = std::max<int>(largest, s[0]);
            // An index outside the palette is stored as black for now; the returned largest index
            // lets LoadFromStream reject the picture afterwards.
            const png_color color = s[0] < layout.palette.size() ? layout.palette[s[0]] : png_color{0, 0, 0};
            out[0] = color.blue;
            out[1] = color.green;
            out[2] = color.red;
            if (s[0] < layout.paletteAlpha.size()) alpha = layout.paletteAlpha[s[0]];
        } else if (gray) {
            // At 2 bits there are 4 levels, so sample 2 becomes 2 * 255 / 3 = 170 and sample 3
            // becomes 255. The key colour below is still compared with the unscaled sample.
            const auto v = static_cast<uint8_t>(layout.bitDepth >= 8 ? s[0] : s[0] * 255 / (levels - 1));
            out[0] = out[1] = out[2] = v;
            if (layout.colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
                alpha = s[step];
            else if (layout.hasKeyColor && full(s) == key.gray)
                alpha = 0;
        } else {
            out[2] = s[0];
            out[1] = s[step];
            out[0] = s[2 * step];
            if (layout.colorType == PNG_COLOR_TYPE_RGB_ALPHA)
                alpha = s[3 * step];
            else if (layout.hasKeyColor && full(s) == key.red && full(s + step) == key.green &&
                     full(s + 2 * step) == key.blue)
                alpha = 0;
        }
        out[kAlphaByte] = alpha;
    }
    return largest;
}

// rows: room for every row of an interlaced picture, for one row otherwise.
bool ReadRows(png_structp png, png_infop info, const TPngLayout& layout, png_bytepp rows, size_t rowBytes,
              TRasterImage* image, int& largest) {
    // ReadInfo has returned, so its jump target is no longer valid and a new one must be set
    // before libpng is called again.
    if (setjmp(png_jmpbuf(png))) return false;
    const int passes = png_set_interlace_handling(png);
    // Gives each sample below 8 bits a byte of its own without scaling it, so StoreRow can index
    // samples directly. It has to be requested before png_read_update_info, which fixes the row
    // layout.
    png_set_packing(png);
    png_read_update_info(png, info);
    // The buffers were sized by the caller's own calculation, so a different row length here would
    // make libpng write past them. Ten 1-bit pixels, for example, must take 10 bytes once
    // unpacked.
    if (png_get_rowbytes(png, info) != rowBytes) png_error(png, "unexpected row layout");
    for (uint32_t y = 0; y < layout.height; ++y) {
        // An interlaced picture is complete only after its last pass, so all rows are decoded at
        // once on the first turn. Otherwise each turn decodes one row into the same buffer.
        if (passes > 1 && y == 0) png_read_image(png, rows);
        png_bytep row = passes > 1 ? rows[y] : rows[0];
        if (passes == 1) png_read_row(png, row, nullptr);
        largest = std::max(largest, StoreRow(layout, row, image->Row(static_cast<int32_t>(y))));
    }
    return true;
}

struct TPngReadHold {
    png_structp png = nullptr;
    png_infop info = nullptr;
    // info is still null if creating it failed, and must then not be passed for freeing.
    ~TPngReadHold() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};
}  // namespace

// PNG file: the 8-byte signature, then chunks of a 4-byte big-endian length,
// a 4-byte type, the data and a CRC-32: IHDR (width, height, bit depth,
// colour type, compression, filter, interlace), PLTE and tRNS when present,
// IDAT with the zlib-compressed filtered rows, IEND.
void TPngImage::LoadFromStream(TStream* stream) {
    const std::vector<uint8_t> data = ReadRestOfStream(stream, "PNG");
    if (!HasSignature(data.data(), data.size())) throw EInvalidGraphic("Bad PNG data: no PNG signature");
    // Declared before hold, so it is destroyed after the libpng structures that point to it.
    TPngReadContext context{data.data(), data.size(), 0, {}};
    TPngReadHold hold;
    hold.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, OnReadError, OnReadWarning);
    if (hold.png == nullptr) throw std::bad_alloc();
    hold.info = png_create_info_struct(hold.png);
    if (hold.info == nullptr) throw std::bad_alloc();
    png_set_read_fn(hold.png, &context, ReadBytes);
    TPngLayout layout;
    if (!ReadInfo(hold.png, hold.info, layout)) throw EInvalidGraphic(std::string("Bad PNG data: ") + context.message);
    // Has to come before the buffer sizes are computed, because width and height are whatever the
    // file claims.
    CheckRasterSize("PNG", layout.width, layout.height);
    if (layout.colorType == PNG_COLOR_TYPE_PALETTE && layout.palette.empty())
        throw EInvalidGraphic("Bad PNG data: a palette picture without a palette");
    const size_t sampleBytes = layout.bitDepth == 16 ? 2 : 1;
    const size_t rowBytes = static_cast<size_t>(layout.width) * static_cast<size_t>(layout.channels) * sampleBytes;
    // Interlaced passes fill pixels all over the picture, so every row must be kept. For 100 x 50
    // pixels of 8-bit RGB that is 50 rows of 300 bytes, against a single row otherwise.
    const size_t rowCount = layout.interlaced ? layout.height : 1;
    std::vector<png_byte> pixels(rowBytes * rowCount);
    std::vector<png_bytep> rows(rowCount);
    for (size_t y = 0; y < rowCount; ++y) rows[y] = pixels.data() + y * rowBytes;
    // StoreRow writes straight into the raster's rows, so they must exist by now. From here on a
    // failure clears the picture, so that no partly decoded pixels remain.
    Allocate(static_cast<int32_t>(layout.width), static_cast<int32_t>(layout.height));
    int largest = 0;
    if (!ReadRows(hold.png, hold.info, layout, rows.data(), rowBytes, this, largest)) {
        Clear();
        throw EInvalidGraphic(std::string("Bad PNG data: ") + context.message);
    }
    // Indices start at 0: a palette of 4 entries accepts 3 and rejects 4.
    if (layout.colorType == PNG_COLOR_TYPE_PALETTE && largest >= static_cast<int>(layout.palette.size())) {
        Clear();
        throw EInvalidGraphic("Bad PNG data: a pixel names palette entry " + std::to_string(largest) +
                              " of a palette of " + std::to_string(layout.palette.size()));
    }
    Changed(this);
}

void TPngImage::SaveToStream(TStream* stream) {
    if (GetEmpty()) throw EInvalidGraphicOperation("An empty picture cannot be saved as PNG");
    const int32_t width = GetWidth();
    const int32_t height = GetHeight();
    // Transparency decides the pixel size: a row of 5 pixels takes 20 bytes with alpha and 15
    // without.
    const bool alpha = HasAlpha();
    const size_t pixelBytes = alpha ? kBgraBytes : kBgrBytes;
    const size_t stride = static_cast<size_t>(width) * pixelBytes;
    std::vector<uint8_t> pixels(stride * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = Row(y);
        uint8_t* out = pixels.data() + static_cast<size_t>(y) * stride;
        // Alpha is the last of the four bytes, so copying the first three drops it and keeps the
        // colour order.
        for (int32_t x = 0; x < width; ++x, in += kBgraBytes, out += pixelBytes) std::memcpy(out, in, pixelBytes);
    }
    TPngImageHold hold;
    hold.image.width = static_cast<png_uint_32>(width);
    hold.image.height = static_cast<png_uint_32>(height);
    // Names the raster's own byte order, so red and blue need no swapping here.
    hold.image.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    png_alloc_size_t size = 0;
    // Without a buffer, this call just computes the encoded size. The second call takes size as
    // the room available and sets it to the bytes written.
    if (png_image_write_to_memory(&hold.image, nullptr, &size, 0, pixels.data(), static_cast<png_int_32>(stride),
                                  nullptr) == 0)
        throw EInvalidGraphicOperation(std::string("PNG cannot be written: ") + hold.image.message);
    std::vector<uint8_t> file(size);
    if (png_image_write_to_memory(&hold.image, file.data(), &size, 0, pixels.data(), static_cast<png_int_32>(stride),
                                  nullptr) == 0)
        throw EInvalidGraphicOperation(std::string("PNG cannot be written: ") + hold.image.message);
    // Reached after encoding has succeeded, so an encoding error leaves the stream untouched.
    stream->WriteBuffer(file.data(), static_cast<int32_t>(size));
}
