// The bridge between the clipboard store and the desktop clipboard, checked
// against another program on the same display: xclip reads what we publish
// and offers what we import; Pillow makes and reads the image files.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>

#include "platform/gdi/Windows.h"
#include "platform/ui/ClipboardBridge.h"
#include "platform/vcl/Bitmap.h"
#include "tests/ui/DesktopClipboardPeer.h"
#include "tests/ui/UiTestSupport.h"

using namespace korvane::win;

namespace {

using namespace clipboardtest;

// Drives the bridge in both directions and compares the bytes or pixels that arrive. For
// publishing, a test fills the store, calls Publish and lets the peer's xclip read the result; for
// importing, the peer offers data first, Import runs, and StoredBlock or StoredBitmap reads the
// store back. The store is one state shared by the tests, so the fixture empties it before and
// after each of them, and the helpers open and close it around their access. The exchange with
// xclip depends on a running main loop, which is why the peer is given a pump.
UINT GifFormat() { return RegisterClipboardFormat("GIF Image"); }

// Copies the bytes into a moveable global block, the form in which the clipboard takes data.
// Nothing here frees the block: SetClipboardData hands it to the store. The callers pass at least
// one byte.
HANDLE Block(const std::vector<uint8_t>& bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    return HandleCast<HANDLE>(block);
}

// The store's content in one format, none when it has none.
std::optional<std::vector<uint8_t>> StoredBlock(UINT format) {
    if (!OpenClipboard(nullptr)) return std::nullopt;
    std::optional<std::vector<uint8_t>> bytes;
    // The handle stays the store's property, so the bytes are copied out while the block is locked
    // and the handle is not freed. A missing format gives null and leaves the optional empty,
    // which compares unequal to any expected vector.
    if (HANDLE block = GetClipboardData(format)) {
        const auto* p = static_cast<const uint8_t*>(GlobalLock(block));
        bytes.emplace(p, p + GlobalSize(block));
        GlobalUnlock(block);
    }
    CloseClipboard();
    return bytes;
}

// The store's bitmap as RGB bytes, top row first, with its size and depth.
struct StoredPicture {
    int32_t width = 0;
    int32_t height = 0;
    TPixelFormat format = pfCustom;
    std::vector<uint8_t> rgb;
};
std::optional<StoredPicture> StoredBitmap() {
    if (!OpenClipboard(nullptr)) return std::nullopt;
    std::optional<StoredPicture> picture;
    if (HANDLE handle = GetClipboardData(CF_BITMAP)) {
        TBitmap bitmap;
        bitmap.LoadFromClipboardFormat(CF_BITMAP, handle, nullptr);
        picture.emplace();
        picture->width = bitmap.Width();
        picture->height = bitmap.Height();
        picture->format = bitmap.PixelFormat();
        for (int32_t y = 0; y < bitmap.Height(); ++y) {
            for (int32_t x = 0; x < bitmap.Width(); ++x) {
                const COLORREF c = ColorToRGB(bitmap.Canvas()->Pixels(x, y));
                picture->rgb.insert(picture->rgb.end(), {GetRValue(c), GetGValue(c), GetBValue(c)});
            }
        }
    }
    CloseClipboard();
    return picture;
}

// Replaces the whole content: the emptying drops the formats of an earlier fill, and an empty list
// just clears the store. It returns void because the ASSERT_ macros need that, and a failed one
// leaves this function but not the calling test.
void FillStore(const std::vector<std::pair<UINT, HANDLE>>& items) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    for (const auto& [format, data] : items) ASSERT_NE(SetClipboardData(format, data), nullptr) << format;
    CloseClipboard();
}

// Pseudo-random bytes: a GIF stream to the bridge is just bytes. Large enough
// that the X server hands them over in increments.
std::vector<uint8_t> Noise(size_t size) {
    std::vector<uint8_t> bytes(size);
    // A xorshift generator with a fixed start: each run gets the same bytes, so a failure can be
    // repeated. The start must not be zero, as shifting and xoring zero would give zero for ever.
    uint32_t state = 0x2545F491u;
    for (uint8_t& b : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<uint8_t>(state);
    }
    return bytes;
}
constexpr size_t kLargeBlock = 700 * 1024;

// 5 x 3 pixels, an odd width so that rows are padded.
constexpr int32_t kWidth = 5;
constexpr int32_t kHeight = 3;
// The sum wraps at 256: for x = 4, y = 2, c = 2 it is 160 + 140 + 200 + 7 = 507, stored as 251.
// The red values of the 15 pixels all differ, so a swapped row or column shows up.
uint8_t Channel(int32_t x, int32_t y, int c) { return static_cast<uint8_t>(40 * x + 70 * y + 100 * c + 7); }
std::vector<uint8_t> SampleRgb() {
    std::vector<uint8_t> rgb;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) rgb.insert(rgb.end(), {Channel(x, y, 0), Channel(x, y, 1), Channel(x, y, 2)});
    return rgb;
}

HBITMAP TrueColourBitmap() {
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(kWidth, kHeight);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            bitmap.Canvas()->SetPixels(x, y, static_cast<TColor>(RGB(Channel(x, y, 0), Channel(x, y, 1), Channel(x, y, 2))));
    // Gives up the handle before the local TBitmap is destroyed, so the bitmap lives on for the
    // store to take.
    return bitmap.ReleaseHandle();
}

// The same pixels through a colour table of 15 entries, pixel i using entry i.
HBITMAP IndexedBitmap() {
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    bitmap.SetSize(kWidth, kHeight);
    const int entries = kWidth * kHeight;
    // LOGPALETTE already contains one entry, so 15 entries need room for 14 more.
    std::vector<BYTE> buffer(sizeof(LOGPALETTE) + (entries - 1) * sizeof(PALETTEENTRY));
    auto* log = reinterpret_cast<LOGPALETTE*>(buffer.data());
    log->palVersion = kPaletteVersion;
    log->palNumEntries = static_cast<WORD>(entries);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            log->palPalEntry[y * kWidth + x] = {Channel(x, y, 0), Channel(x, y, 1), Channel(x, y, 2), 0};
    bitmap.SetPalette(CreatePalette(log));
    for (int32_t y = 0; y < kHeight; ++y) {
        // Writes colour table indexes straight into the row, not colours: the pixel at x = 2, y =
        // 1 gets 1 * 5 + 2 = 7, the entry filled for it above.
        auto* row = static_cast<BYTE*>(bitmap.ScanLine(y));
        for (int32_t x = 0; x < kWidth; ++x) row[x] = static_cast<BYTE>(y * kWidth + x);
    }
    return bitmap.ReleaseHandle();
}

class ClipboardBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp before the bridge exists. TearDown still runs then, and
        // resetting an empty pointer does nothing.
        if (!HaveXclip()) GTEST_SKIP() << kNoXclip;
        FillStore({});
        bridge = std::make_unique<TClipboardBridge>();
    }
    void TearDown() override {
        bridge.reset();
        peer.reset();
        FillStore({});
    }

    // Waiting for xclip has to keep the main loop running: xclip asks this process for the data,
    // and a blocking wait would leave that request unanswered.
    std::unique_ptr<TDesktopClipboardPeer> peer = std::make_unique<TDesktopClipboardPeer>(uitest::ProcessUntil);
    std::unique_ptr<TClipboardBridge> bridge;
};

TEST_F(ClipboardBridgeTest, PublishesTheGifBlockExactlyAndTheBitmapAsPngAndBmp) {
    if (!HavePillow()) GTEST_SKIP() << kNoPillow;
    const std::vector<uint8_t> gif = Noise(kLargeBlock);
    const std::string expected = "%s " + std::to_string(kWidth) + " " + std::to_string(kHeight) + " " + Hex(SampleRgb());
    struct Case {
        const char* name;
        // A function and not a ready handle, since each pass gives its bitmap away to the store.
        HBITMAP (*make)();
    } cases[] = {{"32-bit", TrueColourBitmap}, {"8-bit with its colour table", IndexedBitmap}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FillStore({{GifFormat(), Block(gif)}, {CF_BITMAP, HandleCast<HANDLE>(c.make())}});
        ASSERT_TRUE(bridge->Publish());
        EXPECT_TRUE(bridge->Publishing());

        const std::vector<std::string> targets = peer->Targets();
        for (const char* type : {"image/gif", "image/png", "image/bmp"}) EXPECT_TRUE(Contains(targets, type)) << type;
        EXPECT_EQ(peer->Read("image/gif"), gif);
        // PNG and BMP lose nothing, so the pixels must match exactly. Pillow converts to RGB
        // first, which lets one expected text serve both bitmaps; for the indexed one it shows
        // that the colour table was applied.
        EXPECT_EQ(peer->PillowView(peer->Read("image/png")), Format(expected.c_str(), "PNG"));
        EXPECT_EQ(peer->PillowView(peer->Read("image/bmp")), Format(expected.c_str(), "BMP"));
    }
}

TEST_F(ClipboardBridgeTest, PublishingOnlyWhatTheStoreHoldsAndNothingWhenItHoldsNoBridgedFormat) {
    FillStore({{CF_BITMAP, HandleCast<HANDLE>(TrueColourBitmap())}});
    ASSERT_TRUE(bridge->Publish());
    const std::vector<std::string> targets = peer->Targets();
    EXPECT_FALSE(Contains(targets, "image/gif"));
    EXPECT_TRUE(Contains(targets, "image/png"));
    bridge->Withdraw();
    EXPECT_FALSE(bridge->Publishing());

    FillStore({{CF_TEXT, Block({'h', 'i', 0})}});
    EXPECT_FALSE(bridge->Publish());
    EXPECT_FALSE(bridge->Publishing());
}

TEST_F(ClipboardBridgeTest, AnotherProgramTakingTheClipboardEndsThePublishing) {
    FillStore({{GifFormat(), Block({1, 2, 3})}});
    ASSERT_TRUE(bridge->Publish());
    peer->Offer("image/gif", std::vector<uint8_t>{9, 8, 7});
    // The loss of the clipboard reaches this process as an event, so the loop must run before
    // Publishing can change.
    EXPECT_TRUE(uitest::ProcessUntil([&] { return !bridge->Publishing(); }));
    EXPECT_EQ(peer->Read("image/gif"), (std::vector<uint8_t>{9, 8, 7}));
}

TEST_F(ClipboardBridgeTest, ImportsAnOfferedGifStreamAsTheExactBlockAndRefusesASecondImportMeanwhile) {
    const std::vector<uint8_t> gif = Noise(kLargeBlock);
    FillStore({{CF_BITMAP, HandleCast<HANDLE>(TrueColourBitmap())}});
    peer->Offer("image/gif", gif);
    // An event handled while the import waits for xclip tries another one.
    // It comes before the desktop's events (a high priority): the transfer's
    // own events, ready one after another on a loaded machine, would keep an
    // event of the idle priority from ever running meanwhile.
    std::string refusal;
    struct Probe {
        TClipboardBridge* bridge;
        std::string* refusal;
        bool ran = false;
    } probe{bridge.get(), &refusal};
    const guint probeSource = g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            auto* p = static_cast<Probe*>(data);
            p->ran = true;
            // The exception is caught here because it must not unwind through GLib's C frames; its
            // text is kept for the check after the outer import.
            try {
                p->bridge->Import();
            } catch (const Exception& e) {
                *p->refusal = e.Message();
            }
            return G_SOURCE_REMOVE;
        },
        &probe, nullptr);
    EXPECT_EQ(bridge->Import(), TClipboardImport::ciBlock);
    // Never left to run after the test, on what it no longer holds.
    if (!probe.ran) g_source_remove(probeSource);
    EXPECT_TRUE(probe.ran) << "the import ran no event of the main loop while it waited";
    EXPECT_EQ(refusal, SClipboardBusy);
    EXPECT_EQ(StoredBlock(GifFormat()), gif);
    // The store holds what the desktop clipboard held, and nothing else.
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_BITMAP));
    EXPECT_EQ(CountClipboardFormats(), 1);
}

TEST_F(ClipboardBridgeTest, ImportsOtherProgramsImagesAsA24BitBitmap) {
    if (!HavePillow()) GTEST_SKIP() << kNoPillow;
    // RGBA pixels: opaque, half-covered, fully transparent (white shows), and
    // a colour at a quarter.
    const std::vector<uint8_t> rgba = {200, 10, 60, 255,  0, 0, 255, 128,  30, 40, 50, 0,  100, 200, 0, 64,
                                       1, 2, 3, 255,      255, 255, 0, 255};
    // Each channel is colour * alpha + white * (1 - alpha). For 100 at alpha 64: (100 * 64 + 255 *
    // 191) / 255 = 216; for 0 at alpha 128 it is 127. The tolerance of 1 in the alpha cases leaves
    // room for rounding.
    const std::vector<uint8_t> rgbaOverWhite = {200, 10, 60,  127, 127, 255,  255, 255, 255,  216, 241, 191,
                                                1, 2, 3,      255, 255, 0};
    // Two flat halves, so that JPEG's loss stays small.
    std::vector<uint8_t> halves;
    // The edge at x = 8 falls between two of JPEG's 8 x 8 blocks, so each block holds a single
    // colour.
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 16; ++x)
            halves.insert(halves.end(), x < 8 ? std::initializer_list<uint8_t>{220, 30, 30} : std::initializer_list<uint8_t>{20, 40, 210});

    struct Case {
        const char* type;
        const char* mode;
        int32_t width, height;
        const char* format;
        std::vector<uint8_t> pixels;
        std::vector<uint8_t> expected;
        int tolerance;
    } cases[] = {
        {"image/png", "RGBA", 3, 2, "PNG", rgba, rgbaOverWhite, 1},
        {"image/bmp", "RGB", kWidth, kHeight, "BMP", SampleRgb(), SampleRgb(), 0},
        {"image/jpeg", "RGB", 16, 8, "JPEG", halves, halves, 24},
        // Lossless WebP, with its alpha.
        {"image/webp", "RGBA", 3, 2, "WEBP", rgba, rgbaOverWhite, 1},
        // A PNG offered under another picture type is read by what it holds.
        {"image/jpeg", "RGBA", 3, 2, "PNG", rgba, rgbaOverWhite, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        peer->Offer(c.type, peer->PillowImage(c.mode, c.width, c.height, c.format, c.pixels));
        EXPECT_EQ(bridge->Import(), TClipboardImport::ciBitmap);
        const std::optional<StoredPicture> stored = StoredBitmap();
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->format, pf24bit);
        // Sizes are asserted, not just expected, since the loop below indexes the stored bytes by
        // the expected length.
        ASSERT_EQ(stored->width, c.width);
        ASSERT_EQ(stored->height, c.height);
        ASSERT_EQ(stored->rgb.size(), c.expected.size());
        int worst = 0;
        // Both bytes are promoted to int before the subtraction, so 10 - 12 gives -2 and not a
        // wrapped value.
        for (size_t i = 0; i < c.expected.size(); ++i) worst = std::max(worst, std::abs(stored->rgb[i] - c.expected[i]));
        EXPECT_LE(worst, c.tolerance) << Hex(stored->rgb) << " against " << Hex(c.expected);
        EXPECT_FALSE(IsClipboardFormatAvailable(GifFormat()));
    }
}

TEST_F(ClipboardBridgeTest, APasteWithNothingUsableReportsItAndKeepsTheStore) {
    const std::vector<uint8_t> kept = {'G', 'I', 'F'};
    struct Case {
        const char* name;
        const char* type;  // what xclip offers; none: nobody owns the clipboard
        std::vector<uint8_t> bytes;
        const char* message;  // the start of the report
    } cases[] = {
        {"an empty clipboard", nullptr, {}, SClipboardHasNoPicture},
        {"text only", "UTF8_STRING", {'h', 'e', 'l', 'l', 'o'}, SClipboardHasNoPicture},
        {"garbage as a PNG", "image/png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'},
         "The image/png picture on the clipboard is not valid: "},
        {"an empty PNG", "image/png", {}, "The image/png picture on the clipboard is not valid: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FillStore({{GifFormat(), Block(kept)}});
        // The case without an offer has to stay first: once xclip has taken the clipboard in a
        // later case, it would still own it.
        if (c.type != nullptr) peer->Offer(c.type, c.bytes);
        try {
            bridge->Import();
            ADD_FAILURE() << "imported";
        } catch (const Exception& e) {
            // Compares just the start, since the two invalid pictures are reported with a reason
            // after it that is not fixed here.
            EXPECT_EQ(e.Message().rfind(c.message, 0), 0u) << e.Message();
        }
        EXPECT_EQ(StoredBlock(GifFormat()), kept);
        EXPECT_EQ(CountClipboardFormats(), 1);
        // A failed import must give up its busy state as well, or the next one would be refused.
        EXPECT_FALSE(bridge->Busy());
    }
}

TEST_F(ClipboardBridgeTest, WhatThisProcessPublishedImportsBack) {
    const std::vector<uint8_t> gif = Noise(1000);
    FillStore({{GifFormat(), Block(gif)}, {CF_BITMAP, HandleCast<HANDLE>(TrueColourBitmap())}});
    ASSERT_TRUE(bridge->Publish());
    // With the store emptied after publishing, the bytes imported below can come only from what
    // was published, not from the store.
    FillStore({});
    EXPECT_EQ(bridge->Import(), TClipboardImport::ciBlock);
    EXPECT_EQ(StoredBlock(GifFormat()), gif);
}

}  // namespace
