// After a stream call no round key may be left on the stack: the AES-NI and VAES code spills
// broadcast round keys there when it runs out of vector registers, and the stream routines
// wipe the area when they end. The test scans the stack below its own frame, where the
// stream call's frames lay, for any round key of the schedule.
//
// Nor may any be left in the vector registers: whatever saves the vector state later (the
// dynamic linker's lazy binding of a library function does, onto the stack) would spill it.
// The programs are linked for immediate binding, so that no lazy binding runs at all.
#include "aes/AesBatch.h"
#include "aes/AesEngine.h"
#include "stream/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#if defined(__ELF__)
#include <elf.h>
#include <link.h>
#endif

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

// Round keys 0..Nr of both schedules, the raw key's halves included: what the transforms
// hold in their registers.
[[maybe_unused]] std::vector<TAesBlock> AllRoundKeys() {
    std::vector<TAesBlock> Keys;
    TAesSchedule256 Enc, Dec;
    AesExpandEncKey256(Key, Enc);
    AesExpandDecKey256(Key, Dec);
    for (const TAesSchedule256* S : {&Enc, &Dec})
        for (int R = 0; R <= 14; ++R) {
            TAesBlock B;
            std::memcpy(B.data(), S->data() + 4 * R, 16);
            Keys.push_back(B);
        }
    return Keys;
}

// The register scan names xmm8-15 and zmm16-31, which exist in 64-bit mode only.
#if defined(__x86_64__)
// The vector registers, stored before anything else can use them: xmm0-15 always, and with
// AVX-512 the whole of zmm0-31 (the 512-bit code uses all 32).
alignas(64) std::uint8_t GRegisters[32][64];

[[gnu::noinline]] void StoreVectorRegisters(bool Avx512) {
    if (!Avx512) {
        asm volatile("movdqu %%xmm0, 0x000(%0)\n\tmovdqu %%xmm1, 0x040(%0)\n\t"
                     "movdqu %%xmm2, 0x080(%0)\n\tmovdqu %%xmm3, 0x0c0(%0)\n\t"
                     "movdqu %%xmm4, 0x100(%0)\n\tmovdqu %%xmm5, 0x140(%0)\n\t"
                     "movdqu %%xmm6, 0x180(%0)\n\tmovdqu %%xmm7, 0x1c0(%0)\n\t"
                     "movdqu %%xmm8, 0x200(%0)\n\tmovdqu %%xmm9, 0x240(%0)\n\t"
                     "movdqu %%xmm10, 0x280(%0)\n\tmovdqu %%xmm11, 0x2c0(%0)\n\t"
                     "movdqu %%xmm12, 0x300(%0)\n\tmovdqu %%xmm13, 0x340(%0)\n\t"
                     "movdqu %%xmm14, 0x380(%0)\n\tmovdqu %%xmm15, 0x3c0(%0)"
                     :
                     : "r"(GRegisters)
                     : "memory");
        return;
    }
    asm volatile(".irp n,0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,"
                 "26,27,28,29,30,31\n\t"
                 "vmovdqu64 %%zmm\\n, (\\n*64)(%0)\n\t"
                 ".endr"
                 :
                 : "r"(GRegisters)
                 : "memory");
}

// Zeroes the vector registers, so that what the test itself left there (it expanded the
// schedules to know what to look for) does not count.
[[gnu::noinline]] void ClearVectorRegisters(bool Avx512) {
    std::memset(GRegisters, 0, sizeof GRegisters);
    if (!Avx512) {
        asm volatile(".irp n,0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n\t"
                     "movdqu (%0), %%xmm\\n\n\t"
                     ".endr"
                     :
                     : "r"(GRegisters)
                     : "memory");
        return;
    }
    asm volatile(".irp n,0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,"
                 "26,27,28,29,30,31\n\t"
                 "vmovdqu64 (%0), %%zmm\\n\n\t"
                 ".endr"
                 :
                 : "r"(GRegisters)
                 : "memory");
}

int RoundKeysInRegisters(const std::vector<TAesBlock>& Keys) {
    int Found = 0;
    for (const auto& Register : GRegisters)
        for (int Lane = 0; Lane < 4; ++Lane)
            for (const TAesBlock& K : Keys)
                Found += std::memcmp(Register + 16 * Lane, K.data(), 16) == 0;
    return Found;
}

#endif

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

#if defined(__x86_64__)
TEST_P(KeyResidue, NoRoundKeyIsLeftInTheVectorRegisters) {
    if (GetParam() > AesDetectedLevel())
        GTEST_SKIP() << "this CPU lacks " << AesLevelName(GetParam());
    AesSetLevelCap(GetParam());
    const std::vector<TAesBlock> Keys = AllRoundKeys();
    const bool Avx512 = AesDetectedLevel() >= TAesLevel::Vaes512;
    ClearVectorRegisters(Avx512);
    EncryptAndDecrypt();
    StoreVectorRegisters(Avx512);
    EXPECT_EQ(RoundKeysInRegisters(Keys), 0);
}
#endif

// Programs of other formats (Windows PE) are bound at load time.
#if defined(__ELF__)
// No lazy binding: the dynamic section asks for every symbol to be bound at load time.
TEST(KeyResidueBinding, ProgramIsLinkedForImmediateBinding) {
    bool Now = false;
    for (const ElfW(Dyn)* D = _DYNAMIC; D->d_tag != DT_NULL; ++D) {
        if (D->d_tag == DT_BIND_NOW || (D->d_tag == DT_FLAGS && (D->d_un.d_val & DF_BIND_NOW)) ||
            (D->d_tag == DT_FLAGS_1 && (D->d_un.d_val & DF_1_NOW)))
            Now = true;
    }
    EXPECT_TRUE(Now);
}
#endif

INSTANTIATE_TEST_SUITE_P(Levels, KeyResidue,
                         ::testing::Values(TAesLevel::Tables, TAesLevel::AesNi, TAesLevel::Vaes256,
                                           TAesLevel::Vaes512),
                         [](const auto& Info) { return std::string(AesLevelName(Info.param)); });

} // namespace
} // namespace fe
