// The GIF graphic class of the picture framework: owns the header, the frames
// and the settings of one GIF picture.
//
// An image belongs to the main thread (the process's first thread): load,
// save, draw, change and delete it there. Animated images are played by
// painters (TGIFPainter), which may run on threads of their own but hand every
// painting step and every event to the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gif/image/ComposingMark.h"
#include "gif/image/DrawingLimits.h"
#include "gif/image/GIFComposedFrames.h"
#include "gif/image/GIFImageSettings.h"
#include "gif/model/GIFHeader.h"
#include "gif/model/GIFImageList.h"
#include "gif/model/GIFLimits.h"
#include "gif/model/GIFTypes.h"
#include "gif/render/DitherKind.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Color.h"
#include "platform/vcl/Graphic.h"
#include "platform/rtl/ThreadList.h"

// Receives the model's warnings: the reporting object (an item, list or
// colour table of the model, or a painter), the severity (always svWarning)
// and the message. Warnings are faults that reading recovers from.
using TGIFWarning = std::function<void(TObject* sender, Severity severity, const std::string& message)>;

// Defaults that every new image copies (see the settings of TGIFImage).
inline constexpr TGIFDrawOptions kDefaultDrawFlags = dfThreaded | dfUseTransparency | dfPlayAnimation | dfRepeat |
                                                     dfAllowDither | dfDitherPaletteOnly;
inline constexpr ReductionMethod kDefaultReductionSetting = rdColorCube216;
inline constexpr int32_t kDefaultReductionBitCount = 8;
inline constexpr DitherKind kDefaultDitherSetting = dkNearestColor;
inline constexpr EncoderKind kDefaultEncoderSetting = ekLZW;
inline constexpr TThreadPriority kDefaultPainterPriority = tpNormal;
inline constexpr int32_t kDefaultSpeedPercent = 100;

class TGIFPainter;

// A GIF picture: a logical screen with an optional global colour table
// (ImageHeader) and frames in stream order (FrameList), each with its
// extensions, its own place, optional local colour table and one colour index
// per pixel. Besides the stream and file operations below, the inherited
// LoadFromFile (EFOpenError when the file cannot be opened) and SaveToFile
// (written as a new file beside the target that replaces it only once
// complete) work on files, and the inherited OnChange and OnProgress tell of
// changes and of long operations.
class TGIFImage : public TGraphic {
public:
    // An empty image (no frames, a 0 x 0 screen) with the default settings.
    TGIFImage();
    // Stops every painter and waits for the threaded ones first. Safe while a
    // painter still runs: it finishes later without touching this image.
    ~TGIFImage() override;

    std::string ClassName() const override { return "TGIFImage"; }
    // The class as the picture framework registers it (stored name "TGIFImage").
    static TGraphicClass ClassInfo();
    TGraphicClass GraphicClass() const override { return ClassInfo(); }

    // --- Content
    // The frames in stream order; owned by the image, never null.
    TGIFImageList* FrameList() const { return frameList_.get(); }
    // Frame 0 .. FrameCount() - 1; another index raises EListError.
    TGIFSubImage* FrameAt(int32_t index) const { return frameList_->FrameAt(index); }
    int32_t FrameCount() const { return frameList_->ItemCount(); }
    // Logical screen and global colour table; owned by the image, never null.
    TGIFHeader* ImageHeader() const { return imageHeader_.get(); }
    // The global colour table, never null; ColorCount() is 0 when the file has none.
    TGIFGlobalColorMap* GlobalColorTable() const { return imageHeader_->GlobalColorMap(); }
    // Stops every painter (waiting for the threaded ones) and empties the image.
    void ClearImage();

    // --- Streams
    // Replaces the content with the GIF read from the stream's position (every
    // painter is stopped first). Faults reading can pass over go to
    // WarningHandler; others raise (GIFException with the reader's message,
    // EOutOfMemory) after the stream has been set back where loading began,
    // leaving the image empty or partly filled. "Loading..." progress.
    void LoadFromStream(TStream* stream) override;
    // Loads the GIF file as LoadFromStream does. A file larger than reading
    // could accept within the image's limits (MaxGIFFileBytes) is refused
    // before any of it is read, with GIFException "File size exceeds the
    // reading limit", and the image is left as it was.
    void LoadFromFile(const std::string& fileName) override;
    // Writes the whole image as GIF87a or GIF89a (what the frames need), each
    // frame compressed as EncoderSetting says. An image without frames raises
    // "Unsupported GIF version"; a pixel whose index its colour table lacks
    // raises "Color not in color table". "Saving..." progress.
    void SaveToStream(TStream* stream) override;

    // --- Clipboard (GIFClipboard.cpp). The caller opens and closes the clipboard.
    // Places the whole GIF stream on the clipboard under GifClipboardFormat and
    // answers the composed first frame as CF_BITMAP (with its palette) for the
    // caller to place; an empty image offers nothing.
    void SaveToClipboardFormat(korvane::win::WORD& format, korvane::win::HANDLE& data,
                               korvane::win::HPALETTE& palette) override;
    // Loads a "GIF Image" block, or converts a CF_BITMAP; a null data handle is
    // fetched from the clipboard. Other formats raise "Unsupported clipboard format".
    void LoadFromClipboardFormat(korvane::win::WORD format, korvane::win::HANDLE data,
                                 korvane::win::HPALETTE palette) override;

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
    // True when the image has no frame.
    bool GetEmpty() const override { return FrameCount() == 0; }
    // The logical screen in pixels (0 to 65535).
    int32_t GetWidth() const override { return imageHeader_->LogicalWidth(); }
    int32_t GetHeight() const override { return imageHeader_->LogicalHeight(); }
    // Resizes the logical screen. A size that would cut a frame raises "Image
    // width too small for contained frames" ("... height ...") and changes
    // nothing; another size drops the cached bitmap and calls Changed.
    void SetWidth(int32_t value) override;
    void SetHeight(int32_t value) override;
    // True only when other is this very image; StoresSameBytes compares content.
    bool Equals(TGraphic* other) override;
    // The version the frames need: fv89a when any frame has an extension or a
    // sorted local colour table, fv87a otherwise, fvUnknown without frames.
    FormatVersion ImageVersion() const;
    // The largest ColorResolution (bits per pixel less one) of the global and
    // the local colour tables.
    int32_t ColorResolution() const;
    // The largest bits per pixel (1 to 8; 0 without any colour table) of the
    // global and the local colour tables.
    int32_t MaxBitsPerPixel() const;
    // The global colour table's entry at the header's BackgroundIndex.
    TColor BackgroundColor() const;
    // Whether frame bitmaps are dithered to the 216-colour cube: dfAllowDither,
    // and dfDitherPaletteOnly clear or a palette display (PaletteDisplay()).
    bool ShouldDither() const;

    // --- Palette and cached bitmap (GIFImagePalette.cpp)
    // The palette of the cached bitmap, else the one held, else a new cube
    // palette (dithering) or the global table's (both held), else the first
    // frame's; null for an empty image. The image (or the frame) keeps it: do
    // not delete it. Raises "No global or local color table defined" when
    // re-entered.
    korvane::win::HPALETTE GetPalette() override;
    // Takes ownership of the handle (null: none); the previous one is deleted.
    void SetPalette(korvane::win::HPALETTE palette) override;
    // The palette held, or null; owned by the image.
    korvane::win::HPALETTE PaletteHandle() const { return paletteHandle_; }
    // The cached bitmap: what a painter composes into, else the composed first
    // frame, built on demand; null for an empty image. Owned by the image. A
    // screen past the drawing limit or the drawing memory budget
    // (DrawingLimits.h) raises GIFException before the bitmap is made.
    //
    // Once it exists, Draw only copies it and starts no painter: copying an
    // image into a TBitmap (bitmap.Assign(&image)) before its first Draw
    // therefore stops the animation at its first frame until something drops
    // the cached bitmap (ReleaseCachedBitmap, a change, StopActivePainter).
    TBitmap* ImageBitmap();
    // The cached bitmap, or a new empty one of the image's size and palette.
    TBitmap* PrepareCachedBitmap();
    // Asks the active painter to stop (without waiting) and drops the cached bitmap.
    void ReleaseCachedBitmap();
    // The cached bitmap if there is one, else null; owned by the image.
    TBitmap* CachedBitmap() const { return cachedBitmap_.get(); }

    // --- Drawing memory (DrawingLimits.h)
    // What the image's drawing bitmaps hold now: its cached bitmap, every
    // painter's buffers and the screens of its composed frames, counted
    // together against the drawing memory budget (GetMaxDrawingBytes) before
    // each is made. Shared with the painters, which may finish after the
    // image has gone.
    const std::shared_ptr<TDrawingAccount>& DrawingAccount() const { return drawingAccount_; }

    // --- Limits (gif/model/GIFLimits.h, DrawingLimits.h)
    // This image's own reading and drawing limits; each one left unset (the
    // default) follows the process-wide limit. They stay through loading,
    // clearing and Assign. Raises GIFException for a set limit below 1,
    // keeping the limits before.
    void SetLimits(const TGIFLimits& limits);
    const TGIFLimits& Limits() const { return limits_; }
    // The bytes of drawing bitmaps that drawing the image at its own size
    // takes: the cached bitmap of its logical screen (which copying it to a
    // bitmap or the clipboard builds too) and, for an animation, the buffers
    // of the painter that composes into it. 0 for an empty image.
    int64_t DrawingBytesNeeded() const;
    // Raises GIFException when drawing the image at its own size passes the
    // drawing limit ("Drawing area of W x H pixels exceeds the drawing
    // limit") or the drawing memory budget ("Drawing area of W x H pixels
    // needs N of drawing buffers, past the drawing memory budget of M"), so
    // that a program can refuse such a file before it shows it.
    void CheckDrawingBudget() const;

    // --- Drawing and painters (GIFImageDrawing.cpp)
    // Draws the image scaled into rect (or tiled, dfTileArea) on the main
    // thread: a still image (one frame, or dfPlayAnimation clear) at once from
    // its first frame; an animated one through a painter.
    //
    // An animation whose cached bitmap and painter buffers would pass the
    // drawing memory budget raises GIFException before either is made (see
    // CheckDrawingBudget); a still image is drawn without either.
    //
    // The usual way (dfThreaded set, dfDrawOnTarget clear): the first Draw
    // starts a painter thread that composes into the cached bitmap at the
    // image's own size, waits for its first frame and copies it; each frame
    // the painter composes raises OnChange on the main thread, and every later
    // Draw copies the cached bitmap. The painter hands its steps to the main
    // thread: a host without the platform's GTK main loop (TApplication) must
    // call CheckSynchronize regularly, or install a wake hook
    // (SetWakeMainThreadHook) that makes its own loop call it. Without
    // dfThreaded the whole animation plays inside this call. An empty image
    // draws nothing; a nested Draw of the same image returns at once.
    void Draw(TCanvas* canvas, const TRect& rect) override;
    // Creates and registers a painter and stores it into *painterSlot. A
    // threaded one is returned not yet running (BeginPainting starts it); one
    // without dfThreaded plays the whole animation before this returns, raises
    // its failure here, and none is returned.
    TGIFPainter* StartPainter(TGIFPainter** painterSlot, TCanvas* canvas, TGIFDrawOptions flags, const TRect& rect);
    // Stops the active painter and waits until it has left, then drops the
    // cached bitmap. Called from inside one of this image's painter events
    // (as ClearImage, loading and the destructor call it too), it does not
    // wait for that painter: it returns at once, and the painter ends when the
    // event returns, firing nothing more.
    void StopActivePainter();
    // Stops every painter, waits for the threaded ones (but not for one whose
    // event is running further up this stack), drops the cached bitmap.
    void StopAllPainters();
    // Stretches the bitmap into rect, or tiles it at the image's size (dfTileArea).
    void DrawCachedBitmap(TCanvas* canvas, const TRect& rect, TBitmap* bitmap);
    // Every painter of this image, from any thread; its lock also guards
    // ActivePainter. Owned by the image; the painters are not.
    TThreadList* PainterList() const { return painterList_.get(); }
    // The painter Draw started, or null; cleared by the painter when it ends.
    // Read it under PainterList's lock when painters run on threads.
    TGIFPainter* ActivePainter = nullptr;  // not owned

    // Hands a warning to WarningHandler, or drops it when none is set.
    virtual void ReportWarning(TObject* sender, Severity severity, const std::string& message);

    // --- Settings
    // Set while Draw (or the palette query) runs, so that a nested call of the
    // same image returns; the image's own bookkeeping, not to be set.
    bool DrawingBusy = false;
    bool PaletteQueryBusy = false;
    // How the image draws and animates: a set of the df flags
    // (GIFImageSettings.h). A painter takes the flags once when it starts.
    TGIFDrawOptions DrawFlags = kDefaultDrawFlags;
    // How Assign and AddFrame reduce a picture of more than 256 colours (or
    // any true-colour picture) to a palette; rdNone keeps its colours and fails
    // with "Color table overflow" past 256. rdUsePalette needs a palette that
    // import does not pass, so import fails with it: it is for ReduceBitmap.
    ReductionMethod ReductionSetting = kDefaultReductionSetting;
    // Bits per pixel of rdQuantize's palette (2^bits colours), 0 to 8; other
    // values are taken as the nearer end.
    int32_t ReductionBitCount = kDefaultReductionBitCount;
    // The ditherer of that reduction (dkNearestColor: none).
    DitherKind DitherSetting = kDefaultDitherSetting;
    // 1 to 100: Assign and AddFrame reduce true-colour pictures with the
    // quality reduction instead (gif/convert/QualityReduction.h: a palette
    // fitted to the picture, a light error diffusion; pictures of at most
    // ReductionColors colours keep them exactly), ReductionSetting,
    // ReductionBitCount and DitherSetting then unused. 0 (the default): the
    // ReductionSetting table applies. Values past 100 count as 100.
    int32_t ReductionQuality = 0;
    // Colours of the quality reduction's palette, 2 to 256 (clamped).
    int32_t ReductionColors = 256;
    // How SaveToStream compresses frames: ekLZW, or ekRLE (larger, read by any decoder).
    EncoderKind EncoderSetting = kDefaultEncoderSetting;
    // May be empty: warnings are then dropped. Called on the thread whose work
    // warns (the one loading, rendering or saving).
    TGIFWarning WarningHandler;
    // Thread priority of threaded painters; a painter being stopped is put
    // back to tpNormal.
    TThreadPriority PainterPriority = kDefaultPainterPriority;
    // Speed of animation in percent of the stored delays (each a number of
    // hundredths of a second, played as 12 ms at 100 %; 0 counts as 10, less
    // than 3 as 3): 200 plays twice as fast. 0 shows the first frame and
    // holds it (until stopped on a threaded painter; one without a thread
    // returns after it); a negative value plays the frames without waiting.
    // Taken by a painter when it starts.
    int32_t SpeedPercent = kDefaultSpeedPercent;
    // The colour the painter's buffers are filled with where a frame is
    // restored to the background and dfUseTransparency is clear (with it, the
    // destination's own look when the painter started is put back). clNone
    // (the default) means the GIF's background colour, or the system window
    // colour clWindow when the image has no global colour table.
    TColor BackdropColor = clNone;
    // The painter events, each may be empty. They are copied to every new
    // painter when it starts (later changes reach only new painters) and
    // called with the painter as sender (a TGIFPainter*). A threaded painter
    // runs them on the main thread while its own thread waits; one without a
    // thread runs them inside Draw. StartHandler: before the first frame.
    // BeforeFrameHandler: before each frame is painted. AfterFrameHandler:
    // after each frame; setting the painter's ActiveFrame chooses the next.
    // RepeatHandler: at the start of every repeated pass. FinishHandler: when
    // the animation ends by itself (not when stopped or after a failure).
    TNotifyEvent StartHandler;
    TNotifyEvent BeforeFrameHandler;
    TNotifyEvent AfterFrameHandler;
    TNotifyEvent RepeatHandler;
    TNotifyEvent FinishHandler;

    // --- Simple answers (GIFImageQueries.cpp)
    // The loop count of the first loop extension ("NETSCAPE2.0") in file
    // order as stored: 0 means repeat forever, N > 0 N passes (the painter
    // plays N passes); none without a loop extension (one pass).
    std::optional<int32_t> LoopCount() const;
    // Sets that loop count (0 to 65535, 0 for ever), appending a loop
    // extension to frame 0 when the image has none; none (std::nullopt)
    // removes every loop extension. Raises GIFException for a count out of
    // range, or for an image without frames, which has nowhere to keep one.
    void SetLoopCount(std::optional<int32_t> count);
    // The text of every Comment Extension in file order, its sub-blocks joined.
    std::vector<std::string> Comments() const;
    // True when other is a TGIFImage whose SaveToStream writes the same bytes
    // (each with its own EncoderSetting), or is this image; two images without
    // frames store nothing and are alike. Saves both without progress events.
    // Equals stays true for this very object only.
    bool StoresSameBytes(TGraphic* other);

    // --- Composed frames (GIFComposedFrames.cpp)
    // Fills out with the logical screen as the painter shows it after frame
    // index of one pass: 24 bits on the backdrop, or with csTransparent 32
    // bits with alpha, transparent where no opaque pixel shows (see
    // TGIFComposedFrames, also for stepping through every frame at once).
    // Raises GIFException for an index outside the frames or a screen beyond
    // the drawing limit or the drawing memory budget.
    void ComposeFrame(int32_t index, TBitmap& out, ComposedScreen kind = csBackdrop);

    // --- Threads
    // One image may be read, composed and drawn by several threads at once
    // while none changes it: what is built on first use (the frames' bitmaps,
    // masks and palettes, the image's palette and its composed first frame)
    // and the drawing from a frame's bitmap happen one thread at a time under
    // this lock (TFrameCacheGuard). Shared, so that a guard outlives an image
    // that an event deleted.
    std::shared_ptr<std::recursive_mutex> FrameCacheLock() const { return frameCacheLock_; }
    // Changing an image while it is composed is not allowed. Where it can be
    // told, it is refused: clearing, loading, Assign, AddFrame and
    // OptimizeImage raise GIFException "The image cannot change while it is
    // being composed" while a TGIFComposedFrames of it (ComposeFrame's too)
    // lives on any thread. Changes through the frames and extensions
    // themselves go unnoticed.
    void CheckNotComposing() const;

protected:
    // A TBitmap receives the composed first frame.
    void AssignTo(TPersistent* dest) override;

private:
    std::unique_ptr<TBitmap> NewCachedBitmap();
    void AssignImage(TGIFImage* source);
    // The work of Draw, Assign, AssignTo and the clipboard, which their units
    // install (GIFImageFeatures.h).
    friend void InstallGIFPainting();
    friend void InstallGIFFeatures();
    void PaintImage(TCanvas* canvas, const TRect& rect);
    void ImportGraphic(TPersistent* source);
    void CopyToClipboardFormat(korvane::win::WORD& format, korvane::win::HANDLE& data, korvane::win::HPALETTE& palette);
    void PasteFromClipboardFormat(korvane::win::WORD format, korvane::win::HANDLE data, korvane::win::HPALETTE palette);
    void CopyToBitmap(TBitmap& bitmap);
    // StopAllPainters when painters may exist, that is when their unit is linked.
    void StopPainters();

    // The painters are not owned. Shared with the drawing calls under way, which
    // hold its lock and may see an event delete this image.
    std::shared_ptr<TThreadList> painterList_ = std::make_shared<TThreadList>();
    // Set while the image lives; calls that run painter events keep a share to
    // learn whether an event deleted the image.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<std::recursive_mutex> frameCacheLock_ = std::make_shared<std::recursive_mutex>();
    // The TGIFComposedFrames of this image alive now, on any thread.
    friend class TComposingMark;
    mutable std::atomic<int32_t> composing_{0};

    std::unique_ptr<TGIFImageList> frameList_;
    std::unique_ptr<TGIFHeader> imageHeader_;
    korvane::win::HPALETTE paletteHandle_ = nullptr;  // owned
    // Shared with the reservations of painters that may outlive the image.
    std::shared_ptr<TDrawingAccount> drawingAccount_ = std::make_shared<TDrawingAccount>();
    TGIFLimits limits_;  // the drawing ones also in drawingAccount_
    // The cached bitmap's bytes; made before it and released after it.
    TDrawingReservation cachedBitmapReservation_;
    std::unique_ptr<TBitmap> cachedBitmap_;  // its OnChange calls this image's Changed
    // MaxBitsPerPixel while SaveToStream runs, -1 otherwise.
    int32_t savingMaxBits_ = -1;
};

// --- Unit-wide state, set by the unit's start-up.

// True when the screen has 8 bits per pixel or fewer. Read once, when the
// unit starts (before main); a later change of the screen is not seen.
bool PaletteDisplay();
// The clipboard format registered under the name "GIF Image".
korvane::win::UINT GifClipboardFormat();
// When set, the stored-data writer optimises the image with every step before
// writing it. Off; nothing in the system sets it.
extern bool OptimizeOnWrite;

// Start-up: registers TGIFImage with the picture framework for "GIF" files and
// the "GIF Image" clipboard format and notes the screen's kind. Runs once; a
// static initialiser calls it, and every image's constructor makes sure it ran.
void InitializeGIFUnit();
// Shut-down: releases the extension registries and unregisters TGIFImage.
void FinalizeGIFUnit();

// Painting, import, the clipboard and optimising before writing are reached
// through virtual functions and are linked in by every translation unit that
// includes this header, unless the program is built with
// KORVANE_LINK_ONLY_CALLED (see platform/vcl/Graphic.h).
extern "C" const char korvane_gif_painting;
extern "C" const char korvane_gif_features;
#if !defined(KORVANE_LINK_ONLY_CALLED) && !defined(KORVANE_BUILDING_COMPONENT)
[[gnu::used]] static const void* const korvaneLinkGIFPainting = &korvane_gif_painting;
[[gnu::used]] static const void* const korvaneLinkGIFFeatures = &korvane_gif_features;
#endif
