// Wiping of key material. explicit_bzero is a store the optimiser may not remove even when the
// buffer is dead afterwards, which a plain memset would be.
#include "AesEngine.h"

#include <string.h>

namespace fe {

void SecureZero(void* Data, std::size_t Size) {
    if (Data != nullptr && Size != 0)
        explicit_bzero(Data, Size);
}

// Not inlined, so that its frame lies where the frames of the caller's callees lay. The
// transforms' frames are under 1 KiB; 4 KiB covers them and the key expansion with room to
// spare, at a cost of one 4 KiB wipe per stream call, not per block or chunk.
[[gnu::noinline]] void BurnStack() {
    unsigned char Area[4096];
    explicit_bzero(Area, sizeof Area);
    // Keeps the array, and so the wipe, from being optimised away.
    __asm__ volatile("" : : "r"(Area) : "memory");
}

} // namespace fe
