#include "gif/model/GIFImageList.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "gif/convert/ParallelWork.h"
#include "gif/image/GIFImage.h"
#include "gif/image/GIFImageFeatures.h"
#include "gif/model/GIFExtension.h"
#include "gif/model/GIFLimits.h"
#include "gif/model/GIFStream.h"

using namespace korvane::win;

namespace {
constexpr uint8_t kImageSeparatorByte = 0x2C;
constexpr int32_t kPercent = 100;
constexpr const char* kLoadingMessage = "Loading...";
constexpr const char* kSavingMessage = "Saving...";

// Reads up to the first byte that is not 0; false when the stream ends first.
bool SkipZeroBytes(TStream* stream, uint8_t& byte) {
    do {
        if (stream->Read(&byte, 1) != 1) return false;
    } while (byte == 0);
    return true;
}

uint8_t Percent(int64_t part, int64_t whole) {
    return static_cast<uint8_t>(MulDiv(static_cast<int32_t>(part), kPercent, static_cast<int32_t>(whole)));
}
}  // namespace

TGIFSubImage* TGIFImageList::FrameAt(int32_t index) const { return static_cast<TGIFSubImage*>(ItemAt(index)); }

void TGIFImageList::CountReadObject(int64_t cost) {
    if (!reading_) return;
    pixelBytesRead_ += cost;
    CheckObjectReadLimit(pixelBytesRead_, OwnerImage() != nullptr ? &OwnerImage()->Limits() : nullptr);
}

// Blocks up to the Trailer: each run of extensions and the image after it make
// one frame; zero bytes between blocks are passed over.
void TGIFImageList::LoadFromStream(TStream* stream, TObject* parent) {
    auto* image = CheckedCast<TGIFImage>(parent);
    // The count of pixel bytes read lives as long as this read, whichever way it ends.
    struct TReadScope {
        TGIFImageList* list;  // not owned
        TReadScope(TGIFImageList* owner, int64_t streamSize) : list(owner) {
            list->pixelBytesRead_ = 0;
            list->readStreamSize_ = streamSize;
            list->reading_ = true;
        }
        ~TReadScope() {
            list->reading_ = false;
            list->pixelBytesRead_ = 0;
            list->readStreamSize_ = kUnknownStreamSize;
        }
    } scope(this, stream->Size());
    // Nothing that a load does changes the stream's size: it is asked once,
    // not for every frame's progress and pixel data.
    const int64_t streamSize = readStreamSize_;
    uint8_t byte = 0;
    if (!SkipZeroBytes(stream, byte)) return;
    while (byte != kTrailerByte) {
        stream->Seek(-1, soCurrent);
        if (byte != kExtensionIntroducer && byte != kImageSeparatorByte) {
            ReportWarning(svWarning, gifmsg::UnknownBlockType);
            return;  // the trailer check reads the stray byte
        }
        CountReadObject(kFrameReadCost);
        auto frame = std::make_unique<TGIFSubImage>(image);
        frame->LoadFromStream(stream);
        pixelBytesRead_ += frame->IndexDataSize();
        const int32_t index = AppendItem(std::move(frame));
        try {
            image->Progress(this, psRunning, Percent(stream->Position(), streamSize), false, Rect(0, 0, 0, 0),
                            kLoadingMessage);
        } catch (...) {
            DeleteItem(index);
            throw;
        }
        if (!SkipZeroBytes(stream, byte)) return;
    }
    stream->Seek(-1, soCurrent);
}

// Frames are written in order; on a machine of several cores their image data
// are made on all of them, a batch of frames at a time, each into memory of
// its own, and written in order as each frame's turn comes: the same bytes as
// one frame after the other, and a frame that cannot be coded leaves what it
// coded in the stream, and raises, at its turn.
void TGIFImageList::SaveToStream(TStream* stream) {
    Linked(GIFImageFeatures().writeFrames, "Writing GIF images")(*this, stream);
}

void TGIFImageList::WriteFrames(TStream* stream) {
    TGIFImage* image = OwnerImage();
    const int32_t count = ItemCount();
    auto saved = [&](int32_t i) {
        if (image != nullptr)
            image->Progress(this, psRunning, Percent(i + 1, count), false, Rect(0, 0, 0, 0), kSavingMessage);
    };
    int64_t pixels = 0;
    for (int32_t i = 0; i < count; ++i) pixels += FrameAt(i)->IndexDataSize();
    const int32_t workers = WorkersFor(count, pixels);
    if (workers <= 1) {
        for (int32_t i = 0; i < count; ++i) {
            FrameAt(i)->SaveToStream(stream);
            saved(i);
        }
        return;
    }
    constexpr int32_t kFramesPerWorker = 4;
    const int32_t batch = workers * kFramesPerWorker;
    for (int32_t first = 0; first < count; first += batch) {
        const int32_t n = std::min(batch, count - first);
        std::vector<TMemoryStream> data(static_cast<size_t>(n));
        std::vector<std::exception_ptr> failures(static_cast<size_t>(n));
        ForEachInParallel(n, workers, [&](int32_t k) {
            TGIFSubImage* frame = FrameAt(first + k);
            if (frame->IsEmpty()) return;
            try {
                frame->WritePixelData(&data[static_cast<size_t>(k)]);
            } catch (...) {
                failures[static_cast<size_t>(k)] = std::current_exception();
            }
        });
        for (int32_t k = 0; k < n; ++k) {
            FrameAt(first + k)->SaveWithPixelData(stream, data[static_cast<size_t>(k)]);
            if (failures[static_cast<size_t>(k)]) std::rethrow_exception(failures[static_cast<size_t>(k)]);
            saved(first + k);
        }
    }
}
