#include "gif/image/GIFFrameComposer.h"

#include <algorithm>
#include <bitset>
#include <climits>

#include "gif/image/DrawingLimits.h"
#include "gif/image/GIFImage.h"
#include "gif/model/GIFGraphicControlExtension.h"
#include "gif/model/GIFSubImage.h"
#include "gif/render/PaletteSelection.h"
#include "gif/render/TileWalk.h"

using namespace korvane::win;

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
// given, provides its first content from rect of that canvas. account is the
// image's drawing account, whose limits the buffer keeps to.
std::unique_ptr<TBitmap> MakeBuffer(const TRect& rect, TCanvas* copyFrom, const TDrawingAccount* account) {
    auto buffer = std::make_unique<TBitmap>();
    MakeDrawingBitmap(int64_t{rect.right} - rect.left, int64_t{rect.bottom} - rect.top, [&] {
        buffer->SetHeight(rect.bottom - rect.top);
        buffer->SetWidth(rect.right - rect.left);
    }, account);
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

namespace {
// The disposal methods the animation meets, as the painter collects them.
std::bitset<kDisposalValues> DisposalsOf(const TGIFImage* image, TGIFDrawOptions flags) {
    std::bitset<kDisposalValues> disposals;
    if ((flags & dfClearEachPass) != 0) disposals.set(fdRestoreBackground);
    for (int32_t i = 0; i < image->FrameCount(); ++i) {
        const TGIFGraphicControlExtension* control = image->FrameAt(i)->ControlExtension();
        if (control != nullptr) disposals.set(control->GetDisposalMethod() % kDisposalValues);
    }
    return disposals;
}

struct TBuffersNeeded {
    bool saved = false;
    bool compose = false;
    // Only a restore-previous frame draws in the scratch buffer.
    bool scratch = false;
};

// Whether a frame is played as restoring the previous picture: the painter
// takes the last of its Graphic Control Extensions, where the buffers follow
// the first.
bool AnyFramePlaysRestoringPrevious(const TGIFImage* image) {
    for (int32_t i = 0; i < image->FrameCount(); ++i)
        if (image->FrameAt(i)->Disposal() == fdRestorePrevious) return true;
    return false;
}

TBuffersNeeded BuffersNeeded(const TGIFImage* image, TGIFDrawOptions flags) {
    const std::bitset<kDisposalValues> disposals = DisposalsOf(image, flags);
    TBuffersNeeded needed;
    needed.saved = disposals.test(fdRestoreBackground) && (flags & dfUseTransparency) != 0;
    needed.compose = disposals.test(fdRestoreBackground) || disposals.test(fdRestorePrevious);
    needed.scratch = disposals.test(fdRestorePrevious) || (needed.compose && AnyFramePlaysRestoringPrevious(image));
    return needed;
}

TRect Intersection(const TRect& a, const TRect& b) {
    const TRect r = Rect(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                         std::min(a.bottom, b.bottom));
    return r.left < r.right && r.top < r.bottom ? r : TRect{};
}

bool IsEmptyArea(const TRect& r) { return r.left >= r.right || r.top >= r.bottom; }
}  // namespace

int64_t TGIFFrameComposer::BufferBytes(const TGIFImage* image, int64_t width, int64_t height, TGIFDrawOptions flags) {
    const TBuffersNeeded needed = BuffersNeeded(image, flags);
    const int64_t one = DrawingBitmapBytes(width, height, kDrawingBufferBits);
    const int64_t count = int64_t{needed.saved} + int64_t{needed.compose} + int64_t{needed.compose && needed.scratch};
    return one > INT64_MAX / 3 ? INT64_MAX : one * count;
}

TGIFFrameComposer::TGIFFrameComposer(TGIFImage* image, TCanvas* target, const TRect& rect, TGIFDrawOptions flags)
    : image_(image), target_(target), targetRect_(rect), flags_(flags), fillColor_(FillColorOf(image)) {
    const TBuffersNeeded needed = BuffersNeeded(image, flags_);
    const int64_t width = int64_t{rect.right} - rect.left;
    const int64_t height = int64_t{rect.bottom} - rect.top;
    if (needed.compose) CheckDrawingArea(width, height, image->DrawingAccount().get());
    reservation_ = TDrawingReservation(image->DrawingAccount(), width, height,
                                       BufferBytes(image, width, height, flags_));
    if (needed.saved) savedBackground_ = MakeBuffer(targetRect_, target_, image->DrawingAccount().get());
    if (needed.compose) {
        composeBuffer_ = MakeBuffer(targetRect_, target_, image->DrawingAccount().get());
        composeBuffer_->Canvas()->Brush()->SetColor(fillColor_);
        composeBuffer_->Canvas()->Brush()->SetStyle(bsSolid);
    }
    if (needed.compose && needed.scratch) {
        scratchBuffer_ = MakeBuffer(targetRect_, nullptr, image->DrawingAccount().get());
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
    bool restoreAfter = false;
    const uint8_t current = ComposedAs(currentDisposal);
    const uint8_t previous = ComposedAs(previousDisposal);
    if (current <= fdRestoreBackground) {
        surface = composeBuffer_->Canvas();
        area = WholeArea(composeBuffer_.get());
        restoreAfter = current == fdRestoreBackground;
    } else if (current == fdRestorePrevious) {
        if (KeepsPicture(previous)) {
            surface = target_;
            area = targetRect_;
        } else if (RestoresPicture(previous)) {
            surface = scratchBuffer_->Canvas();
            area = WholeArea(scratchBuffer_.get());
        }
    }

    std::unique_ptr<TPaletteSelection> palette;
    if (surface != nullptr) {
        HPALETTE framePalette = frame->GetFramePalette();
        palette = std::make_unique<TPaletteSelection>(
            surface->Handle(), framePalette != nullptr ? framePalette : SystemPalette16, FALSE);
        RealizePalette(surface->Handle());
    }
    const TRect touched = TouchedArea(index);
    const TPoint targetOrigin = Point(targetRect_.left, targetRect_.top);
    if (clearFirst) {
        RestoreFrameArea(index);
        MarkStale(touched);
    }
    const bool transparent = (flags_ & dfUseTransparency) != 0;
    const bool tile = (flags_ & dfTileArea) != 0;
    if (surface == composeBuffer_->Canvas()) {
        // The target catches up with the buffer where either changed.
        frame->PaintFrame(surface, area, transparent, tile);
        MarkStale(touched);
        target_->SetCopyMode(SRCCOPY);
        CopyStaleAreas(target_, targetOrigin, surface);
        stale_.clear();
    } else if (surface == target_) {
        frame->PaintFrame(surface, area, transparent, tile);
        MarkStale(touched);
    } else if (surface != nullptr) {
        // The scratch buffer holds the buffer's picture where the target is
        // to change; the target equals the buffer everywhere else already.
        MarkStale(touched);
        CopyStaleAreas(surface, Point(0, 0), composeBuffer_->Canvas());
        frame->PaintFrame(surface, area, transparent, tile);
        target_->SetCopyMode(SRCCOPY);
        CopyStaleAreas(target_, targetOrigin, surface);
        stale_.assign(1, touched);
    }
    palette.reset();
    if (restoreAfter) {
        RestoreFrameArea(index);
        MarkStale(touched);
    }
}

// The part of the buffer that drawing or restoring frame index changes: the
// frame's rectangle scaled into it, or all of it when the frame is tiled (its
// copies reach everywhere) or the screen has no extent to scale by.
TRect TGIFFrameComposer::TouchedArea(int32_t index) const {
    const TRect whole = WholeArea(composeBuffer_.get());
    if ((flags_ & dfTileArea) != 0 || image_->GetWidth() <= 0 || image_->GetHeight() <= 0) return whole;
    return Intersection(image_->FrameAt(index)->ScaleFrameRect(whole), whole);
}

void TGIFFrameComposer::MarkStale(const TRect& area) {
    if (IsEmptyArea(area)) return;
    for (const TRect& held : stale_)
        if (held.left <= area.left && held.top <= area.top && held.right >= area.right && held.bottom >= area.bottom)
            return;
    stale_.push_back(area);
}

// Copies the stale areas of source (buffer coordinates) to dest, whose
// buffer origin is destOrigin, and tells dest's listeners once, as one copy
// of the whole would.
void TGIFFrameComposer::CopyStaleAreas(TCanvas* dest, const TPoint& destOrigin, TCanvas* source) {
    HDC to = dest->Handle();
    HDC from = source->Handle();
    dest->Changing();
    for (const TRect& r : stale_) {
        const int width = r.right - r.left;
        const int height = r.bottom - r.top;
        StretchBlt(to, destOrigin.x + r.left, destOrigin.y + r.top, width, height, from, r.left, r.top, width,
                   height, SRCCOPY);
    }
    dest->Changed();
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
