// The cipher layer's own encryption, in memory: what a run's output must hold byte for byte.
// For the suites of the layers above the cipher (they link it already).
#pragma once

#include "cipher/FileCipher.h"
#include "stream/MemoryStream.h"
#include "support/TestFiles.h"

#include <string>

namespace fe::test {

inline Bytes Encrypted(const Bytes& Plain, const std::u16string& Password,
                       TAesKeySize KeySize = AesKeySize128) {
    TMemoryStream Source(Plain), Dest;
    AesEncryptStream(Source, Dest, Password, KeySize);
    return Dest.Data();
}

} // namespace fe::test
