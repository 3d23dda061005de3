// gifkit convert: PNG, BMP, ICO and GIF pictures into one GIF file, a still
// image from one picture or an animation from several.
#pragma once

#include <string>
#include <vector>

// Runs `gifkit convert` with the arguments after the command's name; help is
// the tool's help text, printed for -h/--help. Answers the exit status: 0 on
// success, 1 when an input could not be read or converted or the output not
// written (the error names the file on standard error and the output is left
// as it was), 2 for bad usage.
int RunConvert(const std::vector<std::string>& args, const char* help);
