#include "cli/Keygen.h"

#include "cli/AgeKeyOptions.h"
#include "cli/CliError.h"
#include "cli/Console.h"
#include "cli/Messages.h"
#include "platform/Translate.h"
#include "stream/FileStream.h"

#include <cstdio>

namespace fe::cli {

namespace {

TCliError Usage(const std::string& Message) {
    return TCliError(Message, FE_TR("try 'fecrypt --help'"), ExitUsage);
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian), to tell the local time's
// offset from UTC without the time zone functions that differ between systems.
long long DaysFromCivil(long long Y, unsigned M, unsigned D) {
    Y -= M <= 2;
    const long long Era = (Y >= 0 ? Y : Y - 399) / 400;
    const unsigned Yoe = static_cast<unsigned>(Y - Era * 400);
    const unsigned Doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
    const unsigned Doe = Yoe * 365 + Yoe / 4 - Yoe / 100 + Doy;
    return Era * 146097 + static_cast<long long>(Doe) - 719468;
}

std::string Rfc3339Local(std::time_t Now) {
    std::tm Local{};
#ifdef _WIN32
    localtime_s(&Local, &Now);
#else
    localtime_r(&Now, &Local);
#endif
    const long long AsUtc =
        DaysFromCivil(Local.tm_year + 1900LL, static_cast<unsigned>(Local.tm_mon + 1),
                      static_cast<unsigned>(Local.tm_mday)) *
            86400 +
        Local.tm_hour * 3600 + Local.tm_min * 60 + Local.tm_sec;
    const long long Offset = (AsUtc - static_cast<long long>(Now)) / 60; // minutes east
    char Text[64];
    std::snprintf(Text, sizeof Text, "%04d-%02d-%02dT%02d:%02d:%02d", Local.tm_year + 1900,
                  Local.tm_mon + 1, Local.tm_mday, Local.tm_hour, Local.tm_min, Local.tm_sec);
    std::string Out = Text;
    if (Offset == 0)
        return Out + "Z";
    const long long Abs = Offset < 0 ? -Offset : Offset;
    std::snprintf(Text, sizeof Text, "%c%02lld:%02lld", Offset < 0 ? '-' : '+', Abs / 60, Abs % 60);
    return Out + Text;
}

// keygen -y FILE: one recipient a line, for each identity of the file.
int PrintRecipients(const std::string& Path) {
    TCliOptions Options;
    Options.IdentityFiles = {Path};
    const TAgeKeyList Keys = LoadAgeKeys(Options);
    std::string Out;
    for (const TAgeIdentity& Identity : Keys.Identities)
        Out += Identity.Recipient().Text() + "\n";
    WriteStdout(Out);
    return ExitCompleted;
}

} // namespace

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

int RunKeygen(const std::vector<std::string>& Args) {
    std::optional<std::string> Output;
    bool Public = false;
    std::vector<std::string> Files;
    for (std::size_t I = 0; I < Args.size(); ++I) {
        const std::string& Arg = Args[I];
        if (Arg == "-o" || Arg == "--output") {
            if (Output)
                throw Usage(Filled(FE_TR("%1 given twice"), {Arg}));
            if (I + 1 == Args.size() || Args[I + 1].empty())
                throw Usage(Filled(FE_TR("option '%1' needs a value"), {Arg}));
            Output = Args[++I];
        } else if (Arg.starts_with("--output=")) {
            if (Output || Arg.size() == 9)
                throw Usage(FE_TR("--output given twice or without a value"));
            Output = Arg.substr(9);
        } else if (Arg == "-y") {
            Public = true;
        } else if (Arg.size() > 1 && Arg[0] == '-') {
            throw Usage(Filled(FE_TR("unknown option '%1' for keygen"), {Arg}));
        } else {
            Files.push_back(Arg);
        }
    }
    if (Public) {
        if (Output)
            throw Usage(FE_TR("keygen -y prints to standard output; -o does not apply"));
        if (Files.size() != 1)
            throw Usage(FE_TR("keygen -y needs one identities FILE"));
        return PrintRecipients(Files[0]);
    }
    if (!Files.empty())
        throw Usage(FE_TR("keygen takes no FILE (did you mean -o FILE?)"));
    const TAgeIdentity Identity = TAgeIdentity::Generate();
    TSecretString<char> Text = IdentityFileText(Identity, std::time(nullptr));
    if (!Output) {
        WriteStdout(std::string_view(Text.data(), Text.size()));
        SecureClear(Text);
        return ExitCompleted;
    }
#ifdef _WIN32
    // The file must get an access list of the user alone; until that is built no key file
    // is written here that others could read.
    SecureClear(Text);
    throw TCliError(FE_TR("keygen -o is not available on Windows yet; redirect standard output "
                          "to a file of your own instead"),
                    {}, ExitFailed);
#else
    try {
        // A new file only, mode 0600: an existing key is never replaced.
        TFileStream Out(*Output, TFileMode::CreateNew);
        Out.WriteBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
        Out.Close();
    } catch (const Exception& E) {
        SecureClear(Text);
        throw TCliError(ErrorMessage(E), {}, ExitFailed);
    }
    SecureClear(Text);
    WriteStderr(Filled(FE_TR("Public key: %1"), {Identity.Recipient().Text()}) + "\n");
    return ExitCompleted;
#endif
}

} // namespace fe::cli
