#include "gif/model/GIFUnknownExtension.h"

#include "gif/model/GIFApplicationExtension.h"
#include "gif/model/GIFStream.h"

namespace {
std::unique_ptr<TGIFExtension> Create(TGIFSubImage* frame) { return std::make_unique<TGIFUnknownExtension>(frame); }
const TGIFExtensionClassInfo kClass{"TGIFUnknownExtension", Create, ResolveExtensionClassAsSelf};
}  // namespace

TGIFExtensionClass TGIFUnknownExtension::ClassInfo() { return &kClass; }

TGIFUnknownExtension::TGIFUnknownExtension(TGIFSubImage* frame) : TGIFExtension(frame) {}

// [0x21][label], then raw sub-blocks [size][bytes] ... [0]. A short Application
// Extension is [0x21][0xFF][block size, below 10][that many bytes] and its data
// sub-blocks: its head has the shape of a sub-block, so it is held as the first.
void TGIFUnknownExtension::SaveToStream(TStream* stream) {
    TGIFExtension::SaveToStream(stream);
    for (const auto& block : rawBlocks_) block->SaveToStream(stream);
    PutByte(stream, kBlockTerminator);
}

void TGIFUnknownExtension::LoadFromStream(TStream* stream) {
    // The label is whatever the block says: there is no class label to check it against.
    label_ = ReadIntroducer(stream);
    // The only registered label that reaches this class is that of an
    // Application Extension too short for its identifier.
    ReportWarning(svWarning, label_ == kApplicationLabel ? gifmsg::UnsupportedAppBlockSize : gifmsg::UnknownExtension);
    rawBlocks_.clear();
    uint8_t size = 0;
    // As for a comment: a stream that ends before the terminator just ends the blocks.
    while (stream->Read(&size, 1) == 1 && size != kBlockTerminator) {
        auto block = std::make_unique<TGIFBlock>(size);
        block->LoadFromStream(stream);
        rawBlocks_.push_back(std::move(block));
    }
}
