#include "platform/vcl/PngImage.h"

#include <png.h>

#include <cstring>

namespace {
// 8-byte signature: 89 'P' 'N' 'G' CR LF 1A LF.
constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr int kBgraBytes = 4;
constexpr int kBgrBytes = 3;

std::unique_ptr<TGraphic> NewPng() { return std::make_unique<TPngImage>(); }

// Frees libpng's simplified-API state on every way out.
struct TPngImageHold {
    png_image image{};
    TPngImageHold() { image.version = PNG_IMAGE_VERSION; }
    ~TPngImageHold() { png_image_free(&image); }
};

[[noreturn]] void BadPng(const png_image& image) {
    throw EInvalidGraphic(std::string("Bad PNG data: ") + (image.message[0] != 0 ? image.message : "unreadable"));
}
}  // namespace

const TGraphicClassInfo TPngImage::ClassInfo = {"TPngImage", &NewPng};

bool TPngImage::HasSignature(const uint8_t* data, size_t size) {
    return size >= sizeof(kSignature) && std::memcmp(data, kSignature, sizeof(kSignature)) == 0;
}

void TPngImage::LoadFromStream(TStream* stream) {
    const std::vector<uint8_t> data = ReadRestOfStream(stream, "PNG");
    if (!HasSignature(data.data(), data.size())) throw EInvalidGraphic("Bad PNG data: no PNG signature");
    TPngImageHold hold;
    if (png_image_begin_read_from_memory(&hold.image, data.data(), data.size()) == 0) BadPng(hold.image);
    CheckRasterSize("PNG", hold.image.width, hold.image.height);
    const auto width = static_cast<int32_t>(hold.image.width);
    const auto height = static_cast<int32_t>(hold.image.height);
    hold.image.format = PNG_FORMAT_BGRA;
    const size_t stride = static_cast<size_t>(width) * kBgraBytes;
    std::vector<uint8_t> pixels(stride * static_cast<size_t>(height));
    if (png_image_finish_read(&hold.image, nullptr, pixels.data(), static_cast<png_int_32>(stride), nullptr) == 0)
        BadPng(hold.image);
    Allocate(width, height);
    for (int32_t y = 0; y < height; ++y) std::memcpy(Row(y), pixels.data() + static_cast<size_t>(y) * stride, stride);
    Changed(this);
}

void TPngImage::SaveToStream(TStream* stream) {
    if (GetEmpty()) throw EInvalidGraphicOperation("An empty picture cannot be saved as PNG");
    const int32_t width = GetWidth();
    const int32_t height = GetHeight();
    const bool alpha = HasAlpha();
    const size_t pixelBytes = alpha ? kBgraBytes : kBgrBytes;
    const size_t stride = static_cast<size_t>(width) * pixelBytes;
    std::vector<uint8_t> pixels(stride * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = Row(y);
        uint8_t* out = pixels.data() + static_cast<size_t>(y) * stride;
        for (int32_t x = 0; x < width; ++x, in += kBgraBytes, out += pixelBytes) std::memcpy(out, in, pixelBytes);
    }
    TPngImageHold hold;
    hold.image.width = static_cast<png_uint_32>(width);
    hold.image.height = static_cast<png_uint_32>(height);
    hold.image.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    png_alloc_size_t size = 0;
    if (png_image_write_to_memory(&hold.image, nullptr, &size, 0, pixels.data(), static_cast<png_int_32>(stride),
                                  nullptr) == 0)
        throw EInvalidGraphicOperation(std::string("PNG cannot be written: ") + hold.image.message);
    std::vector<uint8_t> file(size);
    if (png_image_write_to_memory(&hold.image, file.data(), &size, 0, pixels.data(), static_cast<png_int_32>(stride),
                                  nullptr) == 0)
        throw EInvalidGraphicOperation(std::string("PNG cannot be written: ") + hold.image.message);
    stream->WriteBuffer(file.data(), static_cast<int32_t>(size));
}
