// The encrypted file format and the routines that write and read it.
//
// Format (all of it; no marker, version, key size, IV or checksum):
//   offset 0, 8 bytes   plain length L, signed 64-bit little-endian
//   offset 8            16·ceil(L/16) bytes: AES-ECB blocks of the plain bytes, the last
//                       block zero-filled to 16 bytes before encryption
// Key: the first min(n, K) bytes of the password's UTF-16LE form, zero-padded to K bytes,
// where n is the password's length in UTF-16 code units and K is 16, 24 or 32. (Yes, n
// bytes, not 2n: files already written depend on this.)
#pragma once

#include "aes/AesEngine.h"
#include "age/AgeKeys.h"

#include <cstdint>
#include <string>

namespace fe {

// 0 = 128-bit, 1 = 192-bit, 2 = 256-bit. Other values are refused with EAESError.
using TAesKeySize = std::uint8_t;
inline constexpr TAesKeySize AesKeySize128 = 0;
inline constexpr TAesKeySize AesKeySize192 = 1;
inline constexpr TAesKeySize AesKeySize256 = 2;

inline constexpr const char* SAesInvalidKeySize = "Invalid key size";
inline constexpr const char* SFileDamaged = "文件已损坏或不是加密文件";
inline constexpr const char* SWrongPassword = "密码错误或文件已损坏";

// The password-to-key rule. Key receives K bytes.
void AesPasswordToKey(const std::u16string& Password, std::uint8_t* Key, std::size_t KeyLength);
// How many of the password's characters (code points) the key of KeySize depends on at all,
// and in Total how many it has: the rule takes the first bytes of the UTF-16 form, as many as
// the password has code units and at most the key's length, so with AES-128 never more than 8
// characters, and of a shorter password half of them, rounded up. fecrypt warns with it, the
// windows show it.
int AesPasswordKeyCharacters(const std::u16string& Password, TAesKeySize KeySize, int& Total);

// Stream forms, for callers that bring their own streams (the batch run writes to a scratch
// file). They use only Dest's position and size.
//
// Encryption writes the header at Dest's position and the blocks behind it. The header holds
// Source's size taken at the start, and exactly that many bytes are encrypted from Source's
// start; a source that delivers fewer raises EReadError.
//
// Decryption first checks Source (from its start), before anything is written:
//   fewer than 8 bytes, bytes behind the header not a multiple of 16,
//   L < 0 or 16·ceil(L/16) != bytes behind           EAESError "文件已损坏或不是加密文件"
//   L mod 16 != 0 and the zero fill of the last block does not decrypt to zeros
//                                                    EAESError "密码错误或文件已损坏"
// With L mod 16 == 0 a wrong password cannot be told: the output is L scrambled bytes.
// Then it decrypts the blocks to Dest's position and sets Dest's size to that position + L,
// which drops the zero fill.
// A selector outside 0..2 raises EAESError "Invalid key size" before anything is touched.
void AesEncryptStream(TStream& Source, TStream& Dest, const std::u16string& Password,
                      TAesKeySize KeySize);
void AesDecryptStream(TStream& Source, TStream& Dest, const std::u16string& Password,
                      TAesKeySize KeySize);

// The checks of AesDecryptStream alone; returns L and leaves Source just behind the header.
std::int64_t AesCheckEncryptedStream(TStream& Source, const std::u16string& Password,
                                     TAesKeySize KeySize);

// The two formats a file may have: the program's own (above), kept for files already written
// and the default, and age v1 with one scrypt stanza (AgeFormat.h), binary or armoured, written
// on request. Decryption tells them apart by a file's first bytes, file by file.
enum class TFileFormat : std::uint8_t { Legacy, Age, AgeArmored };

// Legacy, or Age for an age file in either form (IsAgeStream); Source is left at its start.
TFileFormat DetectFileFormat(TStream& Source);

// AesEncryptStream / AesDecryptStream for Legacy; for age, the password's UTF-8 bytes as typed
// are the passphrase (the key size plays no part), and AgeDecryptStream's errors apply: a
// wrong passphrase is "密码错误", damage of any kind "文件已损坏或不是加密文件", and chunks may
// have been written before a later one failed (callers write to a scratch file). Decryption
// takes either age form whatever Format says, as long as it is not Legacy.
void EncryptStreamAs(TStream& Source, TStream& Dest, const std::u16string& Password,
                     TAesKeySize KeySize, TFileFormat Format);
void DecryptStreamAs(TStream& Source, TStream& Dest, const std::u16string& Password,
                     TAesKeySize KeySize, TFileFormat Format);

// DecryptStreamAs with each file's format from its first bytes, which are read once (a small
// file whole, in one call, as AesDecryptStream reads it) and not read again: no seek and no
// second read of them, whatever the format. Found, when given, is set to the format found
// before anything else is done (Legacy or Age), so that a caller knows it when this raises.
void DecryptStreamAnyFormat(TStream& Source, TStream& Dest, const std::u16string& Password,
                            TAesKeySize KeySize, TFileFormat* Found = nullptr);

// The same with age keys instead of a password: an encryption to Keys.Recipients (Format is
// Age or AgeArmored), a decryption with Keys.Identities (AgeDecryptStream of AgeKeys.h and its
// errors); a file of the program's own format needs a password, and is refused with
// SLegacyNeedsPassword (kind InvalidArgument) before anything is written. Found as above.
inline constexpr const char* SLegacyNeedsPassword =
    "这个文件是本程序自己的格式，要用密码打开，不是用密钥文件";
void EncryptStreamAs(TStream& Source, TStream& Dest, const TAgeKeyList& Keys, TFileFormat Format);
void DecryptStreamAnyFormat(TStream& Source, TStream& Dest, const TAgeKeyList& Keys,
                            TFileFormat* Found = nullptr);

// A decryption with both (a window's run): files of the program's own format and passphrase
// age files open with Password, files made for keys with Keys' identities, its locked ones
// opened only for such a file (a window's own key, kept under the typed password). Found as
// above.
void DecryptStreamAnyFormat(TStream& Source, TStream& Dest, const std::u16string& Password,
                            TAesKeySize KeySize, const TAgeKeyList& Keys,
                            TFileFormat* Found = nullptr);

// How many zero bytes of the last block's fill check the password of a file whose plain
// length is Length: 16 - Length mod 16, or none when the length is a multiple of 16. A wrong
// password passes that check once in 2^(8 * the count).
inline int LegacyFillBytes(std::int64_t Length) {
    const int Used = static_cast<int>(Length % 16);
    return Used == 0 ? 0 : 16 - Used;
}

// A file of the program's own format (Source, from its start) re-encrypted as age (Format Age
// or AgeArmored) at Dest's position, in one pass: the blocks are decrypted as the age
// encryption reads its input, a chunk at a time, into wiped memory; the plain text goes
// nowhere else. AesCheckEncryptedStream's checks come first, before anything is written
// (their errors are raised as AesDecryptStream raises them). OldPassword and KeySize open the
// old file, NewPassword (its UTF-8 bytes) is the age passphrase. Returns the plain length.
std::int64_t ConvertLegacyToAge(TStream& Source, TStream& Dest, const std::u16string& OldPassword,
                                TAesKeySize KeySize, const std::u16string& NewPassword,
                                TFileFormat Format = TFileFormat::Age);

// File forms. Paths are the system's bytes (UTF-8 here). The source is opened for reading
// (EFOpenError), the destination created or truncated (EFCreateError; also when it is the
// source itself through any path or link, before anything is truncated). Decryption makes
// all its checks before the destination is created, so a refused file leaves no destination
// and an existing one unchanged. Both files are closed, the destination first, on every
// path. Keys and schedules are wiped before the routines return or raise.
void AesEncryptFile(const std::string& SourcePath, const std::string& DestPath,
                    const std::u16string& Password, TAesKeySize KeySize);
void AesDecryptFile(const std::string& SourcePath, const std::string& DestPath,
                    const std::u16string& Password, TAesKeySize KeySize);

} // namespace fe
