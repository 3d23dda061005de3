/*
 * Turns result codes into texts and exceptions, and builds and recognises the variant that marks
 * an omitted argument.
 */
#include "platform/ui/OleTypes.h"

#include <array>
#include <utility>

using namespace korvane::win;

namespace {
constexpr std::array<std::pair<HRESULT, const char*>, 7> kMessages = {{
    {E_NOTIMPL, "Not implemented"},
    {E_POINTER, "Invalid pointer"},
    {E_FAIL, "Unspecified error"},
    {E_INVALIDARG, "The parameter is incorrect"},
    {DISP_E_TYPEMISMATCH, "Type mismatch"},
    {DISP_E_PARAMNOTFOUND, "Parameter not found"},
    {S_OK, "The operation completed successfully"},
}};
}  // namespace

OleVariant EmptyParam() {
    OleVariant v;
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}

bool IsOmitted(const OleVariant& v) { return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND; }

std::string OleErrorMessage(HRESULT hr) {
    for (const auto& [code, text] : kMessages)
        if (code == hr) return text;
    // The cast gives the hex digits of the 32-bit pattern: 0x80004004, absent from the table,
    // becomes "OLE error 80004004".
    return Format("OLE error %08X", static_cast<uint32_t>(hr));
}

void OleCheck(HRESULT hr) {
    // Failure is the sign bit, so positive codes pass as success.
    if (FAILED(hr)) throw EOleSysError(OleErrorMessage(hr), hr);
}
