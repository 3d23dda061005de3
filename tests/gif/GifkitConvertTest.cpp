// gifkit convert as a user runs it: PNG, BMP, ICO and GIF pictures become GIF
// files that giflib, Pillow and ImageMagick show exactly as our reader holds
// them, transparent pixels stay transparent whatever the reduction, and bad
// input or bad usage writes nothing. The pictures are made by Pillow when the
// suite starts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numeric>
#include <cstdlib>
#include <set>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

#include "ToolProcess.h"
#include "GifkitRun.h"
#include "ScratchDir.h"
#include "gif/GIFImage.h"

#ifdef KORVANE_HAVE_GIFLIB
#include "GiflibMemory.h"
#endif

namespace fs = std::filesystem;

namespace {

// One interpreter serves the whole suite: it makes the pictures, reads the results back through
// Pillow and runs gifkit under a terminal. The full path matters because another python3 found
// first on PATH may have no Pillow, and the check in the constructor of Fixtures asks this one.
const char* const kPython = "/usr/bin/python3";  // Debian's python3-pil lives there

// RGBA packed as red | green << 8 | blue << 16 | alpha << 24; every
// transparent pixel is 0, whatever colour a reader leaves under it.
using Rgba = uint32_t;
// Alpha 255 in the top byte. OurReading adds it to the three colour bytes, so that even black (0
// in its colour bytes) differs from a transparent pixel, which is 0 as a whole.
constexpr Rgba kOpaque = 0xFF000000u;
// Alpha is cast to the unsigned type before the shift, since 255 << 24 does not fit a signed int.
// For example Pack(10, 200, 10, 255) gives 0xFF0AC80A, while alpha 0 gives 0 whatever the colour,
// so that readers which leave different colours under a transparent pixel still compare equal.
Rgba Pack(int r, int g, int b, int a) {
    return a == 0 ? 0 : static_cast<Rgba>(r | g << 8 | b << 16) | static_cast<Rgba>(a) << 24;
}
int Red(Rgba p) { return p & 0xFF; }
int Green(Rgba p) { return (p >> 8) & 0xFF; }
int Blue(Rgba p) { return (p >> 16) & 0xFF; }
// Anything but alpha 0 counts as opaque, so a source pixel at alpha 128 is expected to show in the
// GIF. A picture with alphas from 1 to 127 would not fit this test, because gifkit makes those
// transparent; such pixels are checked one by one in the case about the half alpha rule.
bool IsOpaque(Rgba p) { return p != 0; }


// --- Fixtures ---------------------------------------------------------------

// Every picture the cases convert, small, made by Pillow (and a few by hand
// where a broken or unusual file is wanted).
constexpr const char* kFixtureScript = R"PY(
import struct, sys, zlib, random
from PIL import Image
out = sys.argv[1] + '/'
rnd = random.Random(7)

def noise(w, h):
    im = Image.new('RGB', (w, h))
    im.putdata([(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)) for _ in range(w * h)])
    return im

# Alpha 0 on one lattice of pixels, 128 (partly transparent) on another.
def holes(im, partial=True):
    a = im.convert('RGBA')
    px = a.load()
    for y in range(a.size[1]):
        for x in range(a.size[0]):
            r, g, b, _ = px[x, y]
            alpha = 0 if (x + 2 * y) % 5 == 0 else 128 if partial and (x + y) % 7 == 0 else 255
            px[x, y] = (r, g, b, alpha)
    return a

def write(name, data):
    open(out + name, 'wb').write(data)

base = noise(37, 23)
base.save(out + 'rgb.png')
holes(base).save(out + 'rgba.png')
noise(64, 64).save(out + 'noise.png')
holes(noise(64, 64), partial=False).save(out + 'noise-alpha.png')
pal = base.quantize(16)
pal.save(out + 'palette.png')
pal.save(out + 'palette-trns.png', transparency=3)
pal.save(out + 'pal8.bmp')
base.save(out + 'rgb24.bmp')
gray = Image.new('L', (64, 64))
gray.putdata([(x * 4 + y) % 256 for y in range(64) for x in range(64)])  # every grey level
gray.save(out + 'gray.png')
alpha = Image.new('L', (64, 64))
alpha.putdata([0 if (x + 2 * y) % 5 == 0 else 255 for y in range(64) for x in range(64)])
Image.merge('LA', (gray, alpha)).save(out + 'gray-alpha.png')
Image.new('RGBA', (9, 5), (10, 20, 30, 0)).save(out + 'clear.png')
grad = Image.new('RGB', (64, 16))
grad.putdata([(x * 4, y * 16, 255 - x * 4) for y in range(16) for x in range(64)])
grad.save(out + 'gradient.png')

# Animation frames in colours of the 216-colour cube, which the default reduction keeps.
for i, colour in enumerate([(255, 0, 0), (0, 153, 51), (51, 102, 255)]):
    f = Image.new('RGB', (20, 12), colour)
    f.paste((255, 255, 255), (i * 5, 2, i * 5 + 6, 8))
    f.save(out + 'frame%d.png' % i)

# A GIF animation of its own: delays, a loop count and a transparent index.
frames = []
for i in range(3):
    f = base.rotate(90 * i).quantize(16) if i != 1 else base.transpose(Image.FLIP_LEFT_RIGHT).quantize(16)
    frames.append(f)
frames[0].save(out + 'anim.gif', save_all=True, append_images=frames[1:], duration=[100, 200, 300], loop=2,
               transparency=5, disposal=1)

def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)

def png(w, h, rows=b''):
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))

good = open(out + 'rgb.png', 'rb').read()
write('truncated.png', good[:len(good) // 2])
bad = bytearray(good); bad[20] ^= 0x40  # IHDR's height, no longer matching its CRC
write('bad-crc.png', bytes(bad))
write('wide.png', png(70000, 1, b'\0' * (1 + 3 * 70000)))
write('huge.png', png(9000, 9000))
write('zero.png', png(0, 0))

# PNGs Pillow does not write: 16-bit samples and 2-bit greys, with a companion
# of 8-bit samples that shows what they hold. Rows are given unfiltered.
def raw_png(name, w, h, depth, ctype, rows, extra=b''):
    data = b''.join(b'\0' + row for row in rows)
    write(name, b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, depth, ctype, 0, 0, 0)) +
          extra + chunk(b'IDAT', zlib.compress(data)) + chunk(b'IEND', b''))

raw_png('gray2.png', 8, 4, 2, 0, [bytes([0b00011011, 0b11100100])] * 4)
# 16-bit grey: pixel x, y holds (x * 16 + y) * 257, and the tRNS grey is the level of (3, 3).
g16 = [b''.join(struct.pack('>H', (x * 16 + y) * 257) for x in range(16)) for y in range(8)]
raw_png('gray16.png', 16, 8, 16, 0, g16, chunk(b'tRNS', struct.pack('>H', 51 * 257)))
g8 = Image.new('L', (16, 8))
g8.putdata([x * 16 + y for y in range(8) for x in range(16)])
g8.save(out + 'gray16-as8.png', transparency=51)
# 16-bit RGB whose tRNS colour is that of (2, 1) exactly; (5, 1) differs from it in low bytes only.
def rgb16(x, y):
    if (x, y) == (5, 1):
        return (2 * 16 * 256, 32 * 256, 40 * 256 + 7)
    return (x * 16 * 256, y * 32 * 256, 40 * 256)
r16 = [b''.join(struct.pack('>HHH', *rgb16(x, y)) for x in range(16)) for y in range(8)]
raw_png('rgb16-trns.png', 16, 8, 16, 2, r16, chunk(b'tRNS', struct.pack('>HHH', *rgb16(2, 1))))
r8 = Image.new('RGBA', (16, 8))
r8.putdata([(2 * 16 if (x, y) == (5, 1) else x * 16, y * 32, 40, 0 if (x, y) == (2, 1) else 255)
            for y in range(8) for x in range(16)])
r8.save(out + 'rgb16-trns-as8.png')
# 16-bit RGBA: alpha 0, half and full.
a16 = [b''.join(struct.pack('>HHHH', x * 16 * 257, y * 32 * 257, 200 * 257, [0, 0x8000, 0xFFFF][(x + y) % 3])
                for x in range(16)) for y in range(8)]
raw_png('rgba16.png', 16, 8, 16, 6, a16)
a8 = Image.new('RGBA', (16, 8))
a8.putdata([(x * 16, y * 32, 200, [0, 128, 255][(x + y) % 3]) for y in range(8) for x in range(16)])
a8.save(out + 'rgba16-as8.png')
pal.save(out + 'palette4.png', bits=4)

def bmp(w, h, bits=24, body=b''):
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, bits, 0, 0, 2835, 2835, 0, 0)
    return b'BM' + struct.pack('<IHHI', 14 + 40 + len(body), 0, 0, 54) + info + body

goodbmp = open(out + 'rgb24.bmp', 'rb').read()
write('truncated.bmp', goodbmp[:len(goodbmp) // 2])
write('bad-header.bmp', goodbmp[:14] + struct.pack('<I', 7) + goodbmp[18:])
write('zero.bmp', bmp(0, 0))
write('wide.bmp', bmp(70000, 1))
write('huge.bmp', bmp(9000, 9000))
# 8 bits with a table of two colours, red and green, and pixels 5 and 200 past it.
table = bytes([0, 0, 255, 0, 0, 255, 0, 0])
rows = bytes([1, 0, 0, 200]) + bytes([0, 1, 5, 1])  # bottom row first
info = struct.pack('<IiiHHIIiiII', 40, 4, 2, 1, 8, 0, len(rows), 2835, 2835, 2, 0)
write('past-table.bmp', b'BM' + struct.pack('<IHHI', 14 + 40 + 8 + len(rows), 0, 0, 14 + 40 + 8) + info + table + rows)
shown = Image.new('RGB', (4, 2))
R, G, K = (255, 0, 0), (0, 255, 0), (0, 0, 0)
shown.putdata([R, G, K, G, G, R, R, K])
shown.save(out + 'past-table-as.png')

# A 24-bit icon with an AND mask, rows bottom first: its left third transparent.
def icon24(w, h):
    stride = (w * 3 + 3) & ~3
    mstride = ((w + 31) // 32) * 4
    xor = b''
    andmask = b''
    for y in reversed(range(h)):
        xor += b''.join(bytes([200, (y * 15) % 256, (x * 15) % 256]) for x in range(w)) + b'\0' * (stride - w * 3)
        row = bytearray(mstride)
        for x in range(w // 3):
            row[x // 8] |= 0x80 >> (x % 8)
        andmask += bytes(row)
    info = struct.pack('<IiiHHIIiiII', 40, w, h * 2, 1, 24, 0, len(xor) + len(andmask), 0, 0, 0, 0)
    image = info + xor + andmask
    entry = struct.pack('<BBBBHHII', w, h, 0, 0, 1, 24, len(image), 6 + 16)
    return struct.pack('<HHH', 0, 1, 1) + entry + image

write('icon.ico', icon24(16, 16))
# A 1-bit icon: a chequer of its two colours, navy and yellow, and the same AND mask.
def icon1(w, h):
    stride = ((w + 31) // 32) * 4
    xor = b''
    andmask = b''
    for y in reversed(range(h)):
        row = bytearray(stride)
        mask = bytearray(stride)
        for x in range(w):
            if (x // 2 + y // 2) % 2:
                row[x // 8] |= 0x80 >> (x % 8)
            if x < w // 3:
                mask[x // 8] |= 0x80 >> (x % 8)
        xor += bytes(row)
        andmask += bytes(mask)
    table = bytes([128, 0, 0, 0, 0, 255, 255, 0])
    info = struct.pack('<IiiHHIIiiII', 40, w, h * 2, 1, 1, 0, len(xor) + len(andmask), 0, 0, 2, 0)
    image = info + table + xor + andmask
    entry = struct.pack('<BBBBHHII', w, h, 2, 0, 1, 1, len(image), 6 + 16)
    return struct.pack('<HHH', 0, 1, 1) + entry + image

write('mono.ico', icon1(16, 16))
goodico = open(out + 'icon.ico', 'rb').read()
write('truncated.ico', goodico[:len(goodico) // 2])
write('bad-entry.ico', goodico[:6 + 12] + struct.pack('<I', 100000) + goodico[22:])
# A 32-bit icon whose alpha says what is transparent, its AND mask all 0 as
# such icons usually have it: alpha 0, 128 and 255 as holes() makes them.
def icon32(im):
    w, h = im.size
    px = im.load()
    xor = b''.join(bytes([px[x, y][2], px[x, y][1], px[x, y][0], px[x, y][3]]) for y in reversed(range(h))
                   for x in range(w))
    andmask = bytes(((w + 31) // 32) * 4 * h)
    info = struct.pack('<IiiHHIIiiII', 40, w, h * 2, 1, 32, 0, len(xor) + len(andmask), 0, 0, 0, 0)
    image = info + xor + andmask
    entry = struct.pack('<BBBBHHII', w, h, 0, 0, 1, 32, len(image), 6 + 16)
    return struct.pack('<HHH', 0, 1, 1) + entry + image

write('alpha.ico', icon32(holes(noise(32, 32))))
# An icon of several entries, the largest and deepest (32 x 32 at 32 bits,
# with alpha) neither first nor last: the one that is converted.
best = holes(noise(32, 32))
best.save(out + 'best-entry-as.png')
def icon_file(images):
    entries = b''
    body = b''
    for w, h, bits, image in images:
        entries += struct.pack('<BBBBHHII', w % 256, h % 256, 0, 0, 1, bits, len(image), 6 + 16 * len(images) + len(body))
        body += image
    return struct.pack('<HHH', 0, 1, len(images)) + entries + body
write('entries.ico', icon_file([(16, 16, 32, icon32(holes(noise(16, 16)))[22:]), (32, 32, 24, icon24(32, 32)[22:]),
                                (32, 32, 32, icon32(best)[22:]), (24, 24, 32, icon32(holes(noise(24, 24)))[22:])]))
# 32-bit BMPs, rows bottom first: alpha in the fourth bytes (BI_RGB, and a
# BITMAPV5HEADER with bit fields and an alpha mask as ImageMagick and GIMP
# write it); and fourth bytes all 0, which carry no alpha.
bgra = holes(noise(16, 8))
bgra.save(out + 'alpha32-as.png')
bpx = bgra.load()
body = b''.join(bytes([bpx[x, y][2], bpx[x, y][1], bpx[x, y][0], bpx[x, y][3]]) for y in reversed(range(8)) for x in range(16))
write('alpha32.bmp', bmp(16, 8, 32, body))
v5 = struct.pack('<IiiHHIIiiII', 124, 16, 8, 1, 32, 3, len(body), 2835, 2835, 0, 0)
v5 += struct.pack('<IIII', 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000) + b'BGRs' + bytes(124 - 56 - 4)
write('alpha32-v5.bmp', b'BM' + struct.pack('<IHHI', 14 + 124 + len(body), 0, 0, 14 + 124) + v5 + body)
bgra.convert('RGB').save(out + 'noalpha32-as.png')
write('noalpha32.bmp', bmp(16, 8, 32, bytes(b if i % 4 != 3 else 0 for i, b in enumerate(body))))
# A phone's photo: stored on its side, EXIF orientation 6 (turn a quarter
# clockwise to show it); what every viewer shows is Pillow's upright picture.
from PIL import ImageOps
exif = Image.Exif()
exif[0x0112] = 6
grad.resize((24, 16)).save(out + 'sideways.jpg', exif=exif.tobytes(), quality=95)
ImageOps.exif_transpose(Image.open(out + 'sideways.jpg')).save(out + 'sideways-as.png')
write('text.txt', b'not a picture at all\n')
write('empty.png', b'')
)PY";

// Makes the source pictures once per test process and keeps the reason when that is impossible.
// Cases begin with REQUIRE_TOOLS, which turns a stored reason into a skip, and then name pictures
// with the / operator.
class Fixtures {
public:
    // The local static is built at the first call, which REQUIRE_TOOLS makes, so a run that
    // filters these cases out makes no pictures. Its destructor runs when the process ends and
    // takes the folder away.
    static Fixtures& Get() {
        static Fixtures fixtures;
        return fixtures;
    }
    // Why the suite cannot run here, or empty.
    const std::string& Missing() const { return missing_; }
    // Joins a name to the fixture folder without looking whether the file exists; the cases for an
    // absent input rely on that. Since / binds tighter than +, command lines such as "convert " +
    // Fixtures::Get() / name need no parentheses.
    std::string operator/(const std::string& name) const { return (dir_ / name).string(); }

private:
    // The tools are checked before anything is written, and the first one lacking ends the
    // constructor with its reason in missing_. The process id in the folder's name keeps test
    // processes that run at the same time from deleting each other's pictures.
    Fixtures() : dir_(fs::path(testing::TempDir()) / ("convert-fixtures-" + std::to_string(getpid()))) {
        if (!Available(std::string(kPython) + " -c 'import PIL'")) {
            missing_ = "Pillow for /usr/bin/python3 is not installed (scripts/install-deps.sh installs it)";
            return;
        }
        if (!Available("convert -version")) {
            missing_ = "ImageMagick's convert is not installed (scripts/install-deps.sh installs it)";
            return;
        }
#ifndef KORVANE_HAVE_GIFLIB
        // Without giflib the constructor ends here and the whole suite is skipped, although the
        // other readers could still run: a pass is meant to include giflib's opinion.
        missing_ = "giflib was not found when the tests were built";
        return;
#endif
        // A folder left by an earlier process with the same id would mix its files with the new
        // ones, so it is emptied before it is made again.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        const std::string script = (dir_ / "make-fixtures.py").string();
        WriteFile(script, kFixtureScript);
        // Standard error is joined to the output so that a Python traceback ends up in missing_
        // and is shown as the reason for the skip.
        const ProcessRun made = RunCommand(std::string(kPython) + " " + script + " " + dir_.string() + " 2>&1");
        if (made.status != 0) missing_ = "the fixtures could not be made: " + made.out;
        // ImageMagick writes the interlaced PNG that Pillow cannot.
        if (missing_.empty() &&
            RunCommand("convert " + (dir_ / "rgb.png").string() + " -interlace PNG " + (dir_ / "interlaced.png").string())
                    .status != 0)
            missing_ = "ImageMagick could not write an interlaced PNG";
    }
    // Also runs when the constructor returned early and made no folder; remove_all of a path that
    // does not exist does nothing.
    ~Fixtures() { fs::remove_all(dir_); }

    fs::path dir_;
    std::string missing_;
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: it has to
// stand in the test body itself to end the test. The do/while makes the two lines one statement
// that takes a semicolon.
#define REQUIRE_TOOLS()                                                              \
    do {                                                                             \
        if (!Fixtures::Get().Missing().empty()) GTEST_SKIP() << Fixtures::Get().Missing(); \
    } while (0)

// Fixture names in the fixture folder, joined for a command line.
std::string Inputs(std::initializer_list<const char*> names) {
    // A space goes before every path, the first included, so the result can directly follow
    // "convert" or a string of options. Cases that add a path by hand next to it put in that space
    // themselves.
    std::string joined;
    for (const char* name : names) {
        joined += ' ';
        joined += Fixtures::Get() / name;
    }
    return joined;
}

// --- What the readers see ---------------------------------------------------

struct Frame {
    // The place on the logical screen and the size of the frame's own rectangle, which can be
    // smaller than the screen. Code that looks up a frame's pixel on a composed screen has to add
    // left and top.
    int left = 0, top = 0, width = 0, height = 0;
    // In hundredths of a second, as the GIF stores it. The value -1 tells a frame without the
    // extension from one that has it with delay 0, and the comparison of two readers fails when
    // they disagree on that.
    int delay = -1;     // no Graphic Control Extension
    int disposal = 0;
    // Holds width x height values, 0 where transparent. A palette index is already turned into its
    // colour here, so two files with differently ordered tables compare equal when they look the
    // same.
    std::vector<Rgba> pixels;  // the frame's own, rows top first
    // Compares place, size, delay, disposal and pixels together. A failed comparison therefore
    // tells that something differs but not which of them.
    bool operator==(const Frame&) const = default;
};

// What one reader found in a GIF. OurReading and GiflibReading fill it by the same rules (-1 for
// what is absent, 0 for transparent pixels, black for indices past the table), which is what lets
// CheckReaders compare them field by field; a rule changed in one has to change in the other.
struct Reading {
    int width = 0, height = 0;
    int loop = -1;  // no loop extension
    std::vector<Frame> frames;
};

// Our component reading the file back.
Reading OurReading(const std::string& path) {
    // An exception from the load passes through to the caller. CheckReaders catches it and reports
    // a failure; the cases that call this directly let it end the test.
    TGIFImage image;
    image.LoadFromFile(path);
    Reading reading;
    reading.width = image.GetWidth();
    reading.height = image.GetHeight();
    for (int32_t i = 0; i < image.FrameCount(); ++i) {
        TGIFSubImage* source = image.FrameAt(i);
        Frame frame;
        frame.left = source->FrameLeft();
        frame.top = source->FrameTop();
        frame.width = source->FrameWidth();
        frame.height = source->FrameHeight();
        // No index byte can equal -1, so a frame without a control extension, or with its
        // transparent flag off, gets no transparent pixels from the comparison below.
        int transparent = -1;
        if (TGIFGraphicControlExtension* control = source->ControlExtension()) {
            frame.delay = control->GetDelayTime();
            frame.disposal = control->GetDisposalMethod();
            if (control->GetTransparentFlag()) transparent = control->GetTransparentIndex();
        }
        TGIFColorMap* map = source->EffectiveColorMap();
        for (int32_t p = 0; p < source->IndexDataSize(); ++p) {
            const int index = source->IndexData()[p];
            // An index past the end of the table reads as black, the same choice GiflibReading
            // makes, so a file with such indices does not make the two readings differ by itself.
            const TColor c = index < map->ColorCount() ? map->ColorAt(index) : 0;
            // A TColor made from RGB has red in its lowest byte, then green, then blue, which is
            // the layout of Rgba. Masking off the top byte and putting in alpha 255 is thus all
            // the conversion needed.
            frame.pixels.push_back(index == transparent ? 0 : static_cast<Rgba>(c & 0xFFFFFF) | kOpaque);
        }
        // The loop extension hangs on a frame in this model, so the lists of all frames are
        // searched. Were there several, the last one found would count.
        TGIFExtensionList* extensions = source->Extensions();
        for (int32_t j = 0; j < extensions->ItemCount(); ++j)
            if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(extensions->ExtensionAt(j))) reading.loop = loop->LoopCount();
        reading.frames.push_back(std::move(frame));
    }
    return reading;
}

#ifdef KORVANE_HAVE_GIFLIB
// Reads the file with giflib, independently of our own reader, into the same form. Failures are
// added with ADD_FAILURE and an empty or partly filled Reading is returned, because a function
// with a result cannot use the ASSERT macros.
Reading GiflibReading(const std::string& path) {
    const std::string bytes = ReadFile(path);
    const std::vector<uint8_t> data(bytes.begin(), bytes.end());
    // The reader holds a pointer to data, so data has to live until giflib has finished with the
    // file.
    MemoryReader input{&data};
    int error = 0;
    GifFileType* gif = DGifOpen(&input, ReadFromMemory, &error);
    Reading reading;
    if (gif == nullptr) {
        ADD_FAILURE() << "giflib cannot open " << path << ": " << GifErrorString(error);
        return reading;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        ADD_FAILURE() << "giflib cannot read " << path << ": " << GifErrorString(gif->Error);
        // DGifOpen succeeded, so the handle is ours to close on this path as well as at the end.
        DGifCloseFile(gif, &error);
        return reading;
    }
    reading.width = gif->SWidth;
    reading.height = gif->SHeight;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& saved = gif->SavedImages[i];
        Frame frame;
        frame.left = saved.ImageDesc.Left;
        frame.top = saved.ImageDesc.Top;
        frame.width = saved.ImageDesc.Width;
        frame.height = saved.ImageDesc.Height;
        GraphicsControlBlock gcb{};
        // Stays -1 without a control block. giflib itself also reports -1 as the transparent
        // colour when the block is there with its transparency flag off, so both situations leave
        // the frame opaque.
        int transparent = -1;
        if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) {
            frame.delay = gcb.DelayTime;
            frame.disposal = gcb.DisposalMode;
            transparent = gcb.TransparentColor;
        }
        // A frame's own table goes before the global one, as the format has it. A file with
        // neither leaves map null, which the pixel loop takes as black.
        const ColorMapObject* map = saved.ImageDesc.ColorMap != nullptr ? saved.ImageDesc.ColorMap : gif->SColorMap;
        for (int p = 0; p < frame.width * frame.height; ++p) {
            const int index = saved.RasterBits[p];
            const GifColorType c = map != nullptr && index < map->ColorCount ? map->Colors[index] : GifColorType{0, 0, 0};
            frame.pixels.push_back(index == transparent ? 0 : Pack(c.Red, c.Green, c.Blue, 255));
        }
        // NETSCAPE2.0 followed by its sub-block 01 lo hi.
        for (int e = 0; e + 1 < saved.ExtensionBlockCount; ++e) {
            const ExtensionBlock& block = saved.ExtensionBlocks[e];
            const ExtensionBlock& data = saved.ExtensionBlocks[e + 1];
            // The loop count is stored low byte first after the sub-block's leading 1: the bytes
            // 1, 3, 0 give 3. The name has 11 characters, and its length is checked before the
            // bytes are read; likewise the three data bytes. The loop's bound e + 1 ensures there
            // is a following block to look at.
            if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
                std::string(reinterpret_cast<const char*>(block.Bytes), 11) == "NETSCAPE2.0" &&
                data.Function == CONTINUE_EXT_FUNC_CODE && data.ByteCount >= 3 && data.Bytes[0] == 1)
                reading.loop = data.Bytes[1] | data.Bytes[2] << 8;
        }
        reading.frames.push_back(std::move(frame));
    }
    DGifCloseFile(gif, &error);
    return reading;
}
#endif

// Each frame as a peer shows it on the logical screen, composed with the
// frames before it: "w h\n" and w x h RGBA pixels per frame.
constexpr const char* kPillowFrames =
    "import sys\n"
    "from PIL import Image\n"
    "im = Image.open(sys.argv[1])\n"
    "for i in range(getattr(im, 'n_frames', 1)):\n"
    "    im.seek(i)\n"
    "    f = im.convert('RGBA')\n"
    "    sys.stdout.buffer.write(b'%d %d\\n' % f.size + f.tobytes())\n";

// One whole step of a picture as a viewer shows it, the size of the logical screen, in contrast to
// Frame, which holds a single frame's rectangle. Still source pictures are held this way too, as
// one step.
struct Screen {
    int width = 0, height = 0;
    std::vector<Rgba> pixels;
};

// Splits the text-and-pixels stream of the peers into screens. Output that stops early gives fewer
// screens and no error; callers find out by comparing the number of screens with what they expect.
std::vector<Screen> ParseScreens(const std::string& bytes) {
    std::vector<Screen> screens;
    size_t at = 0;
    while (at < bytes.size()) {
        // Pixel bytes may well hold the value of a newline. The search is still right because it
        // starts exactly at a header: the pixel loop moves at forward by four bytes a pixel, which
        // leaves it just behind the frame.
        const size_t end = bytes.find('\n', at);
        if (end == std::string::npos) break;
        Screen screen;
        std::istringstream(bytes.substr(at, end - at)) >> screen.width >> screen.height;
        at = end + 1;
        const size_t size = static_cast<size_t>(screen.width) * screen.height;
        // A frame whose pixels are cut short is dropped before a byte of it is read. The
        // subtraction cannot wrap, since at is at most one past the newline that was found.
        if (bytes.size() - at < size * 4) break;
        for (size_t p = 0; p < size; ++p, at += 4) {
            const auto* q = reinterpret_cast<const uint8_t*>(bytes.data() + at);
            screen.pixels.push_back(Pack(q[0], q[1], q[2], q[3]));
        }
        screens.push_back(std::move(screen));
    }
    return screens;
}

// The script stands between double quotes on the shell's command line, so it may use single quotes
// only. Messages of Pillow are thrown away; a file it cannot read shows up as too few screens.
std::vector<Screen> PillowScreens(const std::string& path) {
    return ParseScreens(RunCommand(std::string(kPython) + " -c \"" + kPillowFrames + "\" " + path + " 2>/dev/null").out);
}

// ImageMagick knows the screen size; its frames are raw RGBA one after another.
std::vector<Screen> MagickScreens(const std::string& path, int width, int height) {
    // The option -coalesce draws each frame over those before it, so that ImageMagick's output
    // means the same as Pillow's. Raw rgba carries no sizes, which is why the caller has to pass
    // the size of the screen.
    const std::string raw = RunCommand("convert " + path + " -coalesce -depth 8 rgba:- 2>/dev/null").out;
    std::string framed;
    const size_t size = static_cast<size_t>(width) * height * 4;
    // Cuts the raw stream into equal frames and gives each the header ParseScreens expects. A 20 x
    // 12 screen takes 960 bytes, so 2880 bytes make three frames. A size of 0 has to be kept out,
    // because the loop would then stay at the same place for ever.
    for (size_t at = 0; size > 0 && at + size <= raw.size(); at += size)
        framed += std::to_string(width) + " " + std::to_string(height) + "\n" + raw.substr(at, size);
    return ParseScreens(framed);
}

// Pillow and ImageMagick show every opaque pixel of every frame in its colour
// and the first frame's transparent pixels transparent.
void CheckPeers(const std::string& path, const Reading& ours) {
    // Both peers run here, before anything is compared, and their screens are put in one form so
    // that a single loop judges them.
    struct Peer {
        const char* name;
        std::vector<Screen> screens;
    } const peers[] = {
        {"Pillow", PillowScreens(path)},
        {"ImageMagick", MagickScreens(path, ours.width, ours.height)},
    };
    for (const Peer& peer : peers) {
        SCOPED_TRACE(peer.name);
        // An ASSERT, because the loop indexes the peer's screens by our frame numbers. The two on
        // width and height do the same service for the pixels: the position computed below is only
        // right when both screens have equal rows.
        ASSERT_EQ(peer.screens.size(), ours.frames.size()) << "frames shown";
        for (size_t f = 0; f < ours.frames.size(); ++f) {
            const Frame& frame = ours.frames[f];
            const Screen& screen = peer.screens[f];
            ASSERT_EQ(screen.width, ours.width);
            ASSERT_EQ(screen.height, ours.height);
            int wrong = 0;
            for (int y = 0; y < frame.height; ++y)
                for (int x = 0; x < frame.width; ++x) {
                    const Rgba want = frame.pixels[static_cast<size_t>(y) * frame.width + x];
                    const Rgba shown = screen.pixels[static_cast<size_t>(frame.top + y) * ours.width + frame.left + x];
                    // A transparent pixel of a later frame lets the earlier frames show through,
                    // so its colour on the screen says nothing about that frame. Under the first
                    // frame there is nothing, and there transparent has to be shown as
                    // transparent.
                    if ((IsOpaque(want) || f == 0) && shown != want) ++wrong;
                }
            EXPECT_EQ(wrong, 0) << "pixels shown otherwise in frame " << f;
        }
    }
}

// The file as our reader holds it after loading it again; giflib must see the
// same frames, pixels, delays and loop count, and Pillow and ImageMagick must
// show every opaque pixel of every frame in its colour and the first frame's
// transparent pixels transparent.
Reading CheckReaders(const std::string& path) {
    // Declared outside the try block so that it can be returned, empty, when the load fails.
    // Callers then stop at their own check of the number of frames, and the failure recorded here
    // tells the cause.
    Reading ours;
    try {
        ours = OurReading(path);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "we cannot read " << path << " again: " << e.what();
        return ours;
    }
#ifdef KORVANE_HAVE_GIFLIB
    const Reading giflib = GiflibReading(path);
    // Expectations and not assertions: the function returns a value, and the peers are still worth
    // asking when giflib disagrees.
    EXPECT_EQ(giflib.width, ours.width);
    EXPECT_EQ(giflib.height, ours.height);
    EXPECT_EQ(giflib.loop, ours.loop);
    EXPECT_TRUE(giflib.frames == ours.frames) << "giflib reads other frames";
#endif
    CheckPeers(path, ours);
    return ours;
}

// The distinct colours a frame shows. Transparent pixels are left out, so a limit on the palette
// can be compared with the size of the set without making room for the transparent index.
std::set<Rgba> OpaqueColors(const Frame& frame) {
    std::set<Rgba> colors;
    for (Rgba p : frame.pixels)
        if (IsOpaque(p)) colors.insert(p);
    return colors;
}

// --- Conversions ------------------------------------------------------------

enum class Fidelity {
    Quality,       // the quality reduction: its own colours when they fit a table, else close to them
    Exact,         // the picture's own colours
    Close,         // its own colours, a few rarely used ones moved to their neighbours
    Cube,          // colours of the 216-colour cube, less than a step away
    Transparency,  // only which pixels are transparent
};

// The source's fully transparent pixels transparent in the frame, every other
// pixel opaque, and its colours as the fidelity says.
void ExpectPicture(const Frame& frame, const Screen& source, Fidelity fidelity) {
    // The size has to agree before pixels are compared, since one index runs over both pictures. A
    // failure returns from this function only; the calling test goes on.
    ASSERT_EQ(frame.width, source.width);
    ASSERT_EQ(frame.height, source.height);
    // Settles what the quality reduction owes this picture, then goes on to the loop below with
    // another fidelity: Exact when the colours fit a table, or Transparency once the error
    // measured here has judged the colours.
    if (fidelity == Fidelity::Quality) {
        std::set<Rgba> colors;
        for (Rgba p : source.pixels)
            if (IsOpaque(p)) colors.insert(p);
        const bool anyTransparent = std::any_of(source.pixels.begin(), source.pixels.end(), [](Rgba p) { return !IsOpaque(p); });
        // A frame's table has 256 entries, and transparency takes one. A picture with 256 colours
        // is thus expected exactly when it is opaque, and only closely when it has a transparent
        // pixel.
        if (colors.size() <= (anyTransparent ? 255u : 256u)) {
            fidelity = Fidelity::Exact;
        } else {
            // More colours than a table holds: the squared error of the
            // opaque pixels stays small (random noise is the hardest case).
            double squares = 0;
            size_t opaque = 0;
            for (size_t p = 0; p < frame.pixels.size(); ++p) {
                // Pixels that are transparent on either side have no colour to compare. Where the
                // two disagree the loop further down counts the pixel, so it is not lost by being
                // passed over here.
                if (!IsOpaque(source.pixels[p]) || !IsOpaque(frame.pixels[p])) continue;
                for (auto channel : {Red, Green, Blue}) {
                    const double d = channel(frame.pixels[p]) - channel(source.pixels[p]);
                    squares += d * d;
                }
                ++opaque;
            }
            // The peak signal-to-noise ratio over three channels a pixel. The limit of 24 dB
            // allows a mean squared error of about 259, which is some 16 levels off per channel.
            // The floor of 1 under squares keeps a perfect match from dividing by zero, and a
            // frame without a common opaque pixel gets 99 and is left to the transparency count.
            const double psnr = opaque == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * 3 * opaque / std::max(squares, 1.0));
            constexpr double kNoisePsnr = 24;
            EXPECT_GE(psnr, kNoisePsnr) << colors.size() << " colours";
            fidelity = Fidelity::Transparency;
        }
    }
    // Counted over the whole picture and expected to be 0 at the end, so that a bad conversion
    // gives one line with its extent and not a failure for each pixel.
    int wrongTransparency = 0, wrongColor = 0;
    for (size_t p = 0; p < frame.pixels.size(); ++p) {
        const Rgba got = frame.pixels[p];
        const Rgba want = source.pixels[p];
        // A pixel that is wrong in transparency is counted for that alone; comparing its colour as
        // well would report the same fault twice.
        if (IsOpaque(got) != IsOpaque(want)) {
            ++wrongTransparency;
            continue;
        }
        if (!IsOpaque(want)) continue;
        // The cube has the levels 0, 51, 102, 153, 204 and 255 in each channel. For a source value
        // of 100 both 51 (49 away) and 102 (2 away) are accepted, while 153 is refused as 53 away;
        // rounding to either side of the source is thus allowed.
        constexpr int kStep = 51, kNeighbours = 2;
        // Only the three colour channels are compared. The alpha byte is not, because a source
        // pixel at alpha 128 becomes a fully opaque one in the GIF and keeps its colour.
        for (auto channel : {Red, Green, Blue}) {
            const int off = std::abs(channel(got) - channel(want));
            const bool right = fidelity == Fidelity::Exact   ? off == 0
                               : fidelity == Fidelity::Close ? off <= kNeighbours
                               : fidelity == Fidelity::Cube  ? channel(got) % kStep == 0 && off < kStep
                                                             : true;
            if (!right) {
                ++wrongColor;
                // One wrong channel settles the pixel, so wrongColor counts pixels and not
                // channels.
                break;
            }
        }
    }
    EXPECT_EQ(wrongTransparency, 0) << "pixels whose transparency was not kept";
    EXPECT_EQ(wrongColor, 0) << "pixels of other colours";
}

// Converts, expecting success and silence, and checks what the readers see.
Reading Convert(const std::string& args, const std::string& out) {
    // Here args holds the options and the inputs, and the output is put last. The options have to
    // be separated from the inputs by the caller.
    const ToolRun run = Gifkit("convert " + args + " " + out, true);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "") << "nothing on standard error without a terminal";
    // A failed run returns an empty Reading and skips the readers, which would otherwise report a
    // file that is not there. Tests assert the number of frames before they index them.
    if (run.status != 0) return Reading{};
    return CheckReaders(out);
}

Screen SourcePicture(const char* name) {
    const std::vector<Screen> screens = PillowScreens(Fixtures::Get() / name);
    // Source pictures are stills, so one screen is expected. When Pillow could not read the
    // picture, an empty Screen comes back, and the size check in ExpectPicture fails instead of an
    // index going astray.
    EXPECT_EQ(screens.size(), 1u) << name;
    return screens.empty() ? Screen{} : screens[0];
}

TEST(GifkitConvert, EveryKindOfPictureBecomesTheFrameEveryReaderShows) {
    REQUIRE_TOOLS();
    const ScratchDir scratch("convert");
    // Each input goes with the strictness its colours allow. The third field names a companion
    // picture where Pillow reads the input differently or where the expected result was drawn
    // apart: gray16.png holds 51 * 257 for a pixel that its 8-bit companion holds as 51.
    struct {
        const char* input;
        Fidelity fidelity;
        const char* shows = nullptr;  // what Pillow reads the picture as, when not the picture itself
    } const cases[] = {
        {"rgb.png", Fidelity::Quality},
        {"rgba.png", Fidelity::Quality},  // alpha under half is transparent, from half on opaque
        {"interlaced.png", Fidelity::Quality},
        {"palette.png", Fidelity::Exact},
        {"palette-trns.png", Fidelity::Exact},
        {"gray.png", Fidelity::Exact},
        {"gray2.png", Fidelity::Exact},
        {"palette4.png", Fidelity::Exact},
        {"gray16.png", Fidelity::Exact, "gray16-as8.png"},
        {"rgb16-trns.png", Fidelity::Quality, "rgb16-trns-as8.png"},
        {"rgba16.png", Fidelity::Quality, "rgba16-as8.png"},
        // Every grey level and transparency: 256 + 1 colours do not fit.
        {"gray-alpha.png", Fidelity::Close},
        {"clear.png", Fidelity::Exact},
        {"rgb24.bmp", Fidelity::Quality},
        {"pal8.bmp", Fidelity::Exact},
        {"past-table.bmp", Fidelity::Exact, "past-table-as.png"},  // pixels past the table show black
        {"icon.ico", Fidelity::Quality},
        {"mono.ico", Fidelity::Exact},
        {"alpha.ico", Fidelity::Quality},
        {"entries.ico", Fidelity::Quality, "best-entry-as.png"},
        {"alpha32.bmp", Fidelity::Quality, "alpha32-as.png"},
        {"alpha32-v5.bmp", Fidelity::Quality, "alpha32-as.png"},
        {"noalpha32.bmp", Fidelity::Quality, "noalpha32-as.png"},
        {"sideways.jpg", Fidelity::Quality, "sideways-as.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const std::string out = scratch / "out.gif";
        const Reading reading = Convert(Fixtures::Get() / c.input, out);
        ASSERT_EQ(reading.frames.size(), 1u);
        // Both -1 and 0 pass. A picture with transparent pixels needs the control extension to
        // name its transparent index, and that extension brings a delay field with it.
        EXPECT_LE(reading.frames[0].delay, 0) << "a still image has no delay";
        EXPECT_EQ(reading.loop, -1);
        ExpectPicture(reading.frames[0], SourcePicture(c.shows != nullptr ? c.shows : c.input), c.fidelity);
        // Taken away so that the next case cannot be judged by this one's file.
        fs::remove(out);
    }
}

// A transparent pixel needs a colour of its own, and 256-colour reductions
// can fill a frame's table: transparency must survive every one of them, as
// must each method's palette.
TEST(GifkitConvert, EveryReductionKeepsToItsPaletteAndKeepsTransparency) {
    REQUIRE_TOOLS();
    const ScratchDir scratch("convert");
    auto anyColour = [](Rgba) { return true; };
    auto gray = [](Rgba p) { return Red(p) == Green(p) && Green(p) == Blue(p); };
    // Builds a test for a fixed set of grey levels. The set is captured by value, because the
    // returned function is used after the parameter is gone.
    auto grays = [](std::set<int> levels) {
        return [levels](Rgba p) { return Red(p) == Green(p) && Green(p) == Blue(p) && levels.count(Red(p)) > 0; };
    };
    auto cube = [](Rgba p) { return Red(p) % 51 == 0 && Green(p) % 51 == 0 && Blue(p) % 51 == 0; };
    // The limit counts opaque colours as OpaqueColors does, without the transparent index. For the
    // quantizer it follows from the bits: --bits 3 allows 2 to the power 3, or 8 colours, and
    // --bits 1 allows 2.
    struct Case {
        std::string options;
        size_t maxColors;
        std::function<bool(Rgba)> allowed;
    };
    const Case cases[] = {
        {"--reduce windows20", 20, anyColour},
        {"--reduce windows-halftone", 256, anyColour},
        {"--reduce windows-gray", 4, grays({0, 128, 192, 255})},
        {"--reduce mono", 2, grays({0, 255})},
        {"--reduce gray", 256, gray},
        {"--reduce cube216", 216, cube},
        {"--reduce quantize", 256, anyColour},
        {"--reduce quantize --bits 3", 8, anyColour},
        {"--reduce quantize --bits 1", 2, anyColour},
        {"--reduce quantize-windows", 256, anyColour},
        {"--reduce gray --dither floyd-steinberg", 256, gray},
        {"--reduce quantize --dither burkes", 256, anyColour},
    };
    for (const char* input : {"noise.png", "noise-alpha.png", "gray-alpha.png"}) {
        const Screen source = SourcePicture(input);
        // Looked up in the source and not told by the input's name, since the expectation of a
        // full table below holds for an opaque picture only.
        const bool transparent = std::count(source.pixels.begin(), source.pixels.end(), 0u) > 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(input) + " " + c.options);
            const std::string out = scratch / "out.gif";
            const Reading reading = Convert(c.options + " " + Fixtures::Get() / input, out);
            ASSERT_EQ(reading.frames.size(), 1u);
            const Frame& frame = reading.frames[0];
            const std::set<Rgba> colors = OpaqueColors(frame);
            EXPECT_LE(colors.size(), c.maxColors);
            EXPECT_TRUE(std::all_of(colors.begin(), colors.end(), c.allowed)) << "a colour outside the palette";
            // The quantizer fills a frame's table when no colour has to stay free.
            if (!transparent && c.options == "--reduce quantize") {
                // The noise has 64 x 64 = 4096 random pixels, far more colours than a table holds,
                // so a quantizer that leaves many entries unused is losing quality. A few are
                // allowed to go missing, hence 250 and not 256.
                EXPECT_GE(colors.size(), 250u);
            }
            // The colours were judged above against the method's palette; here they may lie far
            // from the source, as with mono, and just the transparent pixels have to match one for
            // one.
            ExpectPicture(frame, source, Fidelity::Transparency);
            fs::remove(out);
        }
    }
}

TEST(GifkitConvert, ReduceNoneKeepsEveryColourOrRefusesThePicture) {
    REQUIRE_TOOLS();
    const ScratchDir scratch("convert");
    const std::string out = scratch / "out.gif";
    for (const char* input : {"palette.png", "palette-trns.png", "rgb24.bmp"}) {
        SCOPED_TRACE(input);
        const Screen source = SourcePicture(input);
        // All transparent pixels are the single value 0, so together they count as one colour of
        // the set, like the one table entry they take in the GIF.
        const std::set<Rgba> colors(source.pixels.begin(), source.pixels.end());
        // The source decides which outcome is expected. The two palette pictures were quantized to
        // 16 colours and take the lower path; rgb24.bmp has 37 x 23 = 851 random pixels and is
        // there for the refusal.
        if (colors.size() > 256) {
            const ToolRun run = Gifkit("convert --reduce none " + Fixtures::Get() / input + " " + out, true);
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.out.find("more than 256 colours"), std::string::npos) << run.out;
            EXPECT_FALSE(fs::exists(out));
            continue;
        }
        const Reading reading = Convert("--reduce none " + Fixtures::Get() / input, out);
        ASSERT_EQ(reading.frames.size(), 1u);
        ExpectPicture(reading.frames[0], source, Fidelity::Exact);
        fs::remove(out);
    }
    // The refusal for a picture with transparency has a message of its own, which also has to name
    // the file. It is checked apart from the loop, whose refusals are matched against the shorter
    // text.
    const ToolRun run = Gifkit("convert --reduce none " + Fixtures::Get() / "noise-alpha.png" + " " + out, true);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("noise-alpha.png: the picture has more than 254 colours besides its transparent pixels"),
              std::string::npos)
        << run.out;
    EXPECT_FALSE(fs::exists(out));
}

TEST(GifkitConvert, EveryDitherRunsAndDithers) {
    REQUIRE_TOOLS();
    const ScratchDir scratch("convert");
    const std::string input = Fixtures::Get() / "gradient.png";
    // The undithered result is the reference for the loop below. It is checked strictly, each
    // channel less than a step from the source, so that a difference found later comes from the
    // dithering.
    const Reading plain = Convert("--reduce cube216 --dither none " + input, scratch / "none.gif");
    ASSERT_EQ(plain.frames.size(), 1u);
    const Screen source = SourcePicture("gradient.png");
    ExpectPicture(plain.frames[0], source, Fidelity::Cube);
    for (const char* dither : {"floyd-steinberg", "stucki", "sierra", "jajuni", "stevenson-arce", "burkes"}) {
        SCOPED_TRACE(dither);
        const Reading reading =
            Convert("--reduce cube216 --dither " + std::string(dither) + " " + input, scratch / "out.gif");
        ASSERT_EQ(reading.frames.size(), 1u);
        const std::set<Rgba> colors = OpaqueColors(reading.frames[0]);
        EXPECT_LE(colors.size(), 216u);
        EXPECT_TRUE(std::all_of(colors.begin(), colors.end(),
                                [](Rgba p) { return Red(p) % 51 == 0 && Green(p) % 51 == 0 && Blue(p) % 51 == 0; }));
        // The red of the gradient meets a level of the cube at 0 and 204 only, and its green at 0
        // only, so nearly every pixel leaves an error to spread. A ditherer that was accepted as
        // an option but not run would give the reference's pixels.
        EXPECT_NE(reading.frames[0].pixels, plain.frames[0].pixels) << "the gradient was not dithered";
        // Dithering may move a pixel further than one step from its source to make up for its
        // neighbours, so the Cube fidelity would be too strict here; the palette was checked
        // above.
        ExpectPicture(reading.frames[0], source, Fidelity::Transparency);
    }
}

TEST(GifkitConvert, TheRunLengthEncoderWritesOtherBytesOfTheSamePicture) {
    REQUIRE_TOOLS();
    const ScratchDir scratch("convert");
    const std::string input = Fixtures::Get() / "rgba.png";
    const Reading lzw = Convert("--encoder lzw " + input, scratch / "lzw.gif");
    const Reading rle = Convert("--encoder rle " + input, scratch / "rle.gif");
    const Reading standard = Convert(input, scratch / "default.gif");
    EXPECT_TRUE(rle.frames == lzw.frames);
    // Equal frames with different bytes show that the option reached the encoder. If the two files
    // were the same, the comparison of the frames would prove nothing about the run-length path.
    EXPECT_NE(ReadFile(scratch / "rle.gif"), ReadFile(scratch / "lzw.gif"));
    // Comparing whole files asks that a conversion be repeatable: the same input and options have
    // to give the same bytes, with nothing in the file that depends on the time or the run.
    EXPECT_EQ(ReadFile(scratch / "default.gif"), ReadFile(scratch / "lzw.gif")) << "LZW is the default";
}

// What Pillow says of an animation: its loop count (-1 without one) and
// every frame's duration in milliseconds.
std::string PillowTiming(const std::string& path) {
    // The output looks like "3 250 250 250" and a newline, which is ten times the delays in the
    // file because Pillow gives milliseconds. Errors are joined to the output, so a traceback
    // appears in the failed comparison.
    return RunCommand(std::string(kPython) +
               " -c \"import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
               "d = []\nfor i in range(im.n_frames):\n    im.seek(i); d.append(str(im.info.get('duration', -1)))\n"
               "print(im.info.get('loop', -1), ' '.join(d))\" " +
               path + " 2>&1")
        .out;
}

// Takes the delays out in frame order, so that a test can compare them as one list, which also
// checks their number.
std::vector<int> Delays(const Reading& reading) {
    std::vector<int> delays;
    for (const Frame& frame : reading.frames) delays.push_back(frame.delay);
    return delays;
}

TEST(GifkitConvert, SeveralPicturesBecomeAnAnimationWithTheirDelayAndLoop) {
    REQUIRE_TOOLS();
    const ScratchDir scratch("convert");
    const std::string frames = Inputs({"frame0.png", "frame1.png", "frame2.png"});
    // Without options a frame lasts 10 hundredths and the animation repeats for ever (count 0);
    // --once writes no loop extension at all, read as -1. At 3 frames a second the exact ends are
    // 33.3, 66.7 and 100 hundredths; rounded to 33, 67 and 100 they give the delays 33, 34 and 33,
    // so no drift builds up.
    struct {
        const char* options;
        std::vector<int> delays;  // as giflib reads them
        int loop;
        const char* pillow;  // loop count and durations as Pillow reads them
    } const cases[] = {
        {"--delay 25 --loop 3", {25, 25, 25}, 3, "3 250 250 250\n"},
        {"", {10, 10, 10}, 0, "0 100 100 100\n"},
        {"--once", {10, 10, 10}, -1, "-1 100 100 100\n"},
        {"--delay 0", {0, 0, 0}, 0, "0 0 0 0\n"},
        {"--fps 4", {25, 25, 25}, 0, "0 250 250 250\n"},
        {"--fps 3", {33, 34, 33}, 0, "0 330 340 330\n"},
        {"--reduce cube216 --loop 1", {10, 10, 10}, 1, "1 100 100 100\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string out = scratch / "anim.gif";
        // No space is written between the two, as frames starts with one.
        const Reading reading = Convert(std::string(c.options) + frames, out);
        ASSERT_EQ(reading.frames.size(), 3u);
        EXPECT_EQ(Delays(reading), c.delays);
        EXPECT_EQ(reading.loop, c.loop);
        EXPECT_EQ(PillowTiming(out), c.pillow);
        // Each picture shows whole: the quality reduction draws only what
        // changed over the frame before, the palettes each picture alone.
        const std::vector<Screen> shown = PillowScreens(out);
        // Asserted because the loop indexes three screens.
        ASSERT_EQ(shown.size(), 3u);
        // The disposal is expected for the palette reductions alone: there each picture is drawn
        // whole, and the one before has to be cleared first. The quality reduction chooses its own
        // way, and just what it shows is checked.
        const bool palettes = std::string(c.options).find("--reduce") != std::string::npos;
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            if (palettes) {
                EXPECT_EQ(reading.frames[static_cast<size_t>(i)].disposal, fdRestoreBackground);
            }
            // The composed step is dressed as a Frame so that ExpectPicture can judge it. The
            // file's own frames would not do, since one of them may cover only the part that
            // changed. The fixtures use colours of the cube, so Exact holds for --reduce cube216
            // as well.
            Frame screen;
            screen.width = shown[static_cast<size_t>(i)].width;
            screen.height = shown[static_cast<size_t>(i)].height;
            screen.pixels = shown[static_cast<size_t>(i)].pixels;
            ExpectPicture(screen, SourcePicture(("frame" + std::to_string(i) + ".png").c_str()), Fidelity::Exact);
        }
        fs::remove(out);
    }
}

TEST(GifkitConvert, AGifInputGivesItsFramesWithTheirDelaysAndLoop) {
    REQUIRE_TOOLS();
    const ScratchDir scratch("convert");
    const std::string anim = Fixtures::Get() / "anim.gif";
    const Reading source = OurReading(anim);
    // These three check the fixture and our reader of it: Pillow wrote durations of 100, 200 and
    // 300 ms, which are 10, 20 and 30 hundredths. Were they wrong, the comparisons below would
    // blame the conversion.
    ASSERT_EQ(source.frames.size(), 3u);
    ASSERT_EQ(source.loop, 2);
    ASSERT_EQ(Delays(source), (std::vector<int>{10, 20, 30}));
    const std::vector<Screen> sourceScreens = PillowScreens(anim);
    const std::string out = scratch / "out.gif";

    // The quality reduction shows every step of it as it was, with its own
    // delays and loop count; --reduce none copies its frames with their places.
    for (const char* options : {"--encoder lzw", "--encoder rle", "--reduce none"}) {
        SCOPED_TRACE(options);
        const Reading copy = Convert(std::string(options) + " " + anim, out);
        EXPECT_EQ(Delays(copy), (std::vector<int>{10, 20, 30}));
        EXPECT_EQ(copy.loop, 2);
        EXPECT_EQ(copy.width, source.width);
        EXPECT_EQ(copy.height, source.height);
        const std::vector<Screen> shown = PillowScreens(out);
        ASSERT_EQ(shown.size(), sourceScreens.size());
        // Composed steps are compared, because a reduction may cut the frames differently and
        // still show the same thing. Equality is exact here, transparency included.
        for (size_t i = 0; i < shown.size(); ++i) EXPECT_TRUE(shown[i].pixels == sourceScreens[i].pixels) << "step " << i;
        if (std::string(options) == "--reduce none") {
            // Copying is stricter than looking the same: places, disposal and delays of the frames
            // have to come through unchanged too.
            EXPECT_TRUE(copy.frames == source.frames);
        }
    }
    const Reading delayed = Convert("--delay 7 --loop 0 " + anim, out);
    // Values given on the command line win over those stored in the input: 7 replaces 10, 20 and
    // 30, and loop count 0 replaces 2.
    EXPECT_EQ(Delays(delayed), (std::vector<int>{7, 7, 7}));
    EXPECT_EQ(delayed.loop, 0);

    // Among pictures its frames follow in order; a picture first: forever. A
    // first picture with transparent pixels has every frame drawn alone.
    const Reading mixed = Convert(Inputs({"palette-trns.png", "anim.gif", "palette.png"}), out);
    ASSERT_EQ(mixed.frames.size(), 5u);
    // One still, three frames of the animation and one still. The stills get the default of 10
    // while the animation's frames keep their own delays, so the two sources of time are seen side
    // by side in one output.
    EXPECT_EQ(Delays(mixed), (std::vector<int>{10, 10, 20, 30, 10}));
    EXPECT_EQ(mixed.loop, 0);
    const std::vector<Screen> mixedScreens = PillowScreens(out);
    ASSERT_EQ(mixedScreens.size(), 5u);
    // The first picture takes step 0, so step i of the animation is found at i + 1. Its frames
    // have to look as they did alone, with nothing of the picture before showing through.
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(mixedScreens[i + 1].pixels == sourceScreens[i].pixels) << "frame " << i;
    Frame last;
    last.width = mixedScreens[4].width;
    last.height = mixedScreens[4].height;
    last.pixels = mixedScreens[4].pixels;
    ExpectPicture(last, SourcePicture("palette.png"), Fidelity::Exact);

    // --reduce reduces its frames too, keeping their places, delays and transparency.
    const Reading mono = Convert("--reduce mono " + anim, out);
    ASSERT_EQ(mono.frames.size(), 3u);
    EXPECT_EQ(Delays(mono), (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(mono.loop, 2);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Frame& want = source.frames[i];
        const Frame& got = mono.frames[i];
        // Place, size and disposal as one tuple, so a mismatch prints all of the values. The
        // pixels are left out because the reduction changes them.
        EXPECT_EQ(std::make_tuple(got.left, got.top, got.width, got.height, got.disposal),
                  std::make_tuple(want.left, want.top, want.width, want.height, want.disposal));
        EXPECT_LE(OpaqueColors(got).size(), 2u);
        // The source frame's own rectangle is passed as if it were a screen, as both sides are
        // compared before composition. This checks the transparent pixels of the frame itself,
        // which a composed step would hide under earlier frames.
        ExpectPicture(got, Screen{want.width, want.height, want.pixels}, Fidelity::Transparency);
    }
}

TEST(GifkitConvert, ABadInputGivesOneNamesTheFileAndWritesNothing) {
    REQUIRE_TOOLS();
    const ScratchDir scratch("convert");
    const std::string out = scratch / "out.gif";
    // The two size limits are met apart: 70000 x 1 has few pixels but a side over 65535, the
    // largest a GIF's 16-bit fields hold, while 9000 x 9000 has lawful sides but 81000000 pixels,
    // more than 67108864. The last rows put the faulty file second or third, where the pictures
    // before it have already been accepted.
    struct {
        std::string inputs;
        std::string message;  // on standard error
    } const cases[] = {
        {Inputs({"truncated.png"}), "truncated.png: Bad PNG data: the data end inside the picture"},
        {Inputs({"bad-crc.png"}), "bad-crc.png: Bad PNG data: IHDR: CRC error"},
        {Inputs({"zero.png"}), "zero.png: Bad PNG data: Invalid IHDR data"},
        {Inputs({"wide.png"}), "wide.png: PNG picture of 70000 x 1 pixels exceeds the limit of 67108864 pixels and 65535 a side"},
        {Inputs({"huge.png"}), "huge.png: PNG picture of 9000 x 9000 pixels exceeds the limit"},
        {Inputs({"truncated.bmp"}), "truncated.bmp: Bitmap image is not valid"},
        {Inputs({"bad-header.bmp"}), "bad-header.bmp: Bitmap image is not valid"},
        {Inputs({"zero.bmp"}), "zero.bmp: BMP picture is empty (0 x 0 pixels)"},
        {Inputs({"wide.bmp"}), "wide.bmp: BMP picture of 70000 x 1 pixels exceeds the limit of 67108864 pixels and 65535 a side"},
        {Inputs({"huge.bmp"}), "huge.bmp: BMP picture of 9000 x 9000 pixels exceeds the limit"},
        {Inputs({"truncated.ico"}), "truncated.ico: Icon image is not valid"},
        {Inputs({"bad-entry.ico"}), "bad-entry.ico: Icon image is not valid"},
        {Inputs({"text.txt"}), "text.txt: not a PNG, JPEG, WebP, BMP, ICO or GIF picture, nor a video that ffmpeg reads"},
        {Inputs({"empty.png"}), "empty.png: the file is empty"},
        {" " + Fixtures::Get() / "missing.png", "missing.png: Cannot open file"},
        {Inputs({"rgb.png", "frame0.png", "truncated.bmp"}), "truncated.bmp: Bitmap image is not valid"},
        // Pictures after the first are read ahead; each one's fault is told in its turn.
        {Inputs({"rgb.png", "truncated.png", "frame0.png", "rgb.png"}),
         "truncated.png: Bad PNG data: the data end inside the picture"},
        {Inputs({"rgb.png"}) + " " + Fixtures::Get() / "missing.png" + Inputs({"frame0.png"}), "missing.png: Cannot open file"},
    };
    // Runs the whole table twice, because a failure has to leave the folder as it was in both
    // situations: no new file where there was none, and the old content where there was one.
    for (const bool outExists : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.inputs + (outExists ? ", over an existing file" : ""));
            if (outExists) WriteFile(out, "the previous output");
            const ToolRun run = Gifkit("convert" + c.inputs + " " + out, true);
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
            // One newline means one message: a fault found in an input must not be followed by
            // further complaints that come from it.
            EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << "one line: " << run.out;
            if (outExists) {
                EXPECT_EQ(ReadFile(out), "the previous output");
            } else {
                EXPECT_FALSE(fs::exists(out));
            }
            fs::remove(out);
            // Checked after the output itself is removed, so whatever is left would be a temporary
            // file that the failed run did not clean up.
            EXPECT_EQ(scratch.Entries(), std::vector<std::string>{});
        }
    }
    // Here the input is good and the output's folder does not exist. The fault is then in the
    // writing, and it has to give the same status 1 with the path in its message.
    const ToolRun run = Gifkit("convert" + Inputs({"rgb.png"}) + " " + scratch / "missing/out.gif", true);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("missing/out.gif: Cannot create file"), std::string::npos) << run.out;
    EXPECT_EQ(scratch.Entries(), std::vector<std::string>{});
}

TEST(GifkitConvert, BadUsageGivesTwoWithTheUsageAndWritesNothing) {
    REQUIRE_TOOLS();
    const ScratchDir scratch("convert");
    const std::string in = Fixtures::Get() / "rgb.png";
    const std::string out = scratch / "out.gif";
    // The messages are matched as parts of the output, so some rows give just the beginning. The
    // number options are tried just outside their range (0 and 9 for --bits, 65536 for --delay)
    // and with text after a good number, as in 3x, which must not pass as 3.
    struct {
        std::string args;
        const char* message;
    } const cases[] = {
        {"", "convert needs at least one IN and OUT.gif"},
        {out, "convert needs at least one IN and OUT.gif"},
        {in + " " + scratch / "out.png", "the output must be a .gif file"},
        {"--reduce sepia " + in + " " + out, "unknown reduction: sepia (quality, or one of none, windows20,"},
        {"--reduce Mono " + in + " " + out, "unknown reduction: Mono"},
        {"--reduce use-palette " + in + " " + out, "--reduce use-palette"},
        {"--reduce", "--reduce needs a value"},
        {"--dither ordered " + in + " " + out, "unknown dither: ordered"},
        {"--bits 9 " + in + " " + out, "--bits needs a whole number from 1 to 8, not '9'"},
        {"--bits 0 " + in + " " + out, "--bits needs a whole number from 1 to 8"},
        {"--bits 3x " + in + " " + out, "--bits needs a whole number"},
        {"--delay -1 " + in + " " + out, "--delay needs a whole number from 0 to 65535"},
        {"--delay 65536 " + in + " " + out, "--delay needs a whole number from 0 to 65535"},
        {"--loop many " + in + " " + out, "--loop needs a whole number"},
        {"--encoder zip " + in + " " + out, "unknown encoder: zip"},
        {"--quality 0 " + in + " " + out, "--quality needs a whole number from 1 to 100"},
        {"--colors 1 " + in + " " + out, "--colors needs a whole number from 2 to 256"},
        {"--fps 0 " + in + " " + out, "--fps needs a number from 0.01 to 50"},
        {"--fps 60 " + in + " " + out, "--fps needs a number from 0.01 to 50"},
        {"--fps 1.2.3 " + in + " " + out, "--fps needs a number"},
        {"--width 0 " + in + " " + out, "--width needs a whole number from 1 to 65535"},
        {"--matte pink " + in + " " + out, "--matte needs a colour as #RRGGBB"},
        {"--colour 9 " + in + " " + out, "unknown option for convert: --colour"},
        // Options the chosen reduction would not use.
        {"--dither sierra " + in + " " + out, "--dither chooses the ditherer of the palette reductions"},
        {"--bits 3 " + in + " " + out, "--bits sets the colours of --reduce quantize only"},
        {"--reduce mono --bits 3 " + in + " " + out, "--bits sets the colours of --reduce quantize only, not of --reduce mono"},
        {"--reduce cube216 --quality 50 " + in + " " + out, "--quality belongs to the quality reduction, not to --reduce cube216"},
        {"--reduce gray --colors 16 " + in + " " + out, "--colors belongs to the quality reduction"},
        {"--delay 5 --fps 10 " + in + " " + out, "--delay and --fps both set the frames' time"},
        {"--once --loop 2 " + in + " " + out, "--once and --loop both set the repeats"},
        {"--scale 0.5 --height 10 " + in + " " + out, "--scale and --width/--height both set the size"},
        {in + " " + out + " --delay", "--delay needs a value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun run = Gifkit("convert " + c.args, true);
        // Status 2 sets a wrong command line apart from the 1 of a conversion that failed, so a
        // script can tell them from each other.
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("Usage: gifkit convert"), std::string::npos) << run.out;
    }
    // Once after the loop is enough: nothing in it removes files, so an output written by one of
    // the commands would still be there.
    EXPECT_EQ(scratch.Entries(), std::vector<std::string>{});

    for (const char* help : {"--help", "convert --help", "convert -h"}) {
        SCOPED_TRACE(help);
        // Help that was asked for is a success with status 0, in contrast to the usage text
        // printed after a mistake. The same line has to be found in the general help and in that
        // of the command.
        const ToolRun run = Gifkit(help);
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find("convert [OPTIONS] IN... OUT.gif"), std::string::npos) << run.out;
    }
}

// On a terminal the component's progress shows as a bar on standard error.
TEST(GifkitConvert, AProgressBarShowsOnATerminalOnly) {
    REQUIRE_TOOLS();
    const ScratchDir scratch("convert");
    const std::string out = scratch / "out.gif";
    // The script runs its arguments as a child on a pseudo-terminal, gathers what the child writes
    // there and ends with the child's own exit status, so the caller sees gifkit's. Reading ends
    // with an OSError on Linux once the child has closed its side, which is why that counts as the
    // end and not as a failure.
    const std::string underTerminal =
        std::string(kPython) +
        " -c \"import os, pty, sys\npid, fd = pty.fork()\nif pid == 0:\n    os.execv(sys.argv[1], sys.argv[1:])\n"
        "out = b''\nwhile True:\n    try:\n        chunk = os.read(fd, 65536)\n    except OSError:\n        break\n"
        "    if not chunk:\n        break\n    out += chunk\n"
        "sys.stdout.buffer.write(out)\nsys.exit(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))\" ";
    const ProcessRun shown = RunCommand(underTerminal + KORVANE_GIFKIT + " convert" +
                                 Inputs({"rgb.png", "noise-alpha.png", "anim.gif"}) + " " + out);
    EXPECT_EQ(shown.status, 0) << shown.out;
    // With three inputs the counter runs from [1/3] to [3/3]; the rest are the name of a file, the
    // stage, the finished percentage and the beginning of a filled bar.
    for (const char* text : {"[1/3] ", "rgb.png", "[3/3] ", "Converting...", "100%", "[#"})
        EXPECT_NE(shown.out.find(text), std::string::npos) << text << " in " << shown.out;
    EXPECT_NE(shown.out.find('\r'), std::string::npos) << "the bar is redrawn in place";
    EXPECT_EQ(shown.out.back(), '\n') << "the bar's line is ended";
    fs::remove(out);

    // The same inputs without a terminal: a log or a pipe must get none of the bar. Using the same
    // command makes the terminal the one difference between the two runs.
    const ToolRun quiet = Gifkit("convert" + Inputs({"rgb.png", "noise-alpha.png", "anim.gif"}) + " " + out, true);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "");
}

}  // namespace

namespace more_inputs {

// ffmpeg makes the videos and WebP animations of these cases at run time.
bool HaveFfmpeg() { return RunCommand("ffmpeg -version >/dev/null 2>&1").status == 0; }

// A short name for what Pillow shows of a file, step by step.
std::vector<Screen> Steps(const std::string& path) { return PillowScreens(path); }

TEST(GifkitConvert, VideosAnimationsJpegFoldersAndStandardInputBecomeFrames) {
    REQUIRE_TOOLS();
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (scripts/install-deps.sh installs it)";
    const ScratchDir scratch("convert");
    const std::string video = scratch / "clip.mkv";
    // Every frame of the zoom differs from the one before.
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i mandelbrot=size=64x48:rate=10 -t 2 -c:v ffv1 " + video).status, 0);
    const std::string webp = scratch / "anim.webp";
    // Not asserted, unlike the video: an ffmpeg built without the WebP encoder is acceptable, and
    // the WebP case is then left out of the table further down.
    const bool haveWebP = RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=40x30:rate=4 -frames:v 3 -c:v libwebp_anim "
                                     "-lossless 1 -loop 0 " + webp).status == 0;
    const std::string jpeg = scratch / "rose.jpg";
    ASSERT_EQ(RunCommand("convert rose: " + jpeg).status, 0);
    const std::string folder = scratch / "frames";
    fs::create_directories(folder);
    // All three names first get the same picture and two are then overwritten, which leaves frame0
    // in f1, frame1 in f2 and frame2 in f10. Sorted as plain text f10 would come before f2, so the
    // order of the result tells whether the numbers in the names were compared as numbers.
    for (const char* name : {"f10.png", "f2.png", "f1.png"}) fs::copy_file(Fixtures::Get() / "frame0.png", folder + "/" + name);
    fs::copy_file(Fixtures::Get() / "frame1.png", folder + "/f2.png", fs::copy_options::overwrite_existing);
    fs::copy_file(Fixtures::Get() / "frame2.png", folder + "/f10.png", fs::copy_options::overwrite_existing);
    // A file that is no picture inside the folder: it has to be passed over, as the folder case
    // expects three frames and success.
    WriteFile(folder + "/notes.txt", "not a picture");
    const std::string out = scratch / "out.gif";

    struct Case {
        std::string args;
        size_t frames;
        int width, height;
        std::vector<int> delays;  // empty: not checked
    };
    // Quality 100 draws every frame that changes at all (at 90 a frame that
    // changes within the tolerance only lengthens the one before).
    const std::string exact = "--quality 100 ";
    // The clip has 2 seconds at 10 frames a second, so 20 frames of 10 hundredths. Half a second
    // of it is 5 frames, and --fps 5 takes 10 of 20 hundredths. Width alone keeps the shape: 64 x
    // 48 at width 32 is 32 x 24. Width and height together form a box: for 40 x 40 the smaller
    // factor 40/64 wins and gives 40 x 30.
    std::vector<Case> cases = {
        {exact + video, 20, 64, 48, std::vector<int>(20, 10)},
        {exact + "--start 0.5 --duration 0.5 " + video, 5, 64, 48, std::vector<int>(5, 10)},
        {exact + "--fps 5 " + video, 10, 64, 48, std::vector<int>(10, 20)},
        {exact + "--width 32 " + video, 20, 32, 24, {}},
        {exact + "--scale 0.25 " + video, 20, 16, 12, {}},
        {exact + "--width 40 --height 40 " + video, 20, 40, 30, {}},
        {jpeg, 1, 70, 46, {0}},
        // The folder's pictures in natural order: f1, f2, f10 (frame0, frame1, frame2).
        {folder, 3, 20, 12, {10, 10, 10}},
    };
    if (haveWebP) cases.push_back({webp, 3, 40, 30, {25, 25, 25}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Reading reading = Convert(c.args, out);
        // Expectations and not assertions, so one case that goes wrong does not keep the others
        // from running; nothing below indexes the frames.
        EXPECT_EQ(reading.frames.size(), c.frames);
        EXPECT_EQ(reading.width, c.width);
        EXPECT_EQ(reading.height, c.height);
        if (!c.delays.empty()) {
            EXPECT_EQ(Delays(reading), c.delays);
        }
        if (c.frames > 1) {
            EXPECT_EQ(reading.loop, 0);
        }
        fs::remove(out);
    }
    // At the default quality the frames still last the video's two seconds.
    const std::vector<int> delays = Delays(Convert(video, out));
    // Frames may be merged at this quality, but the time of a merged one has to go to its
    // predecessor: the sum stays at 200 hundredths however many are left.
    EXPECT_EQ(std::accumulate(delays.begin(), delays.end(), 0), 200);
    EXPECT_LE(delays.size(), 20u);

    // The folder's order shows in its pictures.
    Convert(folder, out);
    const std::vector<Screen> shown = Steps(out);
    ASSERT_EQ(shown.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        Frame screen;
        screen.width = shown[static_cast<size_t>(i)].width;
        screen.height = shown[static_cast<size_t>(i)].height;
        screen.pixels = shown[static_cast<size_t>(i)].pixels;
        // In the palette reductions' absence the colours still have to be exact: each fixture
        // frame has just two, which fit a table easily.
        ExpectPicture(screen, SourcePicture(("frame" + std::to_string(i) + ".png").c_str()), Fidelity::Exact);
    }

    // Standard input and standard output: the same bytes as from and to files.
    const std::string fromFiles = scratch / "files.gif";
    Convert(Fixtures::Get() / "palette.png", fromFiles);
    // The first - reads the picture from the pipe and the second writes the GIF to standard
    // output, which the shell sends to the file. The status is that of the last command in the
    // pipe, so it is gifkit's.
    const ProcessRun piped = RunCommand("cat " + Fixtures::Get() / "palette.png" + " | " + KORVANE_GIFKIT +
                                        " convert - - > " + out);
    EXPECT_EQ(piped.status, 0) << piped.out;
    EXPECT_EQ(ReadFile(out), ReadFile(fromFiles));
    // A pipe cannot be sought in, unlike the file the earlier cases opened. Getting all 20 frames
    // shows that the video is read fully this way too.
    const ProcessRun videoIn = RunCommand("cat " + video + " | " + KORVANE_GIFKIT + " convert --quality 100 - " + out);
    EXPECT_EQ(videoIn.status, 0) << videoIn.out;
    EXPECT_EQ(OurReading(out).frames.size(), 20u);
}

// Frames that a video's decoder gives as blue, green, red and alpha (or
// padding) are taken as they are: the GIF is the one their frames make as PNG
// files (ffmpeg's own reading of them), alpha and odd widths too.
TEST(GifkitConvert, AVideoOfRgbFramesGivesWhatItsFramesGiveAsPictures) {
    REQUIRE_TOOLS();
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (scripts/install-deps.sh installs it)";
    const ScratchDir scratch("convert");
    // Cropping 102 x 68 to 101 x 67 gives the odd width, where a row's length in memory can differ
    // from its pixels. In the first filter alpha grows by 2.5 a column, from 0 at the left to 250
    // at the right, so the frames have pixels on both sides of half alpha.
    const struct {
        const char* name;
        std::string filter;
    } cases[] = {
        {"with alpha", "testsrc2=size=102x68:rate=10,crop=101:67,format=bgra,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*2.5'"},
        {"with padding", "testsrc2=size=102x68:rate=10,crop=101:67,format=bgr0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string video = scratch / "clip.mkv", frames = scratch / "frames";
        // The second case writes the same names into this folder; pictures left by the first would
        // otherwise be able to join its animation.
        fs::remove_all(frames);
        fs::create_directories(frames);
        // The ffv1 codec is lossless, so the decoded frames are the very pixels that the filter
        // made, and the PNG files taken from the clip hold them as well.
        ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i \"" + c.filter + "\" -t 1 -c:v ffv1 " + video).status, 0);
        ASSERT_EQ(RunCommand("ffmpeg -v error -i " + video + " " + frames + "/f%03d.png").status, 0);
        for (const std::string quality : {"100", "90"}) {
            const std::string fromVideo = scratch / "video.gif", fromFrames = scratch / "frames.gif";
            const ProcessRun a = RunCommand(std::string(KORVANE_GIFKIT) + " convert --quality " + quality + " " + video + " " + fromVideo);
            // PNG files carry no frame rate, so it is given here as the clip's 10 a second.
            // Without equal timing the two files would differ even with equal pixels.
            const ProcessRun b = RunCommand(std::string(KORVANE_GIFKIT) + " convert --quality " + quality + " --fps 10 " + frames + " " + fromFrames);
            ASSERT_EQ(a.status, 0) << a.out;
            ASSERT_EQ(b.status, 0) << b.out;
            // Whole files are compared, so tables, rectangles, delays and pixels have to agree at
            // once. At 90 frames may be changed or merged within the tolerance, and both ways in
            // have to lead to the same choices.
            EXPECT_EQ(ReadFile(fromVideo), ReadFile(fromFrames)) << "quality " << quality;
        }
    }
}

// A soft shadow: black at alpha 64 around an opaque square. Without a matte
// it is transparent (under half); over white it is light grey.
TEST(GifkitConvert, PartlyTransparentPixelsFollowTheHalfAlphaRuleOrTheMatte) {
    REQUIRE_TOOLS();
    const ScratchDir scratch("convert");
    const std::string shadow = scratch / "shadow.png";
    // A 12 x 12 picture with one pixel for each rule: (0, 0) has alpha 0, (1, 0) is green at alpha
    // 192, (2, 0) belongs to the shadow at 64, and the square covers 3 to 8 both ways, so (5, 5)
    // lies inside it.
    ASSERT_EQ(RunCommand(std::string(kPython) + " -c \"from PIL import Image\nim = Image.new('RGBA', (12, 12), (0, 0, 0, 64))\n"
                                               "im.paste((200, 40, 40, 255), (3, 3, 9, 9))\nim.putpixel((0, 0), (0, 0, 0, 0))\n"
                                               "im.putpixel((1, 0), (10, 200, 10, 192))\nim.save('" + shadow + "')\"").status,
              0);
    const std::string out = scratch / "out.gif";
    const Reading plain = Convert(shadow, out);
    ASSERT_EQ(plain.frames.size(), 1u);
    const std::vector<Rgba>& p = plain.frames[0].pixels;
    EXPECT_FALSE(IsOpaque(p[0]));
    EXPECT_EQ(p[1], Pack(10, 200, 10, 255)) << "from half alpha on: opaque in its own colour";
    EXPECT_FALSE(IsOpaque(p[2])) << "the shadow under half alpha";
    EXPECT_EQ(p[5 * 12 + 5], Pack(200, 40, 40, 255));
    const Reading matte = Convert("--matte white " + shadow, out);
    const std::vector<Rgba>& m = matte.frames[0].pixels;
    EXPECT_FALSE(IsOpaque(m[0])) << "alpha 0 stays transparent";
    // Black adds nothing, and white adds 255 * (255 - 64) / 255 = 191 to each channel.
    EXPECT_EQ(m[2], Pack(191, 191, 191, 255)) << "64/255 of black over white";
    // Alpha 192 leaves 63 for the white: red is 10 * 192 / 255 + 63 = 70.5, rounded to 71, and
    // green is 200 * 192 / 255 + 63 = 213.6, rounded to 214.
    EXPECT_EQ(m[1], Pack(71, 214, 71, 255));
    EXPECT_EQ(m[5 * 12 + 5], Pack(200, 40, 40, 255));
}

TEST(GifkitConvert, BadVideosFoldersAndNewPicturesGiveOneAndWriteNothing) {
    REQUIRE_TOOLS();
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (scripts/install-deps.sh installs it)";
    const ScratchDir scratch("convert");
    // The inputs get a folder of their own, so the output path beside it is free to be checked for
    // existence.
    const std::string inputs = scratch / "in";
    fs::create_directories(inputs + "/empty");
    WriteFile(inputs + "/empty/readme.txt", "no pictures here");
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=10 -t 2 -c:v ffv1 " + inputs + "/clip.mkv").status, 0);
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i sine=duration=0.5 " + inputs + "/sound.wav").status, 0);
    ASSERT_EQ(RunCommand("convert rose: " + inputs + "/rose.jpg").status, 0);
    // Keeps the first part of a file, as a broken-off download would. The start stays whole, so
    // the kind of file is still recognised and the fault has to be found while decoding.
    auto cut = [&](const std::string& from, const std::string& to, double part) {
        const std::string bytes = ReadFile(inputs + "/" + from);
        WriteFile(inputs + "/" + to, bytes.substr(0, static_cast<size_t>(bytes.size() * part)));
    };
    cut("clip.mkv", "cut.mkv", 0.6);
    cut("rose.jpg", "cut.jpg", 0.5);
    const std::string out = scratch / "out.gif";
    // The sound file is one that ffmpeg can open, so it is told apart from an unreadable input by
    // its lack of a video stream. The last row has a good picture, and the fault lies in an option
    // that does not apply to it; that is known only after the input was looked at, hence status 1
    // and not the 2 of bad usage.
    struct {
        std::string args;
        const char* message;
    } const cases[] = {
        {inputs + "/cut.mkv", "cut.mkv: the video is cut short"},
        {inputs + "/sound.wav", "sound.wav: the file has no video stream"},
        {inputs + "/cut.jpg", "cut.jpg: Bad JPEG data:"},
        {inputs + "/empty", "empty: the folder holds no pictures"},
        {"--start 1 " + Fixtures::Get() / "rgb.png", "rgb.png: --start and --duration cut videos, and this is no video"},
    };
    // As with bad pictures, each failure is tried with and without a file in the output's place,
    // and a previous one has to keep its content.
    for (const bool outExists : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.args + (outExists ? ", over an existing file" : ""));
            if (outExists) WriteFile(out, "the previous output");
            const ToolRun run = Gifkit("convert " + c.args + " " + out, true);
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
            if (outExists) {
                EXPECT_EQ(ReadFile(out), "the previous output");
            } else {
                EXPECT_FALSE(fs::exists(out));
            }
            // Clears what the second round put there, so the check for an absent file starts from
            // an empty place.
            fs::remove(out);
        }
    }
}

}  // namespace more_inputs
