#include "platform/win32/Win32Text.h"

#include <windows.h>

namespace fe::platform {

std::wstring FullPathName(const std::wstring& Path) {
    std::wstring Full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD Length =
            GetFullPathNameW(Path.c_str(), static_cast<DWORD>(Full.size()), Full.data(), nullptr);
        if (Length == 0)
            return {};
        if (Length < Full.size()) {
            Full.resize(Length);
            return Full;
        }
        Full.resize(Length); // Length counts the terminating zero when the buffer was short
    }
}

std::wstring SystemPathForm(const std::wstring& Path) {
    // Folder names are limited to MAX_PATH - 12 (room for an 8.3 name); the same bound
    // keeps every short path as the user gave it.
    if (Path.size() < MAX_PATH - 12 || Path.starts_with(L"\\\\?\\"))
        return Path;
    const std::wstring Full = FullPathName(Path);
    if (Full.empty())
        return Path;
    if (Full.starts_with(L"\\\\"))
        return L"\\\\?\\UNC\\" + Full.substr(2);
    return L"\\\\?\\" + Full;
}

bool IsReservedDeviceName(std::wstring_view Path) {
    const std::size_t Separator = Path.find_last_of(L"\\/:");
    std::wstring_view Name =
        Separator == std::wstring_view::npos ? Path : Path.substr(Separator + 1);
    Name = Name.substr(0, Name.find(L'.'));
    while (!Name.empty() && Name.back() == L' ')
        Name.remove_suffix(1);
    std::wstring Upper(Name);
    for (wchar_t& C : Upper)
        if (C >= L'a' && C <= L'z')
            C = static_cast<wchar_t>(C - L'a' + L'A');
    if (Upper == L"CON" || Upper == L"PRN" || Upper == L"AUX" || Upper == L"NUL")
        return true;
    return Upper.size() == 4 && (Upper.starts_with(L"COM") || Upper.starts_with(L"LPT")) &&
           Upper[3] >= L'1' && Upper[3] <= L'9';
}

} // namespace fe::platform
