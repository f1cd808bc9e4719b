// Names on Windows: the system's own upper case (the invariant locale's, as NTFS's up-case
// table has it), a folder's entry as FindFirstFileExW spells it.
#include "platform/PlatformNames.h"

#include "platform/PlatformError.h"
#include "platform/TextUtf.h"
#include "platform/win32/Win32Text.h"

#include <windows.h>

namespace fe::platform {

std::string UpperCaseName(const std::string& Name) {
    std::wstring Wide;
    // A name that is not UTF-8 comes back unchanged; an empty one must leave here, as
    // LCMapStringEx fails on a length of 0.
    if (!Utf8ToUtf16(Name, Wide) || Wide.empty())
        return Name;
    std::wstring Upper(Wide.size(), L'\0');
    const int Length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, Wide.c_str(),
                                     static_cast<int>(Wide.size()), Upper.data(),
                                     static_cast<int>(Upper.size()), nullptr, nullptr, 0);
    if (Length <= 0)
        return Name;
    Upper.resize(static_cast<std::size_t>(Length));
    return Utf16ToUtf8(Upper);
}

// Looks up the one entry and compares its stored spelling with Name: where the search ignores
// case, "readme" finds "README", which gives 0 with Listed false. Folder is joined as it stands,
// so a non-empty one must end in a separator.
int FolderListsExactly(const std::string& Folder, const std::string& Name, bool& Listed) {
    Listed = false;
    std::wstring Wide, WideName;
    if (!Utf8ToUtf16(Folder + Name, Wide) || !Utf8ToUtf16(Name, WideName))
        return static_cast<int>(ERROR_NO_UNICODE_TRANSLATION);
    WIN32_FIND_DATAW Found;
    const HANDLE Find = FindFirstFileExW(SystemPathForm(Wide).c_str(), FindExInfoBasic, &Found,
                                         FindExSearchNameMatch, nullptr, 0);
    if (Find == INVALID_HANDLE_VALUE) {
        const DWORD Error = GetLastError();
        // No such entry is an answer, 0 with Listed false; other errors, such as a missing folder,
        // go to the caller.
        return Error == ERROR_FILE_NOT_FOUND ? 0 : static_cast<int>(Error);
    }
    Listed = WideName == Found.cFileName;
    FindClose(Find);
    return 0;
}

} // namespace fe::platform
