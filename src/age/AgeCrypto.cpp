#include "age/AgeCrypto.h"

#include "age/AgeFormat.h"
#include "age/AgeMemory.h"
#include "platform/SecureWipe.h"
#include "stream/Exceptions.h"

#include <gcrypt.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace fe::age {

namespace {

// A refused allocation (scrypt's 256 MiB under a memory limit) is told as such.
[[noreturn]] void Fail(const char* What, gcry_error_t Error) {
    throw Exception(std::string("libgcrypt: ") + What + ": " + gcry_strerror(Error),
                    gcry_err_code(Error) == GPG_ERR_ENOMEM ? TErrorKind::OutOfMemory
                                                           : TErrorKind::Other,
                    {TErrorTemplate::Library, {What, gcry_strerror(Error)}});
}

// libgcrypt's notes go to standard error by default, and its Windows entropy gatherer writes
// one on every start ("NOTE: you should run 'diskperf -y' ..."), which would land on fecrypt's
// console. Its notes and warnings are for its developers; only a fatal error is shown.
void LogHandler(void*, int Level, const char* Format, va_list Args) {
    if (Level >= GCRY_LOG_FATAL && Level != GCRY_LOG_DEBUG)
        std::vfprintf(stderr, Format, Args);
}

// The scope of handle reuse on this thread, if any.
thread_local THandleReuse* GReuse = nullptr;

} // namespace

THandleReuse::THandleReuse() {
    if (GReuse == nullptr) {
        GReuse = this;
        FOuter = true;
    }
}

THandleReuse::~THandleReuse() {
    if (!FOuter)
        return;
    GReuse = nullptr;
    if (FMac != nullptr)
        gcry_mac_close(FMac); // wipes the key
    for (gcry_cipher_hd_t Handle : FCiphers)
        gcry_cipher_close(Handle);
}

void InitGcrypt() {
    static std::once_flag Once;
    std::call_once(Once, [] {
        gcry_set_log_handler(LogHandler, nullptr);
        InstallGcryptAllocator();
        // 1.8 has scrypt and ChaCha20-Poly1305 with their vector code; Debian 12 ships 1.10.
        if (!gcry_check_version("1.8.0"))
            throw Exception("libgcrypt 1.8.0 or later is needed", TErrorKind::Other,
                            {TErrorTemplate::OldLibrary, {}, 0});
        // No secure memory pool: it is small and locked, and scrypt's 256 MiB could never come
        // from it anyway. Secrets are wiped by this program, and libgcrypt wipes its own
        // contexts when they are closed. (Disabling it also keeps libgcrypt from warning.)
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

void Randomize(void* Data, std::size_t Size) {
    InitGcrypt();
    gcry_randomize(Data, Size, GCRY_STRONG_RANDOM);
}

void HmacSha256(const void* Key, std::size_t KeySize, const void* Data, std::size_t Size,
                std::uint8_t Mac[32]) {
    InitGcrypt();
    THandleReuse* const Reuse = GReuse;
    gcry_mac_hd_t Handle = Reuse != nullptr ? Reuse->FMac : nullptr;
    if (Handle == nullptr) {
        if (const gcry_error_t E = gcry_mac_open(&Handle, GCRY_MAC_HMAC_SHA256, 0, nullptr))
            Fail("HMAC-SHA-256", E);
        if (Reuse != nullptr)
            Reuse->FMac = Handle;
    }
    std::size_t Length = 32;
    // A kept handle is keyed anew, which starts its state over.
    gcry_error_t E = gcry_mac_setkey(Handle, Key, KeySize);
    if (!E)
        E = gcry_mac_write(Handle, Data, Size);
    if (!E)
        E = gcry_mac_read(Handle, Mac, &Length);
    if (Reuse == nullptr)
        gcry_mac_close(Handle); // wipes the key schedule
    if (E)
        Fail("HMAC-SHA-256", E);
}

void Scrypt(std::string_view Passphrase, const void* Salt, std::size_t SaltSize, int LogN,
            std::uint8_t Key[32]) {
    InitGcrypt();
    // GCRY_KDF_SCRYPT: subalgo is N, iterations is p; r is fixed at 8.
    const gcry_error_t E =
        gcry_kdf_derive(Passphrase.data(), Passphrase.size(), GCRY_KDF_SCRYPT,
                        static_cast<int>(1UL << LogN), Salt, SaltSize, 1, 32, Key);
    if (E)
        Fail("scrypt", E);
}

TAead::TAead(const std::uint8_t Key[32]) {
    InitGcrypt();
    if (GReuse != nullptr && !GReuse->FCiphers.empty()) {
        FHandle = GReuse->FCiphers.back();
        GReuse->FCiphers.pop_back();
    } else if (const gcry_error_t E =
                   gcry_cipher_open(&FHandle, GCRY_CIPHER_CHACHA20, GCRY_CIPHER_MODE_POLY1305, 0)) {
        Fail("ChaCha20-Poly1305", E);
    }
    if (const gcry_error_t E = gcry_cipher_setkey(FHandle, Key, 32)) {
        gcry_cipher_close(FHandle);
        Fail("ChaCha20-Poly1305", E);
    }
}

TAead::~TAead() {
    // Kept for the next key while a reuse scope lives (closed, and so wiped, at its end).
    if (GReuse != nullptr) {
        try {
            GReuse->FCiphers.push_back(FHandle);
            return;
        } catch (...) {
        }
    }
    gcry_cipher_close(FHandle); // wipes the key
}

void TAead::Seal(const std::uint8_t Nonce[AeadNonceSize], std::uint8_t* Data, std::size_t Size) {
    Seal(Nonce, nullptr, Size, Data);
}

void TAead::Seal(const std::uint8_t Nonce[AeadNonceSize], const std::uint8_t* Plain,
                 std::size_t Size, std::uint8_t* Sealed) {
    gcry_error_t E = gcry_cipher_setiv(FHandle, Nonce, AeadNonceSize);
    if (!E)
        E = gcry_cipher_final(FHandle);
    if (!E) // in place when there is no Plain (libgcrypt's convention for a null input)
        E = Plain == nullptr ? gcry_cipher_encrypt(FHandle, Sealed, Size, nullptr, 0)
                             : gcry_cipher_encrypt(FHandle, Sealed, Size, Plain, Size);
    if (!E)
        E = gcry_cipher_gettag(FHandle, Sealed + Size, TagSize);
    if (E)
        Fail("ChaCha20-Poly1305", E);
}

bool TAead::Open(const std::uint8_t Nonce[AeadNonceSize], const std::uint8_t* Sealed,
                 std::size_t Size, std::uint8_t* Plain) {
    if (Size < TagSize)
        return false;
    const std::size_t PlainSize = Size - TagSize;
    gcry_error_t E = gcry_cipher_setiv(FHandle, Nonce, AeadNonceSize);
    if (!E)
        E = gcry_cipher_final(FHandle);
    if (!E)
        E = gcry_cipher_decrypt(FHandle, Plain, PlainSize, Sealed, PlainSize);
    if (E)
        Fail("ChaCha20-Poly1305", E);
    if (gcry_cipher_checktag(FHandle, Sealed + PlainSize, TagSize) != 0) {
        SecureWipe(Plain, PlainSize);
        return false;
    }
    return true;
}

} // namespace fe::age

namespace fe {

void AgeHkdfSha256(const void* Ikm, std::size_t IkmSize, const void* Salt, std::size_t SaltSize,
                   const void* Info, std::size_t InfoSize, std::uint8_t* Out, std::size_t OutSize) {
    if (OutSize > 255 * 32)
        throw Exception("HKDF-SHA-256: too long an output");
    // Extract: PRK = HMAC(salt, IKM); an absent salt is 32 zero bytes (RFC 5869, 2.2).
    static const std::uint8_t ZeroSalt[32] = {};
    TWiped<std::array<std::uint8_t, 32>> Prk;
    if (SaltSize == 0)
        age::HmacSha256(ZeroSalt, sizeof ZeroSalt, Ikm, IkmSize, Prk.Value.data());
    else
        age::HmacSha256(Salt, SaltSize, Ikm, IkmSize, Prk.Value.data());
    // Expand: T(i) = HMAC(PRK, T(i-1) || info || i).
    TSecretString<char> Block;
    TWiped<std::array<std::uint8_t, 32>> T;
    std::size_t Done = 0;
    for (std::uint8_t Counter = 1; Done < OutSize; ++Counter) {
        Block.clear();
        if (Counter > 1)
            Block.append(reinterpret_cast<const char*>(T.Value.data()), 32);
        if (InfoSize > 0)
            Block.append(static_cast<const char*>(Info), InfoSize);
        Block.push_back(static_cast<char>(Counter));
        age::HmacSha256(Prk.Value.data(), 32, Block.data(), Block.size(), T.Value.data());
        const std::size_t Take = std::min<std::size_t>(32, OutSize - Done);
        std::copy_n(T.Value.data(), Take, Out + Done);
        Done += Take;
    }
}

} // namespace fe
