#include "gui/win32/WideText.h"

#include "platform/TextUtf.h"

#include <windows.h>

namespace fe::win32 {

// The platform layer's conversions: one for the program. The window's texts are its own
// UTF-8 or come from wide names, so they are always well-formed.
std::wstring Wide(const std::string& Utf8) {
    std::wstring Result;
    platform::Utf8ToUtf16(Utf8, Result);
    return Result;
}

std::string Utf8(const std::wstring& Text) {
    return platform::Utf16ToUtf8(Text);
}

std::u16string U16(const std::wstring& Text) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    return std::u16string(reinterpret_cast<const char16_t*>(Text.data()), Text.size());
}

std::wstring WindowText(HWND Window) {
    std::wstring Text(static_cast<std::size_t>(GetWindowTextLengthW(Window)) + 1, L'\0');
    Text.resize(static_cast<std::size_t>(
        GetWindowTextW(Window, Text.data(), static_cast<int>(Text.size()))));
    return Text;
}

} // namespace fe::win32
