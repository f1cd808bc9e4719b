// Internal to fe_aes: the per-level batch transforms that AesCpu.cpp chooses between, and the
// table block transforms on raw byte pointers (no alignment needed, In may equal Out).
#pragma once

#include "aes/AesEngine.h"

#include <cstddef>
#include <cstdint>

namespace fe::detail {

// Declares two layers of AES code: single-block transforms with the key size in their names, and
// batch transforms with a level prefix that are overloaded on the schedule type. The schedule type
// fixes the key length, so no function takes a round count. Direction shows only in the function
// name, not in the type.
void TableEncryptBlock128(const std::uint8_t* In, const TAesSchedule128& S, std::uint8_t* Out);
void TableEncryptBlock192(const std::uint8_t* In, const TAesSchedule192& S, std::uint8_t* Out);
void TableEncryptBlock256(const std::uint8_t* In, const TAesSchedule256& S, std::uint8_t* Out);
// S must come from AesExpandDecKey128 or AesEncToDecSchedule128. An encryption schedule has the
// same type, so the compiler accepts it here too.
void TableDecryptBlock128(const std::uint8_t* In, const TAesSchedule128& S, std::uint8_t* Out);
void TableDecryptBlock192(const std::uint8_t* In, const TAesSchedule192& S, std::uint8_t* Out);
void TableDecryptBlock256(const std::uint8_t* In, const TAesSchedule256& S, std::uint8_t* Out);

// One set of six batch transforms per level, overloaded on the schedule type.
#define FE_AES_DECLARE_LEVEL(Prefix)                                                               \
    void Prefix##EncryptBlocks(const TAesSchedule128& S, const std::uint8_t* In,                   \
                               std::uint8_t* Out, std::size_t Blocks);                             \
    void Prefix##EncryptBlocks(const TAesSchedule192& S, const std::uint8_t* In,                   \
                               std::uint8_t* Out, std::size_t Blocks);                             \
    void Prefix##EncryptBlocks(const TAesSchedule256& S, const std::uint8_t* In,                   \
                               std::uint8_t* Out, std::size_t Blocks);                             \
    void Prefix##DecryptBlocks(const TAesSchedule128& S, const std::uint8_t* In,                   \
                               std::uint8_t* Out, std::size_t Blocks);                             \
    void Prefix##DecryptBlocks(const TAesSchedule192& S, const std::uint8_t* In,                   \
                               std::uint8_t* Out, std::size_t Blocks);                             \
    void Prefix##DecryptBlocks(const TAesSchedule256& S, const std::uint8_t* In,                   \
                               std::uint8_t* Out, std::size_t Blocks);

// Declares TablesEncryptBlocks and TablesDecryptBlocks, three overloads each. The level is part of
// the function name, so the four sets can be linked side by side. Blocks counts 16-byte blocks,
// not bytes: 64 bytes are 4. The macro body ends in its own semicolon.
FE_AES_DECLARE_LEVEL(Tables)
FE_AES_DECLARE_LEVEL(Aesni)
FE_AES_DECLARE_LEVEL(Vaes256)
FE_AES_DECLARE_LEVEL(Vaes512)

#undef FE_AES_DECLARE_LEVEL

} // namespace fe::detail
