#include "gif/image/GIFComposedFrames.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

#include "gif/image/DrawingLimits.h"
#include "gif/image/GIFImage.h"
#include "gif/model/GIFSubImage.h"
#include "platform/rtl/SysUtils.h"

using namespace korvane::win;

namespace {
// The backdrop screen is a 24-bit bitmap, the transparent one 32-bit:
// blue, green, red, alpha.
constexpr int kScreenBits = 24;
constexpr int kTransparentScreenBits = 32;
constexpr size_t kBgraBytes = 4;
constexpr uint8_t kOpaque = 255;
constexpr int kTableEntries = 256;

// Disposal values 4 to 7 have no meaning and are composed as "not
// specified", as the painter composes them.
uint8_t ComposedDisposal(uint8_t disposal) {
    return disposal > fdRestorePrevious ? static_cast<uint8_t>(fdUnspecified) : disposal;
}

// The frame's rectangle cut to a screen of width x height; empty when the
// frame lies outside it.
TRect FrameAreaOnScreen(const TGIFSubImage& frame, int32_t width, int32_t height) {
    const int32_t left = std::min<int32_t>(frame.FrameLeft(), width);
    const int32_t top = std::min<int32_t>(frame.FrameTop(), height);
    return Rect(left, top, std::min<int32_t>(left + frame.FrameWidth(), width),
                std::min<int32_t>(top + frame.FrameHeight(), height));
}

size_t AreaBytes(const TRect& area) {
    return static_cast<size_t>(area.right - area.left) * static_cast<size_t>(area.bottom - area.top) * kBgraBytes;
}

uint8_t* PixelAt(TBitmap& screen, int32_t x, int32_t y) {
    return static_cast<uint8_t*>(screen.ScanLine(y)) + static_cast<size_t>(x) * kBgraBytes;
}

// A 32-bit bitmap's rows as they are, alpha included (a bitmap's Assign
// keeps only the colours).
void CopyTransparentScreen(TBitmap& from, TBitmap& to) {
    to.Assign(nullptr);
    to.SetPixelFormat(pf32bit);
    to.SetSize(from.GetWidth(), from.GetHeight());
    for (int32_t y = 0; y < from.GetHeight(); ++y)
        std::memcpy(to.ScanLine(y), from.ScanLine(y), static_cast<size_t>(from.GetWidth()) * kBgraBytes);
}
}  // namespace

namespace {
// The colours a frame's pixels show: its own table, else the global one,
// else, as the image's palette lends them to a frame without either, the
// first frame's own; none when there is nothing to lend.
const TGIFColorMap* ShownColorMap(const TGIFSubImage& frame) {
    const TGIFColorMap* map = frame.EffectiveColorMap();
    if (map != nullptr && map->ColorCount() > 0) return map;
    const TGIFImage* image = frame.OwnerImage();
    if (image == nullptr || image->FrameCount() == 0) return nullptr;
    return image->FrameAt(0)->LocalColorMap();
}
}  // namespace

void PaintFrameWithAlpha(const TGIFSubImage& frame, TBitmap& screen, int32_t left, int32_t top) {
    if (screen.PixelFormat() != pf32bit) RaiseGIFError("A frame is painted with alpha only onto a 32-bit bitmap");
    if (frame.IsEmpty()) return;
    // Blue, green, red, alpha of every index; indices past the table black.
    std::array<std::array<uint8_t, kBgraBytes>, kTableEntries> colors{};
    const TGIFColorMap* map = ShownColorMap(frame);
    const int32_t count = map != nullptr && map->Entries() != nullptr ? map->ColorCount() : 0;
    for (int32_t i = 0; i < kTableEntries; ++i) {
        auto& color = colors[static_cast<size_t>(i)];
        if (i < count) {
            const TGIFColorMap::TGIFColor& entry = map->Entries()[i];
            color = {entry.Blue, entry.Green, entry.Red, kOpaque};
        } else {
            color = {0, 0, 0, kOpaque};
        }
    }
    const int32_t transparent = frame.TransparentIndex();
    const int32_t width = frame.FrameWidth();
    const int32_t firstX = std::max(0, -left);
    const int32_t endX = std::min(width, screen.GetWidth() - left);
    const int32_t firstY = std::max(0, -top);
    const int32_t endY = std::min<int32_t>(frame.FrameHeight(), screen.GetHeight() - top);
    for (int32_t y = firstY; y < endY; ++y) {
        const uint8_t* in = frame.IndexData() + static_cast<size_t>(y) * static_cast<size_t>(width);
        uint8_t* out = firstX < endX ? PixelAt(screen, left + firstX, top + y) : nullptr;
        for (int32_t x = firstX; x < endX; ++x, out += kBgraBytes)
            if (in[x] != transparent) std::memcpy(out, colors[in[x]].data(), kBgraBytes);
    }
}

TGIFComposedFrames::TGIFComposedFrames(TGIFImage& image, ComposedScreen kind)
    : image_(image), composing_(image), previousDisposal_(fdKeep), kind_(kind) {
    const int32_t width = image.GetWidth();
    const int32_t height = image.GetHeight();
    const std::shared_ptr<TDrawingAccount>& account = image.DrawingAccount();
    CheckDrawingArea(width, height, account.get());
    const bool animated = width > 0 && height > 0 && image.FrameCount() > 1;
    if (kind_ == csTransparent) {
        // No painter buffers: the screen itself, and a copy of the area under
        // the largest frame that restores the previous picture.
        restores_ = animated && TGIFFrameComposer::BufferBytes(&image, width, height, dfUseTransparency) > 0;
        size_t underBytes = 0;
        for (int32_t i = 0; restores_ && i < image.FrameCount(); ++i) {
            const TGIFSubImage* frame = image.FrameAt(i);
            if (ComposedDisposal(frame->Disposal()) == fdRestorePrevious)
                underBytes = std::max(underBytes, AreaBytes(FrameAreaOnScreen(*frame, width, height)));
        }
        reservation_ = TDrawingReservation(account, width, height,
                                           DrawingBitmapBytes(width, height, kTransparentScreenBits) +
                                               static_cast<int64_t>(underBytes));
        MakeDrawingBitmap(width, height, [&] {
            screen_.SetPixelFormat(pf32bit);
            screen_.SetSize(width, height);
        }, account.get());
        for (int32_t y = 0; y < height && width > 0; ++y)
            std::memset(screen_.ScanLine(y), 0, static_cast<size_t>(width) * kBgraBytes);
        under_.reserve(underBytes);
        return;
    }
    // The screen and the composer's buffers are counted together, before
    // either is made; the composer then counts its own.
    const int64_t screenBytes = DrawingBitmapBytes(width, height, kScreenBits);
    const int64_t bufferBytes =
        animated ? TGIFFrameComposer::BufferBytes(&image, width, height, dfUseTransparency) : 0;
    CheckDrawingBudget(width, height, bufferBytes > INT64_MAX - screenBytes ? INT64_MAX : screenBytes + bufferBytes,
                       account->Held(), account.get());
    reservation_ = TDrawingReservation(account, width, height, screenBytes);
    MakeDrawingBitmap(width, height, [&] {
        screen_.SetPixelFormat(pf24bit);
        screen_.SetSize(width, height);
    }, account.get());
    screen_.Canvas()->Brush()->SetColor(TGIFFrameComposer::FillColorOf(&image));
    screen_.Canvas()->FillRect(Rect(0, 0, width, height));
    // The painter's buffers copy the screen's first look, as they copy the
    // target's; a still image never has a painter.
    if (animated)
        composer_ = std::make_unique<TGIFFrameComposer>(&image, screen_.Canvas(), Rect(0, 0, width, height),
                                                        dfUseTransparency);
}

bool TGIFComposedFrames::Next() {
    if (ended_) return false;
    const int32_t next = index_ + 1;
    if (kind_ == csTransparent) {
        if (!NextTransparent(next)) {
            ended_ = true;
            return false;
        }
        index_ = next;
        return true;
    }
    const TRect screen = Rect(0, 0, screen_.GetWidth(), screen_.GetHeight());
    if (image_.FrameCount() == 1 && next == 0) {
        // Drawn at once, whatever its screen, as Draw draws a still image.
        image_.FrameAt(0)->PaintFrame(screen_.Canvas(), screen, true, false);
    } else if (composer_ && next < image_.FrameCount() && !image_.FrameAt(next)->IsEmpty()) {
        const uint8_t disposal = image_.FrameAt(next)->Disposal();
        composer_->PaintFrame(next, disposal, previousDisposal_);
        previousDisposal_ = disposal;
    } else {
        ended_ = true;
        return false;
    }
    index_ = next;
    return true;
}

// The same steps as the backdrop screen's, each touching only the frame's
// area: the frame before is disposed of (its area made transparent again, or
// given back what was under it), the area under a frame that restores the
// previous picture is kept, then the frame's opaque pixels are drawn.
bool TGIFComposedFrames::NextTransparent(int32_t next) {
    const int32_t count = image_.FrameCount();
    if (count == 1 && next == 0) {
        // Drawn at once, as Draw draws a still image.
        const TGIFSubImage* frame = image_.FrameAt(0);
        PaintFrameWithAlpha(*frame, screen_, frame->FrameLeft(), frame->FrameTop());
        return true;
    }
    const bool animated = screen_.GetWidth() > 0 && screen_.GetHeight() > 0 && count > 1;
    if (!animated || next >= count || image_.FrameAt(next)->IsEmpty()) return false;
    DisposeTransparent();
    const TGIFSubImage* frame = image_.FrameAt(next);
    if (restores_ && ComposedDisposal(frame->Disposal()) == fdRestorePrevious) {
        const TRect area = FrameAreaOnScreen(*frame, screen_.GetWidth(), screen_.GetHeight());
        const size_t rowBytes = static_cast<size_t>(area.right - area.left) * kBgraBytes;
        under_.resize(AreaBytes(area));
        for (int32_t y = area.top; y < area.bottom && rowBytes > 0; ++y)
            std::memcpy(under_.data() + static_cast<size_t>(y - area.top) * rowBytes, PixelAt(screen_, area.left, y),
                        rowBytes);
    }
    PaintFrameWithAlpha(*frame, screen_, frame->FrameLeft(), frame->FrameTop());
    return true;
}

void TGIFComposedFrames::DisposeTransparent() {
    if (index_ < 0 || !restores_) return;
    const TGIFSubImage* frame = image_.FrameAt(index_);
    const uint8_t disposal = ComposedDisposal(frame->Disposal());
    if (disposal != fdRestoreBackground && disposal != fdRestorePrevious) return;
    const TRect area = FrameAreaOnScreen(*frame, screen_.GetWidth(), screen_.GetHeight());
    const size_t rowBytes = static_cast<size_t>(area.right - area.left) * kBgraBytes;
    for (int32_t y = area.top; y < area.bottom && rowBytes > 0; ++y) {
        uint8_t* row = PixelAt(screen_, area.left, y);
        if (disposal == fdRestoreBackground)
            std::memset(row, 0, rowBytes);
        else
            std::memcpy(row, under_.data() + static_cast<size_t>(y - area.top) * rowBytes, rowBytes);
    }
}

void TGIFImage::ComposeFrame(int32_t index, TBitmap& out, ComposedScreen kind) {
    if (index < 0 || index >= FrameCount())
        RaiseGIFError(Format("Frame index %d is out of range: the image has %d frames", index, FrameCount()));
    TGIFComposedFrames frames(*this, kind);
    while (frames.FrameIndex() < index && frames.Next()) {
    }
    if (kind == csTransparent)
        CopyTransparentScreen(frames.Screen(), out);
    else
        out.Assign(&frames.Screen());
}
