// The GIF graphic class of the picture framework: owns the header, the frames
// and the settings of one GIF picture.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gif/image/GIFImageSettings.h"
#include "gif/model/GIFHeader.h"
#include "gif/model/GIFImageList.h"
#include "gif/model/GIFTypes.h"
#include "gif/render/DitherKind.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Color.h"
#include "platform/vcl/Graphic.h"
#include "platform/rtl/ThreadList.h"

// Receives the model's warnings: the reporting object, the severity, the message.
using TGIFWarning = std::function<void(TObject* sender, Severity severity, const std::string& message)>;

// Defaults that every new image copies.
inline constexpr TGIFDrawOptions kDefaultDrawFlags = dfThreaded | dfUseTransparency | dfPlayAnimation | dfRepeat |
                                                     dfAllowDither | dfDitherPaletteOnly;
inline constexpr ReductionMethod kDefaultReductionSetting = rdColorCube216;
inline constexpr int32_t kDefaultReductionBitCount = 8;
inline constexpr DitherKind kDefaultDitherSetting = dkNearestColor;
inline constexpr EncoderKind kDefaultEncoderSetting = ekLZW;
inline constexpr TThreadPriority kDefaultPainterPriority = tpNormal;
inline constexpr int32_t kDefaultSpeedPercent = 100;

class TGIFPainter;

class TGIFImage : public TGraphic {
public:
    TGIFImage();
    ~TGIFImage() override;

    std::string ClassName() const override { return "TGIFImage"; }
    static TGraphicClass ClassInfo();
    TGraphicClass GraphicClass() const override { return ClassInfo(); }

    // --- Content
    TGIFImageList* FrameList() const { return frameList_.get(); }
    TGIFSubImage* FrameAt(int32_t index) const { return frameList_->FrameAt(index); }
    int32_t FrameCount() const { return frameList_->ItemCount(); }
    TGIFHeader* ImageHeader() const { return imageHeader_.get(); }
    TGIFGlobalColorMap* GlobalColorTable() const { return imageHeader_->GlobalColorMap(); }
    void ClearImage();

    // --- Streams
    void LoadFromStream(TStream* stream) override;
    void SaveToStream(TStream* stream) override;

    // --- Clipboard (GIFClipboard.cpp). The caller opens and closes the clipboard.
    // Places the whole GIF stream on the clipboard under GifClipboardFormat and
    // answers the composed first frame as CF_BITMAP (with its palette) for the
    // caller to place; an empty image offers nothing.
    void SaveToClipboardFormat(WORD& format, HANDLE& data, HPALETTE& palette) override;
    // Loads a "GIF Image" block, or converts a CF_BITMAP; a null data handle is
    // fetched from the clipboard. Other formats raise "Unsupported clipboard format".
    void LoadFromClipboardFormat(WORD format, HANDLE data, HPALETTE palette) override;

    // --- Import (gif/convert/GIFImageImport.cpp)
    // Another GIF image is copied frame by frame with its header and settings;
    // any other graphic becomes the single frame; null clears the image.
    void Assign(TPersistent* source) override;
    // Converts a graphic into a new last frame; a frame made for this image and
    // held by no list is taken over (the caller gives up its ownership), any
    // other frame is copied. Other sources raise "Object type not supported for
    // operation". Answers the frame's index.
    int32_t AddFrame(TPersistent* source);
    int32_t AddFrame(std::unique_ptr<TGIFSubImage> frame);

    // --- Optimisation (gif/convert/Optimizer.cpp)
    // Runs the chosen steps over every frame, with "Optimizing..." progress,
    // after stopping every painter and holding PainterList locked. What the
    // animation shows, and when, stays the same. The dither kind and bit count
    // are accepted and not examined; optReduction without optCleanUp and
    // rdUsePalette raise "Invalid reduction method". An image without frames
    // is left alone.
    void OptimizeImage(OptimizeOptions options, ReductionMethod method, DitherKind dither, int32_t reductionBits);
    // The stored picture record; optimised first when OptimizeOnWrite is set.
    void WriteData(TStream* stream) override;

    // --- Measures and queries
    bool GetEmpty() override;
    int32_t GetWidth() override;
    int32_t GetHeight() override;
    void SetWidth(int32_t value) override;
    void SetHeight(int32_t value) override;
    bool Equals(TGraphic* other) override;
    FormatVersion ImageVersion();
    int32_t ColorResolution();
    int32_t MaxBitsPerPixel();
    TColor BackgroundColor();
    bool ShouldDither() const;

    // --- Palette and cached bitmap (GIFImagePalette.cpp)
    // The palette of the cached bitmap, else the one held, else a new cube
    // palette (dithering) or the global table's (both held), else the first
    // frame's. Raises "No global or local color table defined" when re-entered.
    HPALETTE GetPalette() override;
    // Takes ownership of the handle; the previous one is deleted.
    void SetPalette(HPALETTE palette) override;
    HPALETTE PaletteHandle() const { return paletteHandle_; }
    // The composed first frame, built on demand; none for an empty image.
    TBitmap* ImageBitmap();
    // The cached bitmap, or a new empty one of the image's size and palette.
    TBitmap* PrepareCachedBitmap();
    // Asks the active painter to stop (without waiting) and drops the cached bitmap.
    void ReleaseCachedBitmap();
    TBitmap* CachedBitmap() const { return cachedBitmap_.get(); }

    // --- Drawing and painters (GIFImageDrawing.cpp)
    // Draws the image scaled into rect: a still image at once from its first
    // frame, an animated one through a painter composing into the cached bitmap.
    void Draw(TCanvas* canvas, const TRect& rect) override;
    // Creates and registers a painter and stores it into *painterSlot. A
    // threaded one is returned not yet running (BeginPainting starts it); one
    // without dfThreaded plays the whole animation before this returns, raises
    // its failure here, and none is returned.
    TGIFPainter* StartPainter(TGIFPainter** painterSlot, TCanvas* canvas, TGIFDrawOptions flags, const TRect& rect);
    // Stops the active painter and waits until it has left, then drops the cached bitmap.
    void StopActivePainter();
    // Stops every painter, waits for the threaded ones, drops the cached bitmap.
    void StopAllPainters();
    // Stretches the bitmap into rect, or tiles it at the image's size (dfTileArea).
    void DrawCachedBitmap(TCanvas* canvas, const TRect& rect, TBitmap* bitmap);
    // Every painter of this image, from any thread; its lock also guards ActivePainter.
    TThreadList* PainterList() const { return painterList_.get(); }
    // The painter Draw started; cleared by the painter when it ends.
    TGIFPainter* ActivePainter = nullptr;  // not owned

    virtual void ReportWarning(TObject* sender, Severity severity, const std::string& message);

    // --- Settings
    bool DrawingBusy = false;
    bool PaletteQueryBusy = false;
    TGIFDrawOptions DrawFlags = kDefaultDrawFlags;
    ReductionMethod ReductionSetting = kDefaultReductionSetting;
    int32_t ReductionBitCount = kDefaultReductionBitCount;
    DitherKind DitherSetting = kDefaultDitherSetting;
    EncoderKind EncoderSetting = kDefaultEncoderSetting;
    TGIFWarning WarningHandler;
    TThreadPriority PainterPriority = kDefaultPainterPriority;
    int32_t SpeedPercent = kDefaultSpeedPercent;
    TColor BackdropColor = clNone;
    // Copied to every new painter; the sender is the painter.
    TNotifyEvent StartHandler;
    TNotifyEvent BeforeFrameHandler;
    TNotifyEvent AfterFrameHandler;
    TNotifyEvent RepeatHandler;
    TNotifyEvent FinishHandler;

protected:
    // A TBitmap receives the composed first frame.
    void AssignTo(TPersistent* dest) override;

private:
    std::unique_ptr<TBitmap> NewCachedBitmap();
    void AssignImage(TGIFImage* source);

    std::unique_ptr<TThreadList> painterList_ = std::make_unique<TThreadList>();  // the painters are not owned

    std::unique_ptr<TGIFImageList> frameList_;
    std::unique_ptr<TGIFHeader> imageHeader_;
    HPALETTE paletteHandle_ = nullptr;  // owned
    std::unique_ptr<TBitmap> cachedBitmap_;  // its OnChange calls this image's Changed
    // MaxBitsPerPixel while SaveToStream runs, -1 otherwise.
    int32_t savingMaxBits_ = -1;
};

// --- Unit-wide state, set by the unit's start-up.

// True when the screen has 8 bits per pixel or fewer.
bool PaletteDisplay();
// The clipboard format registered under the name "GIF Image".
UINT GifClipboardFormat();
// When set, the stored-data writer optimises the image with every step before
// writing it. Off; nothing in the system sets it.
extern bool OptimizeOnWrite;

// Start-up: registers TGIFImage with the picture framework for "GIF" files and
// the "GIF Image" clipboard format and notes the screen's kind. Runs once; a
// static initialiser calls it, and every image's constructor makes sure it ran.
void InitializeGIFUnit();
// Shut-down: releases the extension registries and unregisters TGIFImage.
void FinalizeGIFUnit();
