// Limits on what reading a stream may allocate. A few dozen bytes of GIF data
// can declare a 65535 x 65535 frame (4 GiB of colour indices) or thousands of
// large frames, and 15 bytes make a frame of one pixel, whose objects cost ten
// times that. So reading refuses a frame that would pass the frame limit before
// its pixels are allocated, and counts against the image's limit the pixels of
// every frame read and what the objects of every frame and extension cost:
// millions of tiny frames are refused as a few huge ones are. Frames built by
// program (PlaceFrame, AllocatePixels) are not limited.
//
// The limits are unit-wide and apply to every image read afterwards, on any
// thread; tests and tools that need tighter bounds lower them and put them
// back. An image may carry limits of its own instead (TGIFLimits,
// TGIFImage::SetLimits). Drawing holds the bitmaps it makes to the frame
// limit as well (DrawingLimits.h). Every limit is at least 1: setting one
// below raises GIFException.
#pragma once

#include <cstdint>
#include <optional>

// A frame of at most 16384 x 16384 pixels: far beyond any real GIF, and its
// IndexData (one byte a pixel) stays at 256 MiB.
inline constexpr int64_t kDefaultMaxFramePixels = int64_t{16384} * 16384;
// At most 1 GiB of IndexData and frame objects per image, summed over what one
// read creates.
inline constexpr int64_t kDefaultMaxImagePixelBytes = int64_t{1} << 30;

// What a frame read from a stream costs beyond its pixels: the frame object
// and its place in the frame list (bench_decode --memory measures it).
inline constexpr int64_t kFrameReadCost = 128;
// What an extension costs: the object and its place in its frame's list, with
// the list itself as a frame's only extension has it (the usual animation
// frame); an extension among several costs about half of it.
inline constexpr int64_t kExtensionReadCost = 128;

// Largest FrameWidth x FrameHeight that reading accepts, in pixels
// (kDefaultMaxFramePixels to begin with); a larger frame raises "Frame size
// exceeds the reading limit". Also the largest drawing bitmap.
int64_t GetMaxFramePixels();
void SetMaxFramePixels(int64_t pixels);
// Largest sum, in bytes, over the frames and extensions that one image's read
// creates, of their IndexDataSize and the costs above
// (kDefaultMaxImagePixelBytes to begin with); passing it raises "Image pixel
// data exceed the reading limit" (at a frame's pixels) or "Image frames and
// extensions exceed the reading limit" (at an object's cost).
int64_t GetMaxImagePixelBytes();
void SetMaxImagePixelBytes(int64_t bytes);

// Limits that one image keeps to instead of the process-wide ones
// (TGIFImage::SetLimits). Each one left unset follows the process-wide limit
// as it is when used.
struct TGIFLimits {
    std::optional<int64_t> MaxFramePixels = std::nullopt;      // a frame read, and each drawing bitmap, in pixels
    std::optional<int64_t> MaxImagePixelBytes = std::nullopt;  // what one read of the image creates, in bytes
    std::optional<int64_t> MaxDrawingBytes = std::nullopt;     // the image's drawing bitmaps together, in bytes
    bool operator==(const TGIFLimits&) const = default;
};

// The largest GIF file that reading can accept: twice the image limit
// (MaxImagePixelBytes, the image's own in limits where it sets one). Every
// byte of a GIF becomes colour indices, a kept extension or LZW data, and LZW
// data spend at most 12 bits on a pixel, plus a length byte per 255 bytes; so
// a larger file cannot be read within the limit, and is refused before it is
// read (TGIFImage::LoadFromFile, gifkit's input files), with this message.
int64_t MaxGIFFileBytes(const TGIFLimits* limits = nullptr);
inline constexpr const char* kFileTooLarge = "File size exceeds the reading limit";
// Raises GIFException kFileTooLarge when a GIF file of fileBytes passes
// MaxGIFFileBytes.
void CheckFileReadLimit(int64_t fileBytes, const TGIFLimits* limits = nullptr);

// Raises GIFException "The <kind> limit <name> must be at least 1, not N"
// for a limit below 1 (kind "reading" or "drawing").
void CheckLimitValue(const char* kind, const char* name, int64_t value);

// Raises GIFException when a frame of width x height read after
// bytesAlreadyRead bytes counted for the same image passes a limit (the
// image's own in limits where it sets one).
void CheckFrameReadLimits(int64_t width, int64_t height, int64_t bytesAlreadyRead,
                          const TGIFLimits* limits = nullptr);
// Raises GIFException "Image frames and extensions exceed the reading limit"
// when the bytes counted for an image's frames and extensions pass its limit.
void CheckObjectReadLimit(int64_t bytesCounted, const TGIFLimits* limits = nullptr);
