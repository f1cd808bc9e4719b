// Recipients files and identities files: bounded reads, then one key a line.
#include "age/AgeIdentityFile.h"
#include "age/AgeKeys.h"
#include "age/AgeSsh.h"
#include "platform/Translate.h"

#include <algorithm>

namespace fe {

namespace {

[[noreturn]] void Refuse(const std::string& Name, const std::string& Why) {
    throw EAgeKeyError(Filled(FE_TR("%1: %2"), {Name, Why}));
}

[[noreturn]] void RefuseLine(const std::string& Name, std::size_t Line, const std::string& Why) {
    throw EAgeKeyError(Filled(FE_TR("%1: line %2: %3"), {Name, std::to_string(Line), Why}));
}

} // namespace

// The whole of Source, in wiped memory, refused when larger than the bound: by its size
// before anything is read where it has one, else as soon as more has come.
TSecretString<char> AgeReadKeyFileText(TStream& Source, const std::string& Name) {
    const std::string TooLarge = FE_TR("larger than 16 MiB, too large for a key file");
    const std::int64_t Size = Source.Size();
    const std::int64_t Left = Size >= 0 ? Size - Source.Position() : -1;
    if (Left > AgeKeyFileMaxBytes)
        Refuse(Name, TooLarge);
    TSecretString<char> Text;
    Text.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(Left, 0, AgeKeyFileMaxBytes)) +
                 1);
    char Buffer[4096];
    for (;;) {
        const std::int64_t Got = Source.Read(Buffer, sizeof Buffer);
        if (Got <= 0)
            break;
        if (static_cast<std::int64_t>(Text.size()) + Got > AgeKeyFileMaxBytes) {
            SecureWipe(Buffer, sizeof Buffer);
            Refuse(Name, TooLarge);
        }
        Text.append(Buffer, static_cast<std::size_t>(Got));
    }
    SecureWipe(Buffer, sizeof Buffer);
    return Text;
}

namespace {

// Calls Take(line number, line) for every line that holds a key: not empty, not a comment.
// A line's end is LF, with a CR before it dropped; the last line needs no LF.
template <class TTake>
void ForEachKeyLine(std::string_view Text, const std::string& Name, std::size_t MaxLine,
                    TTake&& Take) {
    std::size_t Number = 0;
    while (!Text.empty()) {
        ++Number;
        const std::size_t End = Text.find('\n');
        std::string_view Line = Text.substr(0, End);
        Text.remove_prefix(End == std::string_view::npos ? Text.size() : End + 1);
        if (Line.ends_with('\r'))
            Line.remove_suffix(1);
        if (Line.size() > MaxLine)
            RefuseLine(
                Name, Number,
                Filled(FE_TR("a line longer than %1 KiB"), {std::to_string(MaxLine / 1024)}));
        if (Line.empty() || Line.starts_with('#'))
            continue;
        Take(Number, Line);
    }
}

// A key of a line, its refusal given the file's name and the line's number.
template <class TKey>
TKey ParseLine(const std::string& Name, std::size_t Number, std::string_view Line) {
    try {
        return TKey::Parse(Line);
    } catch (const EAgeKeyError& E) {
        RefuseLine(Name, Number, E.what());
    }
}

// SSH public keys of the types that no age version encrypts to, perhaps behind an
// authorized_keys line's options.
bool IsOtherSshKey(std::string_view Line) {
    Line = age::SkipSshOptions(Line);
    return (Line.starts_with("ssh-") || Line.starts_with("ecdsa-") || Line.starts_with("sk-")) &&
           !Line.starts_with("ssh-ed25519 ") && !Line.starts_with("ssh-rsa ");
}

} // namespace

std::vector<TAgeRecipient> AgeReadRecipientsFile(TStream& Source, const std::string& Name,
                                                 std::vector<std::string>& Warnings) {
    const TSecretString<char> Text = AgeReadKeyFileText(Source, Name);
    if (std::string_view(Text).starts_with("-----BEGIN"))
        Refuse(Name, FE_TR("a private key, not a recipients file; give its public key (for an "
                           "SSH key, the .pub file beside it)"));
    std::vector<TAgeRecipient> Recipients;
    ForEachKeyLine(
        Text, Name, AgeRecipientsLineMax, [&](std::size_t Number, std::string_view Line) {
            if (IsOtherSshKey(Line)) {
                const std::string_view Key = age::SkipSshOptions(Line);
                Warnings.push_back(
                    Filled(FE_TR("%1: line %2: skipped an SSH key of type %3, which age cannot "
                                 "encrypt to"),
                           {Name, std::to_string(Number),
                            std::string(Key.substr(0, std::min<std::size_t>(Key.find(' '), 40)))}));
                return;
            }
            if (Line.starts_with("AGE-"))
                RefuseLine(
                    Name, Number,
                    FE_TR("an identity (a secret key) in a recipients file; give its public key"));
            Recipients.push_back(ParseLine<TAgeRecipient>(Name, Number, Line));
        });
    if (Recipients.empty())
        Refuse(Name, FE_TR("no recipient in the file"));
    return Recipients;
}

std::vector<TAgeIdentity> AgeReadIdentitiesFile(TStream& Source, const std::string& Name) {
    const TSecretString<char> Text = AgeReadKeyFileText(Source, Name);
    std::string_view Start = Text;
    if (Start.starts_with("age-encryption") || Start.starts_with("-----BEGIN AGE"))
        Refuse(Name, FE_TR("an encrypted identity file (an age file), which needs its passphrase"));
    if (Start.starts_with("-----BEGIN")) {
        if (Text.size() > AgeSshKeyMaxBytes)
            Refuse(Name, FE_TR("larger than 16 KiB, too large for an SSH private key"));
        try {
            return {TAgeIdentity::ParseSshKey(Text)};
        } catch (const EAgeKeyError& E) {
            Refuse(Name, E.what());
        }
    }
    std::vector<TAgeIdentity> Identities;
    ForEachKeyLine(
        Text, Name, AgeIdentitiesLineMax, [&](std::size_t Number, std::string_view Line) {
            if (Line.starts_with("age1"))
                RefuseLine(
                    Name, Number,
                    FE_TR("a recipient (a public key) in an identities file; give the secret key"));
            Identities.push_back(ParseLine<TAgeIdentity>(Name, Number, Line));
        });
    if (Identities.empty())
        Refuse(Name, FE_TR("no identity in the file"));
    return Identities;
}

} // namespace fe
