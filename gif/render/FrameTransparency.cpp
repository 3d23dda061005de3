// Pixels of frames turned into transparency, the way the optimiser uses it.
#include "gif/render/FrameTransparency.h"

#include <algorithm>
#include <unordered_map>

#include "gif/image/GIFImage.h"
#include "gif/model/GIFExtensionList.h"
#include "gif/model/GIFGraphicControlExtension.h"
#include "gif/model/GIFSubImage.h"

using namespace korvane::win;

namespace {

// Largest left or top a frame can have, since GIF stores positions as unsigned 16-bit numbers.
// TrimTransparentBorder leaves a frame alone rather than move it past this.
constexpr int32_t kMaxFrameCoordinate = 65535;

// Both ends are inclusive. An empty range (top > bottom) answers true, so a caller has to rule
// that out itself.
bool ColumnIs(const TGIFSubImage& frame, int32_t x, int32_t top, int32_t bottom, uint8_t value) {
    const uint8_t* pixels = frame.IndexData();
    const int32_t width = frame.FrameWidth();
    for (int32_t y = top; y <= bottom; ++y)
        if (pixels[static_cast<size_t>(y) * width + x] != value) return false;
    return true;
}

// left and right are inclusive, hence the end pointer at right + 1. The row offset is computed as
// size_t so that a large frame cannot overflow 32 bits.
bool RowIs(const TGIFSubImage& frame, int32_t y, int32_t left, int32_t right, uint8_t value) {
    const uint8_t* row = frame.IndexData() + static_cast<size_t>(y) * frame.FrameWidth();
    return std::all_of(row + left, row + right + 1, [value](uint8_t v) { return v == value; });
}

// Only the two restoring disposals take a frame's pixels away again. A frame without a control
// extension asks for neither, so it counts as staying.
bool StaysOnScreen(const TGIFSubImage& frame) {
    const TGIFGraphicControlExtension* control = frame.ControlExtension();
    if (control == nullptr) return true;
    const FrameDisposal disposal = control->GetDisposalMethod();
    return disposal != fdRestoreBackground && disposal != fdRestorePrevious;
}

// Packs a colour as 0x00RRGGBB so that entries of different tables compare as one number: red 255,
// green 128, blue 0 gives 0xFF8000.
uint32_t RgbOf(const TGIFColorMap::TGIFColor& c) {
    return uint32_t{c.Red} << 16 | uint32_t{c.Green} << 8 | uint32_t{c.Blue};
}

// Makes the pixels of frame inside r (screen coordinates) for which
// showsAlready(x, y, index, map) holds transparent, giving the frame a
// transparent colour when it needs one and there is room.
template <typename ShowsAlready>
void HideWhere(TGIFSubImage* frame, const TRect& r, TGIFSubImage* lender, ShowsAlready showsAlready) {
    const TRect a = frame->FrameBoundsRect();
    // The flag alone is not enough, because the index is read from the control extension.
    bool wasTransparent = frame->IsTransparent() && frame->ControlExtension() != nullptr;
    bool needIndex = false;
    uint8_t t = 0;
    if (wasTransparent) {
        t = frame->ControlExtension()->GetTransparentIndex();
        // A transparent index past the colour map (its colour dropped as
        // unused) cannot be written for the pixels hidden now. When no pixel
        // uses it the frame is as good as opaque and gets an index of its
        // own; pixels that do use it are left as they are.
        if (t >= frame->EffectiveColorMap()->ColorCount()) {
            if (ContainsIndex(frame->IndexData(), t, frame->IndexDataSize())) return;
            wasTransparent = false;
        }
    }
    if (!wasTransparent) {
        // Room is checked before any pixel is touched, so a frame whose table is full is left
        // exactly as it was.
        if (!CanAddTransparentColor(frame)) return;
        needIndex = true;
    }
    TGIFColorMap* frameMap = frame->EffectiveColorMap();
    bool chosen = false;
    // r must lie inside the frame's bounds, as nothing is clipped here. Both callers pass an
    // intersection with those bounds.
    for (LONG y = r.top; y < r.bottom; ++y) {
        // r is in screen coordinates and the pixels are in frame coordinates. With the frame at
        // left 10 and r.left 12, each row starts at column 2.
        uint8_t* f = frame->IndexData() + static_cast<size_t>(y - a.top) * frame->FrameWidth() + (r.left - a.left);
        for (LONG x = r.left; x < r.right; ++x, ++f) {
            // While an index is still needed, t is only a placeholder 0, and comparing against it
            // would skip genuine pixels of index 0.
            if (!needIndex && *f == t) continue;
            if (!showsAlready(x, y, *f, *frameMap)) continue;
            // The index is chosen at the first pixel that qualifies, so a frame with nothing to
            // hide does not add a colour to its table.
            if (needIndex) {
                t = ChooseTransparentIndex(frame, lender);
                needIndex = false;
                chosen = true;
                // The map may have grown and moved its entries.
                frameMap = frame->EffectiveColorMap();
            }
            *f = t;
        }
    }
    // The control extension is touched only when an index was really chosen. This also covers the
    // frame whose old index lay past the map: its existing extension is given the new index.
    if (!wasTransparent && chosen) {
        TGIFGraphicControlExtension* control = frame->ControlExtension();
        if (control == nullptr) {
            auto created = std::make_unique<TGIFGraphicControlExtension>(frame);
            // The raw pointer is taken before the move, because created is empty afterwards.
            control = created.get();
            frame->Extensions()->AppendItem(std::move(created));
        }
        control->SetTransparentFlag(true);
        control->SetTransparentIndex(t);
    }
    // The cached bitmap and mask were made from the old indices and would still show the hidden
    // pixels.
    frame->ReleaseFrameBitmap();
    frame->ReleaseFrameMask();
}

// The part of frame's bounds that lies on a screen of width x height.
TRect OnScreenPart(const TGIFSubImage& frame, int32_t width, int32_t height) {
    // For a frame wholly off the screen the result has crossed edges: left 120 on a screen 100
    // wide gives 120 to 100. Callers test for left >= right or use loops that then do not run.
    const TRect a = frame.FrameBoundsRect();
    return TRect{std::max<LONG>(a.left, 0), std::max<LONG>(a.top, 0), std::min<LONG>(a.right, width),
                 std::min<LONG>(a.bottom, height)};
}

}  // namespace

// An empty rectangle keeps nothing, so a wholly transparent frame ends up reset.
void TrimTransparentBorder(TGIFSubImage* frame) { TrimTransparentBorder(frame, RECT{}); }

// Narrows inclusive bounds from all four sides while the outer column or row is entirely
// transparent, widens them again to cover keep, then crops. keep is in the frame's own coordinates
// with exclusive right and bottom edges; an empty one has no effect.
void TrimTransparentBorder(TGIFSubImage* frame, const RECT& keep) {
    if (frame->IsEmpty() || !frame->IsTransparent() || frame->ControlExtension() == nullptr) return;
    const uint8_t t = frame->ControlExtension()->GetTransparentIndex();
    int32_t left = 0;
    int32_t right = frame->FrameWidth() - 1;
    int32_t top = 0;
    int32_t bottom = frame->FrameHeight() - 1;
    while (left <= right && ColumnIs(*frame, left, top, bottom, t)) ++left;
    while (left <= right && ColumnIs(*frame, right, top, bottom, t)) --right;
    // Rows are tested only across the columns that remain. If no column remains, the frame is
    // wholly transparent and its rows need no scan.
    if (left <= right) {
        while (top <= bottom && RowIs(*frame, top, left, right, t)) ++top;
        while (top <= bottom && RowIs(*frame, bottom, left, right, t)) --bottom;
    }
    const bool keepSome = keep.left < keep.right && keep.top < keep.bottom;
    if (keepSome) {
        // With nothing opaque to unite with, the frame shrinks to keep itself. The -1 turns an
        // exclusive edge into an inclusive one.
        if (left > right || top > bottom) {
            left = keep.left;
            right = keep.right - 1;
            top = keep.top;
            bottom = keep.bottom - 1;
        } else {
            // The bounds become the union of both areas: opaque columns 5 to 9 with keep from 2 to
            // 8 (exclusive) give columns 2 to 9.
            left = std::min<int32_t>(left, keep.left);
            right = std::max<int32_t>(right, keep.right - 1);
            top = std::min<int32_t>(top, keep.top);
            bottom = std::max<int32_t>(bottom, keep.bottom - 1);
        }
        // keep may reach past the frame. If it lies wholly outside a transparent frame, clamping
        // leaves crossed bounds and the next test resets the frame.
        left = std::max(left, 0);
        top = std::max(top, 0);
        right = std::min<int32_t>(right, frame->FrameWidth() - 1);
        bottom = std::min<int32_t>(bottom, frame->FrameHeight() - 1);
    }
    if (left > right || top > bottom) {
        frame->ResetFrame();
        return;
    }
    // Nothing to cut, so the cached bitmap and mask remain valid and are not released.
    if (left == 0 && top == 0 && right == frame->FrameWidth() - 1 && bottom == frame->FrameHeight() - 1) return;
    // A frame placed beyond the largest coordinate cannot move further right
    // or down; it keeps its size rather than wrap around onto the screen.
    if (frame->FrameLeft() + left > kMaxFrameCoordinate || frame->FrameTop() + top > kMaxFrameCoordinate) return;
    // Inclusive bounds need the + 1: columns 2 to 9 are 8 wide. The casts lose nothing, because
    // the bounds lie within the frame.
    frame->CropPixels(static_cast<uint16_t>(left), static_cast<uint16_t>(top), static_cast<uint16_t>(right - left + 1),
                      static_cast<uint16_t>(bottom - top + 1));
    frame->ReleaseFrameBitmap();
    frame->ReleaseFrameMask();
}

// Asks the table the frame really draws with: its local one if that has colours, otherwise the
// global one. Without either the answer is false, which also keeps frames without an image away
// from ChooseTransparentIndex.
bool CanAddTransparentColor(TGIFSubImage* frame) {
    if (frame->LocalColorMap()->ColorCount() > 0) return frame->LocalColorMap()->ColorCount() < kMaxColors;
    TGIFImage* image = frame->OwnerImage();
    if (image != nullptr && image->GlobalColorTable()->ColorCount() > 0)
        return image->GlobalColorTable()->ColorCount() < kMaxColors;
    return false;
}

// Only a frame on the global table can lend, because an index into a local table means a different
// colour elsewhere.
bool LendsTransparentIndex(const TGIFSubImage* frame) {
    return frame->IsTransparent() && frame->ControlExtension() != nullptr && frame->LocalColorMap()->ColorCount() == 0;
}

// Returns the first match in frame order, or null when the frame has no image or no other frame
// qualifies.
TGIFSubImage* FindTransparentIndexLender(TGIFSubImage* frame) {
    TGIFImage* image = frame->OwnerImage();
    if (image == nullptr) return nullptr;
    for (int32_t i = 0; i < image->FrameCount(); ++i) {
        TGIFSubImage* other = image->FrameAt(i);
        if (other != frame && LendsTransparentIndex(other)) return other;
    }
    return nullptr;
}

// A frame with its own table always appends to it, so the search for a lender is skipped.
uint8_t ChooseTransparentIndex(TGIFSubImage* frame) {
    return ChooseTransparentIndex(frame, frame->LocalColorMap()->ColorCount() > 0 ? nullptr : FindTransparentIndexLender(frame));
}

// Call only after CanAddTransparentColor has answered true: the owner image is used unchecked and
// the appended position must fit a byte. Borrowing a lender's index saves a global table entry.
// The black that is appended otherwise is just a filler, as its index will mark transparent
// pixels.
uint8_t ChooseTransparentIndex(TGIFSubImage* frame, TGIFSubImage* lender) {
    if (frame->LocalColorMap()->ColorCount() > 0)
        return static_cast<uint8_t>(frame->LocalColorMap()->AppendColor(clBlack));
    // The lender's index serves unless this frame's own pixels use it (they
    // would vanish) or it lies past the global table (it could not be written).
    TGIFColorMap* global = frame->OwnerImage()->GlobalColorTable();
    if (lender != nullptr && lender != frame && LendsTransparentIndex(lender)) {
        const uint8_t index = lender->ControlExtension()->GetTransparentIndex();
        if (index < global->ColorCount() && !ContainsIndex(frame->IndexData(), index, frame->IndexDataSize()))
            return index;
    }
    return static_cast<uint8_t>(global->AppendColor(clBlack));
}

void HideUnchangedPixels(TGIFSubImage* frame, TGIFSubImage* previous) {
    if (frame->IsEmpty() || previous == nullptr) return;
    HideUnchangedPixels(frame, previous,
                        frame->LocalColorMap()->ColorCount() > 0 ? nullptr : FindTransparentIndexLender(frame));
}

// Compares with the previous frame alone, where the two overlap. That frame must leave its pixels
// on screen, or the hidden pixels would reveal something else.
void HideUnchangedPixels(TGIFSubImage* frame, TGIFSubImage* previous, TGIFSubImage* lender) {
    if (frame->IsEmpty() || previous == nullptr || previous->IsEmpty() || !StaysOnScreen(*previous)) return;
    const TRect a = frame->FrameBoundsRect();
    const TRect b = previous->FrameBoundsRect();
    const TRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                  std::min(a.bottom, b.bottom)};
    if (r.left >= r.right || r.top >= r.bottom) return;
    const bool previousTransparent = previous->IsTransparent() && previous->ControlExtension() != nullptr;
    const uint8_t q = previousTransparent ? previous->ControlExtension()->GetTransparentIndex() : 0;
    TGIFColorMap* previousMap = previous->EffectiveColorMap();
    // Noted before HideWhere can append a colour, so that the shortcut by equal index applies only
    // if both frames shared one table from the start.
    const TGIFColorMap* frameMapBefore = frame->EffectiveColorMap();
    HideWhere(frame, r, lender, [&](LONG x, LONG y, uint8_t index, const TGIFColorMap& frameMap) {
        // Where the previous frame is itself transparent, the visible colour comes from an earlier
        // frame and is not known here, so the pixel is kept.
        const uint8_t p = previous->IndexData()[static_cast<size_t>(y - b.top) * previous->FrameWidth() + (x - b.left)];
        if (previousTransparent && p == q) return false;
        // The same map as the previous frame's (before a colour was added).
        if (&frameMap == previousMap && frameMapBefore == previousMap && index == p) return true;
        // An index past its table has no colour to compare, so such a pixel is never hidden.
        if (index >= frameMap.ColorCount() || p >= previousMap->ColorCount()) return false;
        const TGIFColorMap::TGIFColor& fc = frameMap.Entries()[index];
        const TGIFColorMap::TGIFColor& pc = previousMap->Entries()[p];
        return fc.Red == pc.Red && fc.Green == pc.Green && fc.Blue == pc.Blue;
    });
}

// Negative sizes become 0. pixels_ is sized from the clamped members, so they must be initialised
// before it. Every pixel starts with no known colour.
TShownScreen::TShownScreen(int32_t width, int32_t height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_), kNoShownColor) {}

// Records what the screen holds once the frame has been shown and disposed of, which is what the
// next frame is drawn over. Frames therefore have to be passed in playing order.
void TShownScreen::Show(const TGIFSubImage& frame) {
    if (frame.IsEmpty()) return;
    const TRect a = frame.FrameBoundsRect();
    const TRect r = OnScreenPart(frame, width_, height_);
    if (r.left >= r.right || r.top >= r.bottom) return;
    const FrameDisposal disposal =
        frame.ControlExtension() != nullptr ? frame.ControlExtension()->GetDisposalMethod() : fdUnspecified;
    if (disposal == fdRestorePrevious) return;  // the screen comes back as it was before the frame
    if (disposal == fdRestoreBackground) {
        // Our painter shows its backdrop there, a browser the page: no colour
        // both show.
        for (LONG y = r.top; y < r.bottom; ++y)
            std::fill_n(pixels_.data() + static_cast<size_t>(y) * width_ + r.left, r.right - r.left, kNoShownColor);
        return;
    }
    const bool transparent = frame.IsTransparent() && frame.ControlExtension() != nullptr;
    // -1 equals no byte value, so an opaque frame has no pixel skipped below.
    const int32_t t = transparent ? frame.ControlExtension()->GetTransparentIndex() : -1;
    const TGIFColorMap* map = frame.EffectiveColorMap();
    const int32_t colors = map->ColorCount();
    for (LONG y = r.top; y < r.bottom; ++y) {
        // Frame and screen rows advance by different widths. A frame 10 wide at left 5 on a screen
        // 8 wide supplies 3 pixels a row; the rest are off screen.
        const uint8_t* f = frame.IndexData() + static_cast<size_t>(y - a.top) * frame.FrameWidth() + (r.left - a.left);
        uint32_t* s = pixels_.data() + static_cast<size_t>(y) * width_ + r.left;
        for (LONG x = r.left; x < r.right; ++x, ++f, ++s) {
            if (*f == t) continue;
            // A pixel past the table shows what each reader makes of it.
            *s = *f < colors ? RgbOf(map->Entries()[*f]) : kNoShownColor;
        }
    }
}

// Works against the accumulated screen instead of one previous frame. screen must hold the state
// before this frame, so call this before passing the frame to Show.
void HideShownPixels(TGIFSubImage* frame, const TShownScreen& screen, TGIFSubImage* lender) {
    if (frame->IsEmpty()) return;
    const TRect r = OnScreenPart(*frame, screen.Width(), screen.Height());
    if (r.left >= r.right || r.top >= r.bottom) return;
    HideWhere(frame, r, lender, [&](LONG x, LONG y, uint8_t index, const TGIFColorMap& frameMap) {
        const uint32_t shown = screen.At(x, y);
        return shown != TShownScreen::kNoShownColor && index < frameMap.ColorCount() &&
               RgbOf(frameMap.Entries()[index]) == shown;
    });
}

// Answers one entry per pixel, in the order of the index data. Opaque pixels off the screen, past
// the table or over an unknown colour stay kMustShow; the frame itself is not changed.
std::vector<TPixelFreedom> PixelFreedom(const TGIFSubImage& frame, const TShownScreen& screen) {
    std::vector<TPixelFreedom> freedom(static_cast<size_t>(frame.IndexDataSize()), TPixelFreedom::kMustShow);
    if (frame.IsEmpty() || frame.IndexData() == nullptr) return freedom;
    const bool transparent = frame.IsTransparent() && frame.ControlExtension() != nullptr;
    const int32_t t = transparent ? frame.ControlExtension()->GetTransparentIndex() : -1;
    const uint8_t* pixels = frame.IndexData();
    for (size_t i = 0; i < freedom.size(); ++i)
        if (pixels[i] == t) freedom[i] = TPixelFreedom::kShowsThrough;
    const TRect a = frame.FrameBoundsRect();
    const TRect r = OnScreenPart(frame, screen.Width(), screen.Height());
    const TGIFColorMap* map = frame.EffectiveColorMap();
    for (LONG y = r.top; y < r.bottom; ++y) {
        const size_t row = static_cast<size_t>(y - a.top) * frame.FrameWidth() + (r.left - a.left);
        for (LONG x = r.left; x < r.right; ++x) {
            const size_t i = row + static_cast<size_t>(x - r.left);
            if (pixels[i] == t || pixels[i] >= map->ColorCount()) continue;
            const uint32_t shown = screen.At(x, y);
            if (shown != TShownScreen::kNoShownColor && RgbOf(map->Entries()[pixels[i]]) == shown)
                freedom[i] = TPixelFreedom::kMayHide;
        }
    }
    return freedom;
}

// The reverse of HideShownPixels: transparent pixels get the index of the colour already visible
// beneath them, so the picture stays the same. No colour is added, and a pixel whose colour is
// unknown or absent from the table remains transparent.
void FillFromShownScreen(TGIFSubImage* frame, const TShownScreen& screen) {
    if (frame->IsEmpty() || !frame->IsTransparent() || frame->ControlExtension() == nullptr) return;
    const uint8_t t = frame->ControlExtension()->GetTransparentIndex();
    const TRect a = frame->FrameBoundsRect();
    const TRect r = OnScreenPart(*frame, screen.Width(), screen.Height());
    if (r.left >= r.right || r.top >= r.bottom) return;
    const TGIFColorMap* map = frame->EffectiveColorMap();
    // The first index of each colour, the transparent one apart.
    std::unordered_map<uint32_t, uint8_t> indexOf;
    // Counting down lets the lowest index overwrite later duplicates: if entries 2 and 5 are the
    // same colour, 2 is used.
    for (int32_t i = map->ColorCount() - 1; i >= 0; --i)
        if (i != t) indexOf[RgbOf(map->Entries()[i])] = static_cast<uint8_t>(i);
    bool changed = false;
    for (LONG y = r.top; y < r.bottom; ++y) {
        uint8_t* f = frame->IndexData() + static_cast<size_t>(y - a.top) * frame->FrameWidth() + (r.left - a.left);
        for (LONG x = r.left; x < r.right; ++x, ++f) {
            if (*f != t) continue;
            const uint32_t shown = screen.At(x, y);
            if (shown == TShownScreen::kNoShownColor) continue;
            const auto found = indexOf.find(shown);
            if (found == indexOf.end()) continue;
            *f = found->second;
            changed = true;
        }
    }
    if (changed) {
        frame->ReleaseFrameBitmap();
        frame->ReleaseFrameMask();
    }
}
