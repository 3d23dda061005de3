// The GIF files of the shared corpus and of the test data, for the tests that
// run over all of them. A missing corpus gives fewer files, not a failure.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

inline std::vector<std::string> CorpusGifFiles() {
    std::vector<std::string> files;
    for (const char* root : {KORVANE_CORPUS_DIR, KORVANE_TEST_DATA_DIR}) {
        std::error_code error;
        if (!std::filesystem::is_directory(root, error)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error)) {
            if (!entry.is_regular_file()) continue;
            const std::string name = entry.path().filename().string();
            if (name.size() > 4 && (name.ends_with(".gif") || name.ends_with(".gif.disabled")))
                files.push_back(entry.path().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}
