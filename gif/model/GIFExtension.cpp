#include "gif/model/GIFExtension.h"

#include <array>

#include "gif/model/GIFExtensionList.h"
#include "gif/model/GIFExtensionRegistry.h"
#include "gif/model/GIFStream.h"
#include "gif/model/GIFSubImage.h"
#include "gif/model/GIFUnknownExtension.h"

namespace {
const TGIFExtensionClassInfo kExtensionClass{"TGIFExtension", nullptr, ResolveExtensionClassAsSelf};
}  // namespace

TGIFExtensionClass ResolveExtensionClassAsSelf(TGIFExtensionClass self, TStream*) { return self; }

TGIFExtension::TGIFExtension(TGIFSubImage* frame)
    : TGIFItem(frame != nullptr ? frame->OwnerImage() : nullptr), ownerFrame_(frame) {}

TGIFExtension::~TGIFExtension() {
    if (ownerFrame_ != nullptr && ownerFrame_->ExtensionsIfAny() != nullptr) ownerFrame_->ExtensionsIfAny()->RemoveItem(this);
}

TGIFExtensionClass TGIFExtension::ClassInfo() { return &kExtensionClass; }

// Every extension: [0x21][label][body of the label].
void TGIFExtension::SaveToStream(TStream* stream) {
    PutByte(stream, kExtensionIntroducer);
    PutByte(stream, ExtensionLabel());
}

void TGIFExtension::LoadFromStream(TStream* stream) {
    if (ReadIntroducer(stream) != ExtensionLabel()) RaiseGIFError(gifmsg::ExtensionLabelMismatch);
}

uint8_t TGIFExtension::ReadIntroducer(TStream* stream) {
    std::array<uint8_t, 2> head{};
    ReadExact(stream, head.data(), static_cast<int32_t>(head.size()));
    if (head[0] != kExtensionIntroducer) RaiseGIFError(gifmsg::InvalidExtensionIntroducer);
    return head[1];
}

TGIFExtensionClass TGIFExtension::FindExtensionClass(TStream* stream) {
    const int64_t start = stream->Position();
    uint8_t label = 0;
    TGIFExtensionClass candidate = nullptr;
    if (stream->Read(&label, 1) == 1) {
        candidate = LabelRegistry().LookupLabel(label);
        // Any extension can be passed over by its sub-blocks: one of a label
        // nobody registered is kept raw instead of failing the load.
        if (candidate == nullptr) candidate = TGIFUnknownExtension::ClassInfo();
        // Each class may name a more specific one by reading on; the search ends
        // when a class answers with itself (or nobody can read the block).
        while (candidate != nullptr) {
            const TGIFExtensionClass answer = candidate->resolveClass(candidate, stream);
            if (answer == candidate) break;
            candidate = answer;
        }
    }
    stream->SetPosition(start);
    return candidate;
}
