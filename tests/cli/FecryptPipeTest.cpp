// fecrypt in pipes: "-" as FILE reads standard input, -o names the one result ("-o -":
// standard output), and standard output carries nothing but data. The real age command on
// the other end of a pipe: tests/cli/pipes_age.sh.
#include "FecryptFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace fe::test::cli;

const std::vector<std::uint8_t> KeyOfPw{'p', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

class FecryptPipe : public FecryptTest {
protected:
    std::string Pw() { return PasswordFile("pw\n"); }
};

// Through standard input and output both ways, around the sizes where a chunk (64 KiB) and a
// slot of chunks (256 KiB) end: a pipe's end is known only by reading past it.
TEST_F(FecryptPipe, AgeRoundTripThroughStandardStreams) {
    const std::string Pw = this->Pw();
    for (const std::size_t Size :
         {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{65537},
          std::size_t{262144}, std::size_t{262145}, std::size_t{1048576 + 77}}) {
        for (const bool Armor : {false, true}) {
            const std::string Plain = SomeBytes(Size, static_cast<unsigned>(Size % 251));
            std::vector<std::string> Args{"encrypt", "--format", "age", "--password-file", Pw};
            if (Armor)
                Args.push_back("--armor");
            Args.push_back("-");
            const TRun Enc = Run(Args, Plain);
            ASSERT_EQ(Enc.Exit, 0) << Size << Enc.Err;
            EXPECT_EQ(Enc.Err, "encryption complete\n") << Size;
            EXPECT_EQ(Enc.Out.rfind(Armor ? "-----BEGIN AGE ENCRYPTED FILE-----"
                                          : "age-encryption.org/v1\n-> scrypt ",
                                    0),
                      0u)
                << Size;
            const TRun Dec = Run({"decrypt", "--password-file", Pw, "-"}, Enc.Out);
            ASSERT_EQ(Dec.Exit, 0) << Size << Dec.Err;
            EXPECT_EQ(Dec.Err, "decryption complete\n");
            EXPECT_TRUE(Dec.Out == Plain) << Size << (Armor ? " armoured" : "");
        }
    }
    EXPECT_EQ(Listing(FFiles), std::set<std::string>{}); // nothing written beside anything
}

// The program's own format needs its length before its blocks: from a pipe it is refused
// before the password is asked, pointing to age, and nothing is written.
TEST_F(FecryptPipe, LegacyRefusedFromStandardInput) {
    const TRun Enc = Run({"encrypt", "--password-file", Pw(), "-"}, "plain text");
    EXPECT_EQ(Enc.Exit, 2);
    EXPECT_EQ(Enc.Out, "");
    EXPECT_NE(Enc.Err.find("--format age"), std::string::npos) << Enc.Err;
    // Decrypting one from a pipe: it cannot be checked against its size.
    WriteText(F("a"), "abc");
    ASSERT_EQ(Run({"encrypt", "-q", "--password-file", Pw(), F("a")}).Exit, 0);
    const TRun Dec = Run({"decrypt", "--password-file", Pw(), "-"}, ReadText(F(Encrypted + "a")));
    EXPECT_EQ(Dec.Exit, 1);
    EXPECT_EQ(Dec.Out, "");
    EXPECT_NE(Dec.Err.find("fecrypt: error: standard input: not an age file"), std::string::npos)
        << Dec.Err;
}

// To standard output, the program's own format is cut at its header's length (a file drops
// the zero fill by its size, which a pipe cannot), and encrypted as the independent AES does.
TEST_F(FecryptPipe, LegacyToStandardOutput) {
    const std::string Pw = this->Pw();
    for (const std::size_t Size : {0, 1, 15, 16, 17, 100001}) {
        const std::string Plain = SomeBytes(Size, 7);
        WriteText(F("c"), ExpectedEncryption(Plain, KeyOfPw));
        const TRun Dec = Run({"decrypt", "--password-file", Pw, "-o", "-", F("c")});
        ASSERT_EQ(Dec.Exit, 0) << Size << Dec.Err;
        EXPECT_TRUE(Dec.Out == Plain) << Size << ": " << Dec.Out.size() << " bytes";
        WriteText(F("p"), Plain);
        const TRun Enc = Run({"encrypt", "--password-file", Pw, "--output=-", F("p")});
        ASSERT_EQ(Enc.Exit, 0) << Size << Enc.Err;
        EXPECT_TRUE(Enc.Out == ExpectedEncryption(Plain, KeyOfPw)) << Size;
    }
    // A wrong password that the zero fill tells: nothing at all on standard output.
    WriteText(F("c"), ExpectedEncryption("seventeen bytes!!", KeyOfPw));
    const TRun Wrong = Run({"decrypt", "--password-file", PasswordFile("qw\n"), "-o", "-", F("c")});
    EXPECT_EQ(Wrong.Exit, 1);
    EXPECT_EQ(Wrong.Out, "");
}

// Decryption to standard output releases each chunk once it authenticates, as age does: a
// chunk damaged in the middle leaves exactly the chunks before it out, and an error exit with
// a hint that they cannot be recalled. Into a file (-o FILE) the same damage leaves nothing:
// the result goes through a scratch file renamed only once complete.
TEST_F(FecryptPipe, DamagedAgeStreamReleasesOnlyAuthenticatedChunks) {
    const std::string Pw = this->Pw();
    const std::string Plain = SomeBytes(6 * 65536 + 77, 9);
    WriteText(F("big"), Plain);
    ASSERT_EQ(Run({"encrypt", "-q", "--format", "age", "--password-file", Pw, F("big")}).Exit, 0);
    std::string Cipher = ReadText(F(Encrypted + "big.age"));
    const std::size_t HeaderEnd = Cipher.find('\n', Cipher.find("\n--- ") + 1) + 1;
    const std::size_t Chunk3 = HeaderEnd + 16 + 3 * (65536 + 16);
    Cipher[Chunk3 + 100] = static_cast<char>(Cipher[Chunk3 + 100] ^ 1);

    const TRun Out = Run({"decrypt", "--password-file", Pw, "-"}, Cipher);
    EXPECT_EQ(Out.Exit, 1);
    EXPECT_EQ(Out.Out.size(), 3u * 65536);
    EXPECT_TRUE(Out.Out == Plain.substr(0, 3 * 65536)) << "not the chunks before the damage";
    EXPECT_NE(Out.Err.find("fecrypt: error: standard input: "), std::string::npos) << Out.Err;
    EXPECT_NE(Out.Err.find("cannot be recalled"), std::string::npos) << Out.Err;

    const TRun ToFile = Run({"decrypt", "--password-file", Pw, "-o", F("out"), "-"}, Cipher);
    EXPECT_EQ(ToFile.Exit, 1);
    EXPECT_EQ(ToFile.Out, "");
    EXPECT_EQ(ToFile.Err.find("cannot be recalled"), std::string::npos) << ToFile.Err;
    EXPECT_EQ(Listing(FFiles), (std::set<std::string>{"big", Encrypted + "big.age"}));
    // The intact stream into the same file.
    const TRun Whole = Run({"decrypt", "--password-file", Pw, "-o", F("out"), "-"},
                           ReadText(F(Encrypted + "big.age")));
    ASSERT_EQ(Whole.Exit, 0) << Whole.Err;
    EXPECT_TRUE(ReadText(F("out")) == Plain);
}

// -o FILE names the one result, written through a scratch file renamed over it (a file
// already there replaced, no scratch left); the password may come from standard input when
// the data does not.
TEST_F(FecryptPipe, OutputFile) {
    const std::string Plain = SomeBytes(70000, 4);
    WriteText(F("a"), Plain);
    WriteText(F("there"), "old content");
    const TRun Enc = Run({"encrypt", "--password-file", "-", "-o", F("there"), F("a")}, "pw\n");
    ASSERT_EQ(Enc.Exit, 0) << Enc.Err;
    EXPECT_EQ(Enc.Out, "");
    EXPECT_TRUE(ReadText(F("there")) == ExpectedEncryption(Plain, KeyOfPw));
    const TRun FromStdin =
        Run({"encrypt", "--format", "age", "--password-file", Pw(), "-o", F("s.age"), "-"}, Plain);
    ASSERT_EQ(FromStdin.Exit, 0) << FromStdin.Err;
    const TRun Dec = Run({"decrypt", "--password-file", Pw(), "--output", F("back"), F("s.age")});
    ASSERT_EQ(Dec.Exit, 0) << Dec.Err;
    EXPECT_TRUE(ReadText(F("back")) == Plain);
    EXPECT_EQ(Listing(FFiles), (std::set<std::string>{"a", "there", "s.age", "back"}));
    // The input itself, through another spelling of its path: refused, nothing written.
    const TRun Self = Run({"encrypt", "--password-file", Pw(), "-o",
                           FFiles + Separator + "." + Separator + "a", F("a")});
    EXPECT_EQ(Self.Exit, 1) << Self.Err;
    EXPECT_TRUE(ReadText(F("a")) == Plain);
}

// Data that is encrypted already is refused through a pipe as a listed file is, unless
// --force: age on standard input, and either format named with -o -.
TEST_F(FecryptPipe, EncryptedDataRefusedWithoutForce) {
    const std::string Pw = this->Pw();
    WriteText(F("a"), "plain text, long enough to fill a block or two");
    ASSERT_EQ(Run({"encrypt", "-q", "--password-file", Pw, F("a")}).Exit, 0);
    ASSERT_EQ(Run({"encrypt", "-q", "--format", "age", "--password-file", Pw, F("a")}).Exit, 0);
    const std::string Age = ReadText(F(Encrypted + "a.age"));
    struct TCase {
        std::vector<std::string> Args;
        std::string Stdin;
    };
    for (const TCase& C : std::vector<TCase>{
             {{"encrypt", "--format", "age", "--password-file", Pw, "-"}, Age},
             {{"encrypt", "--password-file", Pw, "-o", "-", F(Encrypted + "a.age")}, {}},
             {{"encrypt", "--password-file", Pw, "-o", "-", F(Encrypted + "a")}, {}},
         }) {
        const TRun R = Run(C.Args, C.Stdin);
        EXPECT_EQ(R.Exit, 1) << C.Args.back() << R.Err;
        EXPECT_EQ(R.Out, "") << C.Args.back();
        EXPECT_NE(R.Err.find("is encrypted already"), std::string::npos) << R.Err;
        std::vector<std::string> Forced = C.Args;
        Forced.insert(Forced.begin() + 1, "--force");
        const TRun WithForce = Run(Forced, C.Stdin);
        EXPECT_EQ(WithForce.Exit, 0) << C.Args.back() << WithForce.Err;
        EXPECT_GT(WithForce.Out.size(), 40u) << C.Args.back();
    }
}

// Calls that mean two things at once, refused before anything is asked or read.
TEST_F(FecryptPipe, UsageErrors) {
    const std::string Pw = this->Pw();
    WriteText(F("a"), "a");
    WriteText(F("b"), "b");
    struct TCase {
        std::vector<std::string> Args;
        std::string Says;
    };
    const std::vector<TCase> Cases = {
        {{"encrypt", "--password-file", Pw, "-o", F("x"), F("a"), F("b")}, "single FILE"},
        {{"decrypt", "--password-file", "-", "-"}, "--password-file - reads standard input"},
        {{"encrypt", "--password-file", Pw, "-r", "-o", F("x"), FFiles}, "not of a folder"},
        {{"encrypt", "--password-file", Pw, "--overwrite", "-o", F("x"), F("a")}, "give one"},
        {{"encrypt", "--password-file", Pw, "-o", F("a"), F("a")}, "input FILE itself"},
        {{"encrypt", "--format", "age", "--password-file", Pw, "-", F("a")}, "only FILE"},
        {{"verify", "--password-file", Pw, "-o", "-", F("a")}, "writes nothing"},
        {{"encrypt", "--password-file", Pw, "-o", F("x"), "-o", F("y"), F("a")}, "twice"},
        {{"verify", "--password-file", Pw, "-"}, "verify checks files"},
        // A key file's passphrase cannot come from the data's standard input either; convert
        // writes beside each listed file.
        {{"decrypt", "-i", F("b"), "--password-file", "-", "-"},
         "--password-file - reads standard input"},
        {{"convert", "--password-file", Pw, "-"}, "convert takes files"},
        {{"convert", "--password-file", Pw, "-o", F("x"), F("a")}, "convert takes files"},
    };
    for (const TCase& C : Cases) {
        const TRun R = Run(C.Args, "pw\n");
        EXPECT_EQ(R.Exit, 2) << C.Says << R.Err;
        EXPECT_EQ(R.Out, "") << C.Says;
        EXPECT_NE(R.Err.find(C.Says), std::string::npos) << R.Err;
    }
    EXPECT_EQ(Listing(FFiles), (std::set<std::string>{"a", "b"}));
}

// Standard output carries data only: every notice, warning and error of every command goes
// to standard error (a script's `fecrypt encrypt f > out` once received "encryption complete").
TEST_F(FecryptPipe, NothingButDataOnStandardOutput) {
    const std::string Pw = this->Pw();
    WriteText(F("a"), "some plain text");
    const std::vector<std::vector<std::string>> Commands = {
        {"encrypt", "--password-file", Pw, F("a")},
        {"encrypt", "--password-file", Pw, F("a")}, // again: its copy replaced
        {"decrypt", "--password-file", Pw, F(Encrypted + "a")},
        {"verify", "--password-file", Pw, F(Encrypted + "a")},
        {"encrypt", "--format", "age", "--password-file", Pw, "-o", F("a.age"), F("a")},
        {"decrypt", "--password-file", Pw, "-o", F("a.back"), F("a.age")},
        {"verify", "--password-file", Pw, F("a.age")},
        {"decrypt", "--password-file", PasswordFile("wrong\n"), F("a.age")},
        {"decrypt", "--password-file", Pw, F("a")}, // not encrypted
        {"encrypt", "--password-file", Pw, F("missing")},
    };
    for (const auto& Args : Commands) {
        const TRun R = Run(Args);
        EXPECT_EQ(R.Out, "") << Args[0] << " " << Args.back() << ": " << R.Err;
        EXPECT_NE(R.Err, "") << Args[0] << " " << Args.back(); // a notice or an error
    }
    EXPECT_EQ(ReadText(F("a.back")), "some plain text");
}

} // namespace
