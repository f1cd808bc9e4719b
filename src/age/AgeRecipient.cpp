// X25519 recipients as written, and the types that are refused by name.
#include "age/AgeBech32.h"
#include "age/AgeKeys.h"
#include "age/AgeSsh.h"
#include "platform/Translate.h"

#include <algorithm>

namespace fe {

namespace {

// The prefix before Bech32's separator '1'. Parse demands it and Text encodes with it, so both
// must use the same value for a written recipient to be read back.
constexpr std::string_view RecipientHrp = "age";

// A part of the text that names a type. The rest is never shown: a recipients file may be
// confidential, and its lines are named by number.
std::string Shown(std::string_view Text) {
    constexpr std::size_t Most = 80;
    // Up to 80 bytes pass whole; 81 come out as the first 80 and an ellipsis.
    return Text.size() <= Most ? std::string(Text) : std::string(Text.substr(0, Most)) + "…";
}

std::string_view Trimmed(std::string_view Text) {
    // Only leading blanks go; trailing ones stay, and a text of blanks alone gives an empty view.
    const std::size_t Start = Text.find_first_not_of(" \t");
    if (Start == std::string_view::npos)
        return {};
    return Text.substr(Start);
}

// The type must be followed by a blank: "ssh-rsa AAAA" counts, a bare "ssh-rsa" does not.
bool StartsWithSshType(std::string_view Text) {
    if (!Text.starts_with("ssh-") && !Text.starts_with("ecdsa-") && !Text.starts_with("sk-"))
        return false;
    const std::size_t End = Text.find_first_of(" \t");
    return End != std::string_view::npos;
}

} // namespace

namespace age {

// Finds the key behind leading options by the first blank outside quotes. In `command="a b"
// ssh-rsa AAAA` the blank between a and b is quoted and passed over, the next one ends the
// options, and the view returned starts at "ssh-rsa". The result points into Text and lives no
// longer than it.
std::string_view SkipSshOptions(std::string_view Text) {
    if (StartsWithSshType(Text))
        return Text;
    bool Quoted = false;
    for (std::size_t I = 0; I < Text.size(); ++I) {
        const char C = Text[I];
        // Inside quotes a backslash takes the next character with it, so \" does not end the
        // quoted part.
        if (Quoted && C == '\\' && I + 1 < Text.size())
            ++I;
        else if (C == '"')
            Quoted = !Quoted;
        else if (!Quoted && (C == ' ' || C == '\t')) {
            const std::string_view Rest = Trimmed(Text.substr(I));
            // Only the first unquoted blank is tried. Without a key type behind it the text is
            // returned whole, for Parse to judge as something else.
            return StartsWithSshType(Rest) ? Rest : Text;
        }
    }
    return Text;
}

} // namespace age

TAgeRecipient TAgeRecipient::Parse(std::string_view Text) {
    if (Text.starts_with("AGE-") || Text.starts_with("age-secret-key-"))
        throw EAgeKeyError(
            FE_TR("an identity (a secret key) was given where a recipient (age1…) was "
                  "expected; give its public key instead"));
    // This and the tagged check must stay before the plugin check: these prefixes hold a second
    // '1' too and would be reported as plugins.
    if (Text.starts_with("age1pq1"))
        throw EAgeKeyError(FE_TR("post-quantum recipients are not supported yet (age1pq1…)"));
    if (Text.starts_with("age1tag1") || Text.starts_with("age1tagpq1"))
        throw EAgeKeyError(
            FE_TR("tagged recipients are not supported yet (age1tag1…, age1tagpq1…)"));
    // Bech32's characters have no '1', so a second one makes a plugin's "age1NAME1…".
    if (Text.starts_with("age1") && Text.rfind('1') > 3)
        throw EAgeKeyError(Filled(FE_TR("plugin recipients are not supported yet (age1%11…)"),
                                  {Shown(Text.substr(4, Text.rfind('1') - 4))}));
    const std::string_view Ssh = age::SkipSshOptions(Text);
    const std::string_view SshType = Ssh.substr(0, Ssh.find_first_of(" \t"));
    // The whole word is compared, so a longer type that merely begins with a supported one is
    // refused below.
    if (SshType == age::SshEd25519Type || SshType == age::SshRsaType)
        return ParseSsh(Ssh);
    if (Ssh.starts_with("ssh-") || Ssh.starts_with("ecdsa-") || Ssh.starts_with("sk-"))
        throw EAgeKeyError(Filled(FE_TR("SSH keys of type %1 cannot be recipients"),
                                  {Shown(Ssh.substr(0, Ssh.find_first_of(" \t")))}));
    age::TBech32Error Why = age::TBech32Error::None;
    const auto Decoded = age::Bech32Decode(Text, &Why);
    if (!Decoded)
        throw EAgeKeyError(Filled(FE_TR("malformed recipient: %1"), {age::Bech32ErrorText(Why)}));
    if (Decoded->Hrp != RecipientHrp)
        throw EAgeKeyError(FE_TR("not an age recipient (age1…)"));
    // The copy below takes its length from the decoded data, so this check is what keeps it within
    // Key.
    if (Decoded->Data.size() != 32)
        throw EAgeKeyError(Filled(FE_TR("malformed recipient: a key of %1 bytes, not 32"),
                                  {std::to_string(Decoded->Data.size())}));
    TAgeKey32 Key{};
    std::copy(Decoded->Data.begin(), Decoded->Data.end(), Key.begin());
    return FromKey(Key);
}

TAgeRecipient TAgeRecipient::FromKey(const TAgeKey32& PublicKey) {
    TAgeRecipient R;
    R.FKey = PublicKey;
    return R;
}

TAgeKeyType TAgeRecipient::KeyType() const {
    // FSsh decides the kind: without it the recipient is the X25519 key in FKey.
    return FSsh ? FSsh->Type : TAgeKeyType::X25519;
}

std::string_view TAgeRecipient::Type() const {
    switch (KeyType()) {
    case TAgeKeyType::SshEd25519:
        return age::SshEd25519Type;
    case TAgeKeyType::SshRsa:
        return age::SshRsaType;
    case TAgeKeyType::X25519:
        break;
    }
    return "X25519";
}

const std::string& TAgeRecipient::Comment() const {
    // Static, so that the reference returned stays valid when there is no SSH key.
    static const std::string None;
    return FSsh ? FSsh->Comment : None;
}

bool TAgeRecipient::operator==(const TAgeRecipient& Other) const {
    // If just one side is an SSH key the two are unequal, and the other's absent FSsh is never
    // dereferenced.
    if (FSsh || Other.FSsh) // the same key whatever the comments
        return FSsh && Other.FSsh && FSsh->Wire == Other.FSsh->Wire;
    return FKey == Other.FKey;
}

std::string TAgeRecipient::Text() const {
    // Options skipped by Parse do not come back here, and an empty comment leaves no trailing
    // space.
    if (FSsh)
        return std::string(Type()) + " " + FSsh->Base64 +
               (FSsh->Comment.empty() ? "" : " " + FSsh->Comment);
    const TSecretString<char> Text =
        age::Bech32Encode(RecipientHrp, FKey.data(), FKey.size(), false);
    return std::string(Text.begin(), Text.end());
}

} // namespace fe
