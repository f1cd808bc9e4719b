// CPUID and XGETBV, with GCC and Clang (<cpuid.h>) or MSVC (<intrin.h>).
#include "aes/CpuFeatures.h"

#include <cstdint>

#if FE_AES_X86
#if defined(_MSC_VER) && !defined(__clang__)
#include <immintrin.h>
#include <intrin.h>
#else
#include <cpuid.h>
#endif
#endif

namespace fe::detail {

namespace {

#if FE_AES_X86
// Finds out through CPUID and XCR0 which instruction sets the processor has and which register
// state the OS saves. CpuFeatures runs Detect on its first call and keeps the result; Detect
// checks the highest leaf before it reads leaf 1 or leaf 7. On processors other than x86, Detect
// returns the all-false defaults.
struct TRegisters {
    std::uint32_t A = 0, B = 0, C = 0, D = 0;
};

std::uint32_t MaxLeaf() {
#if defined(_MSC_VER) && !defined(__clang__)
    int R[4];
    __cpuid(R, 0);
    return static_cast<std::uint32_t>(R[0]);
#else
    return __get_cpuid_max(0, nullptr);
#endif
}

TRegisters Cpuid(std::uint32_t Leaf, std::uint32_t SubLeaf) {
    TRegisters R;
#if defined(_MSC_VER) && !defined(__clang__)
    int V[4];
    __cpuidex(V, static_cast<int>(Leaf), static_cast<int>(SubLeaf));
    R = {static_cast<std::uint32_t>(V[0]), static_cast<std::uint32_t>(V[1]),
         static_cast<std::uint32_t>(V[2]), static_cast<std::uint32_t>(V[3])};
#else
    __cpuid_count(Leaf, SubLeaf, R.A, R.B, R.C, R.D);
#endif
    return R;
}

std::uint64_t ReadXcr0() {
#if defined(_MSC_VER) && !defined(__clang__)
    return _xgetbv(0);
#else
    std::uint32_t Lo, Hi;
    // xgetbv with ECX = 0, spelled as bytes so that no -mxsave is needed for this file.
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(Lo), "=d"(Hi) : "c"(0));
    return (std::uint64_t{Hi} << 32) | Lo;
#endif
}

TCpuFeatures Detect() {
    TCpuFeatures F;
    const std::uint32_t Max = MaxLeaf();
    // __get_cpuid_max gives 0 where CPUID is not supported, so that case ends here too.
    if (Max < 1)
        return F;
    const TRegisters L1 = Cpuid(1, 0);
    F.Sse2 = L1.D & (1u << 26);
    F.Sse41 = L1.C & (1u << 19);
    F.AesNi = L1.C & (1u << 25);
    F.Avx = L1.C & (1u << 28);
    // XGETBV faults unless the OS has enabled XSAVE, so this bit decides whether ReadXcr0 may run.
    const bool OsXsave = L1.C & (1u << 27);
    // XCR0 bits 1 and 2: XMM and YMM state; bits 5..7: opmask and ZMM state.
    const std::uint64_t Xcr0 = OsXsave ? ReadXcr0() : 0;
    // Both bits must be set: XCR0 = 0x07 gives OsYmm only, 0xE7 gives OsZmm as well.
    F.OsYmm = (Xcr0 & 0x6) == 0x6;
    F.OsZmm = F.OsYmm && (Xcr0 & 0xE0) == 0xE0;
    if (Max >= 7) {
        const TRegisters L7 = Cpuid(7, 0);
        // These flags tell what the CPU has; OS support stays separate in OsYmm and OsZmm.
        F.Avx2 = L7.B & (1u << 5);
        F.Avx512F = L7.B & (1u << 16);
        F.Vaes = L7.C & (1u << 9);
    }
    return F;
}
#else
TCpuFeatures Detect() {
    return {};
}
#endif

} // namespace

const TCpuFeatures& CpuFeatures() {
    static const TCpuFeatures Features = Detect();
    return Features;
}

} // namespace fe::detail
