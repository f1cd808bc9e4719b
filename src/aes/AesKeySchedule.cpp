// Key expansion (FIPS-197 section 5.2) and the decryption schedule of the equivalent inverse
// cipher (FIPS-197 section 5.3.5), in the little-endian word convention of AesEngine.h.
#include "aes/AesEngine.h"

#include <bit>
#include <cstring>

namespace fe {
namespace {

inline std::uint32_t LoadLe32(const std::uint8_t* P) {
    std::uint32_t V;
    std::memcpy(&V, P, 4);
    if constexpr (std::endian::native == std::endian::big)
        V = __builtin_bswap32(V);
    return V;
}

// SubWord without RotWord: each byte through the S-box in its own position.
inline std::uint32_t SubWord(std::uint32_t T) {
    return AesFwdSBox[T & 0xFF] ^ std::rotl(AesFwdSBox[(T >> 8) & 0xFF], 8) ^
           std::rotl(AesFwdSBox[(T >> 16) & 0xFF], 16) ^ std::rotl(AesFwdSBox[T >> 24], 24);
}

// Expands in whole groups of Nk words. The last group runs past the final round key and so
// fills the record's trailing words with the continued recurrence.
template <int Nk, int Groups, std::size_t Words>
void ExpandEnc(const std::array<std::uint8_t, 4 * Nk>& Key, std::array<std::uint32_t, Words>& W) {
    static_assert(Nk * (Groups + 1) == static_cast<int>(Words));
    for (int I = 0; I < Nk; ++I)
        W[I] = LoadLe32(&Key[4 * I]);
    for (int G = 1; G <= Groups; ++G) {
        const int I = G * Nk;
        // RotWord moves byte 0 to byte 3: in this byte order that is a rotation right by 8.
        W[I] = W[I - Nk] ^ SubWord(std::rotr(W[I - 1], 8)) ^ AesRcon[G - 1];
        for (int K = 1; K < Nk; ++K) {
            if (Nk == 8 && K == 4)
                W[I + K] = W[I + K - Nk] ^ SubWord(W[I + K - 1]);
            else
                W[I + K] = W[I + K - Nk] ^ W[I + K - 1];
        }
    }
}

// Multiplies each of the four bytes of Y by 02 in GF(2^8) at once. H keeps the top bit of
// each byte; H - (H >> 7) turns each such bit into 7F inside its own byte, and the mask
// leaves the reduction constant 1B exactly in the bytes that overflowed.
inline std::uint32_t Double4(std::uint32_t Y) {
    const std::uint32_t H = Y & 0x80808080u;
    return ((Y & 0x7F7F7F7Fu) << 1) ^ ((H - (H >> 7)) & 0x1B1B1B1Bu);
}

// InvMixColumns of one column: 0E·x ^ rotr8(0B·x) ^ rotr16(0D·x) ^ rotr24(09·x).
inline std::uint32_t InvMixColumn(std::uint32_t X) {
    const std::uint32_t X2 = Double4(X);
    const std::uint32_t X4 = Double4(X2);
    const std::uint32_t X8 = Double4(X4);
    const std::uint32_t X9 = X ^ X8;
    return (X2 ^ X4 ^ X8) ^ std::rotr(X2 ^ X9, 8) ^ std::rotr(X4 ^ X9, 16) ^ std::rotr(X9, 24);
}

template <int Nr, std::size_t Words> void EncToDec(std::array<std::uint32_t, Words>& W) {
    for (int R = 1; R < Nr; ++R) {
        std::uint32_t* K = &W[4 * R];
        K[0] = InvMixColumn(K[0]);
        K[1] = InvMixColumn(K[1]);
        K[2] = InvMixColumn(K[2]);
        K[3] = InvMixColumn(K[3]);
    }
}

} // namespace

void AesExpandEncKey128(const TAesRawKey128& Key, TAesSchedule128& Schedule) {
    ExpandEnc<4, 10>(Key, Schedule);
}
void AesExpandEncKey192(const TAesRawKey192& Key, TAesSchedule192& Schedule) {
    ExpandEnc<6, 8>(Key, Schedule);
}
void AesExpandEncKey256(const TAesRawKey256& Key, TAesSchedule256& Schedule) {
    ExpandEnc<8, 7>(Key, Schedule);
}

void AesEncToDecSchedule128(TAesSchedule128& Schedule) {
    EncToDec<10>(Schedule);
}
void AesEncToDecSchedule192(TAesSchedule192& Schedule) {
    EncToDec<12>(Schedule);
}
void AesEncToDecSchedule256(TAesSchedule256& Schedule) {
    EncToDec<14>(Schedule);
}

void AesExpandDecKey128(const TAesRawKey128& Key, TAesSchedule128& Schedule) {
    AesExpandEncKey128(Key, Schedule);
    AesEncToDecSchedule128(Schedule);
}
void AesExpandDecKey192(const TAesRawKey192& Key, TAesSchedule192& Schedule) {
    AesExpandEncKey192(Key, Schedule);
    AesEncToDecSchedule192(Schedule);
}
void AesExpandDecKey256(const TAesRawKey256& Key, TAesSchedule256& Schedule) {
    AesExpandEncKey256(Key, Schedule);
    AesEncToDecSchedule256(Schedule);
}

} // namespace fe
