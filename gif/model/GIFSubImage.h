// A frame: the extensions in front of an image, its Image Descriptor, local
// colour table and pixels as colour indices.
#pragma once

#include <cstdint>
#include <memory>

#include "gif/model/GIFItem.h"
#include "gif/model/GIFLocalColorMap.h"
#include "gif/model/LazyOwned.h"
#include "gif/model/PixelMemory.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Graphic.h"

class TCanvas;
class TGIFExtensionList;
class TGIFGraphicControlExtension;

// Packed byte of the Image Descriptor.
inline constexpr uint8_t kImageSeparator = 0x2C;
inline constexpr uint8_t kLocalColorTableFlag = 0x80;
inline constexpr uint8_t kInterlaceFlag = 0x40;
inline constexpr uint8_t kLocalSortFlag = 0x20;
inline constexpr uint8_t kReservedImageBits = 0x18;
inline constexpr uint8_t kLocalTableSizeMask = 0x07;

// Selectors of GetBoundsPart and SetBoundsPart.
enum TBoundsPart : int32_t { bpLeft = 1, bpTop = 2, bpWidth = 3, bpHeight = 4 };

// Coordinates are pixels of the logical screen, frames at most 65535 a side.
// Frames belong to their image's FrameList; a frame made by hand for an image
// joins it through TGIFImage::AddFrame.
// How a frame's pixels are coded: the LZW code size (bits per pixel before
// the floor of 2) and the number of indices the pixels may use.
struct TPixelCoding {
    int32_t bitsPerPixel = 0;
    int32_t colorCount = 0;
};

// TGIFSubImage::TransparentIndex of a frame without a transparent colour.
inline constexpr int32_t kNoTransparentIndex = -1;

class TGIFSubImage : public TGIFItem {
public:
    // An empty frame (0 x 0 at 0, 0) of ownerImage, which may be null; it is in
    // no list until it is added.
    explicit TGIFSubImage(TGIFImage* ownerImage);
    // Leaves the image's frame list, if it is in it.
    ~TGIFSubImage() override;

    std::string ClassName() const override { return "TGIFSubImage"; }

    // The Image Descriptor as it stands in the stream (10 bytes).
    struct TImageDescriptor {
        uint8_t Separator;
        uint16_t Left;
        uint16_t Top;
        uint16_t Width;
        uint16_t Height;
        uint8_t ImagePacked;
    };

    // Drops extensions, local colours, pixels and rendering caches; the size
    // goes to 0 x 0.
    void ResetFrame();
    // True when the frame has no pixels (a side of 0, or none allocated); a
    // painter ends its pass at such a frame.
    bool IsEmpty() const;

    // --- Import (gif/convert/GIFImport.cpp)
    // Takes a copy of another frame, or converts a bitmap, an icon, a metafile,
    // any other graphic or a picture's graphic into this frame, reduced to a
    // palette with the image's settings; null empties the frame. Anything else
    // raises EConvertError.
    void Assign(TPersistent* source) override;

    // --- Pixels: one colour index per pixel, rows of FrameWidth bytes, top row first.
    // The pixels, or null when none are allocated; owned by the frame.
    uint8_t* IndexData() const { return indexData_.Data(); }
    // FrameWidth x FrameHeight once allocated, else 0.
    int32_t IndexDataSize() const { return indexDataSize_; }
    // New pixels of the frame's size, all index 0 (EOutOfMemory when they
    // cannot be had); nothing for a side of 0.
    void AllocatePixels();
    void ReleasePixels();
    // Keeps only the rectangle of width x height pixels at (left, top) of the
    // frame, which must lie inside it, in a new buffer; the frame moves by
    // (left, top) on the screen.
    void CropPixels(uint16_t left, uint16_t top, uint16_t width, uint16_t height);
    // Allocates the pixels when there are none; "Image is empty" for a side of 0.
    void EnsurePixels();
    // Row y (0 = top) of FrameWidth indices, allocated on demand; a row or
    // column outside the frame raises "Invalid pixel coordinates".
    uint8_t* ScanlineAt(int32_t y);
    uint8_t PixelAt(int32_t x, int32_t y) const;

    // --- Bounds
    // One of left, top, width, height (TBoundsPart); 0 for another selector.
    uint16_t GetBoundsPart(int32_t selector) const;
    // Changes one of them as PlaceFrame does; another selector does nothing.
    void SetBoundsPart(int32_t selector, uint16_t value);
    // Moves and sizes the frame. A new size drops the pixels for new ones of
    // index 0 and the rendering caches. The image's logical screen grows to
    // hold the frame (with a warning when it had a size already).
    void PlaceFrame(uint16_t left, uint16_t top, uint16_t width, uint16_t height);
    // The frame's rectangle on the logical screen.
    TRect FrameBoundsRect() const;
    uint16_t FrameLeft() const { return descriptor_.Left; }
    uint16_t FrameTop() const { return descriptor_.Top; }
    uint16_t FrameWidth() const { return descriptor_.Width; }
    uint16_t FrameHeight() const { return descriptor_.Height; }
    void SetFrameLeft(uint16_t value) { SetBoundsPart(bpLeft, value); }
    void SetFrameTop(uint16_t value) { SetBoundsPart(bpTop, value); }
    void SetFrameWidth(uint16_t value) { SetBoundsPart(bpWidth, value); }
    void SetFrameHeight(uint16_t value) { SetBoundsPart(bpHeight, value); }
    const TImageDescriptor& Descriptor() const { return descriptor_; }
    // The descriptor's packed byte (kLocalColorTableFlag, kInterlaceFlag, ...);
    // writing rebuilds its table bits from the local colour table.
    uint8_t ImagePacked() const { return descriptor_.ImagePacked; }
    void SetImagePacked(uint8_t value) { descriptor_.ImagePacked = value; }
    // Interlaced frames are stored in four passes of rows; IndexData is always
    // in display order, and writing keeps the frame's row order.
    bool IsInterlaced() const { return (descriptor_.ImagePacked & kInterlaceFlag) != 0; }
    void SetInterlaced(bool value);

    // --- Colour
    // The local colour table; a frame that has none gets an empty one here
    // when it is first asked for.
    TGIFLocalColorMap* LocalColorMap() const;
    // The entries of the local colour table, 0 without one: asks without
    // making an empty table.
    int32_t LocalColorCount() const;
    // The local map unless it is empty and the global one is not.
    TGIFColorMap* EffectiveColorMap() const;
    // Bits per pixel of the local table (0 without one), and that less one.
    int32_t ColorBits() const { return BitsForColors(LocalColorCount()); }
    int32_t ColorResolution() const { return ColorBits() - 1; }

    // --- Extensions
    // The extension list, made empty when it is first asked for.
    TGIFExtensionList* Extensions() const;
    // The list if one was made, else null: for a question that must not make it.
    TGIFExtensionList* ExtensionsIfAny() const { return extensions_.Peek(); }
    // The number of extensions in front of the frame, without making the list.
    int32_t ExtensionCount() const;
    // Whether a Graphic Control Extension of the frame sets a transparent index.
    bool IsTransparent() const { return isTransparent_; }
    void SetIsTransparent(bool value) { isTransparent_ = value; }
    // The first Graphic Control Extension made for this frame (delay, disposal,
    // transparency), or null when it has none; owned by Extensions.
    TGIFGraphicControlExtension* ControlExtension() const { return controlExtension_; }
    void SetControlExtension(TGIFGraphicControlExtension* extension) { controlExtension_ = extension; }

    // --- Rendering caches (built by the frame renderer; each may be null)
    TBitmap* FrameBitmap() const { return frameBitmap_.get(); }
    void SetFrameBitmap(std::unique_ptr<TBitmap> bitmap) { frameBitmap_ = std::move(bitmap); }
    korvane::win::HBITMAP FrameMask() const { return frameMask_; }
    // Takes ownership of the mask; the previous one is deleted.
    void SetFrameMask(korvane::win::HBITMAP mask);
    bool MaskPending() const { return maskPending_; }
    void SetMaskPending(bool value) { maskPending_ = value; }
    korvane::win::HPALETTE FramePalette() const { return framePalette_; }
    // Takes ownership of the palette; the previous one is deleted.
    void SetFramePalette(korvane::win::HPALETTE palette);
    void ReleaseFrameBitmap();
    void ReleaseFrameMask();
    // The palette frames are rendered with: the bitmap's, else the cached one,
    // else a new cube palette (dithering) or the local map's (both cached),
    // else the image's. Owned by the frame, its bitmap or the image.
    korvane::win::HPALETTE GetFramePalette();
    // Builds the mask (and so the bitmap again) when one is pending.
    bool HasFrameMask();

    // --- Rendering (gif/render/FrameBitmap.cpp)
    // The rendered frame, built on first demand; none for an empty frame or
    // when rendering was aborted.
    TBitmap* GetFrameBitmap();
    bool HasFrameBitmap() const { return frameBitmap_ != nullptr; }
    // Replaces the bitmap by an empty one that a copied picture fills.
    void ResetBitmap();

    // --- Drawing (gif/render/FrameDrawing.cpp)
    // Draws the frame at its place inside rect, which stands for the whole image
    // (or tiles it across rect at the image's size).
    void PaintFrame(TCanvas* canvas, const TRect& rect, bool transparent, bool tile);
    // Draws the frame stretched to rect (or tiles it from rect's corner).
    void PaintFrameStretched(TCanvas* canvas, const TRect& rect, bool transparent, bool tile);
    // The part of rect, standing for the whole image, that the frame covers.
    TRect ScaleFrameRect(const TRect& rect);

    // --- Streams
    // fv89a with an extension or a sorted local table, else fv87a.
    FormatVersion RequiredVersion() override;
    // Rebuilds ImagePacked from the local colour table before a write.
    void PrepareFields();
    // The extensions, then for a frame with pixels its Image Descriptor,
    // local table and image data.
    void SaveToStream(TStream* stream) override;
    // SaveToStream with the image data already made by WritePixelData.
    void SaveWithPixelData(TStream* stream, const TMemoryStream& pixelData);
    void LoadFromStream(TStream* stream) override;
    // The image data alone (code size byte and sub-blocks), decoded into
    // IndexData, or encoded from it as the owner image's EncoderSetting says.
    void ReadPixelData(TStream* stream);
    void WritePixelData(TStream* stream);
    // The code size and colour count WritePixelData gives pixels: with a
    // local table (localColors > 0) its width and entries; without one every
    // index of the widest table (widestBits) passes, in the narrowest code
    // size that holds the largest pixel. A transparent index (-1 for none)
    // past the table passes too, the code size widened to hold it. Raises
    // "Color not in color table" for another pixel past the table.
    static TPixelCoding CodingFor(const uint8_t* pixels, size_t pixelCount, int32_t localColors, int32_t widestBits,
                                  int32_t transparentIndex);
    // The colour table the frame is written with where its pixels (the
    // transparent index apart) name indices past the table they draw
    // through: our painter shows such pixels black, as browsers do, so the
    // frame is then written with a table of its own that holds them, the
    // colours it draws through (the local table, the global one, or the
    // first frame's as the image's palette lends them) followed by black.
    // bits 0: no such table, the frame is written as it stands.
    struct TPaddedTable {
        const TGIFColorMap* colors = nullptr;  // not owned; null: black alone
        int32_t bits = 0;
    };
    TPaddedTable PaddedTable() const;
    // The code size and colour count WritePixelData gives the frame's pixels.
    TPixelCoding PixelCoding() const;
    // Whether WritePixelData codes LZW keeping the string table once it is
    // full (TKeptTableEncoder) rather than starting it again: the optimiser's
    // choice where the frame codes smaller so. A reset frame starts again.
    bool KeepsFullTable() const { return keepsFullTable_; }
    void SetKeepsFullTable(bool keep) { keepsFullTable_ = keep; }

    // --- What the frame's Graphic Control Extension says, read as the painter reads it
    // Delay after the frame in hundredths of a second, as stored (the painter
    // shows 0 as 10 and raises 1 and 2 to 3); 0 without an extension.
    uint16_t DelayCentiseconds() const;
    // Disposal method of the last extension in the frame's list, values 4 to 7
    // as stored; fdUnspecified without one.
    FrameDisposal Disposal() const;
    // The transparent colour index of the frame's extension, or
    // kNoTransparentIndex when it has none.
    int32_t TransparentIndex() const;

    // --- Making: each setter creates the frame's Graphic Control Extension
    // when it has none and asks for one; out of range raises GIFException.
    // The delay after the frame in hundredths of a second, 0 to 65535.
    void SetDelayCentiseconds(int32_t delay);
    // The disposal method of every Graphic Control Extension of the frame, 0
    // to 7 (4 to 7 are stored as given and played as fdUnspecified).
    void SetDisposal(FrameDisposal disposal);
    // Makes colour index 0 to 255 transparent, or no index with
    // kNoTransparentIndex (which makes no extension); the frame's bitmap and
    // mask are built again when next asked for.
    void SetTransparentIndex(int32_t index);

protected:
    // A TBitmap receives the rendered frame.
    void AssignTo(TPersistent* dest) override;

private:
    // Writing a frame without an image: whether an image is written after
    // it, and its extensions without a Graphic Control Extension that would
    // apply to that image.
    bool ImageFollows() const;
    static void SaveExtensionsApart(TStream* stream, TGIFExtensionList& list);
    // The extensions, and for a frame with pixels its Image Descriptor and
    // local table; whether the image data are to follow.
    bool SaveAllButPixelData(TStream* stream);

    // The frame's Graphic Control Extension, made and appended when it has none.
    TGIFGraphicControlExtension* MakeControlExtension();
    void AssignFrame(TGIFSubImage* source);
    // Assign of a picture that is not a frame (gif/convert/GIFImport.cpp).
    friend void InstallGIFFeatures();
    void ImportGraphic(TPersistent* source);
    // AssignTo a TBitmap (gif/render/FrameBitmap.cpp).
    void CopyToBitmap(TBitmap& bitmap);
    void AssignBitmap(TBitmap* source);
    void AssignGraphic(TGraphic* source);
    // AllocatePixels without clearing the bytes, for a reader that writes them all.
    void AllocateUnfilledPixels();
    // The local map if one was made, else null.
    TGIFLocalColorMap* LocalMapIfAny() const { return localColorMap_.Peek(); }
    std::unique_ptr<TBitmap> BuildPlainBitmap();
    std::unique_ptr<TBitmap> BuildDitheredBitmap();


    // A frame read from a stream of many tiny frames costs little more than
    // these fields: the local map and the extension list are made on first
    // demand, a few pixels live inside indexData_. Pointers first, then the
    // small fields, so that padding does not add to every frame.
    // The rendered TBitmap of the frame; none until the renderer builds it.
    std::unique_ptr<TBitmap> frameBitmap_;
    korvane::win::HBITMAP frameMask_ = nullptr;      // owned
    korvane::win::HPALETTE framePalette_ = nullptr;  // owned
    TPixelBuffer indexData_;
    TLazyOwned<TGIFLocalColorMap, TGIFSubImage> localColorMap_;
    TLazyOwned<TGIFExtensionList, TGIFImage> extensions_;
    TGIFGraphicControlExtension* controlExtension_ = nullptr;  // not owned: Extensions owns it
    int32_t indexDataSize_ = 0;  // indexData_.Size(), as the frame's methods read it
    TImageDescriptor descriptor_{kImageSeparator, 0, 0, 0, 0, 0};
    bool maskPending_ = true;
    bool isTransparent_ = false;
    bool keepsFullTable_ = false;
};
