#include "gif/model/GIFLimits.h"

#include <atomic>
#include <limits>

#include "gif/model/GIFTypes.h"
#include "platform/rtl/SysUtils.h"

namespace {
// How many bytes of a GIF file one byte of the image limit allows.
constexpr int64_t kFileBytesPerLimitByte = 2;
// Read by every frame load; atomic so that a loader on another thread sees a
// consistent value.
std::atomic<int64_t> maxFramePixels{kDefaultMaxFramePixels};
std::atomic<int64_t> maxImagePixelBytes{kDefaultMaxImagePixelBytes};
}  // namespace

void CheckLimitValue(const char* kind, const char* name, int64_t value) {
    if (value < 1)
        RaiseGIFError(Format("The %s limit %s must be at least 1, not %lld", kind, name, static_cast<long long>(value)));
}

int64_t GetMaxFramePixels() { return maxFramePixels.load(std::memory_order_relaxed); }
void SetMaxFramePixels(int64_t pixels) {
    CheckLimitValue("reading", "MaxFramePixels", pixels);
    maxFramePixels.store(pixels, std::memory_order_relaxed);
}
int64_t GetMaxImagePixelBytes() { return maxImagePixelBytes.load(std::memory_order_relaxed); }
void SetMaxImagePixelBytes(int64_t bytes) {
    CheckLimitValue("reading", "MaxImagePixelBytes", bytes);
    maxImagePixelBytes.store(bytes, std::memory_order_relaxed);
}

namespace {
// The image pixel byte limit in force: the reader's own, else the process's.
int64_t PixelBytesLimit(const TGIFLimits* limits) {
    return limits != nullptr && limits->MaxImagePixelBytes ? *limits->MaxImagePixelBytes : GetMaxImagePixelBytes();
}
}  // namespace

void CheckFrameReadLimits(int64_t width, int64_t height, int64_t bytesAlreadyRead, const TGIFLimits* limits) {
    const int64_t maxPixels =
        limits != nullptr && limits->MaxFramePixels ? *limits->MaxFramePixels : GetMaxFramePixels();
    const int64_t maxBytes = PixelBytesLimit(limits);
    const int64_t pixels = width * height;  // both at most 65535: no overflow
    if (pixels > maxPixels) RaiseGIFError(gifmsg::FrameTooLarge);
    if (bytesAlreadyRead + pixels > maxBytes) RaiseGIFError(gifmsg::ImageTooLarge);
}

void CheckObjectReadLimit(int64_t bytesCounted, const TGIFLimits* limits) {
    const int64_t maxBytes = PixelBytesLimit(limits);
    if (bytesCounted > maxBytes) RaiseGIFError(gifmsg::TooManyFrames);
}

int64_t MaxGIFFileBytes(const TGIFLimits* limits) {
    const int64_t maxBytes = PixelBytesLimit(limits);
    if (maxBytes > std::numeric_limits<int64_t>::max() / kFileBytesPerLimitByte)
        return std::numeric_limits<int64_t>::max();
    return maxBytes * kFileBytesPerLimitByte;
}

void CheckFileReadLimit(int64_t fileBytes, const TGIFLimits* limits) {
    if (fileBytes > MaxGIFFileBytes(limits)) RaiseGIFError(kFileTooLarge);
}
