/*
 * Wraps a file key for an X25519 recipient and opens such a stanza again. The writer reaches the
 * shared secret from the ephemeral secret and the recipient's key, the reader from its own secret
 * and the share in the stanza; both then derive the same wrap key through WrapKey. Shared secrets
 * and wrap keys are held in TWiped, while the share, being public, is not.
 */
#include "age/AgeX25519.h"

#include "age/AgeCrypto.h"
#include "platform/SecureWipe.h"
#include "platform/Translate.h"
#include "stream/Exceptions.h"

#include <gcrypt.h>

#include <algorithm>

namespace fe::age {

namespace {

constexpr std::string_view Label = "age-encryption.org/v1/X25519";
// Little-endian: the first byte is 9 and the other 31 are zero.
constexpr TAgeKey32 BasePoint = {9};
constexpr std::size_t BodySize = AgeFileKeySize + TagSize;

[[noreturn]] void Damaged() {
    throw EAESError(SAgeDamaged, TErrorKind::Damaged, PartsOf(TErrorTemplate::Damaged));
}

// The wrap key from the shared secret; the salt is the ephemeral share and the recipient.
void WrapKey(const TAgeKey32& Shared, const TAgeKey32& Share, const TAgeKey32& Recipient,
             TAgeKey32& Key) {
    // Share in bytes 0 to 31, recipient in 32 to 63; wrapping and unwrapping must keep this order,
    // or they derive different keys.
    std::uint8_t Salt[64];
    std::copy(Share.begin(), Share.end(), Salt);
    std::copy(Recipient.begin(), Recipient.end(), Salt + 32);
    AgeHkdfSha256(Shared.data(), Shared.size(), Salt, sizeof Salt, Label.data(), Label.size(),
                  Key.data(), Key.size());
}

} // namespace

bool X25519(const TAgeKey32& Scalar, const TAgeKey32& Point, TAgeKey32& Out) {
    InitGcrypt();
    if (const gcry_error_t E =
            gcry_ecc_mul_point(GCRY_ECC_CURVE25519, Out.data(), Scalar.data(), Point.data()))
        throw Exception(std::string("libgcrypt: X25519: ") + gcry_strerror(E), TErrorKind::Other,
                        {TErrorTemplate::Library, {"X25519", gcry_strerror(E)}});
    // ORs all 32 bytes without stopping early, so the time taken does not tell where the first
    // nonzero byte lies.
    std::uint8_t Any = 0;
    for (const std::uint8_t B : Out)
        Any |= B;
    return Any != 0;
}

void X25519Base(const TAgeKey32& Scalar, TAgeKey32& Out) {
    // The result can be ignored: a clamped scalar is a nonzero multiple of 8 below 2^255, too
    // small to take the base point to zero.
    X25519(Scalar, BasePoint, Out);
}

TStanza WrapX25519(const TAgeRecipient& Recipient, const TAgeFileKey& FileKey) {
    TWiped<TAgeKey32> Ephemeral;
    Randomize(Ephemeral.Value.data(), Ephemeral.Value.size());
    return WrapX25519(Recipient, FileKey, Ephemeral.Value);
}

TStanza WrapX25519(const TAgeRecipient& Recipient, const TAgeFileKey& FileKey,
                   const TAgeKey32& Ephemeral) {
    TAgeKey32 Share{};
    X25519Base(Ephemeral, Share);
    TWiped<TAgeKey32> Shared;
    if (!X25519(Ephemeral, Recipient.Key(), Shared.Value))
        throw EAgeKeyError(Filled(FE_TR("invalid X25519 recipient (a point of small order): %1"),
                                  {Recipient.Text()}));
    TWiped<TAgeKey32> Key;
    WrapKey(Shared.Value, Share, Recipient.Key(), Key.Value);
    TStanza Stanza;
    Stanza.Args = {std::string(X25519Type), Base64Encode(Share.data(), Share.size(), false)};
    Stanza.Body.resize(BodySize);
    // A constant nonce works only because each key seals one message; reusing an ephemeral secret
    // for the same recipient would repeat both key and nonce.
    const std::uint8_t ZeroNonce[AeadNonceSize] = {};
    TAead(Key.Value.data()).Seal(ZeroNonce, FileKey.data(), FileKey.size(), Stanza.Body.data());
    return Stanza;
}

bool UnwrapX25519(const TStanza& Stanza, const TAgeIdentity& Identity, TAgeFileKey& FileKey) {
    // Needs at least one argument in the stanza. The type is compared first, so a stanza of
    // another type is passed over, not reported as damaged.
    if (Stanza.Args[0] != X25519Type)
        return false;
    if (Stanza.Args.size() != 2)
        Damaged();
    const auto Share = Base64Decode(Stanza.Args[1], false);
    if (!Share || Share->size() != 32)
        Damaged();
    // Checked before any work: a body of another length must not reach the cipher.
    if (Stanza.Body.size() != BodySize)
        Damaged();
    TAgeKey32 ShareKey{};
    std::copy(Share->begin(), Share->end(), ShareKey.begin());
    TWiped<TAgeKey32> Shared;
    if (!X25519(Identity.Secret(), ShareKey, Shared.Value))
        Damaged();
    TWiped<TAgeKey32> Key;
    WrapKey(Shared.Value, ShareKey, Identity.Recipient().Key(), Key.Value);
    const std::uint8_t ZeroNonce[AeadNonceSize] = {};
    return TAead(Key.Value.data()).Open(ZeroNonce, Stanza.Body.data(), BodySize, FileKey.data());
}

} // namespace fe::age
