// scrypt at work factor 18 takes one block of 256 MiB from libgcrypt's allocator, and touches
// all of it in a random order. From malloc that is 65,536 page faults of 4 KiB, each a trap
// that a virtual machine makes costly, and as many TLB entries; the age command's Go runtime
// gets transparent huge pages and a fifth of the faults. Large blocks here are mapped on
// their own and marked for huge pages (where the kernel has them; madvise mode is Debian's
// default), small ones come from malloc. Either kind carries a header with its size. A small
// block is wiped before it goes back to malloc (it may have held a key; a large one goes back
// to the system, which clears pages before it hands them out again).
#include "age/AgeMemory.h"

#include "platform/SecureWipe.h"

#include <gcrypt.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace fe::age {

namespace {

constexpr std::size_t HeaderSize = 16; // keeps malloc's 16-byte alignment
constexpr std::size_t LargeBlock = std::size_t{16} << 20;
constexpr std::size_t HugePage = std::size_t{2} << 20;
constexpr std::uint64_t SmallMark = 0x736d616c6c2d6665; // "fe-small"
constexpr std::uint64_t LargeMark = 0x6c617267652d6665; // "fe-large"

struct THeader {
    std::uint64_t Size; // the caller's bytes
    std::uint64_t Mark;
};

void* Allocate(std::size_t Size) {
    if (Size > SIZE_MAX - HugePage)
        return nullptr;
    void* Block = nullptr;
    std::uint64_t Mark = SmallMark;
    if (Size >= LargeBlock) {
        const std::size_t Total = (HeaderSize + Size + HugePage - 1) / HugePage * HugePage;
        Block = mmap(nullptr, Total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (Block == MAP_FAILED)
            return nullptr;
#ifdef MADV_HUGEPAGE
        madvise(Block, Total, MADV_HUGEPAGE); // a hint; without huge pages it is plain memory
#endif
        Mark = LargeMark;
    } else {
        Block = std::malloc(HeaderSize + Size);
        if (Block == nullptr)
            return nullptr;
    }
    const THeader Header{Size, Mark};
    std::memcpy(Block, &Header, sizeof Header);
    return static_cast<std::uint8_t*>(Block) + HeaderSize;
}

THeader HeaderOf(void* P) {
    THeader Header;
    std::memcpy(&Header, static_cast<std::uint8_t*>(P) - HeaderSize, sizeof Header);
    return Header;
}

void Release(void* P) {
    if (P == nullptr)
        return;
    const THeader Header = HeaderOf(P);
    void* const Block = static_cast<std::uint8_t*>(P) - HeaderSize;
    if (Header.Mark == LargeMark)
        munmap(Block, (HeaderSize + Header.Size + HugePage - 1) / HugePage * HugePage);
    else {
        SecureWipe(P, Header.Size);
        std::free(Block);
    }
}

void* Reallocate(void* P, std::size_t Size) {
    if (P == nullptr)
        return Allocate(Size);
    const THeader Header = HeaderOf(P);
    void* const Fresh = Allocate(Size);
    if (Fresh == nullptr)
        return nullptr;
    std::memcpy(Fresh, P, Header.Size < Size ? Header.Size : Size);
    Release(P);
    return Fresh;
}

int IsSecure(const void*) {
    return 0;
} // no secure memory pool (AgeCrypto.cpp)

} // namespace

void InstallGcryptAllocator() {
    gcry_set_allocation_handler(Allocate, Allocate, IsSecure, Reallocate, Release);
}

} // namespace fe::age
