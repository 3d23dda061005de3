// Exceptions and small system helpers of the runtime layer.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

// Root of every class of the runtime that takes part in run-time type questions.
class TObject {
public:
    virtual ~TObject() = default;
    // The class name as the picture framework and error messages show it.
    virtual std::string ClassName() const { return "TObject"; }
};

// printf-style formatting into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Base of every exception the system raises; carries a human-readable message.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const { return message_; }
    void SetMessage(std::string message) { message_ = std::move(message); }
    virtual std::string ClassName() const { return "Exception"; }

private:
    std::string message_;
};

#define KORVANE_EXCEPTION(Name, Base)                                  \
    class Name : public Base {                                         \
    public:                                                            \
        using Base::Base;                                              \
        std::string ClassName() const override { return #Name; }       \
    }

// Silent exception: aborts an operation without an error report.
KORVANE_EXCEPTION(EAbort, Exception);
KORVANE_EXCEPTION(EConvertError, Exception);
KORVANE_EXCEPTION(EOutOfMemory, Exception);
KORVANE_EXCEPTION(EOutOfResources, EOutOfMemory);
KORVANE_EXCEPTION(EInvalidGraphic, Exception);
KORVANE_EXCEPTION(EInvalidGraphicOperation, Exception);
KORVANE_EXCEPTION(EInvalidCast, Exception);
KORVANE_EXCEPTION(EInvalidOperation, Exception);
KORVANE_EXCEPTION(EListError, Exception);
KORVANE_EXCEPTION(EStringListError, Exception);
KORVANE_EXCEPTION(EStreamError, Exception);
KORVANE_EXCEPTION(EFCreateError, EStreamError);
KORVANE_EXCEPTION(EFOpenError, EStreamError);
KORVANE_EXCEPTION(EFilerError, EStreamError);
KORVANE_EXCEPTION(EReadError, EFilerError);
KORVANE_EXCEPTION(EWriteError, EFilerError);
KORVANE_EXCEPTION(EOSError, Exception);

// Raises EAbort, the silent exception.
[[noreturn]] void Abort();

// Message texts of the runtime's own errors.
inline constexpr const char* SListIndexError = "List index out of bounds (%d)";
inline constexpr const char* SAssignError = "Cannot assign a %s to a %s";
inline constexpr const char* SReadError = "Stream read error";
inline constexpr const char* SWriteError = "Stream write error";
inline constexpr const char* SFCreateError = "Cannot create file \"%s\". %s";
inline constexpr const char* SFOpenError = "Cannot open file \"%s\". %s";
inline constexpr const char* SFWriteError = "Cannot write file \"%s\". %s";
inline constexpr const char* SInvalidCast = "Invalid class typecast";
inline constexpr const char* SOutOfMemory = "Out of memory";
inline constexpr const char* SOperationAborted = "Operation aborted";

// Text of an operating-system error number.
std::string SysErrorMessage(int error);

// Upper-cases ASCII letters only.
std::string UpperCase(const std::string& s);

// a * b / c in 64-bit intermediate precision, rounded half away from zero.
// Gives -1 when c is 0 or the result does not fit in 32 bits, as the platform does.
int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator);

// Checked down-cast: raises EInvalidCast when the object is not of class T.
template <class T, class U>
T* CheckedCast(U* object) {
    if (object == nullptr) return nullptr;
    T* result = dynamic_cast<T*>(object);
    if (result == nullptr) throw EInvalidCast(SInvalidCast);
    return result;
}
