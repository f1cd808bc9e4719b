// libgcrypt behind the few calls the age format needs. Internal to fe_age.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct gcry_cipher_handle;

namespace fe::age {

// Initialises libgcrypt once per process, from any thread.
void InitGcrypt();

// Bytes from libgcrypt's strong random source.
void Randomize(void* Data, std::size_t Size);

void HmacSha256(const void* Key, std::size_t KeySize, const void* Data, std::size_t Size,
                std::uint8_t Mac[32]);

// scrypt with r = 8, p = 1, N = 2^LogN, 32 bytes out.
void Scrypt(std::string_view Passphrase, const void* Salt, std::size_t SaltSize, int LogN,
            std::uint8_t Key[32]);

inline constexpr std::size_t TagSize = 16;
inline constexpr std::size_t AeadNonceSize = 12;

// A ChaCha20-Poly1305 key, set once, for many seals and opens (one thread at a time).
class TAead {
public:
    explicit TAead(const std::uint8_t Key[32]);
    ~TAead();
    TAead(const TAead&) = delete;
    TAead& operator=(const TAead&) = delete;

    // Encrypts Size bytes in place and puts the tag behind them (Data holds Size + 16).
    void Seal(const std::uint8_t Nonce[AeadNonceSize], std::uint8_t* Data, std::size_t Size);
    // The same from Plain into Sealed (Size + 16 bytes), which must not overlap it.
    void Seal(const std::uint8_t Nonce[AeadNonceSize], const std::uint8_t* Plain, std::size_t Size,
              std::uint8_t* Sealed);
    // Opens Size bytes (the tag included) into Plain (Size - 16 bytes); false, with Plain
    // wiped, when the tag is wrong. Sealed is left as it is, for another try.
    bool Open(const std::uint8_t Nonce[AeadNonceSize], const std::uint8_t* Sealed, std::size_t Size,
              std::uint8_t* Plain);

private:
    gcry_cipher_handle* FHandle = nullptr;
};

} // namespace fe::age
