#include "gif/model/GIFLimits.h"

#include <atomic>

#include "gif/model/GIFTypes.h"

namespace {
// Read by every frame load; atomic so that a loader on another thread sees a
// consistent value.
std::atomic<int64_t> maxFramePixels{kDefaultMaxFramePixels};
std::atomic<int64_t> maxImagePixelBytes{kDefaultMaxImagePixelBytes};
}  // namespace

int64_t GetMaxFramePixels() { return maxFramePixels.load(std::memory_order_relaxed); }
void SetMaxFramePixels(int64_t pixels) { maxFramePixels.store(pixels, std::memory_order_relaxed); }
int64_t GetMaxImagePixelBytes() { return maxImagePixelBytes.load(std::memory_order_relaxed); }
void SetMaxImagePixelBytes(int64_t bytes) { maxImagePixelBytes.store(bytes, std::memory_order_relaxed); }

void CheckFrameReadLimits(int64_t width, int64_t height, int64_t bytesAlreadyRead) {
    const int64_t pixels = width * height;  // both at most 65535: no overflow
    if (pixels > GetMaxFramePixels()) RaiseGIFError(gifmsg::FrameTooLarge);
    if (bytesAlreadyRead + pixels > GetMaxImagePixelBytes()) RaiseGIFError(gifmsg::ImageTooLarge);
}

void CheckObjectReadLimit(int64_t bytesCounted) {
    if (bytesCounted > GetMaxImagePixelBytes()) RaiseGIFError(gifmsg::TooManyFrames);
}
