/*
 * Draws a progress line over itself with a carriage return. The text now on the terminal is
 * remembered: Report compares against it to skip an unchanged redraw, and Finish reads from it
 * whether a newline is due. Message ends the line first so that its text starts on a fresh row,
 * and it prints even when the bar is disabled.
 */
#include "tools/gifkit/ProgressBar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

TProgressBar::TProgressBar() : enabled_(isatty(STDERR_FILENO) == 1) {}

TProgressBar::~TProgressBar() { Finish(); }

void TProgressBar::SetLabel(std::string name) { SetLabel(1, 1, std::move(name)); }

void TProgressBar::SetLabel(size_t number, size_t count, std::string name) {
    counter_.clear();
    if (count > 1) counter_.append("[").append(std::to_string(number)).append("/").append(std::to_string(count)).append("] ");
    label_ = std::move(name);
}

void TProgressBar::Report(uint8_t percent, const std::string& message) {
    if (!enabled_) return;
    constexpr int kMinColumns = 40;
    constexpr int kMaxBarCells = 30;
    constexpr int kPercentDone = 100;
    percent = std::min<uint8_t>(percent, kPercentDone);
    const int columns = std::max(TerminalColumns(), kMinColumns);
    // Built by appending: GCC 12 at -O3 takes a literal + std::string for an
    // overlapping copy (-Wrestrict).
    std::string tail(" ");
    tail.append(message).append(" ");
    std::string number(" ");
    number.append(std::to_string(percent)).append("%");
    // The label gives way first, from its front, so that the line never wraps.
    const int room = columns - 1 - static_cast<int>(counter_.size() + tail.size() + number.size()) - 2;
    // With 80 columns, no counter, a 10-byte tail and " 42%", room is 80 - 1 - 14 - 2 = 63, so the
    // bar gets 30 cells and the label 33. Negative room gives no cells.
    const int cells = std::clamp(room / 2, 0, kMaxBarCells);
    const int labelRoom = std::max(room - cells, 0);
    std::string label = label_;
    if (static_cast<int>(label.size()) > labelRoom) {
        label.clear();
        // A room of 33 keeps the dots and the last 30 bytes of the name; at 3 or less the label is
        // dropped.
        if (labelRoom > 3) label.append("...").append(label_, label_.size() - static_cast<size_t>(labelRoom - 3));
    }
    const int filled = cells * percent / kPercentDone;
    std::string line = counter_;
    line.append(label).append(tail).append("[").append(static_cast<size_t>(filled), '#');
    line.append(static_cast<size_t>(cells - filled), ' ').append("]").append(number);
    if (line == shown_) return;
    const size_t width = line.size();
    // Spaces wipe the rest of a longer previous line. They are left out of shown_, so the same
    // text still compares equal next time.
    if (line.size() < shown_.size()) line.append(shown_.size() - line.size(), ' ');
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    shown_.assign(line, 0, width);
}

void TProgressBar::Message(const std::string& text) {
    Finish();
    std::fprintf(stderr, "%s\n", text.c_str());
}

void TProgressBar::Finish() {
    if (!shown_.empty()) std::fputc('\n', stderr);
    shown_.clear();
}

int TProgressBar::TerminalColumns() {
    constexpr int kDefaultColumns = 80;
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return kDefaultColumns;
}
