// UTF-8 <-> UTF-16 for passwords read from files and the terminal, and for the wide command
// line and console of Windows.
#pragma once

#include <string>
#include <string_view>

namespace fe::cli {

// Converts In to UTF-16 into Out (cleared first). Returns false, leaving Out empty, for any
// ill-formed input: stray or missing continuation bytes, overlong forms, encoded surrogates
// (U+D800..U+DFFF) and values above U+10FFFF (Unicode 15, table 3-7).
bool Utf8ToUtf16(std::string_view In, std::u16string& Out);

// Converts UTF-16 to UTF-8. An unpaired surrogate (which a Windows command line or file name
// may hold) becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view In);

} // namespace fe::cli
