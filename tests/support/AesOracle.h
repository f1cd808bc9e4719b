// AES-ECB by a library independent of this program: OpenSSL's libcrypto on Linux, libgcrypt
// on Windows (no mingw build of OpenSSL is packaged). Test-only: the program never links it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fe::test {

// Data must be whole 16-byte blocks; KeyLength is 16, 24 or 32. No padding is added.
std::vector<std::uint8_t> OracleEcb(const std::uint8_t* Key, std::size_t KeyLength,
                                    const std::vector<std::uint8_t>& Data, bool Encrypt);

inline std::vector<std::uint8_t> OracleEcb(const std::vector<std::uint8_t>& Key,
                                           const std::vector<std::uint8_t>& Data, bool Encrypt) {
    return OracleEcb(Key.data(), Key.size(), Data, Encrypt);
}

// The oracle's name for messages ("OpenSSL", "libgcrypt").
const char* OracleName();

} // namespace fe::test
