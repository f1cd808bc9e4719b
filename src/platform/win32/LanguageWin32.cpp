#include "platform/PlatformLanguage.h"

#include "platform/Translate.h"

#include <windows.h>

#include <string>

namespace fe::platform {

namespace {

// The variable's value, empty when it is not set (read wide: the ANSI environment could
// mangle it).
std::string Variable(const wchar_t* Name) {
    wchar_t Value[64];
    const DWORD Length = GetEnvironmentVariableW(Name, Value, 64);
    if (Length == 0 || Length >= 64)
        return {};
    std::string Ascii;
    for (DWORD I = 0; I < Length; ++I)
        Ascii += Value[I] < 0x80 ? static_cast<char>(Value[I]) : '?';
    return Ascii;
}

} // namespace

bool UserReadsChinese() {
    for (const wchar_t* Name : {L"LC_ALL", L"LC_MESSAGES", L"LANG"})
        if (const std::string Value = Variable(Name); !Value.empty())
            return IsChineseLocaleName(Value);
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE;
}

} // namespace fe::platform
