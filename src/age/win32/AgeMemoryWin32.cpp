// Large blocks as committed pages of their own. Large pages would need a privilege that a
// user's account does not hold; released pages are zeroed by the system before reuse.
#include "age/AgeMemory.h"

#include <windows.h>

namespace fe::age {

const std::size_t LargeGranule = std::size_t{64} << 10; // the allocation granularity

void* MapLargeBlock(std::size_t Size) {
    return VirtualAlloc(nullptr, Size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void UnmapLargeBlock(void* Block, std::size_t) {
    VirtualFree(Block, 0, MEM_RELEASE);
}

} // namespace fe::age
