// The bitmap graphic: pixels in a GDI bitmap (a DIB section of 1, 4, 8, 16,
// 24 or 32 bits, or a device-dependent bitmap), its palette, a canvas that
// draws on it, transparency through a monochrome mask, and Windows .bmp files.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/vcl/Canvas.h"
#include "platform/vcl/Color.h"
#include "platform/vcl/Graphic.h"

enum class TPixelFormat : uint8_t { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
inline constexpr TPixelFormat pfDevice = TPixelFormat::pfDevice;
inline constexpr TPixelFormat pf1bit = TPixelFormat::pf1bit;
inline constexpr TPixelFormat pf4bit = TPixelFormat::pf4bit;
inline constexpr TPixelFormat pf8bit = TPixelFormat::pf8bit;
inline constexpr TPixelFormat pf15bit = TPixelFormat::pf15bit;
inline constexpr TPixelFormat pf16bit = TPixelFormat::pf16bit;
inline constexpr TPixelFormat pf24bit = TPixelFormat::pf24bit;
inline constexpr TPixelFormat pf32bit = TPixelFormat::pf32bit;
inline constexpr TPixelFormat pfCustom = TPixelFormat::pfCustom;

enum class TBitmapHandleType : uint8_t { bmDIB, bmDDB };
inline constexpr TBitmapHandleType bmDIB = TBitmapHandleType::bmDIB;
inline constexpr TBitmapHandleType bmDDB = TBitmapHandleType::bmDDB;

enum class TTransparentMode : uint8_t { tmAuto, tmFixed };
inline constexpr TTransparentMode tmAuto = TTransparentMode::tmAuto;
inline constexpr TTransparentMode tmFixed = TTransparentMode::tmFixed;

inline constexpr const char* SScanLine = "Scan line index out of range";
inline constexpr const char* SInvalidPixelFormat = "Invalid pixel format";
inline constexpr const char* SInvalidBitmap = "Bitmap image is not valid";

// The platform's 16-colour palette: the first and last eight static colours.
extern const korvane::win::HPALETTE SystemPalette16;
// A new palette with the same entries; null for null.
korvane::win::HPALETTE CopyPalette(korvane::win::HPALETTE palette);

// How SaveToPngStream takes a 32-bit bitmap's fourth byte.
enum class TPngAlpha : uint8_t {
    // As the PNG class takes a bitmap: the pixels' alpha when any fourth byte
    // is not 0, else opaque (bitmaps drawn by the platform leave it 0).
    paDetect,
    // Each pixel's straight alpha as it is, 0 transparent, even when every
    // pixel is (a screen composed onto transparency).
    paStraight,
};
inline constexpr TPngAlpha paDetect = TPngAlpha::paDetect;
inline constexpr TPngAlpha paStraight = TPngAlpha::paStraight;

class TBitmap : public TGraphic {
public:
    TBitmap();
    ~TBitmap() override;

    static const TGraphicClassInfo ClassInfo;  // stored name "TBitmap"
    std::string ClassName() const override { return "TBitmap"; }
    TGraphicClass GraphicClass() const override { return &ClassInfo; }

    // Copies another bitmap's pixels, format, palette and transparency (null empties this one).
    void Assign(TPersistent* source) override;
    void Draw(TCanvas* canvas, const TRect& rect) override;
    bool GetEmpty() const override;
    int32_t GetHeight() const override;
    int32_t GetWidth() const override;
    // Resizing keeps the pixels that still fit; new pixels are white.
    void SetHeight(int32_t value) override;
    void SetWidth(int32_t value) override;
    void SetSize(int32_t width, int32_t height);

    // The palette the bitmap owns (for indexed DIBs, the colour table); null for none.
    korvane::win::HPALETTE GetPalette() override;
    // Takes ownership of the handle; an indexed DIB takes its colours into its colour table.
    void SetPalette(korvane::win::HPALETTE value) override;
    korvane::win::HPALETTE Palette() { return GetPalette(); }
    // Hands the palette to the caller; the bitmap keeps its pixels.
    korvane::win::HPALETTE ReleasePalette();

    bool Transparent() const { return GetTransparent(); }

    // Windows .bmp files. Raises EInvalidGraphic "Bitmap image is not valid" for bad data,
    // and CheckRasterSize's message (RasterImage.h) for a picture that is empty or past the
    // limits of the picture classes, before its pixels are allocated. A 32-bit file keeps
    // its fourth bytes, which carry alpha when any of them is not 0; an alpha bit field of
    // a later header (other byte orders, 16-bit pixels) is read into 32 bits that way.
    void LoadFromStream(TStream* stream) override;
    void SaveToStream(TStream* stream) override;
    // PNG through the PNG class (TPngImage): 8-bit RGBA when a pixel has
    // alpha below 255, else RGB; bitmaps of other formats than 32 bits are
    // opaque. An empty bitmap raises EInvalidGraphicOperation.
    void SaveToPngStream(TStream* stream, TPngAlpha alpha = paDetect);
    // The same as a file, which SaveToFile's way replaces only once complete.
    void SaveToPngFile(const std::string& fileName, TPngAlpha alpha = paDetect);
    void LoadFromClipboardFormat(korvane::win::WORD format, korvane::win::HANDLE data,
                                 korvane::win::HPALETTE palette) override;
    void SaveToClipboardFormat(korvane::win::WORD& format, korvane::win::HANDLE& data,
                               korvane::win::HPALETTE& palette) override;

    TCanvas* Canvas();
    // The bitmap's handle, made on demand (null for an empty bitmap); owned by this object.
    korvane::win::HBITMAP Handle();
    // Takes ownership of the handle (null empties the bitmap).
    void SetHandle(korvane::win::HBITMAP value);
    // Hands the handle to the caller; the bitmap is empty afterwards.
    korvane::win::HBITMAP ReleaseHandle();
    bool HandleAllocated() const { return handle_ != nullptr; }

    TBitmapHandleType HandleType();
    void SetHandleType(TBitmapHandleType value);
    TPixelFormat PixelFormat();
    // Converts the pixels; pfCustom raises EInvalidGraphic "Invalid pixel format".
    void SetPixelFormat(TPixelFormat value);
    bool Monochrome();
    void SetMonochrome(bool value);

    // Row y of the pixels, top row first whatever the storage order; raises
    // EInvalidGraphicOperation "Scan line index out of range".
    void* ScanLine(int32_t row);

    // A monochrome bitmap, white (1) where a pixel has the transparent colour; owned by this object.
    korvane::win::HBITMAP MaskHandle();
    korvane::win::HBITMAP ReleaseMaskHandle();
    // The pixel colour that is transparent: the bottom-left pixel's in tmAuto mode.
    TColor TransparentColor();
    // Sets the colour and the tmFixed mode; clDefault returns to tmAuto.
    void SetTransparentColor(TColor value);
    TTransparentMode TransparentMode() const { return transparentMode_; }
    void SetTransparentMode(TTransparentMode value);
    bool IgnorePalette = false;

    // Keeps the pixels, drops the canvas's device context.
    void Dormant();
    void FreeImage() { Dormant(); }

    void Changed(TObject* sender) override;

private:
    // The .bmp reader and writer behind LoadFromStream and SaveToStream,
    // installed by BitmapFiles.cpp (see "Linking only what is called" in
    // Graphic.h).
    friend void InstallBitmapFiles();
    void ReadBmp(TStream* stream);
    void WriteBmp(TStream* stream);
    static inline void (*bmpReader_)(TBitmap& bitmap, TStream* stream) = nullptr;
    static inline void (*bmpWriter_)(TBitmap& bitmap, TStream* stream) = nullptr;

    void ReleaseCanvasDC();
    void ReleaseMask();
    void Replace(korvane::win::HBITMAP bitmap);
    void Resize(int32_t width, int32_t height);

    korvane::win::HBITMAP handle_ = nullptr;
    korvane::win::HPALETTE palette_ = nullptr;
    korvane::win::HBITMAP mask_ = nullptr;
    std::unique_ptr<TCanvas> canvas_;
    TColor transparentColor_ = clDefault;
    TTransparentMode transparentMode_ = tmAuto;
    // Size of an empty bitmap, kept until the handle is made.
    int32_t width_ = 0;
    int32_t height_ = 0;
    TPixelFormat pendingFormat_ = pfDevice;
};
