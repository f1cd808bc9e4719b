// Wiping of the stack below a routine that ran the transforms (AesEngine.h, BurnStack).
#include "aes/AesEngine.h"
#include "platform/SecureWipe.h"

namespace fe {

// Not inlined, so that its frame lies where the frames of the caller's callees lay. The
// transforms' frames are under 1 KiB; 4 KiB covers them and the key expansion with room to
// spare, at a cost of one 4 KiB wipe per stream call, not per block or chunk.
[[gnu::noinline]] void BurnStack() {
    unsigned char Area[4096];
    SecureWipe(Area, sizeof Area);
    // Keeps the array, and so the wipe, from being optimised away.
    __asm__ volatile("" : : "r"(Area) : "memory");
}

} // namespace fe
