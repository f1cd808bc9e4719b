/*
 * Reads a compiled catalog from memory into a map and serves lookups from one global instance.
 * Parse checks and copies the entries, UseCatalog installs the result, and Translate then asks it
 * for each text, falling back to the English. Filled puts values into a text afterwards, so they
 * never take part in the lookup.
 */
#include "platform/Translate.h"

#include "platform/TextUtf.h"

#include <cstring>

namespace fe {

namespace {

TCatalog GCatalog;

// Built byte by byte, so At needs no alignment and the host's own byte order does not matter.
std::uint32_t Word(const std::uint8_t* At, bool BigEndian) {
    return BigEndian ? std::uint32_t{At[0]} << 24 | std::uint32_t{At[1]} << 16 |
                           std::uint32_t{At[2]} << 8 | At[3]
                     : std::uint32_t{At[3]} << 24 | std::uint32_t{At[2]} << 16 |
                           std::uint32_t{At[1]} << 8 | At[0];
}

// The string of table entry Index (length, offset), checked to lie inside the data and to end
// with the NUL that the format puts after its Length bytes.
bool StringAt(const std::uint8_t* Data, std::size_t Size, std::uint32_t Table, std::uint32_t Index,
              bool BigEndian, std::string_view& Out) {
    // In 64 bits, since a 32-bit sum of values from the file could wrap and pass the check.
    const std::uint64_t Entry = std::uint64_t{Table} + std::uint64_t{Index} * 8;
    if (Entry + 8 > Size)
        return false;
    const std::uint64_t Length = Word(Data + Entry, BigEndian);
    const std::uint64_t Offset = Word(Data + Entry + 4, BigEndian);
    // The 1 is for the NUL: with Size 100, Offset 90 and Length 9 just fit, the NUL being byte 99.
    // The bound is tested first, so the read stays inside.
    if (Offset + Length + 1 > Size || Data[Offset + Length] != 0)
        return false;
    Out = std::string_view(reinterpret_cast<const char*>(Data + Offset),
                           static_cast<std::size_t>(Length));
    return true;
}

bool ValidUtf8(std::string_view Text) {
    std::u16string Wide;
    return Text.empty() || platform::Utf8ToUtf16(Text, Wide);
}

} // namespace

bool TCatalog::Parse(const std::uint8_t* Data, std::size_t Size) {
    FTexts.clear();
    if (Data == nullptr || Size < 28)
        return false;
    bool BigEndian = false;
    if (Word(Data, false) == 0x950412DEu)
        BigEndian = false;
    else if (Word(Data, true) == 0x950412DEu)
        BigEndian = true;
    else
        return false;
    if (Word(Data + 4, BigEndian) >> 16 != 0) // major revision 0; minor 1 adds system strings
        return false;
    const std::uint32_t Count = Word(Data + 8, BigEndian);
    const std::uint32_t Originals = Word(Data + 12, BigEndian);
    const std::uint32_t Translations = Word(Data + 16, BigEndian);
    // Filled apart from FTexts, so that a failure halfway leaves the catalog empty.
    std::unordered_map<std::string, std::string> Texts;
    bool Utf8 = false;
    for (std::uint32_t I = 0; I < Count; ++I) {
        std::string_view English, Translated;
        if (!StringAt(Data, Size, Originals, I, BigEndian, English) ||
            !StringAt(Data, Size, Translations, I, BigEndian, Translated))
            return false;
        if (English.empty()) { // the header: its charset must be the one the program prints
            Utf8 = Translated.find("charset=UTF-8") != std::string_view::npos;
            continue;
        }
        // Plural entries hold "singular\0plural" and their forms NUL-separated: the first.
        English = English.substr(0, English.find('\0'));
        Translated = Translated.substr(0, Translated.find('\0'));
        if (!ValidUtf8(English) || !ValidUtf8(Translated))
            return false;
        // An untranslated entry is left out, so Translate gives its English; of duplicates the
        // first stays.
        if (!Translated.empty())
            Texts.emplace(English, Translated);
    }
    if (!Utf8)
        return false;
    FTexts = std::move(Texts);
    return true;
}

// The pointer belongs to the map and lasts until the catalog is parsed again, replaced or
// destroyed.
const char* TCatalog::Find(std::string_view English) const {
    const auto Found = FTexts.find(std::string(English));
    return Found == FTexts.end() ? nullptr : Found->second.c_str();
}

void UseCatalog(TCatalog Catalog) {
    GCatalog = std::move(Catalog);
}

const char* Translate(const char* English) {
    // Without a catalog this spares Find's temporary string.
    if (GCatalog.Count() == 0)
        return English;
    const char* Found = GCatalog.Find(English);
    return Found != nullptr ? Found : English;
}

std::string Filled(std::string_view Text, const std::vector<std::string>& Values) {
    std::string Result;
    Result.reserve(Text.size());
    for (std::size_t I = 0; I < Text.size(); ++I) {
        // NUL after the last character, so a final "%" is copied as it is.
        const char Next = I + 1 < Text.size() ? Text[I + 1] : '\0';
        if (Text[I] == '%' && Next >= '1' && Next <= '9') {
            // One digit only: "%10" is the first value followed by "0". A number without a value
            // leaves nothing in the result.
            const auto Index = static_cast<std::size_t>(Next - '1');
            if (Index < Values.size())
                Result += Values[Index];
            ++I;
        } else if (Text[I] == '%' && Next == '%') {
            Result += '%';
            ++I;
        } else {
            Result += Text[I];
        }
    }
    return Result;
}

bool IsChineseLocaleName(std::string_view Name) {
    if (!Name.starts_with("zh"))
        return false;
    // The size is tested first, so Name[2] exists; "zh_TW" passes, "zho" does not.
    return Name.size() == 2 || std::strchr("_-.@", Name[2]) != nullptr;
}

} // namespace fe
