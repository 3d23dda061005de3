#include "platform/vcl/JpegImage.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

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

// Reads the header; returns false after an error (message in error).
bool ReadHeader(jpeg_decompress_struct* info) {
    auto* error = reinterpret_cast<TJpegError*>(info->err);
    if (setjmp(error->jump)) return false;
    jpeg_read_header(info, TRUE);
    return true;
}

bool ReadRows(jpeg_decompress_struct* info, TRasterImage* image, std::vector<uint8_t>& cmykRow) {
    auto* error = reinterpret_cast<TJpegError*>(info->err);
    if (setjmp(error->jump)) return false;
    const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    info->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(info);
    if (cmyk) cmykRow.resize(static_cast<size_t>(info->output_width) * kCmykBytes);
    while (info->output_scanline < info->output_height) {
        uint8_t* out = image->Row(static_cast<int32_t>(info->output_scanline));
        JSAMPROW target = cmyk ? cmykRow.data() : out;
        jpeg_read_scanlines(info, &target, 1);
        if (!cmyk) continue;
        // Adobe writes inverted CMYK: each sample is 255 - ink.
        for (JDIMENSION x = 0; x < info->output_width; ++x) {
            const uint8_t* s = cmykRow.data() + static_cast<size_t>(x) * kCmykBytes;
            uint8_t* p = out + static_cast<size_t>(x) * kBgraBytes;
            p[0] = static_cast<uint8_t>(s[2] * s[3] / kFull);
            p[1] = static_cast<uint8_t>(s[1] * s[3] / kFull);
            p[2] = static_cast<uint8_t>(s[0] * s[3] / kFull);
            p[3] = static_cast<uint8_t>(kFull);
        }
    }
    jpeg_finish_decompress(info);
    return true;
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

void TJpegImage::LoadFromStream(TStream* stream) {
    const std::vector<uint8_t> data = ReadRestOfStream(stream, "JPEG");
    if (!HasSignature(data.data(), data.size())) throw EInvalidGraphic("Bad JPEG data: no JPEG signature");
    TDecompressHold hold;
    jpeg_mem_src(&hold.info, data.data(), static_cast<unsigned long>(data.size()));
    if (!ReadHeader(&hold.info)) throw EInvalidGraphic(std::string("Bad JPEG data: ") + hold.error.message);
    CheckRasterSize("JPEG", hold.info.image_width, hold.info.image_height);
    Allocate(static_cast<int32_t>(hold.info.image_width), static_cast<int32_t>(hold.info.image_height));
    std::vector<uint8_t> cmykRow;
    if (!ReadRows(&hold.info, this, cmykRow)) {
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
