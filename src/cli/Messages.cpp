/*
 * Chooses the language of the command line's texts and words its messages and errors.
 * ChooseLanguage has to run before the first text that should appear in Chinese; it installs a
 * catalog and sets GChinese only when both the user's language and the catalog allow it. Line and
 * Notice then build whole lines ending in a line feed, and ErrorMessage turns an exception into
 * text in the chosen language.
 */
#include "cli/Messages.h"

#include "gui/common/MainForm.h"
#include "platform/PlatformLanguage.h"
#include "platform/Translate.h"
#include "stream/Exceptions.h"

#include <cstdint>
#include <vector>

#ifdef _WIN32
// The zh_CN catalog, the bytes of the .mo that msgfmt made from po/zh_CN.po (generated).
extern const std::uint8_t FecryptCatalogZhCn[];
extern const std::size_t FecryptCatalogZhCnSize;
#else
#include <fstream>
#include <iterator>
#include <unistd.h>
#endif

#ifndef FE_LOCALE_FROM_BIN
// A path relative to the program's folder, which a build may define otherwise. It must be a string
// literal, because CatalogBytes joins it to the literal that follows.
#define FE_LOCALE_FROM_BIN "../share/locale"
#endif

namespace fe::cli {

namespace {

// Set only after the catalog is in use, so it never claims Chinese while the texts are English.
bool GChinese = false;

#ifndef _WIN32
// The catalog's bytes from PROGRAM'S FOLDER/FE_LOCALE_FROM_BIN/zh_CN/LC_MESSAGES/fecrypt.mo:
// /usr/share/locale for /usr/bin/fecrypt, and the build folder's copy for a build's fecrypt.
std::vector<std::uint8_t> CatalogBytes() {
    std::vector<char> Self(4096);
    const ssize_t Got = ::readlink("/proc/self/exe", Self.data(), Self.size());
    // readlink neither ends the path with a zero nor reports cutting it short, so a result that
    // fills the buffer is treated as cut. The empty result makes ChooseLanguage stay with English.
    if (Got <= 0 || static_cast<std::size_t>(Got) >= Self.size())
        return {};
    std::string Folder(Self.data(), static_cast<std::size_t>(Got));
    // Keeps the slash: "/usr/bin/fecrypt" becomes "/usr/bin/".
    Folder.erase(Folder.rfind('/') + 1);
    std::ifstream In(Folder + FE_LOCALE_FROM_BIN "/zh_CN/LC_MESSAGES/fecrypt.mo", std::ios::binary);
    if (!In)
        return {};
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(In),
                                     std::istreambuf_iterator<char>());
}
#endif

// English for the texts the library throws in Chinese, by their template.
const char* EnglishOf(TErrorTemplate Template) {
    switch (Template) {
    case TErrorTemplate::Damaged:
        return FE_TR("the file is damaged or not an encrypted file");
    case TErrorTemplate::WrongPassword:
        return FE_TR("wrong password");
    case TErrorTemplate::WrongPasswordOrDamaged:
        return FE_TR("wrong password, or the file is damaged");
    case TErrorTemplate::NotPassphraseFile:
        return FE_TR("this age file is encrypted to public keys: open it with an identity file "
                     "(fecrypt decrypt -i FILE), not with a password");
    case TErrorTemplate::PassphraseNotKeys:
        return FE_TR("this age file is encrypted with a password: open it with the password, "
                     "not with an identity file");
    case TErrorTemplate::LegacyNeedsPassword:
        return FE_TR("this file is in FileEncryptor's own format: open it with the password, "
                     "not with an identity file");
    case TErrorTemplate::NoMatchingKey:
        return FE_TR("no identity given opens this file (its recipients' types: %1)");
    case TErrorTemplate::AlreadyEncrypted:
        return FE_TR("\"%1\" is encrypted already (%2); it was not encrypted again, and nothing "
                     "was written");
    default:
        // Tells ErrorMessage that there is no wording here for this template.
        return nullptr;
    }
}

} // namespace

void ChooseLanguage() {
    if (!platform::UserReadsChinese())
        return;
#ifdef _WIN32
    // Both branches define Data and Size, which the shared code below uses. Elsewhere than on
    // Windows, Bytes must live until Parse is done.
    const std::uint8_t* Data = FecryptCatalogZhCn;
    const std::size_t Size = FecryptCatalogZhCnSize;
#else
    const std::vector<std::uint8_t> Bytes = CatalogBytes();
    const std::uint8_t* Data = Bytes.data();
    const std::size_t Size = Bytes.size();
#endif
    TCatalog Catalog;
    if (!Catalog.Parse(Data, Size))
        return; // no catalog, or not a sound one: English rather than half of each
    UseCatalog(std::move(Catalog));
    GChinese = true;
}

std::string Line(TLine Kind, const std::string& Text) {
    const char* Form = nullptr;
    switch (Kind) {
    case TLine::Error:
        Form = FE_TR("fecrypt: error: %1");
        break;
    case TLine::Hint:
        Form = FE_TR("fecrypt: hint: %1");
        break;
    case TLine::Warning:
        Form = FE_TR("fecrypt: warning: %1");
        break;
    case TLine::Note:
        Form = FE_TR("fecrypt: note: %1");
        break;
    case TLine::Done:
        Form = FE_TR("fecrypt: done: %1");
        break;
    case TLine::Ok:
        Form = FE_TR("fecrypt: ok: %1");
        break;
    }
    // Form is null only for a kind outside the enumerators; a new kind needs its case above.
    return Filled(Form, {Text}) + "\n";
}

std::string Notice(TNotice Kind) {
    switch (Kind) {
    case TNotice::Encrypted:
        return std::string(FE_TR("encryption complete")) + "\n";
    case TNotice::Decrypted:
        return std::string(FE_TR("decryption complete")) + "\n";
    case TNotice::Converted:
        return std::string(FE_TR("conversion complete")) + "\n";
    case TNotice::Cancelled:
        // Leaves the switch for the return below, which also gives every path a value.
        break;
    }
    return std::string(FE_TR("cancelled")) + "\n";
}

// Joins file and text first, then lets the other overload add the prefix and the line feed.
std::string Line(TLine Kind, const std::string& File, const std::string& Text) {
    return Line(Kind, Filled(FE_TR("%1: %2"), {File, Text}));
}

bool SpeaksChinese() {
    return GChinese;
}

// Templates worded in EnglishOf come first in either language, with Values filling %1 and %2. For
// the others, Chinese takes the window program's wording and English the exception's own message.
std::string ErrorMessage(const TErrorParts& Parts, TErrorKind Kind, const std::string& Message) {
    if (const char* Text = EnglishOf(Parts.Template))
        return Filled(Text, Parts.Values);
    return GChinese ? gui::ErrorText(Parts, Kind, Message) : Message;
}

std::string ErrorMessage(const std::exception& Error) {
    return ErrorMessage(ExceptionParts(Error), ExceptionKind(Error), ExceptionText(Error));
}

} // namespace fe::cli
