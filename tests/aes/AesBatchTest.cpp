// Every batch level the CPU offers against an independent AES-ECB (AesOracle.h) and against the
// table block transforms: random keys and data, block counts around every interleave width,
// misaligned buffers and in-place operation.
#include "AesTestUtil.h"
#include "support/AesOracle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iterator>

namespace fe {

void PrintTo(TAesLevel Level, std::ostream* Os) {
    *Os << AesLevelName(Level);
}

namespace {

// Around every batch width (8 for AES-NI, 2x8 for VAES-256, 4x8 for VAES-512, the per-register
// tails) and a few hundred.
const std::size_t BlockCounts[] = {0,  1,  2,  3,  4,  5,  7,  8,  9,  15,  16,
                                   17, 31, 32, 33, 63, 64, 65, 95, 97, 300, 333};

class AesBatchLevel : public testing::TestWithParam<TAesLevel> {
protected:
    void SetUp() override {
        if (GetParam() > AesDetectedLevel())
            GTEST_SKIP() << AesLevelName(GetParam()) << " is not available on this machine";
        AesSetLevelCap(GetParam());
        ASSERT_EQ(AesActiveLevel(), GetParam());
    }
    void TearDown() override { AesSetLevelCap(TAesLevel::Vaes512); }

    template <class T> void CheckKeySize() {
        SCOPED_TRACE(T::Bits);
        unsigned Seed = static_cast<unsigned>(T::Bits);
        for (std::size_t Case = 0; Case < std::size(BlockCounts); ++Case) {
            const std::size_t Blocks = BlockCounts[Case];
            SCOPED_TRACE(testing::Message() << Blocks << " blocks");
            const auto Key =
                MakeArray<typename T::TRaw>(RandomBytes(sizeof(typename T::TRaw), ++Seed));
            const std::vector<std::uint8_t> Plain = RandomBytes(16 * Blocks, ++Seed);
            typename T::TSchedule Enc{}, Dec{};
            T::ExpandEnc(Key, Enc);
            T::ExpandDec(Key, Dec);

            // Oracles: an independent library, and the table transform block by block.
            const std::vector<std::uint8_t> Cipher =
                test::OracleEcb(Key.data(), T::Bits / 8, Plain, true);
            ASSERT_EQ(test::OracleEcb(Key.data(), T::Bits / 8, Cipher, false), Plain);
            std::vector<std::uint8_t> ByTable(Plain.size());
            for (std::size_t B = 0; B < Blocks; ++B) {
                TAesBlock Block, Out;
                std::memcpy(Block.data(), &Plain[16 * B], 16);
                T::EncryptBlock(Block, Enc, Out);
                std::memcpy(&ByTable[16 * B], Out.data(), 16);
            }
            ASSERT_EQ(ByTable, Cipher);

            // Misaligned source and destination: across the cases each takes every offset
            // 1..15, in differing pairs. Guard bytes around the destination must stay untouched.
            const std::size_t InOff = 1 + Case % 15, OutOff = 1 + (Case * 4 + 7) % 15;
            std::vector<std::uint8_t> In(InOff + Plain.size()),
                Out(OutOff + Plain.size() + 16, 0xA5);
            std::copy(Plain.begin(), Plain.end(), In.begin() + InOff);
            AesEncryptBlocks(Enc, In.data() + InOff, Out.data() + OutOff, Blocks);
            EXPECT_EQ(std::vector<std::uint8_t>(Out.begin() + OutOff, Out.end() - 16), Cipher);
            EXPECT_TRUE(
                std::all_of(Out.begin(), Out.begin() + OutOff, [](auto B) { return B == 0xA5; }));
            EXPECT_TRUE(std::all_of(Out.end() - 16, Out.end(), [](auto B) { return B == 0xA5; }));

            std::copy(Cipher.begin(), Cipher.end(), In.begin() + InOff);
            AesDecryptBlocks(Dec, In.data() + InOff, Out.data() + OutOff, Blocks);
            EXPECT_EQ(std::vector<std::uint8_t>(Out.begin() + OutOff, Out.end() - 16), Plain);

            // In place, at an odd offset.
            std::copy(Plain.begin(), Plain.end(), In.begin() + InOff);
            AesEncryptBlocks(Enc, In.data() + InOff, In.data() + InOff, Blocks);
            EXPECT_EQ(std::vector<std::uint8_t>(In.begin() + InOff, In.end()), Cipher);
            AesDecryptBlocks(Dec, In.data() + InOff, In.data() + InOff, Blocks);
            EXPECT_EQ(std::vector<std::uint8_t>(In.begin() + InOff, In.end()), Plain);
        }
    }
};

TEST_P(AesBatchLevel, MatchesOracleAndTables) {
    CheckKeySize<TAes128>();
    CheckKeySize<TAes192>();
    CheckKeySize<TAes256>();
}

INSTANTIATE_TEST_SUITE_P(Levels, AesBatchLevel,
                         testing::Values(TAesLevel::Tables, TAesLevel::AesNi, TAesLevel::Vaes256,
                                         TAesLevel::Vaes512),
                         [](const auto& Info) { return std::string(AesLevelName(Info.param)); });

TEST(AesCpu, CapLowersTheActiveLevelAndLiftsAgain) {
    const TAesLevel Detected = AesDetectedLevel();
    AesSetLevelCap(TAesLevel::Tables);
    EXPECT_EQ(AesActiveLevel(), TAesLevel::Tables);
    AesSetLevelCap(TAesLevel::Vaes512);
    EXPECT_EQ(AesActiveLevel(), Detected);
}

// Registered a second time with FE_AES_LEVEL=aesni (tests/aes/CMakeLists.txt): the variable
// caps the level at start-up.
TEST(AesCpu, EnvironmentCapsTheLevel) {
    const char* Value = std::getenv("FE_AES_LEVEL");
    if (Value == nullptr || std::strcmp(Value, "aesni") != 0)
        GTEST_SKIP() << "runs only with FE_AES_LEVEL=aesni";
    EXPECT_EQ(AesActiveLevel(), std::min(AesDetectedLevel(), TAesLevel::AesNi));
}

} // namespace
} // namespace fe
