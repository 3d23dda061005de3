// Holds the frame cache lock of an image (TGIFImage::FrameCacheLock) for its
// lifetime: frames build their bitmaps, masks and palettes and draw from them
// under it, so that threads sharing one image take turns there. Frames
// without an image share one lock of the process.
#pragma once

#include <memory>
#include <mutex>

class TGIFImage;
class TGIFSubImage;

class TFrameCacheGuard {
public:
    explicit TFrameCacheGuard(const TGIFImage* image);
    // The lock of the frame's owner image.
    explicit TFrameCacheGuard(const TGIFSubImage* frame);
    TFrameCacheGuard(const TFrameCacheGuard&) = delete;
    TFrameCacheGuard& operator=(const TFrameCacheGuard&) = delete;

private:
    std::shared_ptr<std::recursive_mutex> mutex_;  // kept alive while held
    std::lock_guard<std::recursive_mutex> lock_;
};
