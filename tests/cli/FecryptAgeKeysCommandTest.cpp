// Round trips with X25519 keys between fecrypt and the age command (Debian's age 1.1.1 and
// age-keygen), both ways: identities made by age-keygen open fecrypt's files in `age -d -i`,
// files of `age -r` open in fecrypt with -i, with one recipient or several, binary and
// armoured; a file for other keys, and a stanza damaged, are told as each is.
#include "FecryptFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace fe::test::cli;

const std::string AgeCommand = "/usr/bin/age";
const std::string AgeKeygen = "/usr/bin/age-keygen";

class FecryptAgeKeys : public FecryptTest {
protected:
    // A new identity file made by age-keygen, outside the folder of the listed files; its
    // recipient from `age-keygen -y`.
    std::string Keygen(const std::string& Name, std::string& Recipient) {
        const std::string Path = FRoot + Separator + Name;
        const TRun Made = fe::test::RunProgram(AgeKeygen, {"-o", Path});
        EXPECT_EQ(Made.Exit, 0) << Made.Err;
        const TRun Public = fe::test::RunProgram(AgeKeygen, {"-y", Path});
        EXPECT_EQ(Public.Exit, 0) << Public.Err;
        Recipient = Public.Out.substr(0, Public.Out.find('\n'));
        return Path;
    }
    TRun Age(const std::vector<std::string>& Args) {
        return fe::test::RunProgram(AgeCommand, Args);
    }
};

TEST_F(FecryptAgeKeys, FecryptFilesToSeveralRecipientsOpenInAgeWithEachIdentity) {
    std::string R1, R2, R3;
    const std::string Id1 = Keygen("id1.txt", R1);
    const std::string Id2 = Keygen("id2.txt", R2);
    const std::string Id3 = Keygen("id3.txt", R3);
    // Two on the command line, the third from a recipients file with a comment.
    const std::string List = FRoot + Separator + "recipients.txt";
    WriteText(List, "# Carol\n" + R3 + "\n");
    for (const bool Armor : {false, true}) {
        for (const std::size_t Size : {std::size_t{0}, std::size_t{65536}, std::size_t{200001}}) {
            const std::string Name = std::to_string(Size) + (Armor ? "a" : "b");
            const std::string Plain = SomeBytes(Size, static_cast<unsigned>(Size));
            WriteText(F(Name), Plain);
            std::vector<std::string> Args{"encrypt", "--recipient", R1, "--recipients-file",
                                          List,      "--recipient", R2};
            if (Armor)
                Args.push_back("--armor");
            Args.push_back(F(Name));
            const TRun Enc = Run(Args);
            ASSERT_EQ(Enc.Exit, 0) << Enc.Err;
            for (const std::string& Id : {Id1, Id2, Id3}) {
                const std::string Out = F(Name + ".out");
                const TRun Dec = Age({"-d", "-i", Id, "-o", Out, F(Encrypted + Name + ".age")});
                EXPECT_EQ(Dec.Exit, 0) << Name << " " << Id << Dec.Err;
                // age creates its output at the first byte it writes: none for an empty file.
                if (Size > 0 || fe::test::Exists(Out)) {
                    EXPECT_EQ(ReadText(Out), Plain) << Name;
                }
                std::filesystem::remove(Out);
            }
            std::filesystem::remove(F(Encrypted + Name + ".age"));
        }
    }
}

TEST_F(FecryptAgeKeys, AgeFilesOpenInFecryptWithIdentities) {
    std::string R1, R2, ROther;
    const std::string Id1 = Keygen("id1.txt", R1);
    const std::string Id2 = Keygen("id2.txt", R2);
    const std::string Other = Keygen("other.txt", ROther);
    for (const bool Armor : {false, true}) {
        const std::string Name = Armor ? "armored" : "binary";
        const std::string Plain = SomeBytes(3 * 65536 + 5, Armor ? 1 : 2);
        WriteText(F(Name), Plain);
        std::vector<std::string> Args{"-r", R1, "-r", R2, "-o", F(Name + ".age")};
        if (Armor)
            Args.push_back("-a");
        Args.push_back(F(Name));
        ASSERT_EQ(Age(Args).Exit, 0);
        // Every identity is tried: the first file given is for neither recipient.
        const TRun Dec = Run({"decrypt", "-i", Other, "--identity", Id2, F(Name + ".age")});
        EXPECT_EQ(Dec.Exit, 0) << Dec.Err;
        EXPECT_EQ(ReadText(F(Decrypted + Name)), Plain); // the ".age" dropped
    }
    // For other keys: its own error and hint, nothing written.
    const TRun Wrong = Run({"decrypt", "-i", Other, F("binary.age")});
    EXPECT_EQ(Wrong.Exit, 1);
    EXPECT_NE(Wrong.Err.find("no identity given opens this file (its recipients' types: X25519)"),
              std::string::npos)
        << Wrong.Err;
    EXPECT_NE(Wrong.Err.find("fecrypt: hint: the file is for other keys"), std::string::npos)
        << Wrong.Err;
}

TEST_F(FecryptAgeKeys, AStanzaOfTheIdentityDamaged) {
    std::string R;
    const std::string Id = Keygen("id.txt", R);
    WriteText(F("p"), "plain");
    ASSERT_EQ(Age({"-r", R, "-o", F("p.age"), F("p")}).Exit, 0);
    const std::string File = ReadText(F("p.age"));
    // "age-encryption.org/v1\n-> X25519 SHARE\nBODY\n--- MAC\n"
    const std::size_t Body = File.find('\n', File.find("-> X25519")) + 1;
    ASSERT_EQ(File[Body + 43], '\n');
    std::string Changed = File;
    Changed[Body + 5] = Changed[Body + 5] == 'A' ? 'B' : 'A';
    WriteText(F("changed.age"), Changed);
    std::string Short = File;
    Short.erase(Body + 40, 3); // 30 bytes: not a wrapped file key
    WriteText(F("short.age"), Short);
    // A body that does not open is not told from a stanza for other keys (X25519 stanzas
    // carry nothing of whose they are); one of the wrong length is damage.
    const TRun C = Run({"decrypt", "-i", Id, F("changed.age")});
    EXPECT_EQ(C.Exit, 1);
    EXPECT_NE(C.Err.find("no identity given opens this file"), std::string::npos) << C.Err;
    const TRun S = Run({"decrypt", "-i", Id, F("short.age")});
    EXPECT_EQ(S.Exit, 1);
    EXPECT_NE(S.Err.find("the file is damaged or not an encrypted file"), std::string::npos)
        << S.Err;
    EXPECT_FALSE(fe::test::Exists(F(Decrypted + "changed")));
    EXPECT_FALSE(fe::test::Exists(F(Decrypted + "short")));
}

// keygen as age-keygen: the layout, mode 0600, no replacing, the public key on standard
// error; its identities work in age, and keygen -y agrees with age-keygen -y.
TEST_F(FecryptAgeKeys, KeygenWritesWhatAgeKeygenWrites) {
    const std::string Path = FRoot + Separator + "new-key.txt";
    const TRun Made = Run({"keygen", "-o", Path});
    ASSERT_EQ(Made.Exit, 0) << Made.Err;
    EXPECT_EQ(std::filesystem::status(Path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string Text = ReadText(Path);
    const TRun Public = fe::test::RunProgram(AgeKeygen, {"-y", Path});
    ASSERT_EQ(Public.Exit, 0) << Public.Err;
    const std::string Recipient = Public.Out.substr(0, Public.Out.find('\n'));
    // "# created: 2026-12-19T17:00:00+08:00" (or "Z"), the public key, the secret line.
    const std::size_t Line1 = Text.find('\n');
    const std::size_t Line2 = Text.find('\n', Line1 + 1);
    ASSERT_NE(Line2, std::string::npos);
    const std::string Created = Text.substr(0, Line1);
    EXPECT_TRUE(Created.starts_with("# created: ")) << Created;
    EXPECT_EQ(Created[15], '-') << Created;
    EXPECT_EQ(Created[21], 'T') << Created;
    EXPECT_TRUE(Created.size() == 31 ? Created.back() == 'Z' : Created.size() == 36) << Created;
    EXPECT_EQ(Text.substr(Line1 + 1, Line2 - Line1 - 1), "# public key: " + Recipient);
    EXPECT_TRUE(Text.substr(Line2 + 1).starts_with("AGE-SECRET-KEY-1"));
    EXPECT_EQ(Text.size(), Line2 + 1 + 74 + 1);
    EXPECT_EQ(Made.Err, "Public key: " + Recipient + "\n");
    EXPECT_EQ(Run({"keygen", "-y", Path}).Out, Recipient + "\n");
    // After "--" a name is a FILE, also one that reads as an option.
    EXPECT_EQ(Run({"keygen", "-y", "--", Path}).Out, Recipient + "\n");
    const TRun NamedLikeHelp = Run({"keygen", "-y", "--", "-h"});
    EXPECT_NE(NamedLikeHelp.Exit, 0);
    EXPECT_EQ(NamedLikeHelp.Out, "");
    // Never replaced.
    const TRun Again = Run({"keygen", "-o", Path});
    EXPECT_EQ(Again.Exit, 1);
    EXPECT_EQ(ReadText(Path), Text);
    // The key opens what age encrypts to its recipient.
    WriteText(F("p"), "to the new key");
    ASSERT_EQ(Age({"-r", Recipient, "-o", F("p.age"), F("p")}).Exit, 0);
    const TRun Dec = Run({"decrypt", "-i", Path, F("p.age")});
    EXPECT_EQ(Dec.Exit, 0) << Dec.Err;
    EXPECT_EQ(ReadText(F(Decrypted + "p")), "to the new key");
    // To standard output, a new key each time; and keygen -y of age-keygen's file.
    const TRun One = Run({"keygen"});
    const TRun Two = Run({"keygen"});
    EXPECT_EQ(One.Exit, 0);
    EXPECT_NE(One.Out, Two.Out);
    EXPECT_EQ(One.Out.size(), Text.size());
    std::string Theirs;
    const std::string TheirPath = Keygen("theirs.txt", Theirs);
    EXPECT_EQ(Run({"keygen", "-y", TheirPath}).Out, Theirs + "\n");
}

} // namespace
