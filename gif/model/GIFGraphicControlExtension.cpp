#include "gif/model/GIFGraphicControlExtension.h"

#include <array>

#include "gif/model/GIFStream.h"
#include "gif/model/GIFSubImage.h"

namespace {
constexpr int kControlBlockSize = 6;
constexpr uint8_t kNewBlockSize = 4;
constexpr uint8_t kNewTerminator = 0;

std::unique_ptr<TGIFExtension> Create(TGIFSubImage* frame) {
    return std::make_unique<TGIFGraphicControlExtension>(frame);
}
const TGIFExtensionClassInfo kClass{"TGIFGraphicControlExtension", Create, ResolveExtensionClassAsSelf};
}  // namespace

TGIFExtensionClass TGIFGraphicControlExtension::ClassInfo() { return &kClass; }

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage* frame)
    : TGIFExtension(frame), block_{kNewBlockSize, 0, 0, 0, kNewTerminator} {
    if (frame != nullptr && frame->ControlExtension() == nullptr) frame->SetControlExtension(this);
}

TGIFGraphicControlExtension::~TGIFGraphicControlExtension() {
    if (OwnerFrame() != nullptr) {
        if (GetTransparentFlag()) OwnerFrame()->SetIsTransparent(false);
        // The check keeps a second control extension from cutting the link to the first when it
        // goes away.
        if (OwnerFrame()->ControlExtension() == this) OwnerFrame()->SetControlExtension(nullptr);
    }
}

void TGIFGraphicControlExtension::SetTransparentFlag(bool value) {
    if (OwnerFrame() != nullptr) OwnerFrame()->SetIsTransparent(value);
    if (value)
        block_.ControlPacked |= kTransparentFlag;
    else
        block_.ControlPacked &= static_cast<uint8_t>(~kTransparentFlag);
}

void TGIFGraphicControlExtension::SetTransparentIndex(uint8_t index) {
    // Without a frame, or with an empty map, the count is 0 and the index is taken unchecked. With
    // 4 colours, index 3 is kept, while 4 brings a warning and becomes 0.
    const int32_t colors = OwnerFrame() != nullptr ? OwnerFrame()->EffectiveColorMap()->ColorCount() : 0;
    if (colors > 0 && index >= colors) {
        ReportWarning(svWarning, gifmsg::InvalidColorIndex);
        index = 0;
    }
    block_.TransparentIndex = index;
}

FrameDisposal TGIFGraphicControlExtension::GetDisposalMethod() const {
    // The method sits in bits 2 to 4: a packed byte of 0x09 gives 0x08 after the mask and 2 after
    // the shift.
    return static_cast<FrameDisposal>((block_.ControlPacked & kDisposalMask) >> kDisposalShift);
}

void TGIFGraphicControlExtension::SetDisposalMethod(FrameDisposal value) {
    // The old bits are cleared first, and the second mask keeps a large value out of the
    // neighbouring bits. Setting 2 on 0x05 leaves 0x01, then adds 0x08 to make 0x09.
    block_.ControlPacked = static_cast<uint8_t>((block_.ControlPacked & ~kDisposalMask) |
                                                ((static_cast<uint8_t>(value) << kDisposalShift) & kDisposalMask));
}

// [0x21][0xF9][block size, 4][packed][delay, 2][transparent index][terminator, 0].
// Block size and terminator are held and written as read, never checked.
void TGIFGraphicControlExtension::SaveToStream(TStream* stream) {
    TGIFExtension::SaveToStream(stream);
    // The block size and terminator as they must be for the four bytes that
    // follow, whatever a damaged file held: a decoder walks the sub-block by
    // the size byte, and a size of 3 (or a terminator that is not 0) would
    // leave a stray byte where the next block's introducer belongs, which
    // giflib refuses as a wrong record type.
    std::array<uint8_t, kControlBlockSize> bytes{kNewBlockSize, block_.ControlPacked, 0, 0, block_.TransparentIndex,
                                                 kNewTerminator};
    StoreWord(&bytes[2], block_.DelayHundredths);
    stream->WriteBuffer(bytes.data(), kControlBlockSize);
}

void TGIFGraphicControlExtension::LoadFromStream(TStream* stream) {
    TGIFExtension::LoadFromStream(stream);
    std::array<uint8_t, kControlBlockSize> bytes{block_.BlockSize, block_.ControlPacked, 0, 0,
                                                 block_.TransparentIndex, block_.Terminator};
    StoreWord(&bytes[2], block_.DelayHundredths);
    // A short block keeps what arrived, over the bytes held before.
    const int32_t got = stream->Read(bytes.data(), kControlBlockSize);
    block_ = TControlBlock{bytes[0], bytes[1], LoadWord(&bytes[2]), bytes[4], bytes[5]};
    if (got < kControlBlockSize) {
        ReportWarning(svWarning, gifmsg::PrematureEnd);
    } else if (GetTransparentFlag() && OwnerFrame() != nullptr) {
        // Told only after a complete block, and only to switch transparency on; a block without
        // the flag leaves the frame's state alone.
        OwnerFrame()->SetIsTransparent(true);
    }
}
