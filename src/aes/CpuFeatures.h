// What the processor offers and the operating system allows, for the choice of AES code.
// Internal to fe_aes. Asked once (CPUID, and XGETBV for the register state the OS saves on a
// context switch: an instruction set whose registers it does not save must not be used).
#pragma once

namespace fe::detail {

struct TCpuFeatures {
    bool Sse2 = false, Sse41 = false, AesNi = false; // CPUID leaf 1
    bool Avx = false, Avx2 = false, Avx512F = false, Vaes = false;
    bool OsYmm = false; // XCR0: the OS saves XMM and YMM state
    bool OsZmm = false; // XCR0: and the opmask and ZMM state
};

// All false on processors other than x86.
const TCpuFeatures& CpuFeatures();

} // namespace fe::detail
