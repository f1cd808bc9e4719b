#include "gui/win32/CommandLine.h"

#include <windows.h>

#include <shellapi.h>

namespace fe::win32 {

namespace {

// The list holds full paths: a relative name typed in a console is made one now, while the
// current folder is the one it was typed in.
std::wstring FullPath(const std::wstring& Path) {
    const DWORD Needed = GetFullPathNameW(Path.c_str(), 0, nullptr, nullptr);
    if (Needed == 0)
        return Path;
    std::wstring Full(Needed, L'\0');
    const DWORD Length = GetFullPathNameW(Path.c_str(), Needed, Full.data(), nullptr);
    if (Length == 0 || Length >= Needed)
        return Path;
    Full.resize(Length);
    return Full;
}

} // namespace

std::vector<std::wstring> CommandLineFiles(const wchar_t* CommandLine) {
    std::vector<std::wstring> Files;
    int Count = 0;
    LPWSTR* Arguments =
        CommandLine && *CommandLine ? CommandLineToArgvW(CommandLine, &Count) : nullptr;
    if (!Arguments)
        return Files;
    for (int I = 1; I < Count; ++I) {
        if (Arguments[I][0] != L'\0')
            Files.push_back(FullPath(Arguments[I]));
    }
    LocalFree(Arguments);
    return Files;
}

} // namespace fe::win32
