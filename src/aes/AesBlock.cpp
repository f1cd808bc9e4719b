// The portable table block transforms: FIPS-197 section 5.1 (and the equivalent inverse cipher
// of section 5.3.5) with SubBytes, ShiftRows, MixColumns and AddRoundKey of one round folded
// into 16 lookups in a single 256-entry table per direction. The row-k byte's column is the
// table entry rotated left by 8k bits.
//
// Each transform is straight-line code: the round sequence is expanded at compile time, the
// state lives in four locals, and the output is written by four stores only after every input
// byte has been read, so Out may alias In.
//
// Not constant-time: the lookups are indexed by key-dependent state (see AesEngine.h).
#include "aes/AesInternal.h"

#include <bit>
#include <cstring>
#include <utility>

namespace fe {
namespace {

struct TState {
    std::uint32_t S0, S1, S2, S3;
};

[[gnu::always_inline]] inline std::uint32_t LoadLe32(const std::uint8_t* P) {
    std::uint32_t V;
    std::memcpy(&V, P, 4);
    if constexpr (std::endian::native == std::endian::big)
        V = __builtin_bswap32(V);
    return V;
}

[[gnu::always_inline]] inline void StoreLe32(std::uint8_t* P, std::uint32_t V) {
    if constexpr (std::endian::native == std::endian::big)
        V = __builtin_bswap32(V);
    std::memcpy(P, &V, 4);
}

[[gnu::always_inline]] inline TState Load(const std::uint8_t* In, const std::uint32_t* K) {
    return {LoadLe32(In) ^ K[0], LoadLe32(In + 4) ^ K[1], LoadLe32(In + 8) ^ K[2],
            LoadLe32(In + 12) ^ K[3]};
}

[[gnu::always_inline]] inline void Store(std::uint8_t* Out, const TState& S) {
    StoreLe32(Out, S.S0);
    StoreLe32(Out + 4, S.S1);
    StoreLe32(Out + 8, S.S2);
    StoreLe32(Out + 12, S.S3);
}

[[gnu::always_inline]] inline std::uint32_t B0(std::uint32_t X) {
    return X & 0xFF;
}
[[gnu::always_inline]] inline std::uint32_t B1(std::uint32_t X) {
    return (X >> 8) & 0xFF;
}
[[gnu::always_inline]] inline std::uint32_t B2(std::uint32_t X) {
    return (X >> 16) & 0xFF;
}
[[gnu::always_inline]] inline std::uint32_t B3(std::uint32_t X) {
    return X >> 24;
}

// ShiftRows: row k of output column c comes from input column c+k.
[[gnu::always_inline]] inline TState EncRound(const std::uint32_t* T, const TState& S,
                                              const std::uint32_t* K) {
    using std::rotl;
    return {
        T[B0(S.S0)] ^ rotl(T[B1(S.S1)], 8) ^ rotl(T[B2(S.S2)], 16) ^ rotl(T[B3(S.S3)], 24) ^ K[0],
        T[B0(S.S1)] ^ rotl(T[B1(S.S2)], 8) ^ rotl(T[B2(S.S3)], 16) ^ rotl(T[B3(S.S0)], 24) ^ K[1],
        T[B0(S.S2)] ^ rotl(T[B1(S.S3)], 8) ^ rotl(T[B2(S.S0)], 16) ^ rotl(T[B3(S.S1)], 24) ^ K[2],
        T[B0(S.S3)] ^ rotl(T[B1(S.S0)], 8) ^ rotl(T[B2(S.S1)], 16) ^ rotl(T[B3(S.S2)], 24) ^ K[3]};
}

// InvShiftRows: row k of output column c comes from input column c-k.
[[gnu::always_inline]] inline TState DecRound(const std::uint32_t* T, const TState& S,
                                              const std::uint32_t* K) {
    using std::rotl;
    return {
        T[B0(S.S0)] ^ rotl(T[B1(S.S3)], 8) ^ rotl(T[B2(S.S2)], 16) ^ rotl(T[B3(S.S1)], 24) ^ K[0],
        T[B0(S.S1)] ^ rotl(T[B1(S.S0)], 8) ^ rotl(T[B2(S.S3)], 16) ^ rotl(T[B3(S.S2)], 24) ^ K[1],
        T[B0(S.S2)] ^ rotl(T[B1(S.S1)], 8) ^ rotl(T[B2(S.S0)], 16) ^ rotl(T[B3(S.S3)], 24) ^ K[2],
        T[B0(S.S3)] ^ rotl(T[B1(S.S2)], 8) ^ rotl(T[B2(S.S1)], 16) ^ rotl(T[B3(S.S0)], 24) ^ K[3]};
}

// Rounds 1..Nr-1 with the round table, then the last round with the S-box words.
template <int Nr, std::size_t Words, int... R>
[[gnu::always_inline]] inline void Encrypt(const std::uint8_t* In,
                                           const std::array<std::uint32_t, Words>& W,
                                           std::uint8_t* Out, std::integer_sequence<int, R...>) {
    static_assert(sizeof...(R) == Nr - 1 && 4 * (Nr + 1) <= Words);
    const std::uint32_t* T = AesFwdTable.data();
    TState S = Load(In, &W[0]);
    ((S = EncRound(T, S, &W[4 * (R + 1)])), ...);
    S = EncRound(AesFwdSBox.data(), S, &W[4 * Nr]);
    Store(Out, S);
}

// Walks the decryption schedule from round key Nr down to round key 0.
template <int Nr, std::size_t Words, int... R>
[[gnu::always_inline]] inline void Decrypt(const std::uint8_t* In,
                                           const std::array<std::uint32_t, Words>& W,
                                           std::uint8_t* Out, std::integer_sequence<int, R...>) {
    static_assert(sizeof...(R) == Nr - 1 && 4 * (Nr + 1) <= Words);
    const std::uint32_t* T = AesInvTable.data();
    TState S = Load(In, &W[4 * Nr]);
    ((S = DecRound(T, S, &W[4 * (Nr - 1 - R)])), ...);
    S = DecRound(AesInvSBox.data(), S, &W[0]);
    Store(Out, S);
}

template <int Nr> using TRounds = std::make_integer_sequence<int, Nr - 1>;

} // namespace

namespace detail {

void TableEncryptBlock128(const std::uint8_t* In, const TAesSchedule128& S, std::uint8_t* Out) {
    Encrypt<10>(In, S, Out, TRounds<10>{});
}
void TableEncryptBlock192(const std::uint8_t* In, const TAesSchedule192& S, std::uint8_t* Out) {
    Encrypt<12>(In, S, Out, TRounds<12>{});
}
void TableEncryptBlock256(const std::uint8_t* In, const TAesSchedule256& S, std::uint8_t* Out) {
    Encrypt<14>(In, S, Out, TRounds<14>{});
}
void TableDecryptBlock128(const std::uint8_t* In, const TAesSchedule128& S, std::uint8_t* Out) {
    Decrypt<10>(In, S, Out, TRounds<10>{});
}
void TableDecryptBlock192(const std::uint8_t* In, const TAesSchedule192& S, std::uint8_t* Out) {
    Decrypt<12>(In, S, Out, TRounds<12>{});
}
void TableDecryptBlock256(const std::uint8_t* In, const TAesSchedule256& S, std::uint8_t* Out) {
    Decrypt<14>(In, S, Out, TRounds<14>{});
}

} // namespace detail

void AesEncryptBlock128(const TAesBlock& Input, const TAesSchedule128& Schedule,
                        TAesBlock& Output) {
    detail::TableEncryptBlock128(Input.data(), Schedule, Output.data());
}
void AesEncryptBlock192(const TAesBlock& Input, const TAesSchedule192& Schedule,
                        TAesBlock& Output) {
    detail::TableEncryptBlock192(Input.data(), Schedule, Output.data());
}
void AesEncryptBlock256(const TAesBlock& Input, const TAesSchedule256& Schedule,
                        TAesBlock& Output) {
    detail::TableEncryptBlock256(Input.data(), Schedule, Output.data());
}
void AesDecryptBlock128(const TAesBlock& Input, const TAesSchedule128& Schedule,
                        TAesBlock& Output) {
    detail::TableDecryptBlock128(Input.data(), Schedule, Output.data());
}
void AesDecryptBlock192(const TAesBlock& Input, const TAesSchedule192& Schedule,
                        TAesBlock& Output) {
    detail::TableDecryptBlock192(Input.data(), Schedule, Output.data());
}
void AesDecryptBlock256(const TAesBlock& Input, const TAesSchedule256& Schedule,
                        TAesBlock& Output) {
    detail::TableDecryptBlock256(Input.data(), Schedule, Output.data());
}

} // namespace fe
