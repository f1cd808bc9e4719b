#include "cli/Password.h"

#include "cli/CliObserver.h"

#include "cli/CliError.h"
#include "cli/Console.h"
#include "cli/FormatCharacters.h"
#include "platform/SecureWipe.h"
#include "platform/TextUtf.h"
#include "platform/Translate.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace fe::cli {

namespace {

[[noreturn]] void TooLong(const std::string& Source) {
    throw TCliError(Filled(FE_TR("%1: the password line is longer than %2 bytes"),
                           {Source, std::to_string(MaxPasswordBytes)}),
                    FE_TR("the first line of the password file is the password"));
}

// A C0 or C1 control character, DEL included: nothing a user types as part of a password.
bool IsControl(char16_t Unit) {
    return Unit < 0x20 || (Unit >= 0x7F && Unit <= 0x9F);
}

// The first format character (FormatCharacters.h) of Password, 0 when it has none. Such a
// character is invisible where the password is typed or shown: a second byte-order mark, a
// zero-width space or a right-to-left override would make a key that nobody typing what they
// see can make again.
char32_t FirstFormatCharacter(const std::u16string& Password) {
    for (std::size_t I = 0; I < Password.size(); ++I) {
        char32_t Point = Password[I];
        if (Point >= 0xD800 && Point <= 0xDBFF && I + 1 < Password.size() &&
            Password[I + 1] >= 0xDC00 && Password[I + 1] <= 0xDFFF)
            Point = 0x10000 + ((Point - 0xD800) << 10) + (Password[++I] - 0xDC00);
        if (IsFormatCharacter(Point))
            return Point;
    }
    return 0;
}

// "U+200B": how a code point is named.
std::string CodePointName(char32_t Point) {
    char Text[16];
    std::snprintf(Text, sizeof Text, "U+%04X", static_cast<unsigned>(Point));
    return Text;
}

// The line's bytes as the password: a "\r" of a "\r\n" line end dropped, at most
// MaxPasswordBytes long, valid UTF-8, without control or format characters. A NUL byte is
// what a file saved as UTF-16 without a byte-order mark holds between its letters; taken as it
// is, the key would be made of other bytes than the text the user sees ("\0" alone gives the
// all-zero key), so such a line is refused rather than guessed at.
std::u16string ToPassword(TSecretBytes& Line, const std::string& Source) {
    if (!Line.empty() && Line.back() == '\r')
        Line.pop_back();
    if (Line.size() > MaxPasswordBytes)
        TooLong(Source);
    if (std::memchr(Line.data(), 0, Line.size()) != nullptr)
        throw TCliError(
            Filled(FE_TR("%1: the password holds a NUL byte, as text saved as UTF-16 does"),
                   {Source}),
            FE_TR("save the password file as UTF-8, the password alone on its first line"));
    std::u16string Password;
    if (!platform::Utf8ToUtf16(std::string_view(Line.data(), Line.size()), Password))
        throw TCliError(Filled(FE_TR("%1: the password is not valid UTF-8"), {Source}),
                        FE_TR("save the password file as UTF-8"));
    for (const char16_t Unit : Password)
        if (IsControl(Unit)) {
            SecureClear(Password);
            throw TCliError(Filled(FE_TR("%1: the password holds a control character (a tab, "
                                         "an escape or the like), which no key should depend on"),
                                   {Source}),
                            FE_TR("the password is the first line of the file, without control "
                                  "characters"));
        }
    if (const char32_t Invisible = FirstFormatCharacter(Password)) {
        SecureClear(Password);
        throw TCliError(Filled(FE_TR("%1: the password holds %2, an invisible format character "
                                     "(such as a zero-width space, a direction mark or a "
                                     "byte-order mark), which no one typing the password can see"),
                               {Source, CodePointName(Invisible)}),
                        FE_TR("remove it from the password; only a byte-order mark at the very "
                              "start of a password file is allowed, and dropped"));
    }
    return Password;
}

// The reading stops past this many bytes, so that an endless line is known for too long
// without reading all of it: room for the password, a "\r" and a byte-order mark.
constexpr std::size_t ReadLimit = MaxPasswordBytes + 1 + 3;

} // namespace

std::u16string ReadPasswordFile(const std::string& Path, const std::atomic<bool>& Cancel) {
    const std::string Name = Path == "-" ? std::string(FE_TR("standard input")) : Path;
    TSecretBytes Line;
    Line.reserve(256);
    ReadFirstLine(Path, ReadLimit, Cancel, Line);
    if (Line.size() > ReadLimit)
        TooLong(Name);
    // Notepad and other Windows editors start UTF-8 text with a byte-order mark; it is not
    // part of the password.
    static constexpr char Bom[] = "\xEF\xBB\xBF";
    if (Line.size() >= 3 && std::memcmp(Line.data(), Bom, 3) == 0)
        Line.erase(Line.begin(), Line.begin() + 3);
    return ToPassword(Line, Name);
}

namespace {

std::u16string Ask(TPasswordTerminal& Terminal, const std::string& Prompt,
                   const std::atomic<bool>& Cancel) {
    TSecretBytes Line;
    Line.reserve(256);
    Terminal.Ask(Prompt, ReadLimit, Cancel, Line);
    if (Line.size() > ReadLimit)
        TooLong(FE_TR("the terminal"));
    return ToPassword(Line, FE_TR("the terminal"));
}

} // namespace

int PasswordCharacters(const std::u16string& Password, TAesKeySize KeySize, int& Total) {
    return AesPasswordKeyCharacters(Password, KeySize, Total); // the windows tell the same
}

std::string PasswordLengthWarning(const std::u16string& Password, TAesKeySize KeySize) {
    int Total = 0;
    const int Counted = PasswordCharacters(Password, KeySize, Total);
    if (Counted >= Total)
        return {};
    const std::size_t KeyBytes = KeySize == AesKeySize256 ? 32 : KeySize == AesKeySize192 ? 24 : 16;
    return Filled(FE_TR("only the first %1 of the password's %2 characters count: the key is "
                        "the first %3 bytes of its UTF-16 form (this file format takes as many "
                        "bytes as the password has characters, at most %4)"),
                  {std::to_string(Counted), std::to_string(Total),
                   std::to_string(std::min(Password.size(), KeyBytes)), std::to_string(KeyBytes)});
}

namespace {

std::u16string AskOnTerminal(bool Confirm, const std::atomic<bool>& Cancel,
                             const std::string& Prompt, const std::string& PromptAgain) {
    TPasswordTerminal Terminal;
    std::u16string First = Ask(Terminal, Prompt, Cancel);
    if (!Confirm || First.empty())
        return First;
    std::u16string Second;
    try {
        Second = Ask(Terminal, PromptAgain, Cancel);
    } catch (...) {
        SecureClear(First);
        throw;
    }
    const bool Same = First == Second;
    SecureClear(Second);
    if (!Same) {
        SecureClear(First);
        throw TCliError(FE_TR("the two passwords differ"), FE_TR("type the same password twice"));
    }
    return First;
}

} // namespace

std::u16string ReadPasswordFromTerminal(bool Confirm, const std::atomic<bool>& Cancel) {
    return AskOnTerminal(Confirm, Cancel, FE_TR("Password: "), FE_TR("Password again: "));
}

std::u16string ReadNewPasswordFromTerminal(const std::atomic<bool>& Cancel) {
    return AskOnTerminal(true, Cancel, FE_TR("New password: "), FE_TR("New password again: "));
}

std::u16string ReadKeyPassphraseFromTerminal(const std::string& Name, bool Confirm,
                                             const std::atomic<bool>& Cancel) {
    if (Confirm)
        return AskOnTerminal(true, Cancel, FE_TR("Key file passphrase: "),
                             FE_TR("Key file passphrase again: "));
    // Asked in the middle of a run: the prompt takes the place of the progress line, which
    // goes on below it once the passphrase is in.
    return AskOnTerminal(false, Cancel,
                         "\r" + EraseToLineEnd() +
                             Filled(FE_TR("Passphrase of key file \"%1\": "), {OneLine(Name)}),
                         {});
}

} // namespace fe::cli
