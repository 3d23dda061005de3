// The error lines of a diffusing ditherer: for each of Rows image rows (the
// current one first) one line per colour channel of signed sums (errors times
// kernel weights). A line has spare entries at both ends so that a kernel may
// write past the image edges without a bounds test. Allocated once; ending a row
// rotates line pointers instead of copying.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

template <int Rows>
class DitherErrorLines {
public:
    static constexpr int kChannels = 3;

    explicit DitherErrorLines(int entries)
        : storage_(static_cast<size_t>(Rows) * kChannels * static_cast<size_t>(entries), 0), entries_(entries) {
        for (int row = 0; row < Rows; ++row)
            for (int channel = 0; channel < kChannels; ++channel)
                lines_[row][channel] = storage_.data() + (row * kChannels + channel) * static_cast<size_t>(entries);
    }
    DitherErrorLines(const DitherErrorLines&) = delete;
    DitherErrorLines& operator=(const DitherErrorLines&) = delete;

    int32_t* Line(int row, int channel) const { return lines_[row][channel]; }
    int Entries() const { return entries_; }

    // Ends a row: every row moves up one, and the current row's lines, cleared,
    // become the farthest row below.
    void Rotate() {
        for (int channel = 0; channel < kChannels; ++channel) {
            int32_t* current = lines_[0][channel];
            std::fill(current, current + entries_, 0);
            for (int row = 0; row + 1 < Rows; ++row) lines_[row][channel] = lines_[row + 1][channel];
            lines_[Rows - 1][channel] = current;
        }
    }

private:
    std::vector<int32_t> storage_;
    std::array<std::array<int32_t*, kChannels>, Rows> lines_{};
    int entries_;
};
