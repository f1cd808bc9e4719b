// SSH keys as recipients and identities, on every system: the files the age command made for
// the keys of ssh-keygen in ssh/ (see its README.md) open with each form of the key, files to
// several recipients of mixed types open with each, a stanza that names a key and then fails
// is damaged, and key files are parsed strictly.
#include "age/AgeSsh.h"
#include "age/AgeHeader.h"
#include "age/AgeKeys.h"
#include "age/AgeX25519.h"
#include "stream/Exceptions.h"
#include "stream/MemoryStream.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fe {
namespace {

using test::Bytes;

std::string Fixture(const std::string& Name) {
    const Bytes Data = test::ReadFile(FE_AGE_SSH "/" + Name);
    return std::string(Data.begin(), Data.end());
}

std::vector<TAgeIdentity> Identity(const std::string& Text) {
    TMemoryStream In(Bytes(Text.begin(), Text.end()));
    return AgeReadIdentitiesFile(In, "key");
}

TAgeIdentity Key(const std::string& Name) {
    return Identity(Fixture(Name)).at(0);
}

TAgeRecipient Public(const std::string& Name) {
    std::string Line = Fixture(Name);
    return TAgeRecipient::Parse(Line.substr(0, Line.find('\n')));
}

// The refusal of a key file, or "(taken)".
std::string Refusal(const std::string& Text) {
    try {
        Identity(Text);
    } catch (const EAgeKeyError& E) {
        return E.what();
    }
    return "(taken)";
}

struct TOpened {
    std::string Plain, Failure; // the failure's message, empty when it opened
    TErrorKind Kind = TErrorKind::Other;
};

TOpened Open(const std::string& File, const std::vector<TAgeIdentity>& Identities) {
    TMemoryStream Source(Bytes(File.begin(), File.end()));
    TMemoryStream Dest;
    TOpened Out;
    try {
        AgeDecryptStream(Source, Dest, Identities);
    } catch (const EAESError& E) {
        Out.Failure = E.what();
        Out.Kind = E.Kind();
    }
    Out.Plain.assign(Dest.Data().begin(), Dest.Data().end());
    return Out;
}

std::string Encrypt(const std::string& Plain, const std::vector<TAgeRecipient>& Recipients) {
    TMemoryStream Source(Bytes(Plain.begin(), Plain.end()));
    TMemoryStream Dest;
    AgeEncryptStream(Source, Dest, Recipients);
    return std::string(Dest.Data().begin(), Dest.Data().end());
}

// The header's lines (up to "---"), and the file with one of them replaced.
std::vector<std::string> HeaderLines(const std::string& File) {
    std::vector<std::string> Lines;
    std::size_t At = 0;
    do {
        const std::size_t End = File.find('\n', At);
        Lines.push_back(File.substr(At, End - At));
        At = End + 1;
    } while (!Lines.back().starts_with("---") && At < File.size());
    return Lines;
}

std::string WithLine(const std::string& File, std::size_t Index, const std::string& Line) {
    std::size_t At = 0;
    for (std::size_t I = 0; I < Index; ++I)
        At = File.find('\n', At) + 1;
    return File.substr(0, At) + Line + File.substr(File.find('\n', At));
}

TEST(AgeSsh, FilesOfTheAgeCommandOpenWithEveryFormOfTheirKeys) {
    const std::string Plain = Fixture("plain.txt");
    const struct {
        const char* Key;
        const char* File;
        const char* Type;
        const char* Comment;
    } Cases[] = {
        {"ed25519", "by-age.age", "ssh-ed25519", "alice@example"},
        {"ed25519", "by-age-ed25519.age.asc", "ssh-ed25519", "alice@example"},
        {"rsa2048", "by-age.age", "ssh-rsa", "bob@example"},
        {"rsa2048.pem", "by-age.age", "ssh-rsa", ""}, // PEM keeps no comment
    };
    for (const auto& Case : Cases) {
        const TAgeIdentity Id = Key(Case.Key);
        const TOpened Opened = Open(Fixture(Case.File), {Id});
        EXPECT_EQ(Opened.Failure, "") << Case.Key;
        EXPECT_EQ(Opened.Plain, Plain) << Case.Key;
        EXPECT_EQ(Id.Recipient().Type(), Case.Type);
        EXPECT_EQ(Id.Recipient().Comment(), Case.Comment);
        // The .pub file is the same key (whatever its comment).
        const std::string Pub =
            std::string(Case.Key).substr(0, 7) == "ed25519" ? "ed25519.pub" : "rsa2048.pub";
        EXPECT_EQ(Public(Pub), Id.Recipient()) << Case.Key;
    }
    // The Montgomery form of the Ed25519 key, as Python's integers compute (1 + y) / (1 - y).
    EXPECT_EQ(age::Base64Encode(Public("ed25519.pub").Key().data(), 32, false),
              age::Base64Encode(Key("ed25519").Recipient().Key().data(), 32, false));
    const TAgeKey32 U = Public("ed25519.pub").Key();
    std::string Hex;
    for (const std::uint8_t B : U)
        Hex += "0123456789abcdef"[B >> 4], Hex += "0123456789abcdef"[B & 15];
    EXPECT_EQ(Hex, "47492c49c103058d9eae368967a835dd3995821496ddc21e49f2642d4b777822");
    const std::string PubLine = Fixture("ed25519.pub");
    EXPECT_EQ(Public("ed25519.pub").Text(), PubLine.substr(0, PubLine.find('\n')));
    // Neither key of the file: no match, and the message names the file's types.
    const TOpened None = Open(Fixture("by-age.age"), {TAgeIdentity::Generate()});
    EXPECT_EQ(None.Kind, TErrorKind::NoMatchingKey);
    EXPECT_NE(None.Failure.find("ssh-ed25519, ssh-rsa"), std::string::npos) << None.Failure;
}

TEST(AgeSsh, SeveralRecipientsOfMixedTypesEachOpenTheFile) {
    const TAgeIdentity X = TAgeIdentity::Generate();
    const std::string Plain(70000, 'p');
    const std::string File = Encrypt(Plain, {Public("rsa2048.pub"), X.Recipient(),
                                             Public("ed25519.pub"), Public("rsa2048.pub")});
    // One stanza a recipient, with the tags the age command wrote for the same keys.
    const std::vector<std::string> Ours = HeaderLines(File);
    const std::vector<std::string> Theirs = HeaderLines(Fixture("by-age.age"));
    const std::string EdTag = Theirs[1].substr(15, 6), RsaTag = Theirs[3].substr(11, 6);
    ASSERT_EQ(Theirs[3].substr(0, 10), "-> ssh-rsa");
    std::vector<std::string> Stanzas;
    for (const std::string& Line : Ours)
        if (Line.starts_with("-> "))
            Stanzas.push_back(Line.starts_with("-> X25519 ")
                                  ? "-> X25519"
                                  : Line.substr(0, Line.find(' ', Line.find(' ', 3) + 1)));
    EXPECT_EQ(Stanzas,
              (std::vector<std::string>{"-> ssh-rsa " + RsaTag, "-> X25519",
                                        "-> ssh-ed25519 " + EdTag, "-> ssh-rsa " + RsaTag}));
    for (const TAgeIdentity& Id : {X, Key("ed25519"), Key("rsa2048"), Key("rsa2048.pem")}) {
        const TOpened Opened = Open(File, {TAgeIdentity::Generate(), Id});
        EXPECT_EQ(Opened.Failure, "") << Id.Recipient().Type();
        EXPECT_EQ(Opened.Plain, Plain);
    }
}

// A stanza whose tag is the identity's and that does not open is damaged, not "no key"; one
// with another key's tag is skipped.
TEST(AgeSsh, AMatchingStanzaThatFailsIsDamaged) {
    const std::string File = Encrypt("x", {Public("ed25519.pub"), Public("rsa2048.pub")});
    const std::vector<std::string> Lines = HeaderLines(File);
    ASSERT_TRUE(Lines[1].starts_with("-> ssh-ed25519 ") && Lines[3].starts_with("-> ssh-rsa "));
    const auto Flipped = [](std::string Line) {
        Line[0] = Line[0] == 'A' ? 'B' : 'A';
        return Line;
    };
    std::string OtherTag = Lines[1];
    OtherTag[15] = OtherTag[15] == 'A' ? 'B' : 'A';
    const struct {
        std::string File;
        const char* Key;
        TErrorKind Kind;
    } Cases[] = {
        {WithLine(File, 2, Flipped(Lines[2])), "ed25519", TErrorKind::Damaged},
        {WithLine(File, 4, Flipped(Lines[4])), "rsa2048", TErrorKind::Damaged},
        {WithLine(File, 4, Flipped(Lines[4])), "rsa2048.pem", TErrorKind::Damaged},
        {WithLine(File, 1, Lines[1] + " extra"), "ed25519", TErrorKind::Damaged},
        {WithLine(File, 3, Lines[3] + " extra"), "rsa2048", TErrorKind::Damaged},
        {WithLine(File, 1, OtherTag), "ed25519", TErrorKind::NoMatchingKey},
        // The header's MAC covers the other stanzas too.
        {WithLine(File, 2, Flipped(Lines[2])), "rsa2048", TErrorKind::Damaged},
    };
    for (const auto& Case : Cases) {
        const TOpened Opened = Open(Case.File, {Key(Case.Key)});
        EXPECT_EQ(Opened.Kind, Case.Kind) << Case.Key << ": " << Opened.Failure;
        EXPECT_EQ(Opened.Failure == SAgeDamaged, Case.Kind == TErrorKind::Damaged)
            << Opened.Failure;
        EXPECT_EQ(Opened.Plain, "");
    }
}

// An OpenSSH key's container with one part changed, armoured again as ssh-keygen does.
std::string Rearmoured(std::vector<std::uint8_t> Blob) {
    const std::string B64 = age::Base64Encode(Blob.data(), Blob.size(), true);
    std::string Text = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    for (std::size_t I = 0; I < B64.size(); I += 70)
        Text += B64.substr(I, 70) + "\n";
    return Text + "-----END OPENSSH PRIVATE KEY-----\n";
}

TEST(AgeSsh, KeyFilesAreParsedStrictly) {
    const std::string Ed = Fixture("ed25519");
    std::string Body;
    for (std::size_t At = Ed.find('\n') + 1; !Ed.substr(At).starts_with("-----END");) {
        const std::size_t End = Ed.find('\n', At);
        Body += Ed.substr(At, End - At);
        At = End + 1;
    }
    const std::vector<std::uint8_t> Blob = *age::Base64Decode(Body, true);
    ASSERT_EQ(Rearmoured(Blob), Ed);
    // magic 15, "none" twice (8 + 8), no KDF options (4), one key (4), the public key (4 + 51),
    // the private part's length (4): its check numbers at 98 and 102, then its type, its two
    // keys (4 + 32, 4 + 64: the seed first), its comment, its padding to the end.
    const auto Changed = [&Blob](std::size_t At, std::uint8_t Xor) {
        std::vector<std::uint8_t> Out = Blob;
        Out[At] ^= Xor;
        return Rearmoured(Out);
    };
    // The comment one character shorter and a byte of padding in its place: 1 as OpenSSH
    // writes it, or another value.
    const auto Padded = [&Blob](std::uint8_t Pad) {
        std::vector<std::uint8_t> Out = Blob;
        Out[Out.size() - 14] -= 1;
        Out.back() = Pad;
        return Rearmoured(Out);
    };
    EXPECT_EQ(Identity(Padded(1)).at(0).Recipient().Comment(), "alice@exampl");
    std::vector<std::uint8_t> Longer = Blob;
    Longer.push_back(0);
    const std::string Other = Fixture("rsa2048");
    const struct {
        std::string Text;
        const char* Says;
    } Cases[] = {
        {Fixture("ed25519-passphrase"), "protected by a passphrase"},
        {Fixture("ed25519-passphrase"), "ssh-keygen -p"},
        {Fixture("rsa2048-passphrase.pem"), "protected by a passphrase"},
        {Fixture("rsa1024"), "an RSA key of 1024 bits is too weak"},
        {Changed(15 + 4, 'n' ^ 'x'), "protected by a passphrase"}, // cipher "xone"
        {Changed(102, 1), "check numbers differ"},
        {Padded(2), "padding is not 1, 2, 3"},
        {Changed(98 + 8 + 15 + 4 + 32 + 4, 1), "private and public keys do not match"}, // seed
        {Changed(15 + 8 + 8 + 4 + 4 + 4 + 15 + 4 + 5, 1),
         "public and private parts are of different keys"},
        {Rearmoured(Longer), "cut short, or followed by more"},
        {Ed.substr(0, Ed.size() - 10), "no end line"},
        {Ed + "more\n", "text after its end line"},
        {Ed.substr(0, 40) + "!" + Ed.substr(41), "not base64"},
        {"-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n",
         "a key of a kind age cannot use (-----BEGIN PRIVATE KEY-----)"},
        {Other.substr(0, 36) + std::string(17000, 'A'), "larger than 16 KiB"},
    };
    for (const auto& Case : Cases)
        EXPECT_NE(Refusal(Case.Text).find(Case.Says), std::string::npos)
            << Case.Says << ": " << Refusal(Case.Text);
    // A secret never reaches a message: not a line of the key.
    const std::string Said = Refusal(Changed(102, 1));
    EXPECT_EQ(Said.find(Body.substr(100, 20)), std::string::npos) << Said;
    // The same key with CRLF ends, as a Windows editor saves it, is the same key.
    std::string Crlf;
    for (const char C : Ed)
        Crlf += C == '\n' ? std::string("\r\n") : std::string(1, C);
    EXPECT_EQ(Identity(Crlf).at(0).Recipient(), Public("ed25519.pub"));
}

TEST(AgeSsh, RecipientsFilesTakeAuthorizedKeysLines) {
    const std::string Ed = Fixture("ed25519.pub"), Rsa = Fixture("rsa2048.pub");
    const std::string Text = "# team\n" + Ed + "no-pty,command=\"echo a b\" " + Rsa +
                             "from=\"10.0.0.1\" ssh-dss AAAAB3NzaC1kc3M carol\n";
    TMemoryStream In(Bytes(Text.begin(), Text.end()));
    std::vector<std::string> Warnings;
    const std::vector<TAgeRecipient> Read = AgeReadRecipientsFile(In, "keys", Warnings);
    ASSERT_EQ(Read.size(), 2u);
    EXPECT_EQ(Read[0], Public("ed25519.pub"));
    EXPECT_EQ(Read[1], Public("rsa2048.pub"));
    EXPECT_EQ(Read[1].Comment(), "bob@example");
    EXPECT_EQ(Warnings, (std::vector<std::string>{"keys: line 4: skipped an SSH key of type "
                                                  "ssh-dss, which age cannot encrypt to"}));
}

} // namespace
} // namespace fe
