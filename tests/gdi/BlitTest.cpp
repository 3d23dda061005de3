// Blits and raster operations on small bitmaps, every pixel checked.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/Windows.h"

using namespace korvane::win;

namespace {
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kYellow = RGB(255, 255, 0);

// The kinds of bitmap a blit meets.
enum class Kind { kMonoDdb, kColorDdb, kDib1, kDib4, kDib8, kDib16, kDib24, kDib32 };

// Serves both the failure message and the generated test names, so each kind needs a distinct
// string. The return after the switch covers a value outside the enumeration.
const char* Name(Kind k) {
    switch (k) {
        case Kind::kMonoDdb: return "mono DDB";
        case Kind::kColorDdb: return "colour DDB";
        case Kind::kDib1: return "1-bit DIB";
        case Kind::kDib4: return "4-bit DIB";
        case Kind::kDib8: return "8-bit DIB";
        case Kind::kDib16: return "16-bit DIB";
        case Kind::kDib24: return "24-bit DIB";
        case Kind::kDib32: return "32-bit DIB";
    }
    return "";
}

// Builds a DIB section and hands the handle to the caller, who must delete it. An empty table is
// for direct colour depths. Failures are recorded with EXPECT because ASSERT cannot be used in a
// function that returns a value, so a null handle can still come back.
HBITMAP MakeDib(int bits, int width, int height, const std::vector<COLORREF>& table, bool topDown = false) {
    // BITMAPINFO declares room for one colour entry, so the header and a table of up to 256
    // entries live in a byte buffer. A longer table would write past its end.
    std::vector<BYTE> buffer(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    auto* info = reinterpret_cast<BITMAPINFO*>(buffer.data());
    info->bmiHeader = BITMAPINFOHEADER{};
    info->bmiHeader.biWidth = width;
    // A negative biHeight asks for rows stored from the top down, a positive one for the bottom
    // row first.
    info->bmiHeader.biHeight = topDown ? -height : height;
    info->bmiHeader.biBitCount = static_cast<WORD>(bits);
    info->bmiHeader.biClrUsed = static_cast<DWORD>(table.size());
    // COLORREF keeps red in its lowest byte while RGBQUAD starts with blue, so the channels are
    // moved one by one.
    for (size_t i = 0; i < table.size(); ++i)
        info->bmiColors[i] = RGBQUAD{GetBValue(table[i]), GetGValue(table[i]), GetRValue(table[i]), 0};
    void* bits_ = nullptr;
    HBITMAP h = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    EXPECT_NE(h, nullptr);
    EXPECT_NE(bits_, nullptr);
    return h;
}

// The colour tables of the indexed kinds hold the test colours at known indices.
const std::vector<COLORREF> kTable8 = {kBlack, kWhite, kRed, kGreen, kBlue, kYellow};
const std::vector<COLORREF> kTable4 = {kBlack, kWhite, kRed, kGreen, kBlue, kYellow, RGB(0x80, 0x80, 0x80)};
// Neither entry is black or white, so a result that ignored the colour table would show up at
// once.
const std::vector<COLORREF> kTable1 = {kBlue, kYellow};

// The caller owns the result. The device-dependent bitmaps get no initial bits, so their pixels
// must be written before they are read.
HBITMAP Make(Kind kind, int width, int height) {
    switch (kind) {
        case Kind::kMonoDdb: return CreateBitmap(width, height, 1, 1, nullptr);
        case Kind::kColorDdb: return CreateBitmap(width, height, 1, 32, nullptr);
        case Kind::kDib1: return MakeDib(1, width, height, kTable1);
        case Kind::kDib4: return MakeDib(4, width, height, kTable4);
        case Kind::kDib8: return MakeDib(8, width, height, kTable8);
        case Kind::kDib16: return MakeDib(16, width, height, {});
        case Kind::kDib24: return MakeDib(24, width, height, {});
        case Kind::kDib32: return MakeDib(32, width, height, {});
    }
    return nullptr;
}

// A memory DC with a bitmap selected; everything released at the end.
struct Surface {
    // Members initialise in declaration order, bitmap, then dc, so both exist when the body
    // selects one into the other.
    Surface(Kind kind, int width, int height) : bitmap(Make(kind, width, height)), dc(CreateCompatibleDC(nullptr)) {
        previous = SelectObject(dc, bitmap);
    }
    // Takes over the handle: the destructor deletes it, so the caller must not.
    explicit Surface(HBITMAP bm) : bitmap(bm), dc(CreateCompatibleDC(nullptr)) { previous = SelectObject(dc, bitmap); }
    ~Surface() {
        // The bitmap has to leave the DC first, since GDI does not delete a bitmap that is still
        // selected.
        SelectObject(dc, previous);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    // A copy would release the same DC and bitmap twice.
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    // Writes through SetPixel, so each colour is converted to the bitmap's own format. On indexed
    // bitmaps the colours should be in the table to be stored exactly. Pixels beyond the end of
    // the row keep their value.
    void Fill(const std::vector<COLORREF>& row, int y = 0) {
        for (size_t x = 0; x < row.size(); ++x) SetPixel(dc, static_cast<int>(x), y, row[x]);
    }
    // Reading back through GetPixel turns each depth into COLORREF, so one expected row can serve
    // bitmaps of different formats.
    std::vector<COLORREF> Row(int width, int y = 0) const {
        std::vector<COLORREF> out;
        for (int x = 0; x < width; ++x) out.push_back(GetPixel(dc, x, y));
        return out;
    }
    HBITMAP bitmap;
    HDC dc;
    HBITMAP previous;
};

struct ConversionCase {
    Kind source;
    Kind dest;
};

class ConversionTest : public ::testing::TestWithParam<ConversionCase> {};

// Source pixels black, white, red, green with green as the source DC's
// background colour; the destination DC has text blue and background yellow.
// A monochrome source has bits 0 1 0 1; a 1-bit DIB indices 0 1 0 1 of (blue, yellow).
TEST_P(ConversionTest, SourceCopyFollowsThePlatformRules) {
    const auto [sourceKind, destKind] = GetParam();
    Surface source(sourceKind, 4, 1);
    Surface dest(destKind, 4, 1);
    const bool monoSource = sourceKind == Kind::kMonoDdb;
    const bool twoColourSource = sourceKind == Kind::kDib1;
    if (monoSource)
        source.Fill({kBlack, kWhite, kBlack, kWhite});
    else if (twoColourSource)
        source.Fill({kBlue, kYellow, kBlue, kYellow});
    else
        source.Fill({kBlack, kWhite, kRed, kGreen});
    // Set after filling and before the blit. The source background decides which colour pixels
    // become 1 in a monochrome destination; the destination's two colours decide what monochrome
    // bits 0 and 1 turn into.
    SetBkColor(source.dc, kGreen);
    SetTextColor(dest.dc, kBlue);
    SetBkColor(dest.dc, kYellow);
    ASSERT_TRUE(BitBlt(dest.dc, 0, 0, 4, 1, source.dc, 0, 0, SRCCOPY));

    // The expectations follow from colour distance where a table lacks the colour. Against (blue,
    // yellow), black differs from blue in one channel and from yellow in two, so it becomes blue;
    // white, red and green are each one channel from yellow and two from blue, so they become
    // yellow.
    std::vector<COLORREF> expected;
    // Conversion to monochrome is a comparison with the source background, not a brightness
    // threshold. With green as background, black, white, red, green gives bits 0 0 0 1, so even
    // the white pixel turns black.
    if (destKind == Kind::kMonoDdb) {
        if (monoSource)
            expected = {kBlack, kWhite, kBlack, kWhite};
        else if (twoColourSource)
            expected = {kBlack, kWhite, kBlack, kWhite};  // green shows as yellow there: 1 for yellow
        else
            expected = {kBlack, kBlack, kBlack, kWhite};
    } else if (destKind == Kind::kDib1) {
        // Nearest of (blue, yellow); the mono source shows text blue and background yellow.
        if (monoSource || twoColourSource)
            expected = {kBlue, kYellow, kBlue, kYellow};
        else
            expected = {kBlue, kYellow, kYellow, kYellow};
    } else if (monoSource) {
        // Bits 0 1 0 1 take the destination's text colour for 0 and its background colour for 1.
        expected = {kBlue, kYellow, kBlue, kYellow};
    } else if (twoColourSource) {
        // The same row as for a monochrome source, but here the colours come from the source's own
        // table and not from the DC.
        expected = {kBlue, kYellow, kBlue, kYellow};
    } else {
        // The channels are all 0 or 255 and the 4-bit and 8-bit tables contain all four colours,
        // so nothing is lost even at the lower depths.
        expected = {kBlack, kWhite, kRed, kGreen};
    }
    EXPECT_EQ(dest.Row(4), expected) << Name(sourceKind) << " -> " << Name(destKind);
}

// Pairs each of the eight kinds with all eight, itself included, which gives 64 cases.
std::vector<ConversionCase> AllPairs() {
    const Kind kinds[] = {Kind::kMonoDdb, Kind::kColorDdb, Kind::kDib1, Kind::kDib4,
                          Kind::kDib8,    Kind::kDib16,    Kind::kDib24, Kind::kDib32};
    std::vector<ConversionCase> cases;
    for (Kind s : kinds)
        for (Kind d : kinds) cases.push_back({s, d});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllDepths, ConversionTest, ::testing::ValuesIn(AllPairs()),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so other
                             // characters are replaced: "mono DDB" to "1-bit DIB" becomes
                             // mono_DDB_to_1_bit_DIB.
                             std::string n = std::string(Name(info.param.source)) + "_to_" + Name(info.param.dest);
                             // isalnum is undefined for negative values other than EOF, hence the
                             // cast to unsigned char.
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

// Raster operations combine pixel values: packed colours for direct colour,
// colour-table indices for indexed bitmaps, bits for monochrome ones.
struct RopCase {
    const char* name;
    DWORD rop;
    // Models the operation on a full 32-bit value, so a complement also sets bits above the pixel.
    // Callers must mask the result to the pixel width before comparing.
    std::function<DWORD(DWORD p, DWORD s, DWORD d)> expect;
};

// The three raster operation tests run through this table, so a new entry is checked for direct
// colour, indices and monochrome bits alike. For SRCERASE, source 0x35 and destination 0x5C give
// 0x35 & 0xA3 = 0x21.
const RopCase kRops[] = {
    {"SRCCOPY", SRCCOPY, [](DWORD, DWORD s, DWORD) { return s; }},
    {"NOTSRCCOPY", NOTSRCCOPY, [](DWORD, DWORD s, DWORD) { return ~s; }},
    {"SRCAND", SRCAND, [](DWORD, DWORD s, DWORD d) { return s & d; }},
    {"SRCPAINT", SRCPAINT, [](DWORD, DWORD s, DWORD d) { return s | d; }},
    {"SRCINVERT", SRCINVERT, [](DWORD, DWORD s, DWORD d) { return s ^ d; }},
    {"SRCERASE", SRCERASE, [](DWORD, DWORD s, DWORD d) { return s & ~d; }},
    {"unchanged", 0x00AA0029, [](DWORD, DWORD, DWORD d) { return d; }},
    {"DSTINVERT", DSTINVERT, [](DWORD, DWORD, DWORD d) { return ~d; }},
    {"PATCOPY", PATCOPY, [](DWORD p, DWORD, DWORD) { return p; }},
    {"PATINVERT", PATINVERT, [](DWORD p, DWORD, DWORD d) { return p ^ d; }},
    {"MERGECOPY", MERGECOPY, [](DWORD p, DWORD s, DWORD) { return p & s; }},
    {"BLACKNESS", BLACKNESS, [](DWORD, DWORD, DWORD) { return 0u; }},
    {"WHITENESS", WHITENESS, [](DWORD, DWORD, DWORD) { return ~0u; }},
};

// Raw pixel value x of row 0 of a bottom-up DIB of height 1.
DWORD RawValue(HBITMAP bitmap, int x) {
    // GetObject fills a DIBSECTION only for a DIB section, which also supplies the address of the
    // pixels. The size check catches another kind of bitmap.
    DIBSECTION ds{};
    EXPECT_EQ(GetObject(bitmap, sizeof ds, &ds), static_cast<int>(sizeof ds));
    const auto* p = static_cast<const BYTE*>(ds.dsBm.bmBits);
    switch (ds.dsBm.bmBitsPixel) {
        case 8: return p[x];
        // Assembled from three bytes, blue lowest, because a four-byte read would run into the
        // next pixel or past the row.
        case 24: return p[3 * x] | (p[3 * x + 1] << 8) | (p[3 * x + 2] << 16);
        // Meant for 32-bit pixels; any other depth not listed above would also be read as four
        // bytes. memcpy avoids alignment and aliasing trouble.
        default: {
            DWORD v;
            std::memcpy(&v, p + 4 * x, 4);
            return v;
        }
    }
}

TEST(RasterOperation, CombinesDirectColourChannels) {
    // Pixel pairs (source, destination) chosen so that every bit pattern of the three operands occurs.
    const COLORREF src[] = {RGB(0x12, 0x34, 0x56), RGB(0xF0, 0x0F, 0xCC)};
    const COLORREF dst[] = {RGB(0x0F, 0x0F, 0x0F), RGB(0xAA, 0x55, 0xA5)};
    const COLORREF pattern = RGB(0x3C, 0xC3, 0x99);
    for (int bits : {24, 32}) {
        for (const RopCase& c : kRops) {
            // Both surfaces are rebuilt for each operation, because the blit overwrites the
            // destination that the next expectation starts from.
            Surface source(MakeDib(bits, 2, 1, {}));
            Surface dest(MakeDib(bits, 2, 1, {}));
            source.Fill({src[0], src[1]});
            dest.Fill({dst[0], dst[1]});
            HBRUSH brush = CreateSolidBrush(pattern);
            HBRUSH old = SelectObject(dest.dc, brush);
            ASSERT_TRUE(BitBlt(dest.dc, 0, 0, 2, 1, source.dc, 0, 0, c.rop));
            // The brush must be out of the DC before it is deleted.
            SelectObject(dest.dc, old);
            DeleteObject(brush);
            // Values are BGR-packed in the pixel memory: 0x00RRGGBB.
            auto packed = [](COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); };
            for (int x = 0; x < 2; ++x)
                EXPECT_EQ(RawValue(dest.bitmap, x) & 0xFFFFFF,
                          c.expect(packed(pattern), packed(src[x]), packed(dst[x])) & 0xFFFFFF)
                    << c.name << " at " << x << ", " << bits << " bits";
        }
    }
}

TEST(RasterOperation, CombinesIndicesOfIndexedBitmaps) {
    // Indices into a 256-entry grey table, so every index is a distinct colour.
    std::vector<COLORREF> greys;
    // Index and grey level are equal, so SetPixel with greys[0x35] stores index 0x35 exactly.
    for (int i = 0; i < 256; ++i) greys.push_back(RGB(i, i, i));
    const BYTE src[] = {0x35, 0xCA};
    const BYTE dst[] = {0x5C, 0x0F};
    const BYTE pattern = 0x99;
    for (const RopCase& c : kRops) {
        // Source and destination share one table, so indices pass through the blit without being
        // remapped and the result shows the operation alone. SRCINVERT of 0x35 and 0x5C gives
        // 0x69.
        Surface source(MakeDib(8, 2, 1, greys));
        Surface dest(MakeDib(8, 2, 1, greys));
        source.Fill({greys[src[0]], greys[src[1]]});
        dest.Fill({greys[dst[0]], greys[dst[1]]});
        // The brush is given as a colour; in this table its match is index 0x99, the pattern value
        // the expectation uses.
        HBRUSH brush = CreateSolidBrush(greys[pattern]);
        HBRUSH old = SelectObject(dest.dc, brush);
        ASSERT_TRUE(BitBlt(dest.dc, 0, 0, 2, 1, source.dc, 0, 0, c.rop));
        SelectObject(dest.dc, old);
        DeleteObject(brush);
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(RawValue(dest.bitmap, x), c.expect(pattern, src[x], dst[x]) & 0xFF) << c.name << " at " << x;
    }
}

TEST(RasterOperation, CombinesMonochromeBits) {
    // All four (source, destination) bit pairs in one row; the pattern is white (1).
    for (const RopCase& c : kRops) {
        Surface source(Kind::kMonoDdb, 4, 1);
        Surface dest(Kind::kMonoDdb, 4, 1);
        source.Fill({kBlack, kBlack, kWhite, kWhite});
        dest.Fill({kBlack, kWhite, kBlack, kWhite});
        // A stock brush belongs to the system, so it is deselected afterwards but not deleted.
        HBRUSH old = SelectObject(dest.dc, HandleCast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        ASSERT_TRUE(BitBlt(dest.dc, 0, 0, 4, 1, source.dc, 0, 0, c.rop));
        SelectObject(dest.dc, old);
        // These repeat the two filled rows as bits, black 0 and white 1. SRCERASE, for example,
        // yields 0 0 1 0. The & 1 below removes the upper bits that a complement sets.
        const DWORD s[] = {0, 0, 1, 1};
        const DWORD d[] = {0, 1, 0, 1};
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(GetPixel(dest.dc, x, 0), (c.expect(1, s[x], d[x]) & 1) ? kWhite : kBlack) << c.name << " at " << x;
    }
}

// Mask bits: 1 1 0 0 / 0 1 0 1 in a 4 x 2 monochrome bitmap (rows padded to 16 bits).
const BYTE kMaskBits[] = {0xC0, 0x00, 0x50, 0x00};

TEST(MaskBlt, AppliesForeWhereTheMaskIsSetAndBackElsewhere) {
    struct Case {
        // The low 24 bits hold the operation for mask bits of 1, and the top byte selects the one
        // for mask bits of 0. In 0xCCAA0029 the low part keeps the destination and 0xCC copies the
        // source.
        DWORD rop4;
        COLORREF fore;  // result where the mask bit is 1
        COLORREF back;  // result where it is 0
    } cases[] = {
        {0xCCAA0029, kYellow, kRed},               // transparent where 1: destination kept, source elsewhere
        {MAKEROP4(SRCCOPY, 0x00AA0029), kRed, kYellow},
        {MAKEROP4(BLACKNESS, WHITENESS), kBlack, kWhite},
    };
    for (const Case& c : cases) {
        // Source all red and destination all yellow, so the colour of a result pixel tells which
        // operation reached it.
        Surface source(Kind::kDib32, 4, 2);
        Surface dest(Kind::kDib32, 4, 2);
        for (int y = 0; y < 2; ++y) {
            source.Fill({kRed, kRed, kRed, kRed}, y);
            dest.Fill({kYellow, kYellow, kYellow, kYellow}, y);
        }
        HBITMAP mask = CreateBitmap(4, 2, 1, 1, kMaskBits);
        ASSERT_TRUE(MaskBlt(dest.dc, 0, 0, 4, 2, source.dc, 0, 0, mask, 0, 0, c.rop4));
        // The mask bytes written out: 0xC0 starts with bits 1100 and 0x50 with 0101; the second
        // byte of each row is padding.
        const bool bits[2][4] = {{true, true, false, false}, {false, true, false, true}};
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(GetPixel(dest.dc, x, y), bits[y][x] ? c.fore : c.back) << std::hex << c.rop4 << " " << x << "," << y;
        DeleteObject(mask);
    }
}

// The mask must be monochrome. The call and the operation code are otherwise valid, so the 32-bit
// mask is what makes it fail.
TEST(MaskBlt, RefusesAColourMask) {
    Surface source(Kind::kDib32, 2, 2);
    Surface dest(Kind::kDib32, 2, 2);
    HBITMAP colour = CreateBitmap(2, 2, 1, 32, nullptr);
    EXPECT_FALSE(MaskBlt(dest.dc, 0, 0, 2, 2, source.dc, 0, 0, colour, 0, 0, 0xCCAA0029));
    DeleteObject(colour);
}

// The frame drawing's mask-and-paint sequence, done with these calls: a
// colour source, a mask DC holding the monochrome mask (1 = transparent).
void MaskAndPaint(HDC dest, int x, int y, int w, int h, HDC source, int sw, int sh, HDC maskDC) {
    HDC imageDC = CreateCompatibleDC(dest);
    // Made compatible with dest and not with imageDC: a new memory DC holds a monochrome bitmap,
    // and a bitmap compatible with it would lose the colours.
    HBITMAP image = CreateCompatibleBitmap(dest, sw, sh);
    HBITMAP oldImage = SelectObject(imageDC, image);
    HDC inverseDC = CreateCompatibleDC(dest);
    HBITMAP inverse = CreateBitmap(sw, sh, 1, 1, nullptr);
    HBITMAP oldInverse = SelectObject(inverseDC, inverse);
    // The inverted mask has 1 where the source is opaque.
    BitBlt(inverseDC, 0, 0, sw, sh, maskDC, 0, 0, NOTSRCCOPY);
    // A new DC has black text and a white background, so the expansion to colour gives white for
    // opaque pixels and black for transparent ones.
    BitBlt(imageDC, 0, 0, sw, sh, inverseDC, 0, 0, SRCCOPY);
    // AND with white keeps the source colour and AND with black clears it, leaving an image that
    // is black wherever it is transparent.
    BitBlt(imageDC, 0, 0, sw, sh, source, 0, 0, SRCAND);
    SelectObject(inverseDC, oldInverse);
    DeleteObject(inverse);
    DeleteDC(inverseDC);
    // The mask is about to be expanded with dest's colours: 0 must become black and 1 white,
    // whatever the caller had set. The old values are kept for restoring.
    const COLORREF text = SetTextColor(dest, 0);
    const COLORREF back = SetBkColor(dest, 0x00FFFFFF);
    // First punches the hole: transparent pixels are ANDed with white and stay, opaque ones become
    // black. The OR that follows adds the image into the black pixels and adds 0 to the others.
    // Both calls need the same rectangles, and the order matters, since ORing first would mix the
    // image with the old backdrop.
    StretchBlt(dest, x, y, w, h, maskDC, 0, 0, sw, sh, SRCAND);
    StretchBlt(dest, x, y, w, h, imageDC, 0, 0, sw, sh, SRCPAINT);
    SetTextColor(dest, text);
    SetBkColor(dest, back);
    SelectObject(imageDC, oldImage);
    DeleteObject(image);
    DeleteDC(imageDC);
}

TEST(MaskAndPaint, TransparentPixelsKeepTheDestinationAtEqualAndDoubledSize) {
    const COLORREF sourceRows[2][4] = {{kRed, kBlue, kGreen, kWhite}, {kBlack, kYellow, kRed, kBlue}};
    const bool transparent[2][4] = {{true, true, false, false}, {false, true, false, true}};
    const COLORREF backdrop = RGB(0x40, 0x80, 0xC0);
    for (int scale : {1, 2}) {
        for (Kind destKind : {Kind::kDib32, Kind::kDib24, Kind::kColorDdb}) {
            Surface source(MakeDib(8, 4, 2, kTable8));
            for (int y = 0; y < 2; ++y) source.Fill({sourceRows[y][0], sourceRows[y][1], sourceRows[y][2], sourceRows[y][3]}, y);
            // One pixel larger on each side than the drawn area, so writing outside the rectangle
            // is caught.
            Surface dest(destKind, 4 * scale + 2, 2 * scale + 2);
            HBRUSH fill = CreateSolidBrush(backdrop);
            RECT all{0, 0, 4 * scale + 2, 2 * scale + 2};
            FillRect(dest.dc, &all, fill);
            DeleteObject(fill);
            // Colours that would tint the result if the mask were expanded with them. They are
            // checked again at the end to prove that the drawing restores them.
            SetTextColor(dest.dc, kGreen);
            SetBkColor(dest.dc, kRed);
            HDC maskDC = CreateCompatibleDC(nullptr);
            HBITMAP mask = CreateBitmap(4, 2, 1, 1, kMaskBits);
            HBITMAP oldMask = SelectObject(maskDC, mask);
            MaskAndPaint(dest.dc, 1, 1, 4 * scale, 2 * scale, source.dc, 4, 2, maskDC);
            for (int y = 0; y < 2 * scale + 2; ++y) {
                for (int x = 0; x < 4 * scale + 2; ++x) {
                    const bool inside = x >= 1 && y >= 1 && x < 1 + 4 * scale && y < 1 + 2 * scale;
                    COLORREF want = backdrop;
                    if (inside) {
                        // Maps a destination pixel back to its source pixel. At scale 2, x = 4
                        // gives (4 - 1) / 2 = 1, the second source column.
                        const int sx = (x - 1) / scale, sy = (y - 1) / scale;
                        if (!transparent[sy][sx]) want = sourceRows[sy][sx];
                    }
                    EXPECT_EQ(GetPixel(dest.dc, x, y), want) << "scale " << scale << " at " << x << "," << y;
                }
            }
            EXPECT_EQ(GetTextColor(dest.dc), kGreen);
            EXPECT_EQ(GetBkColor(dest.dc), kRed);
            SelectObject(maskDC, oldMask);
            DeleteObject(mask);
            DeleteDC(maskDC);
        }
    }
}

TEST(StretchBlt, SamplesTheNearestPixelAndMirrors) {
    // Source 3 x 2: A B C / D E F.
    const COLORREF a = RGB(1, 0, 0), b = RGB(2, 0, 0), c = RGB(3, 0, 0), d = RGB(4, 0, 0), e = RGB(5, 0, 0),
                   f = RGB(6, 0, 0);
    struct Case {
        const char* name;
        // A negative width or height runs left or up from the start: x = 2 with w = -3 covers
        // columns 2, 1, 0, so A lands in column 2 and the row reads C B A. Negative source extents
        // work likewise.
        int x, y, w, h;  // destination extents
        int sx, sy, sw, sh;
        // Untouched pixels read as 0 because the memory of a new DIB section starts out zeroed. In
        // "halve", sampling at pixel centres gives columns 0.5 * 3 / 2 = 0.75 and 1.5 * 3 / 2 =
        // 2.25 and row 0.5 * 2 = 1, hence D and F. "clipped" starts at (4, 3), so just A and B
        // fit.
        std::vector<std::vector<COLORREF>> expected;  // 6 x 4 destination, 0 = untouched
    } cases[] = {
        {"copy", 0, 0, 3, 2, 0, 0, 3, 2, {{a, b, c, 0, 0, 0}, {d, e, f, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}},
        {"double", 0, 0, 6, 4, 0, 0, 3, 2, {{a, a, b, b, c, c}, {a, a, b, b, c, c}, {d, d, e, e, f, f}, {d, d, e, e, f, f}}},
        {"mirror x", 2, 0, -3, 2, 0, 0, 3, 2, {{c, b, a, 0, 0, 0}, {f, e, d, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}},
        {"mirror y", 0, 1, 3, -2, 0, 0, 3, 2, {{d, e, f, 0, 0, 0}, {a, b, c, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}},
        {"mirrored source", 0, 0, 3, 2, 2, 1, -3, -2, {{f, e, d, 0, 0, 0}, {c, b, a, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}},
        {"halve", 0, 0, 2, 1, 0, 0, 3, 2, {{d, f, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}},
        {"clipped", 4, 3, 3, 2, 0, 0, 3, 2, {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, a, b}}},
    };
    for (const Case& k : cases) {
        Surface source(Kind::kDib32, 3, 2);
        source.Fill({a, b, c}, 0);
        source.Fill({d, e, f}, 1);
        Surface dest(Kind::kDib32, 6, 4);
        ASSERT_TRUE(StretchBlt(dest.dc, k.x, k.y, k.w, k.h, source.dc, k.sx, k.sy, k.sw, k.sh, SRCCOPY));
        for (int y = 0; y < 4; ++y) EXPECT_EQ(dest.Row(6, y), k.expected[static_cast<size_t>(y)]) << k.name << " row " << y;
    }
}

TEST(PatBlt, FillsWithTheSelectedBrushAndANullBrushPaintsNothing) {
    Surface dest(Kind::kDib24, 3, 1);
    dest.Fill({kWhite, kWhite, kWhite});
    HBRUSH red = CreateSolidBrush(kRed);
    HBRUSH old = SelectObject(dest.dc, red);
    // Starts at column 1 so that the white pixel at column 0 proves the rectangle is respected.
    ASSERT_TRUE(PatBlt(dest.dc, 1, 0, 2, 1, PATCOPY));
    EXPECT_EQ(dest.Row(3), (std::vector<COLORREF>{kWhite, kRed, kRed}));
    // Selecting the null brush also releases the red one. The fill then succeeds but leaves the
    // row as it was.
    SelectObject(dest.dc, HandleCast<HBRUSH>(GetStockObject(NULL_BRUSH)));
    ASSERT_TRUE(PatBlt(dest.dc, 0, 0, 3, 1, PATCOPY));
    EXPECT_EQ(dest.Row(3), (std::vector<COLORREF>{kWhite, kRed, kRed}));
    EXPECT_FALSE(PatBlt(dest.dc, 0, 0, 3, 1, SRCCOPY)) << "a source operation needs a source";
    // Right and bottom are exclusive, so this covers the single pixel at (0, 0).
    RECT r{0, 0, 1, 1};
    HBRUSH blue = CreateSolidBrush(kBlue);
    // FillRect paints with the brush it is given, even though the null brush is still selected.
    EXPECT_TRUE(FillRect(dest.dc, &r, blue));
    EXPECT_EQ(dest.Row(3), (std::vector<COLORREF>{kBlue, kRed, kRed}));
    SelectObject(dest.dc, old);
    DeleteObject(red);
    DeleteObject(blue);
}
}  // namespace
