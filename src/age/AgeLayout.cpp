#include "age/AgeLayout.h"

#include "age/AgeArmor.h"
#include "age/AgeFormat.h"
#include "age/AgeHeader.h"
#include "age/AgeInput.h"
#include "stream/Exceptions.h"

#include <algorithm>
#include <memory>
#include <string_view>

namespace fe {

namespace {

constexpr std::int64_t SealedChunk = AgeChunkPlainSize + AgeChunkTagSize;
// The MAC line behind "---": a space, 43 characters of base64 and the line end.
constexpr std::int64_t MacLineTail = 1 + 43 + 1;

// The bytes left in In, read to the end of its data.
std::int64_t CountRest(age::TInput& In) {
    std::int64_t Count = 0;
    std::uint8_t Buffer[16 << 10];
    while (const std::size_t Got = In.Take(Buffer, sizeof Buffer))
        Count += static_cast<std::int64_t>(Got);
    return Count;
}

// The version line's tell: "age-encryption.org/" and a version other than v1 (visible ASCII,
// as the format's later versions would write it) is an age file this reader does not know,
// not a damaged one.
bool IsOtherVersion(age::TInput& In) {
    constexpr std::string_view Prefix = "age-encryption.org/";
    const std::size_t Got = In.Ensure(256);
    const std::string_view Start(reinterpret_cast<const char*>(In.Data()), Got);
    const std::size_t End = Start.find('\n');
    if (End == std::string_view::npos)
        return false;
    std::string_view Version = Start.substr(0, End);
    if (!Version.starts_with(Prefix) || Version == "age-encryption.org/v1")
        return false;
    Version.remove_prefix(Prefix.size());
    return !Version.empty() && std::all_of(Version.begin(), Version.end(),
                                           [](char C) { return C >= 0x21 && C <= 0x7E; });
}

// The armour's reader, telling whether it was the armour that failed: past a failure it may
// read on from the next line, so the header's parser would see damage of its own.
class TArmorWatch : public TStream {
public:
    explicit TArmorWatch(TStream& Source) : FArmor(Source) {}
    bool Failed() const { return FFailed; }
    std::int64_t Read(void* Buffer, std::int64_t Count) override {
        if (FFailed)
            throw EAESError(SAgeDamaged);
        try {
            return FArmor.Read(Buffer, Count);
        } catch (const EAESError&) {
            FFailed = true;
            throw;
        }
    }
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
        return FArmor.Seek(Offset, Origin);
    }
    void SetSize(std::int64_t Size) override { FArmor.SetSize(Size); }

private:
    age::TArmorReader FArmor;
    bool FFailed = false;
};

} // namespace

bool AgePlainSizeOf(std::int64_t PayloadSize, std::int64_t& Chunks, std::int64_t& PlainSize) {
    const std::int64_t Sealed = PayloadSize - AgePayloadNonceSize;
    if (Sealed < AgeChunkTagSize)
        return false;
    const std::int64_t Count = Sealed / SealedChunk + (Sealed % SealedChunk != 0);
    const std::int64_t Last = Sealed - (Count - 1) * SealedChunk;
    // A last chunk of a tag alone may only be the payload's one chunk.
    if (Last < AgeChunkTagSize || (Last == AgeChunkTagSize && Count > 1))
        return false;
    Chunks = Count;
    PlainSize = Sealed - Count * AgeChunkTagSize;
    return true;
}

TAgeInspection InspectAge(TStream& Source, bool Armored) {
    TAgeInspection Found;
    Found.Armored = Armored;
    const std::int64_t SourceSize = Source.Size();
    Source.SetPosition(0);
    std::unique_ptr<TArmorWatch> Armor;
    if (Armored)
        Armor = std::make_unique<TArmorWatch>(Source);
    age::TInput In(Armor ? static_cast<TStream&>(*Armor) : Source, 64 << 10);
    // The armour's text: what the reader took from Source, to its end.
    const auto ArmorText = [&] {
        CountRest(In);
        return Source.Position();
    };
    age::THeader Header;
    try {
        if (IsOtherVersion(In)) {
            Found.Result = TAgeInspectResult::UnknownVersion;
            return Found;
        }
        Header = age::ParseHeader(In);
    } catch (const EAESError&) {
        if (Armor && Armor->Failed()) {
            Found.Result = TAgeInspectResult::DamagedArmor;
            return Found;
        }
        // Inside a sound armour the header is damaged, unless the armour fails further on.
        if (Armor) {
            try {
                Found.ArmorSize = ArmorText();
            } catch (const EAESError&) {
                Found.Result = TAgeInspectResult::DamagedArmor;
            }
        }
        return Found;
    }
    Found.HeaderSize = static_cast<std::int64_t>(Header.MacInput.size()) + MacLineTail;
    for (age::TStanza& Stanza : Header.Stanzas) {
        TAgeStanzaInfo Info;
        Info.Type = std::move(Stanza.Args[0]);
        Info.Args.assign(std::make_move_iterator(Stanza.Args.begin() + 1),
                         std::make_move_iterator(Stanza.Args.end()));
        Info.BodySize = Stanza.Body.size();
        Found.Stanzas.push_back(std::move(Info));
    }
    if (Armor) {
        try {
            Found.PayloadSize = CountRest(In);
            Found.ArmorSize = Source.Position();
        } catch (const EAESError&) {
            Found.Result = TAgeInspectResult::DamagedArmor;
            return Found;
        }
    } else if (SourceSize >= 0) {
        Found.PayloadSize = SourceSize - Found.HeaderSize;
    } else {
        Found.PayloadSize = CountRest(In);
    }
    Found.Result = AgePlainSizeOf(Found.PayloadSize, Found.Chunks, Found.PlainSize)
                       ? TAgeInspectResult::Sound
                       : TAgeInspectResult::BadPayloadSize;
    return Found;
}

} // namespace fe
