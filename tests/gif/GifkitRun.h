// Runs the built gifkit as a user would, through the shell.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

struct ToolRun {
    int status = -1;
    std::string out;  // standard output, or standard error with errorsOnly
};

inline ToolRun Gifkit(const std::string& args, bool errorsOnly = false) {
    ToolRun run;
    const std::string command =
        std::string(KORVANE_GIFKIT) + " " + args + (errorsOnly ? " 2>&1 >/dev/null" : " 2>/dev/null");
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.out.append(buffer.data(), n);
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}
