/*
 * Converts text between UTF-8 and a process-wide ANSI code page through GLib, with a question mark
 * for what cannot be carried over.
 */
#include "platform/ui/AnsiText.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/WinTypes.h"

#include <glib.h>

using namespace korvane::win;

namespace {
UINT ansiCodePage = kCodePageGBK;
constexpr const char* kFallback = "?";

std::string Convert(const std::string& text, const std::string& to, const std::string& from) {
    gsize written = 0;
    // The fallback covers characters the target lacks; malformed input makes the whole call fail
    // and return null.
    gchar* out = g_convert_with_fallback(text.data(), static_cast<gssize>(text.size()), to.c_str(), from.c_str(),
                                         kFallback, nullptr, &written, nullptr);
    if (out == nullptr) {
        // Undecodable input: keep the ASCII, mark the rest.
        std::string ascii;
        for (char c : text) ascii += (static_cast<unsigned char>(c) < 0x80) ? c : '?';
        return ascii;
    }
    std::string result(out, written);
    g_free(out);
    return result;
}

// Builds the converter's name for the code page: 936 gives "CP936".
std::string CodePageName() { return Format("CP%u", ansiCodePage); }
}  // namespace

UINT GetACP() { return ansiCodePage; }
void SetACP(UINT codePage) { ansiCodePage = codePage; }

std::string AnsiToUtf8(const char* text) {
    if (text == nullptr) return {};
    return Convert(text, "UTF-8", CodePageName());
}

std::string Utf8ToAnsi(const std::string& text) { return Convert(text, CodePageName(), "UTF-8"); }
