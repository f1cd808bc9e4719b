// The age routines on files of our own making: HKDF-SHA-256 against RFC 5869's vectors, round
// trips over the chunk edges, the passphrase's UTF-8 form, and what damage must be told as.
#include "age/AgeCrypto.h"
#include "age/AgeFormat.h"
#include "age/AgeHeader.h"
#include "stream/Exceptions.h"
#include "stream/MemoryStream.h"
#include "support/Pattern.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace fe {
namespace {

using test::Pattern;

std::vector<std::uint8_t> FromHex(const std::string& Hex) {
    std::vector<std::uint8_t> Out;
    for (std::size_t I = 0; I + 1 < Hex.size(); I += 2)
        Out.push_back(static_cast<std::uint8_t>(std::stoi(Hex.substr(I, 2), nullptr, 16)));
    return Out;
}

// RFC 5869, appendix A, the three SHA-256 cases.
TEST(AgeHkdf, Rfc5869Sha256Vectors) {
    struct TCase {
        std::string Ikm, Salt, Info, Okm;
    };
    std::string LongIkm, LongSalt, LongInfo;
    for (int I = 0x00; I <= 0x4f; ++I)
        LongIkm += "0123456789abcdef"[I >> 4], LongIkm += "0123456789abcdef"[I & 15];
    for (int I = 0x60; I <= 0xaf; ++I)
        LongSalt += "0123456789abcdef"[I >> 4], LongSalt += "0123456789abcdef"[I & 15];
    for (int I = 0xb0; I <= 0xff; ++I)
        LongInfo += "0123456789abcdef"[I >> 4], LongInfo += "0123456789abcdef"[I & 15];
    const TCase Cases[] = {
        {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "000102030405060708090a0b0c",
         "f0f1f2f3f4f5f6f7f8f9",
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {LongIkm, LongSalt, LongInfo,
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c6"
         "5e590e09da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "", "",
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    // Alone, and with the HMAC handle kept from each key to the next (THandleReuse).
    for (const bool Reused : {false, true}) {
        std::optional<age::THandleReuse> Reuse;
        if (Reused)
            Reuse.emplace();
        for (int Round = 0; Round < 2; ++Round)
            for (const TCase& C : Cases) {
                const auto Ikm = FromHex(C.Ikm), Salt = FromHex(C.Salt), Info = FromHex(C.Info),
                           Okm = FromHex(C.Okm);
                std::vector<std::uint8_t> Out(Okm.size());
                AgeHkdfSha256(Ikm.data(), Ikm.size(), Salt.data(), Salt.size(), Info.data(),
                              Info.size(), Out.data(), Out.size());
                EXPECT_EQ(Out, Okm) << C.Okm << (Reused ? " (reused)" : "");
            }
    }
}

// A ChaCha20-Poly1305 handle kept by THandleReuse takes each new key: what it seals is what a
// fresh handle seals, and the other key's tag fails.
TEST(AgeHandleReuse, KeptCipherHandlesTakeEachNewKey) {
    std::uint8_t KeyA[32], KeyB[32];
    for (int I = 0; I < 32; ++I) {
        KeyA[I] = static_cast<std::uint8_t>(I);
        KeyB[I] = static_cast<std::uint8_t>(I + 1);
    }
    const std::uint8_t Nonce[age::AeadNonceSize] = {7};
    const std::vector<std::uint8_t> Plain = Pattern(100);
    const auto SealWith = [&](const std::uint8_t* Key) {
        std::vector<std::uint8_t> Sealed(Plain.size() + age::TagSize);
        age::TAead(Key).Seal(Nonce, Plain.data(), Plain.size(), Sealed.data());
        return Sealed;
    };
    const std::vector<std::uint8_t> FreshA = SealWith(KeyA), FreshB = SealWith(KeyB);
    ASSERT_NE(FreshA, FreshB);
    age::THandleReuse Reuse;
    for (int Round = 0; Round < 3; ++Round) {
        EXPECT_EQ(SealWith(KeyA), FreshA) << Round;
        EXPECT_EQ(SealWith(KeyB), FreshB) << Round;
        std::vector<std::uint8_t> Out(Plain.size());
        EXPECT_FALSE(age::TAead(KeyB).Open(Nonce, FreshA.data(), FreshA.size(), Out.data()));
        EXPECT_TRUE(age::TAead(KeyA).Open(Nonce, FreshA.data(), FreshA.size(), Out.data()));
        EXPECT_EQ(Out, Plain);
        // Two alive at once get handles of their own.
        age::TAead First(KeyA), Second(KeyB);
        EXPECT_TRUE(First.Open(Nonce, FreshA.data(), FreshA.size(), Out.data()));
        EXPECT_TRUE(Second.Open(Nonce, FreshB.data(), FreshB.size(), Out.data()));
    }
}

// A small work factor: the tests are about the format, not scrypt's cost.
constexpr int TestWorkFactor = 10;

std::vector<std::uint8_t> Encrypt(const std::vector<std::uint8_t>& Plain, std::string_view Pass,
                                  bool Armor = false) {
    TMemoryStream Source(Plain), Dest;
    AgeEncryptStream(Source, Dest, Pass, {Armor, TestWorkFactor});
    return Dest.Data();
}

struct TResult {
    std::optional<TErrorKind> Failure;
    std::vector<std::uint8_t> Plain;
};

TResult Decrypt(const std::vector<std::uint8_t>& File, std::string_view Pass) {
    TMemoryStream Source(File), Dest;
    TResult R;
    try {
        AgeDecryptStream(Source, Dest, Pass);
    } catch (const EAESError& E) {
        R.Failure = E.Kind();
    }
    R.Plain = Dest.Data();
    return R;
}

constexpr std::size_t Chunk = 64 << 10;

TEST(AgeFile, RoundTripsOverTheChunkEdges) {
    for (const bool Armor : {false, true}) {
        for (const std::size_t Size :
             {std::size_t{0}, std::size_t{1}, Chunk - 1, Chunk, Chunk + 1, 4 * Chunk, 5 * Chunk,
              5 * Chunk + 17, 8 * Chunk, 8 * Chunk + 1}) {
            const auto Plain = Pattern(Size);
            const auto File = Encrypt(Plain, "correct horse", Armor);
            EXPECT_TRUE(IsAgeStart(File.data(), File.size()));
            const std::size_t Chunks = Size == 0 ? 1 : (Size + Chunk - 1) / Chunk;
            if (!Armor) { // header, nonce, the chunks each with their tag
                EXPECT_GT(File.size(), Size + 16 + 16 * Chunks);
            }
            const TResult R = Decrypt(File, "correct horse");
            EXPECT_FALSE(R.Failure) << Size << (Armor ? " armoured" : "");
            EXPECT_EQ(R.Plain, Plain) << Size << (Armor ? " armoured" : "");
        }
    }
}

TEST(AgeFile, WritesTheHeaderTheAgeCommandWrites) {
    const auto File = Encrypt({}, "x");
    const std::string Text(File.begin(), File.end());
    // "-> scrypt SALT 10", a 43-column body, the MAC line.
    EXPECT_TRUE(Text.starts_with("age-encryption.org/v1\n-> scrypt ")) << Text;
    const std::size_t Line2 = Text.find('\n') + 1;
    const std::string Stanza = Text.substr(Line2, Text.find('\n', Line2) - Line2);
    EXPECT_EQ(Stanza.size(), std::string("-> scrypt ").size() + 22 + 3);
    EXPECT_TRUE(Stanza.ends_with(" 10"));
    const std::size_t Mac = Text.find("\n--- ");
    ASSERT_NE(Mac, std::string::npos);
    EXPECT_EQ(Text.find('\n', Mac + 1) - Mac - 1, 4u + 43u);
    // The default is 18, as the age command writes.
    EXPECT_EQ(TAgeWriteOptions{}.WorkFactor, 18);
}

TEST(AgeFile, ArmourIsStrictPem) {
    const auto File = Encrypt(Pattern(1000), "x", true);
    const std::string Text(File.begin(), File.end());
    EXPECT_TRUE(Text.starts_with("-----BEGIN AGE ENCRYPTED FILE-----\n"));
    EXPECT_TRUE(Text.ends_with("\n-----END AGE ENCRYPTED FILE-----\n"));
    std::size_t Pos = Text.find('\n') + 1;
    std::vector<std::size_t> Widths;
    while (Text.compare(Pos, 5, "-----") != 0) {
        const std::size_t End = Text.find('\n', Pos);
        Widths.push_back(End - Pos);
        Pos = End + 1;
    }
    ASSERT_GE(Widths.size(), 2u);
    for (std::size_t I = 0; I + 1 < Widths.size(); ++I)
        EXPECT_EQ(Widths[I], 64u);
    EXPECT_LE(Widths.back(), 64u);
}

TEST(AgeFile, PassphraseIsItsUtf8AsTyped) {
    // No normalisation: a precomposed and a decomposed "é" are different passphrases.
    EXPECT_EQ(std::string(AgePassphraseUtf8(u"\u00e9").c_str()), "\xc3\xa9");
    EXPECT_EQ(std::string(AgePassphraseUtf8(u"e\u0301").c_str()), "e\xcc\x81");
    EXPECT_EQ(std::string(AgePassphraseUtf8(u"密码").c_str()), "\xe5\xaf\x86\xe7\xa0\x81");
    EXPECT_EQ(std::string(AgePassphraseUtf8(u"\U0001F600").c_str()), "\xf0\x9f\x98\x80");
    const auto File = Encrypt(Pattern(10), AgePassphraseUtf8(u"蓝松晚钟").c_str());
    EXPECT_FALSE(Decrypt(File, "\xe8\x93\x9d\xe6\x9d\xbe\xe6\x99\x9a\xe9\x92\x9f").Failure);
}

// What may happen to a file, and how each must be told. Nothing may be released from any of
// them but the chunks before the damage (the batch run then drops its scratch file).
TEST(AgeFile, DamageIsToldApartFromAWrongPassphrase) {
    const auto Plain = Pattern(3 * Chunk + 100);
    const auto File = Encrypt(Plain, "right");
    const std::string Text(File.begin(), File.end());
    const std::size_t Payload = Text.find("\n--- ") + 1 + 4 + 43 + 1; // the nonce's offset
    const std::size_t FirstChunk = Payload + 16;
    const std::size_t Sealed = Chunk + 16;

    EXPECT_EQ(Decrypt(File, "wrong").Failure, TErrorKind::WrongPassword);
    EXPECT_TRUE(Decrypt(File, "wrong").Plain.empty());

    struct TCase {
        const char* What;
        std::vector<std::uint8_t> File;
        std::size_t ReleasedAtMost;
    };
    const auto Flip = [&](std::size_t At) {
        auto Copy = File;
        Copy[At] ^= 0x01;
        return Copy;
    };
    const auto Cut = [&](std::size_t Size) {
        return std::vector<std::uint8_t>(File.begin(), File.begin() + Size);
    };
    auto Extended = File;
    Extended.push_back(0);
    auto Swapped = File; // the first two chunks exchanged
    std::copy_n(File.begin() + FirstChunk + Sealed, Sealed, Swapped.begin() + FirstChunk);
    std::copy_n(File.begin() + FirstChunk, Sealed, Swapped.begin() + FirstChunk + Sealed);
    auto Header = File;
    Header[Text.find(" 10\n") + 1] = '9'; // the work factor, covered by the MAC
    const TCase Cases[] = {
        {"a byte of the version line", Flip(3), 0},
        {"the work factor", Header, 0},
        {"a byte of the MAC", Flip(Payload - 3), 0},
        {"a byte of the nonce", Flip(Payload + 2), 0},
        {"a byte of the first chunk", Flip(FirstChunk + 5), 0},
        {"a byte of the last chunk", Flip(File.size() - 20), 3 * Chunk},
        {"the last tag's last byte", Flip(File.size() - 1), 3 * Chunk},
        {"cut inside the last chunk", Cut(File.size() - 1), 3 * Chunk},
        {"cut at a chunk edge", Cut(FirstChunk + 3 * Sealed), 3 * Chunk},
        {"cut inside the header", Cut(Payload - 10), 0},
        {"cut behind the nonce", Cut(FirstChunk), 0},
        {"a byte appended", Extended, 3 * Chunk},
        {"two chunks exchanged", Swapped, 0},
    };
    for (const TCase& C : Cases) {
        const TResult R = Decrypt(C.File, "right");
        EXPECT_EQ(R.Failure, TErrorKind::Damaged) << C.What;
        EXPECT_LE(R.Plain.size(), C.ReleasedAtMost) << C.What;
        EXPECT_TRUE(std::equal(R.Plain.begin(), R.Plain.end(), Plain.begin())) << C.What;
    }
}

// A stream that records the room a writer asks for.
class TReservingStream : public TMemoryStream {
public:
    void ExpectEnd(std::int64_t End) override { Reserved.push_back(End); }
    std::vector<std::int64_t> Reserved;
};

// What needs no key is not kept waiting for it: the output's room is asked for while the key
// is derived, so also when the passphrase then turns out wrong (the batch run drops the
// scratch file). Nothing is written before the key opened the header, and the key's failure is
// told before the payload's (a wrong passphrase before a file cut short).
TEST(AgeFile, TheOutputsRoomIsAskedForBeforeTheKeyIsKnown) {
    const auto Plain = Pattern(9 * Chunk + 5); // three reads
    const auto File = Encrypt(Plain, "right");
    const std::string Text(File.begin(), File.end());
    const std::size_t Payload = Text.find("\n--- ") + 1 + 4 + 43 + 1; // the nonce's offset
    const std::size_t Sealed = Chunk + 16;
    const auto Cut = [&](std::size_t Size) {
        return std::vector<std::uint8_t>(File.begin(), File.begin() + Size);
    };
    struct TCase {
        const char* What;
        std::vector<std::uint8_t> File;
        const char* Pass;
        std::optional<TErrorKind> Told;
        std::vector<std::int64_t> Reserved;
    };
    const TCase Cases[] = {
        {"the right passphrase", File, "right", {}, {static_cast<std::int64_t>(Plain.size())}},
        {"a wrong one",
         File,
         "wrong",
         TErrorKind::WrongPassword,
         {static_cast<std::int64_t>(Plain.size())}},
        {"a wrong one, the file cut in its second read",
         Cut(Payload + 16 + 5 * Sealed),
         "wrong",
         TErrorKind::WrongPassword,
         {static_cast<std::int64_t>(5 * Chunk)}},
        {"a wrong one, the file cut inside the nonce",
         Cut(Payload + 8),
         "wrong",
         TErrorKind::WrongPassword,
         {}},
        {"the right one, the file cut inside the nonce",
         Cut(Payload + 8),
         "right",
         TErrorKind::Damaged,
         {}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        TMemoryStream Source(C.File);
        TReservingStream Dest;
        std::optional<TErrorKind> Told;
        try {
            AgeDecryptStream(Source, Dest, C.Pass);
        } catch (const EAESError& E) {
            Told = E.Kind();
        }
        EXPECT_EQ(Told, C.Told);
        EXPECT_EQ(Dest.Reserved, C.Reserved);
        if (C.Told)
            EXPECT_TRUE(Dest.Data().empty());
        else
            EXPECT_EQ(Dest.Data(), Plain);
    }
}

// A file of several reads' worth of chunks, opened on several threads at once: exactly the chunks
// before the damaged one are released, in order, wherever the damage sits among the reads
// (four chunks a read) and whichever thread opened which chunk.
TEST(AgeFile, DamageInALongFileReleasesExactlyTheChunksBeforeIt) {
    const auto Plain = Pattern(10 * Chunk + 7);
    const auto File = Encrypt(Plain, "right");
    const std::string Text(File.begin(), File.end());
    const std::size_t FirstChunk = Text.find("\n--- ") + 1 + 4 + 43 + 1 + 16;
    const std::size_t Sealed = Chunk + 16;
    for (const std::size_t Damaged : {0, 3, 4, 5, 7, 8, 10}) {
        auto Copy = File;
        Copy[FirstChunk + Damaged * Sealed + 9] ^= 0x80;
        const TResult R = Decrypt(Copy, "right");
        EXPECT_EQ(R.Failure, TErrorKind::Damaged) << "chunk " << Damaged;
        EXPECT_EQ(R.Plain.size(), Damaged * Chunk) << "chunk " << Damaged;
        EXPECT_TRUE(std::equal(R.Plain.begin(), R.Plain.end(), Plain.begin())) << Damaged;
    }
    // Cut where a read ends: the last whole chunk opens only as a chunk that is not the last,
    // so it is released (as the age command does) and the file is still refused.
    const std::vector<std::uint8_t> Cut(File.begin(), File.begin() + FirstChunk + 8 * Sealed);
    const TResult R = Decrypt(Cut, "right");
    EXPECT_EQ(R.Failure, TErrorKind::Damaged);
    EXPECT_EQ(R.Plain.size(), 8 * Chunk);
}

TEST(AgeFile, AWorkFactorAbove22IsRefusedBeforeAnyWork) {
    auto File = Encrypt({}, "x");
    std::string Text(File.begin(), File.end());
    const std::size_t At = Text.find(" 10\n");
    Text.replace(At, 4, " 23\n");
    const TResult R = Decrypt(std::vector<std::uint8_t>(Text.begin(), Text.end()), "x");
    EXPECT_EQ(R.Failure, TErrorKind::Damaged);
}

// Headers as the age command writes them for many public-key recipients: the reader takes
// them whole, and then says that it opens passphrase files only (InvalidArgument); a header
// beyond the bounds that no real file reaches is refused as damaged.
TEST(AgeFile, HeadersOfManyRecipientsAreReadUpToTheirBounds) {
    using age::TStanza;
    std::uint8_t Seed = 0;
    const auto B64 = [&Seed](std::size_t Size) {
        const auto Bytes = Pattern(Size, ++Seed);
        return age::Base64Encode(Bytes.data(), Bytes.size(), false);
    };
    const auto Make = [&Seed](std::vector<std::string> Args, std::size_t Body) {
        return TStanza{std::move(Args), Pattern(Body, ++Seed)};
    };
    // One stanza of each kind the age command and its plugins write, at their real sizes.
    const auto Known = [&](std::size_t I) {
        switch (I % 8) {
        case 0:
            return Make({"X25519", B64(32)}, 32);
        case 1:
            return Make({"ssh-ed25519", B64(4), B64(32)}, 32);
        case 2:
            return Make({"ssh-rsa", B64(4)}, 512); // a 4096-bit key
        case 3:
            return Make({"mlkem768x25519", B64(1120)}, 32);
        case 4:
            return Make({"mlkem768p256tag", B64(4), B64(1153)}, 32);
        case 5:
            return Make({"p256tag", B64(4), B64(65)}, 32);
        case 6:
            return Make({"piv-p256", B64(4), B64(33)}, 32); // age-plugin-yubikey
        default:
            return Make({"2<-grease", "3J\\dY", "b~"}, I % 60); // no type the reader knows
        }
    };
    const auto Many = [](std::size_t N, const auto& Each) {
        std::vector<TStanza> Stanzas;
        for (std::size_t I = 0; I < N; ++I)
            Stanzas.push_back(Each(I));
        return Stanzas;
    };
    const auto X25519 = [&](std::size_t) { return Make({"X25519", B64(32)}, 32); };
    // The header's text as large as it may be: stanzas of large bodies, then the rest filled
    // up with stanzas of long arguments.
    std::vector<TStanza> Largest = Many(15, [&](std::size_t) { return Make({"a"}, 48 << 10); });
    for (std::size_t Gap = age::MaxHeaderBytes - age::HeaderMacInput(Largest).size(); Gap > 0;) {
        const std::size_t Line = Gap > 16010 ? 8005 : Gap > 8005 ? Gap / 2 : Gap; // "-> a...\n\n"
        Largest.push_back(Make({std::string(Line - 5, 'a')}, 0));
        Gap -= Line;
    }
    ASSERT_EQ(age::HeaderMacInput(Largest).size(), age::MaxHeaderBytes);
    std::vector<TStanza> TooLarge = Largest;
    TooLarge.back().Args[0] += 'a';

    const std::vector<std::string> MostArgs(age::MaxStanzaArgs, "arg");
    struct TCase {
        const char* What;
        std::vector<TStanza> Stanzas;
        TErrorKind Told;
    };
    const TCase Cases[] = {
        {"100 recipients of the known kinds", Many(100, Known), TErrorKind::InvalidArgument},
        {"100 post-quantum recipients",
         Many(100,
              [&](std::size_t) {
                  return Make({"mlkem768x25519", B64(1120)}, 32);
              }),
         TErrorKind::InvalidArgument},
        {"100 plugin stanzas of 4 KiB bodies",
         Many(100,
              [&](std::size_t) {
                  return Make({"example.com/enigma", B64(16)}, 4096);
              }),
         TErrorKind::InvalidArgument},
        {"the most stanzas", Many(age::MaxStanzas, X25519), TErrorKind::InvalidArgument},
        {"a stanza more", Many(age::MaxStanzas + 1, X25519), TErrorKind::Damaged},
        {"the most arguments", {Make(MostArgs, 32)}, TErrorKind::InvalidArgument},
        {"an argument more",
         {Make(
             [&] {
                 auto Args = MostArgs;
                 Args.push_back("arg");
                 return Args;
             }(),
             32)},
         TErrorKind::Damaged},
        {"the largest body", {Make({"a"}, age::MaxStanzaBody)}, TErrorKind::InvalidArgument},
        {"a body a byte larger", {Make({"a"}, age::MaxStanzaBody + 1)}, TErrorKind::Damaged},
        {"the largest header", Largest, TErrorKind::InvalidArgument},
        {"a header a byte larger", TooLarge, TErrorKind::Damaged},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        const auto Mac = Pattern(32, 99);
        std::string Text = age::HeaderMacInput(C.Stanzas) + " " +
                           age::Base64Encode(Mac.data(), Mac.size(), false) + "\n";
        Text += std::string(16 + 16, 'n'); // a nonce and an empty payload's tag
        const TResult R = Decrypt(std::vector<std::uint8_t>(Text.begin(), Text.end()), "x");
        EXPECT_EQ(R.Failure, C.Told) << Text.size() << " bytes";
        EXPECT_TRUE(R.Plain.empty());
    }
}

TEST(AgeFile, FirstBytesTellTheFormat) {
    const auto Is = [](const std::string& S) {
        return IsAgeStart(reinterpret_cast<const std::uint8_t*>(S.data()), S.size());
    };
    EXPECT_TRUE(Is("age-encryption.org/v1\n-> scrypt"));
    EXPECT_TRUE(Is("-----BEGIN AGE ENCRYPTED FILE-----\nYWdl"));
    EXPECT_TRUE(Is("\r\n \t-----BEGIN AGE ENCRYPTED FILE-----\n"));
    EXPECT_FALSE(Is(std::string("\x10\0\0\0\0\0\0\0", 8) + "0123456789abcdef"));
    EXPECT_FALSE(Is("age-encryption.org"));
    EXPECT_FALSE(Is("-----BEGIN PGP MESSAGE-----\n"));
    EXPECT_FALSE(Is(""));
}

} // namespace
} // namespace fe
