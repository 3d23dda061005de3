#include "gif/convert/RLEEncoder.h"

#include <bit>
#include <cstring>

namespace {

// Literal codes stay at StartCodeSize bits for minimum code sizes of 4 and
// more; for 2 and 3 the width may grow once before this many codes clear it.
constexpr int32_t kSmallCodeSizeClearAt = 9;
constexpr int32_t kSmallMinCodeSize = 3;
// Runs up to this length (at most 11 codes from a clear) find their code count
// by counting.
constexpr int32_t kShortRun = 64;

static_assert(std::endian::native == std::endian::little, "RunEnd reads the first byte of a word from its low end");

// Bytes from p (before end) equal to value, counted a word at a time.
const uint8_t* RunEnd(const uint8_t* p, const uint8_t* end, uint8_t value) {
    const uint64_t pattern = 0x0101010101010101ull * value;
    while (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
        const uint64_t diff = word ^ pattern;
        if (diff != 0) return p + (std::countr_zero(diff) >> 3);
        p += 8;
    }
    while (p != end && *p == value) ++p;
    return p;
}

}  // namespace

int32_t TRLEEncoder::IntSqrt(int32_t value) {
    if (value < 2) return value;
    // A first guess not below the root: 2 to the power of half the bits.
    int32_t r = 1;
    for (int32_t t = value; t != 0; t /= 4) r *= 2;
    for (;;) {
        const int32_t v = (value / r + r) / 2;
        if (v == r || v == r + 1) return r;
        r = v;
    }
}

int32_t TRLEEncoder::TriangleCodes(int32_t count, int32_t limit) {
    int32_t cost = 0;
    const int64_t full = static_cast<int64_t>(limit) * (limit + 1) / 2;
    while (count >= full) {
        cost += limit;
        count -= static_cast<int32_t>(full);
    }
    if (count > 0 && count <= kShortRun) {
        // Short runs, the usual ones, count up from 1 rather than take a root.
        int32_t n = 1;
        while (n * (n + 1) < 2 * count) ++n;
        cost += n;
    } else if (count > 0) {
        // Smallest n with n(n + 1) >= 2 count: n codes of a triangle cover it.
        const int64_t twice = int64_t{2} * count;
        int64_t n = IntSqrt(count);
        while (n > 0 && n * (n + 1) >= twice) --n;
        while (n * (n + 1) < twice) ++n;
        cost += static_cast<int32_t>(n);
    }
    return cost;
}

void TRLEEncoder::EmitClear() {
    widenAt_ = widenAtInit_;
    clearAt_ = clearAtInit_;
    codesSinceClear_ = 0;
    longestTableRun_ = 0;
    TGIFEncoder::EmitClear();
    codeSize_ = startCodeSize_;
}

// Follows a decoder's table: after m codes since a clear its next free code
// is FirstFreeCode + m - 1, so it widens after code ClearCodeValue - 1, then
// after 2 to the power of the old width more codes, and so on.
void TRLEEncoder::EmitPlain(int32_t code) {
    clearPending_ = false;
    PackCode(code);
    ++codesSinceClear_;
    if (codesSinceClear_ >= widenAt_) {
        ++codeSize_;
        widenAt_ += 1 << (codeSize_ - 1);
    }
    if (codesSinceClear_ >= clearAt_) EmitClear();
}

void TRLEEncoder::RestoreClearLimit() {
    clearAt_ = clearAtInit_;
    if (codesSinceClear_ >= clearAt_) EmitClear();
}

void TRLEEncoder::FlushRun(int32_t count) {
    if (count == 1)
        EmitPlain(runValue_);
    else if (clearPending_)
        FlushRunFromClear(count);
    else if (longestTableRun_ >= 2 && tableRunValue_ == runValue_)
        FlushRunWithTable(count);
    else
        FlushRunClearOrRepeat(count);
}

// Right after a clear code: the literal, then runs of 2, 3, 4, ... that the
// decoder builds as it reads them.
void TRLEEncoder::FlushRunFromClear(int32_t count) {
    LiftClearLimit();
    tableRunValue_ = runValue_;
    int32_t n = 1;
    while (count > 0) {
        if (n == 1) {
            longestTableRun_ = 1;
            EmitPlain(runValue_);
            count -= 1;
        } else if (n <= count) {
            longestTableRun_ = n;
            EmitPlain(firstFreeCode_ + n - 2);
            count -= n;
        } else {
            // Fewer pixels left than the next run: a shorter run the table holds.
            ++longestTableRun_;
            EmitPlain(count == 1 ? runValue_ : firstFreeCode_ + count - 2);
            break;
        }
        // A clear forced inside EmitPlain starts the triangle again.
        n = codesSinceClear_ == 0 ? 1 : n + 1;
    }
    RestoreClearLimit();
}

void TRLEEncoder::FlushRunClearOrRepeat(int32_t count) {
    if (TriangleCodes(count, codeBudget_) + 1 < count) {
        EmitClear();
        FlushRunFromClear(count);
        return;
    }
    for (int32_t i = 0; i < count; ++i) EmitPlain(runValue_);
}

void TRLEEncoder::FlushRunWithTable(int32_t count) {
    const int32_t longest = longestTableRun_;
    int32_t repeats = count / longest;
    int32_t rest = count % longest;
    int32_t restCost = rest > 0 ? 1 : 0;
    if (codesSinceClear_ + repeats + restCost > codeBudget_) {
        repeats = codeBudget_ - codesSinceClear_;
        rest = count - repeats * longest;
        restCost = TriangleCodes(rest, codeBudget_) + 1;
    }
    if (TriangleCodes(count, codeBudget_) + 1 < repeats + restCost) {
        EmitClear();
        FlushRunFromClear(count);
        return;
    }
    LiftClearLimit();
    for (int32_t i = 0; i < repeats; ++i) EmitPlain(firstFreeCode_ + longest - 2);
    if (rest > 0) {
        if (clearPending_)
            FlushRunFromClear(rest);
        else if (rest == 1)
            EmitPlain(runValue_);
        else
            EmitPlain(firstFreeCode_ + rest - 2);
    }
    RestoreClearLimit();
}

void TRLEEncoder::EncodePixels() {
    widenAtInit_ = clearCodeValue_ - 1;
    clearAtInit_ = minCodeSize_ <= kSmallMinCodeSize ? kSmallCodeSizeClearAt : clearCodeValue_ - 2;
    codeBudget_ = MaxCodeForSize(kMaxCodeBits) - firstFreeCode_;
    EmitClear();

    int32_t runLength = 0;
    runValue_ = -1;
    const uint8_t* span = nullptr;
    for (int32_t count = TakeSpan(span); count > 0; count = TakeSpan(span)) {
        const uint8_t* end = span + count;
        while (span != end) {
            const uint8_t pixel = *span;
            if (pixel >= indexLimit_) RaiseColorNotInTable();
            if (runLength > 0 && pixel != runValue_) {
                FlushRun(runLength);
                runLength = 0;
            }
            // Most pixels of a busy picture stand alone: one compare settles them.
            const uint8_t* next = span + 1 == end || span[1] != pixel ? span + 1 : RunEnd(span + 2, end, pixel);
            const auto length = static_cast<int32_t>(next - span);
            if (pixel == runValue_) {
                runLength += length;
            } else {
                runValue_ = pixel;
                runLength = length;
            }
            span = next;
        }
    }
    FlushRun(runLength);
}
