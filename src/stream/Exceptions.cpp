#include "Exceptions.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace fe {

namespace {

// strerror_r comes in two shapes: the XSI one returns an int and fills the buffer, the GNU
// one returns a pointer that may or may not be the buffer. Overloads pick whichever the C
// library declared.
[[maybe_unused]] std::string ErrorText(int Result, const char* Buffer, int Errno) {
    if (Result != 0)
        return "Unknown error " + std::to_string(Errno);
    return Buffer;
}

[[maybe_unused]] std::string ErrorText(const char* Result, const char*, int) {
    return Result;
}

} // namespace

EReadError::EReadError() : EStreamError(SReadError) {}

EWriteError::EWriteError() : EStreamError(SWriteError) {}

EFOpenError::EFOpenError(const std::string& Path, int Errno)
    : EStreamError("Cannot open file \"" + ExpandFileName(Path) + "\". " + SysErrorMessage(Errno)) {
}

EFCreateError::EFCreateError(const std::string& Path, int Errno)
    : EStreamError("Cannot create file \"" + ExpandFileName(Path) + "\". " +
                   SysErrorMessage(Errno)) {}

EOSError::EOSError(int Errno, const std::string& Context)
    : Exception((Context.empty() ? std::string() : Context + "\n") +
                "System Error.  Code: " + std::to_string(Errno) + ".\n" + SysErrorMessage(Errno)),
      FErrorCode(Errno) {}

std::string ExpandFileName(const std::string& Path) {
    namespace fs = std::filesystem;
    if (Path.empty())
        return Path;
    std::error_code Ec;
    fs::path Absolute = fs::absolute(fs::path(Path), Ec);
    if (Ec) // no current folder (it was removed): show the path as given
        return Path;
    return Absolute.lexically_normal().string();
}

std::string SysErrorMessage(int Errno) {
    char Buffer[256] = {};
    return ErrorText(strerror_r(Errno, Buffer, sizeof Buffer), Buffer, Errno);
}

} // namespace fe
