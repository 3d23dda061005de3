// The icon graphic: the images of a Windows .ico file (device-independent
// bitmaps of 1, 4, 8, 24 or 32 bits with their AND masks, or PNG images),
// one of which, the current image, measures and draws the icon through a
// window-system icon handle.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vcl/Graphic.h"

inline constexpr const char* SInvalidIcon = "Icon image is not valid";
inline constexpr const char* SChangeIconSize = "Cannot change the size of an icon";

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
    bool GetEmpty() override;
    // The current image's size; 0 for an empty icon.
    int32_t GetHeight() override;
    int32_t GetWidth() override;
    // Both raise EInvalidGraphicOperation "Cannot change the size of an icon".
    void SetHeight(int32_t value) override;
    void SetWidth(int32_t value) override;

    // Windows .ico files, every image of them. Bad data raises EInvalidGraphic
    // "Icon image is not valid" and leaves the icon as it was; a stream that
    // is already at its end gives an empty icon. Images are written back as
    // they were read, PNG images as PNG.
    void LoadFromStream(TStream* stream) override;
    // Writes nothing for an empty icon.
    void SaveToStream(TStream* stream) override;

    int32_t ImageCount() const { return static_cast<int32_t>(images_.size()); }
    // The image that measures and draws the icon: after loading the largest,
    // the deepest of those equally large; -1 for an empty icon.
    int32_t CurrentImage() const { return current_; }
    // Raises EListError "List index out of bounds (%d)" for an index outside the images.
    void SetCurrentImage(int32_t index);
    // Bits per pixel of the current image (32 for a PNG image); 0 for an empty icon.
    int32_t BitCount() const;

    // The current image's icon handle, made on demand (null for an empty icon); owned by this object.
    HICON Handle();
    bool HandleAllocated() const { return handle_ != nullptr; }
    // Takes ownership of the handle, whose image becomes the icon's only one
    // (null empties the icon). Images larger than 256 pixels a side are kept
    // as PNG images. An invalid handle raises EInvalidGraphic "Icon image is
    // not valid" and leaves the icon as it was.
    void SetHandle(HICON value);
    // Hands the current image's handle to the caller, who destroys it; the
    // icon keeps its images and makes a new handle when asked.
    HICON ReleaseHandle();

private:
    // One image as it stands in a file: a DIB (header, colour table, XOR
    // rows, AND rows) or a PNG stream.
    struct Image {
        int32_t width = 0;
        int32_t height = 0;
        int32_t bitCount = 0;
        bool png = false;
        std::vector<BYTE> data;
    };

    void DestroyHandle();
    void SelectDefaultImage();

    std::vector<Image> images_;
    int32_t current_ = -1;
    HICON handle_ = nullptr;
};
