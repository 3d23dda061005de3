#include "gif/image/GIFFrameComposer.h"

#include <bitset>

#include "gif/image/DrawingLimits.h"
#include "gif/image/GIFImage.h"
#include "gif/model/GIFGraphicControlExtension.h"
#include "gif/model/GIFSubImage.h"
#include "gif/render/PaletteSelection.h"
#include "gif/render/TileWalk.h"

namespace {
// Disposal methods are three bits wide; 4 to 7 have no meaning but are kept.
constexpr int kDisposalValues = 8;

// How a disposal value is composed: the values without meaning as "not
// specified", the way other decoders show such frames.
uint8_t ComposedAs(uint8_t disposal) {
    return disposal > fdRestorePrevious ? static_cast<uint8_t>(fdUnspecified) : disposal;
}

bool KeepsPicture(uint8_t disposal) { return disposal == fdUnspecified || disposal == fdKeep; }
bool RestoresPicture(uint8_t disposal) { return disposal == fdRestoreBackground || disposal == fdRestorePrevious; }

TRect WholeArea(TBitmap* bitmap) { return Rect(0, 0, bitmap->GetWidth(), bitmap->GetHeight()); }

// A bitmap the size of rect whose canvas copies with SRCCOPY; copyFrom, when
// given, provides its first content from rect of that canvas.
std::unique_ptr<TBitmap> MakeBuffer(const TRect& rect, TCanvas* copyFrom) {
    auto buffer = std::make_unique<TBitmap>();
    MakeDrawingBitmap(int64_t{rect.right} - rect.left, int64_t{rect.bottom} - rect.top, [&] {
        buffer->SetHeight(rect.bottom - rect.top);
        buffer->SetWidth(rect.right - rect.left);
    });
    buffer->Canvas()->SetCopyMode(SRCCOPY);
    if (copyFrom != nullptr) buffer->Canvas()->CopyRect(WholeArea(buffer.get()), copyFrom, rect);
    return buffer;
}

// Calls fn(tile) for every tile of the frame's size, starting at the frame's
// place and repeating at the logical screen's size until area's right and
// bottom edges, cut to its copy of the screen, where it reaches into area. A
// screen without extent yields the first tile only.
template <class Fn>
void ForEachFrameTile(TGIFSubImage* frame, int32_t screenWidth, int32_t screenHeight, const TRect& area, Fn fn) {
    ForEachVisibleTile(TTileAxis{frame->FrameLeft(), screenWidth, area.right, frame->FrameWidth(), area.left,
                                 area.right, frame->FrameLeft()},
                       TTileAxis{frame->FrameTop(), screenHeight, area.bottom, frame->FrameHeight(), area.top,
                                 area.bottom, frame->FrameTop()},
                       [&](const TRect& tile, LONG, LONG) { fn(tile); });
}
}  // namespace

TColor TGIFFrameComposer::FillColorOf(TGIFImage* image) {
    if (image->BackdropColor != clNone) return static_cast<TColor>(ColorToRGB(image->BackdropColor));
    if (image->GlobalColorTable()->ColorCount() > 0) return image->BackgroundColor();
    return static_cast<TColor>(ColorToRGB(clWindow));
}

TGIFFrameComposer::TGIFFrameComposer(TGIFImage* image, TCanvas* target, const TRect& rect, TGIFDrawOptions flags)
    : image_(image), target_(target), targetRect_(rect), flags_(flags), fillColor_(FillColorOf(image)) {
    std::bitset<kDisposalValues> disposals;
    if ((flags_ & dfClearEachPass) != 0) disposals.set(fdRestoreBackground);
    for (int32_t i = 0; i < image->FrameCount(); ++i) {
        const TGIFGraphicControlExtension* control = image->FrameAt(i)->ControlExtension();
        if (control != nullptr) disposals.set(control->GetDisposalMethod() % kDisposalValues);
    }
    if (disposals.test(fdRestoreBackground) && (flags_ & dfUseTransparency) != 0)
        savedBackground_ = MakeBuffer(targetRect_, target_);
    if (disposals.test(fdRestoreBackground) || disposals.test(fdRestorePrevious)) {
        composeBuffer_ = MakeBuffer(targetRect_, target_);
        composeBuffer_->Canvas()->Brush()->SetColor(fillColor_);
        composeBuffer_->Canvas()->Brush()->SetStyle(bsSolid);
        scratchBuffer_ = MakeBuffer(targetRect_, nullptr);
        scratchBuffer_->Canvas()->Brush()->SetColor(fillColor_);
        scratchBuffer_->Canvas()->Brush()->SetStyle(bsSolid);
    }
}

void TGIFFrameComposer::PaintFrame(int32_t index, uint8_t current, uint8_t previous) {
    if (composeBuffer_) {
        ComposeFrame(index, current, previous);
        return;
    }
    image_->FrameAt(index)->PaintFrame(target_, targetRect_, (flags_ & dfUseTransparency) != 0,
                                       (flags_ & dfTileArea) != 0);
}

void TGIFFrameComposer::ComposeFrame(int32_t index, uint8_t currentDisposal, uint8_t previousDisposal) {
    TGIFSubImage* frame = image_->FrameAt(index);
    const bool clearFirst = (flags_ & dfClearEachPass) != 0 && index == 0;

    // Where the frame is drawn. A restore-previous frame never enters the
    // compose buffer: after a kept frame the target equals the buffer, so the
    // frame goes straight onto the target and the next frame's copy of the
    // buffer wipes it; after a restored frame the picture is rebuilt in the
    // scratch buffer so that the frame before vanishes.
    TCanvas* surface = nullptr;
    TRect area{};
    bool copyToTarget = false;
    bool fillScratch = false;
    bool restoreAfter = false;
    const uint8_t current = ComposedAs(currentDisposal);
    const uint8_t previous = ComposedAs(previousDisposal);
    if (current <= fdRestoreBackground) {
        surface = composeBuffer_->Canvas();
        area = WholeArea(composeBuffer_.get());
        copyToTarget = true;
        restoreAfter = current == fdRestoreBackground;
    } else if (current == fdRestorePrevious) {
        if (KeepsPicture(previous)) {
            surface = target_;
            area = targetRect_;
        } else if (RestoresPicture(previous)) {
            surface = scratchBuffer_->Canvas();
            area = WholeArea(scratchBuffer_.get());
            copyToTarget = true;
            fillScratch = true;
        }
    }

    std::unique_ptr<TPaletteSelection> palette;
    if (surface != nullptr) {
        HPALETTE framePalette = frame->GetFramePalette();
        palette = std::make_unique<TPaletteSelection>(
            surface->Handle(), framePalette != nullptr ? framePalette : SystemPalette16, FALSE);
        RealizePalette(surface->Handle());
    }
    if (clearFirst) RestoreFrameArea(index);
    if (fillScratch)
        scratchBuffer_->Canvas()->CopyRect(WholeArea(scratchBuffer_.get()), composeBuffer_->Canvas(),
                                           WholeArea(composeBuffer_.get()));
    if (surface != nullptr)
        frame->PaintFrame(surface, area, (flags_ & dfUseTransparency) != 0, (flags_ & dfTileArea) != 0);
    if (copyToTarget) {
        target_->SetCopyMode(SRCCOPY);
        target_->CopyRect(targetRect_, surface, area);
    }
    palette.reset();
    if (restoreAfter) RestoreFrameArea(index);
}

// Returns the frame's area of the compose buffer to the background. Buffer
// coordinates: the origin is the target rectangle's top-left corner.
void TGIFFrameComposer::RestoreFrameArea(int32_t index) {
    TGIFSubImage* frame = image_->FrameAt(index);
    const int32_t screenWidth = image_->GetWidth();
    const int32_t screenHeight = image_->GetHeight();
    TCanvas* compose = composeBuffer_->Canvas();
    const TRect buffer = WholeArea(composeBuffer_.get());
    const bool tile = (flags_ & dfTileArea) != 0;

    if ((flags_ & dfUseTransparency) != 0 && savedBackground_) {
        TCanvas* saved = savedBackground_->Canvas();
        if (tile) {
            ForEachFrameTile(frame, screenWidth, screenHeight, buffer,
                             [&](const TRect& tileRect) { compose->CopyRect(tileRect, saved, tileRect); });
        } else {
            const TRect scaled = frame->ScaleFrameRect(buffer);
            compose->CopyRect(scaled, saved, scaled);
        }
        return;
    }
    compose->Brush()->SetColor(fillColor_);
    compose->Brush()->SetStyle(bsSolid);
    if (tile && frame->FrameWidth() != screenWidth && frame->FrameHeight() != screenHeight) {
        ForEachFrameTile(frame, screenWidth, screenHeight, buffer,
                         [&](const TRect& tileRect) { compose->FillRect(tileRect); });
    } else {
        compose->FillRect(frame->ScaleFrameRect(buffer));
    }
}
