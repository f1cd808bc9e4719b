// Test doubles and the AES oracle shared by the ECB stream and file cipher tests.
#pragma once

#include "MemoryStream.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace fe::test {

// A memory stream that can misbehave on purpose: Size() reports ClaimedSize (when set)
// whatever the data holds, no byte at or behind ReadLimit is ever delivered, and writing
// stops at WriteLimit, as a file on a full disk does.
class TFaultyStream : public TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
    static constexpr std::int64_t None = std::numeric_limits<std::int64_t>::max();
    std::int64_t ClaimedSize = -1;
    std::int64_t ReadLimit = None;
    std::int64_t WriteLimit = None;

    std::int64_t Size() override { return ClaimedSize >= 0 ? ClaimedSize : TMemoryStream::Size(); }
    std::int64_t Read(void* Buffer, std::int64_t Count) override {
        return TMemoryStream::Read(Buffer,
                                   std::clamp<std::int64_t>(ReadLimit - Position(), 0, Count));
    }
    std::int64_t Write(const void* Buffer, std::int64_t Count) override {
        return TMemoryStream::Write(Buffer,
                                    std::clamp<std::int64_t>(WriteLimit - Position(), 0, Count));
    }
};

// AES-ECB by OpenSSL, without padding; Data must be whole blocks. Key is 16, 24 or 32 bytes.
inline std::vector<std::uint8_t> OpensslEcb(const std::vector<std::uint8_t>& Key,
                                            const std::vector<std::uint8_t>& Data, bool Encrypt) {
    const EVP_CIPHER* Cipher = Key.size() == 16   ? EVP_aes_128_ecb()
                               : Key.size() == 24 ? EVP_aes_192_ecb()
                                                  : EVP_aes_256_ecb();
    std::vector<std::uint8_t> Out(Data.size() + 16);
    EVP_CIPHER_CTX* Ctx = EVP_CIPHER_CTX_new();
    int Len = 0, Final = 0;
    const bool Ok =
        EVP_CipherInit_ex(Ctx, Cipher, nullptr, Key.data(), nullptr, Encrypt ? 1 : 0) == 1 &&
        EVP_CIPHER_CTX_set_padding(Ctx, 0) == 1 &&
        EVP_CipherUpdate(Ctx, Out.data(), &Len, Data.data(), static_cast<int>(Data.size())) == 1 &&
        EVP_CipherFinal_ex(Ctx, Out.data() + Len, &Final) == 1;
    EVP_CIPHER_CTX_free(Ctx);
    EXPECT_TRUE(Ok) << "OpenSSL refused the input";
    Out.resize(static_cast<std::size_t>(Len + Final));
    return Out;
}

// Data zero-filled to whole blocks, as encryption treats a last partial block.
inline std::vector<std::uint8_t> ZeroPadded(std::vector<std::uint8_t> Data) {
    Data.resize((Data.size() + 15) / 16 * 16, 0);
    return Data;
}

} // namespace fe::test
