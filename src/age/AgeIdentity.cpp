// X25519 identities as written, and the types that are refused by name. Nothing of a secret
// key's text is ever put in a message.
#include "age/AgeBech32.h"
#include "age/AgeCrypto.h"
#include "age/AgeKeys.h"
#include "age/AgeX25519.h"
#include "platform/Translate.h"

#include <algorithm>

namespace fe {

namespace {

constexpr std::string_view IdentityHrp = "AGE-SECRET-KEY-";

} // namespace

// The prefix tests come before decoding so that each foreign type gets its own message. A
// post-quantum identity would otherwise fall through to "not an age identity", since
// "AGE-SECRET-KEY-PQ-1" does not start with "AGE-SECRET-KEY-1".
TAgeIdentity TAgeIdentity::Parse(std::string_view Text) {
    if (Text.starts_with("AGE-SECRET-KEY-PQ-1"))
        throw EAgeKeyError(
            FE_TR("post-quantum identities are not supported yet (AGE-SECRET-KEY-PQ-1…)"));
    if (Text.starts_with("AGE-PLUGIN-"))
        throw EAgeKeyError(FE_TR("plugin identities are not supported yet (AGE-PLUGIN-…)"));
    if (Text.starts_with("ssh-") || Text.starts_with("ecdsa-") || Text.starts_with("sk-"))
        throw EAgeKeyError(FE_TR("an SSH public key was given where an identity was expected; "
                                 "give the private key (the file without .pub)"));
    if (Text.starts_with("age1"))
        throw EAgeKeyError(FE_TR("a recipient (a public key, age1…) was given where an identity "
                                 "(AGE-SECRET-KEY-1…) was expected"));
    // A lowercase prefix is let through here so that the comparison after decoding can name the
    // case as the fault; a mixed-case prefix is refused at once.
    if (!Text.starts_with("AGE-SECRET-KEY-1") && !Text.starts_with("age-secret-key-1"))
        throw EAgeKeyError(FE_TR("not an age identity (AGE-SECRET-KEY-1…)"));
    age::TBech32Error Why = age::TBech32Error::None;
    const auto Decoded = age::Bech32Decode(Text, &Why);
    if (!Decoded)
        throw EAgeKeyError(Filled(FE_TR("malformed identity: %1"), {age::Bech32ErrorText(Why)}));
    // The prefix exactly as written: the age command takes identities in uppercase only.
    if (Decoded->Hrp != IdentityHrp)
        throw EAgeKeyError(FE_TR("malformed identity: written in lowercase (age writes "
                                 "AGE-SECRET-KEY-1… in uppercase)"));
    // This check must stay ahead of the copy, which takes its length from the decoded data and not
    // from the key's size.
    if (Decoded->Data.size() != 32)
        throw EAgeKeyError(Filled(FE_TR("malformed identity: a key of %1 bytes, not 32"),
                                  {std::to_string(Decoded->Data.size())}));
    auto Secret = std::make_shared<TWiped<TAgeKey32>>();
    std::copy(Decoded->Data.begin(), Decoded->Data.end(), Secret->Value.begin());
    return TAgeIdentity(std::move(Secret));
}

TAgeIdentity TAgeIdentity::Generate() {
    auto Secret = std::make_shared<TWiped<TAgeKey32>>();
    age::Randomize(Secret->Value.data(), Secret->Value.size());
    return TAgeIdentity(std::move(Secret));
}

// The public half is computed from the secret, so the two cannot disagree. The body reads FSecret
// because the parameter has been moved from and is null by then.
TAgeIdentity::TAgeIdentity(std::shared_ptr<const TWiped<TAgeKey32>> Secret)
    : FSecret(std::move(Secret)) {
    TAgeKey32 Public{};
    age::X25519Base(FSecret->Value, Public);
    FRecipient = TAgeRecipient::FromKey(Public);
}

// Stores the recipient as given, without deriving or comparing anything, so the caller must pass
// the one that belongs to the key.
TAgeIdentity::TAgeIdentity(std::shared_ptr<const TWiped<TAgeKey32>> Secret,
                           std::shared_ptr<const age::TSshPrivateKey> Rsa, TAgeRecipient Recipient)
    : FSecret(std::move(Secret)), FRsa(std::move(Rsa)), FRecipient(std::move(Recipient)) {}

TSecretString<char> TAgeIdentity::Text() const {
    if (KeyType() != TAgeKeyType::X25519)
        throw EAgeKeyError(FE_TR("an SSH key has no age identity text (AGE-SECRET-KEY-1…)"));
    // Parse accepts only the uppercase prefix, so the text has to come out in uppercase to be read
    // back.
    return age::Bech32Encode("age-secret-key-", FSecret->Value.data(), FSecret->Value.size(), true);
}

} // namespace fe
