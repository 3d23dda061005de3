/*
 * Keeps one GIF picture's header and frames in step through clearing, loading, saving and
 * resizing, and starts up the unit state that all images share. Drawing, import, clipboard and
 * optimising work is reached through the function table of GIFImageFeatures, which other units
 * fill, so this code runs without them until such a call is made. Changes to the content follow
 * one order: refuse while the image is being composed, stop the painters, drop the cached bitmap,
 * then touch frames and header. Loading and saving walk header, frames and trailer in stream order
 * and frame the work with progress events.
 */
#include "gif/image/GIFImage.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "gif/image/GIFImageFeatures.h"
#include "gif/model/GIFExtensionRegistry.h"
#include "gif/model/GIFTrailer.h"
#include "platform/vcl/Picture.h"

using namespace korvane::win;

namespace {
constexpr const char* kFileExtension = "GIF";
constexpr const char* kFileDescription = "GIF Image";
constexpr const char* kClipboardFormatName = "GIF Image";
constexpr const char* kLoadingMessage = "Loading...";
constexpr const char* kSavingMessage = "Saving...";
constexpr uint8_t kPercentDone = 100;
constexpr int kMaxPaletteDisplayBits = 8;

std::unique_ptr<TGraphic> CreateGIFImage() { return std::make_unique<TGIFImage>(); }
const TGraphicClassInfo kGIFImageClass{"TGIFImage", CreateGIFImage};

// Unit-wide state, written by the start-up only.
bool gUnitStarted = false;
// True when bits per pixel times colour planes is at most 8: a screen of 8 bits and 1 plane
// counts, one of 32 bits and 1 plane does not.
bool gPaletteDisplay = false;

// The screen's device context, released on every way out.
class TScreenDC {
public:
    TScreenDC() : dc_(GetDC(nullptr)) {}
    ~TScreenDC() {
        if (dc_ != nullptr) ReleaseDC(nullptr, dc_);
    }
    // A copy would release the same device context a second time.
    TScreenDC(const TScreenDC&) = delete;
    TScreenDC& operator=(const TScreenDC&) = delete;
    HDC Handle() const { return dc_; }

private:
    HDC dc_;
};

// Runs the start-up before main and the shut-down after it.
struct TGIFUnitGuard {
    TGIFUnitGuard() { InitializeGIFUnit(); }
    ~TGIFUnitGuard() { FinalizeGIFUnit(); }
};
// Static objects of other translation units may be built before this one, so the image constructor
// calls InitializeGIFUnit as well; gUnitStarted makes whichever call comes second return at once.
const TGIFUnitGuard gUnitGuard;
}  // namespace

TGIFImageFeatures& GIFImageFeatures() {
    // constinit has the table ready before any code runs, so other units can install their
    // functions from static initialisers in whatever order these run.
    static constinit TGIFImageFeatures features;
    return features;
}

void RaiseNotLinked(const char* what) {
    // what opens the sentence, so callers pass a phrase that reads as its subject, such as
    // "Writing GIF images".
    throw EInvalidGraphicOperation(
        Format("%s is not linked into this program (it was built with KORVANE_LINK_ONLY_CALLED)", what));
}

bool OptimizeOnWrite = false;

bool PaletteDisplay() { return gPaletteDisplay; }
// Registered by name at the first ask; the picture framework registers the
// same name for the image when it is first looked up in, so both have the
// same number whichever comes first.
UINT GifClipboardFormat() {
    static const UINT format = RegisterClipboardFormat(kClipboardFormatName);
    return format;
}

void InitializeGIFUnit() {
    if (gUnitStarted) return;
    // Set before the work below, so that a nested call made during the start-up returns instead of
    // registering twice.
    gUnitStarted = true;
    // Made now rather than at first use, so that they outlive the shut-down at exit.
    LabelRegistry();
    AppRegistry();
    TPicture::RegisterFileFormat(kFileExtension, kFileDescription, &kGIFImageClass);
    TPicture::RegisterNamedClipboardFormat(kClipboardFormatName, &kGIFImageClass);
    const TScreenDC screen;
    gPaletteDisplay =
        GetDeviceCaps(screen.Handle(), BITSPIXEL) * GetDeviceCaps(screen.Handle(), PLANES) <= kMaxPaletteDisplayBits;
}

void FinalizeGIFUnit() {
    if (!gUnitStarted) return;
    gUnitStarted = false;
    ReleaseExtensionRegistries();
    TPicture::UnregisterGraphicClass(&kGIFImageClass);
}

TGraphicClass TGIFImage::ClassInfo() { return &kGIFImageClass; }

// The list and the header must exist before the body runs, because ClearImage goes through both.
TGIFImage::TGIFImage()
    : frameList_(std::make_unique<TGIFImageList>(this)), imageHeader_(std::make_unique<TGIFHeader>(this)) {
    InitializeGIFUnit();
    ClearImage();
}

// alive_ turns false before the painters are stopped, so a call that holds a share of it can tell
// that the image is going. Painters still listed after the stop are detached under the list's
// lock, and only then is the content released.
TGIFImage::~TGIFImage() {
    *alive_ = false;
    StopPainters();
    if (GIFImageFeatures().detachImage != nullptr) {
        // A painter that finishes later must leave this image alone.
        const TThreadList::Locked list(*painterList_);
        // Going from the end keeps the indexes still to visit valid should the current entry leave
        // the list.
        for (int32_t i = list->Count() - 1; i >= 0; --i)
            GIFImageFeatures().detachImage(*static_cast<TGIFPainter*>(list->Get(i)));
    }
    ClearImage();
    // Frames first: they still ask the header for the screen while they go.
    frameList_.reset();
    imageHeader_.reset();
    SetPalette(nullptr);
}

// Counts rather than flags, since several compositions may overlap: with two marks alive the count
// is 2, and when one ends the remaining 1 still blocks changes. The image is const here, which is
// why composing_ is mutable.
TComposingMark::TComposingMark(const TGIFImage& image) : image_(image) {
    image_.composing_.fetch_add(1, std::memory_order_acq_rel);
}

TComposingMark::~TComposingMark() { image_.composing_.fetch_sub(1, std::memory_order_acq_rel); }

void TGIFImage::CheckNotComposing() const {
    if (composing_.load(std::memory_order_acquire) > 0)
        RaiseGIFError("The image cannot change while it is being composed");
}

// The check comes first, so a refused clear leaves everything as it was. Painters are stopped
// before the cached bitmap and the frames go, because they compose into the one from the other.
void TGIFImage::ClearImage() {
    CheckNotComposing();
    StopPainters();
    ReleaseCachedBitmap();
    frameList_->ClearItems();
    imageHeader_->GlobalColorMap()->ResetMap();
    imageHeader_->SetLogicalWidth(0);
    imageHeader_->SetLogicalHeight(0);
    imageHeader_->PrepareFields();
    SetPalette(nullptr);
}

// Header, blocks up to the trailer, trailer. A failed load leaves the stream
// where loading began.
void TGIFImage::LoadFromStream(TStream* stream) {
    Progress(this, psStarting, 0, false, Rect(0, 0, 0, 0), kLoadingMessage);
    try {
        // Inside the outer try, so that a refused clear still ends the progress; outside the inner
        // one, as the stream has not been read yet.
        ClearImage();
        const int64_t start = stream->Position();
        try {
            imageHeader_->LoadFromStream(stream);
            frameList_->LoadFromStream(stream, this);
            TGIFTrailer trailer(this);
            trailer.LoadFromStream(stream);
        } catch (...) {
            // The position is put back before the rethrow, so the caller receives the original
            // exception with the stream ready for another attempt.
            stream->SetPosition(start);
            throw;
        }
    } catch (...) {
        // Ends with 0 percent on failure, so that a listener which saw psStarting also gets its
        // psEnding.
        Progress(this, psEnding, 0, true, Rect(0, 0, 0, 0), kLoadingMessage);
        throw;
    }
    Progress(this, psEnding, kPercentDone, true, Rect(0, 0, 0, 0), kLoadingMessage);
}

void TGIFImage::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    // A pipe or a device tells no size; what it gives is bounded as it is read.
    struct stat info {};
    // The size is tested before LoadFromStream, whose first step is to clear the image. When fstat
    // fails or the handle is no regular file, this test is skipped.
    if (::fstat(stream.Handle(), &info) == 0 && S_ISREG(info.st_mode))
        CheckFileReadLimit(static_cast<int64_t>(info.st_size), &limits_);
    LoadFromStream(&stream);
}

void TGIFImage::SaveToStream(TStream* stream) {
    // Nothing is written, and nothing reported, where writing is not linked in.
    Linked(GIFImageFeatures().writeFrames, "Writing GIF images");
    Progress(this, psStarting, 0, false, Rect(0, 0, 0, 0), kSavingMessage);
    // Every frame without a local table asks for the widest table: taken once
    // here, not once per frame over all frames.
    struct TMaxBitsHold {
        int32_t& held;
        // Runs on every way out, exceptions included, so that a later MaxBitsPerPixel counts
        // afresh after the colour tables have changed.
        ~TMaxBitsHold() { held = -1; }
    } hold{savingMaxBits_};
    // MaxBitsPerPixel returns a held value of 0 or more unexamined, so -1 must be in place for the
    // next line to do a real count.
    savingMaxBits_ = -1;
    savingMaxBits_ = MaxBitsPerPixel();
    try {
        imageHeader_->SaveToStream(stream);
        frameList_->SaveToStream(stream);
        TGIFTrailer trailer(this);
        trailer.SaveToStream(stream);
    } catch (...) {
        Progress(this, psEnding, 0, true, Rect(0, 0, 0, 0), kSavingMessage);
        throw;
    }
    Progress(this, psEnding, kPercentDone, true, Rect(0, 0, 0, 0), kSavingMessage);
}

// Without the painters' unit no painter can exist, and none needs stopping.
void TGIFImage::StopPainters() {
    if (GIFImageFeatures().stopAllPainters != nullptr) GIFImageFeatures().stopAllPainters(*this);
}

void TGIFImage::Draw(TCanvas* canvas, const TRect& rect) {
    Linked(GIFImageFeatures().draw, "Drawing a GIF image")(*this, canvas, rect);
}

void TGIFImage::Assign(TPersistent* source) {
    // Tested before anything is cleared, so assigning an image to itself keeps its content.
    if (source == this) return;
    if (source == nullptr) {
        ClearImage();
        return;
    }
    Linked(GIFImageFeatures().importGraphic, "Copying and converting pictures into GIF images")(*this, source);
}

void TGIFImage::AssignTo(TPersistent* dest) {
    // The cast gives null for a destination that is no TBitmap, and the base class then decides
    // what to do with it.
    if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
        Linked(GIFImageFeatures().copyToBitmap, "Copying a GIF image into a bitmap")(*this, *bitmap);
        return;
    }
    TGraphic::AssignTo(dest);
}

void TGIFImage::SaveToClipboardFormat(WORD& format, HANDLE& data, HPALETTE& palette) {
    Linked(GIFImageFeatures().saveToClipboardFormat, "The GIF clipboard transfer")(*this, format, data, palette);
}

void TGIFImage::LoadFromClipboardFormat(WORD format, HANDLE data, HPALETTE palette) {
    Linked(GIFImageFeatures().loadFromClipboardFormat, "The GIF clipboard transfer")(*this, format, data, palette);
}

void TGIFImage::WriteData(TStream* stream) {
    // Works on this image itself, not on a copy, so its frames may differ after the write.
    if (OptimizeOnWrite) Linked(GIFImageFeatures().optimizeForWriting, "The GIF optimiser")(*this);
    TGraphic::WriteData(stream);
}

// All frames are checked before anything changes. A frame at left 10 that is 50 wide needs 60: a
// value of 59 raises, 60 passes. Setting the present width neither drops the cached bitmap nor
// calls Changed.
void TGIFImage::SetWidth(int32_t value) {
    for (int32_t i = 0; i < FrameCount(); ++i) {
        const TGIFSubImage* frame = FrameAt(i);
        if (frame->FrameLeft() + frame->FrameWidth() > value) RaiseGIFError(gifmsg::WidthTooSmall);
    }
    if (value != imageHeader_->LogicalWidth()) {
        imageHeader_->SetLogicalWidth(static_cast<uint16_t>(value));
        // Dropped before Changed, so that a listener which redraws at once does not get a bitmap
        // of the old size.
        ReleaseCachedBitmap();
        Changed(this);
    }
}

void TGIFImage::SetHeight(int32_t value) {
    for (int32_t i = 0; i < FrameCount(); ++i) {
        const TGIFSubImage* frame = FrameAt(i);
        if (frame->FrameTop() + frame->FrameHeight() > value) RaiseGIFError(gifmsg::HeightTooSmall);
    }
    if (value != imageHeader_->LogicalHeight()) {
        imageHeader_->SetLogicalHeight(static_cast<uint16_t>(value));
        ReleaseCachedBitmap();
        Changed(this);
    }
}

bool TGIFImage::Equals(TGraphic* other) { return other == this; }

FormatVersion TGIFImage::ImageVersion() const {
    FormatVersion version = fvUnknown;
    // Stops at the first frame that needs fv89a, the highest version a frame can ask for; with
    // needs of 87a, 89a, 87a the third frame is not asked.
    for (int32_t i = 0; i < FrameCount() && version < fv89a; ++i)
        version = std::max(version, FrameAt(i)->RequiredVersion());
    return version;
}

int32_t TGIFImage::ColorResolution() const {
    int32_t resolution = imageHeader_->ColorResolution();
    for (int32_t i = 0; i < FrameCount(); ++i) resolution = std::max(resolution, FrameAt(i)->ColorResolution());
    return resolution;
}

// While SaveToStream runs this answers the held value without visiting the frames. Otherwise a
// global table of 4 bits and local ones of 2 and 7 give 7.
int32_t TGIFImage::MaxBitsPerPixel() const {
    if (savingMaxBits_ >= 0) return savingMaxBits_;
    int32_t bits = imageHeader_->ColorBits();
    for (int32_t i = 0; i < FrameCount(); ++i) bits = std::max(bits, FrameAt(i)->ColorBits());
    return bits;
}

TColor TGIFImage::BackgroundColor() const { return imageHeader_->BackgroundColor(); }

// Each set value is checked before any is stored, so a bad third limit does not leave the first
// two applied. The drawing account gets its own copy of the two limits it uses and must be updated
// together with limits_.
void TGIFImage::SetLimits(const TGIFLimits& limits) {
    if (limits.MaxFramePixels) CheckLimitValue("reading", "MaxFramePixels", *limits.MaxFramePixels);
    if (limits.MaxImagePixelBytes) CheckLimitValue("reading", "MaxImagePixelBytes", *limits.MaxImagePixelBytes);
    if (limits.MaxDrawingBytes) CheckLimitValue("drawing", "MaxDrawingBytes", *limits.MaxDrawingBytes);
    limits_ = limits;
    drawingAccount_->SetOwnLimits(limits.MaxFramePixels, limits.MaxDrawingBytes);
}

// With both flags set, as in the default DrawFlags, a 32-bit screen gives false and an 8-bit one
// true; with dfDitherPaletteOnly clear, dfAllowDither alone gives true on either.
bool TGIFImage::ShouldDither() const {
    return (DrawFlags & dfAllowDither) != 0 && ((DrawFlags & dfDitherPaletteOnly) == 0 || PaletteDisplay());
}


void TGIFImage::ReportWarning(TObject* sender, Severity severity, const std::string& message) {
    // Calling an empty std::function would throw, hence the test.
    if (WarningHandler) WarningHandler(sender, severity, message);
}
