/*
 * Builds the per-user folder paths from environment variables and creates a folder whose access
 * list is set in the same call that makes it. The path functions only compose text and return an
 * empty string on failure; creation is a separate step that returns 0 or a system error code.
 */
#include "platform/PlatformError.h"
#include "platform/PlatformSettings.h"
#include "platform/TextUtf.h"
#include "platform/win32/OwnerOnly.h"

#include <windows.h>

#include <memory>

namespace fe::platform {

namespace {

// A folder named by the environment (APPDATA, USERPROFILE: what the system sets at logon), with
// a separator at its end; empty when unset.
std::string FromEnvironment(const wchar_t* Name, const char* Below) {
    wchar_t Value[MAX_PATH + 1];
    const DWORD Length = GetEnvironmentVariableW(Name, Value, MAX_PATH + 1);
    // On success the length leaves out the terminating zero; for a short buffer it is the size
    // needed, so anything above MAX_PATH means Value was not filled.
    if (Length == 0 || Length > MAX_PATH)
        return {};
    std::string Folder = Utf16ToUtf8(std::wstring_view(Value, Length));
    if (Folder.back() != '\\' && Folder.back() != '/')
        Folder += '\\';
    return Folder + Below;
}

} // namespace

std::string SettingsFolder() {
    return FromEnvironment(L"APPDATA", "FileEncryptor\\");
}

std::string SshFolder() {
    return FromEnvironment(L"USERPROFILE", ".ssh\\");
}

int MakeOwnerOnlyFolder(const std::string& Folder) {
    std::string Path = Folder;
    while (Path.size() > 3 && (Path.back() == '\\' || Path.back() == '/'))
        Path.pop_back();
    std::wstring Wide;
    if (!Utf8ToUtf16(Path, Wide))
        return ERROR_INVALID_NAME;
    int Error = 0;
    const std::unique_ptr<void, decltype(&LocalFree)> OwnerOnly(OwnerOnlyDescriptor(Error, true),
                                                                LocalFree);
    if (!OwnerOnly)
        return Error;
    // Security only borrows the descriptor, so OwnerOnly must outlive the create call.
    SECURITY_ATTRIBUTES Security{sizeof Security, OwnerOnly.get(), FALSE};
    if (CreateDirectoryW(Wide.c_str(), &Security))
        return 0;
    const DWORD Code = GetLastError();
    // A name already in use is no failure yet: an existing folder is accepted as it stands, a file
    // gives ERROR_DIRECTORY below.
    if (Code != ERROR_ALREADY_EXISTS)
        return static_cast<int>(Code);
    const DWORD Attributes = GetFileAttributesW(Wide.c_str());
    if (Attributes == INVALID_FILE_ATTRIBUTES)
        return LastSystemError();
    return (Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ERROR_DIRECTORY;
}

} // namespace fe::platform
