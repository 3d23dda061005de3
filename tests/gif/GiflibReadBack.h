// giflib's view of a stream we wrote, against the image we hold: the screen,
// the tables, and for every frame with pixels its bounds, interlacing, local
// table, controls and indices. For the tests that write and ask giflib.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "GiflibMemory.h"
#include "ModelTestSupport.h"
#include "gif/GIFImage.h"

// Whether any frame has pixels: giflib reads no file without an image.
inline bool HasImage(TGIFImage& image) {
    for (int32_t i = 0; i < image.FrameCount(); ++i)
        if (!image.FrameAt(i)->IsEmpty()) return true;
    return false;
}

// An extension written as its label and the terminator alone is sound GIF,
// but giflib takes the next block for its first sub-block.
inline bool HasBareExtension(TGIFImage& image) {
    for (int32_t i = 0; i < image.FrameCount(); ++i) {
        TGIFExtensionList* list = image.FrameAt(i)->Extensions();
        for (int32_t e = 0; e < list->ItemCount(); ++e) {
            TMemoryStream out;
            list->ItemAt(e)->SaveToStream(&out);
            if (out.Size() == 3) return true;
        }
    }
    return false;
}

inline Bytes GiflibMapEntries(const ColorMapObject* map) {
    Bytes entries;
    if (map == nullptr) return entries;
    for (int i = 0; i < map->ColorCount; ++i)
        entries.insert(entries.end(), {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
    return entries;
}

// A table as it stands in a file: padded with black to a power of two.
inline Bytes PaddedMapEntries(const TGIFColorMap* map) {
    if (map->ColorCount() == 0) return {};
    const auto* first = reinterpret_cast<const uint8_t*>(map->Entries());
    Bytes entries(first, first + 3 * map->ColorCount());
    entries.resize(static_cast<size_t>(3) << map->ColorBits(), 0);
    return entries;
}

// The frame's local table as written: its own, or the wider table that holds
// pixels past the table it draws through (its colours, then black).
inline Bytes WrittenMapEntries(const TGIFSubImage* frame) {
    const TGIFSubImage::TPaddedTable padded = frame->PaddedTable();
    if (padded.bits == 0) return PaddedMapEntries(frame->LocalColorMap());
    Bytes entries(static_cast<size_t>(3) << padded.bits, 0);
    if (padded.colors != nullptr) {
        const auto* first = reinterpret_cast<const uint8_t*>(padded.colors->Entries());
        const size_t used = std::min(entries.size(), static_cast<size_t>(3 * padded.colors->ColorCount()));
        std::copy(first, first + used, entries.begin());
    }
    return entries;
}

// Whether giflib reads the whole stream.
inline bool GiflibReads(const Bytes& data) {
    MemoryReader input{&data};
    int error = 0;
    GifFileType* gif = DGifOpen(&input, ReadFromMemory, &error);
    if (gif == nullptr) return false;
    const bool ok = DGifSlurp(gif) == GIF_OK;
    DGifCloseFile(gif, &error);
    return ok;
}

inline void ExpectGiflibReads(const Bytes& written, TGIFImage& image) {
    MemoryReader input{&written};
    int error = 0;
    GifFileType* gif = DGifOpen(&input, ReadFromMemory, &error);
    ASSERT_NE(gif, nullptr) << GifErrorString(error);
    struct Closer {
        GifFileType* gif;
        ~Closer() {
            int e = 0;
            DGifCloseFile(gif, &e);
        }
    } closer{gif};
    ASSERT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
    EXPECT_EQ(gif->SWidth, image.GetWidth());
    EXPECT_EQ(gif->SHeight, image.GetHeight());
    EXPECT_EQ(GiflibMapEntries(gif->SColorMap), PaddedMapEntries(image.GlobalColorTable()));
    int index = 0;
    for (int32_t i = 0; i < image.FrameCount(); ++i) {
        TGIFSubImage* frame = image.FrameAt(i);
        if (frame->IsEmpty()) continue;
        SCOPED_TRACE("frame " + std::to_string(i));
        ASSERT_LT(index, gif->ImageCount);
        const SavedImage& saved = gif->SavedImages[index];
        EXPECT_EQ(saved.ImageDesc.Left, frame->FrameLeft());
        EXPECT_EQ(saved.ImageDesc.Top, frame->FrameTop());
        EXPECT_EQ(saved.ImageDesc.Width, frame->FrameWidth());
        EXPECT_EQ(saved.ImageDesc.Height, frame->FrameHeight());
        EXPECT_EQ(saved.ImageDesc.Interlace, frame->IsInterlaced());
        EXPECT_EQ(GiflibMapEntries(saved.ImageDesc.ColorMap), WrittenMapEntries(frame));
        GraphicsControlBlock gcb{};
        if (TGIFGraphicControlExtension* control = frame->ControlExtension()) {
            ASSERT_EQ(DGifSavedExtensionToGCB(gif, index, &gcb), GIF_OK);
            EXPECT_EQ(gcb.TransparentColor, control->GetTransparentFlag() ? control->GetTransparentIndex() : -1);
            EXPECT_EQ(gcb.DisposalMode, control->GetDisposalMethod());
            EXPECT_EQ(gcb.DelayTime, control->GetDelayTime());
        }
        ASSERT_NE(saved.RasterBits, nullptr);
        // giflib hands interlaced frames over in display order, as we hold them.
        EXPECT_EQ(0, std::memcmp(saved.RasterBits, frame->IndexData(), static_cast<size_t>(frame->IndexDataSize())));
        ++index;
    }
    EXPECT_EQ(index, gif->ImageCount);
}
