// gifkit as a user runs it: exit statuses, and JSON that a standard parser reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

#include "GifkitRun.h"

namespace {

// Parses every line of json with python3's json module and prints expression
// (over the parsed object d) for each; a parse error prints python's traceback.
std::string PythonJson(const std::string& json, const std::string& expression) {
    // Tests run in parallel processes: each gets files of its own.
    const std::string stem = testing::TempDir() + "gifkit-" +
                             testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                             std::to_string(getpid());
    const std::string data = stem + ".json";
    const std::string script = stem + ".py";
    std::ofstream(data) << json;
    std::ofstream(script) << "import json, sys\n"
                             "for line in open(sys.argv[1]):\n"
                             "    d = json.loads(line)\n"
                             "    print(" << expression << ")\n";
    const std::string command = "python3 " + script + " " + data + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    pclose(pipe);
    return out;
}

const std::string kCorpus = KORVANE_CORPUS_DIR;

TEST(Gifkit, InfoJsonIsValidAndDescribesTheFile) {
    const std::string file = kCorpus + "/ancell-gif-test-suite/animation.gif";
    if (std::system("python3 -c 1 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not installed";
    std::ifstream probe(file);
    if (!probe) GTEST_SKIP() << "corpus not present";
    const ToolRun run = Gifkit("info --json " + file);
    ASSERT_EQ(run.status, 0);
    const std::string summary = PythonJson(
        run.out, "d['version'], d['width'], d['height'], len(d['frames']), "
                 "[e['kind'] for f in d['frames'] for e in f['extensions']][:2], "
                 "all(len(f['pixels_crc32'])==8 for f in d['frames']), d['warnings']");
    EXPECT_EQ(summary.rfind("89a ", 0), 0u) << summary;
    EXPECT_NE(summary.find("True"), std::string::npos) << summary;
}

TEST(Gifkit, InfoListsAKeptBlockAsUnknown) {
    if (std::system("python3 -c 1 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not installed";
    // GIF89a, a 1 x 1 screen without a table, a block of label 0xF0 with the
    // sub-block "ab", a 1 x 1 image (codes clear, 0, end), the trailer.
    const std::string file = testing::TempDir() + "gifkit-unknown-" + std::to_string(getpid()) + ".gif";
    const std::string bytes = std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00", 13) +
                              std::string("\x21\xF0\x02" "ab" "\x00", 6) +
                              std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10) +
                              std::string("\x02\x02\x44\x01\x00\x3B", 6);
    std::ofstream(file, std::ios::binary) << bytes;
    const ToolRun json = Gifkit("info --json " + file);
    ASSERT_EQ(json.status, 0);
    EXPECT_EQ(PythonJson(json.out, "[e['kind'] for f in d['frames'] for e in f['extensions']], d['warnings']"),
              "['unknown'] ['Unknown extension type']\n");
    const ToolRun text = Gifkit("info " + file);
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("\n    unknown\n"), std::string::npos) << text.out;
    std::remove(file.c_str());
}

TEST(Gifkit, ExitStatuses) {
    EXPECT_EQ(Gifkit("").status, 2);
    EXPECT_EQ(Gifkit("frobnicate x.gif").status, 2);
    EXPECT_EQ(Gifkit("info").status, 2);
    EXPECT_EQ(Gifkit("info --bogus x.gif").status, 2);
    EXPECT_EQ(Gifkit("--help").status, 0);
    const ToolRun missing = Gifkit("info --json /nonexistent/none.gif");
    EXPECT_EQ(missing.status, 1);
    // A failed file still yields a JSON object, with its error.
    EXPECT_NE(PythonJson(missing.out, "d['error']").find("Cannot open file"), std::string::npos);
}

TEST(Gifkit, InfoJsonParsesForEveryCorpusFileAtOnce) {
    if (std::system("python3 -c 1 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not installed";
    const ToolRun run = Gifkit("info --json $(find " + kCorpus + " -name '*.gif' | sort)");
    ASSERT_GE(run.status, 0);
    const std::string out = PythonJson(run.out, "'ok'");
    EXPECT_EQ(out.find("Error"), std::string::npos) << out.substr(0, 2000);
}

}  // namespace
