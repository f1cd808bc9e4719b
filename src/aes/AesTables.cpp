// The constant tables of the table-driven AES code, computed at compile time from GF(2^8)
// arithmetic (FIPS-197 sections 4.2 and 5.1.1) so that no hand-typed constant can be wrong.
#include "aes/AesEngine.h"

namespace fe {
namespace {

// Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1 (FIPS-197 section 4.2).
constexpr std::uint8_t GfMul(std::uint8_t A, std::uint8_t B) {
    std::uint8_t Product = 0;
    while (B != 0) {
        if (B & 1)
            Product ^= A;
        A = static_cast<std::uint8_t>((A << 1) ^ ((A & 0x80) ? 0x1B : 0));
        B >>= 1;
    }
    return Product;
}

// Multiplicative inverse as A^254; 0 maps to 0 as FIPS-197 section 5.1.1 requires.
constexpr std::uint8_t GfInverse(std::uint8_t A) {
    std::uint8_t Result = 1;
    std::uint8_t Power = A;
    for (int Exponent = 254; Exponent != 0; Exponent >>= 1) {
        if (Exponent & 1)
            Result = GfMul(Result, Power);
        Power = GfMul(Power, Power);
    }
    return A == 0 ? 0 : Result;
}

constexpr std::uint8_t Rotl8(std::uint8_t X, int K) {
    return static_cast<std::uint8_t>((X << K) | (X >> (8 - K)));
}

// SubBytes: inversion followed by the affine map of FIPS-197 equation (5.1).
constexpr std::uint8_t SBox(std::uint8_t X) {
    const std::uint8_t B = GfInverse(X);
    return static_cast<std::uint8_t>(B ^ Rotl8(B, 1) ^ Rotl8(B, 2) ^ Rotl8(B, 3) ^ Rotl8(B, 4) ^
                                     0x63);
}

struct TSBoxes {
    std::array<std::uint8_t, 256> Fwd{};
    std::array<std::uint8_t, 256> Inv{};
};

constexpr TSBoxes MakeSBoxes() {
    TSBoxes Boxes;
    for (int X = 0; X < 256; ++X) {
        const std::uint8_t S = SBox(static_cast<std::uint8_t>(X));
        Boxes.Fwd[X] = S;
        Boxes.Inv[S] = static_cast<std::uint8_t>(X);
    }
    return Boxes;
}

constexpr TSBoxes Boxes = MakeSBoxes();

constexpr std::uint32_t Word(std::uint8_t B0, std::uint8_t B1, std::uint8_t B2, std::uint8_t B3) {
    return std::uint32_t{B0} | std::uint32_t{B1} << 8 | std::uint32_t{B2} << 16 |
           std::uint32_t{B3} << 24;
}

constexpr std::array<std::uint32_t, 30> MakeRcon() {
    std::array<std::uint32_t, 30> Rcon{};
    std::uint8_t X = 1;
    for (auto& Entry : Rcon) {
        Entry = X;
        X = GfMul(X, 2);
    }
    return Rcon;
}

// One MixColumns column for a single non-zero row byte: 02·S, S, S, 03·S.
constexpr std::array<std::uint32_t, 256> MakeFwdTable() {
    std::array<std::uint32_t, 256> Table{};
    for (int X = 0; X < 256; ++X) {
        const std::uint8_t S = Boxes.Fwd[X];
        Table[X] = Word(GfMul(S, 2), S, S, GfMul(S, 3));
    }
    return Table;
}

// One InvMixColumns column for a single non-zero row byte: 0E·Si, 09·Si, 0D·Si, 0B·Si.
constexpr std::array<std::uint32_t, 256> MakeInvTable() {
    std::array<std::uint32_t, 256> Table{};
    for (int X = 0; X < 256; ++X) {
        const std::uint8_t S = Boxes.Inv[X];
        Table[X] = Word(GfMul(S, 0x0E), GfMul(S, 0x09), GfMul(S, 0x0D), GfMul(S, 0x0B));
    }
    return Table;
}

constexpr std::array<std::uint32_t, 256> Widen(const std::array<std::uint8_t, 256>& Bytes) {
    std::array<std::uint32_t, 256> Table{};
    for (int X = 0; X < 256; ++X)
        Table[X] = Bytes[X];
    return Table;
}

} // namespace

alignas(64) constinit const std::array<std::uint32_t, 30> AesRcon = MakeRcon();
alignas(64) constinit const std::array<std::uint32_t, 256> AesFwdTable = MakeFwdTable();
alignas(64) constinit const std::array<std::uint32_t, 256> AesFwdSBox = Widen(Boxes.Fwd);
alignas(64) constinit const std::array<std::uint32_t, 256> AesInvTable = MakeInvTable();
alignas(64) constinit const std::array<std::uint32_t, 256> AesInvSBox = Widen(Boxes.Inv);

} // namespace fe
