/*
 * Measures drawing bitmaps, refuses those past a limit and counts the bytes each image holds in
 * them. A TDrawingReservation runs CheckDrawingBudget against the account's count, adds its bytes
 * only when that passes, and gives them back on Release or destruction. MakeDrawingBitmap checks
 * the pixel area alone, so a caller reserves the bytes before calling it. Limits are read afresh
 * at each check, the account's own before the process-wide one.
 */
#include "gif/image/DrawingLimits.h"

#include <iterator>
#include <utility>

#include "gif/model/GIFLimits.h"
#include "gif/model/GIFTypes.h"
#include "platform/rtl/SysUtils.h"

namespace {
std::atomic<int64_t> maxDrawingBytes{kDefaultMaxDrawingBytes};

constexpr int64_t kRowAlignmentBits = 32;
constexpr int64_t kBitsPerByte = 8;
constexpr int64_t kKiB = 1024;
}  // namespace

int64_t GetMaxDrawingBytes() { return maxDrawingBytes.load(std::memory_order_relaxed); }
void SetMaxDrawingBytes(int64_t bytes) {
    CheckLimitValue("drawing", "MaxDrawingBytes", bytes);
    maxDrawingBytes.store(bytes, std::memory_order_relaxed);
}

// Rows round up to whole 32-bit units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 units,
// 12 bytes.
int64_t DrawingBitmapBytes(int64_t width, int64_t height, int bitsPerPixel) {
    if (width <= 0 || height <= 0) return 0;
    // Sides come from 16-bit screen sizes or 32-bit rectangles: a row of at
    // most 2^32 x 32 bits and the product of two such numbers fit 64 bits
    // only while the row is counted in bytes first.
    const int64_t rowBytes = (width * bitsPerPixel + kRowAlignmentBits - 1) / kRowAlignmentBits *
                             (kRowAlignmentBits / kBitsPerByte);
    // A product past 64 bits becomes INT64_MAX, which fails any smaller budget instead of wrapping
    // to a number that might pass.
    if (height > INT64_MAX / rowBytes) return INT64_MAX;
    return rowBytes * height;
}

std::string FormatByteSize(int64_t bytes) {
    // Below a mebibyte the exact count reads as easily as a rounded one.
    if (bytes < kKiB * kKiB) return Format("%lld bytes", static_cast<long long>(bytes));
    static constexpr const char* kUnits[] = {"MiB", "GiB", "TiB", "PiB", "EiB"};
    double value = static_cast<double>(bytes) / (kKiB * kKiB);
    size_t unit = 0;
    // 1536 MiB becomes 1.5 GiB after one turn; the bound on unit keeps the index inside kUnits.
    while (value >= kKiB && unit + 1 < std::size(kUnits)) {
        value /= kKiB;
        ++unit;
    }
    return Format("%.1f %s", value, kUnits[unit]);
}

int64_t TDrawingAccount::MaxFramePixels() const {
    // Read once, so the value tested is the value returned even if SetOwnLimits stores in between.
    const int64_t own = framePixels_.load(std::memory_order_relaxed);
    return own != kNotSet ? own : GetMaxFramePixels();
}

int64_t TDrawingAccount::MaxDrawingBytes() const {
    const int64_t own = drawingBytes_.load(std::memory_order_relaxed);
    return own != kNotSet ? own : GetMaxDrawingBytes();
}

void TDrawingAccount::SetOwnLimits(std::optional<int64_t> framePixels, std::optional<int64_t> drawingBytes) {
    // 0 stands for "not set" here: a limit below 1 is refused, not taken as none.
    if (framePixels) CheckLimitValue("drawing", "MaxFramePixels", *framePixels);
    // Checked before either store, so a refusal here leaves both earlier limits in place. An
    // absent value then stores kNotSet, dropping an own limit set before.
    if (drawingBytes) CheckLimitValue("drawing", "MaxDrawingBytes", *drawingBytes);
    framePixels_.store(framePixels.value_or(kNotSet), std::memory_order_relaxed);
    drawingBytes_.store(drawingBytes.value_or(kNotSet), std::memory_order_relaxed);
}

void CheckDrawingArea(int64_t width, int64_t height, const TDrawingAccount* account) {
    if (width <= 0 || height <= 0) return;
    // Each side comes from 16-bit screen sizes or a 32-bit rectangle: the
    // product fits 64 bits.
    if (width * height > (account != nullptr ? account->MaxFramePixels() : GetMaxFramePixels()))
        RaiseGIFError(Format("Drawing area of %lld x %lld pixels exceeds the drawing limit",
                             static_cast<long long>(width), static_cast<long long>(height)));
}

void CheckDrawingBudget(int64_t width, int64_t height, int64_t bytes, int64_t held,
                        const TDrawingAccount* account) {
    const int64_t budget = account != nullptr ? account->MaxDrawingBytes() : GetMaxDrawingBytes();
    // Avoids held + bytes, which could overflow. With a budget of 100 and 40 bytes asked, 60 held
    // passes and 61 is refused.
    if (bytes <= budget && held <= budget - bytes) return;
    const std::string beside = held != 0 ? " beside " + FormatByteSize(held) + " held" : std::string();
    RaiseGIFError(Format("Drawing area of %lld x %lld pixels needs %s of drawing buffers%s, past the drawing "
                         "memory budget of %s",
                         static_cast<long long>(width), static_cast<long long>(height),
                         FormatByteSize(bytes).c_str(), beside.c_str(), FormatByteSize(budget).c_str()));
}

TDrawingReservation::TDrawingReservation(std::shared_ptr<TDrawingAccount> account, int64_t width, int64_t height,
                                         int64_t bytes)
    : account_(std::move(account)) {
    if (bytes <= 0 || !account_) return;
    // Painters of one image may be made while another thread's composed
    // frames of it count theirs: the check and the count are one step.
    int64_t held = account_->held_.load(std::memory_order_acquire);
    // A failed exchange reloads held with the current count, so the budget is checked again before
    // the next try. The sum cannot overflow: the check has just bounded it by the budget.
    do {
        CheckDrawingBudget(width, height, bytes, held, account_.get());
    } while (!account_->held_.compare_exchange_weak(held, held + bytes, std::memory_order_acq_rel));
    bytes_ = bytes;
}

// Zeroing the source's bytes leaves its destructor nothing to subtract, so they are given back
// only once.
TDrawingReservation::TDrawingReservation(TDrawingReservation&& other) noexcept
    : account_(std::move(other.account_)), bytes_(std::exchange(other.bytes_, 0)) {}

TDrawingReservation& TDrawingReservation::operator=(TDrawingReservation&& other) noexcept {
    if (this != &other) {
        // The bytes held so far go back before the members are overwritten, or they would stay
        // counted.
        Release();
        account_ = std::move(other.account_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

// Clearing both members makes a second call, such as the destructor's after an explicit one, do
// nothing.
void TDrawingReservation::Release() {
    if (account_ && bytes_ != 0) account_->held_.fetch_sub(bytes_, std::memory_order_acq_rel);
    bytes_ = 0;
    account_.reset();
}

namespace {
std::string CannotBeMade(int64_t width, int64_t height, const Exception& error) {
    return Format("Drawing area of %lld x %lld pixels cannot be made: %s", static_cast<long long>(width),
                  static_cast<long long>(height), error.Message().c_str());
}
}  // namespace

void MakeDrawingBitmap(int64_t width, int64_t height, const std::function<void()>& make,
                       const TDrawingAccount* account) {
    CheckDrawingArea(width, height, account);
    // The area check stays outside the try, so its error passes unchanged, as does anything else
    // make throws.
    try {
        make();
    } catch (const EOutOfResources& error) {
        throw EOutOfResources(CannotBeMade(width, height, error));
    } catch (const EOutOfMemory& error) {
        throw EOutOfMemory(CannotBeMade(width, height, error));
    }
}
