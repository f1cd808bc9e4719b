// SSH keys for age: public keys in their wire form (RFC 4253, 6.6) with the tag that names
// them in a stanza, the ssh-ed25519 and ssh-rsa stanzas, and OpenSSH's and PEM's private key
// files. Internal to fe_age.
//
//   tag          b64(SHA-256(wire form)[0:4]), the stanza's first argument: an identity skips
//                a stanza of its type whose tag is not its own
//   ssh-ed25519  "-> ssh-ed25519 TAG b64(E)": X25519 to the Montgomery form pk of the Edwards
//                key, its shared secret put through X25519 once more with a tweak
//                HKDF(ikm "", salt wire form, label) (as the age command has it);
//                key = HKDF(tweaked, E || pk, label)
//   ssh-rsa      "-> ssh-rsa TAG": RSA-OAEP with SHA-256 (and MGF1 with it) and the label as
//                OAEP label, the body as long as the modulus
#pragma once

#include "age/AgeFormat.h"
#include "age/AgeKeys.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct gcry_sexp;

namespace fe::age {

struct TStanza;

inline constexpr std::string_view SshEd25519Type = "ssh-ed25519";
inline constexpr std::string_view SshRsaType = "ssh-rsa";
// Below this an RSA key is refused, as the age command refuses it; above the upper bound a
// key would only make a stanza that no header bound lets through.
inline constexpr unsigned SshRsaMinBits = 2048;
inline constexpr unsigned SshRsaMaxBits = 16384;

// A public key, as parsed and checked once; never changed after.
struct TSshPublicKey {
    TAgeKeyType Type = TAgeKeyType::SshEd25519;
    std::vector<std::uint8_t> Wire;
    std::string Base64;  // of Wire, padded, as a key's line writes it
    std::string Tag;     // b64(SHA-256(Wire)[0:4])
    std::string Comment; // what followed the key on its line, or a private key's comment
    // ssh-rsa: the modulus and exponent, unsigned big-endian without leading zeros.
    std::vector<std::uint8_t> N, E;
    unsigned Bits = 0;
};

// An RSA private key as libgcrypt's S-expression, in memory that AgeMemory.cpp wipes when
// libgcrypt gives it back.
struct TSshPrivateKey {
    gcry_sexp* Key = nullptr;
    TSshPrivateKey() = default;
    ~TSshPrivateKey();
    TSshPrivateKey(const TSshPrivateKey&) = delete;
    TSshPrivateKey& operator=(const TSshPrivateKey&) = delete;
};

// A strict reader of the SSH wire form: uint32 and length-prefixed strings, nothing past the
// end. Every read gives false (and takes nothing) when the data is short.
class TSshReader {
public:
    TSshReader(const std::uint8_t* Data, std::size_t Size) : FData(Data), FLeft(Size) {}
    bool Uint32(std::uint32_t& Value);
    bool String(std::string_view& Value);
    bool Bytes(std::size_t Size, std::string_view& Value);
    std::size_t Left() const { return FLeft; }

private:
    const std::uint8_t* FData;
    std::size_t FLeft;
};

// An SSH mpint that is positive and minimal (no sign byte it does not need); nullopt else.
std::optional<std::string_view> SshPositiveMpint(std::string_view Mpint);

// The public key of a wire form of ssh-ed25519 or ssh-rsa, checked (an Ed25519 encoding
// that is a point of the curve, an RSA key of SshRsaMinBits to SshRsaMaxBits with an odd
// exponent), and for ssh-ed25519 its Montgomery form in Montgomery. Raises EAgeKeyError.
std::shared_ptr<const TSshPublicKey> SshPublicKey(std::vector<std::uint8_t> Wire,
                                                  std::string Comment, TAgeKey32& Montgomery);

// An SSH key line from its key type on: an authorized_keys line may put options before it
// (no-pty,command="a b" ssh-ed25519 …), separated by a space outside quotes. Text itself when
// it has no options before a key type. Needs no libgcrypt (AgeRecipient.cpp).
std::string_view SkipSshOptions(std::string_view Text);

// The wire form of an ssh-rsa key from its parameters (unsigned big-endian).
std::vector<std::uint8_t> SshRsaWire(std::string_view N, std::string_view E);

// One stanza for Recipient, of its type, with Ephemeral (fresh from the random source) as the
// ephemeral secret of X25519 and ssh-ed25519 (ssh-rsa needs none). Raises EAgeKeyError for
// an X25519 or ssh-ed25519 recipient of small order.
TStanza WrapFor(const TAgeRecipient& Recipient, const TAgeFileKey& FileKey,
                const TAgeKey32& Ephemeral);

// True, with FileKey, when Stanza is of Identity's type and opens with it; false for a stanza
// of another type, or of an SSH type with another key's tag. Raises EAESError(SAgeDamaged)
// for a stanza of Identity's type that is malformed, or that names Identity's key and then
// does not open.
bool UnwrapWith(const TStanza& Stanza, const TAgeIdentity& Identity, TAgeFileKey& FileKey);

} // namespace fe::age
