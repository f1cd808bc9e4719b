// Exception classes shared by every layer of the program.
//
// Messages are UTF-8. Each exception carries a kind (ErrorKind.h) beside its text, from which
// callers choose what to tell the user; the texts are for showing, not for matching. The
// program's own English texts also come apart into their parts (TErrorParts), from which a
// window says the same in its user's language. The hierarchy mirrors what callers tell apart:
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

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace fe {

// Which of the program's English texts an error's message is. fecrypt prints the message as
// the throw site wrote it; a window builds its own from the template of the same name
// (gui/common/Texts.h), the values and the reason for the system code. Values are what the
// English puts between its quotes, in its order (paths as shown: absolute).
enum class TErrorTemplate : std::uint8_t {
    None,             // the message is all there is (already Chinese, or another library's)
    OpenFile,         // Cannot open file "FILE". REASON
    CreateFile,       // Cannot create file "FILE". REASON
    ReadError,        // Stream read error[. REASON]
    WriteError,       // Stream write error[. REASON]
    OutOfMemory,      // out of memory
    UnknownError,     // Unknown error
    SystemError,      // [WHAT\n]System Error.  Code: N.\nREASON, of nothing named
    Seek,             // Seek in "FILE" + the system error
    SetSize,          // Set the size of "FILE" + ...
    Size,             // Size of "FILE" + ...
    Flush,            // Flush "FILE" + ...
    Close,            // Close "FILE" + ...
    ReadAttributes,   // Cannot read the attributes of "FILE" + ...
    SetPermissions,   // Cannot set the permissions of "FILE" + ...
    CarryAccessList,  // Cannot give "FILE" the access list and extended attributes ... REASON
    HardLinks,        // "FILE" has N names (hard links) ...: values FILE, N
    ListedCopy,       // the copy "FILE" would replace a file listed in this run ...
    Changed,          // "FILE" changed while it was read ...
    MovedOrReplaced,  // "FILE" was moved or replaced by another file while it was read ...
    OriginalKept,     // "FILE" has its new content, but ... kept the file it replaced [as "KEPT"]
    NoAgeInThisBuild, // this build of the program cannot read or write age files
    Library,          // libgcrypt: WHAT: ITS TEXT (values WHAT, ITS TEXT)
    OldLibrary,       // libgcrypt 1.8.0 or later is needed
    NoWorker,         // a window's run could not start its thread (the C++ library's text)
    NoWindow,         // the Windows window or one of its controls could not be made
    // Warnings of a conversion whose password the old format checked by only N zero bytes:
    WeakCheckKept, // ... the file was kept as it is and the age file written beside it, as
                   // "COPY" (values COPY, N)
    WeakCheckCopy, // ...; decrypt "COPY" to be sure before removing the old file (COPY, N)
    // The library's texts that are Chinese already (the windows show the message as it is):
    // tagged so that fecrypt can say them in English.
    Damaged,                // SAgeDamaged, SFileDamaged
    WrongPassword,          // SAgeWrongPassword
    WrongPasswordOrDamaged, // SWrongPassword (the program's own format)
    NotPassphraseFile,      // SAgeNotPassphraseFile
    PassphraseNotKeys,      // SAgePassphraseNotKeys
    LegacyNeedsPassword,    // SLegacyNeedsPassword
    NoMatchingKey,          // SAgeNoMatchingKey with the stanzas' types (value TYPES)
    AlreadyEncrypted,       // "FILE" is encrypted already (values FILE, KnownFormatCliName)
    // The passphrase does not open an encrypted identity file (value FILE): English in the
    // library, which only fecrypt says; a window says it in Chinese, of the key.
    KeyFileWrongPassphrase,
};

struct TErrorParts {
    TErrorTemplate Template = TErrorTemplate::None;
    std::vector<std::string> Values;
    int Code = 0; // the system's code of the reason (PlatformError.h), 0 when there is none
};

// Parts of a template with its values and no system code.
inline TErrorParts PartsOf(TErrorTemplate Template, std::vector<std::string> Values = {}) {
    return TErrorParts{Template, std::move(Values), 0};
}

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& Message, TErrorKind Kind = TErrorKind::Other)
        : std::runtime_error(Message), FKind(Kind) {}
    Exception(const std::string& Message, TErrorKind Kind, TErrorParts Parts)
        : std::runtime_error(Message), FKind(Kind), FParts(std::move(Parts)) {}
    std::string Message() const { return what(); }
    TErrorKind Kind() const { return FKind; }
    const TErrorParts& Parts() const { return FParts; }

private:
    TErrorKind FKind;
    TErrorParts FParts;
};

// System error codes below are the system's own (errno on POSIX, GetLastError() on Windows);
// PlatformError.h gives their kinds and texts.

class EStreamError : public Exception {
public:
    explicit EStreamError(const std::string& Message, TErrorKind Kind = TErrorKind::Io)
        : Exception(Message, Kind) {}
    EStreamError(const std::string& Message, TErrorKind Kind, TErrorParts Parts)
        : Exception(Message, Kind, std::move(Parts)) {}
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
    // "System Error.  Code: N.\nTEXT" for Code, optionally preceded by what was being done
    // (Context); Parts say the same for a window (Code is set here, SystemError when none).
    explicit EOSError(int Code, const std::string& Context = {}, TErrorParts Parts = {});
    int ErrorCode() const { return FErrorCode; }

private:
    int FErrorCode;
};

// Damaged unless told otherwise (a wrong password, a key size outside the three).
class EAESError : public Exception {
public:
    explicit EAESError(const std::string& Message, TErrorKind Kind = TErrorKind::Damaged)
        : Exception(Message, Kind) {}
    EAESError(const std::string& Message, TErrorKind Kind, TErrorParts Parts)
        : Exception(Message, Kind, std::move(Parts)) {}
};

// The texts of the stream errors, kept in one place.
inline constexpr const char* SReadError = "Stream read error";
inline constexpr const char* SWriteError = "Stream write error";
inline constexpr const char* SOutOfMemory = "out of memory";

// What a user is shown of any exception, its kind and its parts: the program's own exceptions
// carry all three; a failed allocation (std::bad_alloc, whose what() is the library's class
// name) is SOutOfMemory of kind OutOfMemory; any other exception its what(), of kind Other,
// without parts. Every place that turns an exception into a message goes through these.
std::string ExceptionText(const std::exception& Error);
TErrorKind ExceptionKind(const std::exception& Error);
TErrorParts ExceptionParts(const std::exception& Error);

// Absolute form of Path for messages (no symlinks resolved, "." and ".." folded).
std::string ExpandFileName(const std::string& Path);

// Thread-safe system text for a system error code.
std::string SysErrorMessage(int Code);

} // namespace fe
