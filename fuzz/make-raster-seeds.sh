#!/bin/sh
# Seeds of the raster_load_fuzzer: small PNG (palette, grey with alpha, RGBA,
# 16-bit, interlaced), JPEG (baseline, progressive, grey, one with an EXIF
# orientation), WebP (lossy, lossless, animated), 32-bit BMP and icon (with
# alpha) files, made by ImageMagick and ffmpeg into $1.
set -e
out=$1
mkdir -p "$out"
convert rose: -resize 24x16 "$out/rgb.png"
convert rose: -resize 24x16 -colors 16 "png8:$out/palette.png"
convert rose: -resize 24x16 -colorspace gray -alpha set -channel A -evaluate set 50% "$out/gray-alpha.png"
convert rose: -resize 24x16 -depth 16 "png64:$out/rgba16.png"
convert rose: -resize 24x16 -interlace PNG "$out/interlaced.png"
convert rose: -resize 24x16 -quality 80 "$out/baseline.jpg"
convert rose: -resize 24x16 -interlace JPEG "$out/progressive.jpg"
convert rose: -resize 24x16 -colorspace gray "$out/gray.jpg"
ffmpeg -v error -y -f lavfi -i testsrc=size=24x16:rate=5 -frames:v 1 -c:v libwebp "$out/lossy.webp"
ffmpeg -v error -y -f lavfi -i testsrc=size=24x16:rate=5 -frames:v 1 -c:v libwebp -lossless 1 "$out/lossless.webp"
ffmpeg -v error -y -f lavfi -i testsrc=size=24x16:rate=5 -frames:v 3 -c:v libwebp_anim -loop 0 "$out/animated.webp"
convert rose: -resize 24x16 -alpha set -channel A -evaluate set 50% "$out/alpha.bmp"
convert rose: -resize 16x16 -alpha set -channel A -evaluate set 50% "$out/alpha.ico"
# The baseline JPEG behind an EXIF segment (big-endian, orientation 6): FF E1,
# its length (34), "Exif" 0 0, "MM" 42, IFD0 at 8 holding one entry (tag
# 0x0112, SHORT, count 1, value 6), no next IFD.
{
  printf '\377\330\377\341\000\042Exif\000\000MM\000\052\000\000\000\010\000\001'
  printf '\001\022\000\003\000\000\000\001\000\006\000\000\000\000\000\000'
  tail -c +3 "$out/baseline.jpg"
} > "$out/exif-oriented.jpg"
