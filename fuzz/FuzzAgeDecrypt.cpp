// Feeds arbitrary bytes to the age reader, two ways (the low bit of byte 0 chooses).
//
// Raw: the rest is taken as an age file, binary or armoured, and opened with a fixed file key
// (no scrypt, so the header parser, the armour and the MAC check run thousands of times a
// second). Invariant: a refusal is an fe::Exception and nothing else, and nothing is released
// unless the header's MAC checked out, which random bytes never manage. The same bytes go to
// inspect (InspectAge), which must raise nothing, call damaged only a file the reader refuses,
// and give sizes that add up when it calls one sound.
//
// Damage: bytes 1-2 give a plain text's length (up to 5 chunks and a bit, so the chunks run
// on both threads), byte 3-5 where one byte of the file is changed and how, byte 6 whether it
// is armoured; the rest of the input is the plain text's pattern. The plain text is encrypted
// (work factor 1), damaged and opened with the passphrase. Invariants: an undamaged file gives
// its plain text back; a damaged binary file is refused (every byte of one is authenticated),
// with at most the whole chunks before the damage released, and those equal to the plain text.
#include "age/AgeFormat.h"
#include "age/AgeLayout.h"
#include "stream/Exceptions.h"
#include "stream/MemoryStream.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t Chunk = 64 << 10;

struct TOpened {
    bool Refused = false;
    std::vector<std::uint8_t> Released;
};

template <typename TOpen> TOpened Open(const std::vector<std::uint8_t>& File, TOpen OpenWith) {
    TOpened Result;
    fe::TMemoryStream Source(File);
    fe::TMemoryStream Dest;
    try {
        OpenWith(Source, Dest);
    } catch (const fe::Exception&) {
        Result.Refused = true;
    }
    Result.Released = Dest.Data();
    return Result;
}

void Raw(const std::uint8_t* Data, std::size_t Size) {
    const std::vector<std::uint8_t> File(Data, Data + Size);
    const fe::TAgeFileKey Key{};
    const TOpened R = Open(File, [&Key](fe::TStream& Source, fe::TStream& Dest) {
        fe::AgeDecryptStreamWithFileKey(Source, Dest, Key);
    });
    if (!R.Released.empty())
        std::abort();

    if (!fe::IsAgeStart(File.data(), std::min(File.size(), fe::AgeSniffSize)))
        return;
    const bool Armored =
        File.size() < 19 || std::memcmp(File.data(), "age-encryption.org/", 19) != 0;
    fe::TMemoryStream Source(File);
    const fe::TAgeInspection Found = fe::InspectAge(Source, Armored);
    if (Found.Result != fe::TAgeInspectResult::Sound && !R.Refused)
        std::abort();
    if (Found.Result == fe::TAgeInspectResult::Sound &&
        (Found.PlainSize + Found.Chunks * 16 + 16 != Found.PayloadSize ||
         (!Armored && Found.HeaderSize + Found.PayloadSize != static_cast<std::int64_t>(Size)) ||
         (Armored && Found.ArmorSize != static_cast<std::int64_t>(Size))))
        std::abort();
}

void Damage(const std::uint8_t* Data, std::size_t Size) {
    if (Size < 8)
        return;
    const std::size_t Length = (std::size_t{Data[1]} << 8 | Data[2]) * 1321 % (5 * Chunk + 300);
    const std::size_t At = std::size_t{Data[3]} << 16 | std::size_t{Data[4]} << 8 | Data[5];
    const std::uint8_t Flip = Data[6] >> 1;
    const bool Armor = (Data[6] & 1) != 0;
    std::vector<std::uint8_t> Plain(Length);
    for (std::size_t I = 0; I < Length; ++I)
        Plain[I] = static_cast<std::uint8_t>(Data[7 + I % (Size - 7)] + I / (Size - 7));

    fe::TMemoryStream PlainStream(Plain);
    fe::TMemoryStream Sealed;
    fe::TAgeWriteOptions Options;
    Options.Armor = Armor;
    Options.WorkFactor = 1;
    fe::AgeEncryptStream(PlainStream, Sealed, "fuzz", Options);
    std::vector<std::uint8_t> File = Sealed.Data();
    const std::size_t Where = At % File.size();
    File[Where] ^= Flip;

    const TOpened R = Open(File, [](fe::TStream& Source, fe::TStream& Dest) {
        fe::AgeDecryptStream(Source, Dest, "fuzz");
    });
    if (R.Released.size() > Plain.size() ||
        !std::equal(R.Released.begin(), R.Released.end(), Plain.begin()))
        std::abort(); // released something that is not the plain text's start
    if (Flip == 0) {
        if (R.Refused || R.Released != Plain)
            std::abort();
        return;
    }
    if (Armor)
        return; // a changed armour may still decode to the same file (white space around it)
    if (!R.Refused || R.Released.size() % Chunk != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (Size == 0)
        return 0;
    if ((Data[0] & 1) == 0)
        Raw(Data + 1, Size - 1);
    else
        Damage(Data, Size);
    return 0;
}
