// What the window says of the password while it is typed, before any button is pressed: how
// strong it is, and, for the old format, how few of its characters the key takes. Decided
// here once for both windows; nothing of it is kept beyond the text shown.
#pragma once

#include <string>

namespace fe::gui {

struct TPasswordAdvice {
    // Characters (code points) that count, of Total: all of them for age files, the first few
    // for the old format (AesPasswordKeyCharacters, with the windows' AES-128 key).
    int Counted = 0;
    int Total = 0;
    // The estimate in bits: the characters that count, each worth log2 of the sizes of the
    // character classes the password draws them from (26 lower-case and 26 upper-case Latin
    // letters, 10 digits, 33 other ASCII characters with the space, 3,500 Chinese characters
    // for the common ones, 100 for any other character), at most the bits the key can take.
    // No dictionary: a word, a name or a date is far weaker than it says.
    int Bits = 0;
    int Level = 0; // 0 to 4, "很弱" to "很强"; what the line names
    std::string Line;   // the grey line under the password box; empty for an empty password
    std::string Detail; // the password box's tooltip: the line said at length
};

TPasswordAdvice AdvisePassword(const std::u16string& Password, bool AgeFormat);

} // namespace fe::gui
