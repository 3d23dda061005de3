/*
 * Keeps a picture in one 32-bit bitmap and gives the format readers their size checks and storage.
 * A reader takes in the stream with ReadRestOfStream, has the size passed by CheckRasterSize,
 * calls Allocate, fills each Row and then calls Changed itself, since Allocate does not. Assign
 * and AssignTo exchange pixels with other bitmaps by copying, so no two graphics share a bitmap.
 * The bitmap pointer is never null: an empty picture is an empty TBitmap, which is why the size
 * getters need no check.
 */
#include "platform/vcl/RasterImage.h"

#include <algorithm>
#include <cstring>

#include "platform/vcl/Canvas.h"

namespace {
constexpr int kBgraBytes = 4;
constexpr int kAlpha = 3;
constexpr uint8_t kOpaque = 255;

std::string SizeText(int64_t width, int64_t height) {
    return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}
}  // namespace

void CheckRasterSize(const char* format, int64_t width, int64_t height) {
    if (width <= 0 || height <= 0)
        throw EInvalidGraphic(std::string(format) + " picture is empty (" + SizeText(width, height) + ")");
    // The sides are tested before the product, so the multiplication sees at most 65535 x 65535
    // and cannot overflow 64 bits. Both limits matter: 65535 x 1024 is 67107840 pixels and passes,
    // 65535 x 1025 is 67173375 and is refused.
    if (width > kMaxRasterSide || height > kMaxRasterSide || width * height > kMaxRasterPixels)
        throw EInvalidGraphic(std::string(format) + " picture of " + SizeText(width, height) +
                              " exceeds the limit of " + std::to_string(kMaxRasterPixels) + " pixels and " +
                              std::to_string(kMaxRasterSide) + " a side");
}

std::vector<uint8_t> ReadRestOfStream(TStream* stream, const char* format) {
    const int64_t rest = stream->Size() - stream->Position();
    if (rest > kMaxRasterFileBytes)
        throw EInvalidGraphic(std::string(format) + " data exceed the limit of " +
                              std::to_string(kMaxRasterFileBytes) + " bytes");
    // A position past the end gives a negative rest, which becomes an empty vector. The limit of
    // 2^30 bytes also keeps the size within the int32_t that ReadBuffer is given.
    std::vector<uint8_t> data(static_cast<size_t>(std::max<int64_t>(rest, 0)));
    if (!data.empty()) stream->ReadBuffer(data.data(), static_cast<int32_t>(data.size()));
    return data;
}

TRasterImage::TRasterImage() : bitmap_(std::make_unique<TBitmap>()) {}
TRasterImage::~TRasterImage() = default;

void TRasterImage::Allocate(int32_t width, int32_t height) {
    // Built aside and swapped in last, so an exception on the way leaves the old picture in place.
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetSize(width, height);
    for (int32_t y = 0; y < height; ++y)
        std::memset(bitmap->ScanLine(y), 0, static_cast<size_t>(width) * kBgraBytes);
    bitmap_ = std::move(bitmap);
}

uint8_t* TRasterImage::Row(int32_t y) { return static_cast<uint8_t*>(bitmap_->ScanLine(y)); }

void TRasterImage::Clear() { bitmap_ = std::make_unique<TBitmap>(); }

bool TRasterImage::HasAlpha() {
    if (GetEmpty()) return false;
    const int32_t width = GetWidth();
    for (int32_t y = 0; y < GetHeight(); ++y) {
        const uint8_t* row = Row(y);
        for (int32_t x = 0; x < width; ++x)
            if (row[x * kBgraBytes + kAlpha] != kOpaque) return true;
    }
    return false;
}

namespace {
// Copies a 32-bit bitmap's rows as they are (the bitmap's own Assign does not
// keep the fourth byte).
void CopyRows32(TBitmap* from, TBitmap* to) {
    to->SetPixelFormat(pf32bit);
    to->SetSize(from->Width(), from->Height());
    for (int32_t y = 0; y < from->Height(); ++y)
        std::memcpy(to->ScanLine(y), from->ScanLine(y), static_cast<size_t>(from->Width()) * kBgraBytes);
}
}  // namespace

void TRasterImage::Assign(TPersistent* source) {
    auto* bitmap = dynamic_cast<TBitmap*>(source);
    if (bitmap == nullptr) {
        if (auto* raster = dynamic_cast<TRasterImage*>(source)) bitmap = raster->Bitmap();
    }
    if (bitmap == nullptr) {
        TGraphic::Assign(source);
        return;
    }
    // The copy is finished before bitmap_ is replaced, so assigning a picture to itself still
    // reads live pixels.
    auto copy = std::make_unique<TBitmap>();
    if (bitmap->Empty()) {
        bitmap_ = std::move(copy);
        Changed(this);
        return;
    }
    const bool withAlpha = bitmap->PixelFormat() == pf32bit;
    if (withAlpha) {
        CopyRows32(bitmap, copy.get());
    } else {
        copy->Assign(bitmap);
        copy->SetPixelFormat(pf32bit);
    }
    // A 32-bit bitmap whose fourth bytes are all 0 carries no alpha.
    bool anyAlpha = false;
    const int32_t width = copy->Width();
    // For other pixel formats the scan is skipped and anyAlpha stays false, so their converted
    // pixels are made opaque below. In a 32-bit source one nonzero fourth byte is enough to keep
    // all its alpha values as they are.
    for (int32_t y = 0; withAlpha && y < copy->Height() && !anyAlpha; ++y) {
        const auto* row = static_cast<const uint8_t*>(copy->ScanLine(y));
        for (int32_t x = 0; x < width && !anyAlpha; ++x) anyAlpha = row[x * kBgraBytes + kAlpha] != 0;
    }
    if (!anyAlpha)
        for (int32_t y = 0; y < copy->Height(); ++y) {
            auto* row = static_cast<uint8_t*>(copy->ScanLine(y));
            for (int32_t x = 0; x < width; ++x) row[x * kBgraBytes + kAlpha] = kOpaque;
        }
    bitmap_ = std::move(copy);
    Changed(this);
}

void TRasterImage::AssignTo(TPersistent* dest) {
    if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
        if (bitmap_->Empty())
            bitmap->Assign(nullptr);
        else
            CopyRows32(bitmap_.get(), bitmap);
        return;
    }
    TGraphic::AssignTo(dest);
}

void TRasterImage::Draw(TCanvas* canvas, const TRect& rect) {
    if (!GetEmpty()) canvas->StretchDraw(rect, bitmap_.get());
}

bool TRasterImage::GetEmpty() const { return bitmap_->Empty(); }
int32_t TRasterImage::GetHeight() const { return bitmap_->Height(); }
int32_t TRasterImage::GetWidth() const { return bitmap_->Width(); }

void TRasterImage::SetHeight(int32_t value) {
    bitmap_->SetHeight(value);
    Changed(this);
}

void TRasterImage::SetWidth(int32_t value) {
    bitmap_->SetWidth(value);
    Changed(this);
}
