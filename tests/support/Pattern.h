// The contents of test files: bytes that no test mistakes for one another. Without GoogleTest,
// for the Qt Test suites too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fe::test {

using Bytes = std::vector<std::uint8_t>;

// Bytes 0, 7, 14, ... with a seed: each 256-byte run differs from the one before it, and no two
// 64 KiB pieces of a file under 16 MiB are equal, so that a chunk of a file written in
// another's place shows.
inline Bytes Pattern(std::size_t Length, std::uint8_t Seed = 0) {
    Bytes Data(Length);
    for (std::size_t I = 0; I < Length; ++I)
        Data[I] = static_cast<std::uint8_t>(I * 7 + Seed + (I >> 8) + (I >> 16));
    return Data;
}

} // namespace fe::test
