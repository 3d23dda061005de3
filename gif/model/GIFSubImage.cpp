#include "gif/model/GIFSubImage.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <climits>
#include <cstring>
#include <new>

#include "gif/convert/GIFEncoder.h"
#include "gif/image/GIFImage.h"
#include "gif/image/GIFImageFeatures.h"
#include "gif/model/GIFExtensionList.h"
#include "gif/model/GIFGraphicControlExtension.h"
#include "gif/model/GIFLimits.h"
#include "gif/model/GIFStream.h"
#include "gif/model/GIFTextExtension.h"
#include "gif/model/LZWDecoder.h"

using namespace korvane::win;

namespace {
constexpr int kImageDescriptorSize = 10;
// ImagePacked keeps these bits when the frame has no local colour table.
constexpr uint8_t kKeptWithoutTable = kInterlaceFlag | kReservedImageBits;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kStrayZero = 0x00;
}  // namespace

TGIFSubImage::TGIFSubImage(TGIFImage* ownerImage)
    : TGIFItem(ownerImage), localColorMap_(this), extensions_(ownerImage) {}

TGIFSubImage::~TGIFSubImage() {
    if (OwnerImage() != nullptr && OwnerImage()->FrameList() != nullptr) OwnerImage()->FrameList()->RemoveItem(this);
    ResetFrame();
    extensions_.Destroy();
    localColorMap_.Destroy();
    if (framePalette_ != nullptr) DeleteObject(framePalette_);
}

void TGIFSubImage::ResetFrame() {
    if (TGIFExtensionList* list = ExtensionsIfAny()) list->ClearItems();
    if (TGIFLocalColorMap* map = LocalMapIfAny()) map->ResetMap();
    ReleasePixels();
    // A reset frame holds nothing that the screen would have to fit, so the size
    // goes to 0 without PlaceFrame's growing of the image: a frame read beyond
    // the screen must not widen it (and warn) when it is cleared or destroyed.
    descriptor_.Height = 0;
    descriptor_.Width = 0;
    isTransparent_ = false;
    keepsFullTable_ = false;
    controlExtension_ = nullptr;
    ReleaseFrameBitmap();
    ReleaseFrameMask();
}

bool TGIFSubImage::IsEmpty() const {
    return !(indexData_ && indexDataSize_ != 0 && descriptor_.Height != 0 && descriptor_.Width != 0);
}

// --- Pixels -------------------------------------------------------------------

void TGIFSubImage::AllocatePixels() {
    AllocateUnfilledPixels();
    if (indexData_) std::memset(indexData_.get(), 0, static_cast<size_t>(indexDataSize_));
}

// The decoder writes every pixel once (decoded or fill), so reading a frame
// leaves the fresh buffer unwritten here instead of clearing it first.
void TGIFSubImage::AllocateUnfilledPixels() {
    ReleasePixels();
    const int64_t size = static_cast<int64_t>(descriptor_.Width) * descriptor_.Height;
    if (size == 0) return;
    // The size is held in 32 bits; a frame of more pixels cannot be held at all.
    if (size > INT32_MAX) throw EOutOfMemory(SOutOfMemory);
    try {
        indexData_.Allocate(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(SOutOfMemory);
    }
    indexDataSize_ = static_cast<int32_t>(size);
}

void TGIFSubImage::ReleasePixels() {
    indexData_.Release();
    indexDataSize_ = 0;
}

void TGIFSubImage::CropPixels(uint16_t left, uint16_t top, uint16_t width, uint16_t height) {
    assert(left + width <= descriptor_.Width && top + height <= descriptor_.Height);
    const size_t size = static_cast<size_t>(width) * height;
    TPixelBuffer cropped;
    if (size > 0) {
        try {
            cropped.Allocate(size);
        } catch (const std::bad_alloc&) {
            throw EOutOfMemory(SOutOfMemory);
        }
        for (size_t row = 0; row < height; ++row)
            std::memcpy(cropped.get() + row * width,
                        indexData_.get() + (top + row) * static_cast<size_t>(descriptor_.Width) + left, width);
    }
    indexData_.Adopt(cropped);
    indexDataSize_ = static_cast<int32_t>(size);
    descriptor_.Left = static_cast<uint16_t>(descriptor_.Left + left);
    descriptor_.Top = static_cast<uint16_t>(descriptor_.Top + top);
    descriptor_.Width = width;
    descriptor_.Height = height;
}

void TGIFSubImage::EnsurePixels() {
    if (!indexData_) AllocatePixels();
    if (indexDataSize_ == 0) RaiseGIFError(gifmsg::ImageIsEmpty);
}

uint8_t* TGIFSubImage::ScanlineAt(int32_t y) {
    if (y < 0 || y >= descriptor_.Height) RaiseGIFError(gifmsg::InvalidPixelCoordinates);
    EnsurePixels();
    return indexData_.get() + static_cast<size_t>(y) * descriptor_.Width;
}

uint8_t TGIFSubImage::PixelAt(int32_t x, int32_t y) const {
    if (x < 0 || x >= descriptor_.Width || y < 0 || y >= descriptor_.Height)
        RaiseGIFError(gifmsg::InvalidPixelCoordinates);
    // Pixels not allocated yet read as the zeros they would be made with, so
    // that reading changes nothing (and may run on several threads at once).
    if (!indexData_) return 0;
    if (indexDataSize_ == 0) RaiseGIFError(gifmsg::ImageIsEmpty);
    return indexData_.get()[static_cast<size_t>(y) * descriptor_.Width + x];
}

// --- Bounds -------------------------------------------------------------------

uint16_t TGIFSubImage::GetBoundsPart(int32_t selector) const {
    switch (selector) {
        case bpLeft: return descriptor_.Left;
        case bpTop: return descriptor_.Top;
        case bpWidth: return descriptor_.Width;
        case bpHeight: return descriptor_.Height;
        default: return 0;
    }
}

void TGIFSubImage::SetBoundsPart(int32_t selector, uint16_t value) {
    uint16_t left = descriptor_.Left;
    uint16_t top = descriptor_.Top;
    uint16_t width = descriptor_.Width;
    uint16_t height = descriptor_.Height;
    switch (selector) {
        case bpLeft: left = value; break;
        case bpTop: top = value; break;
        case bpWidth: width = value; break;
        case bpHeight: height = value; break;
        default: return;
    }
    PlaceFrame(left, top, width, height);
}

void TGIFSubImage::PlaceFrame(uint16_t left, uint16_t top, uint16_t width, uint16_t height) {
    const bool sizeChanged = width != descriptor_.Width || height != descriptor_.Height;
    descriptor_.Left = left;
    descriptor_.Top = top;
    descriptor_.Width = width;
    descriptor_.Height = height;
    if (sizeChanged) {
        ReleaseFrameBitmap();
        ReleaseFrameMask();
        ReleasePixels();
        AllocatePixels();
    }
    TGIFImage* image = OwnerImage();
    if (image == nullptr) return;
    // The logical screen grows to hold the frame; an image that already had a
    // size is told about it, one still of size 0 takes the frame's size silently.
    bool reported = false;
    const int32_t right = left + width;
    const int32_t bottom = top + height;
    if (image->GetWidth() < right) {
        if (image->GetWidth() >= 1) {
            ReportWarning(svWarning, gifmsg::WidthTooSmall);
            reported = true;
        }
        image->SetWidth(right);
    }
    if (image->GetHeight() < bottom) {
        if (image->GetHeight() > 0) {
            ReportWarning(svWarning, gifmsg::HeightTooSmall);
            reported = true;
        }
        image->SetHeight(bottom);
    }
    if (reported) ReportWarning(svWarning, gifmsg::ImageExceedsScreen);
}

TRect TGIFSubImage::FrameBoundsRect() const {
    return Rect(descriptor_.Left, descriptor_.Top, descriptor_.Left + descriptor_.Width,
                descriptor_.Top + descriptor_.Height);
}

void TGIFSubImage::SetInterlaced(bool value) {
    if (value)
        descriptor_.ImagePacked |= kInterlaceFlag;
    else
        descriptor_.ImagePacked &= static_cast<uint8_t>(~kInterlaceFlag);
}

// --- Colour -------------------------------------------------------------------

TGIFLocalColorMap* TGIFSubImage::LocalColorMap() const { return localColorMap_.get(); }

int32_t TGIFSubImage::LocalColorCount() const {
    const TGIFLocalColorMap* map = LocalMapIfAny();
    return map != nullptr ? map->ColorCount() : 0;
}

TGIFColorMap* TGIFSubImage::EffectiveColorMap() const {
    if (LocalColorCount() == 0 && OwnerImage() != nullptr && OwnerImage()->GlobalColorTable()->ColorCount() > 0)
        return OwnerImage()->GlobalColorTable();
    return localColorMap_.get();
}

// --- Extensions ---------------------------------------------------------------

TGIFExtensionList* TGIFSubImage::Extensions() const { return extensions_.get(); }

int32_t TGIFSubImage::ExtensionCount() const {
    const TGIFExtensionList* list = ExtensionsIfAny();
    return list != nullptr ? list->ItemCount() : 0;
}

// --- Rendering caches ---------------------------------------------------------

void TGIFSubImage::SetFrameMask(HBITMAP mask) {
    if (mask == frameMask_) return;
    if (frameMask_ != nullptr) DeleteObject(frameMask_);
    frameMask_ = mask;
}

void TGIFSubImage::SetFramePalette(HPALETTE palette) {
    if (palette == framePalette_) return;
    if (framePalette_ != nullptr) DeleteObject(framePalette_);
    framePalette_ = palette;
    if (frameBitmap_ && frameBitmap_->GetPalette() != palette) {
        ReleaseFrameBitmap();
        if (OwnerImage() != nullptr) {
            OwnerImage()->SetPaletteModified(true);
            OwnerImage()->Changed(this);
        }
    }
}

void TGIFSubImage::ReleaseFrameBitmap() { frameBitmap_.reset(); }

void TGIFSubImage::ReleaseFrameMask() {
    if (frameMask_ != nullptr) DeleteObject(frameMask_);
    frameMask_ = nullptr;
    maskPending_ = true;
}

// --- Streams ------------------------------------------------------------------

FormatVersion TGIFSubImage::RequiredVersion() {
    const TGIFLocalColorMap* map = LocalMapIfAny();
    if (map != nullptr && map->IsSorted()) return fv89a;
    FormatVersion version = fv87a;
    for (int32_t i = 0; i < ExtensionCount() && version < fv89a; ++i)
        version = std::max(version, extensions_->ItemAt(i)->RequiredVersion());
    return version;
}

void TGIFSubImage::PrepareFields() {
    if (LocalColorCount() == 0) {
        descriptor_.ImagePacked &= kKeptWithoutTable;
        return;
    }
    // Rebuilt from the table; the interlace bit is kept so that the frame is
    // written in the row order it was read in.
    uint8_t packed = kLocalColorTableFlag | (descriptor_.ImagePacked & kInterlaceFlag);
    if (localColorMap_->IsSorted()) packed |= kLocalSortFlag;
    packed |= static_cast<uint8_t>(ColorResolution() & kLocalTableSizeMask);
    descriptor_.ImagePacked = packed;
}

// Image Descriptor: separator 0x2C (1), left (2), top (2), width (2), height (2),
// packed (1); the local colour table when bit 7 of packed is set; then the
// LZW minimum code size and the image data sub-blocks.
void TGIFSubImage::SaveToStream(TStream* stream) {
    // Written by what is linked where writing is (GIFImageFeatures.h).
    Linked(GIFImageFeatures().writeFrame, "Writing GIF images")(*this, stream);
}

void TGIFSubImage::SaveWithPixelData(TStream* stream, const TMemoryStream& pixelData) {
    if (!SaveAllButPixelData(stream)) return;
    const uint8_t* bytes = const_cast<TMemoryStream&>(pixelData).Memory();
    const int64_t size = const_cast<TMemoryStream&>(pixelData).Size();
    constexpr int64_t kLargestWrite = int64_t{1} << 30;
    for (int64_t done = 0; done < size;) {
        const auto part = static_cast<int32_t>(std::min(kLargestWrite, size - done));
        stream->WriteBuffer(bytes + done, part);
        done += part;
    }
}

bool TGIFSubImage::SaveAllButPixelData(TStream* stream) {
    if (TGIFExtensionList* list = ExtensionsIfAny()) {
        if (IsEmpty() && ImageFollows())
            SaveExtensionsApart(stream, *list);
        else
            list->SaveToStream(stream);
    }
    if (IsEmpty()) return false;
    PrepareFields();
    std::array<uint8_t, kImageDescriptorSize> bytes{};
    bytes[0] = descriptor_.Separator;
    StoreWord(&bytes[1], descriptor_.Left);
    StoreWord(&bytes[3], descriptor_.Top);
    StoreWord(&bytes[5], descriptor_.Width);
    StoreWord(&bytes[7], descriptor_.Height);
    bytes[9] = descriptor_.ImagePacked;
    const TPaddedTable padded = PaddedTable();
    if (padded.bits > 0) {
        bytes[9] = static_cast<uint8_t>(kLocalColorTableFlag | (descriptor_.ImagePacked & kInterlaceFlag) |
                                        ((padded.bits - 1) & kLocalTableSizeMask));
    }
    stream->WriteBuffer(bytes.data(), kImageDescriptorSize);
    if (padded.bits > 0) {
        const int32_t entries = 1 << padded.bits;
        const int32_t colors = padded.colors != nullptr ? std::min(padded.colors->ColorCount(), entries) : 0;
        if (colors > 0)
            stream->WriteBuffer(padded.colors->Entries(), colors * static_cast<int32_t>(sizeof(TGIFColorMap::TGIFColor)));
        const TGIFColorMap::TGIFColor black{0, 0, 0};
        for (int32_t i = colors; i < entries; ++i) stream->WriteBuffer(&black, sizeof(black));
    } else if (TGIFLocalColorMap* map = LocalMapIfAny()) {
        map->SaveToStream(stream);  // nothing for an empty map
    }
    return true;
}

TGIFSubImage::TPaddedTable TGIFSubImage::PaddedTable() const {
    TPaddedTable padded;
    const uint8_t* pixels = indexData_.get();
    if (pixels == nullptr || IsEmpty()) return padded;
    const auto count = static_cast<size_t>(IndexDataSize());
    // The entries a reader finds in the table the frame draws through as it
    // is written (tables are written in powers of two, black past their colours).
    const TGIFColorMap* colors = nullptr;
    int32_t entries = 0;
    if (LocalColorCount() > 0) {
        colors = localColorMap_.get();
        entries = 1 << colors->ColorBits();
    } else if (const TGIFImage* image = OwnerImage()) {
        if (image->GlobalColorTable()->ColorCount() > 0) {
            colors = image->GlobalColorTable();
            entries = 1 << colors->ColorBits();
        } else if (image->FrameCount() > 0 && image->FrameAt(0)->LocalColorCount() > 0) {
            colors = image->FrameAt(0)->LocalColorMap();  // lent, written with no table
        }
    }
    // An image without any table is written without one as long as its
    // pixels are all 0, as it always was; only a pixel past that gets black.
    if (colors == nullptr) entries = 1;
    // A plain loop over the values, which the compiler makes a vector reduction.
    uint8_t largest = 0;
    for (size_t i = 0; i < count; ++i) largest = std::max(largest, pixels[i]);
    if (largest < entries) return padded;
    const int32_t transparent = TransparentIndex();
    if (largest == transparent) {
        // The transparent index shows nothing, whatever the table.
        int32_t shown = -1;
        for (size_t i = 0; i < count; ++i)
            if (pixels[i] != transparent) shown = std::max<int32_t>(shown, pixels[i]);
        if (shown < entries) return padded;
        largest = static_cast<uint8_t>(shown);
    }
    padded.colors = colors;
    padded.bits = std::max(1, BitsForColors(int32_t{largest} + 1));
    return padded;
}

TPixelCoding TGIFSubImage::PixelCoding() const {
    const uint8_t* pixels = indexData_.get();
    const size_t pixelCount = pixels != nullptr ? static_cast<size_t>(IndexDataSize()) : 0;
    // Every entry of the table as written passes (a table of 3 colours is
    // written with 4 entries, the last black).
    const TPaddedTable padded = PaddedTable();
    const int32_t localColors = padded.bits > 0 ? 1 << padded.bits : LocalColorCount() > 0 ? 1 << ColorBits() : 0;
    const int32_t widest = localColors == 0 && OwnerImage() != nullptr ? OwnerImage()->MaxBitsPerPixel() : 0;
    return CodingFor(pixels, pixelCount, localColors, widest, TransparentIndex());
}

// Whether a frame with an image comes after this one in the image's list.
bool TGIFSubImage::ImageFollows() const {
    const TGIFImageList* frames = OwnerImage() != nullptr ? OwnerImage()->FrameList() : nullptr;
    if (frames == nullptr) return false;
    for (int32_t i = frames->ItemCount() - 1; i >= 0; --i) {
        const TGIFSubImage* frame = frames->FrameAt(i);
        if (frame == this) return false;
        if (!frame->IsEmpty()) return true;
    }
    return false;
}

// The extensions of a frame without an image, when an image is written after
// it. A Graphic Control Extension applies to the next graphic block in the
// stream: written here, it would give the next frame a transparency, delay and
// disposal that frame never had. It stays only in front of a plain-text
// extension of its own frame, which it governs.
void TGIFSubImage::SaveExtensionsApart(TStream* stream, TGIFExtensionList& list) {
    for (int32_t k = 0; k < list.ItemCount(); ++k) {
        TGIFExtension* extension = list.ExtensionAt(k);
        if (dynamic_cast<TGIFGraphicControlExtension*>(extension) != nullptr) {
            bool governsText = false;
            for (int32_t n = k + 1; n < list.ItemCount() && !governsText; ++n) {
                TGIFExtension* later = list.ExtensionAt(n);
                if (dynamic_cast<TGIFGraphicControlExtension*>(later) != nullptr) break;
                governsText = dynamic_cast<TGIFTextExtension*>(later) != nullptr;
            }
            if (!governsText) continue;
        }
        extension->SaveToStream(stream);
    }
}

// The colour count that pixels must stay below and the code size. With a
// local table: its entries and its width. Without one: the pixels may name
// every index that the widest table of the image can name, and the code size
// is the narrowest that holds the largest index the frame uses (a decoder
// takes any code size that holds the pixels; a frame of few colours on a wide
// table codes in fewer bits). A transparent index past the table is written
// as it is, the code size widened to hold it: viewers show such frames, and
// their pixels of that index are transparent.
TPixelCoding TGIFSubImage::CodingFor(const uint8_t* pixels, size_t pixelCount, int32_t localColors,
                                     int32_t widestBits, int32_t transparentIndex) {
    TPixelCoding coding;
    if (localColors > 0) {
        coding.colorCount = localColors;
        coding.bitsPerPixel = BitsForColors(localColors);
    } else {
        coding.colorCount = 1 << widestBits;
        uint8_t largest = 0;
        for (size_t i = 0; i < pixelCount; ++i) largest = std::max(largest, pixels[i]);
        coding.bitsPerPixel = std::min(widestBits, BitsForColors(int32_t{largest} + 1));
    }
    if (transparentIndex >= coding.colorCount) {
        // Only the transparent index itself is let through past the table.
        for (size_t i = 0; i < pixelCount; ++i)
            if (pixels[i] >= coding.colorCount && pixels[i] != transparentIndex) RaiseGIFError(gifmsg::ColorNotInTable);
        coding.colorCount = transparentIndex + 1;
        coding.bitsPerPixel = std::max(coding.bitsPerPixel, BitsForColors(coding.colorCount));
    }
    return coding;
}

void TGIFSubImage::WritePixelData(TStream* stream) {
    const uint8_t* pixels = indexData_.get();
    const TPixelCoding coding = PixelCoding();
    const EncoderKind kind = OwnerImage() != nullptr ? OwnerImage()->EncoderSetting : ekLZW;
    const std::unique_ptr<TGIFEncoder> encoder = TGIFEncoder::Create(kind, keepsFullTable_);
    encoder->EncodeFrame(stream, static_cast<uint8_t>(coding.bitsPerPixel), descriptor_.Width, descriptor_.Height,
                         IsInterlaced(), pixels, coding.colorCount);
}

void TGIFSubImage::LoadFromStream(TStream* stream) {
    ResetFrame();
    // The extension list reads nothing at an Image Separator, a Trailer or the
    // end of the stream: a frame without extensions makes no list.
    uint8_t first = 0;
    if (stream->Read(&first, 1) == 1) {
        stream->Seek(-1, soCurrent);
        if (first != kImageSeparator && first != kTrailer) Extensions()->LoadFromStream(stream, this);
    }

    uint8_t next = 0;
    if (stream->Read(&next, 1) != 1) return;  // extensions at the end of the stream
    stream->Seek(-1, soCurrent);
    if (next == kTrailer || next == kStrayZero) return;

    std::array<uint8_t, kImageDescriptorSize> bytes{};
    ReadExact(stream, bytes.data(), kImageDescriptorSize);
    // Taken as it stands: the separator is not compared, the image is not grown.
    descriptor_.Separator = bytes[0];
    descriptor_.Left = LoadWord(&bytes[1]);
    descriptor_.Top = LoadWord(&bytes[3]);
    descriptor_.Width = LoadWord(&bytes[5]);
    descriptor_.Height = LoadWord(&bytes[7]);
    descriptor_.ImagePacked = bytes[9];
    if (descriptor_.Height == 0 || descriptor_.Width == 0) {
        if (OwnerImage() != nullptr) {
            descriptor_.Height = static_cast<uint16_t>(OwnerImage()->GetHeight());
            descriptor_.Width = static_cast<uint16_t>(OwnerImage()->GetWidth());
        }
        ReportWarning(svWarning, gifmsg::ImageExceedsScreen);
    }
    // Refused before the colour table and the pixels: a descriptor of a few
    // bytes must not make the reader allocate gigabytes.
    const TGIFImageList* list = OwnerImage() != nullptr ? OwnerImage()->FrameList() : nullptr;
    const int64_t bytesRead = list != nullptr ? list->PixelBytesRead() : 0;
    CheckFrameReadLimits(descriptor_.Width, descriptor_.Height, bytesRead,
                         OwnerImage() != nullptr ? &OwnerImage()->Limits() : nullptr);
    if ((descriptor_.ImagePacked & kLocalColorTableFlag) != 0)
        localColorMap_->LoadFromStream(stream, 2 << (descriptor_.ImagePacked & kLocalTableSizeMask));
    ReadPixelData(stream);
}

void TGIFSubImage::ReadPixelData(TStream* stream) {
    AllocateUnfilledPixels();
    TDecodeTarget target;
    // Pixels the data never reach show the transparent colour, or index 0;
    // the decoder writes that value into them.
    target.prefilled = false;
    target.fill = isTransparent_ && controlExtension_ != nullptr ? controlExtension_->GetTransparentIndex() : 0;
    target.pixels = indexData_.get();
    target.width = descriptor_.Width;
    target.height = descriptor_.Height;
    target.interlaced = IsInterlaced();
    const TGIFImageList* list = OwnerImage() != nullptr ? OwnerImage()->FrameList() : nullptr;
    DecodeLZWPixels(
        stream, target, [this](const std::string& message) { ReportWarning(svWarning, message); },
        TDecodeMethod::dmFast, list != nullptr ? list->ReadStreamSize() : kUnknownStreamSize);
}

// --- Graphic Control Extension --------------------------------------------------

// The painter waits by the frame's own extension (the first one made for it)
// and plays the disposal of the last one in its list.
uint16_t TGIFSubImage::DelayCentiseconds() const {
    return controlExtension_ != nullptr ? controlExtension_->GetDelayTime() : 0;
}

FrameDisposal TGIFSubImage::Disposal() const {
    FrameDisposal disposal = fdUnspecified;
    if (const TGIFExtensionList* extensions = ExtensionsIfAny())
        for (int32_t i = 0; i < extensions->ItemCount(); ++i)
            if (auto* control = dynamic_cast<const TGIFGraphicControlExtension*>(extensions->ExtensionAt(i)))
                disposal = control->GetDisposalMethod();
    return disposal;
}

int32_t TGIFSubImage::TransparentIndex() const {
    return isTransparent_ && controlExtension_ != nullptr ? controlExtension_->GetTransparentIndex()
                                                          : kNoTransparentIndex;
}

TGIFGraphicControlExtension* TGIFSubImage::MakeControlExtension() {
    if (controlExtension_ == nullptr) {
        // The extension links itself to the frame as its control extension.
        auto control = std::make_unique<TGIFGraphicControlExtension>(this);
        Extensions()->AppendItem(std::move(control));
    }
    return controlExtension_;
}

void TGIFSubImage::SetDelayCentiseconds(int32_t delay) {
    if (delay < 0 || delay > UINT16_MAX)
        RaiseGIFError(Format("Delay of %d hundredths of a second is out of range (0 to 65535)", delay));
    MakeControlExtension()->SetDelayTime(static_cast<uint16_t>(delay));
}

void TGIFSubImage::SetDisposal(FrameDisposal disposal) {
    constexpr int32_t kLastDisposal = 7;  // the field has 3 bits
    const int32_t value = static_cast<int32_t>(disposal);
    if (value < 0 || value > kLastDisposal) RaiseGIFError(Format("Disposal method %d is out of range (0 to 7)", value));
    MakeControlExtension();
    // Every extension of the frame, so that the painter (which plays the
    // last one's) and every other reader see the same.
    TGIFExtensionList* extensions = Extensions();
    for (int32_t i = 0; i < extensions->ItemCount(); ++i)
        if (auto* control = dynamic_cast<TGIFGraphicControlExtension*>(extensions->ExtensionAt(i)))
            control->SetDisposalMethod(disposal);
}

void TGIFSubImage::SetTransparentIndex(int32_t index) {
    constexpr int32_t kLastIndex = UINT8_MAX;
    if (index < kNoTransparentIndex || index > kLastIndex)
        RaiseGIFError(Format("Transparent index %d is out of range (0 to 255, or -1 for none)", index));
    if (index == TransparentIndex()) return;
    if (index == kNoTransparentIndex) {
        controlExtension_->SetTransparentFlag(false);
    } else {
        TGIFGraphicControlExtension* control = MakeControlExtension();
        control->SetTransparentIndex(static_cast<uint8_t>(index));
        control->SetTransparentFlag(true);
    }
    // The bitmap and mask were made for the transparency before.
    ReleaseFrameBitmap();
    ReleaseFrameMask();
}
