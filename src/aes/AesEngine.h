// The AES engine: FIPS-197 key schedules and block transforms for 128-, 192- and 256-bit
// keys, and ECB encryption and decryption of byte streams.
//
// Byte convention: a block is four little-endian 32-bit words, word c = state column c, so
// block byte 4c+r is state element (r, c) as in FIPS-197 section 3.4. Schedules use the same
// convention, so a schedule in memory reads byte for byte as FIPS-197 Appendix A prints the
// expanded key. The 192- and 256-bit schedules carry trailing words past the last round key
// (w[52..53], w[60..63]): the recurrence continued to the end of the record; no transform
// reads them.
//
// A decryption schedule is the encryption schedule with round keys 1..Nr-1 passed through
// InvMixColumns (the equivalent inverse cipher, FIPS-197 section 5.3.5). Schedules carry no
// direction tag: a schedule of the wrong direction gives wrong bytes silently.
//
// Caveat: the block transforms below (AesEncryptBlock128 and friends) are the portable table
// code. Table lookups indexed by secret data are not constant-time: on a shared machine the
// cache can leak key bits. The stream routines therefore run through the batch transforms of
// AesBatch.h, which use the CPU's AES instructions (constant-time) wherever the CPU has them.
#pragma once

#include "stream/Exceptions.h"
#include "stream/Stream.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace fe {

using TAesBlock = std::array<std::uint8_t, 16>;
using TAesRawKey128 = std::array<std::uint8_t, 16>;
using TAesRawKey192 = std::array<std::uint8_t, 24>;
using TAesRawKey256 = std::array<std::uint8_t, 32>;
using TAesSchedule128 = std::array<std::uint32_t, 44>;
using TAesSchedule192 = std::array<std::uint32_t, 54>;
using TAesSchedule256 = std::array<std::uint32_t, 64>;

// Constant tables (AesTables.cpp). Entries are words, low byte first.
extern const std::array<std::uint32_t, 30> AesRcon;      // x^i in GF(2^8), low byte
extern const std::array<std::uint32_t, 256> AesFwdTable; // 02·S, S, S, 03·S
extern const std::array<std::uint32_t, 256> AesFwdSBox;  // S, 0, 0, 0
extern const std::array<std::uint32_t, 256> AesInvTable; // 0E·Si, 09·Si, 0D·Si, 0B·Si
extern const std::array<std::uint32_t, 256> AesInvSBox;  // Si, 0, 0, 0

// Key expansion (FIPS-197 section 5.2); fills the whole record, trailing words included.
void AesExpandEncKey128(const TAesRawKey128& Key, TAesSchedule128& Schedule);
void AesExpandEncKey192(const TAesRawKey192& Key, TAesSchedule192& Schedule);
void AesExpandEncKey256(const TAesRawKey256& Key, TAesSchedule256& Schedule);
// Encryption expansion followed by the conversion below.
void AesExpandDecKey128(const TAesRawKey128& Key, TAesSchedule128& Schedule);
void AesExpandDecKey192(const TAesRawKey192& Key, TAesSchedule192& Schedule);
void AesExpandDecKey256(const TAesRawKey256& Key, TAesSchedule256& Schedule);
// In place: InvMixColumns over w[4]..w[4Nr-1].
void AesEncToDecSchedule128(TAesSchedule128& Schedule);
void AesEncToDecSchedule192(TAesSchedule192& Schedule);
void AesEncToDecSchedule256(TAesSchedule256& Schedule);

// One block; Output may be the same record as Input.
void AesEncryptBlock128(const TAesBlock& Input, const TAesSchedule128& Schedule, TAesBlock& Output);
void AesEncryptBlock192(const TAesBlock& Input, const TAesSchedule192& Schedule, TAesBlock& Output);
void AesEncryptBlock256(const TAesBlock& Input, const TAesSchedule256& Schedule, TAesBlock& Output);
void AesDecryptBlock128(const TAesBlock& Input, const TAesSchedule128& Schedule, TAesBlock& Output);
void AesDecryptBlock192(const TAesBlock& Input, const TAesSchedule192& Schedule, TAesBlock& Output);
void AesDecryptBlock256(const TAesBlock& Input, const TAesSchedule256& Schedule, TAesBlock& Output);

// ECB over streams (AesStreamEcb.cpp). Count 0: rewind Source and take all of it; otherwise
// at most Count bytes from Source's position. Encryption zero-fills a last partial block.
// Decryption raises EAESError "Invalid buffer size for decryption" for a resolved count
// that is not a multiple of 16, before anything moves. A short read or write raises
// EReadError / EWriteError after the complete blocks before it were written.
// Counts are 64-bit. Raw-key forms wipe their schedule before returning.
void AesEncryptStreamEcb(TStream& Source, std::uint64_t Count, const TAesRawKey128& Key,
                         TStream& Dest);
void AesEncryptStreamEcb(TStream& Source, std::uint64_t Count, const TAesRawKey192& Key,
                         TStream& Dest);
void AesEncryptStreamEcb(TStream& Source, std::uint64_t Count, const TAesRawKey256& Key,
                         TStream& Dest);
void AesEncryptStreamEcb(TStream& Source, std::uint64_t Count, const TAesSchedule128& Schedule,
                         TStream& Dest);
void AesEncryptStreamEcb(TStream& Source, std::uint64_t Count, const TAesSchedule192& Schedule,
                         TStream& Dest);
void AesEncryptStreamEcb(TStream& Source, std::uint64_t Count, const TAesSchedule256& Schedule,
                         TStream& Dest);
void AesDecryptStreamEcb(TStream& Source, std::uint64_t Count, const TAesRawKey128& Key,
                         TStream& Dest);
void AesDecryptStreamEcb(TStream& Source, std::uint64_t Count, const TAesRawKey192& Key,
                         TStream& Dest);
void AesDecryptStreamEcb(TStream& Source, std::uint64_t Count, const TAesRawKey256& Key,
                         TStream& Dest);
void AesDecryptStreamEcb(TStream& Source, std::uint64_t Count, const TAesSchedule128& Schedule,
                         TStream& Dest);
void AesDecryptStreamEcb(TStream& Source, std::uint64_t Count, const TAesSchedule192& Schedule,
                         TStream& Dest);
void AesDecryptStreamEcb(TStream& Source, std::uint64_t Count, const TAesSchedule256& Schedule,
                         TStream& Dest);

inline constexpr const char* SAesInvalidDecryptSize = "Invalid buffer size for decryption";

// Overwrites the stack area below the caller's frame, where the routines it called may have
// left key material: the AES-NI and VAES code broadcasts round keys into vector registers,
// and those the compiler cannot keep in registers are spilled to the stack. Declare a
// TBurnStackOnExit first thing in a routine that runs transforms, so the wipe happens on
// every way out, exceptions included.
void BurnStack();
struct TBurnStackOnExit {
    TBurnStackOnExit() = default;
    ~TBurnStackOnExit() { BurnStack(); }
    TBurnStackOnExit(const TBurnStackOnExit&) = delete;
    TBurnStackOnExit& operator=(const TBurnStackOnExit&) = delete;
};

} // namespace fe
