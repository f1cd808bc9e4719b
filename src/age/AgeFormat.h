// age v1 files (age-encryption.org/v1, c2sp.org/age): the open format beside the program's
// own. This header has passphrase files (one scrypt recipient stanza); AgeKeys.h files for
// X25519 keys.
//
//   header   "age-encryption.org/v1\n"
//            "-> scrypt SALT LOG2N\n" BODY (base64 without padding, 64 columns a line, the
//            last line shorter than 64 columns, maybe empty)
//            "--- MAC\n"  HMAC-SHA-256 over the header up to and including "---", keyed by
//                         HKDF-SHA-256(file key, salt empty, info "header")
//   payload  a 16-byte nonce, then the plain text in 64 KiB chunks, each sealed with
//            ChaCha20-Poly1305 under HKDF-SHA-256(file key, nonce, "payload"); the chunk's
//            nonce is its 11-byte big-endian counter and 0x01 for the last chunk, else 0x00.
//   stanza   body = ChaCha20-Poly1305 of the 16-byte file key, nonce zero, under
//            scrypt(passphrase, "age-encryption.org/v1/scrypt" || salt, N = 2^LOG2N, r 8, p 1)
//   armor    the whole file in strict PEM ("-----BEGIN AGE ENCRYPTED FILE-----", base64
//            with padding, 64 columns), whitespace allowed only around the block.
//
// Cryptography is libgcrypt's (scrypt, ChaCha20-Poly1305, HMAC-SHA-256, the random source);
// keys, file keys and passphrase copies are wiped after use.
#pragma once

#include "platform/SecureWipe.h"
#include "stream/Stream.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fe {

// Every way a file can fail to be a whole, untouched age file: a header that does not parse,
// a header MAC or a chunk that does not authenticate, a file cut short, extended or reordered.
inline constexpr const char* SAgeDamaged = "文件已损坏或不是加密文件";
// The scrypt stanza does not open with this passphrase.
inline constexpr const char* SAgeWrongPassword = "密码错误";
// An age file for public-key recipients (X25519, ssh keys, plugins) given to the passphrase
// path: it needs keys (AgeKeys.h), not a passphrase.
inline constexpr const char* SAgeNotPassphraseFile =
    "这是用公钥加密的 age 文件，要用密钥文件打开（fecrypt decrypt -i 密钥文件），不是用密码";

// The work factor written (log2 N, what the age command itself uses) and the largest one read:
// a hostile file could otherwise ask for gigabytes of memory and minutes of work.
inline constexpr int AgeWorkFactor = 18;
inline constexpr int AgeMaxWorkFactor = 22;

inline constexpr std::size_t AgeFileKeySize = 16;
using TAgeFileKey = std::array<std::uint8_t, AgeFileKeySize>;

// True when Data (the first bytes of a file, as many as there are up to AgeSniffSize) starts
// an age file: "age-encryption.org/" (any version: a later one is then refused as damaged), or
// the armour's first line after whitespace. A file of the program's own format never starts
// so: its first 8 bytes, read as its length, would claim more than 10^17 bytes.
inline constexpr std::size_t AgeSniffSize = 1024;
bool IsAgeStart(const std::uint8_t* Data, std::size_t Size);
// The same for a stream's first bytes; the position is left at 0.
bool IsAgeStream(TStream& Source);

struct TAgeWriteOptions {
    bool Armor = false;
    int WorkFactor = AgeWorkFactor;
    // The header written first, once scrypt is done, and nothing sought back: for a
    // destination that cannot seek (a pipe). The armour is always written so.
    bool Forward = false;
};

// Encrypts Source from its start (its size taken at the start, exactly that many bytes; a
// source that delivers fewer raises EReadError) to Dest's position. A source of unknown size
// (Size() below 0: a pipe) is read to its end instead, and never sought. Passphrase: its bytes as
// they are (UTF-8 as typed), which must not be empty.
void AgeEncryptStream(TStream& Source, TStream& Dest, std::string_view Passphrase,
                      const TAgeWriteOptions& Options = {});

// Decrypts Source from its start to Dest's position. Raises EAESError before anything is
// written when the header fails (SAgeDamaged), the passphrase does not open the stanza
// (SAgeWrongPassword, TErrorKind::WrongPassword) or the file has no scrypt stanza
// (SAgeNotPassphraseFile, TErrorKind::InvalidArgument). A chunk that fails, a file cut short
// or extended raises SAgeDamaged after the chunks before it were written: callers write to a
// scratch file and publish it only when this returns.
void AgeDecryptStream(TStream& Source, TStream& Dest, std::string_view Passphrase);

// The same with a known file key, for any recipient type: the stanzas are parsed but not
// opened. For tests of the header MAC and the payload with vectors of other recipient types.
void AgeDecryptStreamWithFileKey(TStream& Source, TStream& Dest, const TAgeFileKey& FileKey);

// HKDF-SHA-256 (RFC 5869) on libgcrypt's HMAC, Out of OutSize bytes (at most 255·32).
void AgeHkdfSha256(const void* Ikm, std::size_t IkmSize, const void* Salt, std::size_t SaltSize,
                   const void* Info, std::size_t InfoSize, std::uint8_t* Out, std::size_t OutSize);

// The UTF-8 form of a UTF-16 password, as the age command would take it typed: no
// normalisation. A lone surrogate (no valid text has one) becomes U+FFFD.
TSecretString<char> AgePassphraseUtf8(const std::u16string& Password);

} // namespace fe
