// The 8-byte header of an encrypted file: the plain length L, signed 64-bit little-endian,
// and what follows from it. The one place where its bytes are made and read.
#pragma once

#include <array>
#include <cstdint>

namespace fe {

inline constexpr std::int64_t FileHeaderSize = 8;
using TFileHeader = std::array<std::uint8_t, FileHeaderSize>;

constexpr TFileHeader EncodeFileHeader(std::int64_t PlainLength) {
    TFileHeader Header{};
    for (int I = 0; I < FileHeaderSize; ++I)
        Header[I] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(PlainLength) >> (8 * I));
    return Header;
}

constexpr std::int64_t DecodeFileHeader(const TFileHeader& Header) {
    std::uint64_t Raw = 0;
    for (int I = 0; I < FileHeaderSize; ++I)
        Raw |= static_cast<std::uint64_t>(Header[I]) << (8 * I);
    return static_cast<std::int64_t>(Raw);
}

// The number of 16-byte blocks behind the header for a plain length L >= 0: ceil(L/16),
// computed without overflow for every such L.
constexpr std::int64_t EncryptedBlockCount(std::int64_t PlainLength) {
    return PlainLength / 16 + (PlainLength % 16 != 0);
}

static_assert(DecodeFileHeader(EncodeFileHeader(-15)) == -15);
static_assert(EncodeFileHeader(0x0102)[0] == 0x02 && EncodeFileHeader(0x0102)[1] == 0x01);
static_assert(EncryptedBlockCount(0) == 0 && EncryptedBlockCount(16) == 1 &&
              EncryptedBlockCount(17) == 2 &&
              EncryptedBlockCount(INT64_MAX) == (std::int64_t{1} << 59));

} // namespace fe
