// Notices and links on Windows: the modal information box titled "提示" and the request to
// open a target (web address, document or program) through the shell.
#pragma once

#include <functional>
#include <string>

namespace fe::win32 {

// MessageBoxW over the active window, titled "提示", with the information icon and one OK
// button; returns when the user has closed it.
void ShowInfoMessage(const std::wstring& Text);

// ShellExecuteW with the target's default action in a normal window, the target's folder part
// (up to and including its last "\" or ":") as working directory; a web address (a scheme of
// two or more letters before its colon) gets none. True when the shell accepted the request.
bool OpenWithShell(const std::wstring& Target, const std::wstring& Parameters);

// The working directory OpenWithShell passes for Target.
std::wstring ShellWorkingDirectory(const std::wstring& Target);

// Test seams: while set, these are called instead of the box and the shell (the open hook
// receives the working directory worked out, and its result is OpenWithShell's). {} restores
// the real calls.
void SetInfoMessageHook(std::function<void(const std::wstring& Text)> Hook);
void SetOpenWithShellHook(
    std::function<bool(const std::wstring& Target, const std::wstring& Parameters,
                       const std::wstring& WorkingDirectory)>
        Hook);

} // namespace fe::win32
