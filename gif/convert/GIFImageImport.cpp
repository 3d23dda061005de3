// Images made from other pictures: a frame-by-frame copy of another GIF image,
// or any graphic as the single frame; frames added to an image.
#include "gif/convert/GIFImport.h"
#include "gif/image/GIFImage.h"
#include "gif/model/GIFSubImage.h"

using namespace korvane::win;

namespace {
constexpr uint8_t kPercentDone = 100;
}  // namespace

// Assign of another picture (installed through GIFImageFeatures.h, so that
// only programs that copy or convert pictures link it).
void TGIFImage::ImportGraphic(TPersistent* source) {
    if (source == this) return;
    if (source == nullptr) {
        ClearImage();
        return;
    }
    if (auto* image = dynamic_cast<TGIFImage*>(source)) {
        AssignImage(image);
        return;
    }
    ClearImage();
    auto frame = std::make_unique<TGIFSubImage>(this);
    try {
        frame->Assign(source);
    } catch (const EConvertError&) {
        // Not a picture a frame can take: the platform's own answer.
        frame.reset();
        TGraphic::Assign(source);
        return;
    }
    AddFrame(std::move(frame));
}

void TGIFImage::AssignImage(TGIFImage* source) {
    ClearImage();
    // The copy reports to the source's handlers while it runs, and keeps none.
    struct THandlersHold {
        TGIFImage& image;
        ~THandlersHold() {
            image.OnProgress = nullptr;
            image.WarningHandler = nullptr;
        }
    } hold{*this};
    OnProgress = source->OnProgress;
    WarningHandler = source->WarningHandler;
    Progress(this, psStarting, 0, false, Rect(0, 0, 0, 0), kCopyingMessage);
    try {
        imageHeader_->Assign(source->ImageHeader());
        PainterPriority = source->PainterPriority;
        BackdropColor = source->BackdropColor;
        DrawFlags = source->DrawFlags;
        ReductionSetting = source->ReductionSetting;
        DitherSetting = source->DitherSetting;
        ReductionQuality = source->ReductionQuality;
        ReductionColors = source->ReductionColors;
        WarningHandler = source->WarningHandler;
        StartHandler = source->StartHandler;
        BeforeFrameHandler = source->BeforeFrameHandler;
        AfterFrameHandler = source->AfterFrameHandler;
        RepeatHandler = source->RepeatHandler;
        FinishHandler = source->FinishHandler;
        const int32_t count = source->FrameCount();
        for (int32_t i = 0; i < count; ++i) {
            auto frame = std::make_unique<TGIFSubImage>(this);
            frame->Assign(source->FrameAt(i));
            AddFrame(std::move(frame));
            Progress(this, psRunning, static_cast<uint8_t>(MulDiv(i + 1, kPercentDone, count)), false, Rect(0, 0, 0, 0),
                     kCopyingMessage);
        }
    } catch (...) {
        Progress(this, psEnding, 0, false, Rect(0, 0, 0, 0), kCopyingMessage);
        throw;
    }
    Progress(this, psEnding, kPercentDone, false, Rect(0, 0, 0, 0), kCopyingMessage);
}

int32_t TGIFImage::AddFrame(TPersistent* source) {
    if (auto* frame = dynamic_cast<TGIFSubImage*>(source)) {
        // A frame made for this image and held by no list is taken over; any
        // other frame still belongs to someone and is copied.
        if (frame->OwnerImage() == this && frameList_->IndexOfItem(frame) < 0)
            return AddFrame(std::unique_ptr<TGIFSubImage>(frame));
        auto copy = std::make_unique<TGIFSubImage>(this);
        copy->Assign(frame);
        return AddFrame(std::move(copy));
    }
    if (auto* graphic = dynamic_cast<TGraphic*>(source)) {
        auto frame = std::make_unique<TGIFSubImage>(this);
        frame->Assign(graphic);
        return AddFrame(std::move(frame));
    }
    RaiseGIFError(gifmsg::UnsupportedObjectType);
}

int32_t TGIFImage::AddFrame(std::unique_ptr<TGIFSubImage> frame) {
    CheckNotComposing();
    const int32_t index = frameList_->AppendItem(std::move(frame));
    ReleaseCachedBitmap();
    Changed(this);
    return index;
}
