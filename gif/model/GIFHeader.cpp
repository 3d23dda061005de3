#include "gif/model/GIFHeader.h"

#include <array>
#include <cstring>

#include "gif/image/GIFImage.h"
#include "gif/model/GIFStream.h"

namespace {
constexpr int kSignatureSize = 6;  // "GIF" and three version bytes
constexpr int kSignatureTagSize = 3;
constexpr const char* kSignatureTag = "GIF";
// How far ahead of its usual place a signature is still looked for.
constexpr int kSignatureSlack = 4;
constexpr int kScreenDescriptorSize = 7;
constexpr const char* kVersion87a = "87a";
constexpr const char* kVersion89a = "89a";
constexpr int kVersionSize = 3;

bool IsSignature(const std::array<char, kSignatureSize>& bytes) {
    return UpperCase(std::string(bytes.data(), kSignatureTagSize)) == kSignatureTag;
}
}  // namespace

TGIFHeader::TGIFHeader(TGIFImage* ownerImage)
    : TGIFItem(ownerImage), globalColorMap_(std::make_unique<TGIFGlobalColorMap>(this)) {
    ResetHeader();
}

TGIFHeader::~TGIFHeader() { globalColorMap_.reset(); }

void TGIFHeader::ResetHeader() {
    globalColorMap_->ResetMap();
    screen_ = TLogicalScreen{};
}

void TGIFHeader::Assign(TPersistent* source) {
    if (auto* header = dynamic_cast<TGIFHeader*>(source)) {
        if (header == this) return;
        globalColorMap_->Assign(header->GlobalColorMap());
        screen_ = header->screen_;
    } else if (auto* map = dynamic_cast<TGIFColorMap*>(source)) {
        ResetHeader();
        globalColorMap_->Assign(map);
    } else {
        TPersistent::Assign(source);
    }
}

void TGIFHeader::PrepareFields() {
    const bool hasTable = globalColorMap_->ColorCount() > 0;
    const int32_t resolution = OwnerImage() != nullptr ? OwnerImage()->ColorResolution() : ColorResolution();
    uint8_t packed = 0;
    if (hasTable) {
        packed |= kGlobalColorTableFlag;
        if (globalColorMap_->IsSorted()) packed |= kGlobalSortFlag;
        packed |= static_cast<uint8_t>((ColorBits() - 1) & kColorTableSizeMask);
    } else {
        // No table follows; the size field then tells the deepest table of the image
        // (7 when no map has entries, as -1 masked to 3 bits).
        const int32_t bits = OwnerImage() != nullptr ? OwnerImage()->MaxBitsPerPixel() : ColorBits();
        packed |= static_cast<uint8_t>((bits - 1) & kColorTableSizeMask);
    }
    packed |= static_cast<uint8_t>((resolution & kColorTableSizeMask) << kColorResolutionShift);
    screen_.ScreenPacked = packed;
}

FormatVersion TGIFHeader::RequiredVersion() {
    return globalColorMap_->IsSorted() || screen_.PixelAspect != 0 ? fv89a : fv87a;
}

TColor TGIFHeader::BackgroundColor() { return globalColorMap_->ColorAt(screen_.BackgroundIndex); }

// Header: "GIF" + version (3 bytes). Logical Screen Descriptor: width (2),
// height (2), packed (1), background index (1), aspect (1). Then the global
// colour table when bit 7 of packed is set.
void TGIFHeader::SaveToStream(TStream* stream) {
    const FormatVersion version = OwnerImage() != nullptr ? OwnerImage()->ImageVersion() : fvUnknown;
    if (version == fvUnknown) RaiseGIFError(gifmsg::UnsupportedVersion);
    PrepareFields();
    stream->WriteBuffer(kSignatureTag, kSignatureTagSize);
    stream->WriteBuffer(version == fv87a ? kVersion87a : kVersion89a, kVersionSize);
    std::array<uint8_t, kScreenDescriptorSize> descriptor{};
    StoreWord(&descriptor[0], screen_.LogicalWidth);
    StoreWord(&descriptor[2], screen_.LogicalHeight);
    descriptor[4] = screen_.ScreenPacked;
    descriptor[5] = screen_.BackgroundIndex;
    descriptor[6] = screen_.PixelAspect;
    stream->WriteBuffer(descriptor.data(), kScreenDescriptorSize);
    if ((screen_.ScreenPacked & kGlobalColorTableFlag) != 0) globalColorMap_->SaveToStream(stream);
}

void TGIFHeader::LoadFromStream(TStream* stream) {
    const int64_t start = stream->Position();
    std::array<char, kSignatureSize> signature{};
    ReadExact(stream, signature.data(), kSignatureSize);
    if (!IsSignature(signature)) {
        // Some writers put a few bytes ahead of the signature; look once more, a
        // little further on. The version bytes are never examined.
        stream->SetPosition(start);
        stream->Seek(kSignatureSlack, soCurrent);
        ReadExact(stream, signature.data(), kSignatureSize);
        if (!IsSignature(signature)) RaiseGIFError(gifmsg::InvalidSignature);
    }
    std::array<uint8_t, kScreenDescriptorSize> descriptor{};
    ReadExact(stream, descriptor.data(), kScreenDescriptorSize);
    screen_.LogicalWidth = LoadWord(&descriptor[0]);
    screen_.LogicalHeight = LoadWord(&descriptor[2]);
    screen_.ScreenPacked = descriptor[4];
    screen_.BackgroundIndex = descriptor[5];
    screen_.PixelAspect = descriptor[6];
    if ((screen_.ScreenPacked & kGlobalColorTableFlag) != 0)
        globalColorMap_->LoadFromStream(stream, 2 << (screen_.ScreenPacked & kColorTableSizeMask));
    else
        globalColorMap_->ResetMap();
}
