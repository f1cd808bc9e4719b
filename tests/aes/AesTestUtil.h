// Helpers shared by the AES tests: hex, seeded random bytes and one traits type per key size
// so that a test is written once and runs for 128, 192 and 256 bits.
#pragma once

#include "aes/AesBatch.h"
#include "aes/AesEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace fe {

inline std::vector<std::uint8_t> Hex(std::string_view Text) {
    std::vector<std::uint8_t> Bytes;
    int Pending = -1;
    for (char C : Text) {
        int V;
        if (C >= '0' && C <= '9')
            V = C - '0';
        else if (C >= 'a' && C <= 'f')
            V = C - 'a' + 10;
        else if (C >= 'A' && C <= 'F')
            V = C - 'A' + 10;
        else
            continue; // spaces between words
        if (Pending < 0) {
            Pending = V;
        } else {
            Bytes.push_back(static_cast<std::uint8_t>(Pending << 4 | V));
            Pending = -1;
        }
    }
    return Bytes;
}

template <class TContainer> std::string ToHex(const TContainer& Bytes) {
    static const char Digits[] = "0123456789abcdef";
    std::string Text;
    for (std::uint8_t B : Bytes) {
        Text += Digits[B >> 4];
        Text += Digits[B & 15];
    }
    return Text;
}

template <class TArray> TArray MakeArray(const std::vector<std::uint8_t>& Bytes) {
    TArray A{};
    EXPECT_EQ(Bytes.size(), A.size());
    std::copy_n(Bytes.begin(), std::min(Bytes.size(), A.size()), A.begin());
    return A;
}

inline std::vector<std::uint8_t> RandomBytes(std::size_t Count, unsigned Seed) {
    std::mt19937 Rng(Seed);
    std::vector<std::uint8_t> Bytes(Count);
    for (auto& B : Bytes)
        B = static_cast<std::uint8_t>(Rng());
    return Bytes;
}

struct TAes128 {
    using TRaw = TAesRawKey128;
    using TSchedule = TAesSchedule128;
    static constexpr int Bits = 128, Nr = 10;
    static constexpr auto ExpandEnc = AesExpandEncKey128;
    static constexpr auto ExpandDec = AesExpandDecKey128;
    static constexpr auto EncToDec = AesEncToDecSchedule128;
    static constexpr auto EncryptBlock = AesEncryptBlock128;
    static constexpr auto DecryptBlock = AesDecryptBlock128;
};
struct TAes192 {
    using TRaw = TAesRawKey192;
    using TSchedule = TAesSchedule192;
    static constexpr int Bits = 192, Nr = 12;
    static constexpr auto ExpandEnc = AesExpandEncKey192;
    static constexpr auto ExpandDec = AesExpandDecKey192;
    static constexpr auto EncToDec = AesEncToDecSchedule192;
    static constexpr auto EncryptBlock = AesEncryptBlock192;
    static constexpr auto DecryptBlock = AesDecryptBlock192;
};
struct TAes256 {
    using TRaw = TAesRawKey256;
    using TSchedule = TAesSchedule256;
    static constexpr int Bits = 256, Nr = 14;
    static constexpr auto ExpandEnc = AesExpandEncKey256;
    static constexpr auto ExpandDec = AesExpandDecKey256;
    static constexpr auto EncToDec = AesEncToDecSchedule256;
    static constexpr auto EncryptBlock = AesEncryptBlock256;
    static constexpr auto DecryptBlock = AesDecryptBlock256;
};

using TAesKeySizes = testing::Types<TAes128, TAes192, TAes256>;

struct TAesKeySizeNames {
    template <class T> static std::string GetName(int) { return "Aes" + std::to_string(T::Bits); }
};

} // namespace fe
