// X25519 keys and files for them: Bech32 against BIP 173's vectors, X25519 against RFC 7748's,
// the key pair of age's own documentation, and files of our making with their damage.
#include "age/AgeKeys.h"
#include "age/AgeBech32.h"
#include "age/AgeX25519.h"
#include "stream/Exceptions.h"
#include "stream/MemoryStream.h"
#include "support/Pattern.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace fe {
namespace {

using age::Bech32Decode;
using age::TBech32Error;

std::vector<std::uint8_t> Encrypt(const std::vector<std::uint8_t>& Plain,
                                  const std::vector<TAgeRecipient>& Recipients,
                                  bool Armor = false) {
    TMemoryStream Source(Plain);
    TMemoryStream Dest;
    AgeEncryptStream(Source, Dest, Recipients, TAgeWriteOptions{Armor});
    return Dest.Data();
}

// The plain text, or the kind of the failure (with nothing released for a header failure).
struct TOpened {
    std::optional<TErrorKind> Failure;
    std::string Message;
    std::vector<std::uint8_t> Plain;
};

TOpened Decrypt(const std::vector<std::uint8_t>& File,
                const std::vector<TAgeIdentity>& Identities) {
    TMemoryStream Source(File);
    TMemoryStream Dest;
    TOpened Out;
    try {
        AgeDecryptStream(Source, Dest, Identities);
    } catch (const EAESError& E) {
        Out.Failure = E.Kind();
        Out.Message = E.what();
    }
    Out.Plain = Dest.Data();
    return Out;
}

std::string Text(const std::vector<std::uint8_t>& Bytes) {
    return std::string(Bytes.begin(), Bytes.end());
}

std::vector<std::uint8_t> Bytes(const std::string& Text) {
    return std::vector<std::uint8_t>(Text.begin(), Text.end());
}

TEST(AgeBech32, Bip173VectorsAndAgesStrictness) {
    for (const char* Valid :
         {"A12UEL5L", "a12uel5l", "abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw",
          "split1checkupstagehandshakeupstreamerranterredcaperred2y9e3w", "?1ezyfcl",
          "11qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqc824"
          "7j"})
        EXPECT_TRUE(Bech32Decode(Valid)) << Valid;
    const struct {
        const char* Text;
        TBech32Error Why;
    } Invalid[] = {
        {"pzry9x8gf2tvdw0s3jn54khce6mua7l", TBech32Error::NoSeparator},
        {"10a06t8", TBech32Error::NoSeparator},  // empty prefix
        {"li1dgmt3", TBech32Error::NoSeparator}, // checksum too short
        {"x1b4n0q5v", TBech32Error::BadCharacter},
        {"de1lg7wt\xff", TBech32Error::BadCharacter},
        {"A1G7SGD8", TBech32Error::BadChecksum}, // checksum made over the uppercase prefix
        {"A12uEL5L", TBech32Error::MixedCase},
        {"a12uel5m", TBech32Error::BadChecksum},
    };
    for (const auto& Case : Invalid) {
        TBech32Error Why = TBech32Error::None;
        EXPECT_FALSE(Bech32Decode(Case.Text, &Why)) << Case.Text;
        EXPECT_EQ(Why, Case.Why) << Case.Text;
    }
}

TEST(AgeBech32, RoundTripsWithoutALengthLimitAndRefusesBadPadding) {
    // 400 bytes are 640 characters, far beyond BIP 173's 90: age has no such limit.
    for (const std::size_t Size : {0, 1, 31, 32, 33, 400}) {
        const std::vector<std::uint8_t> Data = test::Pattern(Size, static_cast<unsigned>(Size));
        for (const bool Upper : {false, true}) {
            const TSecretString<char> Encoded = age::Bech32Encode("pre-", Data.data(), Size, Upper);
            const auto Decoded = Bech32Decode(Encoded);
            ASSERT_TRUE(Decoded) << Size;
            EXPECT_EQ(Decoded->Hrp, Upper ? "PRE-" : "pre-");
            EXPECT_EQ(std::vector<std::uint8_t>(Decoded->Data.begin(), Decoded->Data.end()), Data);
        }
    }
    // One byte is two groups with two bits of padding. Valid Bech32 (their checksums are
    // right, computed apart from this code) that spells no bytes, or other spellings of 0xff:
    // a padding bit set, a whole group of padding.
    const std::uint8_t Ff = 0xff;
    EXPECT_EQ(age::Bech32Encode("x", &Ff, 1, false), "x1lu7rxnn5");
    TBech32Error Why = TBech32Error::None;
    EXPECT_FALSE(Bech32Decode("x1lar4jxwx", &Why));
    EXPECT_EQ(Why, TBech32Error::BadPadding);
    EXPECT_FALSE(Bech32Decode("x1luq5uuzzc", &Why));
    EXPECT_EQ(Why, TBech32Error::BadPadding);
    // Any one character changed is caught by the checksum.
    const std::string Good = "x1lu7rxnn5";
    for (std::size_t I = 2; I < Good.size(); ++I)
        for (const char C : std::string_view("qpzry9x8gf2tvdw0s3jn54khce6mua7l")) {
            std::string Changed = Good;
            if (Changed[I] == C)
                continue;
            Changed[I] = C;
            EXPECT_FALSE(Bech32Decode(Changed)) << Changed;
        }
}

TEST(AgeX25519, Rfc7748VectorAndAllZeroResults) {
    const auto Key = [](const char* Hex) {
        TAgeKey32 K{};
        for (std::size_t I = 0; I < 32; ++I)
            K[I] = static_cast<std::uint8_t>(std::stoi(std::string(Hex + 2 * I, 2), nullptr, 16));
        return K;
    };
    TAgeKey32 Out{};
    ASSERT_TRUE(age::X25519(Key("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4"),
                            Key("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c"),
                            Out));
    EXPECT_EQ(Out, Key("c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"));
    // RFC 7748 6.1: Alice's public key from her secret.
    age::X25519Base(Key("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"), Out);
    EXPECT_EQ(Out, Key("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
    // Points of small order give zero whatever the scalar: 0, 1, and order 8.
    for (const char* Small : {"0000000000000000000000000000000000000000000000000000000000000000",
                              "0100000000000000000000000000000000000000000000000000000000000000",
                              "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800"})
        EXPECT_FALSE(age::X25519(Out, Key(Small), Out)) << Small;
}

TEST(AgeKeys, TheKeyPairOfAgesDocumentation) {
    const TAgeIdentity Identity = TAgeIdentity::Parse(
        "AGE-SECRET-KEY-1GFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPQ4EGAEX");
    EXPECT_EQ(Identity.Recipient().Text(),
              "age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj");
    EXPECT_EQ(Identity.Text(),
              "AGE-SECRET-KEY-1GFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPQ4EGAEX");
    EXPECT_EQ(
        TAgeRecipient::Parse("age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj"),
        Identity.Recipient());
}

// The message of a refused key, or "(taken)".
template <class TKey> std::string Refusal(const std::string& Text) {
    try {
        (void)TKey::Parse(Text);
    } catch (const EAgeKeyError& E) {
        return E.what();
    }
    return "(taken)";
}

// What is refused, and that the message says what it is (by name for the types not built).
TEST(AgeKeys, RecipientsAndIdentitiesAreParsedStrictly) {
    const std::string Good = "age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj";
    std::string BadChecksum = Good;
    BadChecksum.back() = BadChecksum.back() == 'j' ? 'k' : 'j';
    std::string Mixed = Good;
    Mixed[10] = 'Q';
    const TAgeKey32 Key = TAgeRecipient::Parse(Good).Key();
    const TSecretString<char> WrongPrefix = age::Bech32Encode("agf", Key.data(), Key.size(), false);
    const TSecretString<char> Short = age::Bech32Encode("age", Key.data(), 31, false);
    const struct {
        std::string Text;
        const char* Says;
    } Recipients[] = {
        {BadChecksum, "bad checksum"},
        {Mixed, "mixed"},
        {std::string(WrongPrefix), "not an age recipient"},
        {std::string(Short), "31 bytes"},
        {Good + " ", "a character outside"},
        {"age1pq1" + Good.substr(4), "post-quantum recipients are not supported yet"},
        {"age1tag1qt8lw0ual6avlwmwatk888yqnmdamm7xfd0wak53ut6elz5c4swx2yqdj4e", "tagged"},
        {"age1yubikey1qwt50d05nh5vutpdzmlg5wn80xq5negm4uj9ghv0snvdd3yysf5yw3rhl3t",
         "plugin recipients are not supported yet (age1yubikey1…)"},
        // y = 2, which no point of the curve has.
        {"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIAIAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
         "not a point of the curve"},
        {"ssh-rsa "
         "AAAAB3NzaC1yc2EAAAADAQABAAAAgQDEcVsl3SoA35HCyWzPjjUTMAPrvAYDG1m0fTSf6jDsxMsn4I2KnttlbdyZK"
         "nZeosJEcg3BkcSnPqVJOE7TQw3QPvsjhBbLw5d4QIFWlpjauo9iOtIz8Crs811iE0a/"
         "EOzW4HXmru2gwW4M7nARGa08YGt22pdFh6qRyDPc8yR3/Q== x",
         "an RSA key of 1024 bits is too weak"},
        {"ssh-rsa AAAAC3NzaC1lZDI1NTE5AAAAIHsKLqeplhpW+uObz5dvMgjz1OxfM/XXUB+VHtZ6isGN",
         "the line says ssh-rsa but its key data is of type ssh-ed25519"},
        {"ecdsa-sha2-nistp256 AAAAE2VjZHNh", "SSH keys of type ecdsa-sha2-nistp256 cannot be"},
        {"ssh-ed25519", "no key data after its type"},
        {"ssh-rsa x", "its key data is not base64"},
        {"AGE-SECRET-KEY-1GFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPQ4EGAEX",
         "an identity"},
        {"", "malformed"},
    };
    for (const auto& Case : Recipients)
        EXPECT_NE(Refusal<TAgeRecipient>(Case.Text).find(Case.Says), std::string::npos)
            << Case.Text << ": " << Refusal<TAgeRecipient>(Case.Text);
    const std::string Secret =
        "AGE-SECRET-KEY-1GFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPQ4EGAEX";
    std::string SecretBad = Secret;
    SecretBad.back() = 'Y';
    std::string SecretLower;
    for (const char C : Secret)
        SecretLower += static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    const struct {
        std::string Text;
        const char* Says;
    } Identities[] = {
        {SecretBad, "bad checksum"},
        {SecretLower, "lowercase"},
        {Secret.substr(0, 20) + "Q" + Secret.substr(21), "bad checksum"},
        {Secret.substr(0, 20) + "q" + Secret.substr(21), "mixed"},
        {"AGE-SECRET-KEY-PQ-1HZLGZUPT4ETPKDEV8HSGFDCYZ4E522W0A7PU2LHT8EH9W6YLNC3SW78XKG",
         "post-quantum identities"},
        {"AGE-PLUGIN-YUBIKEY-1QQQQQ", "plugin identities"},
        {Good, "a recipient"},
        {"# created: 2021", "not an age identity"},
    };
    for (const auto& Case : Identities) {
        const std::string Message = Refusal<TAgeIdentity>(Case.Text);
        EXPECT_NE(Message.find(Case.Says), std::string::npos) << Case.Text << ": " << Message;
        // A secret key's text is never repeated in a message.
        EXPECT_EQ(Message.find("GFPYYSJZ"), std::string::npos) << Message;
    }
}

TEST(AgeKeys, EveryIdentityIsTriedOnEveryStanza) {
    const TAgeIdentity A = TAgeIdentity::Generate();
    const TAgeIdentity B = TAgeIdentity::Generate();
    const TAgeIdentity C = TAgeIdentity::Generate();
    const std::vector<std::uint8_t> Plain = test::Pattern(200000, 7);
    for (const bool Armor : {false, true}) {
        const std::vector<std::uint8_t> File =
            Encrypt(Plain, {B.Recipient(), A.Recipient()}, Armor);
        for (const auto& Keys : {std::vector<TAgeIdentity>{A}, {B}, {C, A}, {C, C, B}}) {
            const TOpened Opened = Decrypt(File, Keys);
            EXPECT_FALSE(Opened.Failure) << Opened.Message;
            EXPECT_EQ(Opened.Plain, Plain);
        }
        const TOpened None = Decrypt(File, {C});
        EXPECT_EQ(None.Failure, TErrorKind::NoMatchingKey);
        EXPECT_EQ(None.Message, std::string(SAgeNoMatchingKey) + "（文件的接收者类型：X25519）");
        EXPECT_TRUE(None.Plain.empty());
        EXPECT_EQ(Decrypt(File, {}).Failure, TErrorKind::NoMatchingKey);
    }
}

TEST(AgeKeys, EachFileAndStanzaHasItsOwnKeyAndShare) {
    const TAgeIdentity A = TAgeIdentity::Generate();
    const std::vector<std::uint8_t> Plain = Bytes("hello");
    const std::string One = Text(Encrypt(Plain, {A.Recipient(), A.Recipient()}));
    const std::string Two = Text(Encrypt(Plain, {A.Recipient()}));
    // "age-encryption.org/v1\n-> X25519 SHARE\nBODY\n" twice, then "--- MAC".
    const auto Shares = [](const std::string& File) {
        std::vector<std::string> Out;
        for (std::size_t At = File.find("-> X25519 "); At != std::string::npos;
             At = File.find("-> X25519 ", At + 1))
            Out.push_back(File.substr(At + 10, 43));
        return Out;
    };
    const std::vector<std::string> S1 = Shares(One);
    const std::vector<std::string> S2 = Shares(Two);
    ASSERT_EQ(S1.size(), 2u);
    ASSERT_EQ(S2.size(), 1u);
    EXPECT_NE(S1[0], S1[1]);
    EXPECT_NE(S1[0], S2[0]);
    EXPECT_TRUE(One.starts_with("age-encryption.org/v1\n-> X25519 "));
    // Payload nonces differ too, and so must the file keys (the header MACs, over equal text
    // but for the shares, say nothing; the nonce is the 16 bytes after the MAC line).
    EXPECT_NE(One.substr(One.find("\n--- ") + 49, 16), Two.substr(Two.find("\n--- ") + 49, 16));
}

// A hundred recipients: the header is 10 KiB, and the last one's identity finds its stanza.
TEST(AgeKeys, AHundredRecipients) {
    std::vector<TAgeIdentity> Identities;
    std::vector<TAgeRecipient> Recipients;
    for (int I = 0; I < 100; ++I) {
        Identities.push_back(TAgeIdentity::Generate());
        Recipients.push_back(Identities.back().Recipient());
    }
    const std::vector<std::uint8_t> Plain = test::Pattern(70000, 3);
    const std::vector<std::uint8_t> File = Encrypt(Plain, Recipients);
    const TOpened Opened = Decrypt(File, {Identities.back()});
    EXPECT_FALSE(Opened.Failure) << Opened.Message;
    EXPECT_EQ(Opened.Plain, Plain);
}

// The stanza's own checks: whatever the identity, a malformed X25519 stanza fails the file as
// damaged; a body that merely does not open is not told from a stanza for someone else.
TEST(AgeKeys, DamagedStanzasOfAMatchingIdentity) {
    const TAgeIdentity A = TAgeIdentity::Generate();
    const TAgeIdentity Other = TAgeIdentity::Generate();
    const std::vector<std::uint8_t> Plain = Bytes("a secret");
    const std::string File = Text(Encrypt(Plain, {A.Recipient()}));
    const std::size_t ShareAt = File.find("-> X25519 ") + 10;
    const std::size_t BodyAt = ShareAt + 44;
    ASSERT_EQ(File[BodyAt + 43], '\n');
    const auto Replace = [&File](std::size_t At, std::size_t Size, const std::string& With) {
        std::string Out = File;
        Out.replace(At, Size, With);
        return Bytes(Out);
    };
    std::string FlippedBody = File.substr(BodyAt, 43);
    FlippedBody[10] = FlippedBody[10] == 'A' ? 'B' : 'A';
    const std::size_t MacAt = File.find("\n--- ") + 10;
    // For the identity the stanza is for, and for another one.
    const struct {
        const char* What;
        std::vector<std::uint8_t> File;
        TErrorKind Mine, Others;
    } Cases[] = {
        {"a body changed", Replace(BodyAt, 43, FlippedBody), TErrorKind::NoMatchingKey,
         TErrorKind::NoMatchingKey},
        {"a body of 30 bytes", Replace(BodyAt, 43, File.substr(BodyAt, 40)), TErrorKind::Damaged,
         TErrorKind::Damaged},
        {"a body of 48 bytes",
         Replace(BodyAt, 43, File.substr(BodyAt, 43) + "AAAAAAAAAAAAAAAAAAAAA"),
         TErrorKind::Damaged, TErrorKind::Damaged},
        {"a share of small order", Replace(ShareAt, 43, std::string(43, 'A')), TErrorKind::Damaged,
         TErrorKind::Damaged},
        {"a share of 31 bytes", Replace(ShareAt, 43, File.substr(ShareAt, 40) + "AA"),
         TErrorKind::Damaged, TErrorKind::Damaged},
        {"a share not canonical", Replace(ShareAt + 42, 1, "x"), TErrorKind::Damaged,
         TErrorKind::Damaged},
        {"a third argument", Replace(ShareAt + 43, 0, " extra"), TErrorKind::Damaged,
         TErrorKind::Damaged},
        {"the MAC changed", Replace(MacAt, 1, File[MacAt] == 'A' ? "B" : "A"), TErrorKind::Damaged,
         TErrorKind::NoMatchingKey},
    };
    for (const auto& Case : Cases) {
        const TOpened Mine = Decrypt(Case.File, {A});
        EXPECT_EQ(Mine.Failure, Case.Mine) << Case.What;
        EXPECT_TRUE(Mine.Plain.empty()) << Case.What;
        EXPECT_EQ(Decrypt(Case.File, {Other}).Failure, Case.Others) << Case.What;
    }
}

TEST(AgeKeys, PassphraseFilesAndScryptBesideOthersAreNotOpenedWithIdentities) {
    TMemoryStream Source(Bytes("x"));
    TMemoryStream Passphrase;
    AgeEncryptStream(Source, Passphrase, "pass", TAgeWriteOptions{false, 10});
    const TAgeIdentity A = TAgeIdentity::Generate();
    const TOpened Opened = Decrypt(Passphrase.Data(), {A});
    EXPECT_EQ(Opened.Failure, TErrorKind::InvalidArgument);
    EXPECT_EQ(Opened.Message, SAgePassphraseNotKeys);
    // A file to A with the passphrase's stanza put beside its own: refused, A's stanza or not.
    const std::string Scrypt = Text(Passphrase.Data());
    const std::string StanzaText = Scrypt.substr(
        Scrypt.find("-> scrypt"), Scrypt.find("\n--- ") + 1 - Scrypt.find("-> scrypt"));
    std::string Mixed = Text(Encrypt(Bytes("x"), {A.Recipient()}));
    Mixed.insert(Mixed.find("-> X25519"), StanzaText);
    EXPECT_EQ(Decrypt(Bytes(Mixed), {A}).Failure, TErrorKind::Damaged);
}

// A stream that tells a size and counts what is read of it: a key file beyond the bound must
// be refused before it is read whole; without a size it is read only a little past it.
class TCountingStream : public TStream {
public:
    explicit TCountingStream(std::int64_t Told) : FTold(Told) {}
    std::int64_t Read(void* Buffer, std::int64_t Count) override {
        std::memset(Buffer, '#', static_cast<std::size_t>(Count));
        Taken += Count;
        return Count;
    }
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
    std::int64_t Seek(std::int64_t, TSeekOrigin) override { return 0; }
    void SetSize(std::int64_t) override {}
    std::int64_t Size() override { return FTold; }
    std::int64_t Taken = 0;

private:
    std::int64_t FTold;
};

template <class TRead> std::string KeyFileError(TRead&& Read) {
    try {
        Read();
    } catch (const EAgeKeyError& E) {
        return E.what();
    }
    return "(taken)";
}

TEST(AgeKeyFiles, RecipientsFiles) {
    const std::string RA = TAgeIdentity::Generate().Recipient().Text();
    const std::string RB = TAgeIdentity::Generate().Recipient().Text();
    const auto Read = [](const std::string& Text, std::vector<std::string>& Warnings) {
        TMemoryStream In(Bytes(Text));
        return AgeReadRecipientsFile(In, "keys.txt", Warnings);
    };
    std::vector<std::string> Warnings;
    const std::vector<TAgeRecipient> Two =
        Read("# Alice\n" + RA + "\r\n\n#\n" + RB + "\nssh-dss AAAAB3NzaC1kc3M bob", Warnings);
    ASSERT_EQ(Two.size(), 2u);
    EXPECT_EQ(Two[0].Text(), RA);
    EXPECT_EQ(Two[1].Text(), RB);
    ASSERT_EQ(Warnings.size(), 1u);
    EXPECT_EQ(Warnings[0], "keys.txt: line 6: skipped an SSH key of type ssh-dss, which age cannot "
                           "encrypt to");
    std::string Bad = RB;
    Bad[20] = Bad[20] == 'q' ? 'p' : 'q';
    const struct {
        std::string Text, Error;
    } Cases[] = {
        {RA + "\n" + Bad + "\n", "keys.txt: line 2: malformed recipient: bad checksum"},
        {"# only\n\n", "keys.txt: no recipient in the file"},
        {"", "keys.txt: no recipient in the file"},
        {RA + "\n  \n", "keys.txt: line 2: malformed recipient: a character outside Bech32's"},
        {"\n\nAGE-SECRET-KEY-1GFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPQ4EGAEX\n",
         "keys.txt: line 3: an identity (a secret key) in a recipients file; give its public key"},
        {"age1pq1" + RA.substr(4),
         "keys.txt: line 1: post-quantum recipients are not supported yet "
         "(age1pq1…)"},
        {"# Bob\nssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHsKLqeplhpW+uObz5dvMgjz1OxfM/XXUB+VHtZ6isG! "
         "x",
         "keys.txt: line 2: invalid SSH key: its key data is not base64"},
        {"-----BEGIN OPENSSH PRIVATE KEY-----\n",
         "keys.txt: a private key, not a recipients file; give its public key (for an SSH key, "
         "the .pub file beside it)"},
        {RA + "\n#" + std::string(8192, 'x') + "\n", "keys.txt: line 2: a line longer than 8 KiB"},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(KeyFileError([&] { Read(Case.Text, Warnings); }), Case.Error);
    // The bound itself is taken: a comment of 8 KiB less its "#".
    EXPECT_EQ(Read(RA + "\n#" + std::string(8191, 'x') + "\n", Warnings).size(), 1u);
}

TEST(AgeKeyFiles, IdentitiesFiles) {
    const TAgeIdentity A = TAgeIdentity::Generate();
    const TSecretString<char> SecretText = A.Text();
    const std::string Secret(SecretText.begin(), SecretText.end());
    const std::string Recipient = A.Recipient().Text();
    const auto Read = [](const std::string& Text) {
        TMemoryStream In(Bytes(Text));
        return AgeReadIdentitiesFile(In, "id.txt");
    };
    // As age-keygen writes it.
    const std::vector<TAgeIdentity> One =
        Read("# created: 2026-12-19T17:00:00Z\n# public key: " + Recipient + "\n" + Secret + "\n");
    ASSERT_EQ(One.size(), 1u);
    EXPECT_EQ(One[0].Recipient(), A.Recipient());
    EXPECT_EQ(Read(Secret + "\r\n\r\n" + Secret).size(), 2u);
    const struct {
        std::string Text, Error;
    } Cases[] = {
        {"# nothing\n", "id.txt: no identity in the file"},
        {Secret + "\n" + Recipient + "\n",
         "id.txt: line 2: a recipient (a public key) in an identities file; give the secret key"},
        {"hello\n", "id.txt: line 1: not an age identity (AGE-SECRET-KEY-1…)"},
        {"AGE-SECRET-KEY-PQ-1HZLGZUPT4ETPKDEV8HSGFDCYZ4E522W0A7PU2LHT8EH9W6YLNC3SW78XKG\n",
         "id.txt: line 1: post-quantum identities are not supported yet (AGE-SECRET-KEY-PQ-1…)"},
        {"age-encryption.org/v1\n-> scrypt",
         "id.txt: an encrypted identity file (an age file), which needs its passphrase"},
        {"-----BEGIN AGE ENCRYPTED FILE-----\n",
         "id.txt: an encrypted identity file (an age file), which needs its passphrase"},
        {"-----BEGIN OPENSSH PRIVATE KEY-----\n",
         "id.txt: malformed SSH private key: no end line -----END OPENSSH PRIVATE KEY-----"},
        {"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHsKLqeplhpW+uObz5dvMgjz1OxfM/XXUB+VHtZ6isGN\n",
         "id.txt: line 1: an SSH public key was given where an identity was expected; give the "
         "private key (the file without .pub)"},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(KeyFileError([&] { Read(Case.Text); }), Case.Error);
    // A damaged key names its line and nothing of its text.
    std::string Damaged = Secret;
    Damaged[30] = Damaged[30] == 'Q' ? 'P' : 'Q';
    const std::string Error = KeyFileError([&] { Read("#\n" + Damaged); });
    EXPECT_EQ(Error, "id.txt: line 2: malformed identity: bad checksum");
}

TEST(AgeKeyFiles, FilesBeyond16MiBAreRefusedBeforeTheyAreReadWhole) {
    std::vector<std::string> Warnings;
    TCountingStream Told(AgeKeyFileMaxBytes + 1);
    EXPECT_EQ(KeyFileError([&] { AgeReadRecipientsFile(Told, "big", Warnings); }),
              "big: larger than 16 MiB, too large for a key file");
    EXPECT_EQ(Told.Taken, 0);
    TCountingStream Identities(AgeKeyFileMaxBytes + 1);
    EXPECT_EQ(KeyFileError([&] { AgeReadIdentitiesFile(Identities, "big"); }),
              "big: larger than 16 MiB, too large for a key file");
    EXPECT_EQ(Identities.Taken, 0);
    // One that says it is small and goes on: read only up to the bound and a little more.
    TCountingStream Grows(100);
    EXPECT_EQ(KeyFileError([&] { AgeReadIdentitiesFile(Grows, "grows"); }),
              "grows: larger than 16 MiB, too large for a key file");
    EXPECT_LE(Grows.Taken, AgeKeyFileMaxBytes + 4096);
}

} // namespace
} // namespace fe
