// Blits: BitBlt, StretchBlt, MaskBlt, PatBlt and fills, with the ternary
// raster operations and the platform's colour <-> monochrome rules.
//
// Each destination pixel takes a source pixel (nearest sample), turns it into
// a destination pixel value, and combines it with the pattern (the DC's brush
// as a destination value) and the destination value by the operation's truth
// table. Values are colour-table indices for indexed bitmaps, bits for
// monochrome ones and packed channels otherwise.
//
// Blits run a row at a time: the source column of every destination column
// is found once per blit, source rows are read and converted whole (each
// value of an indexed or monochrome source converted once, into a table of
// all its values when the blit meets more pixels than that), and the common
// operations run over whole rows in loops of their own, in place over 32-bit
// destinations when no mask chooses between two operations or one of them
// keeps the destination. There, unstretched copies of 8-bit sources look
// their values up straight into the destination row (LookUpBytes32), and a
// mask is read 64 bits at a time and walked by its runs of changed and kept
// pixels. The per-pixel loop they replace stays as the reference
// (SetReferencePixelPaths) and takes blits whose source or mask is the
// destination itself, where the order in which pixels change shows.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/PixelRows.h"

namespace korvane::win {

using gdi::Bitmap;
using gdi::DeviceContext;
using gdi::Lookup;

namespace {
constexpr int kRopShift = 16;
constexpr DWORD kRopCodeMask = 0xFF;
constexpr int kBackRopShift = 24;
// Truth-table columns of the three operands.
constexpr DWORD kPatternColumn = 0xF0;
constexpr DWORD kSourceColumn = 0xCC;
constexpr DWORD kDestColumn = 0xAA;

constexpr BYTE RopCode(DWORD rop) { return static_cast<BYTE>((rop >> kRopShift) & kRopCodeMask); }

// Codes with a loop of their own besides the three columns.
constexpr BYTE kSourceAnd = RopCode(SRCAND);
constexpr BYTE kSourcePaint = RopCode(SRCPAINT);
constexpr BYTE kSourceInvert = RopCode(SRCINVERT);
constexpr BYTE kNotSource = RopCode(NOTSRCCOPY);
constexpr BYTE kBlackness = RopCode(BLACKNESS);
constexpr BYTE kWhiteness = RopCode(WHITENESS);
constexpr BYTE kDestInvert = RopCode(DSTINVERT);
constexpr BYTE kPatternInvert = RopCode(PATINVERT);

// An operand matters when flipping it changes some entry of the truth table.
bool UsesSource(BYTE code) { return (((code >> 2) ^ code) & 0x33) != 0; }
bool UsesPattern(BYTE code) { return (((code >> 4) ^ code) & 0x0F) != 0; }
bool UsesDest(BYTE code) { return (((code >> 1) ^ code) & 0x55) != 0; }

DWORD Apply(BYTE code, DWORD p, DWORD s, DWORD d) {
    switch (code) {
        case kSourceColumn: return s;
        case kDestColumn: return d;
        case kPatternColumn: return p;
        case kSourceAnd: return s & d;
        case kSourcePaint: return s | d;
        case kSourceInvert: return s ^ d;
        case kNotSource: return ~s;
        case kBlackness: return 0;
        case kWhiteness: return ~DWORD{0};
        case kDestInvert: return ~d;
        case kPatternInvert: return p ^ d;
        default: break;
    }
    DWORD result = 0;
    for (int minterm = 0; minterm < 8; ++minterm) {
        if (((code >> minterm) & 1) == 0) continue;
        result |= ((minterm & 4) ? p : ~p) & ((minterm & 2) ? s : ~s) & ((minterm & 1) ? d : ~d);
    }
    return result;
}

// Turns source pixel values into destination pixel values.
class SourceConverter {
public:
    SourceConverter(const Bitmap& source, const DeviceContext& sourceDC, const Bitmap& dest,
                    const DeviceContext& destDC)
        : source_(source), dest_(dest), byColor_(source, dest) {
        if (source.Monochrome() && !dest.Monochrome()) {
            mode_ = Mode::kMonoToColor;
            zero_ = dest.ValueOf(gdi::ResolveColor(destDC, destDC.textColor));
            one_ = dest.ValueOf(gdi::ResolveColor(destDC, destDC.bkColor));
        } else if (!source.Monochrome() && dest.Monochrome()) {
            mode_ = Mode::kColorToMono;
            // The background colour as the source can show it.
            background_ = source.ColorOf(source.ValueOf(gdi::ResolveColor(sourceDC, sourceDC.bkColor)));
        } else if (SameLayout(source, dest)) {
            mode_ = Mode::kRaw;
        } else {
            mode_ = Mode::kByColor;
        }
    }

    DWORD operator()(DWORD value) {
        switch (mode_) {
            case Mode::kRaw: return value;
            case Mode::kMonoToColor: return value ? one_ : zero_;
            case Mode::kColorToMono: return source_.ColorOf(value) == background_ ? 1 : 0;
            case Mode::kByColor: break;
        }
        if (!dest_.Indexed()) return dest_.ValueOf(source_.ColorOf(value));
        auto [it, added] = cache_.try_emplace(value, 0);
        if (added) it->second = dest_.ValueOf(source_.ColorOf(value));
        return it->second;
    }

    // Converts a row of source values exactly as operator() does one.
    void ConvertRow(DWORD* values, int count) {
        switch (mode_) {
            case Mode::kRaw: return;
            case Mode::kByColor: ByColor().Convert(values, count); return;
            case Mode::kMonoToColor:
            case Mode::kColorToMono: break;
        }
        if (source_.bitsPerPixel <= gdi::ValueMemo::kMaxBits) {
            memo_.Apply(values, count, [this](DWORD value) { return (*this)(value); });
            return;
        }
        for (int k = 0; k < count; ++k) values[k] = (*this)(values[k]);
    }

    // Values pass unchanged between the same layouts.
    bool Raw() const { return mode_ == Mode::kRaw; }

    // For a source of at most 8 bits converted for at least as many pixels
    // as it has values: the destination value of every source value, indexed
    // by it. Null when values pass raw, the source has more bits, or its
    // entries are nearest-colour searches in an indexed destination, which
    // are worked out only for the values that come up.
    const DWORD* TableFor(long long pixels) {
        const int bits = source_.bitsPerPixel;
        if (mode_ == Mode::kRaw || bits > gdi::ValueMemo::kMaxBits || pixels < (1LL << bits)) return nullptr;
        if (mode_ != Mode::kByColor) return memo_.Table(bits, [this](DWORD value) { return (*this)(value); });
        return dest_.Indexed() ? nullptr : ByColor().Table();
    }

private:
    enum class Mode { kRaw, kMonoToColor, kColorToMono, kByColor };

    gdi::ColorConversion& ByColor() { return byColor_; }

    static bool SameLayout(const Bitmap& a, const Bitmap& b) {
        if (a.bitsPerPixel != b.bitsPerPixel || a.Indexed() != b.Indexed()) return false;
        if (a.Monochrome()) return true;
        if (a.Indexed()) return a.colors == b.colors;
        return std::equal(a.masks, a.masks + 3, b.masks);
    }

    const Bitmap& source_;
    const Bitmap& dest_;
    Mode mode_ = Mode::kRaw;
    DWORD zero_ = 0;
    DWORD one_ = 0;
    COLORREF background_ = 0;
    std::unordered_map<DWORD, DWORD> cache_;
    // Row conversion only.
    gdi::ValueMemo memo_;
    gdi::ColorConversion byColor_;
};

// One axis of a blit: pixel i of count runs from origin in the extent's direction.
struct Axis {
    int origin;
    int extent;
    int Count() const { return std::abs(extent); }
    int At(int i) const { return extent < 0 ? origin - i : origin + i; }
    // The steps [First, End) that land inside [0, size): a blit far larger
    // than its surface only walks the part it can change.
    int First(int size) const {
        const long long first = extent < 0 ? static_cast<long long>(origin) - size + 1 : -static_cast<long long>(origin);
        return static_cast<int>(std::clamp<long long>(first, 0, Count()));
    }
    int End(int size) const {
        const long long end = extent < 0 ? static_cast<long long>(origin) + 1 : static_cast<long long>(size) - origin;
        return static_cast<int>(std::clamp<long long>(end, First(size), Count()));
    }
};

// Nearest source sample for destination step i.
int Sample(int i, const Axis& dest, const Axis& source) {
    const long long n = source.Count();
    const long long m = dest.Count();
    // ((2i + 1) n) / (2n) is i.
    if (n == m) return source.At(i);
    return source.At(static_cast<int>(((2LL * i + 1) * n) / (2 * m)));
}

struct BlitArgs {
    HDC dest;
    Axis dx, dy;
    HDC source;  // may be null when the operations use no source
    Axis sx, sy;
    HBITMAP mask;  // null: fore operation everywhere
    int mx, my;
    BYTE fore, back;
};

// What a blit works on once its handles are found and checked.
struct BlitSurfaces {
    Bitmap& dest;
    const Bitmap* source;      // null when the operations use no source
    const Bitmap* mask;        // null: the fore operation everywhere
    SourceConverter* convert;  // set with the source
    DWORD pattern;             // the brush as a destination value
};

// The reference: every pixel read, converted, combined and written on its own.
void BlitPixels(const BlitArgs& a, const BlitSurfaces& b) {
    Bitmap& dest = b.dest;
    const DWORD valueMask = dest.ValueMask();
    const Axis sx = b.source ? a.sx : a.dx;
    const Axis sy = b.source ? a.sy : a.dy;
    for (int j = a.dy.First(dest.height); j < a.dy.End(dest.height); ++j) {
        const int y = a.dy.At(j);
        const int srcY = Sample(j, a.dy, sy);
        if (b.source && (srcY < 0 || srcY >= b.source->height)) continue;
        for (int i = a.dx.First(dest.width); i < a.dx.End(dest.width); ++i) {
            const int x = a.dx.At(i);
            DWORD s = 0;
            if (b.source) {
                const int srcX = Sample(i, a.dx, sx);
                if (srcX < 0 || srcX >= b.source->width) continue;
                s = (*b.convert)(b.source->Value(srcX, srcY));
            }
            const BYTE code = b.mask && b.mask->Value(a.mx + i, a.my + j) == 0 ? a.back : a.fore;
            const DWORD d = dest.Value(x, y);
            dest.SetValue(x, y, (Apply(code, b.pattern, s, d) & valueMask) | (d & ~valueMask));
        }
    }
}

DWORD LoadQuad(const BYTE* row, int k) {
    DWORD value;
    std::memcpy(&value, row + 4 * static_cast<size_t>(k), sizeof value);
    return value;
}

void StoreQuad(BYTE* row, int k, DWORD value) { std::memcpy(row + 4 * static_cast<size_t>(k), &value, sizeof value); }

// Runs the operation over count pixels: out(k, value) takes Apply(code, p,
// s(k), d(k)) cut to the value mask, with the other bits of d(k) kept. The
// common codes get loops of their own, which the compiler can widen.
template <class Source, class Dest, class Out>
void RunOperation(BYTE code, DWORD p, DWORD valueMask, int count, Source s, Dest d, Out out) {
    const DWORD keep = ~valueMask;
    const auto run = [&](auto op) {
        for (int k = 0; k < count; ++k) {
            const DWORD dv = d(k);
            out(k, (op(s(k), dv) & valueMask) | (dv & keep));
        }
    };
    switch (code) {
        case kSourceColumn: run([](DWORD sv, DWORD) { return sv; }); return;
        case kDestColumn: run([](DWORD, DWORD dv) { return dv; }); return;
        case kPatternColumn: run([p](DWORD, DWORD) { return p; }); return;
        case kSourceAnd: run([](DWORD sv, DWORD dv) { return sv & dv; }); return;
        case kSourcePaint: run([](DWORD sv, DWORD dv) { return sv | dv; }); return;
        case kSourceInvert: run([](DWORD sv, DWORD dv) { return sv ^ dv; }); return;
        case kNotSource: run([](DWORD sv, DWORD) { return ~sv; }); return;
        default: run([code, p](DWORD sv, DWORD dv) { return Apply(code, p, sv, dv); }); return;
    }
}

// The operation over rows of values.
void ApplyRow(BYTE code, DWORD p, const DWORD* s, const DWORD* d, DWORD valueMask, int count, DWORD* out) {
    RunOperation(
        code, p, valueMask, count, [s](int k) { return s[k]; }, [d](int k) { return d[k]; },
        [out](int k, DWORD value) { out[k] = value; });
}

// The operation in place over steps [first, first + count) of a 32-bit
// destination row; source(k) gives the destination value of step k's source
// pixel.
template <class Source>
void ApplyRunInPlace32(BYTE code, DWORD p, Source source, BYTE* row, DWORD valueMask, int first, int count) {
    BYTE* at = row + 4 * static_cast<size_t>(first);
    RunOperation(
        code, p, valueMask, count, [source, first](int k) { return source(first + k); },
        [at](int k) { return LoadQuad(at, k); }, [at](int k, DWORD value) { StoreQuad(at, k, value); });
}

constexpr int kByteBits = 8;
constexpr int kWordBits = 64;
constexpr int kWordBytes = kWordBits / kByteBits;

// count (1 .. 64) bits of a monochrome row from bit first on, in the order
// of their pixels from the top bit of the answer down; the bits below them
// are 0. Reads only the bytes that hold these bits.
uint64_t MaskWord(const BYTE* row, int first, int count) {
    const auto bit = static_cast<unsigned>(first);
    const BYTE* at = row + bit / kByteBits;
    const int offset = static_cast<int>(bit % kByteBits);
    const int bytes = (offset + count + kByteBits - 1) / kByteBits;
    uint64_t word = 0;
    if (bytes >= kWordBytes) {
        for (int i = 0; i < kWordBytes; ++i) word = (word << kByteBits) | at[i];
        word <<= offset;
        // The ninth byte holds the last bits when the first is not a byte's first.
        if (bytes > kWordBytes) word |= at[kWordBytes] >> (kByteBits - offset);
    } else {
        for (int i = 0; i < bytes; ++i) word |= uint64_t{at[i]} << (kWordBits - kByteBits * (i + 1));
        word <<= offset;
    }
    return word & (~uint64_t{0} << (kWordBits - count));
}

// Calls run(first, count) for the runs of steps 0 .. count - 1 whose mask
// bit (bit first + step of the mask row) is pick, in order, each as long as
// it goes: the mask is read 64 bits at a time, and a word's runs of picked
// and unpicked pixels are found by counting leading bits, so that whole
// stretches of either kind cost one step.
template <class Run>
void ForPickedRuns(const BYTE* maskRow, int first, int count, DWORD pick, Run run) {
    const uint64_t flip = pick != 0 ? 0 : ~uint64_t{0};
    int runFirst = 0;
    int runCount = 0;
    const auto add = [&](int k, int n) {
        if (k != runFirst + runCount) {
            if (runCount > 0) run(runFirst, runCount);
            runFirst = k;
            runCount = 0;
        }
        runCount += n;
    };
    for (int k = 0; k < count; k += kWordBits) {
        const int n = std::min(kWordBits, count - k);
        // The picked pixels as set bits, step k at the top.
        uint64_t rest = MaskWord(maskRow, first + k, n) ^ (flip & (~uint64_t{0} << (kWordBits - n)));
        int at = k;
        while (rest != 0) {
            const int skip = std::countl_zero(rest);
            rest <<= skip;
            const int ones = std::countl_one(rest);
            add(at + skip, ones);
            at += skip + ones;
            rest = ones < kWordBits ? rest << ones : 0;
        }
    }
    if (runCount > 0) run(runFirst, runCount);
}

bool Inside(int at, int size) { return at >= 0 && at < size; }

// The changed columns of a blit: count steps from the leftmost changed
// destination column on, with the source column (and mask column) of each.
// A mirrored destination takes its steps from the right.
struct Columns {
    int count = 0;
    int left = 0;        // destination column of step 0
    int firstStep = 0;   // the blit's own step number of the leftmost column
    bool mirrored = false;
    bool contiguous = false;  // source columns run on one by one from sources[0]
    std::vector<int> sources;

    int Step(int k) const { return mirrored ? firstStep - k : firstStep + k; }
};

Columns ChangedColumns(const BlitArgs& a, const Bitmap& dest, const Bitmap* source) {
    const Axis sx = source ? a.sx : a.dx;
    int first = a.dx.First(dest.width);
    int end = a.dx.End(dest.width);
    // Source columns move one way along the steps, so the steps that find
    // their column inside the source are one run.
    while (source && first < end && !Inside(Sample(first, a.dx, sx), source->width)) ++first;
    while (source && end > first && !Inside(Sample(end - 1, a.dx, sx), source->width)) --end;
    Columns c;
    c.count = std::max(end - first, 0);
    if (c.count == 0) return c;
    c.mirrored = a.dx.extent < 0;
    c.firstStep = c.mirrored ? end - 1 : first;
    c.left = a.dx.At(c.firstStep);
    if (!source) return c;
    c.sources.resize(static_cast<size_t>(c.count));
    c.contiguous = true;
    for (int k = 0; k < c.count; ++k) {
        c.sources[k] = Sample(c.Step(k), a.dx, sx);
        c.contiguous = c.contiguous && c.sources[k] == c.sources[0] + k;
    }
    return c;
}

// The mask bits of the changed columns in row y of the mask: mask column
// mx + step for each step.
void ReadMaskRow(const Bitmap& mask, int y, int mx, const Columns& c, DWORD* bits) {
    if (!c.mirrored) {
        gdi::ReadValues(mask, y, mx + c.firstStep, c.count, bits);
        return;
    }
    // Mirrored, the steps run leftwards through the mask (MaskBlt itself
    // refuses negative extents).
    gdi::ReadValues(mask, y, mx + c.firstStep - (c.count - 1), c.count, bits);
    std::reverse(bits, bits + c.count);
}

// Destination values of a source row's pixels at the changed columns.
void ReadSourceRow(const Bitmap& source, int y, const Columns& c, SourceConverter& convert, const DWORD* table,
                   DWORD* values) {
    if (table != nullptr && source.bitsPerPixel == kByteBits) {
        const BYTE* row = source.Row(y);
        if (c.contiguous) {
            row += c.sources[0];
            for (int k = 0; k < c.count; ++k) values[k] = table[row[k]];
        } else {
            for (int k = 0; k < c.count; ++k) values[k] = table[row[c.sources[k]]];
        }
        return;
    }
    if (c.contiguous)
        gdi::ReadValues(source, y, c.sources[0], c.count, values);
    else
        gdi::GatherValues(source, y, c.sources.data(), c.count, values);
    if (table == nullptr) {
        convert.ConvertRow(values, c.count);
        return;
    }
    for (int k = 0; k < c.count; ++k) values[k] = table[values[k]];
}

// Blits onto a 32-bit destination run in place over its rows, from raw
// 32-bit or 8-bit-through-a-table sources or none, without a mask or with
// one whose other operation keeps the destination (transparent drawing);
// answers false for the other kinds, which take rows of values.
bool BlitInPlace32(const BlitArgs& a, const BlitSurfaces& b, const Columns& c, const DWORD* table) {
    constexpr int kDeviceBits = 32;
    Bitmap& dest = b.dest;
    const Bitmap* source = b.source;
    if (dest.bitsPerPixel != kDeviceBits) return false;
    // The operation that changes pixels, and the mask bit of the pixels it changes.
    BYTE code = a.fore;
    DWORD pick = 1;
    if (b.mask && a.fore == kDestColumn) {
        code = a.back;
        pick = 0;
    } else if (b.mask && a.back != kDestColumn) {
        return false;
    }
    const bool raw = source && b.convert->Raw() && source->bitsPerPixel == kDeviceBits;
    const bool indexed = source && table != nullptr && source->bitsPerPixel == kByteBits;
    if (source && !raw && !indexed) return false;
    // The mask is read 64 bits at a time from the step's own bit on; the
    // mirrored steps that would run leftwards through it (MaskBlt refuses
    // them) take rows of values.
    if (b.mask && c.mirrored) return false;
    const DWORD valueMask = dest.ValueMask();
    const int* columns = c.sources.data();
    const Axis sy = source ? a.sy : a.dy;
    const bool lookUpCopy = indexed && c.contiguous && code == kSourceColumn;
    for (int j = a.dy.First(dest.height); j < a.dy.End(dest.height); ++j) {
        const int srcY = Sample(j, a.dy, sy);
        if (source && !Inside(srcY, source->height)) continue;
        BYTE* row = dest.Row(a.dy.At(j)) + 4 * static_cast<size_t>(c.left);
        const auto each = [&](auto run) {
            if (b.mask)
                ForPickedRuns(b.mask->Row(a.my + j), a.mx + c.firstStep, c.count, pick, run);
            else
                run(0, c.count);
        };
        const auto apply = [&](auto sourceValue) {
            each([&](int first, int count) {
                ApplyRunInPlace32(code, b.pattern, sourceValue, row, valueMask, first, count);
            });
        };
        if (!source) {
            apply([](int) { return DWORD{0}; });
            continue;
        }
        const BYTE* from = source->Row(srcY);
        if (lookUpCopy) {
            from += c.sources[0];
            each([&](int first, int count) {
                gdi::LookUpBytes32(from + first, table, valueMask, count, row + 4 * static_cast<size_t>(first));
            });
        } else if (raw && c.contiguous) {
            apply([from = from + 4 * static_cast<size_t>(c.sources[0])](int k) { return LoadQuad(from, k); });
        } else if (raw) {
            apply([from, columns](int k) { return LoadQuad(from, columns[k]); });
        } else if (c.contiguous) {
            apply([from = from + c.sources[0], table](int k) { return table[from[k]]; });
        } else {
            apply([from, columns, table](int k) { return table[from[columns[k]]]; });
        }
    }
    return true;
}

// Row by row through buffers of values: the source row converted, the
// destination row, and with a mask the results of both operations and the
// mask bits that choose between them.
void BlitRows(const BlitArgs& a, const BlitSurfaces& b) {
    Bitmap& dest = b.dest;
    const Bitmap* source = b.source;
    const Columns c = ChangedColumns(a, dest, source);
    if (c.count == 0) return;
    const long long rows = a.dy.End(dest.height) - a.dy.First(dest.height);
    const DWORD* table = source ? b.convert->TableFor(rows * c.count) : nullptr;
    if (BlitInPlace32(a, b, c, table)) return;

    const DWORD valueMask = dest.ValueMask();
    const DWORD pixelBits = dest.bitsPerPixel >= 32 ? ~DWORD{0} : (DWORD{1} << dest.bitsPerPixel) - 1;
    // Bits outside the value mask keep the destination's.
    const bool readDest = UsesDest(a.fore) || (b.mask && UsesDest(a.back)) || (pixelBits & ~valueMask) != 0;
    constexpr int kBitsPerByte = 8;
    const size_t pixelBytes = static_cast<size_t>(dest.bitsPerPixel / kBitsPerByte);
    const bool copyBytes = source && b.convert->Raw() && c.contiguous && !b.mask && a.fore == kSourceColumn &&
                           !readDest && dest.bitsPerPixel % kBitsPerByte == 0;

    enum Buffer { kSource, kDest, kFore, kBack, kMask, kBufferCount };
    std::vector<DWORD> buffers(static_cast<size_t>(c.count) * kBufferCount, 0);
    const auto buffer = [&](Buffer which) { return buffers.data() + static_cast<size_t>(which) * c.count; };
    DWORD* s = buffer(kSource);
    DWORD* d = buffer(kDest);
    DWORD* fore = buffer(kFore);
    DWORD* back = buffer(kBack);
    DWORD* m = buffer(kMask);

    const Axis sy = source ? a.sy : a.dy;
    for (int j = a.dy.First(dest.height); j < a.dy.End(dest.height); ++j) {
        const int y = a.dy.At(j);
        const int srcY = Sample(j, a.dy, sy);
        if (source && !Inside(srcY, source->height)) continue;
        if (copyBytes) {
            std::memcpy(dest.Row(y) + c.left * pixelBytes, source->Row(srcY) + c.sources[0] * pixelBytes,
                        c.count * pixelBytes);
            continue;
        }
        if (source) ReadSourceRow(*source, srcY, c, *b.convert, table, s);
        if (readDest) gdi::ReadValues(dest, y, c.left, c.count, d);
        ApplyRow(a.fore, b.pattern, s, d, valueMask, c.count, fore);
        if (b.mask) {
            ReadMaskRow(*b.mask, a.my + j, a.mx, c, m);
            ApplyRow(a.back, b.pattern, s, d, valueMask, c.count, back);
            for (int k = 0; k < c.count; ++k) fore[k] = m[k] != 0 ? fore[k] : back[k];
        }
        gdi::WriteValues(dest, y, c.left, c.count, fore);
    }
}

void RunBlit(const BlitArgs& a, const BlitSurfaces& b) {
    if (gdi::ReferencePixelPaths() || b.source == &b.dest || b.mask == &b.dest)
        BlitPixels(a, b);
    else
        BlitRows(a, b);
}

BOOL Blit(const BlitArgs& a) {
    auto destDC = Lookup<DeviceContext>(a.dest);
    if (!destDC) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const bool needSource = UsesSource(a.fore) || (a.mask != nullptr && UsesSource(a.back));
    const bool needPattern = UsesPattern(a.fore) || (a.mask != nullptr && UsesPattern(a.back));
    std::shared_ptr<DeviceContext> sourceDC;
    if (needSource) {
        sourceDC = Lookup<DeviceContext>(a.source);
        if (!sourceDC) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    std::shared_ptr<Bitmap> mask;
    if (a.mask != nullptr) {
        mask = Lookup<Bitmap>(a.mask);
        if (!mask || mask->bitsPerPixel != 1) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    if (a.dx.extent == 0 || a.dy.extent == 0 || (needSource && (a.sx.extent == 0 || a.sy.extent == 0)))
        return TRUE;

    std::lock_guard lock(gdi::GdiLock());
    auto dest = gdi::SurfaceOf(*destDC);
    if (!dest) return FALSE;
    std::shared_ptr<Bitmap> source = needSource ? gdi::SurfaceOf(*sourceDC) : nullptr;
    if (needSource && !source) return FALSE;
    if (mask) {
        // The mask must cover the whole destination extent.
        if (a.mx < 0 || a.my < 0 || static_cast<long long>(a.mx) + a.dx.Count() > mask->width ||
            static_cast<long long>(a.my) + a.dy.Count() > mask->height) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    DWORD pattern = 0;
    if (needPattern) {
        auto brush = Lookup<gdi::Brush>(destDC->brush);
        // A null brush paints nothing.
        if (!brush || brush->null) return TRUE;
        pattern = dest->ValueOf(gdi::ResolveColor(*destDC, brush->color));
    }
    if (!needSource) {
        RunBlit(a, {*dest, nullptr, mask.get(), nullptr, pattern});
        return TRUE;
    }
    SourceConverter convert(*source, *sourceDC, *dest, *destDC);
    RunBlit(a, {*dest, source.get(), mask.get(), &convert, pattern});
    return TRUE;
}
}  // namespace

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
    return Blit({dest, {x, width}, {y, height}, source, {sx, width}, {sy, height}, nullptr, 0, 0, RopCode(rop),
                 RopCode(rop)});
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sourceWidth,
                int sourceHeight, DWORD rop) {
    return Blit({dest, {x, width}, {y, height}, source, {sx, sourceWidth}, {sy, sourceHeight}, nullptr, 0, 0,
                 RopCode(rop), RopCode(rop)});
}

BOOL MaskBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, HBITMAP mask, int mx,
             int my, DWORD rop4) {
    if (width < 0 || height < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const BYTE fore = RopCode(rop4);
    const BYTE back = static_cast<BYTE>((rop4 >> kBackRopShift) & kRopCodeMask);
    return Blit({dest, {x, width}, {y, height}, source, {sx, width}, {sy, height}, mask, mx, my, fore, back});
}

BOOL PatBlt(HDC dest, int x, int y, int width, int height, DWORD rop) {
    if (UsesSource(RopCode(rop))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Blit({dest, {x, width}, {y, height}, nullptr, {x, width}, {y, height}, nullptr, 0, 0, RopCode(rop),
                 RopCode(rop)});
}

int FillRect(HDC dest, const RECT* rect, HBRUSH brush) {
    auto context = Lookup<DeviceContext>(dest);
    if (!context || rect == nullptr || !Lookup<gdi::Brush>(brush)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::lock_guard lock(gdi::GdiLock());
    const HGDIOBJ previous = std::exchange(context->brush, HandleCast<HGDIOBJ>(brush));
    const int width = rect->right - rect->left;
    const int height = rect->bottom - rect->top;
    BOOL done = TRUE;
    if (width > 0 && height > 0) done = PatBlt(dest, rect->left, rect->top, width, height, PATCOPY);
    context->brush = previous;
    return done;
}

COLORREF GetPixel(HDC dc, int x, int y) {
    auto context = Lookup<DeviceContext>(dc);
    if (!context) return CLR_INVALID;
    std::lock_guard lock(gdi::GdiLock());
    auto surface = gdi::SurfaceOf(*context);
    if (!surface || x < 0 || y < 0 || x >= surface->width || y >= surface->height) return CLR_INVALID;
    return surface->ColorOf(surface->Value(x, y));
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
    auto context = Lookup<DeviceContext>(dc);
    if (!context) return CLR_INVALID;
    std::lock_guard lock(gdi::GdiLock());
    auto surface = gdi::SurfaceOf(*context);
    if (!surface || x < 0 || y < 0 || x >= surface->width || y >= surface->height) return CLR_INVALID;
    const DWORD value = surface->ValueOf(gdi::ResolveColor(*context, color));
    surface->SetValue(x, y, value);
    return surface->ColorOf(value);
}

}  // namespace korvane::win
