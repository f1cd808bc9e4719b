// fecrypt with age keys, on every system: the community vectors for X25519 through an
// identity file, a round trip through fecrypt alone, and the command line's refusals, each
// before any file is touched.
#include "FecryptFixture.h"
#include "FecryptVerify.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace fe::test::cli;

// The testkit's X25519 identity, and its recipient (from age-keygen -y).
const std::string VectorIdentity =
    "AGE-SECRET-KEY-1EGTZVFFV20835NWYV6270LXYVK2VKNX2MMDKWYKLMGR48UAWX40Q2P2LM0";
const std::string VectorRecipient =
    "age1xmwwc06ly3ee5rytxm9mflaz2u56jjj36s0mypdrwsvlul66mv4q47ryef";

class FecryptAgeKeyOptions : public FecryptTest {
protected:
    // A key file outside the folder of the listed files.
    std::string KeyFile(const std::string& Name, const std::string& Content) {
        const std::string Path = FRoot + Separator + Name;
        WriteText(Path, Content);
        return Path;
    }
    std::string Identities() {
        return KeyFile("id.txt", "# created: 2026-12-19T17:00:00Z\n# public key: " +
                                     VectorRecipient + "\n" + VectorIdentity + "\n");
    }
    std::string VectorFile(const std::string& Vector) {
        const std::string Text = ReadText(FE_AGE_TESTKIT "/" + Vector);
        return Text.substr(Text.find("\n\n") + 2);
    }
};

TEST_F(FecryptAgeKeyOptions, TestkitVectorsOpenWithTheirIdentityFile) {
    WriteText(F("x25519"), VectorFile("x25519"));
    WriteText(F("x25519_multiple_recipients"), VectorFile("x25519_multiple_recipients"));
    const std::string Id = Identities();
    const TRun Ok = Run({"decrypt", "-i", Id, F("x25519"), F("x25519_multiple_recipients")});
    EXPECT_EQ(Ok.Exit, 0) << Ok.Err;
    // Both hold the same plain text, whose SHA-256 the vectors give; here it is compared
    // between the two, and its size with the age command's reading of it.
    EXPECT_EQ(ReadText(F(Decrypted + "x25519")),
              ReadText(F(Decrypted + "x25519_multiple_recipients")));
    EXPECT_FALSE(ReadText(F(Decrypted + "x25519")).empty());
    // x25519_no_match is for another identity than the one it names.
    WriteText(F("no_match"), VectorFile("x25519_no_match"));
    const TRun No = Run({"decrypt", "-i", Id, F("no_match")});
    EXPECT_EQ(No.Exit, 1);
    EXPECT_NE(No.Err.find("no identity given opens this file"), std::string::npos) << No.Err;
    EXPECT_FALSE(fe::test::Exists(F(Decrypted + "no_match")));
}

TEST_F(FecryptAgeKeyOptions, RoundTripAndWhatEachFileNeeds) {
    const std::string Plain = SomeBytes(100000, 4);
    WriteText(F("p"), Plain);
    const TRun Enc = Run({"encrypt", "--recipient", VectorRecipient, "--armor", F("p")});
    ASSERT_EQ(Enc.Exit, 0) << Enc.Err;
    EXPECT_EQ(ReadText(F(Encrypted + "p.age")).substr(0, 34), "-----BEGIN AGE ENCRYPTED FILE-----");
    const TRun Dec = Run({"decrypt", "--identity", Identities(), F(Encrypted + "p.age")});
    ASSERT_EQ(Dec.Exit, 0) << Dec.Err;
    EXPECT_EQ(ReadText(F(Decrypted + Encrypted + "p")), Plain);
    // A file keys do not open, and a key file given for a file that needs a password.
    WriteText(F("legacy"), "x");
    ASSERT_EQ(Run({"encrypt", "--password-file", PasswordFile("pw\n"), F("legacy")}).Exit, 0);
    const TRun Legacy = Run({"decrypt", "-i", Identities(), F(Encrypted + "legacy")});
    EXPECT_EQ(Legacy.Exit, 1);
    EXPECT_NE(
        Legacy.Err.find("this file is in FileEncryptor's own format: open it with the password"),
        std::string::npos)
        << Legacy.Err;
}

// verify -i: each file opened as decrypt -i opens it, its own line each, nothing written; a
// file for other keys and one of the program's own format fail as in decrypt.
TEST_F(FecryptAgeKeyOptions, VerifyWithIdentitiesTellsEachFile) {
    WriteText(F("x25519"), VectorFile("x25519"));
    WriteText(F("no_match"), VectorFile("x25519_no_match"));
    WriteText(F("plain"), "x");
    ASSERT_EQ(Run({"encrypt", "--password-file", PasswordFile("pw\n"), F("plain")}).Exit, 0);
    std::string Damaged = VectorFile("x25519");
    Damaged.back() ^= 1; // the last chunk's tag
    WriteText(F("damaged"), Damaged);
    const TFolderState Before = StateOf(FFiles);
    const TRun R = Run({"verify", "-i", Identities(), F("x25519"), F("no_match"),
                        F(Encrypted + "plain"), F("damaged")});
    EXPECT_EQ(R.Exit, 1) << R.Err;
    EXPECT_EQ(VerifyLine(R.Err, F("x25519")), "fecrypt: ok: " + F("x25519") + " (age, intact)");
    EXPECT_NE(VerifyLine(R.Err, F("no_match")).find("no identity given opens this file"),
              std::string::npos)
        << R.Err;
    EXPECT_NE(R.Err.find("fecrypt: hint: the file is for other keys"), std::string::npos) << R.Err;
    EXPECT_NE(VerifyLine(R.Err, F(Encrypted + "plain"))
                  .find("this file is in FileEncryptor's own format: open it with the password"),
              std::string::npos)
        << R.Err;
    EXPECT_TRUE(
        VerifyLine(R.Err, F("damaged")).ends_with("the file is damaged or not an encrypted file"))
        << R.Err;
    EXPECT_NE(R.Err.find("3 of 4 files failed the check"), std::string::npos) << R.Err;
    EXPECT_EQ(StateOf(FFiles), Before);
    // All of them intact: exit 0, and no password was asked (none could be typed here).
    const TRun Ok = Run({"verify", "-q", "--identity", Identities(), F("x25519")});
    EXPECT_EQ(Ok.Exit, 0) << Ok.Err;
    EXPECT_EQ(Ok.Err, "");
}

// Every refusal is a usage error (exit 2) said before anything is asked or written.
TEST_F(FecryptAgeKeyOptions, RefusalsOfTheCommandLine) {
    WriteText(F("p"), "plain");
    const std::string Id = Identities();
    const std::string Empty = KeyFile("empty.txt", "# nobody\n\n");
    const std::string WithIdentity =
        KeyFile("r.txt", VectorRecipient + "\n" + VectorIdentity + "\n");
    const std::string WithRecipient = KeyFile("i.txt", "\n" + VectorRecipient + "\n");
    const std::string Missing = FRoot + Separator + "missing.txt";
    const struct {
        std::vector<std::string> Args;
        std::string Says;
    } Cases[] = {
        {{"encrypt", "--recipient", "age1pq1" + VectorRecipient.substr(4)},
         "post-quantum recipients are not supported yet"},
        {{"encrypt", "--recipient",
          "age1yubikey1qwt50d05nh5vutpdzmlg5wn80xq5negm4uj9ghv0snvdd3yysf5yw3rhl3t"},
         "plugin recipients are not supported yet"},
        {{"encrypt", "--recipient",
          "age1tag1qt8lw0ual6avlwmwatk888yqnmdamm7xfd0wak53ut6elz5c4swx2yqdj4e"},
         "tagged recipients are not supported yet"},
        {{"encrypt", "--recipient",
          "ssh-rsa "
          "AAAAB3NzaC1yc2EAAAADAQABAAAAgQDEcVsl3SoA35HCyWzPjjUTMAPrvAYDG1m0fTSf6jDsxMsn4I2KnttlbdyZ"
          "KnZeosJEcg3BkcSnPqVJOE7TQw3QPvsjhBbLw5d4QIFWlpjauo9iOtIz8Crs811iE0a/"
          "EOzW4HXmru2gwW4M7nARGa08YGt22pdFh6qRyDPc8yR3/Q== x"},
         "an RSA key of 1024 bits is too weak; age needs at least 2048 bits"},
        {{"encrypt", "--recipient", VectorRecipient.substr(0, 60) + "q"}, "bad checksum"},
        {{"encrypt", "--recipient", VectorIdentity}, "--recipient AGE-…: an identity"},
        {{"encrypt", "--recipient", VectorRecipient, "--password-file", PasswordFile("x\n")},
         "a password and recipients cannot be used together"},
        {{"encrypt", "--recipient", VectorRecipient, "--format", "legacy"},
         "recipients need --format age"},
        {{"encrypt", "--recipient", VectorRecipient, "--key-size", "256"},
         "--key-size applies to the legacy format only"},
        {{"decrypt", "--recipient", VectorRecipient}, "apply to encrypt"},
        {{"encrypt", "-i", Id}, "--identity applies to decrypt"},
        {{"encrypt", "--recipients-file", Empty}, Empty + ": no recipient in the file"},
        {{"encrypt", "--recipients-file", WithIdentity},
         WithIdentity + ": line 2: an identity (a secret key) in a recipients file"},
        {{"decrypt", "-i", WithRecipient},
         WithRecipient + ": line 2: a recipient (a public key) in an identities file"},
        {{"decrypt", "-i", Missing}, "missing.txt"},
        {{"encrypt", "--recipients-file", Missing}, "missing.txt"},
        {{"decrypt", "--identity="}, "--identity needs a value"},
        {{"verify", "--recipient", VectorRecipient}, "apply to encrypt; verify takes --identity"},
        {{"verify", "--recipients-file", WithRecipient}, "apply to encrypt"},
        {{"verify", "-i", WithRecipient},
         WithRecipient + ": line 2: a recipient (a public key) in an identities file"},
        // convert opens the old file with its password and gives the age file a passphrase.
        {{"convert", "--recipient", VectorRecipient}, "convert takes passwords"},
        {{"convert", "--recipients-file", WithRecipient}, "convert takes passwords"},
        {{"convert", "-i", Id}, "convert takes passwords"},
        {{"convert", "--identity", Id, "--new-password"}, "convert takes passwords"},
    };
    for (const auto& Case : Cases) {
        std::vector<std::string> Args = Case.Args;
        Args.push_back(F("p"));
        const TRun R = Run(Args);
        EXPECT_EQ(R.Exit, 2) << Case.Says << R.Err;
        EXPECT_NE(R.Err.find(Case.Says), std::string::npos) << R.Err;
        // A secret key is never repeated.
        EXPECT_EQ(R.Err.find(VectorIdentity.substr(20)), std::string::npos) << R.Err;
        EXPECT_EQ(Listing(FFiles), std::set<std::string>{"p"}) << Case.Says;
    }
}

} // namespace
