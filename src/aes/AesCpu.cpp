// The choice of batch transform: the ladder of implementations, each with its own check of
// what it needs (CpuFeatures.h). The chosen functions are cached per level; a change of the
// cap only swaps the pointer to the cached set.
#include "aes/AesBatch.h"
#include "aes/AesInternal.h"
#include "aes/CpuFeatures.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace fe {
namespace {

using TEncDec128 = void (*)(const TAesSchedule128&, const std::uint8_t*, std::uint8_t*,
                            std::size_t);
using TEncDec192 = void (*)(const TAesSchedule192&, const std::uint8_t*, std::uint8_t*,
                            std::size_t);
using TEncDec256 = void (*)(const TAesSchedule256&, const std::uint8_t*, std::uint8_t*,
                            std::size_t);

// Entries are filled by position, and encryption and decryption for one key size share a type, so
// swapping the two would compile and quietly run the wrong direction.
struct TDispatch {
    TEncDec128 Enc128, Dec128;
    TEncDec192 Enc192, Dec192;
    TEncDec256 Enc256, Dec256;
};

struct TImplementation {
    TAesLevel Level;
    bool (*Supported)(const detail::TCpuFeatures&);
    TDispatch Functions;
};

// The same name stands three times: the type of the TDispatch member being filled selects the
// overload for 128, 192 or 256 bits. The order must follow TDispatch's.
#define FE_AES_FUNCTIONS(Prefix)                                                                   \
    {                                                                                              \
        detail::Prefix##EncryptBlocks, detail::Prefix##DecryptBlocks,                              \
            detail::Prefix##EncryptBlocks, detail::Prefix##DecryptBlocks,                          \
            detail::Prefix##EncryptBlocks, detail::Prefix##DecryptBlocks                           \
    }

// The ladder, widest first; the table code at the bottom runs anywhere.
const TImplementation Ladder[] = {
#if FE_AES_X86
    {TAesLevel::Vaes512,
     [](const detail::TCpuFeatures& F) {
         // A CPU may have the instructions while the OS does not save the wide registers, hence
         // OsYmm and OsZmm next to the CPU flags.
         return F.Sse2 && F.Sse41 && F.AesNi && F.Avx && F.OsYmm && F.Avx2 && F.Vaes && F.Avx512F &&
                F.OsZmm;
     },
     FE_AES_FUNCTIONS(Vaes512)},
    {TAesLevel::Vaes256,
     [](const detail::TCpuFeatures& F) {
         // These conditions are a subset of the 512-bit ones, and those for AES-NI a subset of
         // these, so a machine that supports one rung supports those below it.
         return F.Sse2 && F.Sse41 && F.AesNi && F.Avx && F.OsYmm && F.Avx2 && F.Vaes;
     },
     FE_AES_FUNCTIONS(Vaes256)},
    {TAesLevel::AesNi, [](const detail::TCpuFeatures& F) { return F.Sse2 && F.Sse41 && F.AesNi; },
     FE_AES_FUNCTIONS(Aesni)},
#endif
    {TAesLevel::Tables, [](const detail::TCpuFeatures&) { return true; }, FE_AES_FUNCTIONS(Tables)},
};

#undef FE_AES_FUNCTIONS

// The widest implementation this machine supports at or below Level.
const TImplementation& Pick(TAesLevel Level) {
    const detail::TCpuFeatures& Features = detail::CpuFeatures();
    // The first match wins, so the order of Ladder matters. On a machine with AES-NI but no VAES,
    // a Level of Vaes512 passes over two entries and returns the AES-NI one.
    for (const TImplementation& I : Ladder)
        if (I.Level <= Level && I.Supported(Features))
            return I;
    return Ladder[std::size(Ladder) - 1];
}

// FE_AES_LEVEL caps the level at start-up; an unknown value caps nothing.
TAesLevel CapFromEnvironment() {
    // The value is compared exactly with what AesLevelName returns, so aesni works and AESNI
    // counts as unknown.
    const char* Value = std::getenv("FE_AES_LEVEL");
    if (Value != nullptr)
        for (int L = 0; L <= static_cast<int>(TAesLevel::Vaes512); ++L)
            if (std::strcmp(Value, AesLevelName(static_cast<TAesLevel>(L))) == 0)
                return static_cast<TAesLevel>(L);
    return TAesLevel::Vaes512;
}

struct TDispatchState {
    TAesLevel Detected;
    std::atomic<TAesLevel> Cap;
    std::atomic<const TDispatch*> Active;

    // Detected and Cap must be set before Apply runs, since it reads both through Level.
    TDispatchState() : Detected(Pick(TAesLevel::Vaes512).Level), Cap(CapFromEnvironment()) {
        Apply();
    }

    TAesLevel Level() const {
        const TAesLevel Ceiling = Cap.load();
        return Ceiling < Detected ? Ceiling : Detected;
    }
    // Stores a pointer into Ladder, which lives as long as the program, so callers use the set
    // without a lock or a copy. The release pairs with the acquire in Active.
    void Apply() { Active.store(&Pick(Level()).Functions, std::memory_order_release); }
};

// Built on first use; C++ makes other threads that arrive meanwhile wait until the constructor is
// done.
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
    // Apply reads Cap, so the store must come first.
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
    // Reached only by a value outside the enum.
    return "unknown";
}

// The pointer is read once per call, so a whole batch runs at one level.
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
