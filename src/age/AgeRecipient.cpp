// X25519 recipients as written, and the types that are refused by name.
#include "age/AgeBech32.h"
#include "age/AgeKeys.h"
#include "platform/Translate.h"

#include <algorithm>

namespace fe {

namespace {

constexpr std::string_view RecipientHrp = "age";

// A part of the text that names a type. The rest is never shown: a recipients file may be
// confidential, and its lines are named by number.
std::string Shown(std::string_view Text) {
    constexpr std::size_t Most = 80;
    return Text.size() <= Most ? std::string(Text) : std::string(Text.substr(0, Most)) + "…";
}

} // namespace

TAgeRecipient TAgeRecipient::Parse(std::string_view Text) {
    if (Text.starts_with("AGE-") || Text.starts_with("age-secret-key-"))
        throw EAgeKeyError(
            FE_TR("an identity (a secret key) was given where a recipient (age1…) was "
                  "expected; give its public key instead"));
    if (Text.starts_with("age1pq1"))
        throw EAgeKeyError(FE_TR("post-quantum recipients are not supported yet (age1pq1…)"));
    if (Text.starts_with("age1tag1") || Text.starts_with("age1tagpq1"))
        throw EAgeKeyError(
            FE_TR("tagged recipients are not supported yet (age1tag1…, age1tagpq1…)"));
    // Bech32's characters have no '1', so a second one makes a plugin's "age1NAME1…".
    if (Text.starts_with("age1") && Text.rfind('1') > 3)
        throw EAgeKeyError(Filled(FE_TR("plugin recipients are not supported yet (age1%11…)"),
                                  {Shown(Text.substr(4, Text.rfind('1') - 4))}));
    if (Text.starts_with("ssh-ed25519 ") || Text.starts_with("ssh-rsa "))
        throw EAgeKeyError(FE_TR("SSH recipients are not supported yet (ssh-ed25519, ssh-rsa)"));
    if (Text.starts_with("ssh-") || Text.starts_with("ecdsa-") || Text.starts_with("sk-"))
        throw EAgeKeyError(Filled(FE_TR("SSH keys of type %1 cannot be recipients"),
                                  {Shown(Text.substr(0, Text.find(' ')))}));
    age::TBech32Error Why = age::TBech32Error::None;
    const auto Decoded = age::Bech32Decode(Text, &Why);
    if (!Decoded)
        throw EAgeKeyError(Filled(FE_TR("malformed recipient: %1"), {age::Bech32ErrorText(Why)}));
    if (Decoded->Hrp != RecipientHrp)
        throw EAgeKeyError(FE_TR("not an age recipient (age1…)"));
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

std::string TAgeRecipient::Text() const {
    const TSecretString<char> Text =
        age::Bech32Encode(RecipientHrp, FKey.data(), FKey.size(), false);
    return std::string(Text.begin(), Text.end());
}

} // namespace fe
