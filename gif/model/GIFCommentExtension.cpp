/*
 * Stores a comment as a list of lines, written as text sub-blocks behind the extension head.
 */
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

// [0x21][0xFE], then the lines as sub-blocks and the terminator.
void TGIFCommentExtension::SaveToStream(TStream* stream) {
    TGIFExtension::SaveToStream(stream);
    WriteTextBlocks(stream, *commentLines_);
}

void TGIFCommentExtension::LoadFromStream(TStream* stream) {
    // Must run first: it consumes and checks the introducer and label, leaving the stream at the
    // text.
    TGIFExtension::LoadFromStream(stream);
    ReadTextBlocks(stream, *commentLines_);
}
