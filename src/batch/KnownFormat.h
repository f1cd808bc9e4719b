// What a listed file holds already, told from its first bytes and its size before an entry
// transforms it: an encryption of a file that is encrypted already is refused (or, among a
// folder's files, skipped), and a decryption skips a folder's files that are plainly not
// encrypted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fe::batch {

enum class TKnownFormat { Plain, Legacy, Age, AgeArmored };

// How many first bytes FindKnownFormat needs to tell every format (the armour may follow
// whitespace).
std::size_t KnownFormatSniffSize();

// Start: the file's first Got bytes (all of them when the file is shorter than
// KnownFormatSniffSize()); FileSize: its whole size.
//
// An age file starts "age-encryption.org/", or its armour's first line after whitespace. A
// file of the program's own format has no marker: it is one whose 8-byte header, read as the
// plain length L, is not negative and agrees with the size exactly (16 bytes a block for
// ceil(L/16) blocks behind the header). Any other file passes that by chance with odds of
// about 2^-60 once it is longer than a block, and never when its first 8 bytes are text (L
// would then claim more than 10^18 bytes). Eight zero bytes are the encryption of an empty
// file and count as one; an empty file (or one shorter than the header) is plain.
TKnownFormat FindKnownFormat(const std::uint8_t* Start, std::size_t Got, std::int64_t FileSize);

// The same of the file at Path, from its first bytes and its size: Plain when it cannot be
// opened or read (the run then says what is wrong with it). For a window's question before a
// run; the run looks at each file again.
TKnownFormat KnownFormatOfFile(const std::string& Path);

// The format's name in the run's messages (Chinese, as the windows show them).
const char* KnownFormatName(TKnownFormat Format);
// The same in fecrypt's language (FE_TR: "age, armoured" in English).
const char* KnownFormatCliName(TKnownFormat Format);

} // namespace fe::batch
