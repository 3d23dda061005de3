// A program of a library user: it includes gif/GIFImage.h and nothing else of
// the component, names every public declaration that header offers, and uses
// the main ones for real: building an animation, writing, reading, querying,
// drawing still and animated, the painter events, the clipboard, the limits
// and the optimiser. It compiles only while that one header is complete, and
// exits non-zero (naming the check) when a use misbehaves.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gif/GIFImage.h"

using namespace korvane::win;

namespace {

// Counts the failed checks; main turns it into the exit code.
int failures = 0;

// A failed check is reported and counted but does not stop the run, so one run can name several
// failures. Code after a check therefore cannot rely on its condition having held.
void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "public header check failed: %s\n", what);
    ++failures;
}

// Names each declaration, so that the program fails to compile when one is
// missing or incomplete.
template <class... T>
void Declared(const T&...) {}

// --- Settings, flags and constants
static_assert(kDefaultDrawFlags == 0x060F);
// Eleven names fill the low eleven bits, 0x07FF, so flags of one bit each cannot overlap. The
// default above, 0x060F, sets bits 0 to 3, 9 and 10.
static_assert((dfThreaded | dfUseTransparency | dfPlayAnimation | dfRepeat | dfRepeatForever | dfCheckTargetDC |
               dfDrawOnTarget | dfClearEachPass | dfTileArea | dfAllowDither | dfDitherPaletteOnly) == 0x07FF);
// Pins the order of the reduction methods, not just their names: moving one in the enumeration
// stops the build, and rdUsePalette has to stay the last.
static_assert(rdNone < rdWindows20 && rdWindows20 < rdWindowsHalftone && rdWindowsHalftone < rdWindowsGray &&
              rdWindowsGray < rdMonochrome && rdMonochrome < rdGrayScale && rdGrayScale < rdColorCube216 &&
              rdColorCube216 < rdQuantize && rdQuantize < rdQuantizeWindows && rdQuantizeWindows < rdUsePalette &&
              kLastReductionMethod == rdUsePalette);
static_assert(ekLZW != ekRLE && kDefaultEncoderSetting == ekLZW);
static_assert(kAllOptimizeOptions == (optTrimFrames | optHideUnchanged | optCleanUp | optColorMaps | optReduction));
// The first half holds when at least one of the two flags is in the set; the second half demands
// that no bit of optReduction is.
static_assert((kSmallestOptimizeOptions & (optSmallestFrames | optShareColorMaps)) != 0 &&
              (kSmallestOptimizeOptions & optReduction) == 0);
static_assert(kDefaultLossyLevel > 0 && kDefaultLossyLevel <= kMaxLossyLevel);
static_assert(dkNearestColor == kDefaultDitherSetting && kDefaultReductionSetting == rdColorCube216 &&
              kDefaultReductionBitCount == 8 && kDefaultSpeedPercent == 100 && kDefaultPainterPriority == tpNormal);
// The versions have to compare in this order, with the unknown one lowest, so that the higher of
// two is the one with more features.
static_assert(fvUnknown < fv87a && fv87a < fv89a && svWarning == 1);
// These are the disposal codes as a GIF89a graphic control extension stores them, so their numbers
// are fixed by the format.
static_assert(fdUnspecified == 0 && fdKeep == 1 && fdRestoreBackground == 2 && fdRestorePrevious == 3);
static_assert(kDefaultMaxFramePixels > 0 && kDefaultMaxImagePixelBytes > 0 && kFrameReadCost > 0 &&
              kExtensionReadCost > 0);
// Values fixed by the GIF format: a pixel index of one byte reaches 256 colours, a sub-block's
// length byte counts up to 255, and a length of 0 ends the chain. The last three are the bytes
// that open an extension, end the file and open a frame.
static_assert(kMaxColors == 256 && kMaxSubBlockSize == 255 && kBlockTerminator == 0 && kExtensionIntroducer == 0x21 &&
              kTrailerByte == 0x3B && kImageSeparator == 0x2C);

// Does no work when run. Taking an address needs the declaration to compile, and for a function
// also a definition to link, so this covers both the header and the library behind it. Add a line
// here when the header gains a public name.
void NameEveryDeclaration() {
    // The list mixes member functions with public fields such as DrawFlags and SpeedPercent.
    // AddFrame has two overloads, so each needs a cast to say which address is meant; TextBlock
    // below is cast for the same reason.
    Declared(&TGIFImage::FrameList, &TGIFImage::FrameAt, &TGIFImage::FrameCount, &TGIFImage::ImageHeader,
             &TGIFImage::GlobalColorTable, &TGIFImage::ClearImage, &TGIFImage::LoadFromStream,
             &TGIFImage::SaveToStream, &TGIFImage::SaveToClipboardFormat, &TGIFImage::LoadFromClipboardFormat,
             &TGIFImage::Assign, static_cast<int32_t (TGIFImage::*)(TPersistent*)>(&TGIFImage::AddFrame),
             static_cast<int32_t (TGIFImage::*)(std::unique_ptr<TGIFSubImage>)>(&TGIFImage::AddFrame),
             &TGIFImage::OptimizeImage, &TGIFImage::WriteData,
             &TGIFImage::GetEmpty, &TGIFImage::GetWidth, &TGIFImage::GetHeight, &TGIFImage::SetWidth,
             &TGIFImage::SetHeight, &TGIFImage::Equals,
             &TGIFImage::ImageVersion, &TGIFImage::ColorResolution, &TGIFImage::MaxBitsPerPixel,
             &TGIFImage::BackgroundColor, &TGIFImage::ShouldDither, &TGIFImage::GetPalette, &TGIFImage::SetPalette,
             &TGIFImage::PaletteHandle, &TGIFImage::ImageBitmap, &TGIFImage::PrepareCachedBitmap,
             &TGIFImage::ReleaseCachedBitmap, &TGIFImage::CachedBitmap, &TGIFImage::Draw, &TGIFImage::StartPainter,
             &TGIFImage::StopActivePainter, &TGIFImage::StopAllPainters, &TGIFImage::DrawCachedBitmap,
             &TGIFImage::PainterList, &TGIFImage::ActivePainter, &TGIFImage::ReportWarning, &TGIFImage::DrawingBusy,
             &TGIFImage::PaletteQueryBusy, &TGIFImage::DrawFlags, &TGIFImage::ReductionSetting,
             &TGIFImage::ReductionBitCount, &TGIFImage::DitherSetting, &TGIFImage::EncoderSetting,
             &TGIFImage::WarningHandler, &TGIFImage::PainterPriority, &TGIFImage::SpeedPercent,
             &TGIFImage::BackdropColor, &TGIFImage::StartHandler, &TGIFImage::BeforeFrameHandler,
             &TGIFImage::AfterFrameHandler, &TGIFImage::RepeatHandler, &TGIFImage::FinishHandler,
             &TGIFImage::ClassInfo, &TGIFImage::ComposeFrame, &TGIFImage::LoopCount, &TGIFImage::Comments,
             &TGIFImage::StoresSameBytes, &PaletteDisplay, &GifClipboardFormat, &OptimizeOnWrite, &InitializeGIFUnit,
             &FinalizeGIFUnit);
    // Limits.
    Declared(&GetMaxFramePixels, &SetMaxFramePixels, &GetMaxImagePixelBytes, &SetMaxImagePixelBytes,
             &CheckFrameReadLimits, &CheckObjectReadLimit, &CheckDrawingArea);
    // The model: items, lists, header, colour maps, frames.
    Declared(&TGIFItem::OwnerImage, &TGIFItem::RequiredVersion, &TGIFItem::ReportWarning, &TGIFItem::SaveItemToFile,
             &TGIFItem::LoadItemFromFile, &TGIFList::ItemAt, &TGIFList::ItemCount, &TGIFList::AppendItem,
             &TGIFList::DeleteItem, &TGIFList::ClearItems, &TGIFList::RemoveItem, &TGIFList::IndexOfItem,
             &TGIFImageList::FrameAt, &TGIFImageList::PixelBytesRead, &TGIFImageList::CountReadObject,
             &TGIFImageList::ReadStreamSize, &TGIFHeader::LogicalWidth, &TGIFHeader::LogicalHeight,
             &TGIFHeader::ScreenPacked, &TGIFHeader::BackgroundIndex, &TGIFHeader::PixelAspect,
             &TGIFHeader::SetLogicalWidth, &TGIFHeader::SetLogicalHeight, &TGIFHeader::SetScreenPacked,
             &TGIFHeader::SetBackgroundIndex, &TGIFHeader::SetPixelAspect, &TGIFHeader::GlobalColorMap,
             &TGIFHeader::ResetHeader, &TGIFHeader::PrepareFields, &TGIFHeader::BackgroundColor,
             &TGIFHeader::ColorBits, &TGIFHeader::ColorResolution);
    Declared(&BitsForColors, &SortMapByUse, &ContainsIndex, &TGIFColorMap::ColorCount, &TGIFColorMap::Capacity,
             &TGIFColorMap::IsSorted, &TGIFColorMap::SetSorted, &TGIFColorMap::ResetMap,
             &TGIFColorMap::EnsureCapacity, &TGIFColorMap::ColorBits, &TGIFColorMap::ColorToTriple,
             &TGIFColorMap::TripleToColor, &TGIFColorMap::FindColor, &TGIFColorMap::AppendColor,
             &TGIFColorMap::AppendUniqueColor, &TGIFColorMap::RemoveColor, &TGIFColorMap::TruncateColors,
             &TGIFColorMap::ColorAt, &TGIFColorMap::LoadFromPalette, &TGIFColorMap::LoadFromRGBQuads,
             &TGIFColorMap::LoadFromDIBColors, &TGIFColorMap::MakePalette, &TGIFColorMap::ColorUseHistogram,
             &TGIFColorMap::RemapPixels, &TGIFColorMap::OptimizeColorMap, &TGIFGlobalColorMap::Header,
             &TGIFLocalColorMap::OwnerFrame, &TGIFLocalColorMap::DetachFromOwner);
    Declared(&TGIFSubImage::ResetFrame, &TGIFSubImage::IsEmpty, &TGIFSubImage::IndexDataSize,
             &TGIFSubImage::AllocatePixels, &TGIFSubImage::ReleasePixels, &TGIFSubImage::CropPixels,
             &TGIFSubImage::EnsurePixels, &TGIFSubImage::ScanlineAt, &TGIFSubImage::PixelAt,
             &TGIFSubImage::GetBoundsPart, &TGIFSubImage::SetBoundsPart, &TGIFSubImage::PlaceFrame,
             &TGIFSubImage::FrameBoundsRect, &TGIFSubImage::FrameLeft, &TGIFSubImage::FrameTop,
             &TGIFSubImage::FrameWidth, &TGIFSubImage::FrameHeight, &TGIFSubImage::SetFrameLeft,
             &TGIFSubImage::SetFrameTop, &TGIFSubImage::SetFrameWidth, &TGIFSubImage::SetFrameHeight,
             &TGIFSubImage::Descriptor, &TGIFSubImage::ImagePacked, &TGIFSubImage::SetImagePacked,
             &TGIFSubImage::IsInterlaced, &TGIFSubImage::SetInterlaced, &TGIFSubImage::LocalColorMap,
             &TGIFSubImage::LocalColorCount, &TGIFSubImage::EffectiveColorMap, &TGIFSubImage::Extensions,
             &TGIFSubImage::ExtensionsIfAny, &TGIFSubImage::ExtensionCount, &TGIFSubImage::IsTransparent,
             &TGIFSubImage::ControlExtension, &TGIFSubImage::FrameMask, &TGIFSubImage::FramePalette,
             &TGIFSubImage::GetFramePalette, &TGIFSubImage::HasFrameMask, &TGIFSubImage::GetFrameBitmap,
             &TGIFSubImage::HasFrameBitmap, &TGIFSubImage::ReleaseFrameBitmap, &TGIFSubImage::ResetBitmap,
             &TGIFSubImage::PaintFrame, &TGIFSubImage::PaintFrameStretched, &TGIFSubImage::ScaleFrameRect,
             &TGIFSubImage::ReadPixelData, &TGIFSubImage::WritePixelData, &TGIFSubImage::DelayCentiseconds,
             &TGIFSubImage::Disposal, &TGIFSubImage::TransparentIndex, &TGIFSubImage::SetDelayCentiseconds,
             &TGIFSubImage::SetDisposal, &TGIFSubImage::SetTransparentIndex, kNoTransparentIndex);
    // Making the loop count; the lock that threads sharing an image take turns at.
    Declared(&TGIFImage::SetLoopCount, &TGIFImage::FrameCacheLock);
    // The painter that StartPainter hands out and painter events get as sender.
    Declared(&TGIFPainter::BeginPainting, &TGIFPainter::RequestStop, &TGIFPainter::FirstFramePainted,
             &TGIFPainter::ActiveFrame, &TGIFPainter::AfterFrameHandler, &TGIFPainter::TargetCanvas,
             &TGIFPainter::TargetRect, kPainterDelayUnitMs);
    // Composing without a painter.
    Declared(&TGIFComposedFrames::Next, &TGIFComposedFrames::FrameIndex, &TGIFComposedFrames::Screen,
             &TGIFFrameComposer::FillColorOf, &TGIFFrameComposer::PaintFrame, &TGIFFrameComposer::UsesBuffers,
             &TGIFFrameComposer::ComposeBuffer, &TGIFFrameComposer::ScratchBuffer,
             &TGIFFrameComposer::SavedBackground, &TGIFFrameComposer::FillColor);
    // Extensions and their registries.
    Declared(&TGIFExtension::OwnerFrame, &TGIFExtension::ExtensionLabel, &TGIFExtension::ReadIntroducer,
             &TGIFExtension::FindExtensionClass, &ResolveExtensionClassAsSelf, &TGIFExtensionList::ExtensionAt,
             &TGIFGraphicControlExtension::ControlBlock, &TGIFGraphicControlExtension::GetTransparentFlag,
             &TGIFGraphicControlExtension::SetTransparentFlag, &TGIFGraphicControlExtension::GetTransparentIndex,
             &TGIFGraphicControlExtension::SetTransparentIndex, &TGIFGraphicControlExtension::GetDelayTime,
             &TGIFGraphicControlExtension::SetDelayTime, &TGIFGraphicControlExtension::UserInputFlag,
             &TGIFGraphicControlExtension::GetDisposalMethod, &TGIFGraphicControlExtension::SetDisposalMethod,
             &TGIFApplicationExtension::AppIdentifier, &TGIFApplicationExtension::AppAuthCode,
             &TGIFApplicationExtension::Signature, &TGIFApplicationExtension::SetSignature,
             &TGIFApplicationExtension::SignatureText, &TGIFAppExtNSLoop::LoopCount, &TGIFAppExtNSLoop::SetLoopCount,
             &TGIFAppExtNSLoop::BufferSize, &TGIFAppExtNSLoop::SetBufferSize, &TGIFCommentExtension::CommentLines,
             static_cast<TGIFTextExtension::TTextBlock& (TGIFTextExtension::*)()>(&TGIFTextExtension::TextBlock),
             &TGIFTextExtension::TextLines, &TGIFUnknownAppExtension::BlockCount, &TGIFUnknownAppExtension::BlockAt,
             &TGIFUnknownAppExtension::AppendBlock, &TGIFUnknownExtension::BlockCount, &TGIFUnknownExtension::BlockAt,
             &TGIFBlock::SubBlockSize, &TGIFTrailer::SaveToStream, &TExtensionList::RegisterLabel,
             &TExtensionList::LookupLabel, &TAppExtensionList::RegisterIdentifier,
             &TAppExtensionList::LookupIdentifier, &LabelRegistry, &AppRegistry, &ReleaseExtensionRegistries);
    // Stream operations, writing and conversion.
    Declared(&LoadWord, &StoreWord, &LoadDWord, &StoreDWord, &PutByte, &GetByte, &ReadExact, &WriteTextBlocks,
             &ReadTextBlocks, &RaiseGIFError, &TGIFStream::FlushSubBlock, &TGIFStream::FillCount,
             &TGIFWriter::WriteOneByte, &TGIFWriter::Close, &TGIFWriter::HasPending, &TGIFEncoder::EncodeFrame,
             &TGIFEncoder::Create, &TGIFEncoder::MaxCodeForSize, &THashTable::ClearSlots, &THashTable::AddCode,
             &THashTable::FindCode, &THashTable::FindOrPlace, &THashTable::StoreAt, &THashTable::HashSlot,
             &THashTable::NextSlot, &THashTable::SlotAt, &TRLEEncoder::TriangleCodes, &TRLEEncoder::IntSqrt,
             &ReduceBitmap, &MakeOptimizedPaletteFromReader, &MakeOptimizedPalette, &MakeGrayRampPalette,
             &MakeBlackWhitePalette, &MakeWindowsGrayPalette, &MakeHalftonePalette, &ImportIndexed1,
             &ImportIndexed4, &ImportIndexed8, &ImportTrueColor, &RenderGraphicToBitmap, &ApplyMask,
             &ApplyMaskHandle, &ApplyIconMask, &RenderMetafileOnColor, &ApplyMetafileMask,
             &TColorQuantizer::ScanBitmap, &TColorQuantizer::ExtractColorTable, &TColorQuantizer::AddPixelColor,
             &TColorQuantizer::MergeDeepestNode, &TColorQuantizer::Root, &TColorQuantizer::LeafTotal,
             &TColorQuantizer::ReducibleLists, &TColorQuantizer::MaxColorCount, &TColorQuantizer::ColorDepthBits,
             &TOctreeNode::LeafFlag, &TOctreeNode::PixelTally, &TOctreeNode::Children);
    // Applying sizeof needs a complete type, so a mere forward declaration of one of these classes
    // would not compile.
    Declared(sizeof(TIcon), sizeof(TMetafile), sizeof(TLZWEncoder), sizeof(GIFException), sizeof(TGIFWarning), gifmsg::InvalidSignature,
             gifmsg::ColorNotInTable, gifmsg::UnsupportedObjectType, gifmsg::BitmapTooLarge,
             quantizermsg::BadColorCount, kInvalidStreamOperation, kConvertingMessage, kCopyingMessage);
}

// The frame's first extension of class T, or null.
template <class T>
T* FindExtension(TGIFSubImage* frame) {
    // Searches in stored order and returns the first match. The dynamic_cast also accepts classes
    // derived from T, and a frame with no extensions skips the loop and gives null.
    for (int32_t i = 0; i < frame->ExtensionCount(); ++i)
        if (auto* extension = dynamic_cast<T*>(frame->Extensions()->ExtensionAt(i))) return extension;
    return nullptr;
}

// A 4 x 2 frame whose pixels are index (x + y) % 4 of a four-colour table.
std::unique_ptr<TGIFSubImage> FourColourFrame(TGIFImage& image, uint16_t left) {
    // The frame names the image as its owner here but joins its frame list only when the caller
    // passes it to AddFrame.
    auto frame = std::make_unique<TGIFSubImage>(&image);
    // The frame gets its place and size before the loops below write its pixel rows.
    frame->PlaceFrame(left, 0, 4, 2);
    // The order of appending sets the indexes: black 0, red 1, lime 2, blue 3. Later checks on
    // pixel colours depend on it.
    for (TColor color : {clBlack, clRed, clLime, clBlue}) frame->LocalColorMap()->AppendColor(color);
    // Row 0 becomes 0 1 2 3 and row 1 becomes 1 2 3 0. Pixel (1, 0) is thus red, (1, 1) lime and
    // (2, 1) blue.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) frame->ScanlineAt(y)[x] = static_cast<uint8_t>((x + y) % 4);
    return frame;
}

// Builds an image, writes it to memory and reads it into a second one, on which the remaining
// checks run: composing, drawing, clipboard and optimising. The steps share that second image, so
// their order matters; a setting changed for one step stays in force for the next.
void BuildWriteAndRead() {
    TGIFImage image;
    // The screen of 8 x 2 holds the two frames of 4 x 2 side by side, at columns 0 and 4, without
    // overlap.
    image.SetWidth(8);
    image.SetHeight(2);
    for (uint16_t left : {0, 4}) {
        // AddFrame takes ownership of the frame and returns its index, which is used to get a
        // plain pointer back for the settings below.
        TGIFSubImage* frame = image.FrameAt(image.AddFrame(FourColourFrame(image, left)));
        // The extension has to be in the frame's list first, because the next two lines reach it
        // through ControlExtension.
        frame->Extensions()->AppendItem(std::make_unique<TGIFGraphicControlExtension>(frame));
        frame->ControlExtension()->SetDelayTime(5);
        frame->ControlExtension()->SetDisposalMethod(fdRestoreBackground);
    }
    auto loop = std::make_unique<TGIFAppExtNSLoop>(image.FrameAt(0));
    // This count also sets how long the animated draw below plays: two passes of two frames.
    loop->SetLoopCount(2);
    image.FrameAt(0)->Extensions()->AppendItem(std::move(loop));
    auto comment = std::make_unique<TGIFCommentExtension>(image.FrameAt(0));
    comment->CommentLines()->Add("made by the header check");
    image.FrameAt(0)->Extensions()->AppendItem(std::move(comment));

    TMemoryStream stream;
    image.EncoderSetting = ekRLE;
    image.SaveToStream(&stream);
    // Reading starts at the current position, which saving left at the end.
    stream.SetPosition(0);
    TGIFImage read;
    int warnings = 0;
    // Set before loading, so that warnings raised while reading are counted.
    read.WarningHandler = [&](TObject*, Severity, const std::string&) { ++warnings; };
    read.LoadFromStream(&stream);
    Check(warnings == 0, "a written image reads without warnings");
    Check(read.FrameCount() == 2 && read.GetWidth() == 8 && read.GetHeight() == 2, "frames and screen read back");
    // Four colours need 2 bits per pixel, and graphic control extensions exist only from GIF89a
    // on.
    Check(read.ImageVersion() == fv89a && read.MaxBitsPerPixel() == 2, "version and bits");
    TGIFSubImage* second = read.FrameAt(1);
    // The second frame was placed at column 4, and its pixel (1, 1) holds (1 + 1) % 4 = 2. PixelAt
    // counts from the frame's own corner, not the screen's.
    Check(second->FrameLeft() == 4 && second->PixelAt(1, 1) == 2, "frame place and pixels");
    // Reads the same delay and disposal twice, from the extension and through the frame's own
    // shortcuts, which must agree.
    Check(second->ControlExtension() != nullptr && second->ControlExtension()->GetDelayTime() == 5 &&
              second->ControlExtension()->GetDisposalMethod() == fdRestoreBackground &&
              second->DelayCentiseconds() == 5 && second->Disposal() == fdRestoreBackground,
          "delay and disposal");
    // The first frame is restored to the backdrop before the second shows.
    TBitmap composed;
    // Set before composing, because the first frame's disposal fills its area with this colour.
    read.BackdropColor = clWhite;
    read.ComposeFrame(1, composed);
    // Column 1 lies in the first frame's area, where red has given way to the white backdrop.
    // Column 5 is column 1 of the second frame, whose index 1 is red.
    Check(composed.GetWidth() == 8 && composed.Canvas()->Pixels(1, 0) == clWhite &&
              composed.Canvas()->Pixels(5, 0) == clRed,
          "composed frame");
    int composedFrames = 0;
    // The composer goes through the frames once and then ends; the image's loop count of 2 does
    // not double the number.
    for (TGIFComposedFrames frames(read); frames.Next();) ++composedFrames;
    Check(composedFrames == 2, "composed frames of one pass");
    auto* readLoop = FindExtension<TGIFAppExtNSLoop>(read.FrameAt(0));
    // NETSCAPE2.0 is the signature by which GIF readers know the looping extension: eight
    // characters of identifier and three of authentication code.
    Check(readLoop != nullptr && readLoop->LoopCount() == 2 && readLoop->SignatureText() == "NETSCAPE2.0",
          "loop extension");
    auto* readComment = FindExtension<TGIFCommentExtension>(read.FrameAt(0));
    Check(readComment != nullptr && readComment->CommentLines()->Get(0) == "made by the header check", "comment");
    // Asks the image as a whole for what the two extensions above hold, without searching the
    // frames.
    Check(read.LoopCount() == 2 && read.Comments() == std::vector<std::string>{"made by the header check"},
          "the image's loop count and comments");
    read.EncoderSetting = ekRLE;  // as the image was written
    // StoresSameBytes compares what the two images would write, while Equals is false for this
    // separate image despite the same content and true for the image itself.
    Check(read.StoresSameBytes(&image) && !read.Equals(&image) && read.Equals(&read), "same bytes, other object");

    // Drawing: a still picture at once, then the animation on a painter
    // thread whose steps this program runs through CheckSynchronize.
    TBitmap target;
    target.SetPixelFormat(pf32bit);
    target.SetSize(8, 2);
    // Clears only the animation flag and keeps the other defaults, so the picture is on the target
    // when Draw returns and can be checked at once.
    read.DrawFlags = kDefaultDrawFlags & ~dfPlayAnimation;
    read.Draw(target.Canvas(), Rect(0, 0, 8, 2));
    Check(target.Canvas()->Pixels(1, 0) == clRed, "a still draw shows the first frame");
    read.DrawFlags = kDefaultDrawFlags;
    read.SpeedPercent = -1;  // no waiting between frames
    int frames = 0;
    bool finished = false;
    // Both handlers are set before Draw starts the painter. They hold references to locals of this
    // function, so the painter has to be stopped and its last hand-overs run before the function
    // returns.
    read.AfterFrameHandler = [&](TObject* sender) {
        // The sender is the painter; its ActiveFrame is the frame just shown.
        frames += static_cast<TGIFPainter*>(sender)->ActiveFrame >= 0 ? 1 : 0;
    };
    read.FinishHandler = [&](TObject*) { finished = true; };
    read.Draw(target.Canvas(), Rect(0, 0, 8, 2));
    // Either outcome is accepted, since without waits the animation may be over by the time Draw
    // returns.
    Check(read.ActivePainter != nullptr || finished, "an animated draw starts a painter");
    // The limit of 2000 rounds of 5 ms, about ten seconds of waiting, makes a painter that never
    // finishes fail the next check instead of hanging the program.
    for (int i = 0; i < 2000 && !finished; ++i) CheckSynchronize(5);
    // Two passes of two frames make four calls, each counted only if the painter named a valid
    // frame.
    Check(finished && frames == 4, "two passes of two frames, the painter as sender");
    read.StopAllPainters();
    Check(read.ActivePainter == nullptr && read.CachedBitmap() == nullptr, "stopped painters leave nothing");
    // A painter thread that has ended is released by a last hand-over.
    while (CheckSynchronize(20)) {
    }

    // The composed first frame as a bitmap, and the clipboard.
    TBitmap copy;
    copy.Assign(&read);
    // The first frame's pixel (2, 1) holds (2 + 1) % 4 = 3, which is blue.
    Check(copy.GetWidth() == 8 && copy.Canvas()->Pixels(2, 1) == clBlue, "assigned to a bitmap");
    // The clipboard has to be open before it is emptied or filled, and it stays open until the
    // paste below is done.
    Check(OpenClipboard(nullptr) != FALSE, "clipboard opens");
    EmptyClipboard();
    WORD format = 0;
    HANDLE data = nullptr;
    HPALETTE palette = nullptr;
    // Fills in all three variables by reference; the format it reports is the one the data is then
    // stored under.
    read.SaveToClipboardFormat(format, data, palette);
    // From here the clipboard holds the data, so this function does not free it.
    SetClipboardData(format, data);
    TGIFImage pasted;
    // No data handle is passed, so the GIF must come from the open clipboard itself.
    pasted.LoadFromClipboardFormat(static_cast<WORD>(GifClipboardFormat()), nullptr, nullptr);
    // Leaves nothing of the test behind on the clipboard.
    EmptyClipboard();
    CloseClipboard();
    Check(pasted.FrameCount() == 2, "pasted from the clipboard");

    // Comes last because it changes the frames that the earlier checks compare. The method rdNone
    // asks for no colour reduction although the options include that step, and both frames must
    // survive.
    read.OptimizeImage(kAllOptimizeOptions, rdNone, dkNearestColor, kDefaultReductionBitCount);
    Check(read.FrameCount() == 2, "optimised");
}

void LimitsAndErrors() {
    // The limit is shared by the whole program rather than held by an image, so the old value is
    // kept and put back once the check is done.
    const int64_t saved = GetMaxFramePixels();
    SetMaxFramePixels(16);
    bool refused = false;
    try {
        // An area of 5 x 5 is 25 pixels, above the limit of 16 just set.
        CheckDrawingArea(5, 5);
    } catch (const GIFException& e) {
        // Compares the whole text, so a GIFException raised for another reason does not count as
        // the refusal.
        refused = std::string(e.what()) == "Drawing area of 5 x 5 pixels exceeds the drawing limit";
    }
    SetMaxFramePixels(saved);
    Check(refused, "the drawing limit");
    TGIFImage empty;
    bool unsupported = false;
    try {
        TMemoryStream stream;
        // With no frames there is nothing to write, and saving must raise instead of producing a
        // file.
        empty.SaveToStream(&stream);
    } catch (const GIFException& e) {
        unsupported = std::string(e.what()) == gifmsg::UnsupportedVersion;
    }
    // The failed save must also leave the image as it was, still empty.
    Check(unsupported && empty.GetEmpty(), "an empty image cannot be saved");
}

}  // namespace

// Returns success only when no check failed and no exception escaped, which lets a build script
// judge the run by its exit code.
int main() {
    NameEveryDeclaration();
    try {
        BuildWriteAndRead();
        LimitsAndErrors();
    } catch (const std::exception& e) {
        // An escaped exception ends the run at once, skipping the checks after it, and counts as
        // failure even if every earlier check passed.
        std::fprintf(stderr, "public header check failed: %s\n", e.what());
        return EXIT_FAILURE;
    }
    if (failures == 0) std::printf("public header check: passed\n");
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
