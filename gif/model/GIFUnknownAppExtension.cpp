/*
 * Reads application data into rawBlocks_ one sub-block at a time up to the terminator, and writes
 * them back in the same order.
 */
#include "gif/model/GIFUnknownAppExtension.h"

#include "gif/model/GIFStream.h"

namespace {
std::unique_ptr<TGIFExtension> Create(TGIFSubImage* frame) { return std::make_unique<TGIFUnknownAppExtension>(frame); }
const TGIFExtensionClassInfo kClass{"TGIFUnknownAppExtension", Create, TGIFApplicationExtension::ResolveClass};
}  // namespace

TGIFExtensionClass TGIFUnknownAppExtension::ClassInfo() { return &kClass; }

TGIFUnknownAppExtension::TGIFUnknownAppExtension(TGIFSubImage* frame) : TGIFApplicationExtension(frame) {}

// The data as raw sub-blocks: [size][bytes] ... [0].
void TGIFUnknownAppExtension::WriteAppData(TStream* stream) {
    for (const auto& block : rawBlocks_) block->SaveToStream(stream);
    // Reading stops at the terminator without storing it, so it is added here; with no blocks it
    // is all that is written.
    PutByte(stream, kBlockTerminator);
}

void TGIFUnknownAppExtension::ReadAppData(TStream* stream) {
    // A repeated read replaces the earlier blocks instead of adding to them.
    rawBlocks_.clear();
    uint8_t size = 0;
    // A stream that ends before the terminator just ends the data.
    while (stream->Read(&size, 1) == 1 && size != kBlockTerminator) {
        // The loop has already consumed the size byte, so the block gets it through its
        // constructor.
        auto block = std::make_unique<TGIFBlock>(size);
        block->LoadFromStream(stream);
        rawBlocks_.push_back(std::move(block));
    }
}
