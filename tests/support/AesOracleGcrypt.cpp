/*
 * Runs AES-ECB through libgcrypt and hands back output as long as the input. The first call sets
 * the library up, and each call then opens, keys, uses and closes a cipher handle of its own.
 */
#include "support/AesOracle.h"

#include <gcrypt.h>
#include <gtest/gtest.h>

namespace fe::test {

namespace {

// libgcrypt must be initialised once before its first use.
bool Initialised() {
    static const bool Done = [] {
        // The version check comes first because libgcrypt sets itself up inside it; the two
        // controls then finish that setup in order. The static keeps the outcome, so a failure
        // here also fails later calls.
        if (gcry_check_version(GCRYPT_VERSION) == nullptr)
            return false;
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    return Done;
}

} // namespace

std::vector<std::uint8_t> OracleEcb(const std::uint8_t* Key, std::size_t KeyLength,
                                    const std::vector<std::uint8_t>& Data, bool Encrypt) {
    const int Algorithm = KeyLength == 16   ? GCRY_CIPHER_AES128
                          : KeyLength == 24 ? GCRY_CIPHER_AES192
                                            : GCRY_CIPHER_AES256;
    std::vector<std::uint8_t> Out(Data.size());
    // Null until the open succeeds, since the chain below stops at its first failure;
    // gcry_cipher_close ignores null.
    gcry_cipher_hd_t Handle = nullptr;
    const bool Ok =
        Initialised() && gcry_cipher_open(&Handle, Algorithm, GCRY_CIPHER_MODE_ECB, 0) == 0 &&
        gcry_cipher_setkey(Handle, Key, KeyLength) == 0 &&
        (Encrypt
             ? gcry_cipher_encrypt(Handle, Out.data(), Out.size(), Data.data(), Data.size())
             : gcry_cipher_decrypt(Handle, Out.data(), Out.size(), Data.data(), Data.size())) == 0;
    gcry_cipher_close(Handle);
    EXPECT_TRUE(Ok) << "libgcrypt refused the input";
    if (!Ok)
        Out.clear();
    return Out;
}

const char* OracleName() {
    return "libgcrypt";
}

} // namespace fe::test
