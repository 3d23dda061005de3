// The image object and the block loop: whole streams loaded and saved,
// progress, warnings, the restore of a failed load, sizes and settings, and
// the unit's registration.
#include <gtest/gtest.h>

#include "ModelTestSupport.h"
#include "platform/vcl/Picture.h"

using namespace korvane::win;

namespace {

// Loads the bytes during construction with the recorder already attached, so warnings and reports
// of the load itself are caught. A failing load throws out of the constructor, which is why the
// failure tests build their image by hand. The stream stays a member so that tests can check where
// reading stopped.
struct Loaded {
    Recorder rec;  // outlives the image
    TGIFImage image;
    TMemoryStream in;
    explicit Loaded(const Bytes& bytes) {
        rec.Attach(image);
        Fill(in, bytes);
        image.LoadFromStream(&in);
    }
};

TEST(ImageLoad, StillImage) {
    Loaded l(fx::Still());
    ASSERT_EQ(l.image.FrameCount(), 1);
    TGIFSubImage* frame = l.image.FrameAt(0);
    EXPECT_EQ(frame->FrameWidth(), 2);
    ASSERT_EQ(frame->IndexDataSize(), 2);
    EXPECT_EQ(frame->PixelAt(0, 0), 1);
    EXPECT_EQ(frame->PixelAt(1, 0), 1);
    EXPECT_EQ(l.image.GetWidth(), 2);
    EXPECT_EQ(l.image.GetHeight(), 1);
    EXPECT_EQ(l.image.ImageVersion(), fv87a);
    EXPECT_EQ(l.image.BackgroundColor(), clBlack);
    EXPECT_TRUE(l.rec.warnings.empty());
    EXPECT_EQ(l.in.Position(), l.in.Size());
}

// Extensions gather in a frame until an image completes it. The control extension therefore
// belongs to the first frame, while the comment, with no image after it, ends up in a second frame
// without pixels.
TEST(ImageLoad, ControlImageCommentGiveTwoFrames) {
    Loaded l(Cat({fx::kGIF89a, fx::kScreen2x1, fx::kControl, fx::kImage2x1, fx::kPixels11, fx::kComment, fx::kTrailer}));
    ASSERT_EQ(l.image.FrameCount(), 2);
    TGIFSubImage* first = l.image.FrameAt(0);
    TGIFSubImage* second = l.image.FrameAt(1);
    EXPECT_EQ(first->Extensions()->ItemCount(), 1);
    EXPECT_NE(first->ControlExtension(), nullptr);
    EXPECT_FALSE(first->IsEmpty());
    EXPECT_EQ(second->Extensions()->ItemCount(), 1);
    EXPECT_NE(dynamic_cast<TGIFCommentExtension*>(second->Extensions()->ExtensionAt(0)), nullptr);
    EXPECT_TRUE(second->IsEmpty());
    EXPECT_EQ(l.image.ImageVersion(), fv89a);
    EXPECT_TRUE(l.rec.warnings.empty());
}

// Here each zero stands where a new frame or the trailer could begin, so it is skipped without a
// warning. The next test has the zero inside a frame that has begun.
TEST(ImageLoad, ZeroBytesBetweenBlocksArePassedOver) {
    Loaded l(Cat({fx::kGIF89a, fx::kScreen2x1, {0, 0}, fx::kImage2x1, fx::kPixels11, {0, 0, 0}, fx::kImage2x1,
                  fx::kPixels11, {0}, fx::kTrailer}));
    EXPECT_EQ(l.image.FrameCount(), 2);
    EXPECT_TRUE(l.rec.warnings.empty());
}

// The zero ends the frame that the control extension began. The image then starts a frame of its
// own and loses that extension, so its delay and transparency no longer apply to it.
TEST(ImageLoad, ZeroBetweenControlAndImageSplitsTheFrame) {
    Loaded l(Cat({fx::kGIF89a, fx::kScreen2x1, fx::kControl, {0}, fx::kImage2x1, fx::kPixels11, fx::kTrailer}));
    ASSERT_EQ(l.image.FrameCount(), 2);
    EXPECT_TRUE(l.image.FrameAt(0)->IsEmpty());
    EXPECT_EQ(l.image.FrameAt(0)->Extensions()->ItemCount(), 1);
    EXPECT_FALSE(l.image.FrameAt(1)->IsEmpty());
    EXPECT_EQ(l.image.FrameAt(1)->Extensions()->ItemCount(), 0);
    EXPECT_EQ(l.rec.warnings, std::vector<std::string>{"Invalid extension introducer"});
}

// Data that end between two blocks count as the end of the image. Data that end inside a block are
// an error, as the failure cases below show.
TEST(ImageLoad, MissingTrailerIsSilent) {
    Loaded l(Cat({fx::kGIF89a, fx::kScreen2x1, fx::kImage2x1, fx::kPixels11}));
    EXPECT_EQ(l.image.FrameCount(), 1);
    EXPECT_TRUE(l.rec.warnings.empty());
}

// The stray byte stops the reading of frames, so the valid image after it is not loaded. The first
// warning comes from the frame list.
TEST(ImageLoad, StrayBlockByteEndsTheFrames) {
    Loaded l(Cat({fx::kGIF89a, fx::kScreen2x1, fx::kImage2x1, fx::kPixels11, {0x99}, fx::kImage2x1, fx::kPixels11,
                  fx::kTrailer}));
    EXPECT_EQ(l.image.FrameCount(), 1);
    EXPECT_EQ(l.rec.warnings, (std::vector<std::string>{"Unknown GIF block type", "Invalid Image trailer"}));
    EXPECT_EQ(l.rec.senders[0], l.image.FrameList());
    // Header and screen descriptor 13 bytes, global table 6, image descriptor 10, pixel data 5 and
    // the stray byte 1: reading stops at 35, right behind the stray byte, and leaves the rest
    // unread.
    EXPECT_EQ(l.in.Position(), 13 + 6 + 10 + 5 + 1);
}

TEST(ImageLoad, ExtensionsBeforeTheEndFormAnEmptyFrame) {
    Loaded l(Cat({fx::kGIF89a, fx::kScreen2x1, fx::kImage2x1, fx::kPixels11, fx::kComment}));
    ASSERT_EQ(l.image.FrameCount(), 2);
    EXPECT_TRUE(l.image.FrameAt(1)->IsEmpty());
}

TEST(ImageLoad, ZeroWidthTakesTheScreenSize) {
    // After the 0x2C come left, top, width and height, two bytes each with the low byte first,
    // then the packed byte. The width is 0 and the height 1.
    const Bytes zeroWidth = {0x2C, 0, 0, 0, 0, 0x00, 0x00, 0x01, 0x00, 0x00};
    Loaded l(Cat({fx::kGIF89a, fx::kScreen2x1, zeroWidth, fx::kPixels11, fx::kTrailer}));
    TGIFSubImage* frame = l.image.FrameAt(0);
    EXPECT_EQ(frame->FrameWidth(), 2);
    EXPECT_EQ(frame->FrameHeight(), 1);
    EXPECT_EQ(frame->PixelAt(1, 0), 1);
    EXPECT_EQ(l.rec.warnings, std::vector<std::string>{"Image exceeds Logical Screen size"});
}

TEST(ImageLoad, FrameBeyondTheScreenIsKeptAsRead) {
    // Left is 5 and the width 2, so the frame would reach column 7 of a screen 2 wide. Loading
    // neither moves the frame nor widens the screen.
    const Bytes offset = {0x2C, 5, 0, 0, 0, 0x02, 0x00, 0x01, 0x00, 0x00};
    Loaded l(Cat({fx::kGIF89a, fx::kScreen2x1, offset, fx::kPixels11, fx::kTrailer}));
    EXPECT_EQ(l.image.GetWidth(), 2);
    EXPECT_EQ(l.image.FrameAt(0)->FrameLeft(), 5);
    // Clearing such a frame neither widens the screen nor warns.
    l.image.FrameAt(0)->ResetFrame();
    EXPECT_EQ(l.image.GetWidth(), 2);
    l.image.ClearImage();
    EXPECT_TRUE(l.rec.warnings.empty());
}

TEST(ImageLoad, LocalTableAndInterlaceFlag) {
    // Packed 0x40 | 0x80 | 0: interlaced, local table of 2 entries.
    const Bytes image = {0x2C, 0, 0, 0, 0, 0x02, 0x00, 0x01, 0x00, 0xC0, 9, 9, 9, 8, 8, 8};
    Loaded l(Cat({fx::kGIF89a, fx::kScreen2x1NoTable, image, fx::kPixels11, fx::kTrailer}));
    TGIFSubImage* frame = l.image.FrameAt(0);
    EXPECT_TRUE(frame->IsInterlaced());
    EXPECT_EQ(frame->LocalColorMap()->ColorCount(), 2);
    EXPECT_EQ(frame->EffectiveColorMap()->ColorAt(1), 0x080808);
    EXPECT_EQ(l.image.MaxBitsPerPixel(), 1);
}

// Data that end early leave pixels undecoded without failing the load. They hold 3, the
// transparent index of the control extension, so they show as transparent instead of as color 0.
TEST(ImageLoad, TransparentFrameIsFilledWithItsIndexWhereDataEnd) {
    // Minimum code size 2, then at once the terminator: no pixel is decoded.
    Loaded l(Cat({fx::kGIF89a, fx::kScreen2x1, fx::kControl, fx::kImage2x1, {0x02, 0x00}, fx::kTrailer}));
    TGIFSubImage* frame = l.image.FrameAt(0);
    EXPECT_EQ(frame->PixelAt(0, 0), 3);
    EXPECT_EQ(frame->PixelAt(1, 0), 3);
}

// One broken stream and the exact error it must raise. The name becomes part of the test's name,
// where googletest accepts only letters, digits and underscores, and it must be unique among the
// cases.
struct FailureCase {
    const char* name;
    Bytes stream;
    const char* error;
};

class FailedLoadTest : public ::testing::TestWithParam<FailureCase> {};

// The stream goes back to where loading began and the ending report says 0.
TEST_P(FailedLoadTest, RestoresTheStream) {
    TGIFImage image;
    Recorder rec;
    rec.Attach(image);
    TMemoryStream in;
    // Three foreign bytes in front make the load begin at 3, so going back to the start of the
    // load differs from going back to 0.
    Fill(in, Cat({{0xAA, 0xBB, 0xCC}, GetParam().stream}));
    in.SetPosition(3);
    EXPECT_GIF_ERROR(image.LoadFromStream(&in), GetParam().error);
    EXPECT_EQ(in.Position(), 3);
    // At least the starting and the ending report must be there, even when the signature is
    // refused before any frame is read.
    ASSERT_GE(rec.progress.size(), 2u);
    EXPECT_EQ(rec.progress.front().stage, psStarting);
    EXPECT_EQ(rec.progress.back().stage, psEnding);
    EXPECT_EQ(rec.progress.back().percent, 0);
    EXPECT_TRUE(rec.progress.back().redraw);
    EXPECT_EQ(rec.progress.back().message, "Loading...");
}

// The unknown extension announces a sub-block of 5 bytes and has 1. The cut descriptor has 3 of
// the 9 bytes due after 0x2C. Packed 0x81 announces a local table of 4 entries, 12 bytes, of which
// 2 follow. The loop extension is complete, but its sub-block is 2 bytes long where the valid
// streams have 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedLoadTest,
    ::testing::Values(
        FailureCase{"Signature", Text("JPEG89a-----------"), "Invalid GIF signature"},
        FailureCase{"UnknownBlockCut",
                    Cat({fx::kGIF89a, fx::kScreen2x1, fx::kImage2x1, fx::kPixels11, {0x21, 0xF0, 0x05, 0x01}}),
                    "Premature end of data"},
        FailureCase{"DescriptorCut", Cat({fx::kGIF89a, fx::kScreen2x1, {0x2C, 0, 0, 0}}), "Premature end of data"},
        FailureCase{"LocalTableCut", Cat({fx::kGIF89a, fx::kScreen2x1, {0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0x81, 1, 2}}),
                    "Premature end of data"},
        FailureCase{"LoopData", Cat({fx::kGIF89a, fx::kScreen2x1, {0x21, 0xFF, 0x0B}, Text("NETSCAPE2.0"),
                                     {0x02, 0x01, 0x00, 0x00}}),
                    "Invalid GIF data"}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed load puts back the position of the stream, not the contents of the image: frames read
// in full before the error remain, and a caller that wants none of them has to clear the image.
TEST(ImageLoad, FramesBeforeAFailureStay) {
    TGIFImage image;
    TMemoryStream in;
    Fill(in, Cat({fx::kGIF89a, fx::kScreen2x1, fx::kImage2x1, fx::kPixels11, {0x21, 0xF0, 0x05, 0x01}}));
    EXPECT_THROW(image.LoadFromStream(&in), GIFException);
    EXPECT_EQ(image.FrameCount(), 1);
}

TEST(ImageLoad, ProgressGrowsWithThePosition) {
    Bytes stream = Cat({fx::kGIF89a, fx::kScreen2x1});
    for (int i = 0; i < 4; ++i) stream = Cat({stream, fx::kImage2x1, fx::kPixels11});
    stream = Cat({stream, fx::kTrailer});
    Loaded l(stream);
    // One starting report, one running report for each of the four frames and the ending one. The
    // stream has 19 bytes up to the first image, 4 * 15 for the images and 1 for the trailer, 80
    // in all, so the last frame reports MulDiv(79, 100, 80) = 99. The 100 comes with the ending
    // report.
    ASSERT_EQ(l.rec.progress.size(), 6u);
    EXPECT_EQ(l.rec.progress[0].stage, psStarting);
    EXPECT_FALSE(l.rec.progress[0].redraw);
    int last = 0;
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(l.rec.progress[i].stage, psRunning);
        EXPECT_GT(l.rec.progress[i].percent, last);
        last = l.rec.progress[i].percent;
    }
    // The last frame ends one byte before the trailer: 49 of 50 bytes.
    EXPECT_EQ(last, MulDiv(static_cast<int32_t>(stream.size()) - 1, 100, static_cast<int32_t>(stream.size())));
    EXPECT_EQ(l.rec.progress[5].stage, psEnding);
    EXPECT_EQ(l.rec.progress[5].percent, 100);
}

// --- Saving -------------------------------------------------------------------

TEST(ImageSave, ExtensionOnlyFramesRoundTripWithProgress) {
    // The screen is 2 x 1, and packed 0x80 announces a global table of two entries, black and
    // white.
    Bytes stream = Cat({fx::kGIF89a, {0x02, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00}, {0, 0, 0, 0xFF, 0xFF, 0xFF}});
    // Four frames that hold only a comment each; the loop extension in front.
    stream = Cat({stream, {0x21, 0xFF, 0x0B}, Text("NETSCAPE2.0"), {0x03, 0x01, 0x00, 0x00, 0x00}});
    for (int i = 0; i < 4; ++i) stream = Cat({stream, {0x21, 0xFE, 0x01, static_cast<uint8_t>('0' + i), 0x00}});
    stream = Cat({stream, fx::kTrailer});
    Loaded l(stream);
    ASSERT_EQ(l.image.FrameCount(), 1);  // one run of extensions is one frame
    // Build four frames explicitly to see the saving percentages.
    TGIFImage image;
    Recorder rec;
    rec.Attach(image);
    // Brings over the screen size and the color table. The loop extension is not part of the
    // header but sits in the loaded image's one frame, so it is missing from the bytes expected
    // below.
    image.ImageHeader()->Assign(l.image.ImageHeader());
    for (int i = 0; i < 4; ++i) {
        auto frame = std::make_unique<TGIFSubImage>(&image);
        auto comment = std::make_unique<TGIFCommentExtension>(frame.get());
        comment->CommentLines()->Add(std::string(1, static_cast<char>('0' + i)));
        frame->Extensions()->AppendItem(std::move(comment));
        image.FrameList()->AppendItem(std::move(frame));
    }
    TMemoryStream out;
    image.SaveToStream(&out);
    std::vector<int> percents;
    for (const auto& r : rec.progress)
        if (r.stage == psRunning) percents.push_back(r.percent);
    // Saving reports by frames done, not by bytes: each of the four adds 25 percent.
    EXPECT_EQ(percents, (std::vector<int>{25, 50, 75, 100}));
    EXPECT_EQ(rec.progress.back().stage, psEnding);
    EXPECT_EQ(rec.progress.back().percent, 100);
    EXPECT_EQ(rec.progress.back().message, "Saving...");
    // Same bytes as the original, without the loop extension; packed byte recomputed (0xF0 | size 0).
    Bytes expected = Cat({fx::kGIF89a, {0x02, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00}, {0, 0, 0, 0xFF, 0xFF, 0xFF}});
    for (int i = 0; i < 4; ++i) expected = Cat({expected, {0x21, 0xFE, 0x01, static_cast<uint8_t>('0' + i), 0x00}});
    expected = Cat({expected, fx::kTrailer});
    EXPECT_EQ(Contents(out), expected);
}

// Without an image in the stream, the three extensions form one frame with no pixels. Saving must
// keep their order, the loop count of 7 and the global table.
TEST(ImageSave, LoopAndControlExtensionsWriteBackByteForByte) {
    const Bytes loop = Cat({{0x21, 0xFF, 0x0B}, Text("NETSCAPE2.0"), {0x03, 0x01, 0x07, 0x00, 0x00}});
    const Bytes stream = Cat({fx::kGIF89a, {0x02, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00}, {0, 0, 0, 0xFF, 0xFF, 0xFF},
                              loop, fx::kControl, fx::kComment, fx::kTrailer});
    Loaded l(stream);
    TMemoryStream out;
    l.image.SaveToStream(&out);
    EXPECT_EQ(Contents(out), stream);
}

// An image without content has the version fvUnknown, and saving refuses that. The ending report
// still comes, with 0 percent as after a failed load.
TEST(ImageSave, EmptyImageCannotBeSaved) {
    TGIFImage image;
    Recorder rec;
    rec.Attach(image);
    TMemoryStream out;
    EXPECT_GIF_ERROR(image.SaveToStream(&out), "Unsupported GIF version");
    EXPECT_EQ(rec.progress.back().stage, psEnding);
    EXPECT_EQ(rec.progress.back().percent, 0);
}

TEST(ImageSave, AStillPictureWritesItselfWholeAndReportsProgress) {
    Loaded l(fx::Still());
    // A second recorder, attached after the load, holds the reports of the save alone, so the
    // count of three below is exact.
    Recorder rec;
    rec.Attach(l.image);
    TMemoryStream out;
    l.image.SaveToStream(&out);
    // The frame needs nothing of 89a; the pixels are coded as they were read.
    EXPECT_EQ(Contents(out), Cat({Text("GIF87a"), fx::kScreen2x1, fx::kImage2x1, fx::kPixels11, fx::kTrailer}));
    ASSERT_EQ(rec.progress.size(), 3u);
    EXPECT_EQ(rec.progress[0].stage, psStarting);
    EXPECT_EQ(rec.progress[1].stage, psRunning);
    EXPECT_EQ(rec.progress[1].percent, 100);
    EXPECT_EQ(rec.progress[2].stage, psEnding);
    EXPECT_EQ(rec.progress[2].percent, 100);
    for (const auto& report : rec.progress) EXPECT_EQ(report.message, "Saving...");
}

// --- Measures, settings, registration ------------------------------------------

TEST(Image, NewImageIsEmptyWithTheDefaults) {
    TGIFImage image;
    EXPECT_TRUE(image.GetEmpty());
    EXPECT_EQ(image.GetWidth(), 0);
    EXPECT_EQ(image.GetHeight(), 0);
    EXPECT_EQ(image.ImageVersion(), fvUnknown);
    EXPECT_EQ(image.DrawFlags, 0x060F);
    EXPECT_EQ(image.ReductionSetting, rdColorCube216);
    EXPECT_EQ(image.ReductionBitCount, 8);
    EXPECT_EQ(image.DitherSetting, dkNearestColor);
    EXPECT_EQ(image.EncoderSetting, ekLZW);
    EXPECT_EQ(image.PainterPriority, tpNormal);
    EXPECT_EQ(image.SpeedPercent, 100);
    EXPECT_EQ(image.BackdropColor, clNone);
    EXPECT_EQ(image.ClassName(), "TGIFImage");
    EXPECT_STREQ(image.GraphicClass()->name, "TGIFImage");
    EXPECT_EQ(image.ImageHeader()->ScreenPacked(), 0x77);
    EXPECT_NO_THROW(image.Draw(nullptr, Rect(0, 0, 1, 1)));  // nothing to draw, canvas untouched
}

TEST(Image, SetWidthChecksTheFramesAndSignalsChanges) {
    TGIFImage image;
    int changes = 0;
    image.OnChange = [&](TObject*) { ++changes; };
    image.FrameList()->AppendItem(std::make_unique<TGIFSubImage>(&image));
    // Left 10 and width 20 reach column 30, top 5 and height 5 reach row 10. Placing the frame
    // widens the screen to that size.
    image.FrameAt(0)->PlaceFrame(10, 5, 20, 5);
    EXPECT_EQ(image.GetWidth(), 30);
    EXPECT_EQ(image.GetHeight(), 10);
    // Building the image has already signaled changes, so counting starts afresh here.
    changes = 0;
    EXPECT_GIF_ERROR(image.SetWidth(29), "Image width too small for contained frames");
    EXPECT_GIF_ERROR(image.SetHeight(9), "Image height too small for contained frames");
    EXPECT_EQ(image.GetWidth(), 30);
    EXPECT_EQ(changes, 0);
    // 30 is the smallest width that still holds the frame. It is accepted, but as it is also the
    // current width, no change is signaled.
    image.SetWidth(30);
    EXPECT_EQ(changes, 0);
    image.SetWidth(31);
    EXPECT_EQ(changes, 1);
}

TEST(Image, EqualsOnlyItself) {
    Loaded a(fx::Still());
    Loaded b(fx::Still());
    EXPECT_TRUE(a.image.Equals(&a.image));
    // Both were loaded from the same bytes, yet Equals compares the objects themselves, not their
    // contents.
    EXPECT_FALSE(a.image.Equals(&b.image));
}

TEST(Image, ClearImageEmptiesEverything) {
    Loaded l(fx::Still());
    // A palette is set first, so that the null handle at the end shows that clearing dropped it,
    // not that there was none.
    l.image.SetPalette(l.image.GlobalColorTable()->MakePalette());
    l.image.ClearImage();
    EXPECT_TRUE(l.image.GetEmpty());
    EXPECT_EQ(l.image.GetWidth(), 0);
    EXPECT_EQ(l.image.GlobalColorTable()->ColorCount(), 0);
    EXPECT_EQ(l.image.PaletteHandle(), nullptr);
}

TEST(Image, ColorResolutionAndBitsTakeTheDeepestMap) {
    TGIFImage image;
    // The color resolution is the bit count less one, so an image without colors gives 0 - 1 = -1.
    EXPECT_EQ(image.ColorResolution(), -1);
    EXPECT_EQ(image.MaxBitsPerPixel(), 0);
    for (int i = 0; i < 4; ++i) image.GlobalColorTable()->AppendColor(i);
    auto frame = std::make_unique<TGIFSubImage>(&image);
    for (int i = 0; i < 200; ++i) frame->LocalColorMap()->AppendColor(i);
    image.FrameList()->AppendItem(std::move(frame));
    // The 4 global colors need 2 bits, the 200 local ones 8, since 7 bits reach only 128. The
    // deeper map decides, although it belongs to a frame: 8 bits, and a resolution of 7.
    EXPECT_EQ(image.ColorResolution(), 7);
    EXPECT_EQ(image.MaxBitsPerPixel(), 8);
}

TEST(Image, ShouldDitherFollowsTheDisplay) {
    TGIFImage image;
    EXPECT_FALSE(PaletteDisplay());
    EXPECT_FALSE(image.ShouldDither());
    // The default flags include dfDitherPaletteOnly, which holds dithering back on a display
    // without a palette. With it cleared the display no longer matters.
    image.DrawFlags &= static_cast<TGIFDrawOptions>(~dfDitherPaletteOnly);
    EXPECT_TRUE(image.ShouldDither());

    const ScreenFormat saved = GetScreenFormat();
    ScreenFormat eightBit = saved;
    eightBit.bitsPerPixel = 8;
    SetScreenFormat(eightBit);
    // The unit is shut down and started again after the format changes, so that PaletteDisplay
    // answers for the new display. Restoring the saved format below takes the same steps, or later
    // tests would run as if on a palette display.
    FinalizeGIFUnit();
    InitializeGIFUnit();
    // A new image is needed, because the flag was cleared in the first one, which would dither on
    // any display.
    TGIFImage onPalette;
    EXPECT_TRUE(PaletteDisplay());
    EXPECT_TRUE(onPalette.ShouldDither());
    SetScreenFormat(saved);
    FinalizeGIFUnit();
    InitializeGIFUnit();
    EXPECT_FALSE(PaletteDisplay());
}

TEST(Image, RegisteredWithThePictureFramework) {
    EXPECT_EQ(TPicture::FindFileFormat("gif"), TGIFImage::ClassInfo());
    EXPECT_EQ(TPicture::FindClassByName("TGIFImage"), TGIFImage::ClassInfo());
    // Registering a name a second time returns the id it already has, so this compares the unit's
    // format with the system's id for that name.
    EXPECT_EQ(GifClipboardFormat(), RegisterClipboardFormat("GIF Image"));
    EXPECT_EQ(TPicture::FindClipboardFormat(static_cast<WORD>(GifClipboardFormat())), TGIFImage::ClassInfo());
}

TEST(Image, StoredPictureRecordLoads) {
    const std::string name = "TGIFImage";
    // A stored picture is a length byte, here 9, the class name and the graphic's own stream.
    // TPicture finds the class by that name, so renaming the class or not registering it would
    // make stored pictures unreadable.
    const Bytes record = Cat({{static_cast<uint8_t>(name.size())}, Text(name), fx::Still()});
    TMemoryStream in;
    Fill(in, record);
    TPicture picture;
    picture.ReadData(&in);
    auto* image = dynamic_cast<TGIFImage*>(picture.Graphic());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->FrameCount(), 1);
    EXPECT_EQ(image->FrameAt(0)->PixelAt(1, 0), 1);
}

TEST(Image, StoredPictureRecordWritesTheClassNameAndTheWholeStream) {
    const std::string name = "TGIFImage";
    TMemoryStream in;
    Fill(in, Cat({{static_cast<uint8_t>(name.size())}, Text(name), fx::Still()}));
    TPicture picture;
    picture.ReadData(&in);
    TMemoryStream out;
    picture.WriteData(&out);
    // The image stream follows the name directly, with no size in between.
    EXPECT_EQ(Contents(out), Cat({{static_cast<uint8_t>(name.size())}, Text(name), Text("GIF87a"), fx::kScreen2x1,
                                  fx::kImage2x1, fx::kPixels11, fx::kTrailer}));
    // Writing ends at the end of the stream, so it is rewound before the record is read back.
    out.SetPosition(0);
    TPicture again;
    again.ReadData(&out);
    auto* image = dynamic_cast<TGIFImage*>(again.Graphic());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->FrameAt(0)->PixelAt(1, 0), 1);
}

TEST(Image, PictureLoadsAGifFile) {
    const std::string path = ::testing::TempDir() + "/still.gif";
    TMemoryStream file;
    Fill(file, fx::Still());
    file.SaveToFile(path);
    TPicture picture;
    picture.LoadFromFile(path);
    // TPicture was told no class. It picks TGIFImage by the file extension "gif", so the cast
    // succeeds only while the unit is registered.
    auto* image = dynamic_cast<TGIFImage*>(picture.Graphic());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), 2);
}

}  // namespace
