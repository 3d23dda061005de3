/*
 * Runtime helpers for formatting, error texts, the silent abort, upper-casing and scaled integer
 * division; they keep no state between calls.
 */
#include "platform/rtl/SysUtils.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace korvane::win;

std::string Format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    // The measuring pass uses up the argument list it is given, so it runs on a copy and leaves
    // args for the real pass.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string result;
    if (length > 0) {
        // One extra byte for the terminating null, trimmed afterwards: "abc" needs 4, then shrinks
        // to 3. A zero or negative length leaves the result empty.
        result.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(result.data(), result.size(), fmt, args);
        result.resize(static_cast<size_t>(length));
    }
    va_end(args);
    return result;
}

void Abort() { throw EAbort(SOperationAborted); }

std::string SysErrorMessage(int error) {
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return text;
}

std::string UpperCase(const std::string& s) {
    std::string result = s;
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return result;
}

int32_t korvane::win::MulDiv(int32_t number, int32_t numerator, int32_t denominator) {
    if (denominator == 0) return -1;
    const int64_t product = static_cast<int64_t>(number) * numerator;
    const bool negative = (product < 0) != (denominator < 0);
    const uint64_t magnitude = product < 0 ? static_cast<uint64_t>(-product) : static_cast<uint64_t>(product);
    // Widened before negating, since the negative of INT32_MIN does not fit in 32 bits.
    const uint64_t divisor = denominator < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(denominator))
                                             : static_cast<uint64_t>(denominator);
    // Half away from zero: add half the divisor to the magnitude before dividing.
    const uint64_t quotient = (magnitude + divisor / 2) / divisor;
    // Negative results may reach 2147483648, one more than positive ones. For -7 * 1 / 2, the
    // magnitude (7 + 1) / 2 is 4, giving -4.
    if (quotient > static_cast<uint64_t>(INT32_MAX) + (negative ? 1u : 0u)) return -1;
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(quotient)) : static_cast<int32_t>(quotient);
}
