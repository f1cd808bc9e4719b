// Feeds arbitrary bytes to the decryption as an encrypted file.
//
// Input: byte 0 selects the key size (its low two bits; 3 is not a key size and must be
// refused), the rest is the encrypted file. The password is fixed; wrong-password paths are
// reached through the file bytes just as well.
//
// Invariants: the checks alone and the full decryption agree on refusing; a refusal is an
// fe::Exception and nothing else; a decryption that succeeds gives exactly L bytes, and
// encrypting them again gives the input file back byte for byte (the checks passed, so the
// zero fill of the last block was there).
#include "cipher/FileCipher.h"
#include "cipher/FileHeader.h"
#include "stream/MemoryStream.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

const std::u16string Password = u"fuzz";

bool Refused(const std::vector<std::uint8_t>& File, fe::TAesKeySize KeySize,
             std::vector<std::uint8_t>* Plain) {
    try {
        fe::TMemoryStream Source(File);
        if (Plain == nullptr) {
            fe::AesCheckEncryptedStream(Source, Password, KeySize);
        } else {
            fe::TMemoryStream Dest;
            fe::AesDecryptStream(Source, Dest, Password, KeySize);
            *Plain = Dest.Data();
        }
        return false;
    } catch (const fe::Exception&) {
        return true;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (Size == 0)
        return 0;
    const auto KeySize = static_cast<fe::TAesKeySize>(Data[0] & 3);
    const std::vector<std::uint8_t> File(Data + 1, Data + Size);

    std::vector<std::uint8_t> Plain;
    const bool CheckRefused = Refused(File, KeySize, nullptr);
    const bool DecryptRefused = Refused(File, KeySize, &Plain);
    if (CheckRefused != DecryptRefused || (KeySize > fe::AesKeySize256 && !DecryptRefused))
        std::abort();
    if (DecryptRefused)
        return 0;

    fe::TFileHeader Header;
    std::copy_n(File.begin(), Header.size(), Header.begin());
    const std::int64_t Length = fe::DecodeFileHeader(Header);
    if (static_cast<std::int64_t>(Plain.size()) != Length)
        std::abort();

    fe::TMemoryStream PlainStream(Plain), Again;
    fe::AesEncryptStream(PlainStream, Again, Password, KeySize);
    if (Again.Data() != File)
        std::abort();
    return 0;
}
