// Tables, key schedules and the table block transforms against FIPS-197 Appendices A and C.
#include "AesTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>

namespace fe {
namespace {

// The forward table entry is S(0) times the MixColumns factors 2, 1, 1, 3, lowest byte of the word
// first: in GF(2^8) twice 63 is C6 and three times 63 is A5.
TEST(AesTables, FirstEntriesAndRoundConstantsPinned) {
    // Entry 0 of each table: S(0) = 63, InvS(0) = 52 (FIPS-197 figures 7 and 14).
    EXPECT_EQ(AesFwdTable[0], 0xA56363C6u); // C6 63 63 A5
    EXPECT_EQ(AesFwdSBox[0], 0x00000063u);
    // InvS(0) times the InvMixColumns factors 0E, 09, 0D, 0B, again lowest byte first: 52 times 0E
    // is 51, times 09 is F4.
    EXPECT_EQ(AesInvTable[0], 0x50A7F451u); // 51 F4 A7 50
    EXPECT_EQ(AesInvSBox[0], 0x00000052u);

    // Each constant is the one before it doubled in GF(2^8), with 11B XORed in when the result
    // passes FF: 80 doubles to 100 and becomes 1B, D8 doubles to 1B0 and becomes AB.
    const std::uint32_t Rcon[30] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1B, 0x36,
                                    0x6C, 0xD8, 0xAB, 0x4D, 0x9A, 0x2F, 0x5E, 0xBC, 0x63, 0xC6,
                                    0x97, 0x35, 0x6A, 0xD4, 0xB3, 0x7D, 0xFA, 0xEF, 0xC5, 0x91};
    for (int I = 0; I < 30; ++I)
        EXPECT_EQ(AesRcon[I], Rcon[I]) << "entry " << I;
}

// FIPS-197 Appendix A (expanded keys, with the trailing words of the longer records) and
// Appendix C (the example vectors, key 00 01 02 ..., plaintext 00 11 22 ... ff).
struct TFipsVectors {
    const char* Key;
    const char* Expanded;
    // Not the encryption under Key above: it belongs to the counting key, which the Appendix C
    // test builds itself.
    const char* C1Cipher;
};

// Ten rounds and the initial key take 4 * 11 = 44 words, so this schedule has no trailing words.
const TFipsVectors Fips128 = {
    "2b7e151628aed2a6abf7158809cf4f3c",
    "2b7e1516 28aed2a6 abf71588 09cf4f3c a0fafe17 88542cb1 23a33939 2a6c7605 f2c295f2 7a96b943 "
    "5935807a 7359f67f 3d80477d 4716fe3e 1e237e44 6d7a883b ef44a541 a8525b7f b671253b db0bad00 "
    "d4d1c6f8 7c839d87 caf2b8bc 11f915bc 6d88a37a 110b3efd dbf98641 ca0093fd 4e54f70e 5f5fc9f3 "
    "84a64fb2 4ea6dc4f ead27321 b58dbad2 312bf560 7f8d292f ac7766f3 19fadc21 28d12941 575c006e "
    "d014f9a8 c9ee2589 e13f0cc8 b6630ca6",
    "69c4e0d86a7b0430d8cdb78070b4c55a"};

// Twelve rounds use 52 words, but the expansion makes six at a time and ends at 54, so the last
// two are trailing.
const TFipsVectors Fips192 = {
    "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
    "8e73b0f7 da0e6452 c810f32b 809079e5 62f8ead2 522c6b7b fe0c91f7 2402f5a5 ec12068e 6c827f6b "
    "0e7a95b9 5c56fec2 4db7b4bd 69b54118 85a74796 e92538fd e75fad44 bb095386 485af057 21efb14f "
    "a448f6d9 4d6dce24 aa326360 113b30e6 a25e7ed5 83b1cf9a 27f93943 6a94f767 c0a69407 d19da4e1 "
    "ec1786eb 6fa64971 485f7032 22cb8755 e26d1352 33f0b7b3 40beeb28 2f18a259 6747d26b 458c553e "
    "a7e1466c 9411f1df 821f750a ad07d753 ca400538 8fcc5006 282d166a bc3ce7b5 e98ba06f 448c773c "
    "8ecc7204 01002202 292d3468 9511d3dd",
    "dda97ca4864cdfe06eaf70a0ec0d7191"};

// Fourteen rounds use 60 of these 64 words; the last four complete the final step of eight.
const TFipsVectors Fips256 = {
    "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
    "603deb10 15ca71be 2b73aef0 857d7781 1f352c07 3b6108d7 2d9810a3 0914dff4 9ba35411 8e6925af "
    "a51a8b5f 2067fcde a8b09c1a 93d194cd be49846e b75d5b9a d59aecb8 5bf3c917 fee94248 de8ebe96 "
    "b5a9328a 2678a647 98312229 2f6c79b3 812c81ad dadf48ba 24360af2 fab8b464 98c5bfc9 bebd198e "
    "268c3ba7 09e04214 68007bac b2df3316 96e939e4 6c518d80 c814e204 76a9fb8a 5025c02d 59c58239 "
    "de136967 6ccc5a71 fa256395 9674ee15 5886ca5d 2e2f31d7 7e0af1fa 27cf73c3 749c47ab 18501dda "
    "e2757e4f 7401905a cafaaae3 e4d59b34 9adf6ace bd10190d fe4890d1 e6188d0b 046df344 706c631e "
    "9baa5191 7f7fcaa5 e5a0a06b 58b0b966",
    "8ea2b7ca516745bfeafc49904b496089"};

// Declared without a general body, so a key size that has no vectors of its own fails to link.
template <class T> const TFipsVectors& Vectors();
template <> const TFipsVectors& Vectors<TAes128>() {
    return Fips128;
}
template <> const TFipsVectors& Vectors<TAes192>() {
    return Fips192;
}
template <> const TFipsVectors& Vectors<TAes256>() {
    return Fips256;
}

template <class T> class AesKeySize : public testing::Test {};
TYPED_TEST_SUITE(AesKeySize, TAesKeySizes, TAesKeySizeNames);

// Copies the words as they lie in memory, so a comparison with the printed bytes also pins the
// byte order within each word. The trailing words are included.
template <class TSchedule> std::vector<std::uint8_t> ScheduleBytes(const TSchedule& S) {
    std::vector<std::uint8_t> Bytes(sizeof S);
    std::memcpy(Bytes.data(), S.data(), sizeof S);
    return Bytes;
}

TYPED_TEST(AesKeySize, EncKeyExpansionMatchesFipsAppendixA) {
    using T = TypeParam;
    const auto Key = MakeArray<typename T::TRaw>(Hex(Vectors<T>().Key));
    typename T::TSchedule W{};
    T::ExpandEnc(Key, W);
    // Byte for byte as FIPS-197 prints it, trailing words included.
    EXPECT_EQ(ToHex(ScheduleBytes(W)), ToHex(Hex(Vectors<T>().Expanded)));
    // The first 4·Nk bytes are the key itself.
    EXPECT_EQ(std::memcmp(W.data(), Key.data(), Key.size()), 0);
}

TYPED_TEST(AesKeySize, FipsAppendixCEncryptsAndDecrypts) {
    using T = TypeParam;
    typename T::TRaw Key;
    for (std::size_t I = 0; I < Key.size(); ++I)
        Key[I] = static_cast<std::uint8_t>(I);
    const TAesBlock Plain = MakeArray<TAesBlock>(Hex("00112233445566778899aabbccddeeff"));
    const TAesBlock Cipher = MakeArray<TAesBlock>(Hex(Vectors<T>().C1Cipher));

    typename T::TSchedule Enc{}, Dec{};
    T::ExpandEnc(Key, Enc);
    // Decryption needs its own schedule, since the round keys between the first and the last
    // differ from those in Enc.
    T::ExpandDec(Key, Dec);

    TAesBlock Out{};
    T::EncryptBlock(Plain, Enc, Out);
    EXPECT_EQ(Out, Cipher);
    T::DecryptBlock(Cipher, Dec, Out);
    EXPECT_EQ(Out, Plain);

    // The output record may be the input record.
    TAesBlock InPlace = Plain;
    // A transform that stored part of its output before it had read the whole input would spoil
    // its own source here.
    T::EncryptBlock(InPlace, Enc, InPlace);
    EXPECT_EQ(InPlace, Cipher);
    T::DecryptBlock(InPlace, Dec, InPlace);
    EXPECT_EQ(InPlace, Plain);
}

TYPED_TEST(AesKeySize, DecScheduleIsEncScheduleThroughConversion) {
    using T = TypeParam;
    const auto Key = MakeArray<typename T::TRaw>(RandomBytes(sizeof(typename T::TRaw), 7));
    typename T::TSchedule Enc{}, Converted{}, Dec{};
    T::ExpandEnc(Key, Enc);
    // EncToDec converts in place, so it gets a copy; Enc is still needed for the word-by-word
    // comparison below.
    Converted = Enc;
    T::EncToDec(Converted);
    T::ExpandDec(Key, Dec);
    EXPECT_EQ(Dec, Converted);

    // Round keys 0 and Nr and the trailing words are untouched; every word between changes
    // for a random key (InvMixColumns fixes only columns of four equal bytes).
    for (std::size_t I = 0; I < Enc.size(); ++I) {
        // For AES-192, with Nr = 12, words 4 to 47 convert. Words 0 to 3, the last round key in 48
        // to 51 and the trailing 52 and 53 stay equal.
        const bool Converts = I >= 4 && I < 4 * T::Nr;
        if (Converts)
            EXPECT_NE(Dec[I], Enc[I]) << "word " << I;
        else
            EXPECT_EQ(Dec[I], Enc[I]) << "word " << I;
    }
}

TYPED_TEST(AesKeySize, TrailingWordsAreNotRead) {
    using T = TypeParam;
    const auto Key = MakeArray<typename T::TRaw>(RandomBytes(sizeof(typename T::TRaw), 11));
    typename T::TSchedule Enc{}, Dec{};
    T::ExpandEnc(Key, Enc);
    T::ExpandDec(Key, Dec);
    const TAesBlock Plain = MakeArray<TAesBlock>(RandomBytes(16, 12));
    TAesBlock Cipher{}, Back{};
    // The reference result, taken while the schedules are still intact.
    T::EncryptBlock(Plain, Enc, Cipher);

    // Starts just behind the last round key: words 52 and 53 for AES-192, 60 to 63 for AES-256,
    // and no pass at all for AES-128. Inverting every bit makes sure each of these words really
    // changes.
    for (std::size_t I = 4 * (T::Nr + 1); I < Enc.size(); ++I) {
        Enc[I] = ~Enc[I];
        Dec[I] = ~Dec[I];
    }
    TAesBlock Out{};
    T::EncryptBlock(Plain, Enc, Out);
    EXPECT_EQ(Out, Cipher);
    T::DecryptBlock(Cipher, Dec, Back);
    EXPECT_EQ(Back, Plain);
}

} // namespace
} // namespace fe
