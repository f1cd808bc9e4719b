// Bech32 (BIP 173) as age uses it for its keys: no limit on the length, the checksum always
// over the lowercase form, and a string all lowercase or all uppercase. Internal to fe_age.
#pragma once

#include "platform/SecureWipe.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fe::age {

// Bytes that may be a secret key: wiped whenever their buffer goes back.
using TSecretBytes = std::vector<std::uint8_t, TWipingAllocator<std::uint8_t>>;

struct TBech32 {
    std::string Hrp; // as written (its case kept: age compares it exactly)
    TSecretBytes Data;
};

// Why a string is not Bech32, for messages that say it.
enum class TBech32Error { None, MixedCase, BadCharacter, NoSeparator, BadChecksum, BadPadding };
const char* Bech32ErrorText(TBech32Error Error); // "bad checksum" and the like

// Decodes Text strictly: characters 33..126 only, one case, the separator being the last '1'
// with a non-empty prefix before it and at least the six checksum characters after it, a
// valid checksum, and data whose 5-bit groups fill whole bytes with at most 4 zero bits left.
// Text is not kept anywhere but in wiped memory (it may be an identity).
std::optional<TBech32> Bech32Decode(std::string_view Text, TBech32Error* Why = nullptr);

// Hrp (lowercase, 1 to 83 characters of 33..126) and Data as Bech32, in lowercase or all in
// uppercase.
TSecretString<char> Bech32Encode(std::string_view Hrp, const std::uint8_t* Data, std::size_t Size,
                                 bool Upper);

} // namespace fe::age
