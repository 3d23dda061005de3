// gifkit frames reads "-" as standard input, as the other commands do: a file
// redirected to it and a pipe give the pictures the file itself gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ScratchDir.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes exact. A file that cannot be opened gives an empty string, not an
// error.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pictures of a folder, by name.
std::vector<std::pair<std::string, std::string>> Pictures(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> pictures;
    // Throws when the folder is absent, so a run that made none fails the test here.
    for (const auto& entry : fs::directory_iterator(folder))
        pictures.emplace_back(entry.path().filename().string(), ReadFile(entry.path().string()));
    // Directory order is unspecified; sorting by name lets two folders compare pair by pair.
    std::sort(pictures.begin(), pictures.end());
    return pictures;
}

TEST(GifkitFrames, ADashIsStandardInput) {
    const std::string in = std::string(KORVANE_TEST_DATA_DIR) + "/optimizer/cleared-frame-far-away.gif";
    if (!fs::exists(in)) GTEST_SKIP() << "test data absent: " << in;
    const ScratchDir scratch("frames-input");
    const std::string gifkit = KORVANE_GIFKIT;
    // The trailing space separates the option from the next argument.
    for (const char* composed : {"", "--composed "}) {
        SCOPED_TRACE(*composed != '\0' ? "composed" : "own frames");
        // Keeps the passes' folders apart in the one scratch folder: "o-file", then "c-file".
        const std::string base = *composed != '\0' ? "c-" : "o-";
        ASSERT_EQ(std::system((gifkit + " frames " + composed + in + " " + scratch / (base + "file")).c_str()), 0);
        // The shell opens the file as standard input, which stays seekable, unlike the pipe below.
        ASSERT_EQ(std::system((gifkit + " frames " + composed + "- " + scratch / (base + "redirected") + " < " + in)
                                  .c_str()),
                  0);
        // A pipeline's status is that of its last command, gifkit.
        ASSERT_EQ(std::system(("cat " + in + " | " + gifkit + " frames " + composed + "- " + scratch / (base + "pipe"))
                                  .c_str()),
                  0);
        const auto fromFile = Pictures(scratch / (base + "file"));
        // The fixed count keeps the comparisons below from passing on empty folders.
        EXPECT_EQ(fromFile.size(), 4u);
        EXPECT_EQ(Pictures(scratch / (base + "redirected")), fromFile);
        EXPECT_EQ(Pictures(scratch / (base + "pipe")), fromFile);
    }
}

}  // namespace
