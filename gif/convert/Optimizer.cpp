// The image optimiser: colour maps, transparency and disposal that have no
// effect, pixels that repeat the frame before, transparent borders and empty
// frames, and extensions that carry nothing, without changing what the
// animation shows or when.
#include <algorithm>
#include <vector>

#include "gif/convert/ColorReduction.h"
#include "gif/convert/FrameChoices.h"
#include "gif/image/GIFImage.h"
#include "gif/image/GIFPainter.h"
#include "gif/model/GIFAppExtNSLoop.h"
#include "gif/model/GIFCommentExtension.h"
#include "gif/model/GIFExtensionList.h"
#include "gif/model/GIFGraphicControlExtension.h"
#include "gif/model/GIFTextExtension.h"
#include "gif/model/GIFUnknownAppExtension.h"
#include "gif/model/GIFUnknownExtension.h"
#include "gif/render/FrameTransparency.h"

using namespace korvane::win;

namespace {

constexpr const char* kOptimizingMessage = "Optimizing...";
constexpr const char* kInvalidReductionMethod = "Invalid reduction method";
constexpr uint8_t kPercentDone = 100;
constexpr int32_t kStepsPerFrame = 6;

FrameDisposal DisposalOf(const TGIFSubImage& frame) {
    const TGIFGraphicControlExtension* control = frame.ControlExtension();
    return control != nullptr ? control->GetDisposalMethod() : fdUnspecified;
}

// The frame's picture stays on the screen after it (values 4 to 7 included:
// they name no disposal and are shown as "not specified").
bool LeavesPicture(const TGIFSubImage& frame) {
    const FrameDisposal disposal = DisposalOf(frame);
    return disposal != fdRestoreBackground && disposal != fdRestorePrevious;
}

// Whether a frame holds more than one Graphic Control Extension. The painter
// plays such a frame with the last one's disposal, but chooses its compose
// buffers by the first one's and draws the frame with the first one's
// transparency: what it shows follows no single extension that the steps
// below could reason about.
bool HasSeveralControls(const TGIFSubImage& frame) {
    int32_t controls = 0;
    for (int32_t k = 0; k < frame.ExtensionCount(); ++k)
        if (dynamic_cast<TGIFGraphicControlExtension*>(frame.Extensions()->ExtensionAt(k)) != nullptr) ++controls;
    return controls > 1;
}

bool Covers(const TRect& outer, const TRect& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

bool Intersect(const TRect& a, const TRect& b) {
    return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

bool AllPixelsAre(const TGIFSubImage& frame, uint8_t value) {
    const uint8_t* pixels = frame.IndexData();
    return std::all_of(pixels, pixels + frame.IndexDataSize(), [value](uint8_t v) { return v == value; });
}

bool HasLoopExtension(const TGIFSubImage& frame) {
    for (int32_t k = 0; k < frame.Extensions()->ItemCount(); ++k)
        if (dynamic_cast<TGIFAppExtNSLoop*>(frame.Extensions()->ExtensionAt(k)) != nullptr) return true;
    return false;
}

// How long a frame is shown, in hundredths: a frame without a delay for the
// default time, a very short delay for the shortest time.
int32_t ShownFor(const TGIFSubImage& frame) {
    const int32_t delay = frame.ControlExtension() != nullptr ? frame.ControlExtension()->GetDelayTime() : 0;
    return delay == 0 ? kPainterDefaultDelay : std::max(delay, kPainterMinimumDelay);
}

// Sets how long the frame is shown (at most the painter's longest wait, so it
// fits the delay field), giving it a Graphic Control Extension when it has none.
void SetShownFor(TGIFSubImage& frame, int32_t hundredths) {
    TGIFGraphicControlExtension* control = frame.ControlExtension();
    if (control == nullptr) {
        auto created = std::make_unique<TGIFGraphicControlExtension>(&frame);
        control = created.get();
        frame.Extensions()->AppendItem(std::move(created));
    }
    control->SetDelayTime(static_cast<uint16_t>(hundredths));
}

// Whether a pixel of the frame holds a value its colour map does not name.
bool HasStrayPixels(const TGIFSubImage& frame) {
    const int32_t colors = frame.EffectiveColorMap()->ColorCount();
    if (colors >= kMaxColors) return false;
    const uint8_t* pixels = frame.IndexData();
    return std::any_of(pixels, pixels + frame.IndexDataSize(), [colors](uint8_t v) { return v >= colors; });
}

// Extensions that mean nothing to a decoder's picture.
bool CarriesNothing(TGIFExtension* extension) {
    return dynamic_cast<TGIFCommentExtension*>(extension) != nullptr ||
           dynamic_cast<TGIFTextExtension*>(extension) != nullptr ||
           dynamic_cast<TGIFUnknownAppExtension*>(extension) != nullptr ||
           dynamic_cast<TGIFUnknownExtension*>(extension) != nullptr;
}

// A screen larger than this many pixels is not followed through the frames;
// frames that clear their area are then not trimmed.
constexpr int64_t kMaxFollowedPixels = int64_t{1} << 26;
// The largest screen whose shown colours are followed to hide pixels against
// (4 bytes a pixel); larger ones hide against the frame before alone.
constexpr int64_t kMaxShownScreenPixels = int64_t{1} << 24;

// For every frame that restores the background after it: the smallest
// rectangle of its area (frame coordinates) outside which the screen, before
// the frame is drawn, surely shows what clearing gives back. Outside that
// rectangle the clearing changes nothing, so trimming the frame to its
// visible pixels and that rectangle keeps every picture. The screen before
// the first frame is taken as unknown everywhere; pixels a kept frame draws
// become unknown, a cleared area becomes background, a frame that restores
// what was before it changes nothing. Other frames get an empty rectangle.
std::vector<TRect> AreasWhereClearingMatters(TGIFImage& image) {
    const int32_t count = image.FrameCount();
    std::vector<TRect> areas(static_cast<size_t>(count));
    // Without a frame that restores the background there is nothing to find.
    bool clears = false;
    for (int32_t i = 0; i < count && !clears; ++i) clears = DisposalOf(*image.FrameAt(i)) == fdRestoreBackground;
    if (!clears) return areas;
    // The part of the screen that frames reach.
    TRect region{image.GetWidth(), image.GetHeight(), 0, 0};
    for (int32_t i = 0; i < count; ++i) {
        const TRect r = image.FrameAt(i)->FrameBoundsRect();
        region.left = std::min(region.left, r.left);
        region.top = std::min(region.top, r.top);
        region.right = std::max(region.right, std::min<LONG>(r.right, image.GetWidth()));
        region.bottom = std::max(region.bottom, std::min<LONG>(r.bottom, image.GetHeight()));
    }
    const int64_t width = region.right - region.left;
    const int64_t height = region.bottom - region.top;
    const bool followed = width > 0 && height > 0 && width * height <= kMaxFollowedPixels;
    if (followed) {
        std::vector<uint8_t> unknown(static_cast<size_t>(width * height), 1);
        auto at = [&](LONG x, LONG y) -> uint8_t& {
            return unknown[static_cast<size_t>(y - region.top) * static_cast<size_t>(width) + (x - region.left)];
        };
        for (int32_t i = 0; i < count; ++i) {
            TGIFSubImage* frame = image.FrameAt(i);
            if (frame->IsEmpty()) continue;
            const TRect bounds = frame->FrameBoundsRect();
            const TRect r{std::max(bounds.left, region.left), std::max(bounds.top, region.top),
                          std::min(bounds.right, region.right), std::min(bounds.bottom, region.bottom)};
            const FrameDisposal disposal = DisposalOf(*frame);
            // A frame wholly off the screen shows and clears nothing.
            if (disposal == fdRestorePrevious || r.left >= r.right || r.top >= r.bottom) continue;
            if (disposal == fdRestoreBackground) {
                TRect found{r.right, r.bottom, r.left, r.top};
                for (LONG y = r.top; y < r.bottom; ++y)
                    for (LONG x = r.left; x < r.right; ++x)
                        if (at(x, y) != 0) {
                            found.left = std::min(found.left, x);
                            found.top = std::min(found.top, y);
                            found.right = std::max(found.right, x + 1);
                            found.bottom = std::max(found.bottom, y + 1);
                            at(x, y) = 0;
                        }
                if (found.left < found.right)
                    areas[static_cast<size_t>(i)] = TRect{found.left - bounds.left, found.top - bounds.top,
                                                          found.right - bounds.left, found.bottom - bounds.top};
                continue;
            }
            const bool transparent = frame->IsTransparent() && frame->ControlExtension() != nullptr;
            const uint8_t t = transparent ? frame->ControlExtension()->GetTransparentIndex() : 0;
            for (LONG y = r.top; y < r.bottom; ++y) {
                const uint8_t* row = frame->IndexData() + static_cast<size_t>(y - bounds.top) * frame->FrameWidth();
                for (LONG x = r.left; x < r.right; ++x)
                    if (!transparent || row[x - bounds.left] != t) at(x, y) = 1;
            }
        }
    } else {
        for (int32_t i = 0; i < count; ++i) {
            TGIFSubImage* frame = image.FrameAt(i);
            areas[static_cast<size_t>(i)] = TRect{0, 0, frame->FrameWidth(), frame->FrameHeight()};
        }
    }
    return areas;
}

// The loop count that a player reads first stands on frame 0, where every
// player looks for it; a loop extension of a later frame would otherwise be
// dropped with the other extensions of later frames, and the animation would
// play once. The painter honours the first one it meets before a frame
// without an image ends the pass.
void MoveLoopToFirstFrame(TGIFImage& image) {
    TGIFSubImage* first = image.FrameAt(0);
    if (HasLoopExtension(*first)) return;
    for (int32_t i = 1; i < image.FrameCount(); ++i) {
        TGIFSubImage* frame = image.FrameAt(i);
        if (frame->IsEmpty()) return;
        TGIFExtensionList* extensions = frame->Extensions();
        for (int32_t k = 0; k < extensions->ItemCount(); ++k) {
            auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(extensions->ExtensionAt(k));
            if (loop == nullptr) continue;
            auto moved = std::make_unique<TGIFAppExtNSLoop>(first);
            moved->SetLoopCount(loop->LoopCount());
            moved->SetBufferSize(loop->BufferSize());
            first->Extensions()->AppendItem(std::move(moved));
            extensions->DeleteItem(k);
            return;
        }
    }
}

class TOptimizeProgress {
public:
    TOptimizeProgress(TGIFImage& image, int32_t maximum) : image_(image), maximum_(maximum) {}
    void Start() { image_.Progress(&image_, psStarting, 0, false, Rect(0, 0, 0, 0), kOptimizingMessage); }
    void Step(int32_t count = 1) { counter_ += count; }
    void Report() {
        const int32_t percent = maximum_ > 0 ? MulDiv(counter_, kPercentDone, maximum_) : kPercentDone;
        image_.Progress(&image_, psRunning, static_cast<uint8_t>(std::clamp<int32_t>(percent, 0, kPercentDone)), false,
                        Rect(0, 0, 0, 0), kOptimizingMessage);
    }
    void End(bool failed) {
        image_.Progress(&image_, psEnding, failed ? 0 : kPercentDone, false, Rect(0, 0, 0, 0), kOptimizingMessage);
    }

private:
    TGIFImage& image_;
    int32_t maximum_;
    int32_t counter_ = 0;
};

}  // namespace

void TGIFImage::OptimizeImage(OptimizeOptions options, ReductionMethod method, DitherKind /*dither*/,
                              int32_t /*reductionBits*/) {
    if (FrameCount() == 0) return;
    CheckNotComposing();
    StopAllPainters();
    const TThreadList::Locked lock(*painterList_);
    TOptimizeProgress progress(*this, kStepsPerFrame * FrameCount());
    progress.Start();
    // With frames of several control extensions, transparency, disposal and
    // pixels stay as they are; colour maps and extensions are still cleaned.
    bool severalControls = false;
    for (int32_t i = 0; i < FrameCount() && !severalControls; ++i) severalControls = HasSeveralControls(*FrameAt(i));
    if (severalControls) options &= ~(optTrimFrames | optHideUnchanged | optSmallestFrames);
    try {
        // Colour maps by use.
        if ((options & optColorMaps) != 0) {
            if (GlobalColorTable()->ColorCount() > 0) GlobalColorTable()->OptimizeColorMap();
            // Without a global table, a frame without a table of its own draws
            // with the first frame's colours: those keep their order.
            bool firstFrameLendsColors = false;
            for (int32_t i = 1; i < FrameCount() && GlobalColorTable()->ColorCount() == 0; ++i)
                firstFrameLendsColors = firstFrameLendsColors || FrameAt(i)->LocalColorMap()->ColorCount() == 0;
            for (int32_t i = 0; i < FrameCount(); ++i) {
                progress.Step();
                TGIFSubImage* frame = FrameAt(i);
                if (i == 0 && firstFrameLendsColors) continue;
                if (frame->LocalColorMap()->ColorCount() > 0) {
                    frame->LocalColorMap()->OptimizeColorMap();
                    progress.Report();
                }
            }
        }

        if ((options & optCleanUp) != 0 && !severalControls) {
            // Transparency no pixel uses.
            for (int32_t i = 0; i < FrameCount(); ++i) {
                progress.Step();
                TGIFSubImage* frame = FrameAt(i);
                if (frame->IsTransparent() && frame->ControlExtension() != nullptr &&
                    !ContainsIndex(frame->IndexData(), frame->ControlExtension()->GetTransparentIndex(),
                                   frame->IndexDataSize())) {
                    frame->ControlExtension()->SetTransparentFlag(false);
                    frame->ReleaseFrameMask();
                    progress.Report();
                }
            }
            // A disposal whose area the next frame paints over completely.
            // When that frame restores what was before it, the disposal is
            // what comes back, and it stays.
            for (int32_t i = 0; i + 1 < FrameCount(); ++i) {
                progress.Step();
                TGIFSubImage* frame = FrameAt(i);
                TGIFSubImage* next = FrameAt(i + 1);
                TGIFGraphicControlExtension* control = frame->ControlExtension();
                if (control == nullptr || LeavesPicture(*frame) || next->IsTransparent() ||
                    !Intersect(frame->FrameBoundsRect(), next->FrameBoundsRect()))
                    continue;
                if (Covers(next->FrameBoundsRect(), frame->FrameBoundsRect()) && !next->IsEmpty() &&
                    DisposalOf(*next) != fdRestorePrevious)
                    control->SetDisposalMethod(fdUnspecified);
                progress.Report();
            }
        } else {
            progress.Step(2 * FrameCount());
        }

        // The frames as they were, to weigh against their hidden pixels.
        TFrameOriginals originals;
        const bool weighFrames = (options & optHideUnchanged) != 0 && (options & optSmallestFrames) != 0;
        const bool followScreen =
            weighFrames && static_cast<int64_t>(GetWidth()) * GetHeight() <= kMaxShownScreenPixels;
        if (followScreen && FrameCount() > 1) {
            // Frames that another encoder hid pixels of show them again where
            // the screen's colour is in their table: the frames weighed below
            // then start from every pixel shown, and the hiding decides anew.
            TShownScreen screen(GetWidth(), GetHeight());
            for (int32_t i = 0; i < FrameCount(); ++i) {
                TGIFSubImage* frame = FrameAt(i);
                if (i > 0) FillFromShownScreen(frame, screen);
                screen.Show(*frame);
            }
        }
        if (weighFrames) originals = KeepOriginals(*this);
        // The freedom of each pixel is known where the screen is followed.
        const bool chooseIndex = followScreen && (options & optChooseTransparentIndex) != 0;

        if ((options & optHideUnchanged) != 0) {
            // The first frame that lends its transparent index, kept up to
            // date as frames become transparent.
            int32_t lender = -1;
            for (int32_t i = 0; i < FrameCount() && lender < 0; ++i)
                if (LendsTransparentIndex(FrameAt(i))) lender = i;
            // A colour appended to a map for the transparent colour would give
            // pixel values past the map a colour (or transparency) of their
            // own: a map that such pixels draw through takes no new colour.
            bool strayOnGlobal = false;
            for (int32_t i = 0; i < FrameCount() && !strayOnGlobal; ++i) {
                TGIFSubImage* frame = FrameAt(i);
                strayOnGlobal = frame->EffectiveColorMap() == GlobalColorTable() && HasStrayPixels(*frame);
            }
            auto mapTaken = [&](TGIFSubImage& frame) {
                const bool onGlobal = frame.EffectiveColorMap() == GlobalColorTable();
                return !frame.IsTransparent() && ((onGlobal && strayOnGlobal) || (!onGlobal && HasStrayPixels(frame)));
            };
            if (followScreen) {
                // Against what the screen shows before each frame: the frame
                // before, and what earlier frames left where it draws nothing.
                TShownScreen screen(GetWidth(), GetHeight());
                screen.Show(*FrameAt(0));
                for (int32_t i = 1; i < FrameCount(); ++i) {
                    progress.Step();
                    TGIFSubImage* frame = FrameAt(i);
                    // Only a frame that hiding gives no transparent colour
                    // may take an unused index of its table instead.
                    if (chooseIndex && !frame->IsTransparent() && (mapTaken(*frame) || !CanAddTransparentColor(frame))) {
                        const auto found = originals.find(frame);
                        if (found != originals.end()) found->second.freedom = PixelFreedom(*frame, screen);
                    }
                    if (!mapTaken(*frame))
                        HideShownPixels(frame, screen, lender >= 0 && lender != i ? FrameAt(lender) : nullptr);
                    if (LendsTransparentIndex(frame) && (lender < 0 || i < lender)) lender = i;
                    screen.Show(*frame);
                    progress.Report();
                }
            } else {
                for (int32_t i = FrameCount() - 1; i >= 1; --i) {
                    progress.Step();
                    int32_t j = i - 1;
                    while (j > 0 && DisposalOf(*FrameAt(j)) == fdRestorePrevious) --j;
                    TGIFSubImage* previous = FrameAt(j);
                    TGIFSubImage* frame = FrameAt(i);
                    if (!mapTaken(*frame))
                        HideUnchangedPixels(frame, previous, lender >= 0 && lender != i ? FrameAt(lender) : nullptr);
                    if (LendsTransparentIndex(frame) && (lender < 0 || i < lender)) lender = i;
                    progress.Report();
                }
            }
        } else {
            progress.Step(FrameCount());
        }

        if ((options & optTrimFrames) != 0) {
            const std::vector<TRect> clearingMatters = AreasWhereClearingMatters(*this);
            for (int32_t i = FrameCount() - 1; i >= 0; --i) {
                progress.Step();
                TGIFSubImage* frame = FrameAt(i);
                if (frame->IsEmpty() || !frame->IsTransparent() || frame->ControlExtension() == nullptr) continue;
                // A frame that clears its area afterwards keeps the part of
                // it where the clearing shows.
                const TRect& keep = clearingMatters[static_cast<size_t>(i)];
                const bool clearingShows =
                    DisposalOf(*frame) == fdRestoreBackground && keep.left < keep.right && keep.top < keep.bottom;
                if (clearingShows || !AllPixelsAre(*frame, frame->ControlExtension()->GetTransparentIndex())) {
                    TrimTransparentBorder(frame, keep);
                    progress.Report();
                    continue;
                }
                // A frame that shows nothing leaves the screen as the frame
                // before left it, for as long as it is shown. It goes when the
                // frame before still shows its picture then, which takes over
                // the time; both times are kept within what a painter without
                // a thread waits, so the sum is what it was. The first frame
                // shows the backdrop, and a loop count stays where it is.
                if (i == 0 || HasLoopExtension(*frame) || !LeavesPicture(*FrameAt(i - 1))) continue;
                TGIFSubImage* before = FrameAt(i - 1);
                // A frame that restores what was before it is drawn by how the
                // frame before it left the screen; that must not change.
                if (i + 1 < FrameCount() && DisposalOf(*FrameAt(i + 1)) == fdRestorePrevious &&
                    LeavesPicture(*frame) != LeavesPicture(*before))
                    continue;
                const int32_t together = ShownFor(*before) + ShownFor(*frame);
                if (together > kPainterMaximumDelay) continue;
                SetShownFor(*before, together);
                frameList_->DeleteItem(i);
                progress.Report();
            }
        } else {
            progress.Step(FrameCount());
        }

        if (!originals.empty()) {
            ChooseSmallestPixels(*this, originals);
            originals.clear();
        }

        progress.Step(FrameCount());

        if ((options & optCleanUp) != 0) {
            if (FrameCount() > 1) MoveLoopToFirstFrame(*this);
            // An empty frame ends the animation where it stands; only those
            // after the last frame with pixels may go.
            bool picturesFollow = false;
            for (int32_t i = FrameCount() - 1; i >= 0; --i) {
                TGIFSubImage* frame = FrameAt(i);
                TGIFExtensionList* extensions = frame->Extensions();
                for (int32_t k = extensions->ItemCount() - 1; k >= 0; --k) {
                    TGIFExtension* extension = extensions->ExtensionAt(k);
                    const bool loopOfAnimation =
                        dynamic_cast<TGIFAppExtNSLoop*>(extension) != nullptr && i == 0 && FrameCount() > 1;
                    if (CarriesNothing(extension) ||
                        (dynamic_cast<TGIFAppExtNSLoop*>(extension) != nullptr && !loopOfAnimation))
                        extensions->DeleteItem(k);
                }
                if (TGIFGraphicControlExtension* control = frame->ControlExtension()) {
                    const bool oneFrame = FrameCount() == 1;
                    const FrameDisposal disposal = control->GetDisposalMethod();
                    if ((control->GetDelayTime() == 0 || oneFrame) && !control->GetTransparentFlag() &&
                        !control->UserInputFlag() && (disposal == fdUnspecified || disposal == fdKeep || oneFrame))
                        extensions->DeleteItem(extensions->IndexOfItem(control));
                }
                if (!frame->IsEmpty())
                    picturesFollow = true;
                else if (extensions->ItemCount() == 0 && !picturesFollow && FrameCount() > 1)
                    frameList_->DeleteItem(i);  // the last frame stays: an image without frames cannot be written
            }
            progress.Report();
        } else if ((options & optReduction) != 0 && method == rdUsePalette) {
            RaiseGIFError(kInvalidReductionMethod);
        }
        if ((options & optShareColorMaps) != 0) {
            ShareColorMaps(*this);
            progress.Report();
        }
        // Last: the codes follow the pixels and code sizes chosen above.
        if ((options & optKeepFullTable) != 0) ChooseTableKeeping(*this);
    } catch (...) {
        progress.End(true);
        throw;
    }
    progress.End(false);
}
