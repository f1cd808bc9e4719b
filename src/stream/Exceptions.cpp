/*
 * Builds the texts, kinds and parts that the program's exceptions carry, and reads them back from
 * a caught exception of whatever type. The constructors put a system code to use three times: as
 * words in the message, as the kind, and as a number in the parts. The Exception* functions go by
 * the dynamic type, so they need the caught object itself, by reference, not a copy sliced to its
 * base.
 */
#include "stream/Exceptions.h"

#include "platform/PlatformError.h"
#include "platform/PlatformFile.h"

#include <new>

namespace fe {

namespace {

// Keeps a template the caller chose and falls back to Otherwise only for None; Code is overwritten
// in both cases. TFileStream::Seek failing with code 5 passes {Seek, {path}} and gets {Seek,
// {path}, 5}; without parts it would be {SystemError, {}, 5}.
TErrorParts WithCode(TErrorParts Parts, TErrorTemplate Otherwise, int Code) {
    if (Parts.Template == TErrorTemplate::None)
        Parts.Template = Otherwise;
    Parts.Code = Code;
    return Parts;
}

} // namespace

EReadError::EReadError()
    : EStreamError(SReadError, TErrorKind::Io, {TErrorTemplate::ReadError, {}, 0}) {}

EWriteError::EWriteError()
    : EStreamError(SWriteError, TErrorKind::Io, {TErrorTemplate::WriteError, {}, 0}) {}

EFOpenError::EFOpenError(const std::string& Path, int Code)
    : EStreamError("Cannot open file \"" + ExpandFileName(Path) + "\". " + SysErrorMessage(Code),
                   platform::ErrorKindOf(Code),
                   {TErrorTemplate::OpenFile, {ExpandFileName(Path)}, Code}) {}

EFCreateError::EFCreateError(const std::string& Path, int Code)
    : EStreamError("Cannot create file \"" + ExpandFileName(Path) + "\". " + SysErrorMessage(Code),
                   platform::ErrorKindOf(Code),
                   {TErrorTemplate::CreateFile, {ExpandFileName(Path)}, Code}) {}

// The newline belongs to Context, so an empty one leaves no blank first line.
EOSError::EOSError(int Code, const std::string& Context, TErrorParts Parts)
    : Exception((Context.empty() ? std::string() : Context + "\n") +
                    "System Error.  Code: " + std::to_string(Code) + ".\n" + SysErrorMessage(Code),
                platform::ErrorKindOf(Code),
                WithCode(std::move(Parts), TErrorTemplate::SystemError, Code)),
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

// Returns a copy, so the parts may outlive the exception, as in a stored batch result.
TErrorParts ExceptionParts(const std::exception& Error) {
    if (const auto* Own = dynamic_cast<const Exception*>(&Error))
        return Own->Parts();
    if (dynamic_cast<const std::bad_alloc*>(&Error) != nullptr)
        return {TErrorTemplate::OutOfMemory, {}, 0};
    return {};
}

std::string ExpandFileName(const std::string& Path) {
    return platform::AbsolutePath(Path);
}

std::string SysErrorMessage(int Code) {
    return platform::SystemErrorText(Code);
}

} // namespace fe
