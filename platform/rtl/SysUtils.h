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

// The exception classes of the platform: each names itself and takes its
// base's constructors. (Spelled out rather than made by a macro, so that no
// macro reaches the programs that include these headers.)

// Silent exception: aborts an operation without an error report.
class EAbort : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EAbort"; }
};
class EConvertError : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EConvertError"; }
};
class EOutOfMemory : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EOutOfMemory"; }
};
class EOutOfResources : public EOutOfMemory {
public:
    using EOutOfMemory::EOutOfMemory;
    std::string ClassName() const override { return "EOutOfResources"; }
};
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EInvalidGraphic"; }
};
class EInvalidGraphicOperation : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EInvalidGraphicOperation"; }
};
class EInvalidCast : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EInvalidCast"; }
};
class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EInvalidOperation"; }
};
class EListError : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EListError"; }
};
class EStringListError : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EStringListError"; }
};
class EStreamError : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EStreamError"; }
};
class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
    std::string ClassName() const override { return "EFCreateError"; }
};
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
    std::string ClassName() const override { return "EFOpenError"; }
};
class EFilerError : public EStreamError {
public:
    using EStreamError::EStreamError;
    std::string ClassName() const override { return "EFilerError"; }
};
class EReadError : public EFilerError {
public:
    using EFilerError::EFilerError;
    std::string ClassName() const override { return "EReadError"; }
};
class EWriteError : public EFilerError {
public:
    using EFilerError::EFilerError;
    std::string ClassName() const override { return "EWriteError"; }
};
class EOSError : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EOSError"; }
};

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

namespace korvane::win {
// a * b / c in 64-bit intermediate precision, rounded half away from zero.
// Gives -1 when c is 0 or the result does not fit in 32 bits, as the platform does.
int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator);
}  // namespace korvane::win

// Checked down-cast: raises EInvalidCast when the object is not of class T.
template <class T, class U>
T* CheckedCast(U* object) {
    if (object == nullptr) return nullptr;
    T* result = dynamic_cast<T*>(object);
    if (result == nullptr) throw EInvalidCast(SInvalidCast);
    return result;
}
