#include "tools/gifkit/StandardStreams.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/rtl/ReplacementFile.h"

namespace {
constexpr int kStandardOutput = 1;
constexpr int64_t kLargestWrite = int64_t{1} << 30;

void WriteAll(TStream& stream, const uint8_t* bytes, int64_t count) {
    for (int64_t done = 0; done < count;) {
        const auto part = static_cast<int32_t>(std::min(kLargestWrite, count - done));
        stream.WriteBuffer(bytes + done, part);
        done += part;
    }
}
}  // namespace

std::string InputPath(const std::string& name) { return name == kStandardStreamName ? "/dev/stdin" : name; }

// "-", or a name of the file standard output already is (/dev/stdout,
// /dev/fd/1, or the file the shell redirected it to): it is written through
// standard output, never replaced.
bool IsStandardOutput(const std::string& name) {
    if (name == kStandardStreamName) return true;
    struct stat named {};
    struct stat output {};
    return ::stat(name.c_str(), &named) == 0 && ::fstat(kStandardOutput, &output) == 0 &&
           named.st_dev == output.st_dev && named.st_ino == output.st_ino;
}

bool IsRegularFileOutput(const std::string& name) {
    if (IsStandardOutput(name)) return false;
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0) return true;  // made as a new file
    return S_ISREG(info.st_mode);
}

void WriteOutput(const std::string& out, const uint8_t* bytes, int64_t count) {
    if (IsStandardOutput(out)) {
        THandleStream stream(kStandardOutput);
        WriteAll(stream, bytes, count);
        return;
    }
    if (!IsRegularFileOutput(out)) {
        // A device or a pipe has no place to put a new file beside.
        TFileStream stream(out, fmCreate);
        WriteAll(stream, bytes, count);
        return;
    }
    // Put in place by one rename, so that a crash or a kill leaves the old
    // file or the new one, never half of one; not synced to the disk, as
    // other image tools do not, which would cost each process more than the
    // whole of optimising a small file.
    TReplacementFile file(out);
    WriteAll(*file.Stream(), bytes, count);
    file.Commit(TReplacementSync::rsDeferred);
}
