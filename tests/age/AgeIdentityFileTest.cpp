// Encrypted identity files: written and read back, refused with a wrong passphrase or a
// content that is not one, and opened by a run only when a file's stanzas need them. The
// files of the age command itself are opened in tests/cli (FecryptAgeKeyFilesTest.cpp).
#include "age/AgeIdentityFile.h"
#include "stream/Exceptions.h"
#include "stream/MemoryStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fe {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view Text) {
    return std::vector<std::uint8_t>(Text.begin(), Text.end());
}

std::string IdentitiesText(const std::vector<TAgeIdentity>& Identities) {
    std::string Text = "# created: 2026-12-19T17:00:00Z\n";
    for (const TAgeIdentity& Identity : Identities) {
        const TSecretString<char> Secret = Identity.Text();
        Text += "# public key: " + Identity.Recipient().Text() + "\n";
        Text += std::string(Secret.begin(), Secret.end()) + "\n";
    }
    return Text;
}

// An age passphrase file of Plain at a low work factor: the reader takes any that age
// writes, and these tests need many.
std::vector<std::uint8_t> Sealed(std::string_view Plain, std::string_view Passphrase,
                                 bool Armor = false) {
    TMemoryStream Source(Bytes(Plain));
    TMemoryStream Dest;
    TAgeWriteOptions Options;
    Options.Armor = Armor;
    Options.WorkFactor = 10;
    AgeEncryptStream(Source, Dest, Passphrase, Options);
    return Dest.Data();
}

// A passphrase callback that counts its calls and records the names it was called for.
struct TAsked {
    std::string Answer;
    std::vector<std::string> Names;
    TAgeKeyPassphrase Source() {
        return [this](const std::string& Name) {
            Names.push_back(Name);
            return TSecretString<char>(Answer.begin(), Answer.end());
        };
    }
};

std::vector<std::string> RecipientsOf(const std::vector<TAgeIdentity>& Identities) {
    std::vector<std::string> Out;
    for (const TAgeIdentity& Identity : Identities)
        Out.push_back(Identity.Recipient().Text());
    return Out;
}

TEST(AgeIdentityFiles, WrittenAsAgePAndReadBackBinaryAndArmoured) {
    const std::vector<TAgeIdentity> Keys = {TAgeIdentity::Generate(), TAgeIdentity::Generate()};
    const std::string Plain = IdentitiesText(Keys);
    for (const bool Armor : {false, true}) {
        TMemoryStream File;
        AgeWriteEncryptedIdentityFile(File, Plain, "钥匙 pass", Armor);
        const std::string Text(File.Data().begin(), File.Data().end());
        // An scrypt file at age's own work factor, the plain text nowhere in it.
        const std::string Start =
            Armor ? "-----BEGIN AGE ENCRYPTED FILE-----\n" : "age-encryption.org/v1\n-> scrypt ";
        EXPECT_EQ(Text.substr(0, Start.size()), Start);
        if (!Armor) {
            EXPECT_NE(Text.find(" 18\n"), std::string::npos);
        }
        EXPECT_EQ(Text.find("AGE-SECRET-KEY-1"), std::string::npos);
        // Decrypted as any passphrase file, it is the identities file as given.
        File.SetPosition(0);
        TMemoryStream Decrypted;
        AgeDecryptStream(File, Decrypted, "钥匙 pass");
        EXPECT_EQ(std::string(Decrypted.Data().begin(), Decrypted.Data().end()), Plain);
        TAsked Asked{"钥匙 pass", {}};
        File.SetPosition(0);
        EXPECT_EQ(RecipientsOf(AgeReadIdentityFile(File, "key.age", Asked.Source())),
                  RecipientsOf(Keys));
        EXPECT_EQ(Asked.Names, std::vector<std::string>{"key.age"});
    }
}

TEST(AgeIdentityFiles, RefusalsNameTheKeyFile) {
    const TAgeIdentity Key = TAgeIdentity::Generate();
    const std::string Plain = IdentitiesText({Key});
    const std::vector<std::uint8_t> Good = Sealed(Plain, "right");
    // An age file to a public key is no encrypted identity file.
    TMemoryStream ToKey;
    {
        TMemoryStream Source(Bytes(Plain));
        AgeEncryptStream(Source, ToKey, std::vector<TAgeRecipient>{Key.Recipient()});
    }
    std::vector<std::uint8_t> Cut = Good;
    Cut.resize(Cut.size() - 1);
    const struct {
        std::vector<std::uint8_t> File;
        std::string Answer, Error;
    } Cases[] = {
        {Good, "wrong", std::string("key.age: ") + SAgeKeyFileWrongPassphrase},
        {Sealed(Plain, "right", true), "wrong",
         std::string("key.age: ") + SAgeKeyFileWrongPassphrase},
        {Good, "", "key.age: an encrypted identity file, and no passphrase was given for it"},
        {ToKey.Data(), "right",
         "key.age: an age file encrypted to public keys, not with a passphrase: not an "
         "encrypted identity file"},
        {Cut, "right",
         // The library's Chinese damage (the windows') in the English of the program's catalog.
         "key.age: an encrypted identity file that cannot be opened: the file is damaged or not "
         "an encrypted file"},
        {Sealed(std::string(Good.begin(), Good.end()), "right"), "right",
         "key.age: an encrypted identity file whose plain text is encrypted again"},
        // The plain text's own errors, with its line.
        {Sealed("# x\n" + Key.Recipient().Text() + "\n", "right"), "right",
         "key.age: line 2: a recipient (a public key) in an identities file; give the secret "
         "key"},
    };
    for (const auto& Case : Cases) {
        TMemoryStream File(Case.File);
        TAsked Asked{Case.Answer, {}};
        std::string Error = "(taken)";
        try {
            AgeReadIdentityFile(File, "key.age", Asked.Source());
        } catch (const EAgeKeyError& E) {
            Error = E.what();
        }
        EXPECT_EQ(Error, Case.Error);
    }
    // Without a callback an encrypted file is refused, a plain one read.
    TMemoryStream File(Good);
    EXPECT_THROW(AgeReadIdentityFile(File, "key.age", {}), EAgeKeyError);
    TMemoryStream PlainFile(Bytes(Plain));
    EXPECT_EQ(AgeReadIdentityFile(PlainFile, "key.txt", {}).size(), 1u);
}

// A run holds a plain identity and an encrypted file: the passphrase is asked only for the
// first file that needs it, once, and never for a file the plain identity opens.
TEST(AgeIdentityFiles, AnEncryptedFileIsOpenedOnlyWhenAFileNeedsIt) {
    const TAgeIdentity Plain = TAgeIdentity::Generate();
    const TAgeIdentity Locked = TAgeIdentity::Generate();
    const TAgeIdentity Other = TAgeIdentity::Generate();
    TAsked Asked{"right", {}};
    TAgeKeyList Keys;
    {
        TMemoryStream PlainFile(Bytes(IdentitiesText({Plain})));
        AgeAddIdentityFile(PlainFile, "plain.txt", Keys, Asked.Source());
        TMemoryStream LockedFile(Sealed(IdentitiesText({Locked}), "right", true));
        AgeAddIdentityFile(LockedFile, "key.age", Keys, Asked.Source());
    }
    ASSERT_EQ(Keys.Identities.size(), 1u);
    ASSERT_NE(Keys.Locked, nullptr);
    EXPECT_TRUE(Keys.HasIdentities());
    const auto Open = [&](const TAgeRecipient& To) {
        TMemoryStream Source(Bytes("data"));
        TMemoryStream File;
        AgeEncryptStream(Source, File, std::vector<TAgeRecipient>{To});
        File.SetPosition(0);
        TMemoryStream Dest;
        try {
            AgeDecryptStream(File, Dest, Keys.Identities, Keys.Locked.get());
        } catch (const EAESError& E) {
            return std::string(E.what());
        }
        return std::string(Dest.Data().begin(), Dest.Data().end());
    };
    EXPECT_EQ(Open(Plain.Recipient()), "data");
    EXPECT_TRUE(Asked.Names.empty());
    EXPECT_EQ(Open(Locked.Recipient()), "data");
    EXPECT_EQ(Open(Locked.Recipient()), "data");
    EXPECT_EQ(Open(Other.Recipient()).substr(0, std::string(SAgeNoMatchingKey).size()),
              SAgeNoMatchingKey);
    EXPECT_EQ(Asked.Names, std::vector<std::string>{"key.age"});
}

TEST(AgeIdentityFiles, AFailedOpeningKeepsTheFileLockedAndIsAskedAgain) {
    const TAgeIdentity Locked = TAgeIdentity::Generate();
    TAsked Asked{"wrong", {}};
    TAgeLockedIdentities Files(Asked.Source());
    const std::vector<std::uint8_t> Sealed1 = Sealed(IdentitiesText({Locked}), "right");
    Files.Add("key.age", TSecretString<char>(Sealed1.begin(), Sealed1.end()));
    const auto Matches = [&](const std::vector<TAgeIdentity>& Ids) {
        return Ids.size() == 1 && Ids[0].Recipient() == Locked.Recipient();
    };
    EXPECT_THROW(Files.Try(Matches), EAgeKeyError);
    Asked.Answer = "right";
    EXPECT_TRUE(Files.Try(Matches));
    EXPECT_FALSE(Files.Try([](const std::vector<TAgeIdentity>&) { return false; }));
    EXPECT_EQ(Asked.Names.size(), 2u);
}

} // namespace
} // namespace fe
