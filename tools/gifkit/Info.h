// gifkit info: what loading a GIF file found.
#pragma once

#include <string>
#include <vector>

// Prints one report per file (plain text, or one JSON object per line with json).
// Answers the exit status: 0 when every file loaded, 1 when one failed.
int RunInfo(const std::vector<std::string>& files, bool json);
