// The abstract graphic of the picture framework: something that loads, saves,
// measures and draws itself, and tells about changes and progress.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/gdi/Windows.h"
#include "platform/rtl/Classes.h"

class TCanvas;

using TRect = korvane::win::RECT;
using TPoint = korvane::win::POINT;

namespace korvane::win {
inline TRect Rect(LONG left, LONG top, LONG right, LONG bottom) { return TRect{left, top, right, bottom}; }
inline TPoint Point(LONG x, LONG y) { return TPoint{x, y}; }
}  // namespace korvane::win

enum class TProgressStage { psStarting, psRunning, psEnding };
inline constexpr TProgressStage psStarting = TProgressStage::psStarting;
inline constexpr TProgressStage psRunning = TProgressStage::psRunning;
inline constexpr TProgressStage psEnding = TProgressStage::psEnding;

using TProgressEvent = std::function<void(TObject* sender, TProgressStage stage, uint8_t percentDone,
                                          bool redrawNow, const TRect& rect, const std::string& message)>;

class TGraphic;

// The class of a graphic as the picture framework knows it: its stored name and
// how to make one.
struct TGraphicClassInfo {
    const char* name;
    std::unique_ptr<TGraphic> (*create)();
};
using TGraphicClass = const TGraphicClassInfo*;

class TGraphic : public TPersistent {
public:
    TGraphic() = default;
    ~TGraphic() override = default;
    TGraphic(const TGraphic&) = delete;
    TGraphic& operator=(const TGraphic&) = delete;

    std::string ClassName() const override { return "TGraphic"; }
    // The class this object was made from, for the picture framework.
    virtual TGraphicClass GraphicClass() const = 0;

    virtual void Changed(TObject* sender);
    virtual void Draw(TCanvas* canvas, const TRect& rect) = 0;
    // True when both graphics would store the same bytes.
    virtual bool Equals(TGraphic* other);
    virtual bool GetEmpty() const = 0;
    virtual int32_t GetHeight() const = 0;
    virtual int32_t GetWidth() const = 0;
    virtual void SetHeight(int32_t value) = 0;
    virtual void SetWidth(int32_t value) = 0;
    virtual korvane::win::HPALETTE GetPalette() { return nullptr; }
    virtual void SetPalette(korvane::win::HPALETTE) {}
    virtual bool GetTransparent() const { return transparent_; }
    virtual void SetTransparent(bool value);
    // The stored-data pair of the picture framework.
    virtual void ReadData(TStream* stream) { LoadFromStream(stream); }
    virtual void WriteData(TStream* stream) { SaveToStream(stream); }

    virtual void LoadFromFile(const std::string& fileName);
    // Writes a new file beside the target that takes its place only once
    // complete (GraphicFileSaving.cpp).
    virtual void SaveToFile(const std::string& fileName);
    virtual void LoadFromStream(TStream* stream) = 0;
    virtual void SaveToStream(TStream* stream) = 0;
    // A graphic class that cannot exchange itself with the clipboard raises
    // EInvalidGraphic "Unsupported clipboard format".
    virtual void LoadFromClipboardFormat(korvane::win::WORD format, korvane::win::HANDLE data,
                                         korvane::win::HPALETTE palette);
    virtual void SaveToClipboardFormat(korvane::win::WORD& format, korvane::win::HANDLE& data,
                                       korvane::win::HPALETTE& palette);

    void Progress(TObject* sender, TProgressStage stage, uint8_t percentDone, bool redrawNow, const TRect& rect,
                  const std::string& message);

    bool Empty() const { return GetEmpty(); }
    int32_t Width() const { return GetWidth(); }
    int32_t Height() const { return GetHeight(); }

    bool Modified() const { return modified_; }
    void SetModified(bool value);
    bool PaletteModified() const { return paletteModified_; }
    void SetPaletteModified(bool value) { paletteModified_ = value; }

    TNotifyEvent OnChange;
    TProgressEvent OnProgress;

    // The way SaveToFile saves, installed by GraphicFileSaving.cpp when a
    // program links it (see the end of this header).
    using TFileSaver = void (*)(TGraphic& graphic, const std::string& fileName);
    static void InstallFileSaver(TFileSaver saver);

private:
    static inline TFileSaver fileSaver_ = nullptr;
    bool transparent_ = false;
    bool modified_ = false;
    bool paletteModified_ = false;
};

// Linking only what is called. A virtual function is linked wherever its
// class is, so the work behind some of them sits in units of their own that
// install it when they are linked: every translation unit that includes this
// header links them in, unless the program is built with
// KORVANE_LINK_ONLY_CALLED (defined for all its sources). Such a program
// links only what it calls by name; one of those virtual operations that it
// reaches anyway raises EInvalidGraphicOperation saying that it is not linked.
// The component's own libraries are built with KORVANE_BUILDING_COMPONENT and
// link in nothing by themselves.
extern "C" const char korvane_vcl_file_saving;
extern "C" const char korvane_vcl_bitmap_files;
#if !defined(KORVANE_LINK_ONLY_CALLED) && !defined(KORVANE_BUILDING_COMPONENT)
[[gnu::used]] static const void* const korvaneLinkFileSaving = &korvane_vcl_file_saving;
[[gnu::used]] static const void* const korvaneLinkBitmapFiles = &korvane_vcl_bitmap_files;
#endif
