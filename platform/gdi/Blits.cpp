// Blits: BitBlt, StretchBlt, MaskBlt, PatBlt and fills, with the ternary
// raster operations and the platform's colour <-> monochrome rules.
//
// Each destination pixel takes a source pixel (nearest sample), turns it into
// a destination pixel value, and combines it with the pattern (the DC's brush
// as a destination value) and the destination value by the operation's truth
// table. Values are colour-table indices for indexed bitmaps, bits for
// monochrome ones and packed channels otherwise.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <unordered_map>
#include <utility>

#include "platform/gdi/GdiObjects.h"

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

BYTE RopCode(DWORD rop) { return static_cast<BYTE>((rop >> kRopShift) & kRopCodeMask); }

// An operand matters when flipping it changes some entry of the truth table.
bool UsesSource(BYTE code) { return (((code >> 2) ^ code) & 0x33) != 0; }
bool UsesPattern(BYTE code) { return (((code >> 4) ^ code) & 0x0F) != 0; }

DWORD Apply(BYTE code, DWORD p, DWORD s, DWORD d) {
    switch (code) {
        case kSourceColumn: return s;
        case kDestColumn: return d;
        case kPatternColumn: return p;
        case 0x88: return s & d;
        case 0xEE: return s | d;
        case 0x66: return s ^ d;
        case 0x33: return ~s;
        case 0x00: return 0;
        case 0xFF: return ~DWORD{0};
        case 0x55: return ~d;
        case 0x5A: return p ^ d;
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
        : source_(source), dest_(dest) {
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

private:
    enum class Mode { kRaw, kMonoToColor, kColorToMono, kByColor };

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
        if (a.mx < 0 || a.my < 0 || a.mx + a.dx.Count() > mask->width || a.my + a.dy.Count() > mask->height) {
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
    std::optional<SourceConverter> convert;
    if (needSource) convert.emplace(*source, *sourceDC, *dest, *destDC);
    const DWORD valueMask = dest->ValueMask();
    const Axis sx = needSource ? a.sx : a.dx;
    const Axis sy = needSource ? a.sy : a.dy;

    for (int j = a.dy.First(dest->height); j < a.dy.End(dest->height); ++j) {
        const int y = a.dy.At(j);
        const int srcY = Sample(j, a.dy, sy);
        if (needSource && (srcY < 0 || srcY >= source->height)) continue;
        for (int i = a.dx.First(dest->width); i < a.dx.End(dest->width); ++i) {
            const int x = a.dx.At(i);
            DWORD s = 0;
            if (needSource) {
                const int srcX = Sample(i, a.dx, sx);
                if (srcX < 0 || srcX >= source->width) continue;
                s = (*convert)(source->Value(srcX, srcY));
            }
            const BYTE code = mask && mask->Value(a.mx + i, a.my + j) == 0 ? a.back : a.fore;
            const DWORD d = dest->Value(x, y);
            dest->SetValue(x, y, (Apply(code, pattern, s, d) & valueMask) | (d & ~valueMask));
        }
    }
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
