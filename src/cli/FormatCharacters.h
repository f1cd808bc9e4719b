// Unicode's format characters (general category Cf): zero-width spaces and joiners, direction
// marks and overrides, the byte-order mark, soft hyphens, tags. They show as nothing, or change
// how the text around them shows, so a password holding one is not the password its user sees.
#pragma once

namespace fe::cli {

// Whether the code point CodePoint is of category Cf.
bool IsFormatCharacter(char32_t CodePoint);

} // namespace fe::cli
