/*
 * Turns the command line's key options into one key list, recipients first and identities after
 * them. Key files go through one reader that turns their failures into command-line errors.
 * Identity files are added together with a callback that supplies the passphrase of encrypted
 * ones, either from memory or by asking at the terminal. With a password file, the callback shares
 * a string that is filled only at the end of loading, so it must not be called before that.
 */
#include "cli/AgeKeyOptions.h"

#include "cli/CliError.h"
#include "cli/Console.h"
#include "cli/Messages.h"
#include "cli/Password.h"
#include "platform/Translate.h"
#include "stream/FileStream.h"

#include <memory>

namespace fe::cli {

namespace {

// A key file opened for reading: a missing or unreadable one is a usage error, as an
// unreadable password file is.
template <class TRead> auto ReadKeyFile(const std::string& Path, TRead&& Read) {
    try {
        TFileStream In(Path, TFileMode::OpenRead);
        // The stream is closed on return, so what Read returns must not refer to In.
        return Read(In);
    } catch (const EAgeKeyError& E) {
        throw TCliError(E.what());
    } catch (const EFOpenError& E) {
        throw TCliError(ErrorMessage(E));
    } catch (const EReadError& E) {
        // Of the three errors, only this one gets the path put in front here; the other two
        // messages are passed on as they are.
        throw TCliError(Filled(FE_TR("%1: %2"), {Path, ErrorMessage(E)}));
    }
}

// Empties the caller's UTF-16 copy, so that only the returned secret string still holds the
// passphrase.
TSecretString<char> Utf8(std::u16string& Password) {
    TSecretString<char> Out = AgePassphraseUtf8(Password);
    SecureClear(Password);
    return Out;
}

} // namespace

TAgeKeyPassphrase KeyFilePassphrase(std::shared_ptr<const TSecretString<char>> FromFile,
                                    const std::atomic<bool>& Cancel) {
    // Cancel is captured by reference and must outlive the callback; FromFile is shared and kept
    // alive by it.
    return [FromFile, &Cancel](const std::string& Name) {
        if (FromFile)
            return *FromFile;
        try {
            std::u16string Typed = ReadKeyPassphraseFromTerminal(Name, false, Cancel);
            return Utf8(Typed);
        } catch (const TCliCancelled&) {
            throw ECancelled();
        } catch (const TCliError& E) {
            throw EAgeKeyError(Filled(FE_TR("%1: %2 (an encrypted identity file: give its "
                                            "passphrase with --password-file FILE, or type it "
                                            "at a terminal)"),
                                      {Name, E.what()}));
        }
    };
}

std::shared_ptr<const TSecretString<char>> ReadKeyPassphraseFile(const std::string& Path,
                                                                 const std::atomic<bool>& Cancel) {
    std::u16string Read = ReadPasswordFile(Path, Cancel);
    return std::make_shared<const TSecretString<char>>(Utf8(Read));
}

TAgeKeyList LoadAgeKeys(const TCliOptions& Options, const std::atomic<bool>& Cancel) {
    TAgeKeyList Keys;
    for (const std::string& Text : Options.Recipients) {
        try {
            Keys.Recipients.push_back(TAgeRecipient::Parse(Text));
        } catch (const EAgeKeyError& E) {
            // A secret key given by mistake is not repeated on the screen.
            const bool Secret = Text.starts_with("AGE-") || Text.starts_with("age-");
            // An ordinary recipient such as "age1…" has a digit where the test wants a hyphen, so
            // it is shown in full.
            throw TCliError(
                Filled(FE_TR("%1: %2"),
                       {"--recipient " + (Secret ? std::string("AGE-…") : Text), E.what()}));
        }
    }
    for (const std::string& Path : Options.RecipientsFiles) {
        std::vector<std::string> Warnings;
        const std::vector<TAgeRecipient> Read = ReadKeyFile(
            Path, [&](TStream& In) { return AgeReadRecipientsFile(In, Path, Warnings); });
        // Reached only when the whole file was read: one that fails raises its error without its
        // warnings.
        for (const std::string& Warning : Warnings)
            WriteStderr(Line(TLine::Warning, Warning));
        Keys.Recipients.insert(Keys.Recipients.end(), Read.begin(), Read.end());
    }
    if (Options.IdentityFiles.empty())
        return Keys;
    // The passphrase file is read once the key files are, and only when one is encrypted;
    // the callback is made before, so it reads the passphrase through FromFile.
    auto FromFile = std::make_shared<TSecretString<char>>();
    // The callback keeps its own copy of the pointer, so the passphrase is later assigned into the
    // shared string; pointing FromFile at a new string would leave the callback with the empty
    // one.
    const TAgeKeyPassphrase Passphrase =
        KeyFilePassphrase(Options.PasswordFile ? FromFile : nullptr, Cancel);
    for (const std::string& Path : Options.IdentityFiles)
        ReadKeyFile(Path, [&](TStream& In) {
            AgeAddIdentityFile(In, Path, Keys, Passphrase);
            return 0;
        });
    // Tested after the loop, since any of the identity files may be the encrypted one.
    if (Options.PasswordFile && !Keys.Locked)
        WriteStderr(Line(TLine::Warning, FE_TR("--password-file gives the passphrase of encrypted "
                                               "identity files, and no -i file is one: it was not "
                                               "read")));
    else if (Options.PasswordFile)
        *FromFile = *ReadKeyPassphraseFile(*Options.PasswordFile, Cancel);
    return Keys;
}

} // namespace fe::cli
