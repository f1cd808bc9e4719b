// libgcrypt's memory. scrypt at work factor 18 takes one block of 256 MiB and touches all of
// it in a random order; such large blocks are mapped from the system on their own
// (MapLargeBlock: on Linux on huge pages, see posix/) and go back to it whole, and the system
// clears pages before it hands them out again. Small ones come from malloc and are wiped
// before they go back: they may have held a key, and libgcrypt's own frees do not promise it.
// Either kind carries a header with its size.
#include "age/AgeMemory.h"

#include "age/AgePipeline.h"

#include "platform/SecureWipe.h"

#include <gcrypt.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace fe::age {

namespace {

constexpr std::size_t HeaderSize = 16; // keeps malloc's 16-byte alignment
constexpr std::size_t LargeBlock = std::size_t{16} << 20;
constexpr std::uint64_t SmallMark = 0x736d616c6c2d6665; // "fe-small"
constexpr std::uint64_t LargeMark = 0x6c617267652d6665; // "fe-large"

std::size_t LargeTotal(std::size_t Size) {
    return (HeaderSize + Size + LargeGranule - 1) / LargeGranule * LargeGranule;
}

// The pages of a fresh large block, touched on a few threads at once before scrypt gets it.
// scrypt writes every byte of its block anyway, but from one thread, and the first touch of
// each page is where the system finds memory for it: on a virtual machine that hands freed
// memory back to its host, 256 MiB took that thread 0.4-1.2 s, on four threads 0.14-0.55 s.
void TouchPages(void* Block, std::size_t Size) {
    constexpr std::size_t Page = 4096;
    constexpr unsigned MostThreads = 4; // more gained nothing measurable
    const unsigned Threads = std::min(UsableCores(), MostThreads);
    const std::size_t Part = (Size / Threads + Page - 1) / Page * Page;
    const auto Touch = [Block, Size](std::size_t From, std::size_t To) {
        for (std::size_t At = From; At < To && At < Size; At += Page)
            static_cast<volatile std::uint8_t*>(Block)[At] = 0; // fresh pages hold zeros
    };
    std::vector<std::thread> Helpers;
    std::size_t Mine = 0; // the parts no helper took, from here on, are this thread's
    try {
        for (unsigned I = 1; I < Threads; ++I) {
            Helpers.emplace_back(Touch, I * Part, (I + 1) * Part);
            Mine = (I + 1) * Part;
        }
    } catch (...) { // no thread to be had: this one touches the rest
    }
    Touch(0, Part);
    Touch(Mine > Part ? Mine : Part, Size);
    for (std::thread& Helper : Helpers)
        Helper.join();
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
        TouchPages(Block, LargeTotal(Size));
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
