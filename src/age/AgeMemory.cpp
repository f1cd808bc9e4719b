// libgcrypt's memory. scrypt at work factor 18 takes one block of 256 MiB and touches all of
// it in a random order; such large blocks are mapped from the system on their own
// (MapLargeBlock: on Linux on huge pages, see posix/) and go back to it whole, and the system
// clears pages before it hands them out again. Small ones come from malloc and are wiped
// before they go back: they may have held a key, and libgcrypt's own frees do not promise it.
// Either kind carries a header with its size.
#include "age/AgeMemory.h"

#include "platform/SecureWipe.h"

#include <gcrypt.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace fe::age {

namespace {

constexpr std::size_t HeaderSize = 16; // keeps malloc's 16-byte alignment
constexpr std::size_t LargeBlock = std::size_t{16} << 20;
constexpr std::uint64_t SmallMark = 0x736d616c6c2d6665; // "fe-small"
constexpr std::uint64_t LargeMark = 0x6c617267652d6665; // "fe-large"

std::size_t LargeTotal(std::size_t Size) {
    return (HeaderSize + Size + LargeGranule - 1) / LargeGranule * LargeGranule;
}

struct THeader {
    std::uint64_t Size; // the caller's bytes
    std::uint64_t Mark;
};

void* Allocate(std::size_t Size) {
    if (Size > SIZE_MAX - LargeGranule)
        return nullptr;
    void* Block = nullptr;
    std::uint64_t Mark = SmallMark;
    if (Size >= LargeBlock) {
        Block = MapLargeBlock(LargeTotal(Size));
        if (Block == nullptr)
            return nullptr;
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
        UnmapLargeBlock(Block, LargeTotal(Header.Size));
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
