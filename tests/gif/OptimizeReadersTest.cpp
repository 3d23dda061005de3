// What we write of every corpus file, recoded as loaded or optimised as gifkit
// optimizes by default, is read by giflib as we hold it: the frames, tables,
// controls and indices, wherever giflib reads the input; also where the input
// is cut short in a frame after the first, since what we write of it is whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "CorpusFiles.h"
#include "ModelTestSupport.h"
#include "gif/GIFImage.h"

#ifdef KORVANE_HAVE_GIFLIB
#include "GiflibReadBack.h"
#endif

namespace fs = std::filesystem;

namespace {

#ifdef KORVANE_HAVE_GIFLIB
// The optimiser is asked for no colour reduction, as gifkit asks it.
constexpr int32_t kKeepAllColorBits = 8;

// Whether giflib reads the stream, or all of it up to where it breaks off:
// a file cut short in its last frame, which we write whole.
bool GiflibReadsUpToTheEnd(const Bytes& data) {
    MemoryReader input{&data};
    int error = 0;
    GifFileType* gif = DGifOpen(&input, ReadFromMemory, &error);
    if (gif == nullptr) return false;
    const bool whole = DGifSlurp(gif) == GIF_OK;
    const bool cutShort = gif->Error == D_GIF_ERR_READ_FAILED || gif->Error == D_GIF_ERR_IMAGE_DEFECT;
    const bool readsAnImage = gif->ImageCount > 0 && gif->SavedImages[0].RasterBits != nullptr;
    DGifCloseFile(gif, &error);
    return whole || (cutShort && readsAnImage);
}

#endif

class WrittenCorpusFile : public testing::TestWithParam<std::string> {};

TEST_P(WrittenCorpusFile, RecodedAndOptimisedReadInGiflibAsHeld) {
#ifndef KORVANE_HAVE_GIFLIB
    GTEST_SKIP() << "giflib is not installed (scripts/install-deps.sh installs it)";
#else
    TMemoryStream in;
    in.LoadFromFile(GetParam());
    const Bytes original = Contents(in);
    if (original.empty()) GTEST_SKIP() << "an empty file";
    if (!GiflibReadsUpToTheEnd(original)) GTEST_SKIP() << "giflib does not read the input";
    bool recodeRefused = false;
    for (const bool optimise : {false, true}) {
        SCOPED_TRACE(optimise ? "optimised" : "recoded");
        TGIFImage image;
        in.SetPosition(0);
        try {
            image.LoadFromStream(&in);
        } catch (const Exception&) {
            GTEST_SKIP() << "does not load";
        }
        if (optimise) image.OptimizeImage(kSmallestOptimizeOptions, rdNone, dkNearestColor, kKeepAllColorBits);
        if (image.GetEmpty()) continue;  // nothing a GIF stream can hold
        TMemoryStream out;
        try {
            image.SaveToStream(&out);
        } catch (const Exception& e) {
            // Only pixels past their table keep a loaded file from being
            // written as it is held (gifkit then writes the input's bytes);
            // the optimiser leaves them as they are and brings no new ones.
            EXPECT_STREQ(e.what(), "Color not in color table");
            EXPECT_TRUE(!optimise || recodeRefused);
            recodeRefused = true;
            continue;
        }
        if (!HasImage(image) || HasBareExtension(image)) continue;
        ExpectGiflibReads(Contents(out), image);
    }
#endif
}

std::string TestName(const testing::TestParamInfo<std::string>& info) {
    std::string name = fs::path(info.param).filename().stem().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Corpus, WrittenCorpusFile, testing::ValuesIn(CorpusGifFiles()), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WrittenCorpusFile);

}  // namespace
