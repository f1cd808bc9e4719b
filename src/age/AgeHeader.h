// The age header: base64 of its own kind (no padding, canonical), the stanzas, the MAC line.
// Internal to fe_age.
#pragma once

#include "age/AgeInput.h"

#include <array>
#include <cstddef>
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

// What a header may hold. Its MAC can be checked only once the whole header is read and a
// stanza has given the file key, so until then whatever a file offers as its header is held
// in memory: without bounds, 60 MB of tiny stanzas ("-> a" and an empty body) took 1.2 GB.
// These keep a header's cost to about 3 MiB at worst (its text, and beside it the stanzas'
// arguments and bodies with their bookkeeping), whatever the file holds; a header beyond them
// is refused as damaged. Real headers stay far below them:
// - a stanza of X25519 or scrypt takes some 100 bytes, one of ssh-rsa with a 4096-bit key some
//   700 (a 512-byte body), the post-quantum hybrids (mlkem768x25519, mlkem768p256tag) some
//   1,600 (a 1,500-character key share as an argument), a plugin's a few KiB at most;
// - so a hundred recipients take 10 KiB (X25519) to 160 KiB (post-quantum), or 400 KiB at
//   4 KiB a stanza; the age command writes one stanza a recipient (and perhaps a small grease
//   stanza of no type the reader knows).
inline constexpr std::size_t MaxHeaderBytes = std::size_t{1} << 20; // version line to "---"
// Ten times a hundred recipients. The bytes alone do not bound the count: a stanza of 6 bytes
// ("-> a", an empty body) costs some 150 in memory.
inline constexpr std::size_t MaxStanzas = 1024;
// The known types take one to three arguments; 16 of them, each a string, are still a few
// hundred bytes a stanza.
inline constexpr std::size_t MaxStanzaArgs = 16;
// A wrapped file key is 32 bytes (native types), 512 for ssh-rsa with a 4096-bit key.
inline constexpr std::size_t MaxStanzaBody = std::size_t{64} << 10;

// Parses the header from In's start; raises EAESError(SAgeDamaged) on anything that is not a
// header in the exact form (the version line, at least one stanza, the MAC line) or is beyond
// the bounds above.
THeader ParseHeader(TInput& In);

// The header's text from its stanzas, up to and including "---" (what the MAC covers).
std::string HeaderMacInput(const std::vector<TStanza>& Stanzas);

} // namespace fe::age
