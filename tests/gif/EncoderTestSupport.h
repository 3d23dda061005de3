// A plain GIF LZW decoder for the encoder tests: it keeps every code it reads
// with the width it read it at, so that tests can state code sequences.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

struct CodeTrace {
    int minCodeSize = 0;
    std::vector<std::pair<int, int>> codes;  // (code, width) in stream order
    std::vector<uint8_t> pixels;             // in coding order
    bool ended = false;                      // the end code was met
    bool terminated = false;                 // a zero sub-block followed the data
    size_t sizeAfter = 0;                    // bytes of the stream used up to the terminator
};

// data: minimum code size byte, sub-blocks, terminator.
inline CodeTrace TraceCodes(const std::vector<uint8_t>& data) {
    CodeTrace trace;
    if (data.empty()) throw std::runtime_error("no data");
    trace.minCodeSize = data[0];
    std::vector<uint8_t> packed;
    size_t at = 1;
    while (at < data.size()) {
        const size_t n = data[at++];
        if (n == 0) {
            trace.terminated = true;
            break;
        }
        if (at + n > data.size()) throw std::runtime_error("sub-block cut short");
        packed.insert(packed.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
        at += n;
    }
    trace.sizeAfter = at;

    const int clear = 1 << trace.minCodeSize;
    const int end = clear + 1;
    int width = trace.minCodeSize + 1;
    int next = clear + 2;
    int prev = -1;
    std::vector<std::vector<uint8_t>> table(4096);
    for (int i = 0; i < clear; ++i) table[static_cast<size_t>(i)] = {static_cast<uint8_t>(i)};
    size_t bit = 0;
    while (bit + static_cast<size_t>(width) <= packed.size() * 8) {
        int code = 0;
        for (int i = 0; i < width; ++i, ++bit)
            if ((packed[bit / 8] >> (bit % 8)) & 1) code |= 1 << i;
        trace.codes.emplace_back(code, width);
        if (code == clear) {
            width = trace.minCodeSize + 1;
            next = clear + 2;
            prev = -1;
            continue;
        }
        if (code == end) {
            trace.ended = true;
            break;
        }
        if (prev < 0) {
            if (code >= clear) throw std::runtime_error("first code is no literal");
            trace.pixels.push_back(static_cast<uint8_t>(code));
            prev = code;
            continue;
        }
        std::vector<uint8_t> entry;
        if (code < next && code != clear && code != end) {
            entry = table[static_cast<size_t>(code)];
            if (next < 4096) {
                table[static_cast<size_t>(next)] = table[static_cast<size_t>(prev)];
                table[static_cast<size_t>(next)].push_back(entry[0]);
            }
        } else if (code == next && next < 4096) {
            entry = table[static_cast<size_t>(prev)];
            entry.push_back(entry[0]);
            table[static_cast<size_t>(next)] = entry;
        } else {
            throw std::runtime_error("code " + std::to_string(code) + " past the table (next " +
                                     std::to_string(next) + ")");
        }
        trace.pixels.insert(trace.pixels.end(), entry.begin(), entry.end());
        if (next < 4096) ++next;
        if (next == (1 << width) && width < 12) ++width;
        prev = code;
    }
    return trace;
}
