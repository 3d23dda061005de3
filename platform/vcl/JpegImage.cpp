#include "platform/vcl/JpegImage.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

using namespace korvane::win;

namespace {
constexpr int kBgraBytes = 4;
constexpr int kSaveQuality = 90;
constexpr int kCmykBytes = 4;
constexpr unsigned kFull = 255;

std::unique_ptr<TGraphic> NewJpeg() { return std::make_unique<TJpegImage>(); }

// libjpeg reports errors by longjmp back to the function that called setjmp;
// the frames in between hold nothing with a destructor. A premature end of
// the data is an error too, not libjpeg's grey fill.
struct TJpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void OnJpegError(j_common_ptr info) {
    auto* error = reinterpret_cast<TJpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->jump, 1);
}

void OnJpegMessage(j_common_ptr info, int level) {
    // A warning about corrupt data (level -1) counts as an error.
    if (level < 0 && info->err->msg_code != JWRN_JPEG_EOF) return;
    if (level < 0) OnJpegError(info);
}

// Reads the header, keeping the APP1 segments (where EXIF lives); returns
// false after an error (message in error).
bool ReadHeader(jpeg_decompress_struct* info) {
    auto* error = reinterpret_cast<TJpegError*>(info->err);
    if (setjmp(error->jump)) return false;
    constexpr unsigned kLongestSegment = 0xFFFF;
    jpeg_save_markers(info, JPEG_APP0 + 1, kLongestSegment);
    jpeg_read_header(info, TRUE);
    return true;
}

// EXIF orientations: how the stored rows must turn to stand upright.
constexpr int kUpright = 1;
constexpr int kMaxOrientation = 8;
// From 5 on the stored rows become columns.
constexpr int kFirstTransposed = 5;

// Where pixel (x, y) of a stored picture of width x height shows in the
// upright picture: column ax x + bx y + cx, row ay x + by y + cy.
struct TPlacement {
    int64_t ax, bx, cx, ay, by, cy;
};

TPlacement PlacementOf(int orientation, int64_t width, int64_t height) {
    const int64_t right = width - 1, bottom = height - 1;
    switch (orientation) {
        case 2: return {-1, 0, right, 0, 1, 0};        // mirrored left to right
        case 3: return {-1, 0, right, 0, -1, bottom};  // turned half round
        case 4: return {1, 0, 0, 0, -1, bottom};       // mirrored top to bottom
        case 5: return {0, 1, 0, 1, 0, 0};             // mirrored about the falling diagonal
        case 6: return {0, -1, bottom, 1, 0, 0};       // turned a quarter clockwise
        case 7: return {0, -1, bottom, -1, 0, right};  // mirrored about the rising diagonal
        case 8: return {0, 1, 0, -1, 0, right};        // turned a quarter anticlockwise
        default: return {1, 0, 0, 0, 1, 0};
    }
}

// Rows decoded at a time when the picture turns: the strip's pixels of one
// stored column land side by side in an upright row.
constexpr int kStripRows = 16;

// The buffers of the decoding, made before it starts (a longjmp out of it
// must leave nothing to destroy).
struct TDecodeRows {
    std::vector<uint8_t*> upright;  // the picture's rows, top first
    std::vector<uint8_t> strip;     // kStripRows stored rows, 32 bits
    std::vector<uint8_t> cmyk;      // kStripRows stored rows of CMYK samples
};

// Adobe writes inverted CMYK: each sample is 255 - ink.
void CmykToBgra(const uint8_t* samples, JDIMENSION width, uint8_t* out) {
    for (JDIMENSION x = 0; x < width; ++x, samples += kCmykBytes, out += kBgraBytes) {
        out[0] = static_cast<uint8_t>(samples[2] * samples[3] / kFull);
        out[1] = static_cast<uint8_t>(samples[1] * samples[3] / kFull);
        out[2] = static_cast<uint8_t>(samples[0] * samples[3] / kFull);
        out[3] = static_cast<uint8_t>(kFull);
    }
}

// Decodes the rows into the upright picture: straight into its rows when
// the picture stands as stored, else a strip at a time, placed as the
// orientation says.
bool ReadRows(jpeg_decompress_struct* info, int orientation, TDecodeRows& rows) {
    auto* error = reinterpret_cast<TJpegError*>(info->err);
    if (setjmp(error->jump)) return false;
    const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    info->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(info);
    const JDIMENSION width = info->output_width;
    const size_t stride = static_cast<size_t>(width) * kBgraBytes;
    const TPlacement place = PlacementOf(orientation, width, info->output_height);
    const bool transposed = orientation >= kFirstTransposed;
    std::array<JSAMPROW, kStripRows> targets{};
    std::array<JSAMPROW, kStripRows> samples{};
    while (info->output_scanline < info->output_height) {
        const JDIMENSION first = info->output_scanline;
        const auto count = static_cast<int>(std::min<JDIMENSION>(kStripRows, info->output_height - first));
        for (int r = 0; r < count; ++r) {
            targets[r] = orientation == kUpright ? rows.upright[first + r] : rows.strip.data() + r * stride;
            samples[r] = cmyk ? rows.cmyk.data() + static_cast<size_t>(r) * width * kCmykBytes : targets[r];
        }
        const auto got = static_cast<int>(jpeg_read_scanlines(info, samples.data(), static_cast<JDIMENSION>(count)));
        if (cmyk)
            for (int r = 0; r < got; ++r) CmykToBgra(samples[r], width, targets[r]);
        if (orientation == kUpright) continue;
        auto put = [&](int64_t x, int r) {
            const int64_t y = first + r;
            std::memcpy(rows.upright[static_cast<size_t>(place.ay * x + place.by * y + place.cy)] +
                            (place.ax * x + place.bx * y + place.cx) * kBgraBytes,
                        targets[r] + x * kBgraBytes, kBgraBytes);
        };
        if (transposed) {
            for (int64_t x = 0; x < width; ++x)
                for (int r = 0; r < got; ++r) put(x, r);
        } else {
            for (int r = 0; r < got; ++r)
                for (int64_t x = 0; x < width; ++x) put(x, r);
        }
    }
    jpeg_finish_decompress(info);
    return true;
}

// The orientation of the first APP1 segment that holds EXIF.
int OrientationOf(const jpeg_decompress_struct& info) {
    constexpr uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next)
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= sizeof(kExif) &&
            std::memcmp(marker->data, kExif, sizeof(kExif)) == 0)
            return TJpegImage::ExifOrientation(marker->data, marker->data_length);
    return kUpright;
}

struct TDecompressHold {
    jpeg_decompress_struct info{};
    TJpegError error{};
    TDecompressHold() {
        info.err = jpeg_std_error(&error.manager);
        error.manager.error_exit = OnJpegError;
        error.manager.emit_message = OnJpegMessage;
        jpeg_create_decompress(&info);
    }
    ~TDecompressHold() { jpeg_destroy_decompress(&info); }
};

struct TCompressHold {
    jpeg_compress_struct info{};
    TJpegError error{};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    TCompressHold() {
        info.err = jpeg_std_error(&error.manager);
        error.manager.error_exit = OnJpegError;
        jpeg_create_compress(&info);
    }
    ~TCompressHold() {
        jpeg_destroy_compress(&info);
        std::free(buffer);
    }
};

bool Compress(TCompressHold& hold, TRasterImage* image) {
    if (setjmp(hold.error.jump)) return false;
    jpeg_mem_dest(&hold.info, &hold.buffer, &hold.size);
    hold.info.image_width = static_cast<JDIMENSION>(image->Width());
    hold.info.image_height = static_cast<JDIMENSION>(image->Height());
    hold.info.input_components = kBgraBytes;
    hold.info.in_color_space = JCS_EXT_BGRA;
    jpeg_set_defaults(&hold.info);
    jpeg_set_quality(&hold.info, kSaveQuality, TRUE);
    jpeg_start_compress(&hold.info, TRUE);
    while (hold.info.next_scanline < hold.info.image_height) {
        JSAMPROW source = image->Row(static_cast<int32_t>(hold.info.next_scanline));
        jpeg_write_scanlines(&hold.info, &source, 1);
    }
    jpeg_finish_compress(&hold.info);
    return true;
}
}  // namespace

const TGraphicClassInfo TJpegImage::ClassInfo = {"TJpegImage", &NewJpeg};

bool TJpegImage::HasSignature(const uint8_t* data, size_t size) {
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

// EXIF in APP1, after the "Exif" signature and two zero bytes: a TIFF
// structure, its offsets counted from its first byte. 8-byte header: byte
// order "II" (little-endian) or "MM" (big-endian), 42, the offset of the
// first directory (IFD0) as 4 bytes. A directory: a 2-byte entry count, then
// 12-byte entries of tag (2), type (2), count (4) and the value itself when
// it fits 4 bytes, else its offset. Orientation is tag 0x0112, one SHORT.
int TJpegImage::ExifOrientation(const uint8_t* data, size_t size) {
    constexpr size_t kSignatureBytes = 6;
    constexpr size_t kTiffHeaderBytes = 8;
    constexpr size_t kEntryBytes = 12;
    constexpr size_t kCountBytes = 2;
    constexpr uint16_t kTiffMagic = 42;
    constexpr uint16_t kOrientationTag = 0x0112;
    constexpr uint16_t kShortType = 3;
    if (data == nullptr || size < kSignatureBytes + kTiffHeaderBytes ||
        std::memcmp(data, "Exif\0\0", kSignatureBytes) != 0)
        return kUpright;
    const uint8_t* tiff = data + kSignatureBytes;
    const size_t length = size - kSignatureBytes;
    bool big;
    if (tiff[0] == 'I' && tiff[1] == 'I')
        big = false;
    else if (tiff[0] == 'M' && tiff[1] == 'M')
        big = true;
    else
        return kUpright;
    auto u16 = [&](size_t at) {
        return static_cast<uint16_t>(big ? tiff[at] << 8 | tiff[at + 1] : tiff[at + 1] << 8 | tiff[at]);
    };
    auto u32 = [&](size_t at) {
        return big ? uint32_t{u16(at)} << 16 | u16(at + 2) : uint32_t{u16(at + 2)} << 16 | u16(at);
    };
    if (u16(2) != kTiffMagic) return kUpright;
    const uint64_t directory = u32(4);
    if (directory < kTiffHeaderBytes || directory + kCountBytes > length) return kUpright;
    // A directory whose entries run past the data is not to be trusted.
    const uint64_t entries = u16(static_cast<size_t>(directory));
    if (entries * kEntryBytes > length - directory - kCountBytes) return kUpright;
    for (uint64_t i = 0; i < entries; ++i) {
        const auto entry = static_cast<size_t>(directory + kCountBytes + i * kEntryBytes);
        if (u16(entry) != kOrientationTag) continue;
        if (u16(entry + 2) != kShortType || u32(entry + 4) != 1) return kUpright;
        const int value = u16(entry + 8);
        return value >= kUpright && value <= kMaxOrientation ? value : kUpright;
    }
    return kUpright;
}

void TJpegImage::LoadFromStream(TStream* stream) {
    const std::vector<uint8_t> data = ReadRestOfStream(stream, "JPEG");
    if (!HasSignature(data.data(), data.size())) throw EInvalidGraphic("Bad JPEG data: no JPEG signature");
    TDecompressHold hold;
    jpeg_mem_src(&hold.info, data.data(), static_cast<unsigned long>(data.size()));
    if (!ReadHeader(&hold.info)) throw EInvalidGraphic(std::string("Bad JPEG data: ") + hold.error.message);
    CheckRasterSize("JPEG", hold.info.image_width, hold.info.image_height);
    const int orientation = OrientationOf(hold.info);
    const auto width = static_cast<int32_t>(hold.info.image_width);
    const auto height = static_cast<int32_t>(hold.info.image_height);
    const bool transposed = orientation >= kFirstTransposed;
    Allocate(transposed ? height : width, transposed ? width : height);
    TDecodeRows rows;
    rows.upright.resize(static_cast<size_t>(transposed ? width : height));
    for (size_t y = 0; y < rows.upright.size(); ++y) rows.upright[y] = Row(static_cast<int32_t>(y));
    const size_t stripBytes = static_cast<size_t>(width) * kBgraBytes * kStripRows;
    if (orientation != kUpright) rows.strip.resize(stripBytes);
    if (hold.info.jpeg_color_space == JCS_CMYK || hold.info.jpeg_color_space == JCS_YCCK) rows.cmyk.resize(stripBytes);
    if (!ReadRows(&hold.info, orientation, rows)) {
        Clear();
        throw EInvalidGraphic(std::string("Bad JPEG data: ") + hold.error.message);
    }
    Changed(this);
}

void TJpegImage::SaveToStream(TStream* stream) {
    if (GetEmpty()) throw EInvalidGraphicOperation("An empty picture cannot be saved as JPEG");
    TCompressHold hold;
    if (!Compress(hold, this))
        throw EInvalidGraphicOperation(std::string("JPEG cannot be written: ") + hold.error.message);
    stream->WriteBuffer(hold.buffer, static_cast<int32_t>(hold.size));
}
