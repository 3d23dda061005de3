#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gdi/Windows.h"
#include "platform/rtl/SysUtils.h"

namespace korvane::win {

namespace {
constexpr UINT kFirstRegisteredFormat = 0xC000;
constexpr UINT kLastRegisteredFormat = 0xFFFF;

std::mutex formatsMutex;
std::vector<std::string>& FormatNames() {
    static std::vector<std::string> names;
    return names;
}
}  // namespace

UINT RegisterClipboardFormat(const char* name) {
    if (name == nullptr || *name == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard lock(formatsMutex);
    auto& names = FormatNames();
    // Case is ignored when matching, but the list keeps the spelling that was registered first.
    const std::string key = UpperCase(name);
    for (size_t i = 0; i < names.size(); ++i)
        if (UpperCase(names[i]) == key) return kFirstRegisteredFormat + static_cast<UINT>(i);
    // The range holds 0x4000 names; with that many stored the sum is 0x10000 and registration
    // fails.
    if (kFirstRegisteredFormat + names.size() > kLastRegisteredFormat) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    names.emplace_back(name);
    return kFirstRegisteredFormat + static_cast<UINT>(names.size() - 1);
}

int GetClipboardFormatName(UINT format, char* buffer, int size) {
    std::lock_guard lock(formatsMutex);
    const auto& names = FormatNames();
    if (format < kFirstRegisteredFormat || format - kFirstRegisteredFormat >= names.size() || buffer == nullptr ||
        size <= 0)
        return 0;
    const std::string& name = names[format - kFirstRegisteredFormat];
    // One byte is kept for the terminator: size 4 copies at most 3 characters.
    const int n = std::min(static_cast<int>(name.size()), size - 1);
    std::memcpy(buffer, name.data(), static_cast<size_t>(n));
    buffer[n] = '\0';
    return n;
}

}  // namespace korvane::win
