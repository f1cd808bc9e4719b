#include "stream/Exceptions.h"

#include "platform/PlatformError.h"
#include "platform/PlatformFile.h"

namespace fe {

EReadError::EReadError() : EStreamError(SReadError) {}

EWriteError::EWriteError() : EStreamError(SWriteError) {}

EFOpenError::EFOpenError(const std::string& Path, int Code)
    : EStreamError("Cannot open file \"" + ExpandFileName(Path) + "\". " + SysErrorMessage(Code),
                   platform::ErrorKindOf(Code)) {}

EFCreateError::EFCreateError(const std::string& Path, int Code)
    : EStreamError("Cannot create file \"" + ExpandFileName(Path) + "\". " + SysErrorMessage(Code),
                   platform::ErrorKindOf(Code)) {}

EOSError::EOSError(int Code, const std::string& Context)
    : Exception((Context.empty() ? std::string() : Context + "\n") +
                    "System Error.  Code: " + std::to_string(Code) + ".\n" + SysErrorMessage(Code),
                platform::ErrorKindOf(Code)),
      FErrorCode(Code) {}

std::string ExpandFileName(const std::string& Path) {
    return platform::AbsolutePath(Path);
}

std::string SysErrorMessage(int Code) {
    return platform::SystemErrorText(Code);
}

} // namespace fe
