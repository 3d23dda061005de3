#include "platform/vcl/Metafile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "platform/vcl/Canvas.h"
#include "platform/vcl/Picture.h"

using namespace korvane::win;

// --- The stored form -------------------------------------------------------
//
// Layout, all little-endian:
//   header, 20 bytes: "KVMF", version u16 (1), reserved u16 (0), width i32, height i32,
//     record count u32
//   each record: kind u8, then
//     1 fill rectangle, 2 ellipse: left, top, right, bottom i32; colour u32 (0x00BBGGRR)
//     3 polygon: colour u32; point count u32 (3 or more); that many x, y i32 pairs
//     4 pixel: x, y i32; colour u32
//     5 graphic: left, top, right, bottom i32; class name as a length-prefixed short string
//       (1 to 255 bytes); data size u32; the graphic's own stored data
// Graphics are stored as the picture framework stores them, by their registered class name,
// so a metafile may hold bitmaps, icons, other metafiles or any registered graphic.

namespace {
constexpr std::array<BYTE, 4> kSignature = {'K', 'V', 'M', 'F'};
constexpr WORD kVersion = 1;
constexpr size_t kCoordinateSize = 4;
constexpr size_t kColorSize = 4;
constexpr size_t kPointSize = 2 * kCoordinateSize;
constexpr size_t kMinPolygonPoints = 3;
// The smallest record there is: a kind byte, a pixel and its colour.
constexpr size_t kMinRecordSize = 1 + kPointSize + kColorSize;
constexpr DWORD kRgbMask = 0x00FFFFFF;
// Mapped coordinates are held well inside 32 bits, so that the extents the
// GDI and the graphics compute from them (right - left) cannot overflow.
constexpr int64_t kMaxDeviceCoordinate = int64_t{1} << 29;

// Counts the loads under way on this thread. A graphic's ReadData takes no depth argument, so the
// count lives outside the objects; being thread-local, it is not raised by loads on other threads.
thread_local int32_t loadDepth = 0;

[[noreturn]] void Invalid() { throw EInvalidGraphic(SInvalidMetafile); }

// Reads the metafile's bytes in order, refusing to go past what the stream holds.
class Reader {
public:
    explicit Reader(TStream* stream) : stream_(stream) {}
    int64_t Left() { return stream_->Size() - stream_->Position(); }
    void Bytes(void* buffer, size_t count) {
        if (count == 0) return;
        if (static_cast<int64_t>(count) > Left()) Invalid();
        if (stream_->Read(buffer, static_cast<int32_t>(count)) != static_cast<int32_t>(count)) Invalid();
    }
    BYTE U8() {
        BYTE b;
        Bytes(&b, 1);
        return b;
    }
    DWORD U32() {
        BYTE b[4];
        Bytes(b, sizeof b);
        // The lowest byte comes first: 78 56 34 12 gives 0x12345678. The top byte is widened
        // before the shift because 0x80 or more shifted by 24 does not fit a signed int.
        return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<DWORD>(b[3]) << 24);
    }
    WORD U16() {
        BYTE b[2];
        Bytes(b, sizeof b);
        return static_cast<WORD>(b[0] | (b[1] << 8));
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    COLORREF Color() {
        const DWORD color = U32();
        if ((color & ~kRgbMask) != 0) Invalid();
        return color;
    }
    TRect Rectangle() {
        TRect r;
        r.left = I32();
        r.top = I32();
        r.right = I32();
        r.bottom = I32();
        return r;
    }
    TStream* Stream() { return stream_; }

private:
    TStream* stream_;  // not owned
};

// Collects the stored form in memory in the byte order Reader expects, so nothing reaches the
// target stream until the whole metafile is built.
class Writer {
public:
    void U8(BYTE v) { bytes_.push_back(v); }
    void U16(WORD v) {
        U8(static_cast<BYTE>(v));
        U8(static_cast<BYTE>(v >> 8));
    }
    void U32(DWORD v) {
        for (int shift = 0; shift < 32; shift += 8) U8(static_cast<BYTE>(v >> shift));
    }
    void I32(int32_t v) { U32(static_cast<DWORD>(v)); }
    void Rectangle(const TRect& r) {
        I32(r.left);
        I32(r.top);
        I32(r.right);
        I32(r.bottom);
    }
    void Bytes(const void* data, size_t count) {
        const auto* p = static_cast<const BYTE*>(data);
        bytes_.insert(bytes_.end(), p, p + count);
    }
    const std::vector<BYTE>& Data() const { return bytes_; }

private:
    std::vector<BYTE> bytes_;
};

// Rounds down, also below zero, where C++ division rounds towards zero: -7 / 2 gives -3 with a
// remainder of -1, and the differing signs lower it to -4. Without this, coordinates on both sides
// of zero would fall together on 0. b must not be 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0))) --q;
    return q;
}

// Maps the metafile's pixels (0, 0, width, height) onto a destination box,
// given relative to the origin of the surface the records are replayed on.
struct Mapping {
    int64_t originX;
    int64_t originY;
    int64_t spanX;
    int64_t spanY;
    int64_t width;
    int64_t height;

    static LONG Clamp(int64_t v) { return static_cast<LONG>(std::clamp(v, -kMaxDeviceCoordinate, kMaxDeviceCoordinate)); }
    // A coordinate (32 bits) times a span (33 bits) stays inside 64 bits; the
    // quotient is held to a range that the origin (33 bits) cannot carry past
    // 64 bits, and far past the clamp, so the result is as if unbounded.
    static int64_t Scaled(int64_t v, int64_t span, int64_t extent) {
        constexpr int64_t kMaxScaled = int64_t{1} << 40;
        return std::clamp(FloorDiv(v * span, extent), -kMaxScaled, kMaxScaled);
    }
    LONG X(int64_t x) const { return Clamp(originX + Scaled(x, spanX, width)); }
    LONG Y(int64_t y) const { return Clamp(originY + Scaled(y, spanY, height)); }
    TRect Map(const TRect& r) const { return TRect{X(r.left), Y(r.top), X(r.right), Y(r.bottom)}; }
};

TRect Normalized(const TRect& r) {
    return TRect{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                 std::max(r.top, r.bottom)};
}

// A scratch surface of the destination's format holding a copy of the area
// drawn on, released on every way out.
class Scratch {
public:
    // The bitmap is made from dest because a new memory DC holds a monochrome bitmap, and one
    // compatible with that would lose the colours.
    Scratch(HDC dest, const TRect& area)
        : dc_(CreateCompatibleDC(dest)),
          bitmap_(CreateCompatibleBitmap(dest, area.right - area.left, area.bottom - area.top)) {
        if (dc_ == nullptr || bitmap_ == nullptr) {
            // The destructor does not run when a constructor throws, so whichever of the two was
            // created is released here.
            Release();
            throw EOutOfResources("Out of system resources");
        }
        previous_ = SelectObject(dc_, bitmap_);
    }
    ~Scratch() { Release(); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    HDC Get() const { return dc_; }

private:
    void Release() {
        if (dc_ != nullptr) {
            if (previous_ != nullptr) SelectObject(dc_, previous_);
            DeleteDC(dc_);
        }
        if (bitmap_ != nullptr) DeleteObject(bitmap_);
    }
    HDC dc_;
    HBITMAP bitmap_;
    HBITMAP previous_ = nullptr;
};

// A solid brush and the null pen selected into a DC while a shape is drawn.
class SolidFill {
public:
    SolidFill(HDC dc, COLORREF color) : dc_(dc), brush_(CreateSolidBrush(color)) {
        if (brush_ == nullptr) throw EOutOfResources("Out of system resources");
        oldBrush_ = SelectObject(dc_, HandleCast<HGDIOBJ>(brush_));
        oldPen_ = SelectObject(dc_, GetStockObject(NULL_PEN));
    }
    ~SolidFill() {
        SelectObject(dc_, oldBrush_);
        SelectObject(dc_, oldPen_);
        DeleteObject(brush_);
    }
    SolidFill(const SolidFill&) = delete;
    SolidFill& operator=(const SolidFill&) = delete;
    HBRUSH Brush() const { return brush_; }

private:
    HDC dc_;
    HBRUSH brush_;
    HGDIOBJ oldBrush_ = nullptr;
    HGDIOBJ oldPen_ = nullptr;
};

// Counts one more metafile being read inside another for the reader's lifetime.
class NestingGuard {
public:
    NestingGuard() {
        if (++loadDepth > kMaxMetafileNesting) {
            // No destructor follows a throwing constructor, so the count is taken back by hand;
            // otherwise each refused load would lower the limit for later ones on this thread.
            --loadDepth;
            Invalid();
        }
    }
    ~NestingGuard() { --loadDepth; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
};

std::unique_ptr<TGraphic> NewMetafile() { return std::make_unique<TMetafile>(); }
}  // namespace

const TGraphicClassInfo TMetafile::ClassInfo = {"TMetafile", &NewMetafile};

TMetafile::TMetafile() {
    // Uncovered pixels always keep what they had.
    SetTransparent(true);
    // Comes last so that a new metafile starts out unmodified, whatever setting the transparency
    // did to the flag.
    SetModified(false);
}

TMetafile::~TMetafile() = default;

// A Record owns its graphic through a unique_ptr and cannot be copied by the language. The new
// graphic is made by the source's own class and filled with Assign, which for a metafile comes
// back here for each of its records.
TMetafile::Record TMetafile::Copy(const Record& record) {
    Record copy;
    copy.kind = record.kind;
    copy.rect = record.rect;
    copy.color = record.color;
    copy.points = record.points;
    if (record.graphic) {
        copy.graphic = record.graphic->GraphicClass()->create();
        copy.graphic->Assign(record.graphic.get());
    }
    return copy;
}

void TMetafile::Assign(TPersistent* source) {
    if (source == nullptr) {
        Clear();
        return;
    }
    auto* metafile = dynamic_cast<TMetafile*>(source);
    if (metafile == nullptr) {
        TGraphic::Assign(source);
        return;
    }
    if (metafile == this) return;
    // The copies are completed aside first: if a graphic's Assign throws, this metafile still has
    // its old records and bounds.
    std::vector<Record> records;
    records.reserve(metafile->records_.size());
    for (const Record& r : metafile->records_) records.push_back(Copy(r));
    records_ = std::move(records);
    width_ = metafile->width_;
    height_ = metafile->height_;
    Changed(this);
}

void TMetafile::Clear() {
    records_.clear();
    width_ = 0;
    height_ = 0;
    Changed(this);
}

bool TMetafile::GetEmpty() const { return width_ == 0 || height_ == 0; }

// Only the bounds change; records keep their coordinates. As Draw stretches the bounds over its
// rectangle, lowering a width of 100 to 50 doubles the horizontal scale and clips what lies beyond
// x = 50.
void TMetafile::SetWidth(int32_t value) {
    if (value < 0 || value > kMaxMetafileExtent) throw EInvalidGraphicOperation(SInvalidMetafileSize);
    if (value == width_) return;
    width_ = value;
    Changed(this);
}

void TMetafile::SetHeight(int32_t value) {
    if (value < 0 || value > kMaxMetafileExtent) throw EInvalidGraphicOperation(SInvalidMetafileSize);
    if (value == height_) return;
    height_ = value;
    Changed(this);
}

int32_t TMetafile::Nesting() const {
    int32_t deepest = 0;
    for (const Record& r : records_)
        if (auto* inner = dynamic_cast<const TMetafile*>(r.graphic.get())) deepest = std::max(deepest, inner->Nesting());
    return deepest + 1;
}

void TMetafile::Append(Record record) {
    // The bounds grow to the right and bottom edges of what is drawn.
    int64_t right = 0, bottom = 0;
    if (record.kind == RecordKind::kPolygon) {
        for (const TPoint& p : record.points) {
            right = std::max<int64_t>(right, p.x);
            bottom = std::max<int64_t>(bottom, p.y);
        }
    } else {
        right = std::max(record.rect.left, record.rect.right);
        bottom = std::max(record.rect.top, record.rect.bottom);
    }
    records_.push_back(std::move(record));
    // The old width is the lower limit, so bounds grow and do not shrink: from 100, a right edge
    // of 60 leaves 100, 250 gives 250 and 40000 stops at 32768. Clamping needs width_ to be within
    // kMaxMetafileExtent already, which SetWidth and LoadFromStream check.
    width_ = static_cast<int32_t>(std::clamp<int64_t>(right, width_, kMaxMetafileExtent));
    height_ = static_cast<int32_t>(std::clamp<int64_t>(bottom, height_, kMaxMetafileExtent));
    Changed(this);
}

void TMetafile::Draw(TCanvas* canvas, const TRect& rect) {
    if (canvas == nullptr || GetEmpty()) return;
    HDC dest = canvas->Handle();
    const TRect box = Normalized(rect);
    TRect clip{};
    GetClipBox(dest, &clip);
    const TRect area{std::max(box.left, clip.left), std::max(box.top, clip.top), std::min(box.right, clip.right),
                     std::min(box.bottom, clip.bottom)};
    if (area.left >= area.right || area.top >= area.bottom) return;

    // The records are replayed on a copy of the area and the copy put back:
    // what lies outside the rectangle stays out, and what no record touches
    // goes back unchanged.
    Scratch scratch(dest, area);
    HDC dc = scratch.Get();
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    BitBlt(dc, 0, 0, width, height, dest, area.left, area.top, SRCCOPY);
    // Origins are relative to the area, spans belong to the whole box, so clipping shifts the
    // drawing without rescaling it. A box starting at 10 clipped at 30 gives originX -20: the
    // first 20 columns fall left of the scratch surface.
    const Mapping map{int64_t{box.left} - area.left, int64_t{box.top} - area.top, int64_t{box.right} - box.left,
                      int64_t{box.bottom} - box.top, width_, height_};
    TCanvas target;
    target.SetHandle(dc);
    for (const Record& r : records_) {
        switch (r.kind) {
            case RecordKind::kFillRect:
            // A pixel is a rectangle of one by one and scales like one. At double size pixel 3
            // covers 6 to 8; at half size it covers 1 to 2, while pixel 2 maps to 1 to 1 and draws
            // nothing.
            case RecordKind::kPixel: {
                const SolidFill fill(dc, r.color);
                const TRect mapped = map.Map(r.rect);
                ::FillRect(dc, &mapped, fill.Brush());
                break;
            }
            case RecordKind::kEllipse: {
                const SolidFill fill(dc, r.color);
                const TRect mapped = map.Map(r.rect);
                ::Ellipse(dc, mapped.left, mapped.top, mapped.right, mapped.bottom);
                break;
            }
            case RecordKind::kPolygon: {
                const SolidFill fill(dc, r.color);
                std::vector<POINT> points;
                points.reserve(r.points.size());
                for (const TPoint& p : r.points) points.push_back(POINT{map.X(p.x), map.Y(p.y)});
                ::Polygon(dc, points.data(), static_cast<int>(points.size()));
                break;
            }
            case RecordKind::kGraphic:
                r.graphic->Draw(&target, map.Map(r.rect));
                break;
        }
    }
    target.SetHandle(nullptr);
    // The destination is written only here, so an exception during the replay leaves it as it was.
    BitBlt(dest, area.left, area.top, width, height, dc, 0, 0, SRCCOPY);
    canvas->Changed();
}

void TMetafile::SaveToStream(TStream* stream) {
    // A metafile that has a size but no records is still written, as a bare header, so its bounds
    // survive.
    if (records_.empty() && width_ == 0 && height_ == 0) return;
    Writer out;
    out.Bytes(kSignature.data(), kSignature.size());
    out.U16(kVersion);
    out.U16(0);
    out.I32(width_);
    out.I32(height_);
    out.U32(static_cast<DWORD>(records_.size()));
    for (const Record& r : records_) {
        // The enumerator values are the stored kind bytes, so renumbering them would break
        // existing files.
        out.U8(static_cast<BYTE>(r.kind));
        switch (r.kind) {
            case RecordKind::kFillRect:
            case RecordKind::kEllipse:
                out.Rectangle(r.rect);
                out.U32(r.color);
                break;
            case RecordKind::kPolygon:
                out.U32(r.color);
                out.U32(static_cast<DWORD>(r.points.size()));
                for (const TPoint& p : r.points) {
                    out.I32(p.x);
                    out.I32(p.y);
                }
                break;
            case RecordKind::kPixel:
                out.I32(r.rect.left);
                out.I32(r.rect.top);
                out.U32(r.color);
                break;
            case RecordKind::kGraphic: {
                out.Rectangle(r.rect);
                const std::string name = r.graphic->GraphicClass()->name;
                out.U8(static_cast<BYTE>(name.size()));
                out.Bytes(name.data(), name.size());
                // The data's size goes in front of it, so the graphic first writes to a stream of
                // its own where the size can be measured.
                TMemoryStream data;
                r.graphic->WriteData(&data);
                out.U32(static_cast<DWORD>(data.Size()));
                out.Bytes(data.Memory(), static_cast<size_t>(data.Size()));
                break;
            }
        }
    }
    stream->WriteBuffer(out.Data().data(), static_cast<int32_t>(out.Data().size()));
}

void TMetafile::LoadFromStream(TStream* stream) {
    Reader in(stream);
    if (in.Left() <= 0) {
        Clear();
        return;
    }
    const NestingGuard nesting;
    std::array<BYTE, 4> signature{};
    in.Bytes(signature.data(), signature.size());
    if (signature != kSignature || in.U16() != kVersion || in.U16() != 0) Invalid();
    const int32_t width = in.I32();
    const int32_t height = in.I32();
    const DWORD count = in.U32();
    if (width < 0 || height < 0 || width > kMaxMetafileExtent || height > kMaxMetafileExtent) Invalid();
    // Bounds the reserve below by the bytes really present: with 130 bytes left, a count above 130
    // / 13 = 10 cannot be true and is refused before memory is set aside.
    if (count > static_cast<uint64_t>(in.Left()) / kMinRecordSize) Invalid();
    std::vector<Record> records;
    records.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        Record r;
        r.kind = static_cast<RecordKind>(in.U8());
        switch (r.kind) {
            case RecordKind::kFillRect:
            case RecordKind::kEllipse:
                r.rect = in.Rectangle();
                r.color = in.Color();
                break;
            case RecordKind::kPolygon: {
                r.color = in.Color();
                const DWORD points = in.U32();
                if (points < kMinPolygonPoints || points > static_cast<uint64_t>(in.Left()) / kPointSize) Invalid();
                r.points.reserve(points);
                for (DWORD k = 0; k < points; ++k) {
                    const int32_t x = in.I32();
                    r.points.push_back(TPoint{x, in.I32()});
                }
                break;
            }
            case RecordKind::kPixel: {
                const int32_t x = in.I32();
                const int32_t y = in.I32();
                // x + 1 or y + 1 would overflow at the largest int32_t. Negative coordinates are
                // let through.
                if (x == std::numeric_limits<int32_t>::max() || y == std::numeric_limits<int32_t>::max()) Invalid();
                r.rect = TRect{x, y, x + 1, y + 1};
                r.color = in.Color();
                break;
            }
            case RecordKind::kGraphic: {
                r.rect = in.Rectangle();
                const BYTE length = in.U8();
                if (length == 0) Invalid();
                std::string name(length, '\0');
                in.Bytes(name.data(), name.size());
                const DWORD size = in.U32();
                if (size > static_cast<uint64_t>(in.Left())) Invalid();
                TGraphicClass graphicClass = TPicture::FindClassByName(name);
                if (graphicClass == nullptr) Invalid();
                // The graphic reads from a stream of its own share, so that
                // it cannot read into the records behind it.
                TMemoryStream data;
                // Reads the shared stream directly; Reader keeps no position of its own, so the
                // next record is read from just behind these bytes.
                if (size > 0) data.CopyFrom(stream, size);
                data.SetPosition(0);
                r.graphic = graphicClass->create();
                try {
                    r.graphic->ReadData(&data);
                } catch (const EOutOfMemory&) {
                    // Lack of memory says nothing about the data, so it is passed on; other
                    // framework exceptions are reported as an invalid metafile.
                    throw;
                } catch (const Exception&) {
                    Invalid();
                }
                break;
            }
            default:
                Invalid();
        }
        records.push_back(std::move(r));
    }
    // Reached only when every record has been read, so a failure above leaves the old contents.
    // The bounds come from the header and are not recomputed from the records.
    records_ = std::move(records);
    width_ = width;
    height_ = height;
    Changed(this);
}
