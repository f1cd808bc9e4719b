/*
 * Makes a new identity, or with -y prints the recipients of existing ones. RunKeygen reads all its
 * arguments first, then refuses combinations that do not fit together, and only then reads,
 * prompts or generates. A new identity is laid out by IdentityFileText and goes out as that text
 * or, with --passphrase, as ciphertext sealed in memory. It ends in a new private file or on
 * standard output. Failures are raised as TCliError, which carries the message, an optional hint
 * and the exit code.
 */
#include "cli/Keygen.h"

#include "age/AgeIdentityFile.h"
#include "batch/BatchProcedure.h"
#include "cli/AgeKeyOptions.h"
#include "cli/CliError.h"
#include "cli/Console.h"
#include "cli/Messages.h"
#include "cli/Password.h"
#include "cli/StreamRun.h"
#include "platform/PlatformError.h"
#include "platform/PlatformFile.h"
#include "platform/Translate.h"
#include "stream/Exceptions.h"
#include "stream/FileStream.h"
#include "stream/MemoryStream.h"

#include <cstdio>
#include <memory>

namespace fe::cli {

namespace {

// Builds the error without raising it, so that callers write "throw Usage(...)" and the compiler
// sees the path end there.
TCliError Usage(const std::string& Message) {
    return TCliError(Message, FE_TR("try 'fecrypt --help'"), ExitUsage);
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian), to tell the local time's
// offset from UTC without the time zone functions that differ between systems.
long long DaysFromCivil(long long Y, unsigned M, unsigned D) {
    // Years are counted from March, which puts the leap day last: January and February belong to
    // the year before.
    Y -= M <= 2;
    // Division rounds toward zero, so negative years are shifted first to round down: year -1
    // gives (-1 - 399) / 400 = -1, not 0.
    const long long Era = (Y >= 0 ? Y : Y - 399) / 400;
    const unsigned Yoe = static_cast<unsigned>(Y - Era * 400);
    // The day within the year from 1 March: March becomes month 0 and February 11. The -3 wraps as
    // an unsigned number, yet the sum comes out right. 1 January gives (153 * 10 + 2) / 5 + 1 - 1
    // = 306.
    const unsigned Doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
    const unsigned Doe = Yoe * 365 + Yoe / 4 - Yoe / 100 + Doy;
    // 719468 is the day number of 1970-01-01 counted from 0000-03-01. For that date Era is 4, Yoe
    // 369 and Doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    return Era * 146097 + static_cast<long long>(Doe) - 719468;
}

// The local clock's fields are counted as if they were UTC; how far that count is from Now is the
// zone's offset, daylight saving included.
std::string Rfc3339Local(std::time_t Now) {
    std::tm Local{};
#ifdef _WIN32
    // The two systems' functions take their arguments in opposite order.
    localtime_s(&Local, &Now);
#else
    localtime_r(&Now, &Local);
#endif
    const long long AsUtc =
        DaysFromCivil(Local.tm_year + 1900LL, static_cast<unsigned>(Local.tm_mon + 1),
                      static_cast<unsigned>(Local.tm_mday)) *
            86400 +
        Local.tm_hour * 3600 + Local.tm_min * 60 + Local.tm_sec;
    // At UTC+5:30 the difference is 19800 seconds, which makes 330 minutes.
    const long long Offset = (AsUtc - static_cast<long long>(Now)) / 60; // minutes east
    char Text[64];
    std::snprintf(Text, sizeof Text, "%04d-%02d-%02dT%02d:%02d:%02d", Local.tm_year + 1900,
                  Local.tm_mon + 1, Local.tm_mday, Local.tm_hour, Local.tm_min, Local.tm_sec);
    std::string Out = Text;
    if (Offset == 0)
        return Out + "Z";
    // The sign is written apart from the digits, since / and % would both carry it: -210 minutes
    // becomes 210, then "-03:30".
    const long long Abs = Offset < 0 ? -Offset : Offset;
    std::snprintf(Text, sizeof Text, "%c%02lld:%02lld", Offset < 0 ? '-' : '+', Abs / 60, Abs % 60);
    return Out + Text;
}

// keygen -y [FILE]: one recipient a line, for each identity of the file (standard input when
// FILE is "-"); an encrypted identities file is opened with its passphrase now.
int PrintRecipients(const std::string& Path, const std::optional<std::string>& PasswordFile,
                    const std::atomic<bool>& Cancel) {
    const std::string Name = Path == "-" ? std::string(FE_TR("standard input")) : Path;
    // A given passphrase file is read here, before the identities are opened and outside the try
    // block, so its errors keep their own wording.
    const TAgeKeyPassphrase Passphrase = KeyFilePassphrase(
        PasswordFile ? ReadKeyPassphraseFile(*PasswordFile, Cancel) : nullptr, Cancel);
    std::vector<TAgeIdentity> Identities;
    // The first handler that matches wins, so the general Exception has to come last. It puts Name
    // before the message; the handlers for EAgeKeyError and EFOpenError pass their text on without
    // adding it.
    try {
        std::unique_ptr<TStream> In;
        if (Path == "-")
            In = OpenStdinStream(Cancel);
        else
            In = std::make_unique<TFileStream>(Path, TFileMode::OpenRead);
        Identities = AgeReadIdentityFile(*In, Name, Passphrase);
    } catch (const ECancelled&) {
        throw TCliCancelled();
    } catch (const EAgeKeyError& E) {
        throw TCliError(E.what());
    } catch (const EFOpenError& E) {
        throw TCliError(ErrorMessage(E));
    } catch (const Exception& E) {
        throw TCliError(Filled(FE_TR("%1: %2"), {Name, ErrorMessage(E)}));
    }
    std::string Out;
    for (const TAgeIdentity& Identity : Identities)
        Out += Identity.Recipient().Text() + "\n";
    WriteStdout(Out);
    return ExitCompleted;
}

// Creates Path, which must not exist, for its owner alone (mode 0600; on Windows an access
// list of the user alone) and writes Data to it; a file that could not be written whole is
// removed again.
void WriteNewPrivateFile(const std::string& Path, const void* Data, std::size_t Size) {
    platform::TFileHandle Handle = platform::NoFile;
    // A failure here leaves without removing anything: the file at Path, if there is one, was not
    // made by this call.
    if (const int Error = platform::OpenFile(Path, platform::TOpenHow::PrivateNew, Handle))
        throw TCliError(ErrorMessage(EFCreateError(Path, Error)), {}, ExitFailed);
    std::int64_t Done = 0;
    // A write can succeed and still be short. That is turned into a "no space" error, so that the
    // steps below see a single error code.
    int Error = platform::WriteFile(Handle, Data, static_cast<std::int64_t>(Size), Done);
    if (Error == 0 && Done != static_cast<std::int64_t>(Size))
        Error = platform::SystemErrorCode(TErrorKind::NoSpace);
    if (Error == 0)
        Error = platform::FlushFile(Handle);
    // The file is closed whatever happened before, and an error from closing counts only when
    // there was none earlier, so the message names the first cause.
    const int Closed = platform::CloseFile(Handle);
    if (Error == 0)
        Error = Closed;
    if (Error != 0) {
        // Removed after closing, because Windows does not normally delete a file that is still
        // open. Only a file created above can get here.
        platform::RemoveFile(Path);
        throw TCliError(Path + ": " + SWriteError + ". " + SysErrorMessage(Error), {}, ExitFailed);
    }
}

// The passphrase of a new encrypted identity file: a passphrase file's first line, or typed
// twice on the terminal.
TSecretString<char> NewKeyPassphrase(const std::optional<std::string>& PasswordFile,
                                     const std::atomic<bool>& Cancel) {
    std::u16string Typed = PasswordFile ? ReadPasswordFile(*PasswordFile, Cancel)
                                        : ReadKeyPassphraseFromTerminal({}, true, Cancel);
    TSecretString<char> Passphrase = AgePassphraseUtf8(Typed);
    // The typed UTF-16 copy is no longer needed once the UTF-8 one exists, and it is wiped before
    // the check below can throw.
    SecureClear(Typed);
    if (Passphrase.empty())
        throw TCliError(FE_TR("enter the key file's passphrase"), {}, ExitUsage);
    return Passphrase;
}

} // namespace

// The text is built as a TSecretString because its last line is the secret key. The caller has to
// wipe the result when done with it, as RunKeygen does.
TSecretString<char> IdentityFileText(const TAgeIdentity& Identity, std::time_t Now) {
    TSecretString<char> Text = "# created: ";
    Text += Rfc3339Local(Now);
    Text += "\n# public key: ";
    Text += Identity.Recipient().Text();
    Text += "\n";
    Text += Identity.Text();
    Text += "\n";
    return Text;
}

int RunKeygen(const std::vector<std::string>& Args, std::atomic<bool>& Cancel,
              std::atomic<bool>& SecondKills) {
    std::optional<std::string> Output;
    std::optional<std::string> PasswordFile;
    bool Public = false;
    bool Encrypted = false;
    bool Armor = false;
    std::vector<std::string> Files;
    const auto Value = [&](std::size_t& I, std::optional<std::string>& Into) {
        const std::string& Arg = Args[I];
        const std::size_t Equals = Arg.find('=');
        const std::string Name = Arg.substr(0, Equals);
        if (Into)
            throw Usage(Filled(FE_TR("%1 given twice"), {Name}));
        if (Equals != std::string::npos)
            Into = Arg.substr(Equals + 1);
        else if (I + 1 < Args.size())
            Into = Args[++I];
        // Catches both an option that ends the list and an empty value such as "--output=".
        if (!Into || Into->empty())
            throw Usage(Filled(FE_TR("option '%1' needs a value"), {Name}));
    };
    bool OptionsEnded = false;
    for (std::size_t I = 0; I < Args.size(); ++I) {
        const std::string& Arg = Args[I];
        if (OptionsEnded) {
            Files.push_back(Arg); // "--" ended the options: "-y -- -name" reads "-name"
        } else if (Arg == "--") {
            OptionsEnded = true;
        } else if (Arg == "-o" || Arg == "--output" || Arg.starts_with("--output=")) {
            Value(I, Output);
        } else if (Arg == "--password-file" || Arg.starts_with("--password-file=")) {
            Value(I, PasswordFile);
        } else if (Arg == "-y") {
            Public = true;
        } else if (Arg == "--passphrase") {
            Encrypted = true;
        } else if (Arg == "-a" || Arg == "--armor") {
            Armor = true;
        } else if (Arg.size() > 1 && Arg[0] == '-') {
            // A lone "-" is too short for this test and is kept as a file name, which -y takes as
            // standard input.
            throw Usage(Filled(FE_TR("unknown option '%1' for keygen"), {Arg}));
        } else {
            Files.push_back(Arg);
        }
    }
    // Has to come before any passphrase prompt or read of standard input, as those watch Cancel.
    InstallCancelHandlers(Cancel, SecondKills);
    if (Public) {
        if (Output)
            throw Usage(FE_TR("keygen -y prints to standard output; -o does not apply"));
        if (Encrypted || Armor)
            throw Usage(FE_TR("--passphrase and --armor make a new key; keygen -y reads one"));
        if (Files.size() > 1)
            throw Usage(FE_TR("keygen -y takes one identities FILE (or none: standard input)"));
        const std::string Path = Files.empty() ? "-" : Files[0];
        // Without --password-file the optional is empty and compares unequal to "-".
        if (Path == "-" && PasswordFile == "-")
            throw Usage(FE_TR("--password-file - reads standard input, which the identities come "
                              "from: give the passphrase in a file, or type it at the terminal"));
        return PrintRecipients(Path, PasswordFile, Cancel);
    }
    if (!Files.empty())
        throw Usage(FE_TR("keygen takes no FILE (did you mean -o FILE?)"));
    if (Armor && !Encrypted)
        throw Usage(FE_TR("--armor applies to keygen --passphrase (the identities file is text "
                          "already)"));
    if (PasswordFile && !Encrypted)
        throw Usage(FE_TR("--password-file applies to keygen --passphrase and keygen -y"));
    // Binary to a terminal is refused before a passphrase is asked.
    if (Encrypted && !Armor && !Output && StdoutIsTerminal())
        throw TCliError(FE_TR("standard output is a terminal, and an encrypted identity file is "
                              "binary"),
                        FE_TR("give -o FILE, redirect standard output, or add --armor"));
    const TAgeIdentity Identity = TAgeIdentity::Generate();
    TSecretString<char> Text = IdentityFileText(Identity, std::time(nullptr));
    // Declared after Text, so it is destroyed before it, and the wipe happens on each return and
    // each exception from here on.
    struct TWipeOnExit {
        TSecretString<char>& Text;
        ~TWipeOnExit() { SecureClear(Text); }
    } Wipe{Text};
    const std::string PublicKeyLine =
        Filled(FE_TR("Public key: %1"), {Identity.Recipient().Text()}) + "\n";
    if (Encrypted) {
        // The ciphertext only ever leaves memory: the plain text is encrypted in memory.
        TMemoryStream Sealed;
        {
            // The inner block ends the passphrase's life as soon as the ciphertext is made, before
            // any output starts.
            const TSecretString<char> Passphrase = NewKeyPassphrase(PasswordFile, Cancel);
            AgeWriteEncryptedIdentityFile(Sealed, Text, Passphrase, Armor);
        }
        if (Output) {
            WriteNewPrivateFile(*Output, Sealed.Data().data(), Sealed.Data().size());
        } else {
            std::size_t Done = 0;
            if (const int Error =
                    WriteStdoutBytes(Sealed.Data().data(), Sealed.Data().size(), Done))
                throw TCliError(std::string(SWriteError) + ". " + SysErrorMessage(Error), {},
                                ExitFailed);
        }
        // Goes to standard error so that standard output holds the key file alone, and comes after
        // the write so that no public key is announced for a key that was not stored.
        WriteStderr(PublicKeyLine);
        return ExitCompleted;
    }
    if (!Output) {
        // No separate public key line is needed here: the text has one among its comments.
        WriteStdout(std::string_view(Text.data(), Text.size()));
        return ExitCompleted;
    }
    // A new file only, for its owner alone: an existing key is never replaced.
    WriteNewPrivateFile(*Output, Text.data(), Text.size());
    WriteStderr(PublicKeyLine);
    return ExitCompleted;
}

} // namespace fe::cli
