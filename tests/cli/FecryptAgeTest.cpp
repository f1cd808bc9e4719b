// fecrypt and age files, on every system: --format age and --armor, each file's format taken
// from its first bytes, and what a wrong passphrase or a damaged file must leave behind
// (nothing: the destination as it was, no scratch file). The round trips with the age command
// itself are in FecryptAgeCommandTest.cpp (it exists on Linux only).
#include "FecryptFixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace fe::test::cli;

const std::string AgeMagic = "age-encryption.org/v1\n";
const std::string ArmorBegin = "-----BEGIN AGE ENCRYPTED FILE-----\n";

TEST_F(FecryptTest, FormatAgeWritesAgeFilesThatComeBack) {
    const std::string Plain = SomeBytes(200'000, 3);
    WriteText(F("a"), Plain);
    WriteText(F("b"), Plain);
    const std::string Pw = PasswordFile("密码 pass\n");
    const TRun Binary = Run({"encrypt", "--format", "age", "--password-file", Pw, F("a")});
    EXPECT_EQ(Binary.Exit, 0) << Binary.Err;
    const TRun Armored = Run({"encrypt", "--format=age", "--armor", "--password-file", Pw, F("b")});
    EXPECT_EQ(Armored.Exit, 0) << Armored.Err;
    // Named as age files: ".age" behind the prefix rule.
    const std::string A = ReadText(F(Encrypted + "a.age")), B = ReadText(F(Encrypted + "b.age"));
    EXPECT_EQ(A.substr(0, AgeMagic.size()), AgeMagic);
    EXPECT_NE(A.find("\n-> scrypt "), std::string::npos);
    EXPECT_NE(A.find(" 18\n"), std::string::npos); // the work factor age itself writes
    // Header, 16-byte nonce, four chunks each with its 16-byte tag.
    EXPECT_EQ(A.size() - A.find("\n--- ") - 1 - 48, 16 + Plain.size() + 4 * 16);
    EXPECT_EQ(B.substr(0, ArmorBegin.size()), ArmorBegin);
    EXPECT_EQ(B.substr(B.size() - 33), "-----END AGE ENCRYPTED FILE-----\n");

    // One run, both forms; with --overwrite, in place, under the listed names.
    const TRun Dec = Run({"decrypt", "--password-file", Pw, "--overwrite", F(Encrypted + "a.age"),
                          F(Encrypted + "b.age")});
    EXPECT_EQ(Dec.Exit, 0) << Dec.Err;
    EXPECT_EQ(ReadText(F(Encrypted + "a.age")), Plain);
    EXPECT_EQ(ReadText(F(Encrypted + "b.age")), Plain);
    EXPECT_EQ(Listing(FFiles),
              (std::set<std::string>{"a", "b", Encrypted + "a.age", Encrypted + "b.age"}));
}

TEST_F(FecryptTest, OneRunDecryptsLegacyAndAgeFilesAlike) {
    WriteText(F("old"), "legacy text");
    WriteText(F("new"), "age text");
    const std::string Pw = PasswordFile("pass\n");
    ASSERT_EQ(Run({"encrypt", "--password-file", Pw, F("old")}).Exit, 0);
    ASSERT_EQ(Run({"encrypt", "--format", "age", "--password-file", Pw, F("new")}).Exit, 0);
    EXPECT_NE(ReadText(F(Encrypted + "old")).substr(0, 8), AgeMagic.substr(0, 8));
    const TRun Dec =
        Run({"decrypt", "--password-file", Pw, F(Encrypted + "old"), F(Encrypted + "new.age")});
    EXPECT_EQ(Dec.Exit, 0) << Dec.Err;
    EXPECT_EQ(ReadText(F(Decrypted + Encrypted + "old")), "legacy text");
    EXPECT_EQ(ReadText(F(Decrypted + Encrypted + "new")), "age text");
}

TEST_F(FecryptTest, FormatOptionsAreCheckedBeforeAnything) {
    WriteText(F("a"), "x");
    const std::string Pw = PasswordFile("pass\n");
    const std::vector<std::vector<std::string>> Refused = {
        {"encrypt", "--format", "gpg", F("a")},
        {"encrypt", "--armor", F("a")},
        {"encrypt", "--format", "age", "--key-size", "256", F("a")},
        {"encrypt", "--format", "age", "--format", "age", F("a")},
        {"decrypt", "--format", "age", F("a")},
        {"decrypt", "--armor", F("a")},
    };
    for (auto Args : Refused) {
        Args.insert(Args.begin() + 1, {"--password-file", Pw});
        const TRun R = Run(Args);
        EXPECT_EQ(R.Exit, 2) << Args[3] << " " << R.Err;
    }
    EXPECT_EQ(Listing(FFiles), std::set<std::string>{"a"});
}

// Every failure of an age file leaves no output and the destination as it was, with and
// without --overwrite, even when chunks before the damage had authenticated.
TEST_F(FecryptTest, AgeFailuresLeaveTheDestinationUntouched) {
    const std::string Plain = SomeBytes(3 * 65536 + 100, 9);
    WriteText(F("p"), Plain);
    const std::string Pw = PasswordFile("right\n");
    ASSERT_EQ(Run({"encrypt", "--format", "age", "--password-file", Pw, F("p")}).Exit, 0);
    const std::string Good = ReadText(F(Encrypted + "p.age"));
    const std::size_t Nonce = Good.find("\n--- ") + 1 + 48;
    const std::size_t Sealed = 65536 + 16;

    struct TCase {
        const char* What;
        std::string File;
        std::string Password;
        std::string Message;
        bool StartsAsAge = true; // as its first bytes tell
    };
    const std::string Damaged = "the file is damaged or not an encrypted file";
    // The advice below the error follows the format the file's first bytes show: an age file
    // has no key size to get wrong, and may come from the age command.
    const auto HintFor = [&](const TCase& C) {
        return std::string("fecrypt: hint: ") +
               (!C.StartsAsAge ? "is this a file that fecrypt or FileEncryptor encrypted?"
                : C.Message == Damaged
                    ? "is this a complete age file, unchanged since it was written?"
                    : "the password differs from the one used to encrypt this file");
    };
    const auto Flip = [&](std::size_t At) {
        std::string Copy = Good;
        Copy[At] = static_cast<char>(Copy[At] ^ 0x20);
        return Copy;
    };
    const TCase Cases[] = {
        {"wrong passphrase", Good, "wrong\n", "wrong password"},
        {"a byte of the version line", Flip(3), "right\n", Damaged, false},
        {"a byte of the header MAC", Flip(Nonce - 5), "right\n", Damaged},
        {"a byte of the first chunk", Flip(Nonce + 16 + 100), "right\n", Damaged},
        {"a byte of the last chunk", Flip(Good.size() - 30), "right\n", Damaged},
        {"cut short", Good.substr(0, Good.size() - 1), "right\n", Damaged},
        {"cut at a chunk edge", Good.substr(0, Nonce + 16 + 3 * Sealed), "right\n", Damaged},
        {"extended", Good + "x", "right\n", Damaged},
        {"chunks reordered",
         Good.substr(0, Nonce + 16) + Good.substr(Nonce + 16 + Sealed, Sealed) +
             Good.substr(Nonce + 16, Sealed) + Good.substr(Nonce + 16 + 2 * Sealed),
         "right\n", Damaged},
    };
    // Each scrypt costs most of a second: every case runs once, with and without --overwrite
    // in turn.
    bool Overwrite = false;
    for (const TCase& C : Cases) {
        Overwrite = !Overwrite;
        {
            const std::string File = F("c.age");
            WriteText(File, C.File);
            const std::string Before = "an earlier file";
            WriteText(F(Decrypted + "c"), Before);
            std::vector<std::string> Args{"decrypt", "--password-file", PasswordFile(C.Password)};
            if (Overwrite)
                Args.push_back("--overwrite");
            Args.push_back(File);
            const TRun R = Run(Args);
            EXPECT_EQ(R.Exit, 1) << C.What;
            EXPECT_EQ(R.Err.substr(0, R.Err.find('\n')),
                      "fecrypt: error: " + File + ": " + C.Message)
                << C.What;
            EXPECT_EQ(R.Err.substr(R.Err.find('\n') + 1), HintFor(C) + "\n") << C.What;
            EXPECT_EQ(ReadText(File), C.File) << C.What;
            EXPECT_EQ(ReadText(F(Decrypted + "c")), Before) << C.What;
            EXPECT_EQ(Listing(FFiles),
                      (std::set<std::string>{"p", Encrypted + "p.age", "c.age", Decrypted + "c"}))
                << C.What;
        }
    }
}

// A file for public-key recipients (from the age test vectors) is not ours to open.
TEST_F(FecryptTest, AgeFileForPublicKeysIsRefusedWithWhatThisProgramOpens) {
    const std::string Vector = ReadText(FE_AGE_TESTKIT "/x25519");
    WriteText(F("k.age"), Vector.substr(Vector.find("\n\n") + 2));
    const TRun R = Run({"decrypt", "--password-file", PasswordFile("x\n"), F("k.age")});
    EXPECT_EQ(R.Exit, 1);
    EXPECT_NE(R.Err.find("open it with an identity file (fecrypt decrypt -i FILE)"),
              std::string::npos)
        << R.Err;
    EXPECT_EQ(Listing(FFiles), std::set<std::string>{"k.age"});
}

} // namespace
