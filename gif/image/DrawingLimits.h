// Limits on the bitmaps that drawing and composing allocate from an image's
// logical screen or from a drawing rectangle (the cached bitmap, the
// painter's buffers, the composed screen). 35 bytes of GIF data can declare a
// 20000 x 20000 screen around one 1 x 1 frame, and 114 bytes a 16384 x 16384
// screen whose animation needs four bitmaps of it, 4 GiB in all. So two
// limits hold, both checked before anything is allocated:
// - each bitmap to the pixel limit that reading puts on a frame
//   (GetMaxFramePixels): "Drawing area of W x H pixels exceeds the drawing
//   limit";
// - the bytes that one image's drawing bitmaps hold together (its cached
//   bitmap, every painter's compose, scratch and saved-background buffers,
//   the screen of its composed frames) to the drawing memory budget
//   (GetMaxDrawingBytes): "Drawing area of W x H pixels needs N of drawing
//   buffers, past the drawing memory budget of M".
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// 512 MiB: the buffers of a 5000 x 5000 animation that restores frames (four
// 32-bit bitmaps of its screen, 400 MB), or one 11500 x 11500 bitmap. Past it
// an image is refused rather than left to take the desktop's memory.
inline constexpr int64_t kDefaultMaxDrawingBytes = int64_t{512} << 20;

// Largest number of bytes that one image's drawing bitmaps may hold at once
// (kDefaultMaxDrawingBytes to begin with). Unit-wide, read by every
// allocation of a drawing bitmap on any thread; a change applies to the
// bitmaps made afterwards, not to those already held. A budget below 1 byte
// raises GIFException "The drawing limit MaxDrawingBytes must be at least 1,
// not N" and keeps the budget before.
int64_t GetMaxDrawingBytes();
void SetMaxDrawingBytes(int64_t bytes);

// Bits per pixel of the drawing buffers (the cached bitmap, the painter's
// buffers): the device format, counted at its widest.
inline constexpr int kDrawingBufferBits = 32;
// Bytes of a width x height bitmap of bitsPerPixel bits, its rows padded to
// four bytes as bitmaps store them; 0 when a side is 0 or less.
int64_t DrawingBitmapBytes(int64_t width, int64_t height, int bitsPerPixel);

class TDrawingAccount;

// Raises GIFException "Drawing area of W x H pixels exceeds the drawing
// limit" when a drawing bitmap of width x height pixels would pass the limit
// (the image's own when account, its drawing account, carries one).
// Sides of 0 or less pass: they allocate nothing.
void CheckDrawingArea(int64_t width, int64_t height, const TDrawingAccount* account = nullptr);

// Raises GIFException "Drawing area of W x H pixels needs N of drawing
// buffers, past the drawing memory budget of M" (with " beside K held" after
// N when held is not 0) when held + bytes pass the budget. width and height
// name the area the buffers are made for.
// The budget is the image's own when account carries one.
void CheckDrawingBudget(int64_t width, int64_t height, int64_t bytes, int64_t held = 0,
                        const TDrawingAccount* account = nullptr);

// "49152 bytes" below a mebibyte, else "512.0 MiB", "3.0 GiB": sizes in the messages.
std::string FormatByteSize(int64_t bytes);

// The bytes one image's drawing bitmaps hold. Shared by the image and the
// reservations of its bitmaps, which a painter finishing after the image went
// may still hold.
class TDrawingAccount {
public:
    int64_t Held() const { return held_.load(std::memory_order_acquire); }

    // The image's own drawing limits (TGIFImage::SetLimits): the largest
    // drawing bitmap in pixels and the drawing memory budget in bytes. Each
    // one the image does not set is the process-wide one as it is now.
    int64_t MaxFramePixels() const;
    int64_t MaxDrawingBytes() const;
    // A limit below 1 raises GIFException ("The drawing limit MaxDrawingBytes
    // must be at least 1, not 0") and changes neither.
    void SetOwnLimits(std::optional<int64_t> framePixels, std::optional<int64_t> drawingBytes);

private:
    friend class TDrawingReservation;
    static constexpr int64_t kNotSet = 0;  // own limits are at least 1
    std::atomic<int64_t> held_{0};
    std::atomic<int64_t> framePixels_{kNotSet};
    std::atomic<int64_t> drawingBytes_{kNotSet};
};

// Bytes of an account held for drawing bitmaps while it lives; moves, does
// not copy. Made before the bitmaps it counts, released after them.
class TDrawingReservation {
public:
    TDrawingReservation() = default;
    // Counts bytes against the account, or raises CheckDrawingBudget's
    // message (nothing counted) when they would take it past the budget.
    TDrawingReservation(std::shared_ptr<TDrawingAccount> account, int64_t width, int64_t height, int64_t bytes);
    ~TDrawingReservation() { Release(); }
    TDrawingReservation(TDrawingReservation&& other) noexcept;
    TDrawingReservation& operator=(TDrawingReservation&& other) noexcept;
    TDrawingReservation(const TDrawingReservation&) = delete;
    TDrawingReservation& operator=(const TDrawingReservation&) = delete;

    int64_t Bytes() const { return bytes_; }
    // Gives the bytes back now.
    void Release();

private:
    std::shared_ptr<TDrawingAccount> account_;
    int64_t bytes_ = 0;
};

// Checks the area, then runs make, which allocates a drawing bitmap of width
// x height pixels. When the platform cannot give it (EOutOfResources or
// EOutOfMemory), the same class is raised with "Drawing area of W x H pixels
// cannot be made: " and the platform's message, so that the caller learns
// which bitmap was too large rather than a bare system text.
void MakeDrawingBitmap(int64_t width, int64_t height, const std::function<void()>& make,
                       const TDrawingAccount* account = nullptr);
