// Round trips with SSH keys between fecrypt and the age command (Debian's age 1.1.1), both
// ways, with keys that ssh-keygen makes at run time: Ed25519, RSA of 2048 and 4096 bits in
// OpenSSH's format and in PEM; a file to recipients of mixed types opens in age with each;
// keys with a passphrase and an RSA key of 1024 bits are refused before anything is written.
#include "FecryptFixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace fe::test::cli;

const std::string AgeCommand = "/usr/bin/age";
const std::string AgeKeygen = "/usr/bin/age-keygen";
const std::string SshKeygen = "/usr/bin/ssh-keygen";

class FecryptAgeSsh : public FecryptTest {
protected:
    // A new key outside the folder of the listed files, its public half in Path + ".pub".
    std::string SshKey(const std::string& Name, const std::vector<std::string>& Kind,
                       const std::string& Passphrase = "") {
        const std::string Path = FRoot + Separator + Name;
        std::vector<std::string> Args{"-q", "-N", Passphrase, "-C", Name + "@test", "-f", Path};
        Args.insert(Args.begin(), Kind.begin(), Kind.end());
        const TRun Made = fe::test::RunProgram(SshKeygen, Args);
        EXPECT_EQ(Made.Exit, 0) << Made.Err;
        return Path;
    }
    TRun Age(const std::vector<std::string>& Args) {
        return fe::test::RunProgram(AgeCommand, Args);
    }
};

TEST_F(FecryptAgeSsh, RoundTripsWithTheAgeCommandForEveryKind) {
    const struct {
        const char* Name;
        std::vector<std::string> Kind;
    } Keys[] = {
        {"ed25519", {"-t", "ed25519"}},
        {"rsa2048", {"-t", "rsa", "-b", "2048"}},
        {"rsa4096", {"-t", "rsa", "-b", "4096"}},
        {"rsa2048-pem", {"-t", "rsa", "-b", "2048", "-m", "PEM"}},
        {"rsa4096-pem", {"-t", "rsa", "-b", "4096", "-m", "PEM"}},
    };
    const std::string Plain = SomeBytes(100001, 9);
    for (const auto& K : Keys) {
        const std::string Key = SshKey(K.Name, K.Kind);
        const std::string Name = K.Name;
        WriteText(F(Name), Plain);
        // fecrypt to the .pub file, age opens it with the private key.
        const TRun Enc = Run({"encrypt", "--recipients-file", Key + ".pub", F(Name)});
        ASSERT_EQ(Enc.Exit, 0) << Name << Enc.Err;
        const TRun Dec =
            Age({"-d", "-i", Key, "-o", F(Name + ".out"), F(Encrypted + Name + ".age")});
        EXPECT_EQ(Dec.Exit, 0) << Name << Dec.Err;
        EXPECT_EQ(ReadText(F(Name + ".out")), Plain) << Name;
        // age to the .pub file (armoured), fecrypt opens it with the private key.
        ASSERT_EQ(Age({"-a", "-R", Key + ".pub", "-o", F(Name + ".asc"), F(Name)}).Exit, 0);
        const TRun Back = Run({"decrypt", "-i", Key, F(Name + ".asc")});
        EXPECT_EQ(Back.Exit, 0) << Name << Back.Err;
        EXPECT_EQ(ReadText(F(Decrypted + Name + ".asc")), Plain) << Name;
    }
}

TEST_F(FecryptAgeSsh, RecipientsOfMixedTypesInOneFile) {
    const std::string Ed = SshKey("ed", {"-t", "ed25519"});
    const std::string Rsa = SshKey("rsa", {"-t", "rsa", "-b", "2048"});
    const std::string X = FRoot + Separator + "x.txt";
    ASSERT_EQ(fe::test::RunProgram(AgeKeygen, {"-o", X}).Exit, 0);
    const TRun XPublic = fe::test::RunProgram(AgeKeygen, {"-y", X});
    const std::string XRecipient = XPublic.Out.substr(0, XPublic.Out.find('\n'));
    // An X25519 key and the Ed25519 line on the command line, the RSA key from a file.
    const std::string EdLine = ReadText(Ed + ".pub");
    WriteText(F("p"), "several keys");
    const TRun Enc =
        Run({"encrypt", "--recipient", XRecipient, "--recipient",
             EdLine.substr(0, EdLine.find('\n')), "--recipients-file", Rsa + ".pub", F("p")});
    ASSERT_EQ(Enc.Exit, 0) << Enc.Err;
    ASSERT_EQ(
        Age({"-r", XRecipient, "-R", Ed + ".pub", "-R", Rsa + ".pub", "-o", F("by-age"), F("p")})
            .Exit,
        0);
    for (const std::string& Id : {X, Ed, Rsa}) {
        const TRun Dec = Age({"-d", "-i", Id, F(Encrypted + "p.age")});
        EXPECT_EQ(Dec.Exit, 0) << Id << Dec.Err;
        EXPECT_EQ(Dec.Out, "several keys") << Id;
        const TRun Back = Run({"decrypt", "--overwrite", "-i", Id, F("by-age")});
        EXPECT_EQ(Back.Exit, 0) << Id << Back.Err;
        EXPECT_EQ(ReadText(F("by-age")), "several keys") << Id;
        ASSERT_EQ(Age({"-r", XRecipient, "-R", Ed + ".pub", "-R", Rsa + ".pub", "-o", F("by-age"),
                       F("p")})
                      .Exit,
                  0);
    }
}

TEST_F(FecryptAgeSsh, KeysWithAPassphraseAndSmallRsaKeysAreRefused) {
    const std::string Ed = SshKey("ed", {"-t", "ed25519"});
    WriteText(F("p"), "x");
    ASSERT_EQ(Age({"-R", Ed + ".pub", "-o", F("p.age"), F("p")}).Exit, 0);
    const std::string Protected = SshKey("protected", {"-t", "ed25519"}, "secret");
    const std::string Pem =
        SshKey("protected-pem", {"-t", "rsa", "-b", "2048", "-m", "PEM"}, "secret");
    const std::string Small = SshKey("small", {"-t", "rsa", "-b", "1024"});
    const struct {
        std::vector<std::string> Args;
        std::string Says;
    } Cases[] = {
        {{"decrypt", "-i", Protected, F("p.age")}, "protected by a passphrase"},
        {{"decrypt", "-i", Pem, F("p.age")}, "ssh-keygen -p"},
        {{"decrypt", "-i", Small, F("p.age")}, "an RSA key of 1024 bits is too weak"},
        {{"encrypt", "--recipients-file", Small + ".pub", F("p")},
         "small.pub: line 1: invalid SSH key: an RSA key of 1024 bits is too weak"},
        {{"encrypt", "--recipients-file", Ed, F("p")}, "a private key, not a recipients file"},
        {{"decrypt", "-i", Ed + ".pub", F("p.age")}, "give the private key"},
    };
    for (const auto& Case : Cases) {
        const TRun R = Run(Case.Args);
        EXPECT_EQ(R.Exit, 2) << Case.Says << R.Err;
        EXPECT_NE(R.Err.find(Case.Says), std::string::npos) << R.Err;
        EXPECT_EQ(Listing(FFiles), (std::set<std::string>{"p", "p.age"})) << Case.Says;
    }
}

} // namespace
