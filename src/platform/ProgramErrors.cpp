// The program's own error codes (PlatformError.h), the same on every system.
#include "platform/PlatformError.h"

namespace fe::platform {

TErrorKind ProgramErrorKind(int Code) {
    switch (Code) {
    case ErrorNotRegularFile:
    case ErrorIsFolder:
    case ErrorReservedName: // the name reaches a device
        return TErrorKind::NotAFile;
    default:
        return TErrorKind::Other;
    }
}

const char* ProgramErrorText(int Code) {
    switch (Code) {
    case ErrorNotRegularFile:
        return "not a regular file";
    case ErrorReservedName:
        return "a reserved device name on Windows";
    case ErrorIsFolder:
        return "is a folder";
    default:
        return nullptr;
    }
}

} // namespace fe::platform
