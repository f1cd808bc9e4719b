// Exception classes shared by every layer of the program.
//
// Messages are UTF-8. The hierarchy mirrors what callers tell apart:
//   Exception
//   ├─ EStreamError            a stream operation failed
//   │  ├─ EReadError           "Stream read error": fewer bytes arrived than asked
//   │  ├─ EWriteError          "Stream write error": fewer bytes were taken than given
//   │  ├─ EFOpenError          Cannot open file "PATH". REASON
//   │  └─ EFCreateError        Cannot create file "PATH". REASON
//   ├─ EOSError                an operating-system call failed (code and system text)
//   └─ EAESError               the AES engine and the file format refused their input
#pragma once

#include <stdexcept>
#include <string>

namespace fe {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& Message) : std::runtime_error(Message) {}
    std::string Message() const { return what(); }
};

class EStreamError : public Exception {
public:
    using Exception::Exception;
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
    // Cannot open file "ABSOLUTE PATH". REASON  (REASON = strerror(Errno))
    EFOpenError(const std::string& Path, int Errno);
};

class EFCreateError : public EStreamError {
public:
    // Cannot create file "ABSOLUTE PATH". REASON  (REASON = strerror(Errno))
    EFCreateError(const std::string& Path, int Errno);
};

class EOSError : public Exception {
public:
    // "System Error.  Code: N.\nTEXT" for Errno, optionally preceded by what was being done.
    explicit EOSError(int Errno, const std::string& Context = {});
    int ErrorCode() const { return FErrorCode; }

private:
    int FErrorCode;
};

class EAESError : public Exception {
public:
    using Exception::Exception;
};

// The texts of the stream errors, kept in one place.
inline constexpr const char* SReadError = "Stream read error";
inline constexpr const char* SWriteError = "Stream write error";

// Absolute form of Path for messages (no symlinks resolved, "." and ".." folded).
std::string ExpandFileName(const std::string& Path);

// Thread-safe system text for an errno value.
std::string SysErrorMessage(int Errno);

} // namespace fe
