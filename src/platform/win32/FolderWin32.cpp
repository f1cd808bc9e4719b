// The folder walk on Windows: FindFirstFileExW over each folder; reparse points (symbolic
// links, junctions, mount points) are neither followed nor listed.
#include "platform/PlatformFolder.h"

#include "platform/PlatformError.h"
#include "platform/TextUtf.h"
#include "platform/win32/Win32Text.h"

#include <windows.h>

#include <algorithm>

namespace fe::platform {

namespace {

// Separators of a path already given: "\" or "/".
bool EndsWithSeparator(const std::string& Path) {
    return !Path.empty() && (Path.back() == '\\' || Path.back() == '/');
}

} // namespace

bool IsFolder(const std::string& Path) {
    std::wstring Wide;
    if (!Utf8ToUtf16(Path, Wide))
        return false;
    // GetFileAttributesW looks through a link at the path itself, as a user dropping one
    // expects; FILE_ATTRIBUTE_DIRECTORY is also set on a link to a folder, whose target
    // decides here.
    const DWORD Attributes = GetFileAttributesW(SystemPathForm(Wide).c_str());
    if (Attributes == INVALID_FILE_ATTRIBUTES || !(Attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    if (!(Attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return true;
    HANDLE Handle = CreateFileW(SystemPathForm(Wide).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (Handle == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION Info;
    const bool Folder = GetFileInformationByHandle(Handle, &Info) &&
                        (Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    CloseHandle(Handle);
    return Folder;
}

int ListFilesIn(const std::string& Folder, std::vector<std::string>& Files) {
    const std::size_t First = Files.size();
    int FirstError = 0;
    std::vector<std::string> Pending{Folder};
    while (!Pending.empty()) {
        const std::string Path = std::move(Pending.back());
        Pending.pop_back();
        const std::string Prefix = EndsWithSeparator(Path) ? Path : Path + '\\';
        std::wstring Pattern;
        if (!Utf8ToUtf16(Prefix + '*', Pattern)) {
            FirstError = FirstError ? FirstError : ERROR_INVALID_NAME;
            continue;
        }
        WIN32_FIND_DATAW Found;
        HANDLE Search = FindFirstFileExW(SystemPathForm(Pattern).c_str(), FindExInfoBasic, &Found,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (Search == INVALID_HANDLE_VALUE) {
            const DWORD Error = GetLastError();
            if (Error != ERROR_FILE_NOT_FOUND) // an empty folder of a root has no "." either
                FirstError = FirstError ? FirstError : static_cast<int>(Error);
            continue;
        }
        do {
            const std::wstring_view Name = Found.cFileName;
            if (Name == L"." || Name == L"..")
                continue;
            const DWORD Attributes = Found.dwFileAttributes;
            if (Attributes & FILE_ATTRIBUTE_REPARSE_POINT)
                continue;
            if (Attributes & FILE_ATTRIBUTE_DIRECTORY)
                Pending.push_back(Prefix + Utf16ToUtf8(Name));
            else if (!(Attributes & FILE_ATTRIBUTE_DEVICE))
                Files.push_back(Prefix + Utf16ToUtf8(Name));
        } while (FindNextFileW(Search, &Found));
        const DWORD Error = GetLastError();
        if (Error != ERROR_NO_MORE_FILES)
            FirstError = FirstError ? FirstError : static_cast<int>(Error);
        FindClose(Search);
    }
    std::sort(Files.begin() + static_cast<std::ptrdiff_t>(First), Files.end());
    return FirstError;
}

} // namespace fe::platform
