#include "cli/AgeKeyOptions.h"

#include "cli/CliError.h"
#include "cli/Console.h"
#include "cli/Messages.h"
#include "platform/Translate.h"
#include "stream/FileStream.h"

namespace fe::cli {

namespace {

// A key file opened for reading: a missing or unreadable one is a usage error, as an
// unreadable password file is.
template <class TRead> auto ReadKeyFile(const std::string& Path, TRead&& Read) {
    try {
        TFileStream In(Path, TFileMode::OpenRead);
        return Read(In);
    } catch (const EAgeKeyError& E) {
        throw TCliError(E.what());
    } catch (const EFOpenError& E) {
        throw TCliError(ErrorMessage(E));
    } catch (const EReadError& E) {
        throw TCliError(Filled(FE_TR("%1: %2"), {Path, ErrorMessage(E)}));
    }
}

} // namespace

TAgeKeyList LoadAgeKeys(const TCliOptions& Options) {
    TAgeKeyList Keys;
    for (const std::string& Text : Options.Recipients) {
        try {
            Keys.Recipients.push_back(TAgeRecipient::Parse(Text));
        } catch (const EAgeKeyError& E) {
            // A secret key given by mistake is not repeated on the screen.
            const bool Secret = Text.starts_with("AGE-") || Text.starts_with("age-");
            throw TCliError(
                Filled(FE_TR("%1: %2"),
                       {"--recipient " + (Secret ? std::string("AGE-…") : Text), E.what()}));
        }
    }
    for (const std::string& Path : Options.RecipientsFiles) {
        std::vector<std::string> Warnings;
        const std::vector<TAgeRecipient> Read = ReadKeyFile(
            Path, [&](TStream& In) { return AgeReadRecipientsFile(In, Path, Warnings); });
        for (const std::string& Warning : Warnings)
            WriteStderr(Line(TLine::Warning, Warning));
        Keys.Recipients.insert(Keys.Recipients.end(), Read.begin(), Read.end());
    }
    for (const std::string& Path : Options.IdentityFiles) {
        const std::vector<TAgeIdentity> Read =
            ReadKeyFile(Path, [&](TStream& In) { return AgeReadIdentitiesFile(In, Path); });
        Keys.Identities.insert(Keys.Identities.end(), Read.begin(), Read.end());
    }
    return Keys;
}

} // namespace fe::cli
