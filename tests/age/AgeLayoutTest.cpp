// What inspect tells of an age file without its key: the plain text's size from the payload's,
// the parts of files of our making (binary, armoured, through a stream that cannot seek), and
// damage told by the part it is in.
#include "age/AgeLayout.h"
#include "age/AgeKeys.h"
#include "stream/MemoryStream.h"
#include "support/Pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fe {
namespace {

constexpr std::int64_t Sealed = 65536 + 16;

// A pipe: no size, no seek but to where it is.
class TPipeStream : public TStream {
public:
    explicit TPipeStream(const std::vector<std::uint8_t>& Data) : FData(Data) {}
    std::int64_t Read(void* Buffer, std::int64_t Count) override {
        return FData.Read(Buffer, Count);
    }
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
        const std::int64_t Here = FData.Position();
        if ((Origin == TSeekOrigin::Current && Offset == 0) ||
            (Origin == TSeekOrigin::Beginning && Offset == Here))
            return Here;
        throw Exception("a pipe cannot seek");
    }
    void SetSize(std::int64_t) override { throw Exception("a pipe has no size"); }
    std::int64_t Size() override { return -1; }

private:
    TMemoryStream FData;
};

std::vector<std::uint8_t> Encrypt(std::size_t Size, const std::vector<TAgeRecipient>& To,
                                  bool Armor) {
    TMemoryStream Source(test::Pattern(Size));
    TMemoryStream Dest;
    AgeEncryptStream(Source, Dest, To, TAgeWriteOptions{Armor});
    return Dest.Data();
}

TAgeInspection Inspect(const std::vector<std::uint8_t>& File, bool Armored, bool Pipe = false) {
    if (Pipe) {
        TPipeStream Source(File);
        return InspectAge(Source, Armored);
    }
    TMemoryStream Source(File);
    return InspectAge(Source, Armored);
}

TEST(AgeInspect, PlainSizeFollowsFromThePayloadSize) {
    struct TCase {
        std::int64_t Payload;
        bool Sound;
        std::int64_t Chunks, Plain;
    };
    const TCase Cases[] = {
        {0, false, 0, 0},
        {16, false, 0, 0}, // a nonce, no chunk
        {31, false, 0, 0}, // a cut tag
        {32, true, 1, 0},  // the empty file: one chunk of a tag alone
        {33, true, 1, 1},
        {16 + Sealed, true, 1, 65536},   // one full chunk, the last
        {16 + Sealed + 16, false, 0, 0}, // an empty chunk behind a full one
        {16 + Sealed + 15, false, 0, 0}, // a cut tag behind a full one
        {16 + Sealed + 17, true, 2, 65537},
        {16 + 3 * Sealed, true, 3, 3 * 65536},
        {16 + 3 * Sealed + 100, true, 4, 3 * 65536 + 84},
    };
    for (const TCase& Case : Cases) {
        std::int64_t Chunks = -1;
        std::int64_t Plain = -1;
        ASSERT_EQ(AgePlainSizeOf(Case.Payload, Chunks, Plain), Case.Sound) << Case.Payload;
        if (Case.Sound) {
            EXPECT_EQ(Chunks, Case.Chunks) << Case.Payload;
            EXPECT_EQ(Plain, Case.Plain) << Case.Payload;
        }
    }
}

TEST(AgeInspect, FilesOfOurMakingTellTheirPartsInEveryFormAndThroughAPipe) {
    const std::vector<TAgeRecipient> To = {TAgeIdentity::Generate().Recipient(),
                                           TAgeIdentity::Generate().Recipient(),
                                           TAgeIdentity::Generate().Recipient()};
    for (const std::size_t Size : {std::size_t{0}, std::size_t{1}, std::size_t{65535},
                                   std::size_t{65536}, std::size_t{65537}, std::size_t{196613}}) {
        const std::int64_t Chunks =
            Size == 0 ? 1 : (static_cast<std::int64_t>(Size) + 65535) / 65536;
        const std::vector<std::uint8_t> Binary = Encrypt(Size, To, false);
        // The header ends with the MAC line, the first line starting "--- ".
        const std::string Text(Binary.begin(), Binary.end());
        const auto HeaderSize =
            static_cast<std::int64_t>(Text.find('\n', Text.find("\n--- ") + 1) + 1);
        for (const bool Armor : {false, true}) {
            const std::vector<std::uint8_t> File = Armor ? Encrypt(Size, To, true) : Binary;
            for (const bool Pipe : {false, true}) {
                const std::string Label = std::to_string(Size) + (Armor ? " armoured" : " binary") +
                                          (Pipe ? " pipe" : "");
                const TAgeInspection Found = Inspect(File, Armor, Pipe);
                ASSERT_EQ(Found.Result, TAgeInspectResult::Sound) << Label;
                EXPECT_EQ(Found.Armored, Armor) << Label;
                EXPECT_EQ(Found.PlainSize, static_cast<std::int64_t>(Size)) << Label;
                EXPECT_EQ(Found.Chunks, Chunks) << Label;
                EXPECT_EQ(Found.HeaderSize, HeaderSize) << Label;
                EXPECT_EQ(Found.PayloadSize, static_cast<std::int64_t>(Binary.size()) - HeaderSize)
                    << Label;
                EXPECT_EQ(Found.ArmorSize, Armor ? static_cast<std::int64_t>(File.size()) : -1)
                    << Label;
                ASSERT_EQ(Found.Stanzas.size(), 3u) << Label;
                for (const TAgeStanzaInfo& Stanza : Found.Stanzas) {
                    EXPECT_EQ(Stanza.Type, "X25519") << Label;
                    EXPECT_EQ(Stanza.Args.size(), 1u) << Label;
                    EXPECT_EQ(Stanza.BodySize, 32u) << Label;
                }
            }
        }
    }
}

TEST(AgeInspect, DamageIsToldByThePartItIsIn) {
    const std::vector<TAgeRecipient> To = {TAgeIdentity::Generate().Recipient()};
    const std::vector<std::uint8_t> Empty = Encrypt(0, To, false);
    const std::vector<std::uint8_t> Full = Encrypt(65536, To, false);
    const std::vector<std::uint8_t> Armored = Encrypt(65536, To, true);
    const auto Text = [](const std::vector<std::uint8_t>& File) {
        return std::string(File.begin(), File.end());
    };
    const auto Bytes = [](const std::string& Text) {
        return std::vector<std::uint8_t>(Text.begin(), Text.end());
    };
    const auto Replace = [&](const std::vector<std::uint8_t>& File, const std::string& From,
                             const std::string& To) {
        std::string T = Text(File);
        const std::size_t At = T.find(From);
        EXPECT_NE(At, std::string::npos) << From;
        return Bytes(T.replace(At, From.size(), To));
    };
    const auto Grown = [](std::vector<std::uint8_t> File, std::size_t More) {
        File.insert(File.end(), More, 0);
        return File;
    };
    const auto Cut = [](std::vector<std::uint8_t> File, std::size_t Less) {
        File.resize(File.size() - Less);
        return File;
    };
    std::string ArmorBadLine = Text(Armored);
    ArmorBadLine[ArmorBadLine.find('\n') + 5] = '*'; // in the header's part
    std::string ArmorBadEnd = Text(Armored);
    ArmorBadEnd[ArmorBadEnd.rfind("\n-----END") - 3] = '*'; // in the payload's part
    struct TCase {
        const char* What;
        std::vector<std::uint8_t> File;
        bool Armored;
        TAgeInspectResult Result;
    };
    const TCase Cases[] = {
        {"an empty file's payload cut by a byte", Cut(Empty, 1), false,
         TAgeInspectResult::BadPayloadSize},
        {"a byte behind a full last chunk", Grown(Full, 1), false,
         TAgeInspectResult::BadPayloadSize},
        {"an empty chunk behind a full one", Grown(Full, 16), false,
         TAgeInspectResult::BadPayloadSize},
        {"the header alone", Cut(Empty, 32), false, TAgeInspectResult::BadPayloadSize},
        {"a stanza line without its space", Replace(Full, "-> X25519", "->X25519"), false,
         TAgeInspectResult::DamagedHeader},
        {"the MAC line without its space", Replace(Empty, "\n--- ", "\n---"), false,
         TAgeInspectResult::DamagedHeader},
        {"a CRLF version line", Replace(Full, "v1\n", "v1\r\n"), false,
         TAgeInspectResult::DamagedHeader},
        {"version 2", Replace(Full, "/v1\n", "/v2\n"), false, TAgeInspectResult::UnknownVersion},
        {"armour with a bad character in the header's part", Bytes(ArmorBadLine), true,
         TAgeInspectResult::DamagedArmor},
        {"armour with a bad character in the payload's part", Bytes(ArmorBadEnd), true,
         TAgeInspectResult::DamagedArmor},
        {"armour without its end line",
         Bytes(Text(Armored).substr(0, Text(Armored).rfind("-----END"))), true,
         TAgeInspectResult::DamagedArmor},
    };
    for (const TCase& Case : Cases)
        for (const bool Pipe : {false, true})
            EXPECT_EQ(Inspect(Case.File, Case.Armored, Pipe).Result, Case.Result)
                << Case.What << (Pipe ? " (pipe)" : "");
}

} // namespace
} // namespace fe
