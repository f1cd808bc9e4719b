// UTF-8 inside the program, UTF-16 at the Win32 calls of the window (the platform layer's
// conversion, platform/TextUtf.h).
#pragma once

#include <windows.h>

#include <string>

namespace fe::win32 {

std::wstring Wide(const std::string& Utf8);
std::string Utf8(const std::wstring& Text);
std::u16string U16(const std::wstring& Text);

// A control's text.
std::wstring WindowText(HWND Window);

} // namespace fe::win32
