#include "Password.h"

#include "CliError.h"
#include "Console.h"
#include "SecureWipe.h"
#include "Utf8.h"

#include <cstring>

namespace fe::cli {

namespace {

[[noreturn]] void TooLong(const std::string& Source) {
    throw TCliError(Source + ": the password line is longer than " +
                        std::to_string(MaxPasswordBytes) + " bytes",
                    "the first line of the password file is the password");
}

// The line's bytes as the password: a "\r" of a "\r\n" line end dropped, at most
// MaxPasswordBytes long, valid UTF-8.
std::u16string ToPassword(TSecretBytes& Line, const std::string& Source) {
    if (!Line.empty() && Line.back() == '\r')
        Line.pop_back();
    if (Line.size() > MaxPasswordBytes)
        TooLong(Source);
    std::u16string Password;
    if (!Utf8ToUtf16(std::string_view(Line.data(), Line.size()), Password))
        throw TCliError(Source + ": the password is not valid UTF-8",
                        "save the password file as UTF-8");
    return Password;
}

// The reading stops past this many bytes, so that an endless line is known for too long
// without reading all of it: room for the password, a "\r" and a byte-order mark.
constexpr std::size_t ReadLimit = MaxPasswordBytes + 1 + 3;

} // namespace

std::u16string ReadPasswordFile(const std::string& Path, const std::atomic<bool>& Cancel) {
    const std::string Name = Path == "-" ? std::string("standard input") : Path;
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
        TooLong("the terminal");
    return ToPassword(Line, "the terminal");
}

} // namespace

std::u16string ReadPasswordFromTerminal(bool Confirm, const std::atomic<bool>& Cancel) {
    TPasswordTerminal Terminal;
    std::u16string First = Ask(Terminal, "密码：", Cancel);
    if (!Confirm || First.empty())
        return First;
    std::u16string Second;
    try {
        Second = Ask(Terminal, "再次输入密码：", Cancel);
    } catch (...) {
        SecureClear(First);
        throw;
    }
    const bool Same = First == Second;
    SecureClear(Second);
    if (!Same) {
        SecureClear(First);
        throw TCliError("the two passwords differ", "type the same password twice");
    }
    return First;
}

} // namespace fe::cli
