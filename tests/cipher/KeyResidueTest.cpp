// After a stream call no round key may be left on the stack: the AES-NI and VAES code spills
// broadcast round keys there when it runs out of vector registers, and the stream routines
// wipe the area when they end. The test scans the stack below its own frame, where the
// stream call's frames lay, for any round key of the schedule.
#include "AesBatch.h"
#include "AesEngine.h"
#include "MemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace fe {
namespace {

const TAesRawKey256 Key = [] {
    TAesRawKey256 K{};
    for (std::size_t I = 0; I < K.size(); ++I)
        K[I] = static_cast<std::uint8_t>(0x3C + 7 * I);
    return K;
}();

[[gnu::noinline]] void EncryptAndDecrypt() {
    TMemoryStream Plain(std::vector<std::uint8_t>(64 * 1024, 0x5A));
    TMemoryStream Cipher, Back;
    AesEncryptStreamEcb(Plain, 0, Key, Cipher);
    AesDecryptStreamEcb(Cipher, 0, Key, Back);
}

// Round keys 1..Nr-1 of both schedules: key material that only the expansion and the
// transforms ever hold (round key 0 is the raw key itself, which the caller owns).
std::vector<TAesBlock> RoundKeys() {
    std::vector<TAesBlock> Keys;
    TAesSchedule256 Enc, Dec;
    AesExpandEncKey256(Key, Enc);
    AesExpandDecKey256(Key, Dec);
    for (const TAesSchedule256* S : {&Enc, &Dec})
        for (int R = 1; R < 14; ++R) {
            TAesBlock B;
            std::memcpy(B.data(), S->data() + 4 * R, 16);
            Keys.push_back(B);
        }
    return Keys;
}

// Counts round keys found in the 32 KiB below this frame. No calls are made while scanning,
// so nothing overwrites the area being read.
[[gnu::noinline]] int RoundKeysBelow(const std::vector<TAesBlock>& Keys) {
    const auto* Top = static_cast<const volatile std::uint8_t*>(__builtin_frame_address(0));
    int Found = 0;
    for (std::size_t Offset = 256; Offset < 32 * 1024; Offset += 4) {
        const volatile std::uint8_t* P = Top - Offset;
        for (const TAesBlock& K : Keys) {
            bool Same = true;
            for (int I = 0; I < 16 && Same; ++I)
                Same = P[I] == K[I];
            Found += Same;
        }
    }
    return Found;
}

class KeyResidue : public ::testing::TestWithParam<TAesLevel> {
protected:
    void TearDown() override { AesSetLevelCap(TAesLevel::Vaes512); }
};

TEST_P(KeyResidue, NoRoundKeyIsLeftOnTheStack) {
    if (GetParam() > AesDetectedLevel())
        GTEST_SKIP() << "this CPU lacks " << AesLevelName(GetParam());
    AesSetLevelCap(GetParam());
    const std::vector<TAesBlock> Keys = RoundKeys();
    EncryptAndDecrypt();
    EXPECT_EQ(RoundKeysBelow(Keys), 0);
}

INSTANTIATE_TEST_SUITE_P(Levels, KeyResidue,
                         ::testing::Values(TAesLevel::Tables, TAesLevel::AesNi, TAesLevel::Vaes256,
                                           TAesLevel::Vaes512),
                         [](const auto& Info) { return std::string(AesLevelName(Info.param)); });

} // namespace
} // namespace fe
