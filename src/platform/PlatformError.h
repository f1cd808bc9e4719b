// System error codes: the native code of the system (errno on POSIX, GetLastError() on
// Windows) travels as an int, and only this layer interprets it.
#pragma once

#include "platform/ErrorKind.h"

#include <string>

namespace fe::platform {

// The code of the calling thread's last failed system call.
int LastSystemError();

// The kind of a system error code.
TErrorKind ErrorKindOf(int Code);

// The system's text for a code, in the system's language, as one line without a final full
// stop: strerror on POSIX, FormatMessageW on Windows ("The system cannot find the file
// specified"). Thread-safe.
std::string SystemErrorText(int Code);

// A system code that stands for Kind, for failures the program finds itself (the very file
// being read named as the destination, a write that takes nothing), so that they read as
// the system's own errors of that kind. Not defined for the program's own kinds (damaged,
// wrong password), which have no system counterpart: those give the code for Other.
int SystemErrorCode(TErrorKind Kind);

// Codes of the program's own, for causes that the system has no code for or none that names
// them: a FIFO's "Illegal seek", Windows' "Unknown error 222" for NUL. Bit 29 is set, which
// Windows leaves to applications and which no errno value reaches. ErrorKindOf and
// SystemErrorText know them on every system.
inline constexpr int ErrorNotRegularFile = 0x20000001; // "not a regular file"
inline constexpr int ErrorReservedName = 0x20000002;   // "a reserved device name on Windows"
inline constexpr int ErrorIsFolder = 0x20000003;       // "is a folder"

// True for the code of a folder found where a file was wanted (EISDIR; ErrorIsFolder, which
// the Windows layer gives for it): both are of kind NotAFile, which a reason told in words
// tells apart from a device or a pipe.
bool IsFolderError(int Code);

// The kind and the text of one of the codes above; Other and null for any other code.
TErrorKind ProgramErrorKind(int Code);
const char* ProgramErrorText(int Code);

} // namespace fe::platform
