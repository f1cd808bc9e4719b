#include "stream/Exceptions.h"

#include "platform/PlatformError.h"
#include "platform/PlatformFile.h"

#include <new>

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

std::string ExceptionText(const std::exception& Error) {
    if (dynamic_cast<const std::bad_alloc*>(&Error) != nullptr)
        return SOutOfMemory;
    return Error.what();
}

TErrorKind ExceptionKind(const std::exception& Error) {
    if (const auto* Own = dynamic_cast<const Exception*>(&Error))
        return Own->Kind();
    if (dynamic_cast<const std::bad_alloc*>(&Error) != nullptr)
        return TErrorKind::OutOfMemory;
    return TErrorKind::Other;
}

std::string ExpandFileName(const std::string& Path) {
    return platform::AbsolutePath(Path);
}

std::string SysErrorMessage(int Code) {
    return platform::SystemErrorText(Code);
}

} // namespace fe
