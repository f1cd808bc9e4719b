// CPU feature detection and the choice of batch transform.
//
// The CPU is asked once (CPUID) together with the OS (XGETBV: an instruction set whose
// registers the OS does not save on a context switch must not be used). The chosen functions
// are cached per level; a change of the cap only swaps the pointer to the cached set.
#include "AesBatch.h"
#include "AesInternal.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if FE_AES_X86
#include <cpuid.h>
#endif

namespace fe {
namespace {

using TEncDec128 = void (*)(const TAesSchedule128&, const std::uint8_t*, std::uint8_t*,
                            std::size_t);
using TEncDec192 = void (*)(const TAesSchedule192&, const std::uint8_t*, std::uint8_t*,
                            std::size_t);
using TEncDec256 = void (*)(const TAesSchedule256&, const std::uint8_t*, std::uint8_t*,
                            std::size_t);

struct TDispatch {
    TEncDec128 Enc128, Dec128;
    TEncDec192 Enc192, Dec192;
    TEncDec256 Enc256, Dec256;
};

#if FE_AES_X86
std::uint64_t ReadXcr0() {
    std::uint32_t Lo, Hi;
    // xgetbv with ECX = 0, spelled as bytes so that no -mxsave is needed for this file.
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(Lo), "=d"(Hi) : "c"(0));
    return (std::uint64_t{Hi} << 32) | Lo;
}

TAesLevel Detect() {
    unsigned A, B, C, D;
    if (!__get_cpuid(1, &A, &B, &C, &D))
        return TAesLevel::Tables;
    const bool Sse2 = D & (1u << 26);
    const bool Sse41 = C & (1u << 19);
    const bool AesNi = C & (1u << 25);
    const bool OsXsave = C & (1u << 27);
    const bool Avx = C & (1u << 28);
    if (!(Sse2 && Sse41 && AesNi))
        return TAesLevel::Tables;

    // XCR0 bits 1 and 2: the OS saves XMM and YMM state; bits 5..7: opmask and ZMM state.
    const std::uint64_t Xcr0 = OsXsave ? ReadXcr0() : 0;
    const bool OsYmm = (Xcr0 & 0x6) == 0x6;
    const bool OsZmm = OsYmm && (Xcr0 & 0xE0) == 0xE0;
    if (!(Avx && OsYmm) || __get_cpuid_max(0, nullptr) < 7)
        return TAesLevel::AesNi;

    __cpuid_count(7, 0, A, B, C, D);
    const bool Avx2 = B & (1u << 5);
    const bool Avx512F = B & (1u << 16);
    const bool Vaes = C & (1u << 9);
    if (!(Vaes && Avx2))
        return TAesLevel::AesNi;
    if (!(Avx512F && OsZmm))
        return TAesLevel::Vaes256;
    return TAesLevel::Vaes512;
}
#else
TAesLevel Detect() {
    return TAesLevel::Tables;
}
#endif

// The ladder: the widest level the given level allows, down to the portable tables.
template <class TFn> TFn Pick(TAesLevel Level, TFn Vaes512, TFn Vaes256, TFn AesNi, TFn Tables) {
#if FE_AES_X86
    if (Level >= TAesLevel::Vaes512)
        return Vaes512;
    if (Level >= TAesLevel::Vaes256)
        return Vaes256;
    if (Level >= TAesLevel::AesNi)
        return AesNi;
#else
    (void)Level, (void)Vaes512, (void)Vaes256, (void)AesNi;
#endif
    return Tables;
}

#if FE_AES_X86
#define FE_AES_LADDER(Type, Op)                                                                    \
    Pick<Type>(Level, detail::Vaes512##Op, detail::Vaes256##Op, detail::Aesni##Op,                 \
               detail::Tables##Op)
#else
#define FE_AES_LADDER(Type, Op) Pick<Type>(Level, nullptr, nullptr, nullptr, detail::Tables##Op)
#endif

TDispatch MakeDispatch(TAesLevel Level) {
    TDispatch D;
    D.Enc128 = FE_AES_LADDER(TEncDec128, EncryptBlocks);
    D.Dec128 = FE_AES_LADDER(TEncDec128, DecryptBlocks);
    D.Enc192 = FE_AES_LADDER(TEncDec192, EncryptBlocks);
    D.Dec192 = FE_AES_LADDER(TEncDec192, DecryptBlocks);
    D.Enc256 = FE_AES_LADDER(TEncDec256, EncryptBlocks);
    D.Dec256 = FE_AES_LADDER(TEncDec256, DecryptBlocks);
    return D;
}

#undef FE_AES_LADDER

// FE_AES_LEVEL caps the level at start-up; an unknown value caps nothing.
TAesLevel CapFromEnvironment() {
    const char* Value = std::getenv("FE_AES_LEVEL");
    if (Value != nullptr)
        for (int L = 0; L <= static_cast<int>(TAesLevel::Vaes512); ++L)
            if (std::strcmp(Value, AesLevelName(static_cast<TAesLevel>(L))) == 0)
                return static_cast<TAesLevel>(L);
    return TAesLevel::Vaes512;
}

struct TDispatchState {
    TAesLevel Detected;
    TDispatch ByLevel[4];
    std::atomic<TAesLevel> Cap;
    std::atomic<const TDispatch*> Active;

    TDispatchState() : Detected(Detect()), Cap(CapFromEnvironment()) {
        for (int L = 0; L < 4; ++L)
            ByLevel[L] = MakeDispatch(static_cast<TAesLevel>(L));
        Apply();
    }

    TAesLevel Level() const {
        const TAesLevel Ceiling = Cap.load();
        return Ceiling < Detected ? Ceiling : Detected;
    }
    void Apply() { Active.store(&ByLevel[static_cast<int>(Level())], std::memory_order_release); }
};

TDispatchState& State() {
    static TDispatchState S;
    return S;
}

const TDispatch& Active() {
    return *State().Active.load(std::memory_order_acquire);
}

} // namespace

TAesLevel AesDetectedLevel() {
    return State().Detected;
}

TAesLevel AesActiveLevel() {
    return State().Level();
}

void AesSetLevelCap(TAesLevel Cap) {
    TDispatchState& S = State();
    S.Cap.store(Cap);
    S.Apply();
}

const char* AesLevelName(TAesLevel Level) {
    switch (Level) {
    case TAesLevel::Tables:
        return "tables";
    case TAesLevel::AesNi:
        return "aesni";
    case TAesLevel::Vaes256:
        return "vaes256";
    case TAesLevel::Vaes512:
        return "vaes512";
    }
    return "unknown";
}

void AesEncryptBlocks(const TAesSchedule128& S, const std::uint8_t* In, std::uint8_t* Out,
                      std::size_t Blocks) {
    Active().Enc128(S, In, Out, Blocks);
}
void AesEncryptBlocks(const TAesSchedule192& S, const std::uint8_t* In, std::uint8_t* Out,
                      std::size_t Blocks) {
    Active().Enc192(S, In, Out, Blocks);
}
void AesEncryptBlocks(const TAesSchedule256& S, const std::uint8_t* In, std::uint8_t* Out,
                      std::size_t Blocks) {
    Active().Enc256(S, In, Out, Blocks);
}
void AesDecryptBlocks(const TAesSchedule128& S, const std::uint8_t* In, std::uint8_t* Out,
                      std::size_t Blocks) {
    Active().Dec128(S, In, Out, Blocks);
}
void AesDecryptBlocks(const TAesSchedule192& S, const std::uint8_t* In, std::uint8_t* Out,
                      std::size_t Blocks) {
    Active().Dec192(S, In, Out, Blocks);
}
void AesDecryptBlocks(const TAesSchedule256& S, const std::uint8_t* In, std::uint8_t* Out,
                      std::size_t Blocks) {
    Active().Dec256(S, In, Out, Blocks);
}

} // namespace fe
