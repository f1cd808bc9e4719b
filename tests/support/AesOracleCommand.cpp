// The oracle of the 32-bit test build (cmake/linux-i386.cmake), which has no 32-bit
// libcrypto to link: the host's own `openssl enc` command, a 64-bit program that the kernel
// runs natively even when the tests themselves run under qemu-i386.
#include "support/AesOracle.h"
#include "support/ProgramRunner.h"

#include <gtest/gtest.h>

#include <string>

namespace fe::test {

std::vector<std::uint8_t> OracleEcb(const std::uint8_t* Key, std::size_t KeyLength,
                                    const std::vector<std::uint8_t>& Data, bool Encrypt) {
    static const char Digits[] = "0123456789abcdef";
    std::string Hex;
    for (std::size_t I = 0; I < KeyLength; ++I) {
        Hex += Digits[Key[I] >> 4];
        Hex += Digits[Key[I] & 15];
    }
    const TProgramResult Run = RunProgram(FE_OPENSSL_COMMAND,
                                          {"enc", "-aes-" + std::to_string(KeyLength * 8) + "-ecb",
                                           "-nopad", "-K", Hex, Encrypt ? "-e" : "-d"},
                                          std::string(Data.begin(), Data.end()));
    EXPECT_EQ(Run.Exit, 0) << "openssl enc refused the input: " << Run.Err;
    return std::vector<std::uint8_t>(Run.Out.begin(), Run.Out.end());
}

const char* OracleName() {
    return "OpenSSL (openssl enc)";
}

} // namespace fe::test
