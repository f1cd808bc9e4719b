// The program's texts in its user's language. A text is written in English and wrapped in
// FE_TR("..."), which gives the translation of the catalog in use, or the English itself when
// there is none or it lacks the text. The catalogs are gettext's: po/fecrypt.pot lists every
// wrapped text (xgettext --keyword=FE_TR), po/zh_CN.po translates them, and msgfmt compiles
// that into the .mo file read here. Only fecrypt chooses a catalog (cli/Messages.h); the
// windows never do, and every FE_TR in the libraries below them gives their English.
//
// A text with values names them %1 to %9 (Filled), so that a translation may put them in
// another order; a value itself is never searched for placeholders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#define FE_TR(Text) ::fe::Translate(Text)
// Marks a text for the catalog where it is not yet used, in a table: its user translates it
// with FE_TR(Variable) (gettext's N_).
#define FE_N(Text) Text

namespace fe {

// A compiled gettext catalog (.mo), read strictly: the magic number in either byte order,
// revision 0, every table and string inside the data and ended by its NUL, the header's
// charset UTF-8, each translation valid UTF-8. Plural forms and contexts are not used by the
// program; an entry with a plural keeps its first form.
class TCatalog {
public:
    // False, leaving the catalog empty, for anything that is not such a file.
    bool Parse(const std::uint8_t* Data, std::size_t Size);
    // The translation of English, or nullptr.
    const char* Find(std::string_view English) const;
    std::size_t Count() const { return FTexts.size(); }

private:
    std::unordered_map<std::string, std::string> FTexts;
};

// The catalog FE_TR uses from now on (moved in; an empty one means English). Chosen once at
// the start, before any other thread runs: FE_TR itself takes no lock.
void UseCatalog(TCatalog Catalog);

// The translation of English in the catalog in use, else English itself.
const char* Translate(const char* English);

// Text with Values in place of its "%1", "%2", ... ("%%" is one "%").
std::string Filled(std::string_view Text, const std::vector<std::string>& Values);

// Whether a locale name (LC_ALL, LC_MESSAGES or LANG's value) is Chinese: "zh" alone or
// followed by "_", "-", "." or "@".
bool IsChineseLocaleName(std::string_view Name);

} // namespace fe
