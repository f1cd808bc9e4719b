// System error codes: the native code of the system (errno on POSIX, GetLastError() on
// Windows) travels as an int, and only this layer interprets it.
#pragma once

#include "ErrorKind.h"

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

} // namespace fe::platform
