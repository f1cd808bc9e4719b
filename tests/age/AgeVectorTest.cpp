// The community test vectors for age (testkit/, C2SP CCTV, with their LICENSE), run through
// the age routines. Each vector says what decrypting it must give: the plain text's SHA-256,
// or a failure of a given class, with the hash of whatever plain text was released before it.
// Passphrase vectors go through the passphrase path, vectors with identities through those
// identities (the post-quantum ones refused by name, as a type not built); through the
// passphrase path a file for other recipients must be refused as "passphrase files only" (or
// as damaged when its header does not parse), and every header MAC and payload is also
// checked through the file key each vector carries.
#include "age/AgeFormat.h"
#include "age/AgeLayout.h"
#include "age/AgeKeys.h"
#include "stream/Exceptions.h"
#include "stream/MemoryStream.h"

#include <gcrypt.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>

namespace fe {
namespace {

namespace fs = std::filesystem;

struct TVector {
    std::string Name;
    std::multimap<std::string, std::string> Fields;
    std::vector<std::uint8_t> File;

    std::string Get(const std::string& Key) const {
        const auto It = Fields.find(Key);
        return It == Fields.end() ? std::string() : It->second;
    }
    bool Has(const std::string& Key) const { return Fields.count(Key) > 0; }
};

std::vector<std::uint8_t> Inflate(const std::vector<std::uint8_t>& In) {
    std::vector<std::uint8_t> Out;
    z_stream Z{};
    if (inflateInit(&Z) != Z_OK)
        throw std::runtime_error("inflateInit");
    Z.next_in = const_cast<Bytef*>(In.data());
    Z.avail_in = static_cast<uInt>(In.size());
    std::uint8_t Buffer[1 << 16];
    int Result = Z_OK;
    while (Result != Z_STREAM_END) {
        Z.next_out = Buffer;
        Z.avail_out = sizeof Buffer;
        Result = inflate(&Z, Z_NO_FLUSH);
        if (Result != Z_OK && Result != Z_STREAM_END) {
            inflateEnd(&Z);
            throw std::runtime_error("inflate");
        }
        Out.insert(Out.end(), Buffer, Buffer + (sizeof Buffer - Z.avail_out));
    }
    inflateEnd(&Z);
    return Out;
}

TVector LoadVector(const fs::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    const std::string All((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    const std::size_t Blank = All.find("\n\n");
    if (Blank == std::string::npos)
        throw std::runtime_error("no blank line in " + Path.string());
    TVector V;
    V.Name = Path.filename().string();
    std::istringstream Lines(All.substr(0, Blank + 1));
    for (std::string Line; std::getline(Lines, Line);) {
        const std::size_t Colon = Line.find(": ");
        if (Colon != std::string::npos)
            V.Fields.emplace(Line.substr(0, Colon), Line.substr(Colon + 2));
    }
    V.File.assign(All.begin() + static_cast<std::ptrdiff_t>(Blank + 2), All.end());
    if (V.Get("compressed") == "zlib")
        V.File = Inflate(V.File);
    return V;
}

std::vector<TVector> LoadVectors() {
    std::vector<TVector> All;
    for (const auto& Entry : fs::directory_iterator(FE_AGE_TESTKIT)) {
        const std::string Name = Entry.path().filename().string();
        if (Name == "LICENSE" || Name == "README.md")
            continue;
        All.push_back(LoadVector(Entry.path()));
    }
    std::sort(All.begin(), All.end(),
              [](const TVector& A, const TVector& B) { return A.Name < B.Name; });
    return All;
}

std::string Sha256Hex(const std::vector<std::uint8_t>& Data) {
    std::uint8_t Digest[32];
    gcry_md_hash_buffer(GCRY_MD_SHA256, Digest, Data.data(), Data.size());
    static const char Hex[] = "0123456789abcdef";
    std::string Out;
    for (const std::uint8_t B : Digest) {
        Out += Hex[B >> 4];
        Out += Hex[B & 15];
    }
    return Out;
}

TAgeFileKey ParseFileKey(const std::string& Hex) {
    TAgeFileKey Key{};
    for (std::size_t I = 0; I < Key.size(); ++I)
        Key[I] = static_cast<std::uint8_t>(std::stoi(Hex.substr(2 * I, 2), nullptr, 16));
    return Key;
}

struct TOutcome {
    std::optional<TErrorKind> Failure; // none: success
    std::vector<std::uint8_t> Released;
};

template <class TRun> TOutcome Attempt(const TVector& V, TRun&& Run) {
    TMemoryStream Source(V.File);
    TMemoryStream Dest;
    TOutcome Outcome;
    try {
        Run(Source, Dest);
    } catch (const EAESError& E) {
        Outcome.Failure = E.Kind();
    }
    Outcome.Released = Dest.Data();
    return Outcome;
}

// What was released must be the vector's payload (all of it on success, the part before the
// failure otherwise; nothing when the vector names no payload).
void ExpectReleased(const TVector& V, const TOutcome& Outcome) {
    if (V.Has("payload")) {
        EXPECT_EQ(Sha256Hex(Outcome.Released), V.Get("payload")) << V.Name;
    } else {
        EXPECT_TRUE(Outcome.Released.empty()) << V.Name;
    }
}

bool IsParseFailure(const std::string& Expect) {
    return Expect == "header failure" || Expect == "armor failure";
}

TEST(AgeVectors, PassphraseVectorsGiveTheirPayloadOrTheirFailure) {
    int Count = 0;
    for (const TVector& V : LoadVectors()) {
        if (!V.Has("passphrase") || V.Has("identity"))
            continue;
        ++Count;
        const std::string Expect = V.Get("expect");
        const TOutcome Outcome = Attempt(V, [&](TStream& Source, TStream& Dest) {
            AgeDecryptStream(Source, Dest, V.Get("passphrase"));
        });
        if (Expect == "success") {
            EXPECT_FALSE(Outcome.Failure) << V.Name;
        } else if (Expect == "no match") {
            // A stanza "Scrypt" is not a passphrase stanza: the file has none.
            const bool HasScrypt =
                std::string(V.File.begin(), V.File.end()).find("\n-> scrypt ") != std::string::npos;
            EXPECT_EQ(Outcome.Failure,
                      HasScrypt ? TErrorKind::WrongPassword : TErrorKind::InvalidArgument)
                << V.Name;
        } else {
            EXPECT_EQ(Outcome.Failure, TErrorKind::Damaged) << V.Name << ": " << Expect;
        }
        ExpectReleased(V, Outcome);
    }
    EXPECT_GE(Count, 25);
}

TEST(AgeVectors, IdentityVectorsGiveTheirPayloadOrTheirFailure) {
    int Count = 0;
    int PostQuantum = 0;
    for (const TVector& V : LoadVectors()) {
        if (!V.Has("identity"))
            continue;
        std::vector<TAgeIdentity> Identities;
        bool Refused = false;
        for (auto [It, End] = V.Fields.equal_range("identity"); It != End; ++It) {
            try {
                Identities.push_back(TAgeIdentity::Parse(It->second));
            } catch (const EAgeKeyError& E) {
                // Only the post-quantum type is not built; it must say so by name.
                EXPECT_TRUE(It->second.starts_with("AGE-SECRET-KEY-PQ-1")) << V.Name;
                EXPECT_NE(std::string(E.what()).find("post-quantum"), std::string::npos)
                    << V.Name << ": " << E.what();
                Refused = true;
            }
        }
        if (Refused) {
            ++PostQuantum;
            continue;
        }
        ++Count;
        const std::string Expect = V.Get("expect");
        const TOutcome Outcome = Attempt(
            V, [&](TStream& Source, TStream& Dest) { AgeDecryptStream(Source, Dest, Identities); });
        if (Expect == "success") {
            EXPECT_FALSE(Outcome.Failure) << V.Name;
        } else if (Expect == "no match") {
            EXPECT_EQ(Outcome.Failure, TErrorKind::NoMatchingKey) << V.Name;
        } else {
            EXPECT_EQ(Outcome.Failure, TErrorKind::Damaged) << V.Name << ": " << Expect;
        }
        ExpectReleased(V, Outcome);
    }
    EXPECT_GE(Count, 60);
    EXPECT_GE(PostQuantum, 2);
}

TEST(AgeVectors, OtherRecipientsAreRefusedAsNotPassphraseFiles) {
    int Count = 0;
    for (const TVector& V : LoadVectors()) {
        if (!V.Has("identity"))
            continue;
        ++Count;
        const TOutcome Outcome = Attempt(
            V, [&](TStream& Source, TStream& Dest) { AgeDecryptStream(Source, Dest, "password"); });
        ASSERT_TRUE(Outcome.Failure) << V.Name;
        if (IsParseFailure(V.Get("expect")) && *Outcome.Failure == TErrorKind::Damaged)
            continue; // refused by the parse, before the recipients are looked at
        // A header that parses but whose failure lies in the other recipient's own checks
        // (or none at all) is simply not ours to open.
        if (!IsParseFailure(V.Get("expect")) || V.Name.starts_with("stream_") ||
            V.Name.starts_with("hmac_")) {
            EXPECT_EQ(*Outcome.Failure, TErrorKind::InvalidArgument) << V.Name;
        }
        EXPECT_TRUE(Outcome.Released.empty()) << V.Name;
    }
    EXPECT_GE(Count, 60);
}

TEST(AgeVectors, HeaderMacAndPayloadThroughTheFileKey) {
    int Count = 0;
    for (const TVector& V : LoadVectors()) {
        if (!V.Has("file key") || V.Get("expect") == "no match")
            continue;
        ++Count;
        const std::string Expect = V.Get("expect");
        const TAgeFileKey Key = ParseFileKey(V.Get("file key"));
        const TOutcome Outcome = Attempt(V, [&](TStream& Source, TStream& Dest) {
            AgeDecryptStreamWithFileKey(Source, Dest, Key);
        });
        if (Expect == "success") {
            EXPECT_FALSE(Outcome.Failure) << V.Name;
            ExpectReleased(V, Outcome);
        } else if (Expect == "HMAC failure" || Expect == "payload failure") {
            EXPECT_EQ(Outcome.Failure, TErrorKind::Damaged) << V.Name;
            ExpectReleased(V, Outcome);
        } else if (IsParseFailure(Expect) && V.Has("passphrase") == false &&
                   !V.Name.starts_with("scrypt_")) {
            // Structural failures of the header and the armour (the stanza-specific ones of
            // other recipient types are not seen without their recipient).
            EXPECT_EQ(Outcome.Failure, TErrorKind::Damaged) << V.Name;
            EXPECT_TRUE(Outcome.Released.empty()) << V.Name;
        }
    }
    EXPECT_GE(Count, 80);
}

// inspect, without any key: every vector that opens is told sound, with the plain text's size
// that its decryption (through the file key) gives and sizes that add up to the file's; every
// armour failure is told as one; and no verdict of damage lands on a vector of another class.
TEST(AgeVectors, InspectTellsEachVectorsFormAndSizesWithoutAKey) {
    int Success = 0;
    int HeaderCaught = 0;
    int PayloadCaught = 0;
    for (const TVector& V : LoadVectors()) {
        const std::string Expect = V.Get("expect");
        const bool Armored = V.Get("armored") == "yes";
        TMemoryStream Source(V.File);
        const TAgeInspection Found = InspectAge(Source, Armored);
        EXPECT_EQ(Found.Armored, Armored) << V.Name;
        const auto Size = static_cast<std::int64_t>(V.File.size());
        switch (Found.Result) {
        case TAgeInspectResult::Sound:
            EXPECT_GT(Found.HeaderSize, 0) << V.Name;
            EXPECT_FALSE(Found.Stanzas.empty()) << V.Name;
            if (Armored) {
                EXPECT_EQ(Found.ArmorSize, Size) << V.Name;
            } else {
                EXPECT_EQ(Found.HeaderSize + Found.PayloadSize, Size) << V.Name;
            }
            break;
        // The vectors count an empty armour, and a nonce cut short, as the header's failures.
        case TAgeInspectResult::DamagedArmor:
            EXPECT_TRUE(Expect == "armor failure" || Expect == "header failure") << V.Name;
            break;
        case TAgeInspectResult::DamagedHeader:
        case TAgeInspectResult::UnknownVersion:
            EXPECT_EQ(Expect, "header failure") << V.Name;
            ++HeaderCaught;
            break;
        case TAgeInspectResult::BadPayloadSize:
            EXPECT_TRUE(Expect == "payload failure" || Expect == "header failure") << V.Name;
            ++PayloadCaught;
            break;
        }
        if (Expect == "armor failure") {
            EXPECT_EQ(Found.Result, TAgeInspectResult::DamagedArmor) << V.Name;
        }
        if (Expect != "success")
            continue;
        ++Success;
        ASSERT_TRUE(V.Has("file key")) << V.Name;
        ASSERT_EQ(Found.Result, TAgeInspectResult::Sound) << V.Name;
        const TAgeFileKey Key = ParseFileKey(V.Get("file key"));
        const TOutcome Opened = Attempt(
            V, [&](TStream& In, TStream& Dest) { AgeDecryptStreamWithFileKey(In, Dest, Key); });
        EXPECT_EQ(Found.PlainSize, static_cast<std::int64_t>(Opened.Released.size())) << V.Name;
    }
    EXPECT_GE(Success, 22);
    // What the header's parser refuses alone (the rest of the header failures need a key or
    // the MAC), and the payloads cut short or extended past any chunk's size.
    EXPECT_GE(HeaderCaught, 23);
    EXPECT_GE(PayloadCaught, 8);
}

} // namespace
} // namespace fe
