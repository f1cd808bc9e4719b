// The age header: base64 of its own kind (no padding, canonical), the stanzas, the MAC line.
// Internal to fe_age.
#pragma once

#include "age/AgeInput.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fe::age {

// Standard base64 (RFC 4648, 4). Padded or not; decoding is strict: only the alphabet (and
// with Padded the '=' padding, which must then be there), and canonical (the unused bits of
// the last character zero), as age requires.
std::string Base64Encode(const std::uint8_t* Data, std::size_t Size, bool Padded);
std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view Text, bool Padded);

struct TStanza {
    std::vector<std::string> Args; // the type first
    std::vector<std::uint8_t> Body;
};

struct THeader {
    std::vector<TStanza> Stanzas;
    std::string MacInput; // the header's bytes up to and including "---"
    std::array<std::uint8_t, 32> Mac{};
};

// Parses the header from In's start; raises EAESError(SAgeDamaged) on anything that is not a
// header in the exact form (the version line, at least one stanza, the MAC line).
THeader ParseHeader(TInput& In);

// The header's text from its stanzas, up to and including "---" (what the MAC covers).
std::string HeaderMacInput(const std::vector<TStanza>& Stanzas);

} // namespace fe::age
