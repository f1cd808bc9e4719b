#include "cipher/FileCipher.h"
#include "TestStreams.h"
#include "platform/PlatformError.h"
#include "stream/FileStream.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <functional>

namespace fe {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

constexpr auto Chunk = static_cast<std::size_t>(StreamChunkSize);
constexpr std::size_t KeyLengths[] = {16, 24, 32}; // by selector

// The key of an ASCII password, built from the rule by hand: n bytes of the UTF-16LE form,
// that is the letters at even offsets and zero bytes between them.
Bytes AsciiKey(const std::string& Password, std::size_t K) {
    Bytes Key(K, 0);
    for (std::size_t I = 0; I < std::min(Password.size(), K); ++I)
        Key[I] = I % 2 == 0 ? static_cast<std::uint8_t>(Password[I / 2]) : 0;
    return Key;
}

Bytes HeaderOf(std::int64_t L) {
    Bytes H(8);
    for (int I = 0; I < 8; ++I)
        H[I] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(L) >> (8 * I));
    return H;
}

Bytes Concat(Bytes A, const Bytes& B) {
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

// The encrypted file format, built with an independent AES from the plain bytes and the key.
Bytes EncryptedByHand(const Bytes& Plain, const Bytes& Key, std::int64_t Header) {
    return Concat(HeaderOf(Header), test::OracleEcb(Key, test::ZeroPadded(Plain), true));
}

template <class E> std::string MessageOf(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const E& Error) {
        return Error.Message();
    } catch (const std::exception& Other) {
        ADD_FAILURE() << "other exception: " << Other.what();
        return {};
    }
    ADD_FAILURE() << "nothing raised";
    return {};
}

TErrorKind KindOf(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const Exception& Error) {
        return Error.Kind();
    }
    ADD_FAILURE() << "nothing raised";
    return TErrorKind::Other;
}

// The absolute, folded form the messages show, and the system's reason for a kind.
std::string Normal(const std::string& Path) {
    return test::Utf8Of(test::PathFromUtf8(Path).lexically_normal());
}
std::string ReasonOf(TErrorKind Kind) {
    return SysErrorMessage(platform::SystemErrorCode(Kind));
}

class FileCipherTest : public test::TempDirTest {};

TEST_F(FileCipherTest, RoundTripMatchesTheFormatBuiltByHand) {
    const std::size_t Lengths[] = {0, 1, 15, 16, 17, 31, 32, 33, Chunk - 1, Chunk, Chunk + 1};
    for (TAesKeySize Selector = 0; Selector <= 2; ++Selector) {
        for (const std::size_t L : Lengths) {
            SCOPED_TRACE(::testing::Message() << "selector " << int(Selector) << ", length " << L);
            const Bytes Plain = test::Pattern(L, static_cast<std::uint8_t>(L));
            WriteFile(PathOf("plain"), Plain);
            AesEncryptFile(PathOf("plain"), PathOf("enc"), u"secret", Selector);
            const Bytes Encrypted = ReadFile(PathOf("enc"));
            ASSERT_EQ(Encrypted.size(), 8 + (L + 15) / 16 * 16);
            EXPECT_EQ(Encrypted, EncryptedByHand(Plain, AsciiKey("secret", KeyLengths[Selector]),
                                                 static_cast<std::int64_t>(L)));
            AesDecryptFile(PathOf("enc"), PathOf("back"), u"secret", Selector);
            EXPECT_EQ(ReadFile(PathOf("back")), Plain);
        }
    }
}

TEST(PasswordToKey, TakesNBytesOfTheUtf16LeForm) {
    struct Case {
        std::u16string Password;
        std::size_t K;
        Bytes Key; // leading bytes; the rest are zero
    } const Cases[] = {
        {u"abc", 16, {0x61, 0x00, 0x62}},
        {u"", 16, {}},
        {u"密码", 16, {0xC6, 0x5B}},              // U+5BC6 U+7801: two units, two bytes
        {u"\U0001F600x", 16, {0x3D, 0xD8, 0x00}}, // a surrogate pair counts two units
        {u"abcdefghijklmnopq",
         16, // 17 units: only the first 8 count
         {'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0, 'f', 0, 'g', 0, 'h', 0}},
        {u"abcdefghijklmnopq",
         32, // 17 bytes: the 9th unit gives its low byte
         {'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0, 'f', 0, 'g', 0, 'h', 0, 'i'}},
        {u"abcdefghijklmnopqrstuvwxyz", 24, {'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0, 'f', 0,
                                             'g', 0, 'h', 0, 'i', 0, 'j', 0, 'k', 0, 'l', 0}},
    };
    for (const Case& C : Cases) {
        Bytes Key(C.K, 0xEE);
        AesPasswordToKey(C.Password, Key.data(), C.K);
        Bytes Expected = C.Key;
        Expected.resize(C.K, 0);
        EXPECT_EQ(Key, Expected) << "password of " << C.Password.size() << " units, K " << C.K;
    }
}

// Passwords that give the same key decrypt each other's files.
TEST_F(FileCipherTest, PasswordsWithTheSameKeyAreInterchangeable) {
    const Bytes Plain = test::Pattern(21);
    WriteFile(PathOf("plain"), Plain);
    struct Case {
        std::u16string Encrypt, Decrypt;
    } const Cases[] = {
        {u"abc", u"abz"},
        {u"abc", u"ab密"},
        {u"0123456789abcdef", u"01234567ZZZZZZZZ"},
        {u"0123456789abcdefXYZ", u"01234567--------???"},
    };
    for (const Case& C : Cases) {
        AesEncryptFile(PathOf("plain"), PathOf("enc"), C.Encrypt, AesKeySize128);
        AesDecryptFile(PathOf("enc"), PathOf("back"), C.Decrypt, AesKeySize128);
        EXPECT_EQ(ReadFile(PathOf("back")), Plain);
    }
}

// Files refused by decryption leave no destination behind, and an existing one unchanged.
TEST_F(FileCipherTest, RefusedFilesLeaveTheDestinationAlone) {
    const Bytes Key = AsciiKey("pw", 16);
    const Bytes Plain17 = test::Pattern(17), Plain32 = test::Pattern(32);
    const Bytes Good17 = EncryptedByHand(Plain17, Key, 17);
    // Files of more than one chunk are checked while streamed, smaller ones in memory.
    const std::int64_t BigLength = StreamChunkSize + 17;
    const Bytes PlainBig = test::Pattern(static_cast<std::size_t>(BigLength));
    const Bytes GoodBig = EncryptedByHand(PlainBig, Key, BigLength);
    Bytes Text(40);
    const std::string Words = "This is a plain text file, not a cipher.";
    std::copy(Words.begin(), Words.end(), Text.begin());
    struct Case {
        const char* Name;
        Bytes File;
        std::u16string Password;
        std::string Message;
        TErrorKind Kind;
    } const Cases[] = {
        {"empty", {}, u"pw", SFileDamaged, TErrorKind::Damaged},
        {"short", {1, 2, 3, 4, 5}, u"pw", SFileDamaged, TErrorKind::Damaged},
        {"seven bytes", {1, 2, 3, 4, 5, 6, 7}, u"pw", SFileDamaged, TErrorKind::Damaged},
        {"ragged", Concat(Good17, {1, 2, 3}), u"pw", SFileDamaged, TErrorKind::Damaged},
        {"header and a part block", Concat(HeaderOf(0), {1, 2, 3}), u"pw", SFileDamaged,
         TErrorKind::Damaged},
        {"header too long", EncryptedByHand(Plain17, Key, 33), u"pw", SFileDamaged,
         TErrorKind::Damaged},
        {"header too short", EncryptedByHand(Plain32, Key, 16), u"pw", SFileDamaged,
         TErrorKind::Damaged},
        {"header zero, one block", EncryptedByHand(Plain17, Key, 0), u"pw", SFileDamaged,
         TErrorKind::Damaged},
        {"header negative", EncryptedByHand(Plain17, Key, -15), u"pw", SFileDamaged,
         TErrorKind::Damaged},
        {"foreign", Text, u"pw", SFileDamaged, TErrorKind::Damaged},
        {"wrong password", Good17, u"qw", SWrongPassword,
         TErrorKind::WrongPassword}, // "px" would give the same key
        {"wrong key size", EncryptedByHand(Plain17, AsciiKey("pw", 32), 17), u"pw", SWrongPassword,
         TErrorKind::WrongPassword},
        {"large, ragged", Concat(GoodBig, {1}), u"pw", SFileDamaged, TErrorKind::Damaged},
        {"large, header too long", EncryptedByHand(PlainBig, Key, BigLength + 16), u"pw",
         SFileDamaged, TErrorKind::Damaged},
        {"large, wrong password", GoodBig, u"qw", SWrongPassword, TErrorKind::WrongPassword},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        WriteFile(PathOf("enc"), C.File);
        fs::remove(PathOf("new"));
        EXPECT_EQ(MessageOf<Exception>(
                      [&] { AesDecryptFile(PathOf("enc"), PathOf("new"), C.Password, 0); }),
                  C.Message);
        EXPECT_EQ(KindOf([&] { AesDecryptFile(PathOf("enc"), PathOf("new"), C.Password, 0); }),
                  C.Kind);
        EXPECT_FALSE(Exists(PathOf("new")));
        WriteFile(PathOf("old"), {9, 9, 9});
        EXPECT_EQ(MessageOf<Exception>(
                      [&] { AesDecryptFile(PathOf("enc"), PathOf("old"), C.Password, 0); }),
                  C.Message);
        EXPECT_EQ(ReadFile(PathOf("old")), (Bytes{9, 9, 9}));
        EXPECT_EQ(ReadFile(PathOf("enc")), C.File);
        // The stream forms refuse it with the same message and write nothing.
        TMemoryStream Source(C.File), Out(Bytes{5});
        EXPECT_EQ(MessageOf<Exception>(
                      [&] { AesCheckEncryptedStream(Source, C.Password, AesKeySize128); }),
                  C.Message);
        Source.SetPosition(0);
        EXPECT_EQ(
            MessageOf<Exception>([&] { AesDecryptStream(Source, Out, C.Password, AesKeySize128); }),
            C.Message);
        EXPECT_EQ(Out.Data(), Bytes{5});
    }
}

// Without a zero fill to check (L a multiple of 16) a wrong password goes unnoticed: the
// format has nothing else to tell it by.
TEST_F(FileCipherTest, WholeBlocksWithAWrongPasswordGiveScrambledBytes) {
    const Bytes Plain = test::Pattern(32);
    const Bytes Cipher = test::OracleEcb(AsciiKey("right", 16), Plain, true);
    WriteFile(PathOf("enc"), Concat(HeaderOf(32), Cipher));
    AesDecryptFile(PathOf("enc"), PathOf("out"), u"wrong", AesKeySize128);
    EXPECT_EQ(ReadFile(PathOf("out")), test::OracleEcb(AsciiKey("wrong", 16), Cipher, false));
}

TEST_F(FileCipherTest, RefusesToWriteOverItsSource) {
    const Bytes Plain = test::Pattern(50);
    fs::create_directory(Dir / "sub");
    WriteFile(PathOf("file"), Plain);
    std::vector<std::string> Spellings = {PathOf("file"), PathOf("sub/../file")};
    std::error_code Ec;
    fs::create_hard_link(Dir / "file", Dir / "hard", Ec);
    if (!Ec)
        Spellings.push_back(PathOf("hard"));
    fs::create_symlink(Dir / "file", Dir / "link", Ec);
    if (!Ec) // Windows allows symbolic links to administrators only
        Spellings.push_back(PathOf("link"));
    for (const std::string& Dest : Spellings) {
        SCOPED_TRACE(Dest);
        const std::string Expected =
            "Cannot create file \"" + Normal(Dest) + "\". " + ReasonOf(TErrorKind::Busy);
        EXPECT_EQ(MessageOf<EFCreateError>([&] { AesEncryptFile(PathOf("file"), Dest, u"pw", 0); }),
                  Expected);
        EXPECT_EQ(ReadFile(PathOf("file")), Plain);
    }
    // The same for decryption, on a valid encrypted file.
    AesEncryptFile(PathOf("file"), PathOf("enc"), u"pw", 0);
    const Bytes Encrypted = ReadFile(PathOf("enc"));
    std::vector<std::string> EncSpellings = {PathOf("enc"), PathOf("sub/../enc")};
    fs::create_symlink(Dir / "enc", Dir / "enc-link", Ec);
    if (!Ec)
        EncSpellings.push_back(PathOf("enc-link"));
    for (const std::string& Dest : EncSpellings) {
        SCOPED_TRACE(Dest);
        EXPECT_THROW(AesDecryptFile(PathOf("enc"), Dest, u"pw", 0), EFCreateError);
        EXPECT_EQ(ReadFile(PathOf("enc")), Encrypted);
    }
}

TEST_F(FileCipherTest, UnopenableSourceOrBadSelectorCreatesNothing) {
    fs::create_directory(Dir / "folder");
    WriteFile(PathOf("plain"), test::Pattern(20));
    AesEncryptFile(PathOf("plain"), PathOf("enc"), u"pw", 0);
    for (const bool Encrypt : {true, false}) {
        SCOPED_TRACE(Encrypt);
        const auto Run = [&](const std::string& Source, TAesKeySize Selector) {
            if (Encrypt)
                AesEncryptFile(Source, PathOf("out"), u"pw", Selector);
            else
                AesDecryptFile(Source, PathOf("out"), u"pw", Selector);
        };
        // A folder: the reason is the system's (POSIX "Is a directory", Windows "Access
        // is denied").
        EXPECT_TRUE(MessageOf<EFOpenError>([&] {
                        Run(PathOf("folder"), 0);
                    }).starts_with("Cannot open file \"" + PathOf("folder") + "\". "));
        EXPECT_EQ(MessageOf<EFOpenError>([&] { Run(PathOf("missing"), 0); }),
                  "Cannot open file \"" + PathOf("missing") + "\". " +
                      ReasonOf(TErrorKind::NotFound));
        EXPECT_EQ(KindOf([&] { Run(PathOf("missing"), 0); }), TErrorKind::NotFound);
        for (const TAesKeySize Bad : {TAesKeySize{3}, TAesKeySize{255}})
            EXPECT_EQ(
                MessageOf<EAESError>([&] { Run(Encrypt ? PathOf("plain") : PathOf("enc"), Bad); }),
                "Invalid key size");
        EXPECT_FALSE(Exists(PathOf("out")));
    }
}

// The stream forms write at the destination's position and size the output from there, so
// that a caller may hand them a stream that already holds something.
TEST(FileCipherStreams, WorkFromTheDestinationsPosition) {
    const Bytes Plain = test::Pattern(21);
    TMemoryStream Source(Plain), Encrypted(Bytes{1, 2, 3});
    Encrypted.SetPosition(3);
    AesEncryptStream(Source, Encrypted, u"k", AesKeySize256);
    const Bytes Expected = EncryptedByHand(Plain, AsciiKey("k", 32), 21);
    EXPECT_EQ(Encrypted.Data(), Concat({1, 2, 3}, Expected));

    TMemoryStream Cipher(Expected), Back(Bytes(100, 7));
    Back.SetPosition(2);
    EXPECT_EQ(AesCheckEncryptedStream(Cipher, u"k", AesKeySize256), 21);
    EXPECT_EQ(Cipher.Position(), 8);
    AesDecryptStream(Cipher, Back, u"k", AesKeySize256);
    EXPECT_EQ(Back.Data(), Concat({7, 7}, Plain));
}

// The header holds the size taken before reading, and exactly that many bytes are
// encrypted, even when the source grows meanwhile; a source that delivers less than its
// size promised raises.
TEST(FileCipherStreams, EncryptsTheSizeTakenAtTheStart) {
    const Bytes Data = test::Pattern(40);
    test::TFaultyStream Growing(Data);
    Growing.ClaimedSize = 20;
    TMemoryStream Out;
    AesEncryptStream(Growing, Out, u"k", AesKeySize128);
    EXPECT_EQ(Out.Data(),
              EncryptedByHand(Bytes(Data.begin(), Data.begin() + 20), AsciiKey("k", 16), 20));

    test::TFaultyStream Shrunk(Data);
    Shrunk.ReadLimit = 30;
    TMemoryStream Out2;
    EXPECT_THROW(AesEncryptStream(Shrunk, Out2, u"k", AesKeySize128), EReadError);
}

// A source that delivers less than its size promises raises "Stream read error", whether it
// is read whole (one chunk at most) or streamed; the whole one before anything is written.
TEST(FileCipherStreams, DecryptionOfASourceThatDeliversLessRaises) {
    for (const std::size_t Length : {std::size_t{40}, Chunk, Chunk + 48}) {
        SCOPED_TRACE(Length);
        const Bytes Plain = test::Pattern(Length);
        test::TFaultyStream Source(
            EncryptedByHand(Plain, AsciiKey("k", 16), static_cast<std::int64_t>(Length)));
        Source.ReadLimit = static_cast<std::int64_t>(8 + Length / 2);
        TMemoryStream Out(Bytes{5});
        EXPECT_THROW(AesDecryptStream(Source, Out, u"k", AesKeySize128), EReadError);
        if (Length <= Chunk) {
            EXPECT_EQ(Out.Data(), Bytes{5});
        }
    }
}

// A source cut short by someone else after its header was checked: the blocks that are gone
// raise "Stream read error" instead of coming back as zero bytes. (A source of one chunk is
// read whole by the check itself, so only a longer one has a moment after the check.)
TEST(FileCipherStreams, DecryptionOfASourceCutAfterTheCheckRaises) {
    // Cut to ShrinkTo bytes at the first look at its size once the header has been read.
    class TCutAfterTheHeader : public TMemoryStream {
    public:
        using TMemoryStream::TMemoryStream;
        std::size_t ShrinkTo = 0;
        std::int64_t Size() override {
            if (!FCut && Position() == 8) {
                FCut = true;
                Data().resize(ShrinkTo);
            }
            return TMemoryStream::Size();
        }

    private:
        bool FCut = false;
    };
    const std::size_t Length = StreamChunkSize + 48;
    const Bytes Plain = test::Pattern(Length);
    TCutAfterTheHeader Source(EncryptedByHand(Plain, AsciiKey("k", 16), Length));
    Source.ShrinkTo = 8 + 32;
    TMemoryStream Out;
    EXPECT_THROW(AesDecryptStream(Source, Out, u"k", AesKeySize128), EReadError);
}

} // namespace
} // namespace fe
