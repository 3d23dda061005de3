// The automation types of the browser interface: result codes, variants and
// the OLE error exceptions.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/SysUtils.h"

namespace korvane::win {
using HRESULT = int32_t;
using VARTYPE = uint16_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_ERROR = 10;
}  // namespace korvane::win

// The variants the browser's optional arguments take: nothing, an integer, a
// text or an error code (VT_ERROR with DISP_E_PARAMNOTFOUND is an omitted
// argument).
struct OleVariant {
    korvane::win::VARTYPE vt = korvane::win::VT_EMPTY;
    int32_t lVal = 0;
    korvane::win::HRESULT scode = korvane::win::S_OK;
    std::u16string bstrVal;
};

// The placeholder of an omitted optional argument.
OleVariant EmptyParam();
bool IsOmitted(const OleVariant& v);

class EOleError : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EOleError"; }
};

// A failing result code of an interface call.
class EOleSysError : public EOleError {
public:
    EOleSysError(const std::string& message, korvane::win::HRESULT errorCode)
        : EOleError(message), errorCode_(errorCode) {}
    std::string ClassName() const override { return "EOleSysError"; }
    korvane::win::HRESULT ErrorCode() const { return errorCode_; }

private:
    korvane::win::HRESULT errorCode_;
};

// A failure that the object described itself (its source and text).
class EOleException : public EOleSysError {
public:
    EOleException(const std::string& message, korvane::win::HRESULT errorCode, std::string source)
        : EOleSysError(message, errorCode), source_(std::move(source)) {}
    std::string ClassName() const override { return "EOleException"; }
    const std::string& Source() const { return source_; }

private:
    std::string source_;
};

// The text of a result code, as the system describes it.
std::string OleErrorMessage(korvane::win::HRESULT hr);
// Raises EOleSysError for a failing result code.
void OleCheck(korvane::win::HRESULT hr);
