// TMetafile and its recorder: bounds, replay at 1:1 and scaled, untouched
// uncovered pixels, copies, the stored form and its hostile variants.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Icon.h"
#include "platform/vcl/Metafile.h"
#include "platform/vcl/MetafileCanvas.h"
#include "platform/vcl/Picture.h"

using namespace korvane::win;

namespace {
using Bytes = std::vector<BYTE>;

// What lay on the canvas before: a colour of its own at every pixel, none of them recorded colours.
TColor Background(int x, int y) { return static_cast<TColor>(RGB(BYTE(10 + 9 * x), BYTE(12 + 11 * y), 99)); }

// A 24-bit bitmap filled with the background pattern, or one colour.
void Prepare(TBitmap& b, int width, int height, TColor fill = clNone) {
    // Both calls come before the pixels are written, so a bitmap used again takes the new size and
    // every pixel of it is overwritten; nothing drawn in an earlier step can satisfy a later
    // check.
    b.SetPixelFormat(pf24bit);
    b.SetSize(width, height);
    // clNone stands for "no fill given" and selects the pattern. The pattern's blue part is 99 at
    // every pixel, while the colours of kLetters have only 0 or 255 there, so an untouched pixel
    // cannot pass for a recorded one.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) b.Canvas()->SetPixels(x, y, fill == clNone ? Background(x, y) : fill);
}

// Each character of a row names the colour expected there; '.' keeps the background.
const std::map<char, TColor> kLetters = {{'R', clRed}, {'L', clLime}, {'B', clBlue}, {'E', clYellow},
                                         {'A', clAqua}, {'F', clFuchsia}, {'W', clWhite}, {'K', clBlack}};

// Compares every pixel of b, not only those under the art: the art's top left corner lies at (dx,
// dy), and whatever falls outside it must still show Background. That works only on a bitmap
// Prepare filled with the pattern. The art needs at least one row, and its rows must be equally
// long, since the first one gives the width.
void ExpectArt(TBitmap& b, const std::vector<std::string>& art, int dx, int dy, const std::string& what) {
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            // Bitmap coordinates become art coordinates: with dx = 2 and dy = 1, pixel (2, 1) is
            // checked against art[0][0], and pixel (1, 1) gives ax = -1, which is outside and
            // keeps the '.'.
            const int ax = x - dx, ay = y - dy;
            char letter = '.';
            if (ay >= 0 && ay < static_cast<int>(art.size()) && ax >= 0 && ax < static_cast<int>(art[0].size()))
                letter = art[static_cast<size_t>(ay)][static_cast<size_t>(ax)];
            // at() throws on a letter that is not in the table, so a typing error in the art fails
            // the test instead of comparing with some default colour.
            const TColor expected = letter == '.' ? Background(x, y) : kLetters.at(letter);
            EXPECT_EQ(b.Canvas()->Pixels(x, y), expected) << what << " at " << x << "," << y << " ('" << letter << "')";
        }
}

// A 2 x 1 bitmap: aqua, fuchsia.
void TwoPixels(TBitmap& b) {
    b.SetPixelFormat(pf24bit);
    b.SetSize(2, 1);
    b.Canvas()->SetPixels(0, 0, clAqua);
    b.Canvas()->SetPixels(1, 0, clFuchsia);
}

// Records the picture of kArt: a rectangle, a triangle, an ellipse with a
// pixel over it, and a bitmap.
void RecordPicture(TMetafile& m) {
    // Appends five records to whatever m already holds: fill, polygon, ellipse, pixel, bitmap.
    // Other tests rely on this count and order, and RejectsBadDataAndKeepsWhatItHad also computes
    // byte offsets from the first two. The ellipse reaches x = 6 and y = 4, which gives an empty
    // metafile bounds of 6 x 4.
    TMetafileCanvas c(&m);
    c.Brush()->SetColor(clRed);
    c.FillRect(Rect(0, 0, 2, 2));
    c.Brush()->SetColor(clLime);
    c.Polygon({{2, 0}, {5, 0}, {2, 3}});
    c.Brush()->SetColor(clYellow);
    c.Ellipse(3, 2, 6, 4);
    // Has to follow the ellipse, which covers the same place: replay in recorded order leaves the
    // corner of kArt 'B' and not 'E'.
    c.SetPixels(5, 3, clBlue);
    TBitmap b;
    TwoPixels(b);
    c.Draw(0, 3, &b);
}
// What a 1:1 replay of RecordPicture shows. Right and bottom edges are exclusive: the triangle
// from (2, 0) to (5, 0) and (2, 3) colours two pixels of the first row, one of the second and none
// of the third.
const std::vector<std::string> kArt = {
    "RRLL..",  //
    "RRL...",  //
    "...EEE",  //
    "AF.EEB",
};

TEST(Metafile, ANewOneIsEmptyAndRecordingGrowsTheBounds) {
    TMetafile m;
    EXPECT_TRUE(m.Empty());
    EXPECT_EQ(m.Width(), 0);
    EXPECT_EQ(m.Height(), 0);
    EXPECT_TRUE(m.GetTransparent());
    EXPECT_FALSE(m.Modified());
    int changes = 0;
    // Set before the first record, so that the count below shows one notification for each of the
    // three records.
    m.OnChange = [&](TObject*) { ++changes; };
    TMetafileCanvas c(&m);
    c.Brush()->SetColor(clRed);
    c.FillRect(Rect(1, 1, 4, 3));
    // The bounds run from the origin to the right and bottom edges of what is recorded: Rect(1, 1,
    // 4, 3) is 3 x 2 in itself but makes the metafile 4 x 3.
    EXPECT_EQ(m.Width(), 4);
    EXPECT_EQ(m.Height(), 3);
    c.SetPixels(6, 0, clBlue);
    c.Polygon({{0, 0}, {2, 5}, {0, 5}});
    // The pixel at x = 6 takes up column 6 and so widens the bounds to 7. The polygon's lowest
    // point, y = 5, is an edge and makes the height 5, not 6.
    EXPECT_EQ(m.Width(), 7);
    EXPECT_EQ(m.Height(), 5);
    EXPECT_EQ(m.RecordCount(), 3);
    EXPECT_EQ(changes, 3);
    EXPECT_FALSE(m.Empty());

    // What cannot show records nothing.
    c.SetPixels(-1, 0, clBlue);
    // The limit itself is already one row too far for a pixel, because its bottom edge would lie
    // at the limit plus one.
    c.SetPixels(0, kMaxMetafileExtent, clBlue);
    c.Polygon({{0, 0}, {9, 9}});
    c.Draw(0, 0, nullptr);
    TBitmap empty;
    c.Draw(0, 0, &empty);
    // The brush is cleared only now: the two-point polygon above was tried with a solid brush, so
    // it was dropped for its points and not for its brush.
    c.Brush()->SetStyle(bsClear);
    c.FillRect(Rect(0, 0, 20, 20));
    c.Ellipse(0, 0, 20, 20);
    EXPECT_EQ(m.RecordCount(), 3);
    EXPECT_EQ(m.Width(), 7);

    // The bounds may be set smaller than the recorded area; they are kept apart from the records.
    m.SetWidth(3);
    EXPECT_EQ(m.Width(), 3);
    // The nearest values on either side of the permitted range, 0 to kMaxMetafileExtent.
    for (int32_t bad : {-1, kMaxMetafileExtent + 1}) {
        try {
            m.SetHeight(bad);
            ADD_FAILURE() << bad;
        } catch (const EInvalidGraphicOperation& e) {
            EXPECT_EQ(e.Message(), SInvalidMetafileSize);
        }
    }
    // One zero side is enough for Empty, although the width is still 3 and Clear has not run yet.
    m.SetHeight(0);
    EXPECT_TRUE(m.Empty());
    m.Clear();
    EXPECT_EQ(m.RecordCount(), 0);
    EXPECT_EQ(m.Width(), 0);
}

TEST(Metafile, ReplaysAtOneToOneAndLeavesWhatNoRecordCoversAsItWas) {
    TMetafile m;
    RecordPicture(m);
    EXPECT_EQ(m.Width(), 6);
    EXPECT_EQ(m.Height(), 4);
    TBitmap target;
    // The 9 x 7 target leaves a margin on all four sides of the 6 x 4 picture drawn at (2, 1), so
    // drawing too far in any direction shows up.
    Prepare(target, 9, 7);
    target.Canvas()->Draw(2, 1, &m);
    ExpectArt(target, kArt, 2, 1, "1:1");
}

TEST(Metafile, ReplaysScaledIntoTheRectangle) {
    TMetafile m;
    RecordPicture(m);
    TBitmap target;
    Prepare(target, 13, 9);
    // The rectangle is 12 x 8 for a picture of 6 x 4, a scale of exactly 2: a recorded point (x,
    // y) lands at (1 + 2x, 1 + 2y).
    target.Canvas()->StretchDraw(Rect(1, 1, 13, 9), &m);
    // Rectangles, pixels and bitmaps cover their whole scaled areas.
    const std::vector<std::string> doubled = {
        "RRRR........",  //
        "RRRR........",  //
        "RRRR........",  //
        "RRRR........",  //
        "............",  //
        "............",  //
        "AAFF......BB",  //
        "AAFF......BB",
    };
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x) {
            const char letter = doubled[static_cast<size_t>(y)][static_cast<size_t>(x)];
            // A '.' here does not mean background as it does in ExpectArt. It marks pixels left to
            // the second comparison, where the triangle or the ellipse may show.
            if (letter != '.') {
                EXPECT_EQ(target.Canvas()->Pixels(x + 1, y + 1), kLetters.at(letter)) << x << "," << y;
            }
        }
    // Elsewhere the shapes are those of the GDI at the mapped coordinates.
    TBitmap direct;
    // Starts from the same pattern as target, so pixels that neither shape covers compare equal as
    // well.
    Prepare(direct, 13, 9);
    {
        HDC dc = direct.Canvas()->Handle();
        // Without the null pen the GDI would outline the shapes with the current pen, while the
        // recorded ones are expected to be filled areas only.
        HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
        HBRUSH lime = CreateSolidBrush(ColorToRGB(clLime));
        HGDIOBJ oldBrush = SelectObject(dc, HandleCast<HGDIOBJ>(lime));
        // The recorded triangle (2, 0), (5, 0), (2, 3) under the mapping 1 + 2x, 1 + 2y. The
        // ellipse below is mapped the same way, from (3, 2, 6, 4) to (7, 5, 13, 9).
        const POINT triangle[] = {{5, 1}, {11, 1}, {5, 7}};
        Polygon(dc, triangle, 3);
        HBRUSH yellow = CreateSolidBrush(ColorToRGB(clYellow));
        // The returned brush is lime, which is still held in its own variable; oldBrush must keep
        // the canvas's original brush for the restore.
        SelectObject(dc, HandleCast<HGDIOBJ>(yellow));
        Ellipse(dc, 7, 5, 13, 9);
        // The original objects go back in before the brushes are deleted, because a GDI object
        // must not be deleted while it is selected into a device context.
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        DeleteObject(lime);
        DeleteObject(yellow);
    }
    for (int y = 1; y < 9; ++y)
        for (int x = 1; x < 13; ++x)
            if (doubled[static_cast<size_t>(y - 1)][static_cast<size_t>(x - 1)] == '.') {
                EXPECT_EQ(target.Canvas()->Pixels(x, y), direct.Canvas()->Pixels(x, y)) << x << "," << y;
            }

    // At a scale of 7/3 neighbouring pixels still tile the row: no gaps, no overlaps.
    TMetafile row;
    {
        TMetafileCanvas c(&row);
        c.SetPixels(0, 0, clRed);
        c.SetPixels(1, 0, clLime);
        c.SetPixels(2, 0, clBlue);
    }
    TBitmap strip;
    Prepare(strip, 7, 1);
    // Pixel edges at 0, 7/3, 14/3 and 7 round down to 0, 2, 4 and 7, so the three pixels get
    // widths of 2, 2 and 3. Each one ends where the next begins because both use the same rounded
    // edge.
    strip.Canvas()->StretchDraw(Rect(0, 0, 7, 1), &row);
    ExpectArt(strip, {"RRLLBBB"}, 0, 0, "7/3");
    // Corners in the other order draw the same, upright.
    Prepare(strip, 7, 1);
    strip.Canvas()->StretchDraw(Rect(7, 1, 0, 0), &row);
    ExpectArt(strip, {"RRLLBBB"}, 0, 0, "reversed corners");
}

TEST(Metafile, DrawingOnWhiteAndOnBlackTellsTheUncoveredArea) {
    // The way the GIF import finds a metafile's transparency: XOR of the two renderings.
    TMetafile m;
    RecordPicture(m);
    {
        // A transparent bitmap keeps its transparent pixels uncovered too.
        TBitmap b;
        TwoPixels(b);
        b.SetTransparentColor(clFuchsia);
        b.SetTransparent(true);
        TMetafileCanvas c(&m);
        // Lies beside the triangle in the top row: aqua covers (4, 0), while the transparent
        // fuchsia must leave (5, 0) uncovered.
        c.Draw(4, 0, &b);
    }
    TBitmap white, black;
    Prepare(white, 6, 4, clWhite);
    Prepare(black, 6, 4, clBlack);
    white.Canvas()->Draw(0, 0, &m);
    black.Canvas()->Draw(0, 0, &m);
    // A covered pixel has the same colour in both renderings and XORs to black; an uncovered one
    // is white in one and black in the other and XORs to white.
    BitBlt(white.Canvas()->Handle(), 0, 0, 6, 4, black.Canvas()->Handle(), 0, 0, SRCINVERT);
    // 'K' marks an uncovered pixel here, which is expected to be white after the XOR; it is not
    // the black of kLetters.
    const std::vector<std::string> uncovered = {".....K", "...KKK", "KKK...", "..K..."};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(white.Canvas()->Pixels(x, y), uncovered[static_cast<size_t>(y)][static_cast<size_t>(x)] == 'K' ? clWhite : clBlack)
                << x << "," << y;
}

TEST(Metafile, ReplayIsClippedToTheRectangleAndTheSurface) {
    TMetafile m;
    RecordPicture(m);
    m.SetWidth(3);  // the records right of x = 3 lie outside the bounds now
    m.SetHeight(2);
    TBitmap target;
    Prepare(target, 6, 4);
    target.Canvas()->Draw(1, 1, &m);
    // Narrower bounds cut the picture off rather than squeeze it: the scale stays 1:1 and only the
    // top left 3 x 2 pixels of kArt appear.
    ExpectArt(target, {"RRL", "RRL"}, 1, 1, "bounds");
    // Partly off the surface.
    Prepare(target, 6, 4);
    // Setting the old bounds again brings the hidden part back, since shrinking them did not
    // remove any record.
    m.SetWidth(6);
    m.SetHeight(4);
    // The first two columns and the first row of kArt fall off the surface, so its "RRL..."
    // appears at the top as "L...".
    target.Canvas()->Draw(-2, -1, &m);
    ExpectArt(target, {"L...", ".EEE", ".EEB"}, 0, 0, "off the surface");
}

TEST(Metafile, RecordsAndAssignCopyTheirGraphics) {
    TMetafile m;
    TBitmap b;
    TwoPixels(b);
    {
        TMetafileCanvas c(&m);
        c.Draw(0, 0, &b);
    }
    b.Canvas()->SetPixels(0, 0, clBlack);  // the record holds its own copy
    TMetafile copy;
    copy.Assign(&m);
    // Clearing the source after the Assign shows that the copy does not depend on the source's
    // records.
    m.Clear();
    EXPECT_EQ(copy.RecordCount(), 1);
    TBitmap target;
    Prepare(target, 2, 1);
    target.Canvas()->Draw(0, 0, &copy);
    ExpectArt(target, {"AF"}, 0, 0, "copy");
    copy.Assign(nullptr);
    EXPECT_TRUE(copy.Empty());
    EXPECT_THROW(copy.Assign(&b), EConvertError);

    // Metafiles nest as deep as a reader takes them, and no deeper.
    TMetafile nested;
    RecordPicture(nested);
    // A picture without metafiles inside has a nesting of 1 and each turn wraps it once more, so
    // kMaxMetafileNesting - 1 turns reach the limit exactly.
    for (int depth = 1; depth < kMaxMetafileNesting; ++depth) {
        TMetafile outer;
        TMetafileCanvas(&outer).Draw(0, 0, &nested);
        // Assign copies, so nested stays valid when outer goes out of scope at the end of the
        // turn.
        nested.Assign(&outer);
    }
    EXPECT_EQ(nested.Nesting(), kMaxMetafileNesting);
    TMetafile tooDeep;
    TMetafileCanvas c(&tooDeep);
    try {
        // The recorder refuses the level that a reader would refuse, so a metafile that can be
        // recorded can also be loaded again.
        c.Draw(0, 0, &nested);
        ADD_FAILURE() << "nested too deeply";
    } catch (const EInvalidGraphicOperation& e) {
        EXPECT_EQ(e.Message(), SMetafileTooDeep);
    }
    TMemoryStream stream;
    nested.SaveToStream(&stream);
    // Saving leaves the position behind the data; loading starts at the current position and would
    // find nothing there.
    stream.SetPosition(0);
    TMetafile loaded;
    loaded.LoadFromStream(&stream);
    Prepare(target, 9, 7);
    target.Canvas()->Draw(2, 1, &loaded);
    ExpectArt(target, kArt, 2, 1, "nested sixteen deep");
}

Bytes Saved(TMetafile& m) {
    TMemoryStream stream;
    m.SaveToStream(&stream);
    return Bytes(stream.Memory(), stream.Memory() + stream.Size());
}

void LoadBytes(TMetafile& m, const Bytes& bytes) {
    TMemoryStream stream;
    // An empty vector may return a null data pointer, so nothing is written and the metafile loads
    // from an empty stream.
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.SetPosition(0);
    m.LoadFromStream(&stream);
}

void U32(Bytes& b, uint32_t v) {
    // Lowest byte first whatever the machine's byte order: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
}

// The stored form's header: signature, version 1, reserved, bounds, record count.
Bytes Header(int32_t width, int32_t height, uint32_t count) {
    // Twenty bytes in all: the version at offset 4, three reserved bytes from 5, the width at 8,
    // the height at 12 and the count at 16. The mutations below change bytes by these offsets.
    Bytes b = {'K', 'V', 'M', 'F', 1, 0, 0, 0};
    U32(b, static_cast<uint32_t>(width));
    U32(b, static_cast<uint32_t>(height));
    U32(b, count);
    return b;
}

// A graphic record of a metafile (its stored form) at (0, 0, 1, 1).
Bytes GraphicRecord(const std::string& name, const Bytes& data) {
    // Kind 5, four 32-bit coordinates, the class name behind a one-byte length, then the data
    // behind a 32-bit length. With empty data the record therefore ends in the four bytes of that
    // length.
    Bytes b = {5};
    for (uint32_t v : {0u, 0u, 1u, 1u}) U32(b, v);
    b.push_back(static_cast<BYTE>(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    U32(b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// A 1 x 1 metafile of one red pixel inside depth - 1 metafiles.
Bytes Nested(int depth) {
    Bytes m = Header(1, 1, 1);
    const Bytes pixel = {4, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0};  // (0, 0), red
    m.insert(m.end(), pixel.begin(), pixel.end());
    // Built from bytes because the recorder throws beyond the limit, and the reader must be tested
    // with one level more than that. Depth 1 skips the loop and returns the bare pixel.
    for (int i = 1; i < depth; ++i) {
        Bytes outer = Header(1, 1, 1);
        const Bytes record = GraphicRecord("TMetafile", m);
        outer.insert(outer.end(), record.begin(), record.end());
        m = outer;
    }
    return m;
}

TEST(MetafileFile, ReadsTheAnnotatedFormAndRoundTripsEveryKindOfRecord) {
    Bytes file = Header(3, 2, 2);
    const Bytes records = {
        1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0,  // fill rectangle (0, 0, 2, 1)
        0, 0, 0xFF, 0,                                      // blue
        4, 2, 0, 0, 0, 1, 0, 0, 0,                          // pixel (2, 1)
        0xFF, 0xFF, 0, 0,                                   // yellow
    };
    file.insert(file.end(), records.begin(), records.end());
    TMetafile m;
    LoadBytes(m, file);
    EXPECT_EQ(m.Width(), 3);
    EXPECT_EQ(m.Height(), 2);
    TBitmap target;
    Prepare(target, 3, 2);
    target.Canvas()->Draw(0, 0, &m);
    ExpectArt(target, {"BB.", "..E"}, 0, 0, "fixture");
    // Saving gives back the same bytes, so the hand-written file also pins down the form that is
    // written, not only the one that is read.
    EXPECT_EQ(Saved(m), file);

    // Every kind of record, graphics of three classes among them.
    TMetafile all;
    RecordPicture(all);
    {
        TMetafileCanvas c(&all);
        TMetafile inner;
        RecordPicture(inner);
        c.StretchDraw(Rect(6, 0, 9, 2), &inner);
        HBITMAP mask = CreateBitmap(2, 1, 1, 1, nullptr);
        TBitmap colours;
        TwoPixels(colours);
        ICONINFO info;
        info.hbmMask = mask;
        info.hbmColor = colours.Handle();
        TIcon icon;
        icon.SetHandle(CreateIconIndirect(&info));
        DeleteObject(mask);
        c.Draw(6, 3, &icon);
    }
    const Bytes saved = Saved(all);
    TMemoryStream stream;
    stream.WriteBuffer(saved.data(), static_cast<int32_t>(saved.size()));
    // Bytes of someone else behind the metafile: the loader must stop at the end of its own
    // records, which the position below confirms.
    stream.WriteBuffer("tail", 4);
    stream.SetPosition(0);
    TMetafile loaded;
    loaded.LoadFromStream(&stream);
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(saved.size()));
    EXPECT_EQ(loaded.RecordCount(), all.RecordCount());
    EXPECT_EQ(Saved(loaded), saved);
    EXPECT_TRUE(loaded.Equals(&all));
    TBitmap a, b;
    Prepare(a, 10, 5);
    Prepare(b, 10, 5);
    a.Canvas()->Draw(0, 0, &all);
    b.Canvas()->Draw(0, 0, &loaded);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(a.Canvas()->Pixels(x, y), b.Canvas()->Pixels(x, y)) << x << "," << y;
    // The comparison above would also hold if the icon drew nothing in either picture; this pixel
    // proves that it was drawn.
    EXPECT_EQ(a.Canvas()->Pixels(6, 3), clAqua);

    // A new metafile writes nothing, and nothing reads as a new metafile.
    TMetafile fresh;
    EXPECT_TRUE(Saved(fresh).empty());
    // loaded still holds the records from above, so this also shows that an empty stream replaces
    // them.
    LoadBytes(loaded, {});
    EXPECT_EQ(loaded.RecordCount(), 0);
    EXPECT_TRUE(loaded.Empty());
}

TEST(MetafileFile, RejectsBadDataAndKeepsWhatItHad) {
    TMetafile picture;
    RecordPicture(picture);  // fill, polygon, ellipse, pixel, bitmap
    const Bytes base = Saved(picture);
    // The first record follows the 20-byte header. A fill takes 21 bytes (kind 1, coordinates 16,
    // colour 4), which puts the polygon at 41 and the top byte of the fill's colour at fill + 20.
    const size_t fill = 20, polygon = fill + 21;
    TBitmap bitmap;
    TwoPixels(bitmap);
    TMemoryStream bitmapData;
    bitmap.SaveToStream(&bitmapData);
    Bytes brokenBitmap(bitmapData.Memory(), bitmapData.Memory() + bitmapData.Size());
    brokenBitmap[0] = 'X';
    struct Mutation {
        const char* name;
        // A function and not finished bytes, so that each case makes its change on a fresh copy of
        // base and carries nothing over from the others.
        std::function<Bytes()> make;
    } const mutations[] = {
        {"signature", [&] { Bytes b = base; b[0] = 'G'; return b; }},
        {"version 2", [&] { Bytes b = base; b[4] = 2; return b; }},
        {"reserved set", [&] { Bytes b = base; b[6] = 1; return b; }},
        {"negative width", [&] { Bytes b = base; b[11] = 0x80; return b; }},
        {"height past the limit", [&] { Bytes b = base; b[12] = 1; b[13] = 0x80; return b; }},
        {"more records than bytes", [&] { Bytes b = base; b[16] = 0xFF; b[17] = 0xFF; b[18] = 0xFF; return b; }},
        {"one record too many", [&] { Bytes b = base; b[16] = 6; return b; }},
        {"kind 0", [&] { Bytes b = base; b[fill] = 0; return b; }},
        {"kind 6", [&] { Bytes b = base; b[fill] = 6; return b; }},
        {"colour with a top byte", [&] { Bytes b = base; b[fill + 20] = 1; return b; }},
        {"polygon of two points", [&] { Bytes b = base; b[polygon + 5] = 2; return b; }},
        {"polygon of more points than bytes", [&] { Bytes b = base; b[polygon + 8] = 0x10; return b; }},
        {"graphic class name empty", [&] { Bytes b = Header(1, 1, 1); const Bytes r = GraphicRecord("", {}); b.insert(b.end(), r.begin(), r.end()); return b; }},
        {"graphic class unknown", [&] { Bytes b = Header(1, 1, 1); const Bytes r = GraphicRecord("TNoSuchGraphic", {}); b.insert(b.end(), r.begin(), r.end()); return b; }},
        {"graphic data not a bitmap", [&] { Bytes b = Header(1, 1, 1); const Bytes r = GraphicRecord("TBitmap", brokenBitmap); b.insert(b.end(), r.begin(), r.end()); return b; }},
        {"graphic data larger than the file", [&] {
             Bytes b = Header(1, 1, 1);
             Bytes r = GraphicRecord("TBitmap", {});
             // Sets the low byte of the data length: the record claims 64 bytes of bitmap, and
             // none follow.
             r[r.size() - 4] = 0x40;
             b.insert(b.end(), r.begin(), r.end());
             return b;
         }},
        {"metafiles nested seventeen deep", [] { return Nested(kMaxMetafileNesting + 1); }},
    };
    // Filled once, before the loop, and never restored: the five records and the width of 6 must
    // survive each failed load in turn.
    TMetafile m;
    RecordPicture(m);
    for (const Mutation& mutation : mutations) {
        try {
            LoadBytes(m, mutation.make());
            ADD_FAILURE() << mutation.name << ": loaded";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), SInvalidMetafile) << mutation.name;
        }
        EXPECT_EQ(m.RecordCount(), 5) << mutation.name;
        EXPECT_EQ(m.Width(), 6) << mutation.name;
    }
    // Starts at 1 because zero bytes are valid and read as a new metafile. Every other cut, down
    // to one missing byte, must throw.
    for (size_t length = 1; length < base.size(); ++length)
        EXPECT_THROW(LoadBytes(m, Bytes(base.begin(), base.begin() + static_cast<long>(length))), EInvalidGraphic)
            << "cut at " << length;
    // The counterpart of the last mutation: a file nested exactly to the limit still loads.
    LoadBytes(m, Nested(kMaxMetafileNesting));
    EXPECT_EQ(m.Nesting(), kMaxMetafileNesting);
}

// Records may lie anywhere in 32 bits and be drawn into any rectangle: the
// mapping is computed without overflow (the sanitizer build checks it) and
// what lands on the surface is what the records cover.
TEST(MetafileFile, CoordinatesAtTheEndsOfThirtyTwoBitsMapWithoutOverflow) {
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    // Written as bytes so that the bounds can stay 1 x 1 while the records reach far outside them,
    // which recording would not allow as it grows the bounds.
    Bytes file = Header(1, 1, 3);
    auto fill = [&](int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t color) {
        file.push_back(1);
        for (int32_t v : {left, top, right, bottom}) U32(file, static_cast<uint32_t>(v));
        U32(file, color);
    };
    fill(kMin, kMin, kMax, kMax, 0x0000FF);  // red over everything
    fill(kMin, kMin, 0, kMax, 0x00FF00);     // lime left of the bounds: left of any rectangle drawn into
    file.push_back(4);                        // a pixel at the far corner, which maps off any surface
    // The last column whose right edge, kMax, still fits into 32 bits.
    U32(file, static_cast<uint32_t>(kMax - 1));
    U32(file, static_cast<uint32_t>(kMax - 1));
    U32(file, 0xFF0000);
    TMetafile m;
    LoadBytes(m, file);
    // The widest rectangles measure 2^32 - 1 from edge to edge, more than a 32-bit integer holds.
    // In the last case the red unit square is stretched from kMin to 2, so of the four visible
    // columns only 0 and 1 turn red.
    struct Case {
        const char* name;
        TRect rect;
        std::vector<std::string> art;
    } cases[] = {
        {"at its size", Rect(0, 0, 1, 1), {"R..."}},
        {"stretched over the surface", Rect(0, 0, 4, 1), {"RRRR"}},
        {"over all of 32 bits", Rect(kMin, kMin, kMax, kMax), {"RRRR"}},
        {"mirrored over all of 32 bits", Rect(kMax, kMax, kMin, kMin), {"RRRR"}},
        {"from far left to the surface's middle", Rect(kMin, 0, 2, 1), {"RR.."}},
    };
    for (const Case& c : cases) {
        TBitmap target;
        Prepare(target, 4, 1);
        target.Canvas()->StretchDraw(c.rect, &m);
        ExpectArt(target, c.art, 0, 0, c.name);
    }
}

TEST(Metafile, IsRegisteredByItsStoredName) {
    EXPECT_EQ(TPicture::FindClassByName("TMetafile"), &TMetafile::ClassInfo);
    TMetafile m;
    RecordPicture(m);
    TPicture picture;
    // The round trip goes through TPicture, which has to find the class by its stored name to
    // create the graphic it reads.
    picture.SetGraphic(&m);
    TMemoryStream record;
    picture.WriteData(&record);
    record.SetPosition(0);
    TPicture read;
    read.ReadData(&record);
    auto* loaded = dynamic_cast<TMetafile*>(read.Graphic());
    // Stops the test here, since the next line dereferences the pointer.
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->RecordCount(), 5);
    EXPECT_EQ(TMetafile::ClassInfo.create()->ClassName(), "TMetafile");
}
}  // namespace
