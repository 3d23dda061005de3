// The icon graphic: the images of a Windows .ico file (device-independent
// bitmaps of 1, 4, 8, 24 or 32 bits with their AND masks, or PNG images),
// one of which, the current image, measures and draws the icon through a
// window-system icon handle.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/vcl/Graphic.h"

inline constexpr const char* SInvalidIcon = "Icon image is not valid";
inline constexpr const char* SChangeIconSize = "Cannot change the size of an icon";
inline constexpr const char* SIconTooManyImages = "Icon holds more images than can be read (at most 256)";
inline constexpr const char* SIconTooManyPixels =
    "Icon images hold more pixels than can be read (at most 16777216 in all)";

// What reading an .ico file accepts: at most this many directory entries, and
// at most this many pixels summed over the entries (an entry that names an
// image another one names counts again, though the image is kept once).
inline constexpr int32_t kMaxIconImages = 256;
inline constexpr int64_t kMaxIconPixels = int64_t{1} << 24;

// The decoded pixels of one icon image (defined by the reader, Icon.cpp).
struct TIconPixels;

class TIcon : public TGraphic {
public:
    TIcon();
    ~TIcon() override;

    static const TGraphicClassInfo ClassInfo;  // stored name "TIcon", files "ICO"
    std::string ClassName() const override { return "TIcon"; }
    TGraphicClass GraphicClass() const override { return &ClassInfo; }

    // Copies another icon's images and its choice of current image (null empties this one).
    void Assign(TPersistent* source) override;
    // Draws the current image scaled to the rectangle with DrawIconEx
    // (DI_NORMAL): masked, or blended for an image with alpha.
    void Draw(TCanvas* canvas, const TRect& rect) override;
    bool GetEmpty() const override;
    // The current image's size; 0 for an empty icon.
    int32_t GetHeight() const override;
    int32_t GetWidth() const override;
    // Both raise EInvalidGraphicOperation "Cannot change the size of an icon".
    void SetHeight(int32_t value) override;
    void SetWidth(int32_t value) override;

    // Windows .ico files, every image of them. Only the image that the icon
    // shows (see CurrentImage) is decoded; of the others, their headers are
    // read. Entries that name the same bytes share one image. Bad data raises
    // EInvalidGraphic "Icon image is not valid", more than kMaxIconImages
    // entries SIconTooManyImages and more than kMaxIconPixels pixels in all
    // SIconTooManyPixels; each leaves the icon as it was. A stream that is
    // already at its end gives an empty icon. Images are written back as they
    // were read, PNG images as PNG.
    void LoadFromStream(TStream* stream) override;
    // Writes nothing for an empty icon. Images that several entries share are
    // written once, every such entry pointing at them.
    void SaveToStream(TStream* stream) override;

    int32_t ImageCount() const { return static_cast<int32_t>(images_.size()); }
    // The image that measures and draws the icon: after loading the largest,
    // the deepest of those equally large; -1 for an empty icon.
    int32_t CurrentImage() const { return current_; }
    // Shows the image at index, decoding it unless its entry names the bytes
    // of the image shown (then the pixels are shared). Raises EListError
    // "List index out of bounds (%d)" for an index outside the images, and
    // EInvalidGraphic "Icon image is not valid" when its pixels cannot be
    // decoded; either keeps the image shown before.
    void SetCurrentImage(int32_t index);
    // Bits per pixel of the current image (32 for a PNG image); 0 for an empty icon.
    int32_t BitCount() const;

    // The current image's icon handle, made on demand (null for an empty icon); owned by this object.
    korvane::win::HICON Handle();
    bool HandleAllocated() const { return handle_ != nullptr; }
    // Takes ownership of the handle, whose image becomes the icon's only one
    // (null empties the icon). Images larger than 256 pixels a side are kept
    // as PNG images. An invalid handle raises EInvalidGraphic "Icon image is
    // not valid" and leaves the icon as it was.
    void SetHandle(korvane::win::HICON value);
    // Hands the current image's handle to the caller, who destroys it; the
    // icon keeps its images and makes a new handle when asked.
    korvane::win::HICON ReleaseHandle();

protected:
    // Into a TBitmap: the current image as a 32-bit bitmap of blue, green,
    // red and straight alpha, rows top first. An image with alpha keeps it;
    // any other takes its AND mask as alpha (0 where the screen shows, also
    // under the pixels that would invert it, 255 elsewhere). An empty icon
    // empties the bitmap.
    void AssignTo(TPersistent* dest) override;

private:
    // One image as it stands in a file: a DIB (header, colour table, XOR
    // rows, AND rows) or a PNG stream. The bytes are shared by the entries of
    // a file that name the same image and by copies of the icon.
    struct Image {
        int32_t width = 0;
        int32_t height = 0;
        int32_t bitCount = 0;
        bool png = false;
        std::shared_ptr<const std::vector<korvane::win::BYTE>> data;
    };

    void DestroyHandle();
    static int32_t DefaultImage(const std::vector<Image>& images);
    static std::shared_ptr<const TIconPixels> Decode(const Image& image);

    std::vector<Image> images_;
    int32_t current_ = -1;
    // The current image's pixels, decoded when it became current.
    std::shared_ptr<const TIconPixels> shown_;
    korvane::win::HICON handle_ = nullptr;
};
