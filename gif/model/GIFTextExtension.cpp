/*
 * Moves a text grid and its lines between the stream and an extension object. The 13 fixed bytes
 * pass through a local array to or from block_, and the lines follow from or into textLines_.
 * Loading mirrors saving step by step, so a change to one needs the matching change in the other.
 */
#include "gif/model/GIFTextExtension.h"

#include <array>

#include "gif/model/GIFStream.h"

namespace {
// The size byte plus the 12 bytes it counts: 1 + four 2-byte words + 4 single bytes.
constexpr int kTextBlockSize = 13;
constexpr uint8_t kNewBlockSize = 12;

std::unique_ptr<TGIFExtension> Create(TGIFSubImage* frame) { return std::make_unique<TGIFTextExtension>(frame); }
const TGIFExtensionClassInfo kClass{"TGIFTextExtension", Create, ResolveExtensionClassAsSelf};
}  // namespace

TGIFExtensionClass TGIFTextExtension::ClassInfo() { return &kClass; }

TGIFTextExtension::TGIFTextExtension(TGIFSubImage* frame)
    : TGIFExtension(frame), block_{kNewBlockSize, 0, 0, 0, 0, 0, 0, 0, 0}, textLines_(std::make_unique<TStringList>()) {}

// [0x21][0x01][block size, 12][grid left, 2][grid top, 2][grid width, 2]
// [grid height, 2][cell width][cell height][foreground][background], then the
// text as sub-blocks and the terminator.
void TGIFTextExtension::SaveToStream(TStream* stream) {
    TGIFExtension::SaveToStream(stream);
    std::array<uint8_t, kTextBlockSize> bytes{};
    bytes[0] = block_.BlockSize;
    // Fields are placed one by one because the struct may have padding after BlockSize, which the
    // stream does not.
    StoreWord(&bytes[1], block_.GridLeft);
    StoreWord(&bytes[3], block_.GridTop);
    StoreWord(&bytes[5], block_.GridWidth);
    StoreWord(&bytes[7], block_.GridHeight);
    bytes[9] = block_.CharCellWidth;
    bytes[10] = block_.CharCellHeight;
    bytes[11] = block_.TextForeground;
    bytes[12] = block_.TextBackground;
    stream->WriteBuffer(bytes.data(), kTextBlockSize);
    WriteTextBlocks(stream, *textLines_);
}

void TGIFTextExtension::LoadFromStream(TStream* stream) {
    TGIFExtension::LoadFromStream(stream);
    std::array<uint8_t, kTextBlockSize> bytes{};
    ReadExact(stream, bytes.data(), kTextBlockSize);
    // The initializers are positional, so their order must follow the declaration of TTextBlock.
    block_ = TTextBlock{bytes[0],  LoadWord(&bytes[1]), LoadWord(&bytes[3]), LoadWord(&bytes[5]), LoadWord(&bytes[7]),
                        bytes[9], bytes[10],           bytes[11],           bytes[12]};
    ReadTextBlocks(stream, *textLines_);
}
