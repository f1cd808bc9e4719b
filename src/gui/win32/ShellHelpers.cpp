#include "gui/win32/ShellHelpers.h"

#include <windows.h>

#include <shellapi.h>

namespace fe::win32 {

namespace {

std::function<void(const std::wstring&)> InfoMessageHook;
std::function<bool(const std::wstring&, const std::wstring&, const std::wstring&)> OpenHook;

bool IsLetter(wchar_t C) {
    return (C >= L'a' && C <= L'z') || (C >= L'A' && C <= L'Z');
}

// "https:", "mailto:" and the like: letters first, then letters, digits, "+", "-" or ".", two
// characters at least, so that the drive "C:" is not taken for a scheme.
bool HasUrlScheme(const std::wstring& Target) {
    const std::size_t Colon = Target.find(L':');
    if (Colon == std::wstring::npos || Colon < 2 || !IsLetter(Target[0]))
        return false;
    for (std::size_t I = 1; I < Colon; ++I) {
        const wchar_t C = Target[I];
        if (!IsLetter(C) && !(C >= L'0' && C <= L'9') && C != L'+' && C != L'-' && C != L'.')
            return false;
    }
    return true;
}

} // namespace

void ShowInfoMessage(const std::wstring& Text) {
    if (InfoMessageHook) {
        InfoMessageHook(Text);
        return;
    }
    MessageBoxW(GetActiveWindow(), Text.c_str(), L"提示", MB_OK | MB_ICONINFORMATION);
}

std::wstring ShellWorkingDirectory(const std::wstring& Target) {
    // A web address has no folder: its scheme ("https:") is no directory to start in.
    if (HasUrlScheme(Target))
        return {};
    const std::size_t Last = Target.find_last_of(L"\\:");
    return Last == std::wstring::npos ? std::wstring() : Target.substr(0, Last + 1);
}

bool OpenWithShell(const std::wstring& Target, const std::wstring& Parameters) {
    const std::wstring Directory = ShellWorkingDirectory(Target);
    if (OpenHook)
        return OpenHook(Target, Parameters, Directory);
    const HINSTANCE Result = ShellExecuteW(GetActiveWindow(), nullptr, Target.c_str(),
                                           Parameters.c_str(), Directory.c_str(), SW_SHOWNORMAL);
    return reinterpret_cast<UINT_PTR>(Result) > 32;
}

void SetInfoMessageHook(std::function<void(const std::wstring& Text)> Hook) {
    InfoMessageHook = std::move(Hook);
}

void SetOpenWithShellHook(
    std::function<bool(const std::wstring& Target, const std::wstring& Parameters,
                       const std::wstring& WorkingDirectory)>
        Hook) {
    OpenHook = std::move(Hook);
}

} // namespace fe::win32
