// UTF-8 <-> UTF-16, the one conversion of the program: UTF-8 inside it, UTF-16 where Windows
// (names, the command line, the console, the window's controls) or a password's key wants it.
// Portable code with no system call, so that every system converts alike (Unicode 15, 3.9).
#pragma once

#include "platform/SecureWipe.h"

#include <cwchar>
#include <string>
#include <string_view>

namespace fe::platform {

// Converts In into Out (cleared first). Returns false, leaving Out empty and its buffer wiped
// (passwords pass through here), for any ill-formed input: stray or missing continuation
// bytes, overlong forms, encoded surrogates (U+D800..U+DFFF) and values above U+10FFFF (table
// 3-7). Out is allocated once, so that no copy of a password is left in a buffer it outgrew.
bool Utf8ToUtf16(std::string_view In, std::u16string& Out);

// The same for text that is shown, not used: each maximal ill-formed part (a stray byte, a
// sequence cut short) becomes one U+FFFD instead of losing the whole text (Unicode 3.9, "U+FFFD
// Substitution of Maximal Subparts").
void Utf8ToUtf16Replacing(std::string_view In, std::u16string& Out);

// UTF-16 to UTF-8. An unpaired surrogate (a Windows name or command line may hold one, no
// valid text does) becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view In);
// The same into a secret string (a password made into a key): reserved once, nothing left
// behind in a buffer it outgrew.
void Utf16ToUtf8(std::u16string_view In, TSecretString<char>& Out);

#if WCHAR_MAX == 0xFFFF
// Where wchar_t is a UTF-16 unit (Windows): the same for the wide strings of its calls.
bool Utf8ToUtf16(std::string_view In, std::wstring& Out);
void Utf8ToUtf16Replacing(std::string_view In, std::wstring& Out);
std::string Utf16ToUtf8(std::wstring_view In);
#endif

} // namespace fe::platform
