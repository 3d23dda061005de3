// Every hostile file that loads is drawn every way a program may draw it, and
// each either draws or fails with a clear message before anything of the
// size its header declares is allocated: the `drawn` column of
// tests/data/hostile/README.md.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "DrawEveryWay.h"
#include "gif/GIFImage.h"

namespace {

namespace fs = std::filesystem;

const fs::path kHostileDir = fs::path(KORVANE_TEST_DATA_DIR) / "hostile";

// "draws", or "fails: " and the first failure's message.
std::string DrawOutcome(TGIFImage& image) {
    try {
        DrawEveryWay(image);
    } catch (const Exception& e) {
        return "fails: " + e.Message();
    }
    return "draws";
}

struct TDrawnRow {
    std::string file;
    std::string drawn;
};

void PrintTo(const TDrawnRow& row, std::ostream* os) { *os << row.file; }

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The rows of README.md: | `file` | expect | why | drawn |
std::vector<TDrawnRow> DrawnTable() {
    std::vector<TDrawnRow> rows;
    std::ifstream in(kHostileDir / "README.md");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("| `")) continue;
        std::vector<std::string> cells;
        for (size_t at = 1; at < line.size();) {
            const size_t end = line.find('|', at);
            if (end == std::string::npos) break;
            cells.push_back(Trimmed(line.substr(at, end - at)));
            at = end + 1;
        }
        if (cells.size() != 4) {
            ADD_FAILURE() << "a row without four cells: " << line;
            continue;
        }
        rows.push_back({cells[0].substr(1, cells[0].size() - 2), cells[3]});
    }
    return rows;
}

class HostileDrawing : public testing::TestWithParam<TDrawnRow> {};

TEST_P(HostileDrawing, DrawsOrFailsBeforeAllocating) {
    const TDrawnRow& row = GetParam();
    TGIFImage image;
    try {
        image.LoadFromFile((kHostileDir / row.file).string());
    } catch (const Exception& e) {
        EXPECT_EQ(row.drawn, "—") << "does not load: " << e.Message();
        return;
    }
    ASSERT_NE(row.drawn, "—") << "loads, so its drawing is listed";
    const std::string outcome = DrawOutcome(image);
    if (row.drawn == "any")
        EXPECT_TRUE(outcome == "draws" || outcome.starts_with("fails: ")) << outcome;
    else
        EXPECT_EQ(outcome, row.drawn);
}

INSTANTIATE_TEST_SUITE_P(Files, HostileDrawing, testing::ValuesIn(DrawnTable()),
                         [](const testing::TestParamInfo<TDrawnRow>& info) {
                             std::string name = info.param.file.substr(0, info.param.file.size() - 4);
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
