// Large blocks on huge pages where the kernel has them (madvise mode is Debian's default).
// From malloc, scrypt's 256 MiB would be 65,536 page faults of 4 KiB, each a trap that a
// virtual machine makes costly, and as many TLB entries; the age command's Go runtime gets
// transparent huge pages and a fifth of the faults.
#include "age/AgeMemory.h"

#include <sys/mman.h>

namespace fe::age {

const std::size_t LargeGranule = std::size_t{2} << 20;

void* MapLargeBlock(std::size_t Size) {
    void* const Block =
        mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (Block == MAP_FAILED)
        return nullptr;
#ifdef MADV_HUGEPAGE
    madvise(Block, Size, MADV_HUGEPAGE); // a hint; without huge pages it is plain memory
#endif
    return Block;
}

void UnmapLargeBlock(void* Block, std::size_t Size) {
    munmap(Block, Size);
}

} // namespace fe::age
