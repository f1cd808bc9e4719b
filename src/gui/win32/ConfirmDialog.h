// The password asked once more before listed files are replaced by their encryption: a typo
// in the only copy of the password would lose them for good. A small modal dialog titled
// "确认密码" with a password box that shows "*", "确定" (the default button) and "取消".
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace fe::win32 {

// Shows the dialog over Owner, laid out for Dpi, in Font. Returns the text typed, or nothing
// when the user cancelled (the "取消" button, Esc, the close button).
std::optional<std::wstring> AskPasswordAgain(HWND Owner, int Dpi, HFONT Font);

// The dialog's controls, for whoever drives it (tests).
constexpr int ConfirmEditId = 100;
constexpr int ConfirmPromptId = 101;

} // namespace fe::win32
