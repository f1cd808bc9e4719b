// Encrypted identity files and keys through pipes, against the age command (Debian's age
// 1.1.1): keygen --passphrase's files open in `age -d -i` and, with the passphrase, in `age -d`
// as the identities file; files of `age-keygen` sealed by `age -p` open in fecrypt -i and
// keygen -y; binary and armoured; a wrong passphrase names the key file; data to and from
// recipients and identities through standard input and output, with age at the other end.
// age asks for a passphrase on a terminal only: age_pty.py answers it.
#include "FecryptFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace fe::test::cli;

const std::string AgeCommand = "/usr/bin/age";
const std::string AgeKeygen = "/usr/bin/age-keygen";
const std::string Passphrase = "钥匙的 passphrase";
const std::string WrongPassphrase = "钥匙的 passphrase!";

class FecryptAgeKeyFiles : public FecryptTest {
protected:
    std::string Key(const std::string& Name) const { return FRoot + Separator + Name; }
    // age with its passphrase typed at a terminal.
    TRun AgeTyped(const std::vector<std::string>& Args) {
        return fe::test::RunProgram(AGE_PTY_SCRIPT, Args, Passphrase + "\n");
    }
    // An identities file of age-keygen, sealed with `age -p` (armoured with Armor) into
    // Name; its recipient in Recipient.
    std::string AgesEncryptedKey(const std::string& Name, bool Armor, std::string& Recipient) {
        const std::string Plain = Key(Name + ".txt");
        EXPECT_EQ(fe::test::RunProgram(AgeKeygen, {"-o", Plain}).Exit, 0);
        const TRun Public = fe::test::RunProgram(AgeKeygen, {"-y", Plain});
        Recipient = Public.Out.substr(0, Public.Out.find('\n'));
        std::vector<std::string> Args{"-p", "-o", Key(Name)};
        if (Armor)
            Args.push_back("-a");
        Args.push_back(Plain);
        const TRun Sealed = AgeTyped(Args);
        EXPECT_EQ(Sealed.Exit, 0) << Sealed.Err;
        std::filesystem::remove(Plain);
        return Key(Name);
    }
};

TEST_F(FecryptAgeKeyFiles, OursOpenInAgeAndAgesOpenInFecrypt) {
    const std::string Pw = PasswordFile(Passphrase + "\n");
    WriteText(F("data"), SomeBytes(70'000, 3));
    for (const bool Armor : {false, true}) {
        SCOPED_TRACE(Armor ? "armoured" : "binary");
        // Ours: a new key, sealed; the public key on standard error only.
        const std::string Ours = Key(Armor ? "ours.age.txt" : "ours.age");
        std::vector<std::string> Args{"keygen", "--passphrase", "--password-file", Pw, "-o", Ours};
        if (Armor)
            Args.push_back("--armor");
        const TRun Made = Run(Args);
        ASSERT_EQ(Made.Exit, 0) << Made.Err;
        EXPECT_EQ(Made.Out, "");
        ASSERT_TRUE(Made.Err.starts_with("Public key: age1")) << Made.Err;
        const std::string OurRecipient = Made.Err.substr(12, Made.Err.find('\n') - 12);
        EXPECT_EQ(std::filesystem::status(Ours).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        const std::string Sealed = ReadText(Ours);
        EXPECT_TRUE(Sealed.starts_with(Armor ? "-----BEGIN AGE ENCRYPTED FILE-----\n"
                                             : "age-encryption.org/v1\n-> scrypt "));
        // age -d with the passphrase shows the identities file, as age-keygen lays it out.
        const TRun Shown = AgeTyped({"-d", "-o", Key("shown.txt"), Ours});
        ASSERT_EQ(Shown.Exit, 0) << Shown.Err;
        const std::string Identities = ReadText(Key("shown.txt"));
        EXPECT_TRUE(Identities.starts_with("# created: ")) << Identities;
        EXPECT_NE(Identities.find("\n# public key: " + OurRecipient + "\nAGE-SECRET-KEY-1"),
                  std::string::npos);
        std::filesystem::remove(Key("shown.txt"));
        // A file to our key opens in age -d -i with the passphrase typed.
        ASSERT_EQ(
            Run({"encrypt", "--recipient", OurRecipient, "-o", F("to-ours.age"), F("data")}).Exit,
            0);
        const TRun AgeOpens = AgeTyped({"-d", "-i", Ours, "-o", F("ours.out"), F("to-ours.age")});
        EXPECT_EQ(AgeOpens.Exit, 0) << AgeOpens.Err;
        EXPECT_EQ(ReadText(F("ours.out")), ReadText(F("data")));
        EXPECT_EQ(Run({"keygen", "-y", "--password-file", Pw, Ours}).Out, OurRecipient + "\n");

        // Theirs: age-keygen's file sealed by age -p, opened here.
        std::string TheirRecipient;
        const std::string Theirs =
            AgesEncryptedKey(Armor ? "theirs.age.txt" : "theirs.age", Armor, TheirRecipient);
        ASSERT_EQ(fe::test::RunProgram(AgeCommand,
                                       {"-r", TheirRecipient, "-o", F("to-theirs.age"), F("data")})
                      .Exit,
                  0);
        const TRun Opens = Run({"decrypt", "-i", Theirs, "--password-file", Pw, "-o",
                                F("theirs.out"), F("to-theirs.age")});
        EXPECT_EQ(Opens.Exit, 0) << Opens.Err;
        EXPECT_EQ(ReadText(F("theirs.out")), ReadText(F("data")));
        const TRun Public = Run({"keygen", "-y", "--password-file", Pw, Theirs});
        EXPECT_EQ(Public.Exit, 0) << Public.Err;
        EXPECT_EQ(Public.Out, TheirRecipient + "\n");
        // keygen -y reads standard input when FILE is absent or "-".
        EXPECT_EQ(Run({"keygen", "-y", "--password-file", Pw}, ReadText(Theirs)).Out,
                  TheirRecipient + "\n");
        EXPECT_EQ(Run({"keygen", "-y", "--password-file", Pw, "-"}, ReadText(Ours)).Out,
                  OurRecipient + "\n");

        // A wrong passphrase names the key file, and the data file is left alone.
        const TRun Wrong = Run({"decrypt", "-i", Theirs, "--password-file",
                                PasswordFile(WrongPassphrase + "\n"), F("to-theirs.age")});
        EXPECT_EQ(Wrong.Exit, 1) << Wrong.Err;
        EXPECT_NE(Wrong.Err.find(Theirs + ": wrong passphrase for the key file"), std::string::npos) << Wrong.Err;
        EXPECT_FALSE(fe::test::Exists(F(Decrypted + "to-theirs")));
        const TRun WrongY =
            Run({"keygen", "-y", "--password-file", PasswordFile(WrongPassphrase + "\n"), Theirs});
        EXPECT_EQ(WrongY.Exit, 2);
        EXPECT_NE(WrongY.Err.find(Theirs + ": wrong passphrase for the key file"), std::string::npos)
            << WrongY.Err;
        EXPECT_EQ(WrongY.Out, "");
    }
}

// Recipients and identities through pipes, with age at the other end, both ways.
TEST_F(FecryptAgeKeyFiles, KeysThroughPipesAgainstAge) {
    const std::string Plain = SomeBytes(300'001, 9);
    const std::string Identities = Key("id.txt");
    ASSERT_EQ(fe::test::RunProgram(AgeKeygen, {"-o", Identities}).Exit, 0);
    const std::string Recipient =
        fe::test::RunProgram(AgeKeygen, {"-y", Identities}).Out.substr(0, 62);
    for (const bool Armor : {false, true}) {
        SCOPED_TRACE(Armor ? "armoured" : "binary");
        std::vector<std::string> Enc{"encrypt", "--recipient", Recipient, "-"};
        if (Armor)
            Enc.insert(Enc.begin() + 1, "--armor");
        const TRun Ours = Run(Enc, Plain);
        ASSERT_EQ(Ours.Exit, 0) << Ours.Err;
        const TRun AgeReads = fe::test::RunProgram(AgeCommand, {"-d", "-i", Identities}, Ours.Out);
        EXPECT_EQ(AgeReads.Exit, 0) << AgeReads.Err;
        EXPECT_TRUE(AgeReads.Out == Plain);
        std::vector<std::string> AgeEnc{"-r", Recipient};
        if (Armor)
            AgeEnc.push_back("-a");
        const TRun Theirs = fe::test::RunProgram(AgeCommand, AgeEnc, Plain);
        ASSERT_EQ(Theirs.Exit, 0) << Theirs.Err;
        const TRun WeRead = Run({"decrypt", "-i", Identities, "-"}, Theirs.Out);
        EXPECT_EQ(WeRead.Exit, 0) << WeRead.Err;
        EXPECT_TRUE(WeRead.Out == Plain);
        // A passphrase file beside plain identities only is not read, and said so.
        const TRun Unused = Run(
            {"decrypt", "-i", Identities, "--password-file", PasswordFile(Passphrase + "\n"), "-"},
            Theirs.Out);
        EXPECT_EQ(Unused.Exit, 0) << Unused.Err;
        EXPECT_TRUE(Unused.Out == Plain);
        EXPECT_NE(Unused.Err.find("no -i file is one: it was not read"), std::string::npos)
            << Unused.Err;
        // From a file to standard output, and from standard input to a file.
        WriteText(F("theirs.age"), Theirs.Out);
        EXPECT_TRUE(Run({"decrypt", "-i", Identities, "-o", "-", F("theirs.age")}).Out == Plain);
        ASSERT_EQ(Run({"decrypt", "-i", Identities, "-o", F("out"), "-"}, Theirs.Out).Exit, 0);
        EXPECT_TRUE(ReadText(F("out")) == Plain);
        std::filesystem::remove(F("out"));
    }
    // An encrypted identity file with the data on standard input: its passphrase from a file.
    std::string Locked;
    const std::string Sealed = AgesEncryptedKey("locked.age", false, Locked);
    const TRun ToLocked = fe::test::RunProgram(AgeCommand, {"-r", Locked}, Plain);
    const TRun Opened =
        Run({"decrypt", "-i", Sealed, "--password-file", PasswordFile(Passphrase + "\n"), "-"},
            ToLocked.Out);
    EXPECT_EQ(Opened.Exit, 0) << Opened.Err;
    EXPECT_TRUE(Opened.Out == Plain);
    // A file for neither key: none opens it, and nothing comes out.
    const TRun Other = Run({"decrypt", "-i", Identities, "-"}, ToLocked.Out);
    EXPECT_EQ(Other.Exit, 1);
    EXPECT_EQ(Other.Out, "");
    EXPECT_NE(Other.Err.find("no identity given opens this file"), std::string::npos) << Other.Err;
}

} // namespace
