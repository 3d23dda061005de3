// One line on a terminal's standard error, redrawn in place from the
// component's progress reports: what is worked on, the stage's message, a bar
// and the percentage. Does nothing when standard error is no terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class TProgressBar {
public:
    TProgressBar();
    ~TProgressBar();
    TProgressBar(const TProgressBar&) = delete;
    TProgressBar& operator=(const TProgressBar&) = delete;

    // What is worked on: a file name, which gives way from its front when
    // the line would not fit.
    void SetLabel(std::string name);
    // The same, the number-th of count files: "[2/5] " before the name stays
    // whole (nothing when count is 1).
    void SetLabel(size_t number, size_t count, std::string name);
    void Report(uint8_t percent, const std::string& message);
    // Prints a message on a line of its own; the bar comes back with the next report.
    void Message(const std::string& text);
    // Ends the bar's line, leaving the last state visible.
    void Finish();

private:
    static int TerminalColumns();

    bool enabled_;
    std::string counter_;
    std::string label_;
    std::string shown_;
};
