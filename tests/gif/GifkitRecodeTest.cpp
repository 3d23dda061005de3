// gifkit recode as a user runs it: what it writes loads to the same picture,
// and when it fails the output file is left as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TwoPixelGif.h"
#include "GifkitRun.h"
#include "ScratchDir.h"
#include "gif/GIFImage.h"

namespace fs = std::filesystem;

namespace {

// Runs the gifkit binary through the shell and judges it by exit status, printed text and the
// files it leaves behind. Tests write their own inputs into a scratch folder or take them from the
// corpus, run recode, then load the result again, mostly through `gifkit info --json`, whose
// output must match between input and output. Where recode must fail, the folder listing and the
// old output's content are compared instead. Status 0 is success, 1 a file that could not be
// processed, 2 bad usage.
const std::string kCorpus = KORVANE_CORPUS_DIR;

// `gifkit info --json` of a file without its "file" field: everything loading
// found, frames with their bounds, extensions and pixels_crc32 included.
std::string InfoWithoutName(const std::string& file) {
    // The exit status is dropped here: a file that fails to load still yields JSON, so callers
    // needing a real picture must check the text themselves.
    std::string json = Gifkit("info --json " + file).out;
    const std::string field = "\"file\":\"" + file + "\",";
    const size_t at = json.find(field);
    // The name has to go because input and output have different paths. If the field is not found,
    // the JSON comes back whole and a comparison between two files fails on the name.
    if (at != std::string::npos) json.erase(at, field.size());
    return json;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces existing content. The temporary stream closes at the end of the statement, so the bytes
// are on file before gifkit is started.
void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// The same with index 3 as second pixel (codes clear 4, 0, 3, end 5): it
// loads, but no encoder may write an index outside the table.
std::string IndexOutsideTable() {
    // Codes are 3 bits wide, lowest bits first: 4 (100) fills bits 0-2, 0 fills bits 3-5, and the
    // low two bits of 3 (11) fill bits 6-7, giving 11000100 = 0xC4. The third bit of 3 is 0, as
    // for any index below 4, so the next byte stays as it is.
    std::string bytes = kTwoPixels;
    bytes[kFirstCodeByte] = '\xC4';
    return bytes;
}

TEST(GifkitRecode, EveryEncoderWritesAFileThatLoadsToTheSamePicture) {
    const char* const files[] = {"animation.gif", "interlace.gif", "local-color-table.gif", "depth1.gif",
                                 "max-codes.gif"};
    const std::string suite = kCorpus + "/ancell-gif-test-suite/";
    if (!fs::exists(suite + files[0])) GTEST_SKIP() << "corpus not present: " << suite;
    const ScratchDir scratch("recode");
    bool encodersDiffer = false;
    for (const char* name : files) {
        SCOPED_TRACE(name);
        const std::string in = suite + name;
        const std::string expected = InfoWithoutName(in);
        // Without this, two failed loads with the same error would compare equal and pass.
        ASSERT_NE(expected.find("pixels_crc32"), std::string::npos) << expected;
        const std::string lzw = scratch / "lzw.gif";
        const std::string rle = scratch / "rle.gif";
        const std::string standard = scratch / "default.gif";
        ASSERT_EQ(Gifkit("recode --encoder lzw " + in + " " + lzw).status, 0);
        ASSERT_EQ(Gifkit("recode --encoder rle " + in + " " + rle).status, 0);
        ASSERT_EQ(Gifkit("recode " + in + " " + standard).status, 0);
        EXPECT_EQ(InfoWithoutName(lzw), expected);
        EXPECT_EQ(InfoWithoutName(rle), expected);
        EXPECT_EQ(ReadFile(standard), ReadFile(lzw)) << "LZW is the default";
        // Gathered over the whole loop, since a single small file may encode alike with both.
        encodersDiffer = encodersDiffer || ReadFile(rle) != ReadFile(lzw);
    }
    // A pixel or two come out the same from both; larger frames do not.
    EXPECT_TRUE(encodersDiffer) << "--encoder rle did not reach the writer";
    // The same three names are overwritten for each input, so any further entry is something
    // recode left behind.
    EXPECT_EQ(scratch.Entries(), (std::vector<std::string>{"default.gif", "lzw.gif", "rle.gif"}));
}

TEST(GifkitRecode, ReplacesAnExistingOutputKeepingItsMode) {
    const ScratchDir scratch("recode");
    const std::string in = scratch / "in.gif";
    const std::string out = scratch / "out.gif";
    WriteFile(in, kTwoPixels);
    WriteFile(out, "an older output, longer than the new one so that a missing truncation shows");
    // Mode 0640, unlike the 0644 a new file gets under the common umask 022, so an output
    // recreated with default permissions is noticed.
    fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The first round replaces the text above, the second the GIF written by the first.
    for (const char* encoder : {"rle", "lzw"}) {
        SCOPED_TRACE(encoder);
        ASSERT_EQ(Gifkit("recode --encoder " + std::string(encoder) + " " + in + " " + out).status, 0);
        EXPECT_EQ(InfoWithoutName(out), InfoWithoutName(in));
        EXPECT_EQ(fs::status(out).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
    EXPECT_EQ(scratch.Entries(), (std::vector<std::string>{"in.gif", "out.gif"}));
}

TEST(GifkitRecode, BadUsageGivesTwoAndWritesNothing) {
    const ScratchDir scratch("recode");
    const std::string in = scratch / "in.gif";
    const std::string out = scratch / "out.gif";
    WriteFile(in, kTwoPixels);
    // Too few or too many operands, an option without its value, an unknown or wrongly capitalised
    // encoder, an unknown option. `/` binds tighter than `+`, so `scratch / "extra.gif"` becomes a
    // path before it is joined on.
    const std::string cases[] = {
        "recode",
        "recode " + in,
        "recode " + in + " " + out + " " + scratch / "extra.gif",
        "recode --encoder",
        "recode " + in + " " + out + " --encoder",
        "recode --encoder zip " + in + " " + out,
        "recode --encoder LZW " + in + " " + out,
        "recode --level 9 " + in + " " + out,
    };
    for (const std::string& args : cases) {
        SCOPED_TRACE(args);
        EXPECT_EQ(Gifkit(args).status, 2);
    }
    EXPECT_EQ(scratch.Entries(), std::vector<std::string>{"in.gif"});

    // Gifkit() discards standard error here, so the help has to arrive on standard output.
    for (const char* help : {"--help", "recode --help", "recode -h"}) {
        SCOPED_TRACE(help);
        const ToolRun run = Gifkit(help);
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find("recode [--encoder lzw|rle] IN OUT"), std::string::npos) << run.out;
    }
}

TEST(GifkitRecode, AFailureGivesOneAndLeavesTheOutputAsItWas) {
    const ScratchDir scratch("recode");
    WriteFile(scratch / "text.gif", "not a picture at all");
    // Header and screen descriptor take 6 + 7 = 13 bytes, so 16 leaves just one 3-byte colour of
    // the table.
    WriteFile(scratch / "truncated.gif", kTwoPixels.substr(0, 16));
    WriteFile(scratch / "bad-index.gif", IndexOutsideTable());
    WriteFile(scratch / "good.gif", kTwoPixels);
    struct {
        const char* name;
        std::string in;
        std::string out;
        const char* message;  // on standard error, after the file it concerns
    } const cases[] = {
        {"not a GIF", scratch / "text.gif", scratch / "out.gif", "text.gif: Invalid GIF signature"},
        {"cut off in the colour table", scratch / "truncated.gif", scratch / "out.gif",
         "truncated.gif: Premature end of data"},
        {"missing input", scratch / "none.gif", scratch / "out.gif", "none.gif: Cannot open file"},
        {"missing output folder", scratch / "good.gif", scratch / "missing/out.gif",
         "missing/out.gif: Cannot create file"},
    };
    for (const bool outExists : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (outExists ? ", over an existing file" : ""));
            // Removing a file that does not exist is no error, so this also serves the missing
            // folder.
            fs::remove(c.out);
            // With no parent folder there is nowhere to put a previous output; that case expects
            // no file in both rounds.
            if (outExists && fs::exists(fs::path(c.out).parent_path())) WriteFile(c.out, "the previous output");
            const ToolRun run = Gifkit("recode " + c.in + " " + c.out, true);
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
            if (outExists && fs::exists(fs::path(c.out).parent_path()))
                EXPECT_EQ(ReadFile(c.out), "the previous output");
            else
                EXPECT_FALSE(fs::exists(c.out));
            fs::remove(c.out);
            // With the output removed only the four inputs may remain, so a leftover temporary
            // file fails here.
            EXPECT_EQ(scratch.Entries(), (std::vector<std::string>{"bad-index.gif", "good.gif", "text.gif", "truncated.gif"}));
        }
    }
    // An index past the colour table is no failure: it is written with a
    // table that holds it, black as our painter shows it.
    const ToolRun run = Gifkit("recode " + scratch / "bad-index.gif" + " " + scratch / "out.gif", true);
    EXPECT_EQ(run.status, 0) << run.out;
    TGIFImage image;
    image.LoadFromFile(scratch / "out.gif");
    ASSERT_EQ(image.FrameCount(), 1);
    TGIFSubImage* frame = image.FrameAt(0);
    // Colour tables hold a power of two entries, so index 3 needs 4. Stopping here also keeps
    // ColorAt(3) below from reading past a shorter table.
    ASSERT_EQ(frame->LocalColorCount(), 4);
    EXPECT_EQ(frame->IndexData()[1], 3);
    EXPECT_EQ(frame->LocalColorMap()->ColorAt(3), clBlack);
}

}  // namespace

TEST(GifkitRecode, ADashIsStandardInputOrOutput) {
    const ScratchDir scratch("recode");
    const std::string in = scratch / "in.gif";
    WriteFile(in, kTwoPixels);
    const std::string gifkit = KORVANE_GIFKIT;
    // Standard input to a file, a file to standard output, and both.
    ASSERT_EQ(std::system((gifkit + " recode - " + scratch / "a.gif" + " < " + in).c_str()), 0);
    ASSERT_EQ(std::system((gifkit + " recode " + in + " - > " + scratch / "b.gif").c_str()), 0);
    // A pipe cannot be rewound, unlike the redirected file above. The shell reports the status of
    // the last command, which is gifkit's.
    ASSERT_EQ(std::system(("cat " + in + " | " + gifkit + " recode - - > " + scratch / "c.gif").c_str()), 0);
    const std::string a = ReadFile(scratch / "a.gif");
    // Three missing files would all read as empty and compare equal.
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(ReadFile(scratch / "b.gif"), a);
    EXPECT_EQ(ReadFile(scratch / "c.gif"), a);
    // info reads standard input too.
    const ToolRun info = Gifkit("info - < " + in);
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.out.find("frames: 1"), std::string::npos) << info.out;
}
