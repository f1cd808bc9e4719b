// libgcrypt behind the few calls the age format needs. Internal to fe_age.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct gcry_cipher_handle;
struct gcry_mac_handle;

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

// Once libgcrypt's random generator has run in a process, every handle it opens afterwards
// (gcry_mac_open, gcry_cipher_open) stirs its entropy pool with a fast poll of the system: a
// few microseconds on Linux, 0.5 to 3 ms under Wine, where the Windows poll's calls go through
// the Wine server. A header's stanzas took three handles each (two HMACs of HKDF, the wrap
// key's cipher), so a hundred X25519 stanzas cost 0.3 to 0.9 s there, more on a busy
// machine, against 30 ms for their X25519 itself. While a THandleReuse lives on a thread, the
// HMAC and ChaCha20-Poly1305 handles made on that thread are kept when done with and set to
// the next key instead of opened anew; they are closed, which wipes what their last key left,
// when it ends. For the loops over a header's stanzas; scopes may nest (the outer one keeps).
class THandleReuse {
public:
    THandleReuse();
    ~THandleReuse();
    THandleReuse(const THandleReuse&) = delete;
    THandleReuse& operator=(const THandleReuse&) = delete;

    // Internal: the handles kept, for HmacSha256 and TAead.
    gcry_mac_handle* FMac = nullptr;
    std::vector<gcry_cipher_handle*> FCiphers;

private:
    bool FOuter = false;
};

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
