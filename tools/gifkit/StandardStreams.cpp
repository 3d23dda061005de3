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

bool IsStandardOutput(const std::string& name) { return name == kStandardStreamName; }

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
    TReplacementFile file(out);
    WriteAll(*file.Stream(), bytes, count);
    file.Commit();
}
