// The VAES level with 256-bit registers (compiled with -mvaes -mavx2 -maes). VAESENC runs one
// AES round on each 128-bit lane of a ymm register independently, so a register carries two
// blocks and every round key is broadcast to both lanes. Several registers are kept in
// flight to cover the instruction's latency; the tail runs two blocks per register and then a
// single block with the 128-bit form.
//
// The fixed-count loops carry "#pragma GCC unroll": fully unrolled, the blocks and round keys
// stay in registers instead of round-tripping through the stack every round.
#include "aes/AesInternal.h"

#include <immintrin.h>

namespace fe::detail {
namespace {

// vzeroall: ymm0-15, all of them, to zero.
[[gnu::always_inline]] inline void ClearVectorRegisters() {
    _mm256_zeroall();
}

constexpr std::size_t Regs = 8; // ymm registers in flight: 16 blocks per iteration

template <bool Encrypt> [[gnu::always_inline]] inline __m256i Round(__m256i B, __m256i K) {
    return Encrypt ? _mm256_aesenc_epi128(B, K) : _mm256_aesdec_epi128(B, K);
}
template <bool Encrypt> [[gnu::always_inline]] inline __m256i LastRound(__m256i B, __m256i K) {
    return Encrypt ? _mm256_aesenclast_epi128(B, K) : _mm256_aesdeclast_epi128(B, K);
}

template <int Nr, bool Encrypt>
void Transform(const std::uint32_t* W, const std::uint8_t* In, std::uint8_t* Out,
               std::size_t Blocks) {
    // K[0] is applied first, K[Nr] last, whichever the direction.
    __m128i K1[Nr + 1];
    __m256i K[Nr + 1];
#pragma GCC unroll 16
    for (int R = 0; R <= Nr; ++R) {
        K1[R] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(W + 4 * (Encrypt ? R : Nr - R)));
        K[R] = _mm256_broadcastsi128_si256(K1[R]);
    }

    for (; Blocks >= 2 * Regs; Blocks -= 2 * Regs, In += 32 * Regs, Out += 32 * Regs) {
        __m256i B[Regs];
#pragma GCC unroll 16
        for (std::size_t L = 0; L < Regs; ++L)
            B[L] = _mm256_xor_si256(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(In + 32 * L)), K[0]);
#pragma GCC unroll 16
        for (int R = 1; R < Nr; ++R)
#pragma GCC unroll 16
            for (std::size_t L = 0; L < Regs; ++L)
                B[L] = Round<Encrypt>(B[L], K[R]);
#pragma GCC unroll 16
        for (std::size_t L = 0; L < Regs; ++L)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out + 32 * L),
                                LastRound<Encrypt>(B[L], K[Nr]));
    }
    for (; Blocks >= 2; Blocks -= 2, In += 32, Out += 32) {
        __m256i B =
            _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(In)), K[0]);
#pragma GCC unroll 16
        for (int R = 1; R < Nr; ++R)
            B = Round<Encrypt>(B, K[R]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out), LastRound<Encrypt>(B, K[Nr]));
    }
    if (Blocks != 0) {
        __m128i B = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(In)), K1[0]);
#pragma GCC unroll 16
        for (int R = 1; R < Nr; ++R)
            B = Encrypt ? _mm_aesenc_si128(B, K1[R]) : _mm_aesdec_si128(B, K1[R]);
        B = Encrypt ? _mm_aesenclast_si128(B, K1[Nr]) : _mm_aesdeclast_si128(B, K1[Nr]);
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

void Vaes256EncryptBlocks(const TAesSchedule128& S, const std::uint8_t* In, std::uint8_t* Out,
                          std::size_t Blocks) {
    Run<10, true>(S.data(), In, Out, Blocks);
}
void Vaes256EncryptBlocks(const TAesSchedule192& S, const std::uint8_t* In, std::uint8_t* Out,
                          std::size_t Blocks) {
    Run<12, true>(S.data(), In, Out, Blocks);
}
void Vaes256EncryptBlocks(const TAesSchedule256& S, const std::uint8_t* In, std::uint8_t* Out,
                          std::size_t Blocks) {
    Run<14, true>(S.data(), In, Out, Blocks);
}
void Vaes256DecryptBlocks(const TAesSchedule128& S, const std::uint8_t* In, std::uint8_t* Out,
                          std::size_t Blocks) {
    Run<10, false>(S.data(), In, Out, Blocks);
}
void Vaes256DecryptBlocks(const TAesSchedule192& S, const std::uint8_t* In, std::uint8_t* Out,
                          std::size_t Blocks) {
    Run<12, false>(S.data(), In, Out, Blocks);
}
void Vaes256DecryptBlocks(const TAesSchedule256& S, const std::uint8_t* In, std::uint8_t* Out,
                          std::size_t Blocks) {
    Run<14, false>(S.data(), In, Out, Blocks);
}

} // namespace fe::detail
