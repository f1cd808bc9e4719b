// Exception classes shared by every layer of the program.
//
// Messages are UTF-8. Each exception carries a kind (ErrorKind.h) beside its text, from which
// callers choose what to tell the user; the texts are for showing, not for matching. The
// hierarchy mirrors what callers tell apart:
//   Exception
//   ├─ EStreamError            a stream operation failed
//   │  ├─ EReadError           "Stream read error": fewer bytes arrived than asked
//   │  ├─ EWriteError          "Stream write error": fewer bytes were taken than given
//   │  ├─ EFOpenError          Cannot open file "PATH". REASON
//   │  └─ EFCreateError        Cannot create file "PATH". REASON
//   ├─ EOSError                an operating-system call failed (code and system text)
//   └─ EAESError               the AES engine and the file format refused their input
#pragma once

#include "platform/ErrorKind.h"

#include <stdexcept>
#include <string>

namespace fe {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& Message, TErrorKind Kind = TErrorKind::Other)
        : std::runtime_error(Message), FKind(Kind) {}
    std::string Message() const { return what(); }
    TErrorKind Kind() const { return FKind; }

private:
    TErrorKind FKind;
};

// System error codes below are the system's own (errno on POSIX, GetLastError() on Windows);
// PlatformError.h gives their kinds and texts.

class EStreamError : public Exception {
public:
    explicit EStreamError(const std::string& Message, TErrorKind Kind = TErrorKind::Io)
        : Exception(Message, Kind) {}
};

class EReadError : public EStreamError {
public:
    EReadError(); // "Stream read error"
    using EStreamError::EStreamError;
};

class EWriteError : public EStreamError {
public:
    EWriteError(); // "Stream write error"
    using EStreamError::EStreamError;
};

class EFOpenError : public EStreamError {
public:
    // Cannot open file "ABSOLUTE PATH". REASON  (REASON = the system's text for Code)
    EFOpenError(const std::string& Path, int Code);
};

class EFCreateError : public EStreamError {
public:
    // Cannot create file "ABSOLUTE PATH". REASON  (REASON = the system's text for Code)
    EFCreateError(const std::string& Path, int Code);
};

class EOSError : public Exception {
public:
    // "System Error.  Code: N.\nTEXT" for Code, optionally preceded by what was being done.
    explicit EOSError(int Code, const std::string& Context = {});
    int ErrorCode() const { return FErrorCode; }

private:
    int FErrorCode;
};

// Damaged unless told otherwise (a wrong password, a key size outside the three).
class EAESError : public Exception {
public:
    explicit EAESError(const std::string& Message, TErrorKind Kind = TErrorKind::Damaged)
        : Exception(Message, Kind) {}
};

// The texts of the stream errors, kept in one place.
inline constexpr const char* SReadError = "Stream read error";
inline constexpr const char* SWriteError = "Stream write error";
inline constexpr const char* SOutOfMemory = "out of memory";

// What a user is shown of any exception, and its kind: the program's own exceptions carry
// both; a failed allocation (std::bad_alloc, whose what() is the library's class name) is
// SOutOfMemory of kind OutOfMemory; any other exception its what(), of kind Other. Every place
// that turns an exception into a message goes through these.
std::string ExceptionText(const std::exception& Error);
TErrorKind ExceptionKind(const std::exception& Error);

// Absolute form of Path for messages (no symlinks resolved, "." and ".." folded).
std::string ExpandFileName(const std::string& Path);

// Thread-safe system text for a system error code.
std::string SysErrorMessage(int Code);

} // namespace fe
