// What an age file shows without any key: its form, its header's stanzas and the sizes of its
// parts, for `fecrypt inspect`. Nothing is decrypted and the header's MAC is not checked (that
// takes the file key), so a file said to be sound here may still fail to open: its sizes are
// those it would have, were it whole.
#pragma once

#include "stream/Stream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fe {

// The payload: a 16-byte nonce, then the plain text in chunks of 64 KiB (the last one shorter,
// maybe empty when it is the only one), each sealed with a 16-byte tag.
inline constexpr std::int64_t AgePayloadNonceSize = 16;
inline constexpr std::int64_t AgeChunkPlainSize = 64 << 10;
inline constexpr std::int64_t AgeChunkTagSize = 16;

// The number of chunks and the plain text's size of a payload of PayloadSize bytes (the nonce
// included); false when no age payload has that size (shorter than a nonce and a tag, or a
// last chunk that would be a cut tag or an empty chunk behind others).
bool AgePlainSizeOf(std::int64_t PayloadSize, std::int64_t& Chunks, std::int64_t& PlainSize);

struct TAgeStanzaInfo {
    std::string Type;
    std::vector<std::string> Args; // the arguments after the type, as the header has them
    std::size_t BodySize = 0;      // the body's bytes, decoded
};

enum class TAgeInspectResult {
    Sound,          // the header parses and the payload's size is one an age file can have
    UnknownVersion, // "age-encryption.org/" and a version other than v1
    DamagedHeader,  // the header does not parse, or is beyond the reader's bounds
    DamagedArmor,   // the armour around the file is not strict PEM
    BadPayloadSize, // the header parses, but no age payload has the size behind it
};

struct TAgeInspection {
    TAgeInspectResult Result = TAgeInspectResult::DamagedHeader;
    bool Armored = false;
    std::int64_t ArmorSize = -1;  // an armoured file's own bytes (the text), else -1
    std::int64_t HeaderSize = -1; // the version line to the MAC line's end; -1 when it failed
    std::vector<TAgeStanzaInfo> Stanzas;
    std::int64_t PayloadSize = -1; // the bytes behind the header (binary); -1 when not known
    std::int64_t Chunks = -1;      // when the payload's size is sound
    std::int64_t PlainSize = -1;   // likewise
};

// Reads Source from its start, which is an age file's (IsAgeStart): Armored tells its form.
// A binary file of known size (Size() >= 0) is read up to the end of its header only; an
// armoured one, or one of unknown size (a pipe), is read to its end. Stream errors (a read
// that fails) are raised; what the bytes hold is told in the result.
TAgeInspection InspectAge(TStream& Source, bool Armored);

} // namespace fe
