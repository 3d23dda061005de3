// Counts an image as being composed while it lives, so that the image can
// refuse changes meanwhile (TGIFImage::CheckNotComposing). TGIFComposedFrames
// holds one.
#pragma once

class TGIFImage;

class TComposingMark {
public:
    explicit TComposingMark(const TGIFImage& image);
    ~TComposingMark();
    TComposingMark(const TComposingMark&) = delete;
    TComposingMark& operator=(const TComposingMark&) = delete;

private:
    const TGIFImage& image_;  // not owned
};
