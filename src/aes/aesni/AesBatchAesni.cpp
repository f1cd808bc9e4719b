// The AES-NI level (compiled with -maes -msse4.1). AESENC/AESENCLAST perform one FIPS-197
// round on a 128-bit register whose bytes are the block bytes in order, so the round keys load
// straight from the schedule: round key r is the 16 bytes at &W[4r]. AESDEC implements the
// equivalent inverse cipher (FIPS-197 section 5.3.5), which is exactly what the decryption
// schedule holds, walked from round key Nr down to 0.
//
// Eight blocks are in flight per iteration to cover the instruction's latency; the tail runs
// one block at a time.
//
// The fixed-count loops carry "#pragma GCC unroll": fully unrolled, the blocks and round keys
// stay in registers instead of round-tripping through the stack every round.
#include "aes/AesInternal.h"

#include <immintrin.h>

namespace fe::detail {
namespace {

// xmm0-15 (xmm0-7 in 32-bit code, which has no more) to zero with SSE2 only: a CPU with
// AES-NI need not have AVX for vzeroall.
[[gnu::always_inline]] inline void ClearVectorRegisters() {
    asm volatile("pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\t"
                 "pxor %%xmm3, %%xmm3\n\tpxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\t"
                 "pxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7" ::
                     : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
#if defined(__x86_64__)
    asm volatile("pxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\t"
                 "pxor %%xmm11, %%xmm11\n\tpxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\t"
                 "pxor %%xmm14, %%xmm14\n\tpxor %%xmm15, %%xmm15" ::
                     : "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
#endif
}

constexpr std::size_t Lanes = 8;

template <int Nr, bool Encrypt>
void Transform(const std::uint32_t* W, const std::uint8_t* In, std::uint8_t* Out,
               std::size_t Blocks) {
    // K[0] is applied first, K[Nr] last, whichever the direction.
    __m128i K[Nr + 1];
#pragma GCC unroll 16
    for (int R = 0; R <= Nr; ++R)
        K[R] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(W + 4 * (Encrypt ? R : Nr - R)));

    for (; Blocks >= Lanes; Blocks -= Lanes, In += 16 * Lanes, Out += 16 * Lanes) {
        __m128i B[Lanes];
#pragma GCC unroll 16
        for (std::size_t L = 0; L < Lanes; ++L)
            B[L] =
                _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(In + 16 * L)), K[0]);
#pragma GCC unroll 16
        for (int R = 1; R < Nr; ++R)
#pragma GCC unroll 16
            for (std::size_t L = 0; L < Lanes; ++L)
                B[L] = Encrypt ? _mm_aesenc_si128(B[L], K[R]) : _mm_aesdec_si128(B[L], K[R]);
#pragma GCC unroll 16
        for (std::size_t L = 0; L < Lanes; ++L) {
            B[L] = Encrypt ? _mm_aesenclast_si128(B[L], K[Nr]) : _mm_aesdeclast_si128(B[L], K[Nr]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + 16 * L), B[L]);
        }
    }
    for (; Blocks != 0; --Blocks, In += 16, Out += 16) {
        __m128i B = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(In)), K[0]);
#pragma GCC unroll 16
        for (int R = 1; R < Nr; ++R)
            B = Encrypt ? _mm_aesenc_si128(B, K[R]) : _mm_aesdec_si128(B, K[R]);
        B = Encrypt ? _mm_aesenclast_si128(B, K[Nr]) : _mm_aesdeclast_si128(B, K[Nr]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Out), B);
    }
}

// The round keys and blocks live in vector registers, which keep them after the call: the
// dynamic linker's lazy binding (or anything else that saves the vector state) would then
// spill key material onto the stack. They are cleared before returning.
template <int Nr, bool Encrypt>
void Run(const std::uint32_t* W, const std::uint8_t* In, std::uint8_t* Out, std::size_t Blocks) {
    Transform<Nr, Encrypt>(W, In, Out, Blocks);
    ClearVectorRegisters();
}

} // namespace

void AesniEncryptBlocks(const TAesSchedule128& S, const std::uint8_t* In, std::uint8_t* Out,
                        std::size_t Blocks) {
    Run<10, true>(S.data(), In, Out, Blocks);
}
void AesniEncryptBlocks(const TAesSchedule192& S, const std::uint8_t* In, std::uint8_t* Out,
                        std::size_t Blocks) {
    Run<12, true>(S.data(), In, Out, Blocks);
}
void AesniEncryptBlocks(const TAesSchedule256& S, const std::uint8_t* In, std::uint8_t* Out,
                        std::size_t Blocks) {
    Run<14, true>(S.data(), In, Out, Blocks);
}
void AesniDecryptBlocks(const TAesSchedule128& S, const std::uint8_t* In, std::uint8_t* Out,
                        std::size_t Blocks) {
    Run<10, false>(S.data(), In, Out, Blocks);
}
void AesniDecryptBlocks(const TAesSchedule192& S, const std::uint8_t* In, std::uint8_t* Out,
                        std::size_t Blocks) {
    Run<12, false>(S.data(), In, Out, Blocks);
}
void AesniDecryptBlocks(const TAesSchedule256& S, const std::uint8_t* In, std::uint8_t* Out,
                        std::size_t Blocks) {
    Run<14, false>(S.data(), In, Out, Blocks);
}

} // namespace fe::detail
