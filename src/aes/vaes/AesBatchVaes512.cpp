// The VAES level with 512-bit registers (compiled with -mvaes -mavx512f). A zmm register
// carries four blocks, one per 128-bit lane, and every round key is broadcast to all four
// lanes. Several registers are in flight per iteration; the tail runs four blocks per register
// and finishes the last one to three blocks with masked loads and stores, which touch no byte
// outside the buffers.
//
// The fixed-count loops carry "#pragma GCC unroll": fully unrolled, the blocks and round keys
// stay in registers instead of round-tripping through the stack every round.
#include "aes/AesInternal.h"

#include <immintrin.h>

namespace fe::detail {
namespace {

// vzeroall clears zmm0-15 whole; zmm16-31, which only AVX-512 has (in 64-bit code), need
// their own clearing.
[[gnu::always_inline]] inline void ClearVectorRegisters() {
    _mm256_zeroall();
#if defined(__x86_64__)
    asm volatile("vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t"
                 "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t"
                 "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"
                 "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t"
                 "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t"
                 "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"
                 "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t"
                 "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31" ::
                     : "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23",
                       "xmm24", "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31");
#endif
}

constexpr std::size_t Regs = 8; // zmm registers in flight: 32 blocks per iteration

template <bool Encrypt> [[gnu::always_inline]] inline __m512i Round(__m512i B, __m512i K) {
    return Encrypt ? _mm512_aesenc_epi128(B, K) : _mm512_aesdec_epi128(B, K);
}
template <bool Encrypt> [[gnu::always_inline]] inline __m512i LastRound(__m512i B, __m512i K) {
    return Encrypt ? _mm512_aesenclast_epi128(B, K) : _mm512_aesdeclast_epi128(B, K);
}

template <int Nr, bool Encrypt>
[[gnu::always_inline]] inline __m512i Cipher(__m512i B, const __m512i* K) {
    B = _mm512_xor_si512(B, K[0]);
#pragma GCC unroll 16
    for (int R = 1; R < Nr; ++R)
        B = Round<Encrypt>(B, K[R]);
    return LastRound<Encrypt>(B, K[Nr]);
}

template <int Nr, bool Encrypt>
void Transform(const std::uint32_t* W, const std::uint8_t* In, std::uint8_t* Out,
               std::size_t Blocks) {
    // K[0] is applied first, K[Nr] last, whichever the direction.
    __m512i K[Nr + 1];
#pragma GCC unroll 16
    for (int R = 0; R <= Nr; ++R)
        // The masked form: gcc 12 warns about the unmasked one's undefined source operand.
        K[R] = _mm512_maskz_broadcast_i32x4(
            static_cast<__mmask16>(0xFFFF),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(W + 4 * (Encrypt ? R : Nr - R))));

    for (; Blocks >= 4 * Regs; Blocks -= 4 * Regs, In += 64 * Regs, Out += 64 * Regs) {
        __m512i B[Regs];
#pragma GCC unroll 16
        for (std::size_t L = 0; L < Regs; ++L)
            B[L] = _mm512_xor_si512(_mm512_loadu_si512(In + 64 * L), K[0]);
#pragma GCC unroll 16
        for (int R = 1; R < Nr; ++R)
#pragma GCC unroll 16
            for (std::size_t L = 0; L < Regs; ++L)
                B[L] = Round<Encrypt>(B[L], K[R]);
#pragma GCC unroll 16
        for (std::size_t L = 0; L < Regs; ++L)
            _mm512_storeu_si512(Out + 64 * L, LastRound<Encrypt>(B[L], K[Nr]));
    }
    for (; Blocks >= 4; Blocks -= 4, In += 64, Out += 64)
        _mm512_storeu_si512(Out, Cipher<Nr, Encrypt>(_mm512_loadu_si512(In), K));
    if (Blocks != 0) {
        // Two 64-bit elements per block.
        const __mmask8 Mask = static_cast<__mmask8>((1u << (2 * Blocks)) - 1);
        const __m512i B = _mm512_maskz_loadu_epi64(Mask, In);
        _mm512_mask_storeu_epi64(Out, Mask, Cipher<Nr, Encrypt>(B, K));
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

void Vaes512EncryptBlocks(const TAesSchedule128& S, const std::uint8_t* In, std::uint8_t* Out,
                          std::size_t Blocks) {
    Run<10, true>(S.data(), In, Out, Blocks);
}
void Vaes512EncryptBlocks(const TAesSchedule192& S, const std::uint8_t* In, std::uint8_t* Out,
                          std::size_t Blocks) {
    Run<12, true>(S.data(), In, Out, Blocks);
}
void Vaes512EncryptBlocks(const TAesSchedule256& S, const std::uint8_t* In, std::uint8_t* Out,
                          std::size_t Blocks) {
    Run<14, true>(S.data(), In, Out, Blocks);
}
void Vaes512DecryptBlocks(const TAesSchedule128& S, const std::uint8_t* In, std::uint8_t* Out,
                          std::size_t Blocks) {
    Run<10, false>(S.data(), In, Out, Blocks);
}
void Vaes512DecryptBlocks(const TAesSchedule192& S, const std::uint8_t* In, std::uint8_t* Out,
                          std::size_t Blocks) {
    Run<12, false>(S.data(), In, Out, Blocks);
}
void Vaes512DecryptBlocks(const TAesSchedule256& S, const std::uint8_t* In, std::uint8_t* Out,
                          std::size_t Blocks) {
    Run<14, false>(S.data(), In, Out, Blocks);
}

} // namespace fe::detail
