// Batch transforms: many ECB blocks per call, through the fastest code the CPU allows.
//
// The ladder, checked once at first use by CPUID (and XGETBV for the OS's register state):
//   VAES with 512-bit registers (AVX-512F + VAES)
//   VAES with 256-bit registers (AVX2 + VAES)
//   AES-NI
//   the portable tables of AesEngine.h (not constant-time; see there)
// All levels give the same bytes. AesSetLevelCap lowers the ceiling so that tests and
// benchmarks can run every path on one machine; the environment variable FE_AES_LEVEL
// (tables, aesni, vaes256, vaes512) sets the same cap at start-up.
#pragma once

#include "aes/AesEngine.h"

#include <cstddef>
#include <cstdint>

namespace fe {

enum class TAesLevel { Tables = 0, AesNi = 1, Vaes256 = 2, Vaes512 = 3 };

TAesLevel AesDetectedLevel();       // what this CPU and OS support
TAesLevel AesActiveLevel();         // min(detected, cap)
void AesSetLevelCap(TAesLevel Cap); // not thread-safe against running transforms
const char* AesLevelName(TAesLevel Level);

// In and Out may be equal (in place) and need no alignment. Blocks may be 0.
void AesEncryptBlocks(const TAesSchedule128& S, const std::uint8_t* In, std::uint8_t* Out,
                      std::size_t Blocks);
void AesEncryptBlocks(const TAesSchedule192& S, const std::uint8_t* In, std::uint8_t* Out,
                      std::size_t Blocks);
void AesEncryptBlocks(const TAesSchedule256& S, const std::uint8_t* In, std::uint8_t* Out,
                      std::size_t Blocks);
void AesDecryptBlocks(const TAesSchedule128& S, const std::uint8_t* In, std::uint8_t* Out,
                      std::size_t Blocks);
void AesDecryptBlocks(const TAesSchedule192& S, const std::uint8_t* In, std::uint8_t* Out,
                      std::size_t Blocks);
void AesDecryptBlocks(const TAesSchedule256& S, const std::uint8_t* In, std::uint8_t* Out,
                      std::size_t Blocks);

} // namespace fe
