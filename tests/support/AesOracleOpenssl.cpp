/*
 * Runs AES-ECB through OpenSSL's EVP interface, with a new context for each call.
 */
#include "support/AesOracle.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace fe::test {

std::vector<std::uint8_t> OracleEcb(const std::uint8_t* Key, std::size_t KeyLength,
                                    const std::vector<std::uint8_t>& Data, bool Encrypt) {
    const EVP_CIPHER* Cipher = KeyLength == 16   ? EVP_aes_128_ecb()
                               : KeyLength == 24 ? EVP_aes_192_ecb()
                                                 : EVP_aes_256_ecb();
    // One spare block beyond the input, the room EVP asks for; the resize at the end trims it, so
    // 32 bytes in give 32 out.
    std::vector<std::uint8_t> Out(Data.size() + 16);
    EVP_CIPHER_CTX* Ctx = EVP_CIPHER_CTX_new();
    int Len = 0, Final = 0;
    // Padding is switched off only after the init has set the cipher. Left on, encrypting 16 bytes
    // would yield 32.
    const bool Ok =
        EVP_CipherInit_ex(Ctx, Cipher, nullptr, Key, nullptr, Encrypt ? 1 : 0) == 1 &&
        EVP_CIPHER_CTX_set_padding(Ctx, 0) == 1 &&
        EVP_CipherUpdate(Ctx, Out.data(), &Len, Data.data(), static_cast<int>(Data.size())) == 1 &&
        EVP_CipherFinal_ex(Ctx, Out.data() + Len, &Final) == 1;
    EVP_CIPHER_CTX_free(Ctx);
    EXPECT_TRUE(Ok) << "OpenSSL refused the input";
    Out.resize(static_cast<std::size_t>(Len + Final));
    return Out;
}

const char* OracleName() {
    return "OpenSSL";
}

} // namespace fe::test
