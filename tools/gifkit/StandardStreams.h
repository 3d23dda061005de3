// "-" as a file name: standard input for a file that is read, standard
// output for one that is written.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/Classes.h"

inline constexpr const char* kStandardStreamName = "-";

// The path to open for reading the named input ("-" reads standard input).
std::string InputPath(const std::string& name);
// "-", or a name of the file that standard output is.
bool IsStandardOutput(const std::string& name);
// Whether the output is a regular file (or one that does not exist yet, which
// becomes one): what a size report may not be mixed into.
bool IsRegularFileOutput(const std::string& name);
// Writes all bytes to out: standard output for "-", a device or a pipe
// written directly, a regular file replaced as a whole only once complete
// (its permission bits kept, a symbolic link followed; not synced to the
// disk). Raises EWriteError or EFCreateError naming the file and the cause.
void WriteOutput(const std::string& out, const uint8_t* bytes, int64_t count);
