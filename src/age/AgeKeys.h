// age files for public keys: X25519 recipients ("age1…") and identities
// ("AGE-SECRET-KEY-1…"), the X25519 stanza, and the files that hold them.
//
//   recipient  Bech32 of the 32-byte X25519 public key, prefix "age"
//   identity   Bech32 of the 32-byte secret scalar, prefix "AGE-SECRET-KEY-" (uppercase)
//   stanza     "-> X25519 b64(E)" and b64(body), where for a fresh ephemeral secret e
//              E = X25519(e, 9), S = X25519(e, recipient) (never all zero),
//              key = HKDF-SHA-256(S, salt E || recipient, info "age-encryption.org/v1/X25519"),
//              body = ChaCha20-Poly1305(key, nonce zero, file key)
//
// Everything else of the file (header MAC, payload, armour) is AgeFormat.h's. Secrets (the
// identities' scalars, ephemeral secrets, shared secrets, wrap keys, file keys) live in wiped
// memory and are wiped after use.
#pragma once

#include "age/AgeFormat.h"
#include "platform/SecureWipe.h"
#include "stream/Exceptions.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fe {

// No identity given opens any stanza of the file (TErrorKind::NoMatchingKey); the message
// goes on with the stanzas' types, so that a user sees what kind of key the file wants.
inline constexpr const char* SAgeNoMatchingKey = "没有能打开这个文件的密钥";
// A passphrase file given where identities were (TErrorKind::InvalidArgument).
inline constexpr const char* SAgePassphraseNotKeys =
    "这是用密码加密的 age 文件，要用密码打开，不是用密钥文件";

// A recipient, identity or key file that cannot be used (kind InvalidArgument): its text says
// what is wrong, and for a file, which file and line.
class EAgeKeyError : public Exception {
public:
    explicit EAgeKeyError(const std::string& Message)
        : Exception(Message, TErrorKind::InvalidArgument) {}
};

using TAgeKey32 = std::array<std::uint8_t, 32>;

class TAgeRecipient {
public:
    // One recipient as given on a command line or a line of a recipients file. Types not
    // built are refused by name ("post-quantum recipients are not supported yet"), never
    // taken for something else; an identity is refused as one.
    static TAgeRecipient Parse(std::string_view Text);
    static TAgeRecipient FromKey(const TAgeKey32& PublicKey);
    std::string Text() const; // "age1…"
    const TAgeKey32& Key() const { return FKey; }
    bool operator==(const TAgeRecipient&) const = default;

private:
    TAgeKey32 FKey{};
};

class TAgeIdentity {
public:
    // One identity as a line of an identities file holds it.
    static TAgeIdentity Parse(std::string_view Text);
    // A new identity from libgcrypt's strong random source.
    static TAgeIdentity Generate();
    TSecretString<char> Text() const; // "AGE-SECRET-KEY-1…"
    const TAgeRecipient& Recipient() const { return FRecipient; }
    const TAgeKey32& Secret() const { return FSecret->Value; }

private:
    explicit TAgeIdentity(std::shared_ptr<const TWiped<TAgeKey32>> Secret);
    // Shared by copies: a list of identities passed around keeps one wiped copy of each.
    std::shared_ptr<const TWiped<TAgeKey32>> FSecret;
    TAgeRecipient FRecipient;
};

class TAgeLockedIdentities; // AgeIdentityFile.h

// The keys a run takes instead of a password: recipients to encrypt to, or identities to
// decrypt with. Either list may be empty (a run with a password). Locked: encrypted identity
// files, opened when a file needs them (AgeIdentityFile.h); null when there are none.
struct TAgeKeyList {
    std::vector<TAgeRecipient> Recipients;
    std::vector<TAgeIdentity> Identities;
    std::shared_ptr<TAgeLockedIdentities> Locked;
    bool HasIdentities() const { return !Identities.empty() || Locked != nullptr; }
    bool Empty() const { return Recipients.empty() && !HasIdentities(); }
};

// Encrypts as AgeEncryptStream (AgeFormat.h) does, to each of Recipients (at least one): a
// fresh file key, one X25519 stanza a recipient, each with its own ephemeral secret.
// Options.WorkFactor plays no part.
void AgeEncryptStream(TStream& Source, TStream& Dest, const std::vector<TAgeRecipient>& Recipients,
                      const TAgeWriteOptions& Options = {});

// Decrypts as AgeDecryptStream does, trying every identity on every stanza. Raises, before
// anything is written: SAgeNoMatchingKey (kind NoMatchingKey) when none opens a stanza;
// SAgePassphraseNotKeys for a passphrase file; SAgeDamaged for a malformed header, or a
// malformed X25519 stanza (whatever the identity), an all-zero shared secret, or a header
// MAC that fails once a stanza opened.
void AgeDecryptStream(TStream& Source, TStream& Dest, const std::vector<TAgeIdentity>& Identities);

// Recipients files and identities files, as the age command reads them (-R, -i): UTF-8 text
// of at most 16 MiB, lines ended by LF or CRLF, empty lines and lines starting with '#'
// ignored, one key on every other line. A larger file is refused before it is read whole.
// Errors (EAgeKeyError) name the file (Name, as given) and the line, and never repeat a
// line's text: the file may be confidential.
inline constexpr std::int64_t AgeKeyFileMaxBytes = std::int64_t{16} << 20;
inline constexpr std::size_t AgeRecipientsLineMax = 8 << 10;  // as age: 8 KiB a line
inline constexpr std::size_t AgeIdentitiesLineMax = 64 << 10; // age's line scanner's bound

// The recipients of Source (read from its position). SSH keys of types no age version takes
// (ssh-dss, ecdsa-…) are skipped with a warning in Warnings, as the age command does; a
// line with an identity, any other line that is not a recipient, and a file without one are
// errors.
std::vector<TAgeRecipient> AgeReadRecipientsFile(TStream& Source, const std::string& Name,
                                                 std::vector<std::string>& Warnings);

// The identities of an identities file. An encrypted identity file (an age file), which
// needs its passphrase (AgeIdentityFile.h), and an SSH private key are told by their first
// bytes and refused by name; a line
// with a recipient, any other line that is not an identity, and a file without one are
// errors. The file's text is held in wiped memory only.
std::vector<TAgeIdentity> AgeReadIdentitiesFile(TStream& Source, const std::string& Name);

} // namespace fe
