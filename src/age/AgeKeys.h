// age files for public keys: X25519 recipients ("age1…") and identities
// ("AGE-SECRET-KEY-1…"), the X25519 stanza, and the files that hold them; SSH public keys
// ("ssh-ed25519 …", "ssh-rsa …") as recipients and unprotected SSH private keys as identities
// (AgeSsh.h has their stanzas).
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
    EAgeKeyError(const std::string& Message, TErrorParts Parts)
        : Exception(Message, TErrorKind::InvalidArgument, std::move(Parts)) {}
};

using TAgeKey32 = std::array<std::uint8_t, 32>;

namespace age {
struct TSshPublicKey;  // AgeSsh.h
struct TSshPrivateKey; // AgeSsh.h
} // namespace age

// The kinds of key a recipient or an identity is of; each writes and opens its own stanza.
enum class TAgeKeyType { X25519, SshEd25519, SshRsa };

class TAgeRecipient {
public:
    // One recipient as given on a command line or a line of a recipients file: "age1…", or
    // an SSH public key line ("ssh-ed25519 AAAA… comment", "ssh-rsa AAAA… comment", perhaps
    // behind an authorized_keys line's options). Types not built are refused by name
    // ("post-quantum recipients are not supported yet"), never taken for something else; an
    // identity is refused as one; an RSA key below 2048 bits is refused.
    static TAgeRecipient Parse(std::string_view Text);
    static TAgeRecipient FromKey(const TAgeKey32& PublicKey);
    TAgeKeyType KeyType() const;
    // What a list of keys shows: the stanza type it writes ("X25519", "ssh-ed25519",
    // "ssh-rsa") and an SSH key's comment (empty for X25519, or an SSH key without one).
    std::string_view Type() const;
    const std::string& Comment() const;
    // "age1…", or an SSH key's line ("ssh-ed25519 AAAA… comment").
    std::string Text() const;
    // The X25519 public key; for ssh-ed25519, the Montgomery form of its Edwards point.
    // Meaningless for ssh-rsa.
    const TAgeKey32& Key() const { return FKey; }
    // The SSH key (wire form, tag, RSA parameters), null for X25519.
    const age::TSshPublicKey* Ssh() const { return FSsh.get(); }
    bool operator==(const TAgeRecipient& Other) const;

private:
    friend class TAgeIdentity;
    // An "ssh-ed25519 …" or "ssh-rsa …" line (AgeSshKey.cpp).
    static TAgeRecipient ParseSsh(std::string_view Text);
    TAgeKey32 FKey{};
    std::shared_ptr<const age::TSshPublicKey> FSsh; // shared by copies, never changed
};

class TAgeIdentity {
public:
    // One identity as a line of an identities file holds it.
    static TAgeIdentity Parse(std::string_view Text);
    // An SSH private key file's text (starting "-----BEGIN"): OpenSSH's own format with
    // Ed25519 or RSA, or PEM RSA (PKCS#1), without a passphrase. A key protected by one is
    // refused with a message saying what to do instead (EAgeKeyError, as every refusal).
    static TAgeIdentity ParseSshKey(std::string_view Text);
    // A new identity from libgcrypt's strong random source.
    static TAgeIdentity Generate();
    // "AGE-SECRET-KEY-1…"; an SSH key has no such text (EAgeKeyError).
    TSecretString<char> Text() const;
    TAgeKeyType KeyType() const { return FRecipient.KeyType(); }
    const TAgeRecipient& Recipient() const { return FRecipient; }
    // The X25519 scalar (for ssh-ed25519, from the Ed25519 seed); none for ssh-rsa.
    const TAgeKey32& Secret() const { return FSecret->Value; }
    // The RSA private key, null for the other types.
    const age::TSshPrivateKey* Rsa() const { return FRsa.get(); }

private:
    explicit TAgeIdentity(std::shared_ptr<const TWiped<TAgeKey32>> Secret);
    TAgeIdentity(std::shared_ptr<const TWiped<TAgeKey32>> Secret,
                 std::shared_ptr<const age::TSshPrivateKey> Rsa, TAgeRecipient Recipient);
    // Shared by copies: a list of identities passed around keeps one wiped copy of each.
    std::shared_ptr<const TWiped<TAgeKey32>> FSecret;
    std::shared_ptr<const age::TSshPrivateKey> FRsa;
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
// fresh file key, one stanza a recipient of its type, each with its own ephemeral secret.
// Options.WorkFactor plays no part.
void AgeEncryptStream(TStream& Source, TStream& Dest, const std::vector<TAgeRecipient>& Recipients,
                      const TAgeWriteOptions& Options = {});

// Decrypts as AgeDecryptStream does, trying every identity on every stanza. Raises, before
// anything is written: SAgeNoMatchingKey (kind NoMatchingKey) when none opens a stanza;
// SAgePassphraseNotKeys for a passphrase file; SAgeDamaged for a malformed header, a
// malformed stanza of an identity's type (X25519: whatever the identity), an SSH stanza that
// names an identity's key (its tag) and does not open with it, an all-zero shared secret, or
// a header MAC that fails once a stanza opened.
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
// needs its passphrase (AgeIdentityFile.h), is told by its first bytes and refused by name;
// an SSH private key ("-----BEGIN", at most AgeSshKeyMaxBytes) is one identity
// (TAgeIdentity::ParseSshKey); a line with a recipient, any other line that is not an
// identity, and a file without one are errors. The file's text is held in wiped memory only.
inline constexpr std::size_t AgeSshKeyMaxBytes = 16 << 10;
std::vector<TAgeIdentity> AgeReadIdentitiesFile(TStream& Source, const std::string& Name);

} // namespace fe
