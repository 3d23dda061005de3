// Frames made from other pictures: another frame, bitmaps of every pixel
// format, icons, metafiles and any graphic that can become a bitmap.
#include "gif/convert/GIFImport.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "gif/convert/ColorReduction.h"
#include "gif/convert/QualityReduction.h"
#include "gif/image/GIFImage.h"
#include "gif/image/GIFImageFeatures.h"
#include "gif/model/GIFExtensionList.h"
#include "gif/model/GIFGraphicControlExtension.h"
#include "gif/model/GIFSubImage.h"
#include "gif/render/DIBAccess.h"
#include "platform/vcl/Icon.h"
#include "platform/vcl/Metafile.h"
#include "platform/vcl/Picture.h"

using namespace korvane::win;

namespace {

constexpr int32_t kProgressRowStep = 32;
constexpr uint8_t kPercentDone = 100;
constexpr int32_t kMaxFrameSide = 65535;
constexpr int kRecentColors = 8;

void Report(TGIFSubImage* frame, TProgressStage stage, uint8_t percent, bool redraw) {
    if (TGIFImage* image = frame->OwnerImage())
        image->Progress(frame, stage, percent, redraw, Rect(0, 0, 0, 0), kConvertingMessage);
}

// Reports the rows whose number is a multiple of 32, before they are read.
void ReportRow(TGIFSubImage* frame, int32_t row, int32_t height) {
    if (row % kProgressRowStep == 0)
        Report(frame, psRunning, static_cast<uint8_t>(MulDiv(row, kPercentDone, height)), false);
}

// Runs body(row, pixels) for every row of the frame with the reader's row and
// the frame's row of colour indices.
template <class Body>
void ForEachRow(TGIFSubImage* frame, TDIBReader* reader, Body body) {
    const int32_t height = frame->FrameHeight();
    const size_t width = frame->FrameWidth();
    uint8_t* pixels = frame->IndexData();
    for (int32_t row = 0; row < height; ++row) {
        ReportRow(frame, row, height);
        body(static_cast<const uint8_t*>(reader->RowAddress(row)), pixels + static_cast<size_t>(row) * width, width);
    }
}

// Half alpha: below it a pixel of a 32-bit bitmap is transparent, from it on
// opaque in its own colour (a GIF pixel is shown or not).
constexpr uint8_t kHalfAlpha = 128;
constexpr int kBgraBytes = 4;
constexpr int kAlphaOffset = 3;

// One byte a pixel, 1 where a 32-bit bitmap's alpha is below half; empty when
// no pixel is, or when the alpha bytes are all 0 or all 255 (bitmaps that
// carry no alpha leave the fourth byte 0).
std::vector<uint8_t> TransparentPixelsOfAlpha(TBitmap* source) {
    if (GetBitmapPixelFormat(source) != pf32bit) return {};
    const int32_t width = source->Width();
    const int32_t height = source->Height();
    std::vector<uint8_t> transparent(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    bool anyOther = false, anyBelowHalf = false;
    for (int32_t y = 0; y < height; ++y) {
        const auto* row = static_cast<const uint8_t*>(source->ScanLine(y));
        uint8_t* out = transparent.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t alpha = row[x * kBgraBytes + kAlphaOffset];
            anyOther = anyOther || alpha != 0;
            if (alpha < kHalfAlpha) {
                out[x] = 1;
                anyBelowHalf = true;
            }
        }
    }
    if (!anyBelowHalf || !anyOther) return {};
    return transparent;
}

// The reduction settings of the frame's image, or the defaults for a frame
// without one. Pixels marked in skip (may be empty) do not count towards the
// quality reduction's palette, which then keeps one entry free for them.
std::unique_ptr<TBitmap> ReduceForFrame(TGIFSubImage* frame, TBitmap* source, const std::vector<uint8_t>& skip) {
    const TGIFImage* image = frame->OwnerImage();
    if (image != nullptr && image->ReductionQuality > 0) {
        const int32_t colors = std::clamp(image->ReductionColors, kMinReductionColors, kMaxReductionColors);
        return ReduceBitmapQuality(source, image->ReductionQuality, skip.empty() ? colors : std::max(colors - 1, 2),
                                   skip.empty() ? nullptr : skip.data());
    }
    return ReduceBitmap(source, image != nullptr ? image->ReductionSetting : kDefaultReductionSetting,
                        image != nullptr ? image->DitherSetting : kDefaultDitherSetting,
                        image != nullptr ? image->ReductionBitCount : kDefaultReductionBitCount, nullptr);
}

// Marks the pixels of skip transparent through the frame's mask import.
void ApplyTransparentPixels(TGIFSubImage* frame, const std::vector<uint8_t>& skip) {
    const int32_t width = frame->FrameWidth();
    const int32_t height = frame->FrameHeight();
    TBitmap mask;
    mask.SetPixelFormat(pf8bit);
    mask.SetSize(width, height);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(mask.ScanLine(y), skip.data() + static_cast<size_t>(y) * static_cast<size_t>(width),
                    static_cast<size_t>(width));
    ApplyMask(frame, &mask);
}

// A bitmap's colour table may be shorter than its pixel values reach, which
// the bitmap shows as black: the map is padded with black to the largest value
// used, so that the frame holds only indices its map names and can be written.
void CoverPixelValues(TGIFSubImage* frame) {
    const uint8_t* pixels = frame->IndexData();
    if (pixels == nullptr) return;
    uint8_t largest = 0;
    for (int32_t i = 0; i < frame->IndexDataSize(); ++i) largest = std::max(largest, pixels[i]);
    TGIFLocalColorMap* map = frame->LocalColorMap();
    while (map->ColorCount() <= largest) map->AppendColor(clBlack);
}

}  // namespace

// --- Import routines -------------------------------------------------------------

void ImportIndexed8(TGIFSubImage* frame, TDIBReader* reader) {
    TBitmap* bitmap = reader->Bitmap();
    if (bitmap->HandleType() != bmDIB)
        frame->LocalColorMap()->LoadFromPalette(bitmap->Palette());
    else
        frame->LocalColorMap()->LoadFromDIBColors(bitmap->Canvas()->Handle());
    ForEachRow(frame, reader, [](const uint8_t* source, uint8_t* target, size_t width) {
        std::memcpy(target, source, width);
    });
    CoverPixelValues(frame);
}

void ImportIndexed4(TGIFSubImage* frame, TDIBReader* reader) {
    frame->LocalColorMap()->LoadFromPalette(reader->Bitmap()->Palette());
    ForEachRow(frame, reader, [](const uint8_t* source, uint8_t* target, size_t width) {
        // Two pixels a byte, the high nibble first.
        for (size_t x = 0; x < width; ++x)
            target[x] = static_cast<uint8_t>((x % 2 == 0 ? source[x / 2] >> 4 : source[x / 2]) & 0x0F);
    });
    CoverPixelValues(frame);
}

void ImportIndexed1(TGIFSubImage* frame, TDIBReader* reader) {
    frame->LocalColorMap()->LoadFromPalette(reader->Bitmap()->Palette());
    ForEachRow(frame, reader, [](const uint8_t* source, uint8_t* target, size_t width) {
        // Eight pixels a byte, the most significant bit first.
        for (size_t x = 0; x < width; ++x) target[x] = static_cast<uint8_t>((source[x / 8] >> (7 - x % 8)) & 1);
    });
    CoverPixelValues(frame);
}

void ImportTrueColor(TGIFSubImage* frame, TDIBReader* reader) {
    TGIFLocalColorMap* map = frame->LocalColorMap();
    // Recent (colour, index) pairs answer runs and short repeating patterns
    // without searching the map. Searching starts at the last hit and walks
    // backwards; a new pair goes into the entry after the last hit.
    struct Recent {
        TColor color;
        int32_t index;
        bool used;
    };
    std::array<Recent, kRecentColors> ring{};
    int last = 0;
    ForEachRow(frame, reader, [&](const uint8_t* source, uint8_t* target, size_t width) {
        for (size_t x = 0; x < width; ++x) {
            const uint8_t* bgr = source + 3 * x;
            const TColor color = TGIFColorMap::TripleToColor(bgr[2], bgr[1], bgr[0]);
            int32_t index = -1;
            int k = last;
            for (int seen = 0; seen < kRecentColors && ring[static_cast<size_t>(k)].used; ++seen) {
                if (ring[static_cast<size_t>(k)].color == color) {
                    index = ring[static_cast<size_t>(k)].index;
                    last = k;
                    break;
                }
                k = (k + kRecentColors - 1) % kRecentColors;
            }
            if (index < 0) {
                index = map->AppendUniqueColor(color);
                last = (last + 1) % kRecentColors;
                ring[static_cast<size_t>(last)] = Recent{color, index, true};
            }
            target[x] = static_cast<uint8_t>(index);
        }
    });
}

// --- Rendering and masks -----------------------------------------------------------

void RenderGraphicToBitmap(TBitmap* bitmap, TGraphic* graphic) {
    bitmap->SetHeight(graphic->Height());
    bitmap->SetWidth(graphic->Width());
    SetBitmapPixelFormat(bitmap, pf24bit);
    bitmap->Canvas()->Draw(0, 0, graphic);
}

void ApplyMask(TGIFSubImage* frame, TBitmap* mask) {
    TGIFLocalColorMap* map = frame->LocalColorMap();
    map->OptimizeColorMap();
    if (map->ColorCount() == 0 || map->ColorCount() >= kMaxColors) return;
    const int32_t transparent = map->AppendColor(clBlack);

    TDIBReader reader(mask, pf8bit);
    // A mask smaller than the frame leaves the pixels it does not reach opaque.
    const int32_t height = std::min<int32_t>(frame->FrameHeight(), mask->Height());
    const size_t width = std::min<size_t>(frame->FrameWidth(), static_cast<size_t>(std::max(0, mask->Width())));
    bool marked = false;
    for (int32_t row = 0; row < height; ++row) {
        const auto* bits = static_cast<const uint8_t*>(reader.RowAddress(row));
        uint8_t* pixels = frame->IndexData() + static_cast<size_t>(row) * frame->FrameWidth();
        for (size_t x = 0; x < width; ++x) {
            if (bits[x] != 0) {
                pixels[x] = static_cast<uint8_t>(transparent);
                marked = true;
            }
        }
    }
    if (!marked) {
        map->RemoveColor(transparent);
        return;
    }
    auto control = std::make_unique<TGIFGraphicControlExtension>(frame);
    TGIFGraphicControlExtension* raw = control.get();
    frame->Extensions()->AppendItem(std::move(control));
    raw->SetTransparentFlag(true);
    raw->SetTransparentIndex(static_cast<uint8_t>(transparent));
    frame->ReleaseFrameMask();
}

void ApplyMaskHandle(TGIFSubImage* frame, HBITMAP mask) {
    if (mask == nullptr) return;
    // Reading the mask converts it to 8 bits, which replaces a bitmap's handle:
    // the mask is read from a copy, so that the caller's handle stays as it was.
    TBitmap wrapper;
    wrapper.SetHandle(mask);
    TBitmap copy;
    try {
        copy.Assign(&wrapper);
    } catch (...) {
        wrapper.ReleaseHandle();
        throw;
    }
    wrapper.ReleaseHandle();
    ApplyMask(frame, &copy);
}

void ApplyIconMask(TGIFSubImage* frame, TIcon* icon) {
    ICONINFO info{};
    if (!GetIconInfo(icon->Handle(), &info)) return;
    // Both bitmaps that GetIconInfo hands out are ours to delete.
    struct Owned {
        ICONINFO& info;
        ~Owned() {
            if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
            if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
        }
    } owned{info};
    ApplyMaskHandle(frame, info.hbmMask);
}

void RenderMetafileOnColor(TBitmap* bitmap, TMetafile* metafile, TColor color) {
    bitmap->SetWidth(metafile->Width());
    bitmap->SetHeight(metafile->Height());
    SetBitmapPixelFormat(bitmap, pf24bit);
    TCanvas* canvas = bitmap->Canvas();
    canvas->Brush()->SetColor(color);
    canvas->Brush()->SetStyle(bsSolid);
    canvas->FillRect(canvas->ClipRect());
    canvas->Draw(0, 0, metafile);
}

void ApplyMetafileMask(TGIFSubImage* frame, TMetafile* metafile) {
    // Where the drawing covers a pixel both renderings agree, and XOR makes it
    // black; the uncovered background stays white.
    TBitmap onWhite;
    TBitmap onBlack;
    RenderMetafileOnColor(&onWhite, metafile, clWhite);
    RenderMetafileOnColor(&onBlack, metafile, clBlack);
    onWhite.Canvas()->SetCopyMode(cmSrcInvert);
    onWhite.Canvas()->Draw(0, 0, &onBlack);
    ApplyMask(frame, &onWhite);
}

// --- Frames ------------------------------------------------------------------

void TGIFSubImage::Assign(TPersistent* source) {
    if (source == this) return;
    if (source == nullptr) {
        ResetFrame();
        return;
    }
    if (auto* frame = dynamic_cast<TGIFSubImage*>(source)) {
        AssignFrame(frame);
        return;
    }
    // Other pictures are converted by ImportGraphic, installed through
    // GIFImageFeatures.h so that a program that never converts links none of it.
    Linked(GIFImageFeatures().importIntoFrame, "Converting pictures into GIF frames")(*this, source);
}

void TGIFSubImage::ImportGraphic(TPersistent* source) {
    if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
        AssignBitmap(bitmap);
    } else if (auto* graphic = dynamic_cast<TGraphic*>(source)) {
        AssignGraphic(graphic);
    } else if (auto* picture = dynamic_cast<TPicture*>(source)) {
        Assign(picture->Graphic());
    } else {
        TGIFItem::Assign(source);
    }
}

void TGIFSubImage::AssignFrame(TGIFSubImage* source) {
    ResetFrame();
    // A cached palette would drop the bitmap copied below when the map changes.
    SetFramePalette(nullptr);
    if (source->IsEmpty()) return;
    descriptor_ = source->descriptor_;
    isTransparent_ = source->isTransparent_;
    AllocatePixels();
    if (indexData_ && source->indexData_)
        std::memcpy(indexData_.get(), source->indexData_.get(),
                    static_cast<size_t>(std::min(indexDataSize_, source->indexDataSize_)));
    localColorMap_->Assign(source->localColorMap_.get());
    if (source->extensions_->ItemCount() > 0) {
        // Extensions are cloned through their stream form; reading links the
        // Graphic Control Extension to this frame as loading does.
        TMemoryStream stream;
        source->extensions_->SaveToStream(&stream);
        stream.SetPosition(0);
        extensions_->LoadFromStream(&stream, this);
    }
    if (source->HasFrameBitmap()) {
        ResetBitmap();
        frameBitmap_->Assign(source->GetFrameBitmap());
    }
}

void TGIFSubImage::AssignBitmap(TBitmap* source) {
    ResetFrame();
    SetFramePalette(nullptr);
    if (source->Empty()) return;
    // Frame sides are 16-bit: a larger bitmap must not wrap around.
    if (source->Width() > kMaxFrameSide || source->Height() > kMaxFrameSide) RaiseGIFError(gifmsg::BitmapTooLarge);
    SetBoundsPart(bpWidth, static_cast<uint16_t>(source->Width()));
    SetBoundsPart(bpHeight, static_cast<uint16_t>(source->Height()));

    TPixelFormat format = GetBitmapPixelFormat(source);
    // Read before the reduction turns the source into 24 bits.
    const std::vector<uint8_t> alphaTransparent = source->Transparent() ? std::vector<uint8_t>{}
                                                                        : TransparentPixelsOfAlpha(source);
    if (format == pf1bit || format == pf4bit || format == pf8bit) {
        ResetBitmap();
        frameBitmap_->Assign(source);
    } else {
        frameBitmap_ = ReduceForFrame(this, source, alphaTransparent);
        format = GetBitmapPixelFormat(frameBitmap_.get());
    }
    AllocatePixels();
    Report(this, psStarting, 0, false);
    try {
        if (format != pf1bit && format != pf4bit && format != pf8bit && format != pf24bit) format = pf24bit;
        {
            TDIBReader reader(frameBitmap_.get(), format);
            switch (format) {
                case pf1bit: ImportIndexed1(this, &reader); break;
                case pf4bit: ImportIndexed4(this, &reader); break;
                case pf8bit: ImportIndexed8(this, &reader); break;
                default: ImportTrueColor(this, &reader); break;
            }
        }
        if (source->Transparent())
            ApplyMaskHandle(this, source->MaskHandle());
        else if (!alphaTransparent.empty())
            ApplyTransparentPixels(this, alphaTransparent);
    } catch (...) {
        Report(this, psEnding, 0, OwnerImage() != nullptr && OwnerImage()->PaletteModified());
        throw;
    }
    Report(this, psEnding, kPercentDone, OwnerImage() != nullptr && OwnerImage()->PaletteModified());
}

void TGIFSubImage::AssignGraphic(TGraphic* graphic) {
    ResetFrame();
    if (graphic->Empty()) return;
    auto* icon = dynamic_cast<TIcon*>(graphic);
    auto* metafile = dynamic_cast<TMetafile*>(graphic);
    TBitmap bitmap;
    // Icons and metafiles draw themselves best; other graphics know how to
    // become a bitmap. Either way the other road is the fallback, and only
    // its failure counts.
    if (icon != nullptr || metafile != nullptr) {
        try {
            RenderGraphicToBitmap(&bitmap, graphic);
        } catch (const Exception&) {
            bitmap.Assign(graphic);
        }
    } else {
        try {
            bitmap.Assign(graphic);
        } catch (const Exception&) {
            RenderGraphicToBitmap(&bitmap, graphic);
        }
    }
    AssignBitmap(&bitmap);
    if (icon != nullptr) ApplyIconMask(this, icon);
    if (metafile != nullptr) ApplyMetafileMask(this, metafile);
}
