// WebP pictures (libwebp): lossy and lossless, with alpha, still or animated.
// A still WebP is the picture; an animated one shows its first frame, and
// TWebPFrames steps through all of them. Written lossless. TPicture finds the
// class by the file's signature ("RIFF" .... "WEBP") and the extension "WEBP".
#pragma once

#include <memory>

#include "platform/vcl/RasterImage.h"

class TWebPImage : public TRasterImage {
public:
    static const TGraphicClassInfo ClassInfo;
    TGraphicClass GraphicClass() const override { return &ClassInfo; }
    std::string ClassName() const override { return "TWebPImage"; }

    // Raises EInvalidGraphic "Bad WebP data: ..." or the size limit's message
    // before any pixels are allocated.
    void LoadFromStream(TStream* stream) override;
    void SaveToStream(TStream* stream) override;

    static bool HasSignature(const uint8_t* data, size_t size);
};

// The frames of a WebP file (an animated one, or a still as one frame), each
// the whole canvas in 32 bits with straight alpha, with its time.
class TWebPFrames {
public:
    // Raises as TWebPImage::LoadFromStream does, for the canvas's size.
    explicit TWebPFrames(std::vector<uint8_t> data);
    ~TWebPFrames();
    TWebPFrames(const TWebPFrames&) = delete;
    TWebPFrames& operator=(const TWebPFrames&) = delete;

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    // The loop count the file asks for (0: forever).
    int32_t LoopCount() const { return loopCount_; }
    // Decodes the next frame: false after the last. Raises EInvalidGraphic
    // for a frame that cannot be decoded.
    bool Next();
    // Rows of Width() x 4 bytes (blue, green, red, alpha), top first.
    const uint8_t* Pixels() const { return pixels_; }
    // How long the frame shows, in milliseconds.
    int32_t DurationMs() const { return duration_; }

private:
    struct TDecoder;
    std::vector<uint8_t> data_;
    std::unique_ptr<TDecoder> decoder_;
    std::vector<uint8_t> still_;
    bool stillDone_ = false;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t loopCount_ = 0;
    const uint8_t* pixels_ = nullptr;
    int32_t duration_ = 0;
    int32_t lastTimestamp_ = 0;
};
