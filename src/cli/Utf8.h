// UTF-8 to UTF-16 conversion for passwords read from files and the terminal.
#pragma once

#include <string>
#include <string_view>

namespace fe::cli {

// Converts In to UTF-16 into Out (cleared first). Returns false, leaving Out empty, for any
// ill-formed input: stray or missing continuation bytes, overlong forms, encoded surrogates
// (U+D800..U+DFFF) and values above U+10FFFF (Unicode 15, table 3-7).
bool Utf8ToUtf16(std::string_view In, std::u16string& Out);

} // namespace fe::cli
