// The peer of `gifkit info --json` in the whole-process comparison: a plain
// giflib program that loads a GIF file with DGifSlurp and prints, as one JSON
// line, the logical screen and per frame its bounds, interlace flag, local
// colour count, transparent index, disposal, delay and the CRC-32 of its colour
// indices (zlib's crc32, the same CRC as gifkit's).
//
//   decode_giflib_info FILE
#include <gif_lib.h>
#include <zlib.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: decode_giflib_info FILE\n");
        return 2;
    }
    int error = 0;
    GifFileType* gif = DGifOpenFileName(argv[1], &error);
    if (gif == nullptr) {
        std::fprintf(stderr, "%s: %s\n", argv[1], GifErrorString(error));
        return 1;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        std::fprintf(stderr, "%s: %s\n", argv[1], GifErrorString(gif->Error));
        DGifCloseFile(gif, &error);
        return 1;
    }
    std::printf("{\"file\":\"%s\",\"width\":%d,\"height\":%d,\"background\":%d,\"globalColors\":%d,\"frames\":[",
                argv[1], gif->SWidth, gif->SHeight, gif->SBackGroundColor,
                gif->SColorMap != nullptr ? gif->SColorMap->ColorCount : 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        const GifImageDesc& d = image.ImageDesc;
        GraphicsControlBlock control{};
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, i, &control);
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), image.RasterBits, static_cast<uInt>(d.Width * d.Height));
        std::printf("%s{\"left\":%d,\"top\":%d,\"width\":%d,\"height\":%d,\"interlaced\":%s,\"localColors\":%d,"
                    "\"transparent\":%d,\"disposal\":%d,\"delay\":%d,\"crc\":\"%08lx\"}",
                    i > 0 ? "," : "", d.Left, d.Top, d.Width, d.Height, d.Interlace ? "true" : "false",
                    d.ColorMap != nullptr ? d.ColorMap->ColorCount : 0, control.TransparentColor,
                    control.DisposalMode, control.DelayTime, crc);
    }
    std::printf("]}\n");
    DGifCloseFile(gif, &error);
    return 0;
}
