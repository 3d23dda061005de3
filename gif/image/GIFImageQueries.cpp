// Questions a caller asks of a loaded image without walking the model: its
// loop count, its comments, whether another image stores the same bytes.
#include <cstring>
#include <utility>

#include "gif/image/GIFImage.h"
#include "gif/model/GIFAppExtNSLoop.h"
#include "gif/model/GIFCommentExtension.h"
#include "gif/model/GIFExtensionList.h"
#include "gif/model/GIFSubImage.h"
#include "platform/rtl/Classes.h"

namespace {
// Calls fn(extension) for every extension of every frame, in file order.
template <class Fn>
void ForEachExtension(const TGIFImage& image, Fn fn) {
    for (int32_t i = 0; i < image.FrameCount(); ++i) {
        const TGIFExtensionList* extensions = image.FrameAt(i)->ExtensionsIfAny();
        if (extensions == nullptr) continue;
        for (int32_t j = 0; j < extensions->ItemCount(); ++j)
            if (!fn(extensions->ExtensionAt(j))) return;
    }
}

// Holds the image's progress handler back while it lives: a comparison that
// saves the image is no save the caller asked for.
class TProgressSilence {
public:
    explicit TProgressSilence(TGIFImage& image) : image_(image), held_(std::exchange(image.OnProgress, nullptr)) {}
    ~TProgressSilence() { image_.OnProgress = std::move(held_); }
    TProgressSilence(const TProgressSilence&) = delete;
    TProgressSilence& operator=(const TProgressSilence&) = delete;

private:
    TGIFImage& image_;
    TProgressEvent held_;
};

void SaveSilently(TGIFImage& image, TMemoryStream& stream) {
    const TProgressSilence silence(image);
    image.SaveToStream(&stream);
}
}  // namespace

std::optional<int32_t> TGIFImage::LoopCount() const {
    std::optional<int32_t> count;
    ForEachExtension(*this, [&](TGIFExtension* extension) {
        auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(extension);
        if (loop != nullptr) count = loop->LoopCount();
        return loop == nullptr;
    });
    return count;
}

void TGIFImage::SetLoopCount(std::optional<int32_t> count) {
    if (count && (*count < 0 || *count > UINT16_MAX))
        RaiseGIFError(Format("Loop count %d is out of range (0 to 65535)", *count));
    if (!count) {
        for (int32_t i = 0; i < FrameCount(); ++i) {
            TGIFExtensionList* extensions = FrameAt(i)->ExtensionsIfAny();
            for (int32_t j = extensions != nullptr ? extensions->ItemCount() - 1 : -1; j >= 0; --j)
                if (dynamic_cast<TGIFAppExtNSLoop*>(extensions->ExtensionAt(j)) != nullptr) extensions->DeleteItem(j);
        }
        return;
    }
    if (GetEmpty()) RaiseGIFError("An image without frames cannot hold a loop count");
    TGIFAppExtNSLoop* first = nullptr;
    ForEachExtension(*this, [&](TGIFExtension* extension) {
        first = dynamic_cast<TGIFAppExtNSLoop*>(extension);
        return first == nullptr;
    });
    if (first == nullptr) {
        // Players look for it in front of the first frame.
        auto loop = std::make_unique<TGIFAppExtNSLoop>(FrameAt(0));
        first = loop.get();
        FrameAt(0)->Extensions()->AppendItem(std::move(loop));
    }
    first->SetLoopCount(static_cast<uint16_t>(*count));
}

std::vector<std::string> TGIFImage::Comments() const {
    std::vector<std::string> comments;
    ForEachExtension(*this, [&](TGIFExtension* extension) {
        if (auto* comment = dynamic_cast<TGIFCommentExtension*>(extension)) {
            // Each line is one sub-block of the comment's text.
            std::string text;
            const TStringList* lines = comment->CommentLines();
            for (int32_t i = 0; i < lines->Count(); ++i) text += lines->Get(i);
            comments.push_back(std::move(text));
        }
        return true;
    });
    return comments;
}

bool TGIFImage::StoresSameBytes(TGraphic* other) {
    if (other == this) return true;
    auto* image = dynamic_cast<TGIFImage*>(other);
    if (image == nullptr) return false;
    if (GetEmpty() || image->GetEmpty()) return GetEmpty() && image->GetEmpty();
    TMemoryStream mine;
    TMemoryStream theirs;
    SaveSilently(*this, mine);
    SaveSilently(*image, theirs);
    return mine.Size() == theirs.Size() &&
           std::memcmp(mine.Memory(), theirs.Memory(), static_cast<size_t>(mine.Size())) == 0;
}
