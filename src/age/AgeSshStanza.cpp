// The ssh-ed25519 and ssh-rsa stanzas, and the choice of a stanza by a key's type.
#include "age/AgeCrypto.h"
#include "age/AgeHeader.h"
#include "age/AgeSsh.h"
#include "age/AgeX25519.h"
#include "platform/Translate.h"

#include <gcrypt.h>

#include <algorithm>

namespace fe::age {

namespace {

constexpr std::string_view Ed25519Label = "age-encryption.org/v1/ssh-ed25519";
constexpr std::string_view RsaLabel = "age-encryption.org/v1/ssh-rsa";
constexpr std::size_t Ed25519BodySize = AgeFileKeySize + TagSize;

[[noreturn]] void Damaged() {
    throw EAESError(SAgeDamaged, TErrorKind::Damaged, PartsOf(TErrorTemplate::Damaged));
}

// libgcrypt's S-expressions, released (and so wiped, AgeMemory.cpp) on every path.
struct TSexp {
    gcry_sexp_t S = nullptr;
    TSexp() = default;
    ~TSexp() { gcry_sexp_release(S); }
    TSexp(const TSexp&) = delete;
    TSexp& operator=(const TSexp&) = delete;
};

// The ssh-ed25519 wrap key: the shared secret put through X25519 with the key's tweak
// (HKDF of nothing, salted with the key's wire form), then
// HKDF with the share and the recipient's Montgomery key as salt. False when a step gives
// the all-zero point.
bool Ed25519WrapKey(const TSshPublicKey& Ssh, const TAgeKey32& Montgomery, const TAgeKey32& Shared,
                    const TAgeKey32& Share, TAgeKey32& Key) {
    TWiped<TAgeKey32> Tweak, Tweaked;
    // The age command takes the wire form as HKDF's salt, with no input key material (its
    // agessh package calls hkdf.New(sha256, nil, wire, label)): that, not the other way
    // round, is what opens its files.
    AgeHkdfSha256(nullptr, 0, Ssh.Wire.data(), Ssh.Wire.size(), Ed25519Label.data(),
                  Ed25519Label.size(), Tweak.Value.data(), Tweak.Value.size());
    if (!X25519(Tweak.Value, Shared, Tweaked.Value))
        return false;
    std::uint8_t Salt[64];
    std::copy(Share.begin(), Share.end(), Salt);
    std::copy(Montgomery.begin(), Montgomery.end(), Salt + 32);
    AgeHkdfSha256(Tweaked.Value.data(), Tweaked.Value.size(), Salt, sizeof Salt,
                  Ed25519Label.data(), Ed25519Label.size(), Key.data(), Key.size());
    return true;
}

TStanza WrapSshEd25519(const TAgeRecipient& Recipient, const TAgeFileKey& FileKey,
                       const TAgeKey32& Ephemeral) {
    const TSshPublicKey& Ssh = *Recipient.Ssh();
    TWiped<TAgeKey32> Shared, Key;
    TAgeKey32 Share{};
    X25519Base(Ephemeral, Share);
    if (!X25519(Ephemeral, Recipient.Key(), Shared.Value) ||
        !Ed25519WrapKey(Ssh, Recipient.Key(), Shared.Value, Share, Key.Value))
        throw EAgeKeyError(FE_TR("invalid ssh-ed25519 recipient (a point of small order)"));
    TStanza Stanza;
    Stanza.Args = {std::string(SshEd25519Type), Ssh.Tag,
                   Base64Encode(Share.data(), Share.size(), false)};
    Stanza.Body.resize(Ed25519BodySize);
    const std::uint8_t ZeroNonce[AeadNonceSize] = {};
    TAead(Key.Value.data()).Seal(ZeroNonce, FileKey.data(), FileKey.size(), Stanza.Body.data());
    return Stanza;
}

bool UnwrapSshEd25519(const TStanza& Stanza, const TAgeIdentity& Identity, TAgeFileKey& FileKey) {
    if (Stanza.Args[0] != SshEd25519Type)
        return false;
    if (Stanza.Args.size() != 3)
        Damaged();
    const auto Share = Base64Decode(Stanza.Args[2], false);
    if (!Share || Share->size() != 32)
        Damaged();
    const TSshPublicKey& Ssh = *Identity.Recipient().Ssh();
    if (Stanza.Args[1] != Ssh.Tag)
        return false; // another key's
    if (Stanza.Body.size() != Ed25519BodySize)
        Damaged();
    TAgeKey32 ShareKey{};
    std::copy(Share->begin(), Share->end(), ShareKey.begin());
    TWiped<TAgeKey32> Shared, Key;
    if (!X25519(Identity.Secret(), ShareKey, Shared.Value) ||
        !Ed25519WrapKey(Ssh, Identity.Recipient().Key(), Shared.Value, ShareKey, Key.Value))
        Damaged();
    const std::uint8_t ZeroNonce[AeadNonceSize] = {};
    if (!TAead(Key.Value.data())
             .Open(ZeroNonce, Stanza.Body.data(), Ed25519BodySize, FileKey.data()))
        Damaged(); // its tag is this key's
    return true;
}

// libgcrypt's own words, in English, as every libgcrypt failure (AgeCrypto.cpp); a window
// names the library from the template.
[[noreturn]] void RsaFail(const char* What, gcry_error_t Error) {
    const std::string Step = std::string("RSA-OAEP ") + What;
    throw Exception("libgcrypt: " + Step + ": " + gcry_strerror(Error), TErrorKind::Other,
                    {TErrorTemplate::Library, {Step, gcry_strerror(Error)}});
}

TStanza WrapSshRsa(const TAgeRecipient& Recipient, const TAgeFileKey& FileKey) {
    InitGcrypt();
    const TSshPublicKey& Ssh = *Recipient.Ssh();
    TSexp Public, Data, Result;
    gcry_error_t E = gcry_sexp_build(&Public.S, nullptr, "(public-key(rsa(n%b)(e%b)))",
                                     static_cast<int>(Ssh.N.size()), Ssh.N.data(),
                                     static_cast<int>(Ssh.E.size()), Ssh.E.data());
    if (!E)
        E = gcry_sexp_build(&Data.S, nullptr,
                            "(data(flags oaep)(hash-algo sha256)(label%b)(value%b))",
                            static_cast<int>(RsaLabel.size()), RsaLabel.data(),
                            static_cast<int>(FileKey.size()), FileKey.data());
    if (!E)
        E = gcry_pk_encrypt(&Result.S, Data.S, Public.S);
    if (E)
        RsaFail("encryption", E);
    TSexp A;
    A.S = gcry_sexp_find_token(Result.S, "a", 0);
    std::size_t Size = 0;
    const char* Bytes = A.S ? gcry_sexp_nth_data(A.S, 1, &Size) : nullptr;
    if (Bytes == nullptr)
        RsaFail("encryption", GPG_ERR_INV_SEXP);
    // As long as the modulus: libgcrypt may drop leading zeros, or keep a sign byte.
    std::string_view Value(Bytes, Size);
    while (!Value.empty() && Value.front() == '\0')
        Value.remove_prefix(1);
    const std::size_t Length = (Ssh.Bits + 7) / 8;
    if (Value.size() > Length)
        RsaFail("encryption", GPG_ERR_INV_LENGTH);
    TStanza Stanza;
    Stanza.Args = {std::string(SshRsaType), Ssh.Tag};
    Stanza.Body.assign(Length - Value.size(), 0);
    Stanza.Body.insert(Stanza.Body.end(), Value.begin(), Value.end());
    return Stanza;
}

bool UnwrapSshRsa(const TStanza& Stanza, const TAgeIdentity& Identity, TAgeFileKey& FileKey) {
    if (Stanza.Args[0] != SshRsaType)
        return false;
    if (Stanza.Args.size() != 2)
        Damaged();
    const TSshPublicKey& Ssh = *Identity.Recipient().Ssh();
    if (Stanza.Args[1] != Ssh.Tag)
        return false;
    if (Stanza.Body.size() != (Ssh.Bits + 7) / 8)
        Damaged();
    InitGcrypt();
    TSexp Data, Result;
    gcry_error_t E = gcry_sexp_build(&Data.S, nullptr,
                                     "(enc-val(flags oaep)(hash-algo sha256)(label%b)(rsa(a%b)))",
                                     static_cast<int>(RsaLabel.size()), RsaLabel.data(),
                                     static_cast<int>(Stanza.Body.size()), Stanza.Body.data());
    if (E)
        RsaFail("decryption", E);
    // A failure here is the body's (a wrong padding or label), for this key's tag: damaged.
    if (gcry_pk_decrypt(&Result.S, Data.S, Identity.Rsa()->Key) != 0)
        Damaged();
    TSexp Value;
    Value.S = gcry_sexp_find_token(Result.S, "value", 0);
    std::size_t Size = 0;
    const char* Plain = Value.S ? gcry_sexp_nth_data(Value.S, 1, &Size) : nullptr;
    if (Plain == nullptr || Size != FileKey.size())
        Damaged();
    std::copy_n(reinterpret_cast<const std::uint8_t*>(Plain), Size, FileKey.begin());
    return true;
}

} // namespace

TStanza WrapFor(const TAgeRecipient& Recipient, const TAgeFileKey& FileKey,
                const TAgeKey32& Ephemeral) {
    switch (Recipient.KeyType()) {
    case TAgeKeyType::SshEd25519:
        return WrapSshEd25519(Recipient, FileKey, Ephemeral);
    case TAgeKeyType::SshRsa:
        return WrapSshRsa(Recipient, FileKey);
    case TAgeKeyType::X25519:
        break;
    }
    return WrapX25519(Recipient, FileKey, Ephemeral);
}

bool UnwrapWith(const TStanza& Stanza, const TAgeIdentity& Identity, TAgeFileKey& FileKey) {
    switch (Identity.KeyType()) {
    case TAgeKeyType::SshEd25519:
        return UnwrapSshEd25519(Stanza, Identity, FileKey);
    case TAgeKeyType::SshRsa:
        return UnwrapSshRsa(Stanza, Identity, FileKey);
    case TAgeKeyType::X25519:
        break;
    }
    return UnwrapX25519(Stanza, Identity, FileKey);
}

} // namespace fe::age
