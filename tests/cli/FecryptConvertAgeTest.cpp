// fecrypt convert against the age command: files of the old format converted to age, into a
// copy and in place, open with `age -d` to the plain text they held; the wrong passwords that
// the old format cannot tell well enough leave the old file as it was.
#include "FecryptFixture.h"
#include "support/CipherFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace fe::test::cli;

class FecryptConvertAge : public FecryptTest {
protected:
    TRun Age(std::vector<std::string> Args, const std::string& Passphrase) {
        return fe::test::RunProgram(AGE_PTY_SCRIPT, Args, Passphrase + "\n");
    }
    // The old format's file of Plain under the password.
    void WriteOld(const std::string& Name, const std::string& Plain, const std::u16string& P) {
        const fe::test::Bytes Old =
            fe::test::Encrypted(fe::test::Bytes(Plain.begin(), Plain.end()), P);
        WriteText(F(Name), std::string(Old.begin(), Old.end()));
    }
    std::string AgeDecrypts(const std::string& File, const std::string& Passphrase) {
        const TRun Dec = Age({"-d", "-o", F("out"), File}, Passphrase);
        EXPECT_EQ(Dec.Exit, 0) << File << Dec.Err;
        std::string Plain = Dec.Exit == 0 && fe::test::Exists(F("out")) ? ReadText(F("out")) : "";
        std::remove(F("out").c_str());
        return Plain;
    }
};

// Both ways of writing, the same password and a new one from a file, a file of several age
// chunks among them; --armor writes the text form, which age reads too.
TEST_F(FecryptConvertAge, ConvertedFilesOpenWithAge) {
    const std::string Small = SomeBytes(1001, 1); // 7 bytes of fill: in place
    const std::string Large = SomeBytes(3 * 65536 + 1013, 2);
    WriteOld("已加密-a.txt", Small, u"secret");
    WriteOld("b.bin", Large, u"secret");
    const TRun Copy = Run(
        {"convert", "--password-file", PasswordFile("secret\n"), F("已加密-a.txt"), F("b.bin")});
    ASSERT_EQ(Copy.Exit, 0) << Copy.Err;
    EXPECT_EQ(Copy.Out, ""); // every notice goes to standard error
    EXPECT_EQ(Copy.Err, "conversion complete\n");
    EXPECT_EQ(Listing(FFiles),
              (std::set<std::string>{"已加密-a.txt", "已加密-a.txt.age", "b.bin", "b.bin.age"}));
    EXPECT_EQ(AgeDecrypts(F("已加密-a.txt.age"), "secret"), Small);
    EXPECT_EQ(AgeDecrypts(F("b.bin.age"), "secret"), Large);

    const TRun InPlace =
        Run({"convert", "--overwrite", "--armor", "--password-file", PasswordFile("secret\n"),
             "--new-password-file", PasswordFile("蓝松 new\n"), F("已加密-a.txt"), F("b.bin")});
    ASSERT_EQ(InPlace.Exit, 0) << InPlace.Err;
    EXPECT_EQ(ReadText(F("b.bin")).rfind("-----BEGIN AGE ENCRYPTED FILE-----", 0), 0u);
    EXPECT_EQ(AgeDecrypts(F("已加密-a.txt"), "蓝松 new"), Small);
    EXPECT_EQ(AgeDecrypts(F("b.bin"), "蓝松 new"), Large);
}

// Under a wrong password: a long fill refuses it (exit 1, nothing written); a length that is a
// multiple of 16 cannot tell it, and --overwrite then keeps the old file, writing the age file
// beside it with a warning. The old file still opens with the right password.
TEST_F(FecryptConvertAge, WrongPasswordKeepsTheOldFile) {
    const std::string Checked = SomeBytes(3, 3), Unchecked = SomeBytes(64, 4);
    WriteOld("checked", Checked, u"secret");
    WriteOld("unchecked", Unchecked, u"secret");
    const std::string OldChecked = ReadText(F("checked")), OldUnchecked = ReadText(F("unchecked"));

    const TRun Refused =
        Run({"convert", "--overwrite", "--password-file", PasswordFile("wrong\n"), F("checked")});
    EXPECT_EQ(Refused.Exit, 1);
    EXPECT_NE(Refused.Err.find("wrong password, or the file is damaged"), std::string::npos)
        << Refused.Err;
    EXPECT_EQ(ReadText(F("checked")), OldChecked);

    const TRun Kept =
        Run({"convert", "--overwrite", "--password-file", PasswordFile("wrong\n"), F("unchecked")});
    EXPECT_EQ(Kept.Exit, 0) << Kept.Err;
    EXPECT_NE(Kept.Err.find("fecrypt: warning: " + F("unchecked") +
                            ": the old format could not "
                            "check the password"),
              std::string::npos)
        << Kept.Err;
    EXPECT_NE(Kept.Err.find("kept as it is"), std::string::npos) << Kept.Err;
    EXPECT_EQ(ReadText(F("unchecked")), OldUnchecked);
    EXPECT_EQ(Listing(FFiles), (std::set<std::string>{"checked", "unchecked", "unchecked.age"}));
    const TRun Back = Run({"decrypt", "--password-file", PasswordFile("secret\n"), F("unchecked")});
    ASSERT_EQ(Back.Exit, 0) << Back.Err;
    EXPECT_EQ(ReadText(F(Decrypted + "unchecked")), Unchecked);
}

// A folder with -r: its old files converted, its age and plain files skipped with notes; listed
// alone, those are refused.
TEST_F(FecryptConvertAge, FolderSkipsWhatIsNotOld) {
    std::filesystem::create_directory(fe::test::PathFromUtf8(F("dir")));
    const std::string Plain = SomeBytes(20, 5);
    WriteOld("dir/old", Plain, u"secret");
    WriteText(F("dir/plain.txt"), "just text\n");
    ASSERT_EQ(Run({"encrypt", "--format", "age", "--password-file", PasswordFile("secret\n"),
                   F("dir/plain.txt")})
                  .Exit,
              0);
    const TRun Folder =
        Run({"convert", "-r", "--password-file", PasswordFile("secret\n"), F("dir")});
    ASSERT_EQ(Folder.Exit, 0) << Folder.Err;
    EXPECT_NE(Folder.Err.find("fecrypt: note: " + F("dir/plain.txt") + ": not encrypted"),
              std::string::npos)
        << Folder.Err;
    EXPECT_NE(Folder.Err.find("fecrypt: note: " + F("dir/" + Encrypted + "plain.txt.age") +
                              ": already age"),
              std::string::npos)
        << Folder.Err;
    EXPECT_EQ(AgeDecrypts(F("dir/old.age"), "secret"), Plain);
    EXPECT_FALSE(fe::test::Exists(F("dir/plain.txt.age")));

    for (const std::string& Name : std::vector<std::string>{"dir/plain.txt", "dir/old.age"}) {
        const TRun Alone = Run({"convert", "--password-file", PasswordFile("secret\n"), F(Name)});
        EXPECT_EQ(Alone.Exit, 1) << Name;
        EXPECT_NE(Alone.Err.find(Name == "dir/old.age" ? "is already age" : "is not encrypted"),
                  std::string::npos)
            << Alone.Err;
    }
}

} // namespace
