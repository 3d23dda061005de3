// The picture framework's registries and stored picture records, clipboard
// format names and the screen's capabilities.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/gdi/Windows.h"
#include "platform/vcl/Picture.h"

using namespace korvane::win;

namespace {

// A graphic that stores its size as two bytes.
class TTinyGraphic : public TGraphic {
public:
    // The info object is a function-local static, so each call returns the same address. The tests
    // identify a class by comparing that pointer.
    static TGraphicClass Info() {
        static const TGraphicClassInfo info{"TTinyGraphic", [] { return std::unique_ptr<TGraphic>(new TTinyGraphic); }};
        return &info;
    }
    std::string ClassName() const override { return "TTinyGraphic"; }
    TGraphicClass GraphicClass() const override { return Info(); }
    void Draw(TCanvas*, const TRect&) override {}
    // Width alone decides: 0 x 9 counts as empty, 7 x 0 does not.
    bool GetEmpty() const override { return width_ == 0; }
    int32_t GetWidth() const override { return width_; }
    int32_t GetHeight() const override { return height_; }
    // The cast keeps the low eight bits, so a width of 256 is stored as 0 and the graphic then
    // reads as empty.
    void SetWidth(int32_t value) override { width_ = static_cast<uint8_t>(value); }
    void SetHeight(int32_t value) override { height_ = static_cast<uint8_t>(value); }
    void LoadFromStream(TStream* stream) override {
        // Width comes first, then height, one byte each with no header. SaveToStream must keep the
        // same order, or the byte comparison in the round-trip test fails.
        stream->ReadBuffer(&width_, 1);
        stream->ReadBuffer(&height_, 1);
    }
    void SaveToStream(TStream* stream) override {
        stream->WriteBuffer(&width_, 1);
        stream->WriteBuffer(&height_, 1);
    }

private:
    uint8_t width_ = 0;
    uint8_t height_ = 0;
};

// The registries are reached through static calls and outlive a single test, so the class is added
// before each test and taken out after it.
class PictureRegistry : public testing::Test {
protected:
    void SetUp() override {
        TPicture::RegisterFileFormat("tny", "Tiny pictures", TTinyGraphic::Info());
        TPicture::RegisterClipboardFormat(static_cast<WORD>(RegisterClipboardFormat("Tiny Picture")),
                                          TTinyGraphic::Info());
    }
    // This also runs after the test that has already unregistered the class itself, so a second
    // removal has to be harmless.
    void TearDown() override { TPicture::UnregisterGraphicClass(TTinyGraphic::Info()); }
};

TEST_F(PictureRegistry, FindsTheClassByExtensionNameAndClipboardFormatUntilUnregistered) {
    // SetUp registered this name as "Tiny Picture"; the lookup below works only if both spellings
    // yield one number.
    const auto format = static_cast<WORD>(RegisterClipboardFormat("tiny picture"));
    EXPECT_EQ(TPicture::FindFileFormat("TNY"), TTinyGraphic::Info());
    EXPECT_EQ(TPicture::FindClassByName("TTinyGraphic"), TTinyGraphic::Info());
    EXPECT_TRUE(TPicture::SupportsClipboardFormat(format));
    EXPECT_NE(TPicture::GraphicFilter().find("Tiny pictures (*.tny)|*.tny"), std::string::npos);
    // One call has to clear the extension, the class name and the clipboard format together.
    TPicture::UnregisterGraphicClass(TTinyGraphic::Info());
    EXPECT_EQ(TPicture::FindFileFormat("tny"), nullptr);
    EXPECT_EQ(TPicture::FindClassByName("TTinyGraphic"), nullptr);
    EXPECT_FALSE(TPicture::SupportsClipboardFormat(format));
}

TEST_F(PictureRegistry, StoredRecordRoundTripsThroughTheClassName) {
    TMemoryStream stream;
    // A record is a length byte, the class name and then the graphic's own data: 12 letters, width
    // 7, height 9, 15 bytes in all.
    const uint8_t record[] = {12, 'T', 'T', 'i', 'n', 'y', 'G', 'r', 'a', 'p', 'h', 'i', 'c', 7, 9};
    stream.WriteBuffer(record, sizeof record);
    // Writing leaves the position at the end, so without this the read would find no data.
    stream.SetPosition(0);
    TPicture picture;
    int changes = 0;
    // Reading a whole record should notify once, not once per field.
    picture.OnChange = [&](TObject*) { ++changes; };
    picture.ReadData(&stream);
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_EQ(picture.Width(), 7);
    EXPECT_EQ(picture.Height(), 9);
    EXPECT_EQ(changes, 1);
    TMemoryStream written;
    picture.WriteData(&written);
    ASSERT_EQ(written.Size(), static_cast<int64_t>(sizeof record));
    EXPECT_EQ(std::memcmp(written.Memory(), record, sizeof record), 0);
}

TEST_F(PictureRegistry, RecordErrorsAndTheEmptyRecord) {
    TMemoryStream unknown;
    // The name has 4 letters and no registered class, so reading must stop there with the name in
    // the message.
    const uint8_t record[] = {4, 'T', 'F', 'o', 'o', 1, 2};
    unknown.WriteBuffer(record, sizeof record);
    unknown.SetPosition(0);
    TPicture picture;
    try {
        picture.ReadData(&unknown);
        FAIL();
    } catch (const EClassNotFound& e) {
        EXPECT_STREQ(e.what(), "Class TFoo not found");
    }
    TMemoryStream empty;
    // A name length of 0 means no graphic, and that one byte is the complete record.
    const uint8_t none = 0;
    empty.WriteBuffer(&none, 1);
    empty.SetPosition(0);
    picture.ReadData(&empty);
    EXPECT_EQ(picture.Graphic(), nullptr);
}

TEST_F(PictureRegistry, LoadFromFileChoosesTheClassByExtension) {
    const std::string path = testing::TempDir() + "picture-test.tny";
    {
        // The inner scope destroys the stream, and so closes the file, before LoadFromFile opens
        // it.
        TFileStream file(path, fmCreate);
        const uint8_t bytes[] = {3, 4};
        file.WriteBuffer(bytes, 2);
    }
    TPicture picture;
    picture.LoadFromFile(path);
    EXPECT_EQ(picture.Width(), 3);
    EXPECT_EQ(picture.Graphic()->GraphicClass(), TTinyGraphic::Info());
    try {
        // This test creates no such file, yet the error expected is about the extension.
        picture.LoadFromFile(testing::TempDir() + "picture-test.xyz");
        FAIL();
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "Unknown picture file extension (.xyz)");
    }
    std::remove(path.c_str());
}

TEST(ClipboardFormats, SameNameSameNumberFromC000) {
    const UINT a = RegisterClipboardFormat("Korvane Test Format");
    EXPECT_GE(a, 0xC000u);
    EXPECT_EQ(RegisterClipboardFormat("KORVANE TEST FORMAT"), a);
    EXPECT_NE(RegisterClipboardFormat("Korvane Other Format"), a);
    EXPECT_EQ(RegisterClipboardFormat(""), 0u);
    char name[64];
    // The returned length leaves out the terminating null: 7 + 1 + 4 + 1 + 6 = 19. The name keeps
    // its first spelling although it was registered again in capitals.
    EXPECT_EQ(GetClipboardFormatName(a, name, sizeof name), 19);
    EXPECT_STREQ(name, "Korvane Test Format");
}

TEST(Screen, ThirtyTwoBitsInOnePlaneUnlessATestSaysOtherwise) {
    // The format is shared by the whole process, so it is saved here and put back below. The
    // checks between are EXPECTs, which let the test run on to the restore when one fails.
    const ScreenFormat saved = GetScreenFormat();
    HDC dc = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES), 32);
    SetScreenFormat(ScreenFormat{8, 1});
    // The device context was obtained before the change and must still report the new format.
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 8);
    EXPECT_EQ(GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE, RC_PALETTE);
    SetScreenFormat(saved);
    ReleaseDC(nullptr, dc);
}

}  // namespace
