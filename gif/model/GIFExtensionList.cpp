#include "gif/model/GIFExtensionList.h"

#include "gif/image/GIFImage.h"
#include "gif/model/GIFLimits.h"
#include "gif/model/GIFStream.h"
#include "gif/model/GIFSubImage.h"

namespace {
constexpr uint8_t kImageSeparatorByte = 0x2C;
}  // namespace

TGIFExtension* TGIFExtensionList::ExtensionAt(int32_t index) const {
    return static_cast<TGIFExtension*>(ItemAt(index));
}

// Extensions up to the next Image Separator (0x2C) or Trailer (0x3B); the
// stream is left at the byte that ended the run.
void TGIFExtensionList::LoadFromStream(TStream* stream, TObject* parent) {
    auto* frame = CheckedCast<TGIFSubImage>(parent);
    uint8_t byte = 0;
    if (stream->Read(&byte, 1) != 1) return;
    while (byte != kImageSeparatorByte && byte != kTrailerByte) {
        if (byte != kExtensionIntroducer) {
            ReportWarning(svWarning, gifmsg::InvalidExtensionIntroducer);
            break;
        }
        const TGIFExtensionClass cls = TGIFExtension::FindExtensionClass(stream);
        if (cls == nullptr || cls->create == nullptr) RaiseGIFError(gifmsg::UnknownExtension);
        stream->Seek(-1, soCurrent);
        if (OwnerImage() != nullptr && OwnerImage()->FrameList() != nullptr)
            OwnerImage()->FrameList()->CountReadObject(kExtensionReadCost);
        // Freed by its owner pointer if it fails to load.
        std::unique_ptr<TGIFExtension> extension = cls->create(frame);
        extension->LoadFromStream(stream);
        AppendItem(std::move(extension));
        if (stream->Read(&byte, 1) != 1) return;
    }
    stream->Seek(-1, soCurrent);
}
