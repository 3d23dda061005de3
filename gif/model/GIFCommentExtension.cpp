#include "gif/model/GIFCommentExtension.h"

#include "gif/model/GIFStream.h"

namespace {
std::unique_ptr<TGIFExtension> Create(TGIFSubImage* frame) { return std::make_unique<TGIFCommentExtension>(frame); }
// Resolving to itself ends the search in FindExtensionClass at once.
const TGIFExtensionClassInfo kClass{"TGIFCommentExtension", Create, ResolveExtensionClassAsSelf};
}  // namespace

TGIFExtensionClass TGIFCommentExtension::ClassInfo() { return &kClass; }

TGIFCommentExtension::TGIFCommentExtension(TGIFSubImage* frame)
    : TGIFExtension(frame), commentLines_(std::make_unique<TStringList>()) {}

// [0x21][0xFE], then the lines as sub-blocks and the terminator. A comment
// without text is written as one sub-block holding a NUL byte (which reads
// back as an empty line): 21 FE 00 makes giflib take the next block for a
// sub-block of the comment.
void TGIFCommentExtension::SaveToStream(TStream* stream) {
    TGIFExtension::SaveToStream(stream);
    bool hasText = false;
    for (int32_t i = 0; i < commentLines_->Count() && !hasText; ++i) hasText = !commentLines_->Get(i).empty();
    if (hasText) {
        WriteTextBlocks(stream, *commentLines_);
        return;
    }
    constexpr uint8_t kNulSubBlock[] = {1, 0, kBlockTerminator};
    stream->WriteBuffer(kNulSubBlock, sizeof kNulSubBlock);
}

void TGIFCommentExtension::LoadFromStream(TStream* stream) {
    // Must run first: it consumes and checks the introducer and label, leaving the stream at the
    // text.
    TGIFExtension::LoadFromStream(stream);
    ReadTextBlocks(stream, *commentLines_);
}
