// The image on the clipboard: its composed first frame as a bitmap, and its
// whole GIF stream as a memory block of the "GIF Image" format.
#include <cstring>

#include "gif/image/GIFImage.h"
#include "gif/image/GIFPainter.h"
#include "gif/model/GIFTypes.h"
#include "platform/vcl/Picture.h"

using namespace korvane::win;

namespace {
constexpr const char* kStoreFailed = "Failed to store GIF on clipboard";
constexpr const char* kUnsupportedFormat = "Unsupported clipboard format";

// Unlocks a global memory block on every way out.
class TGlobalLock {
public:
    explicit TGlobalLock(HGLOBAL block) : block_(block), address_(GlobalLock(block)) {}
    ~TGlobalLock() { GlobalUnlock(block_); }
    TGlobalLock(const TGlobalLock&) = delete;
    TGlobalLock& operator=(const TGlobalLock&) = delete;
    void* Address() const { return address_; }

private:
    HGLOBAL block_;
    void* address_;
};
}  // namespace

void TGIFImage::CopyToClipboardFormat(WORD& format, HANDLE& data, HPALETTE& palette) {
    if (GetEmpty()) return;
    TMemoryStream stream;
    SaveToStream(&stream);
    // A running painter composes the animation into the cached bitmap, which
    // then holds some later frame: the first frame is composed afresh from the
    // stream instead, without touching what the painter uses.
    bool painting = ActivePainter != nullptr;
    {
        const TThreadList::Locked list(*painterList_);
        painting = painting || list->Count() > 0;
    }
    if (painting) {
        TGIFImage still;
        still.DrawFlags = DrawFlags;
        stream.SetPosition(0);
        still.LoadFromStream(&stream);
        still.ImageBitmap()->SaveToClipboardFormat(format, data, palette);
    } else {
        ImageBitmap()->SaveToClipboardFormat(format, data, palette);
    }
    // The bitmap and palette are the caller's only when this succeeds.
    try {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<size_t>(stream.Size()));
        // Without memory for the stream only the bitmap is offered.
        if (block == nullptr) return;
        try {
            {
                TGlobalLock lock(block);
                if (lock.Address() == nullptr && stream.Size() > 0) RaiseGIFError(kStoreFailed);
                if (stream.Size() > 0) std::memcpy(lock.Address(), stream.Memory(), static_cast<size_t>(stream.Size()));
            }
            if (SetClipboardData(GifClipboardFormat(), block) == nullptr) RaiseGIFError(kStoreFailed);
        } catch (...) {
            GlobalFree(block);
            throw;
        }
    } catch (...) {
        if (data != nullptr) DeleteObject(HandleCast<HGDIOBJ>(data));
        if (palette != nullptr) DeleteObject(palette);
        data = nullptr;
        palette = nullptr;
        throw;
    }
}

void TGIFImage::PasteFromClipboardFormat(WORD format, HANDLE data, HPALETTE palette) {
    if (data == nullptr) data = GetClipboardData(format);
    if (data != nullptr && format == GifClipboardFormat()) {
        auto* block = HandleCast<HGLOBAL>(data);
        TMemoryStream stream;
        {
            const size_t size = GlobalSize(block);
            TGlobalLock lock(block);
            if (size > 0 && lock.Address() != nullptr)
                stream.WriteBuffer(lock.Address(), static_cast<int32_t>(size));
        }
        stream.SetPosition(0);
        LoadFromStream(&stream);
        return;
    }
    if (data != nullptr && format == CF_BITMAP) {
        TBitmap bitmap;
        bitmap.LoadFromClipboardFormat(format, data, palette);
        Assign(&bitmap);
        return;
    }
    RaiseGIFError(kUnsupportedFormat);
}
