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

#include "AesEngine.h"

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

// Stream forms. Encryption writes the header at Dest's position and the blocks behind it.
// Decryption first checks Source (from its start) and raises before writing anything:
//   fewer than 8 bytes                        EReadError "Stream read error"
//   bytes behind the header not a multiple of 16   EAESError "Invalid buffer size for decryption"
//   L < 0 or 16·ceil(L/16) != bytes behind    EAESError "文件已损坏或不是加密文件"
//   L mod 16 != 0 and the fill of the last block does not decrypt to zeros
//                                             EAESError "密码错误或文件已损坏"
// then decrypts into Dest and sets Dest's size to its position after the header... (L).
void AesEncryptStream(TStream& Source, TStream& Dest, const std::u16string& Password, TAesKeySize KeySize);
void AesDecryptStream(TStream& Source, TStream& Dest, const std::u16string& Password, TAesKeySize KeySize);

// The checks of AesDecryptStream alone; returns L and leaves Source just behind the header.
std::int64_t AesCheckEncryptedStream(TStream& Source, const std::u16string& Password, TAesKeySize KeySize);

// File forms. Paths are the system's bytes (UTF-8 here). The source is opened for reading
// (EFOpenError), the destination created or truncated (EFCreateError; also when it is the
// source itself, before anything is truncated). Decryption makes all its checks before the
// destination is created, so a refused file leaves no destination. Both files are closed,
// the destination first, on every path.
void AesEncryptFile(const std::string& SourcePath, const std::string& DestPath,
                    const std::u16string& Password, TAesKeySize KeySize);
void AesDecryptFile(const std::string& SourcePath, const std::string& DestPath,
                    const std::u16string& Password, TAesKeySize KeySize);

}  // namespace fe
