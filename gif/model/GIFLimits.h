// Limits on what reading a stream may allocate for pixels. A few dozen bytes
// of GIF data can declare a 65535 x 65535 frame (4 GiB of colour indices) or
// thousands of large frames, so reading refuses a frame that would pass either
// limit before its pixels are allocated. Frames built by program (PlaceFrame,
// AllocatePixels) are not limited.
//
// The limits are unit-wide and apply to every image read afterwards; tests
// and tools that need tighter bounds lower them and put them back.
#pragma once

#include <cstdint>

// A frame of at most 16384 x 16384 pixels: far beyond any real GIF, and its
// IndexData (one byte a pixel) stays at 256 MiB.
inline constexpr int64_t kDefaultMaxFramePixels = int64_t{16384} * 16384;
// At most 1 GiB of IndexData per image, summed over the frames read.
inline constexpr int64_t kDefaultMaxImagePixelBytes = int64_t{1} << 30;

// Largest FrameWidth x FrameHeight that reading accepts.
int64_t GetMaxFramePixels();
void SetMaxFramePixels(int64_t pixels);
// Largest sum of IndexDataSize over the frames that one image's read creates.
int64_t GetMaxImagePixelBytes();
void SetMaxImagePixelBytes(int64_t bytes);

// Raises GIFException when a frame of width x height read after
// bytesAlreadyRead bytes of pixels of the same image passes a limit.
void CheckFrameReadLimits(int64_t width, int64_t height, int64_t bytesAlreadyRead);
