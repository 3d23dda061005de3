// The table of tests/data/hostile/README.md: | `file` | expect | why | drawn |,
// read by the tests that load and that draw the hostile files.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

inline const std::filesystem::path kHostileDir = std::filesystem::path(KORVANE_TEST_DATA_DIR) / "hostile";

struct THostileFile {
    std::string file;
    std::string expect;  // what loading does
    std::string drawn;   // what drawing the loaded image does
};

inline void PrintTo(const THostileFile& row, std::ostream* os) { *os << row.file; }

inline std::string TrimmedCell(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

inline std::vector<THostileFile> HostileTable() {
    std::vector<THostileFile> rows;
    std::ifstream in(kHostileDir / "README.md");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("| `")) continue;
        std::vector<std::string> cells;
        for (size_t at = 1; at < line.size();) {
            const size_t end = line.find('|', at);
            if (end == std::string::npos) break;
            cells.push_back(TrimmedCell(line.substr(at, end - at)));
            at = end + 1;
        }
        if (cells.size() != 4) {
            ADD_FAILURE() << "a row without four cells: " << line;
            continue;
        }
        rows.push_back({cells[0].substr(1, cells[0].size() - 2), cells[1], cells[3]});
    }
    return rows;
}

// A test name made of the file name without ".gif".
inline std::string HostileTestName(const testing::TestParamInfo<THostileFile>& info) {
    std::string name = info.param.file.substr(0, info.param.file.size() - 4);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}
