// Round trips between fecrypt and the age command (Debian's age), both ways: files fecrypt
// writes with --format age open with `age -d`, and files `age -p` writes open with fecrypt
// decrypt. age asks for its passphrase on a terminal only; age_pty.py answers it through a
// pseudo-terminal.
#include "FecryptFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace fe::test::cli;

struct TAgeCase {
    std::string Name;
    std::size_t Size;
    bool Armor;
    std::string Passphrase;
};

const std::string Chinese = "蓝松晚钟 的密码";

const std::vector<TAgeCase> Cases = {
    {"empty", 0, false, "correct horse"},        {"one", 1, false, "correct horse"},
    {"chunk-1", 65535, false, "correct horse"},  {"chunk", 65536, false, "correct horse"},
    {"chunk+1", 65537, false, "correct horse"},  {"chunks", 5 * 65536 + 77, false, "correct horse"},
    {"armored-empty", 0, true, "correct horse"}, {"armored", 3 * 65536 + 1, true, "correct horse"},
    {"chinese", 1000, false, Chinese},           {"chinese-armored", 70000, true, Chinese},
};

class FecryptAgeCommand : public FecryptTest {
protected:
    TRun Age(std::vector<std::string> Args, const std::string& Passphrase) {
        return fe::test::RunProgram(AGE_PTY_SCRIPT, Args, Passphrase + "\n");
    }
};

TEST_F(FecryptAgeCommand, FecryptFilesOpenWithAge) {
    for (const TAgeCase& C : Cases) {
        const std::string Plain = SomeBytes(C.Size, 5);
        WriteText(F(C.Name), Plain);
        std::vector<std::string> Args{"encrypt", "--format", "age", "--password-file",
                                      PasswordFile(C.Passphrase + "\n")};
        if (C.Armor)
            Args.push_back("--armor");
        Args.push_back(F(C.Name));
        const TRun Enc = Run(Args);
        ASSERT_EQ(Enc.Exit, 0) << C.Name << Enc.Err;
        const TRun Dec =
            Age({"-d", "-o", F(C.Name + ".out"), F(Encrypted + C.Name + ".age")}, C.Passphrase);
        EXPECT_EQ(Dec.Exit, 0) << C.Name << Dec.Err;
        // age creates its output at the first byte it writes: none for an empty file.
        if (C.Size > 0 || fe::test::Exists(F(C.Name + ".out"))) {
            EXPECT_EQ(ReadText(F(C.Name + ".out")), Plain) << C.Name;
        }
    }
}

TEST_F(FecryptAgeCommand, AgeFilesOpenWithFecrypt) {
    for (const TAgeCase& C : Cases) {
        const std::string Plain = SomeBytes(C.Size, 6);
        WriteText(F(C.Name), Plain);
        std::vector<std::string> Args{"-p", "-o", F(C.Name + ".age")};
        if (C.Armor)
            Args.push_back("-a");
        Args.push_back(F(C.Name));
        const TRun Enc = Age(Args, C.Passphrase);
        ASSERT_EQ(Enc.Exit, 0) << C.Name << Enc.Err;
        const TRun Dec = Run(
            {"decrypt", "--password-file", PasswordFile(C.Passphrase + "\n"), F(C.Name + ".age")});
        EXPECT_EQ(Dec.Exit, 0) << C.Name << Dec.Err;
        EXPECT_EQ(ReadText(F(Decrypted + C.Name)), Plain) << C.Name; // ".age" dropped
    }
    // The wrong passphrase is told as such.
    const TRun Wrong =
        Run({"decrypt", "--password-file", PasswordFile("correct horse!\n"), F("one.age")});
    EXPECT_EQ(Wrong.Exit, 1);
    EXPECT_EQ(Wrong.Err.substr(0, Wrong.Err.find('\n')),
              "fecrypt: error: " + F("one.age") + ": wrong password");
}

} // namespace
