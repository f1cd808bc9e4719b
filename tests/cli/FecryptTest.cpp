// End-to-end tests of the fecrypt program: run it as a user or a script would, then look at
// the files on disk. Encrypted bytes are checked against an independent AES-ECB (AesOracle.h).
// These hold on every system; FecryptPosixTest.cpp and FecryptWin32Test.cpp hold the rest.
#include "FecryptFixture.h"
#include "cli/CliObserver.h"
#include "cli/Password.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace fe::test::cli;
using fe::test::PathFromUtf8;

// The last line of a run refused before the password was asked.
const std::string NothingDone =
    "fecrypt: hint: nothing was done; every FILE is looked at before the password is asked\n";

// ---------------------------------------------------------------------------------------------

struct TRoundTripCase {
    const char* Name;
    std::vector<std::string> KeyArgs;
    bool Overwrite;
};

void PrintTo(const TRoundTripCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class FecryptRoundTrip : public FecryptTest, public testing::WithParamInterface<TRoundTripCase> {};

TEST_P(FecryptRoundTrip, DecryptionRestoresWhatEncryptionTook) {
    const TRoundTripCase& Case = GetParam();
    const std::string Plain = SomeBytes(300'001, 7);
    const std::string Source = F("a b.bin");
    WriteText(Source, Plain);
    const std::string Pw = PasswordFile("correct horse\r\n");
    auto Args = [&](const char* Command, const std::string& File) {
        std::vector<std::string> A{Command, "--password-file", Pw};
        A.insert(A.end(), Case.KeyArgs.begin(), Case.KeyArgs.end());
        if (Case.Overwrite)
            A.push_back("--overwrite");
        A.push_back(File);
        return A;
    };

    const TRun Enc = Run(Args("encrypt", Source));
    EXPECT_EQ(Enc.Exit, 0) << Enc.Err;
    EXPECT_EQ(Enc.Out, ""); // standard output carries data only
    EXPECT_EQ(PastKeyWarning(Enc.Err), "encryption complete\n"); // not a terminal: no progress line
    const std::string EncryptedPath = Case.Overwrite ? Source : F(Encrypted + "a b.bin");
    const std::string Cipher = ReadText(EncryptedPath);
    EXPECT_EQ(Cipher.size(), 8 + (Plain.size() + 15) / 16 * 16);
    EXPECT_NE(Cipher.substr(8, 64), Plain.substr(0, 64));
    if (!Case.Overwrite) {
        EXPECT_EQ(ReadText(Source), Plain);
    }

    const TRun Dec = Run(Args("decrypt", EncryptedPath));
    EXPECT_EQ(Dec.Exit, 0) << Dec.Err;
    EXPECT_EQ(Dec.Out, "");
    EXPECT_EQ(Dec.Err, "decryption complete\n");
    const std::string DecryptedPath =
        Case.Overwrite ? Source : F(Decrypted + Encrypted + "a b.bin");
    EXPECT_EQ(ReadText(DecryptedPath), Plain);

    // Nothing else in the folder: no scratch file left behind.
    const std::set<std::string> Expected =
        Case.Overwrite ? std::set<std::string>{"a b.bin"}
                       : std::set<std::string>{"a b.bin", Encrypted + "a b.bin",
                                               Decrypted + Encrypted + "a b.bin"};
    EXPECT_EQ(Listing(FFiles), Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FecryptRoundTrip,
    testing::Values(TRoundTripCase{"DefaultKeyIntoCopies", {}, false},
                    TRoundTripCase{"DefaultKeyOverwrite", {}, true},
                    TRoundTripCase{"Key256IntoCopies", {"--key-size", "256"}, false},
                    TRoundTripCase{"Key192Overwrite", {"--key-size=192"}, true}),
    [](const testing::TestParamInfo<TRoundTripCase>& Info) {
        return std::string(Info.param.Name);
    });

// ---------------------------------------------------------------------------------------------

struct TOracleCase {
    const char* Name;
    std::string PasswordLine; // UTF-8, as in the password file
    std::vector<std::string> KeyArgs;
    std::string Plain;
    std::vector<std::uint8_t> Key; // worked out by hand from the password's UTF-16LE bytes
};

void PrintTo(const TOracleCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class FecryptOracle : public FecryptTest, public testing::WithParamInterface<TOracleCase> {};

TEST_P(FecryptOracle, EncryptedFileIsHeaderAndAesEcbBlocks) {
    const TOracleCase& Case = GetParam();
    WriteText(F("p"), Case.Plain);
    std::vector<std::string> Args{"encrypt", "--password-file",
                                  PasswordFile(Case.PasswordLine + "\n")};
    Args.insert(Args.end(), Case.KeyArgs.begin(), Case.KeyArgs.end());
    Args.push_back(F("p"));
    const TRun R = Run(Args);
    ASSERT_EQ(R.Exit, 0) << R.Err;
    std::vector<std::uint8_t> Key = Case.Key;
    const std::size_t KeyLength = Case.KeyArgs.empty() ? 16 : std::stoul(Case.KeyArgs[1]) / 8;
    Key.resize(KeyLength, 0);
    EXPECT_EQ(ReadText(F(Encrypted + "p")), ExpectedEncryption(Case.Plain, Key));
}

// The key is the first min(n, K) bytes of the password's UTF-16LE form, n being its length
// in UTF-16 units, then zeros.
INSTANTIATE_TEST_SUITE_P(
    Cases, FecryptOracle,
    testing::Values(TOracleCase{"AsciiPartialBlock", "pw", {}, "hello", {'p', 0}},
                    TOracleCase{"EmptyFileIsHeaderOnly", "pw", {}, "", {}},
                    TOracleCase{"LongPasswordCutAtKeySize",
                                "abcdefghijklmnopqrst",
                                {},
                                "0123456789abcdef0",
                                {'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0, 'f', 0, 'g', 0, 'h', 0}},
                    TOracleCase{"ChineseKey256OneBlock",
                                "密码测试",
                                {"--key-size", "256"},
                                "exactly16bytes!!",
                                {0xC6, 0x5B, 0x01, 0x78}},
                    TOracleCase{"SurrogatePairKey192",
                                "a\xF0\x9F\x98\x80",
                                {"--key-size", "192"},
                                "x",
                                {'a', 0, 0x3D}}),
    [](const testing::TestParamInfo<TOracleCase>& Info) { return std::string(Info.param.Name); });

// ---------------------------------------------------------------------------------------------

TEST_F(FecryptTest, WrongPasswordStopsWithTheFileNamed) {
    WriteText(F("a.txt"), "seventeen bytes!!");
    ASSERT_EQ(Run({"encrypt", "--password-file", PasswordFile("right\n"), F("a.txt")}).Exit, 0);
    const std::string Enc = F(Encrypted + "a.txt");
    const TRun R = Run({"decrypt", "--password-file", PasswordFile("wrong\n"), Enc});
    EXPECT_EQ(R.Exit, 1);
    EXPECT_EQ(R.Out, "");
    EXPECT_EQ(PastKeyWarning(R.Err).rfind(
                  "fecrypt: error: " + Enc + ": wrong password, or the file is damaged\n", 0),
              0u)
        << R.Err;
    EXPECT_EQ(Listing(FFiles), (std::set<std::string>{"a.txt", Encrypted + "a.txt"}));
}

// The hint below an error line follows the kind of the error, whatever words its message has.
TEST_F(FecryptTest, HintFollowsTheKindOfTheError) {
    WriteText(F("plain"), "seventeen bytes!!");
    ASSERT_EQ(Run({"encrypt", "--password-file", PasswordFile("right\n"), F("plain")}).Exit, 0);
    const std::string Good = ReadText(F(Encrypted + "plain"));
    const std::string WrongPassword =
        "fecrypt: hint: the password or the --key-size differs from the one used to encrypt this "
        "file\n";
    const std::string Damaged =
        "fecrypt: hint: is this a file that fecrypt or FileEncryptor encrypted?\n";
    struct Case {
        const char* Name;
        std::string File;
        const char* Password;
        std::string Hint; // empty: no hint line at all
    } const Cases[] = {
        {"wrong password", Good, "wrong\n", WrongPassword},
        {"shorter than a header", "abc", "right\n", Damaged},
        {"ragged", Good + "xyz", "right\n", Damaged},
        {"foreign", std::string(40, 'x'), "right\n", Damaged},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        WriteText(F("enc"), C.File);
        const TRun R = Run({"decrypt", "--password-file", PasswordFile(C.Password), F("enc")});
        EXPECT_EQ(R.Exit, 1);
        const std::string Err = PastKeyWarning(R.Err);
        const std::size_t LineEnd = Err.find('\n');
        ASSERT_NE(LineEnd, std::string::npos) << R.Err;
        EXPECT_EQ(Err.substr(LineEnd + 1), C.Hint);
    }
    // A missing file is no matter of passwords or damage: no hint of its kind, only that
    // nothing was done (it is found before the password is asked).
    const TRun Missing = Run({"decrypt", "--password-file", PasswordFile("right\n"), F("missing")});
    EXPECT_EQ(Missing.Exit, 1);
    const std::string MissingErr = PastKeyWarning(Missing.Err);
    EXPECT_EQ(MissingErr.substr(MissingErr.find('\n') + 1), NothingDone) << Missing.Err;
}

// A run stops at the file that fails in its turn: the ones before it are done and named, the
// ones after it untouched. A missing file is found before anything starts: nothing is done.
TEST_F(FecryptTest, FailingSecondOfThreeEndsTheRunThere) {
    WriteText(F("1"), "first");
    WriteText(F("3"), "third");
    const std::string Pw = PasswordFile("pw\n");
    const TRun Missing = Run({"encrypt", "--password-file", Pw, F("1"), F("2"), F("3")});
    EXPECT_EQ(Missing.Exit, 1);
    EXPECT_EQ(Missing.Out, "");
    EXPECT_EQ(Missing.Err.rfind("fecrypt: error: " + F("2") + ": Cannot open file", 0), 0u)
        << Missing.Err;
    EXPECT_EQ(Listing(FFiles), (std::set<std::string>{"1", "3"}));

    // Not an encrypted file: found only by the decryption, in its turn.
    ASSERT_EQ(Run({"encrypt", "--password-file", Pw, F("1"), F("3")}).Exit, 0);
    WriteText(F("2"), "second, never encrypted");
    const TRun R =
        Run({"decrypt", "--password-file", Pw, F(Encrypted + "1"), F("2"), F(Encrypted + "3")});
    EXPECT_EQ(R.Exit, 1);
    EXPECT_EQ(R.Out, ""); // no completion notice
    EXPECT_EQ(R.Err.rfind("fecrypt: error: " + F("2") + ": ", 0), 0u) << R.Err;
    EXPECT_EQ(Listing(FFiles),
              (std::set<std::string>{"1", "2", "3", Encrypted + "1", Encrypted + "3",
                                     Decrypted + Encrypted + "1"}));
    // The files done before the error are named, one a line, after it.
    const std::string Done = "fecrypt: done: " + F(Encrypted + "1") + "\n";
    EXPECT_EQ(R.Err.substr(R.Err.size() - std::min(R.Err.size(), Done.size())), Done) << R.Err;
}

// Whatever way a file fails to be an encrypted file, the message is the same, and the files
// done before it are named: here a file listed twice, decrypted once (a note says so for its
// second entry), is named twice.
TEST_F(FecryptTest, PlainFilesAreNotEncryptedFiles) {
    const std::string Good = F("good");
    WriteText(F("plain"), "seventeen bytes!!");
    ASSERT_EQ(
        Run({"encrypt", "--overwrite", "--password-file", PasswordFile("pw\n"), F("plain")}).Exit,
        0);
    fs::rename(PathFromUtf8(F("plain")), PathFromUtf8(Good));
    for (const std::string Bad : {"", "short", "a plain text file of some length"}) {
        SCOPED_TRACE(Bad);
        WriteText(F("bad"), Bad);
        const TRun R =
            Run({"decrypt", "--password-file", PasswordFile("pw\n"), Good, Good, F("bad")});
        EXPECT_EQ(R.Exit, 1);
        const std::string Note = "fecrypt: note: " + Good + ": the same file as \"" + Good +
                                 "\", decrypted earlier in this run; skipped, so that it is done "
                                 "once\n";
        const std::string Expected =
            "fecrypt: error: " + F("bad") + ": the file is damaged or not an encrypted file\n";
        EXPECT_EQ(PastKeyWarning(R.Err).rfind(Note + Expected, 0), 0u) << R.Err;
        const std::string Done = "fecrypt: done: " + Good + "\n";
        EXPECT_EQ(R.Err.substr(R.Err.size() - std::min(R.Err.size(), 2 * Done.size())), Done + Done)
            << R.Err;
        EXPECT_EQ(ReadText(F("bad")), Bad);
    }
}

// A password line holding a NUL, another control character or an invisible format character
// is not what the user sees nor what was typed: refused before anything is read or written,
// exit 2. NUL bytes are what a file saved as UTF-16 without a byte-order mark holds; the
// message says so.
TEST_F(FecryptTest, PasswordWithControlCharactersIsRefused) {
    using namespace std::string_literals;
    struct {
        const char* What;
        std::string Line;
        const char* Message;
    } const Cases[] = {
        {"NUL alone", "\0\n"s, "NUL byte"},
        {"NUL inside", "ab\0cd\n"s, "NUL byte"},
        {"UTF-16LE without a byte-order mark", "p\0w\0\n\0"s, "NUL byte, as text saved as UTF-16"},
        {"UTF-16BE without a byte-order mark", "\0p\0w\0\n"s, "NUL byte, as text saved as UTF-16"},
        {"tab", "pass\tword\n"s, "control character"},
        {"escape", "pass\x1b[0mword\n"s, "control character"},
        {"DEL", "pass\x7fword\n"s, "control character"},
        {"C1 (U+0085)", "pass\xc2\x85word\n"s, "control character"},
        {"a lone carriage return inside", "pass\rword\n"s, "control character"},
        // Format characters (Unicode's Cf) show as nothing: the key would hold what nobody
        // typing the password sees. Only one byte-order mark at the very start is dropped.
        {"a byte-order mark inside", "pass\xEF\xBB\xBFword\n"s,
         "U+FEFF, an invisible format character"},
        {"a second byte-order mark", "\xEF\xBB\xBF\xEF\xBB\xBFpw\n"s,
         "U+FEFF, an invisible format character"},
        {"a byte-order mark at the end", "pw\xEF\xBB\xBF\r\n"s,
         "U+FEFF, an invisible format character"},
        {"zero-width space (U+200B)", "pass\xE2\x80\x8Bword\n"s,
         "U+200B, an invisible format character"},
        {"right-to-left override (U+202E)",
         "\xE2\x80\xAE"
         "drowssap\n"s,
         "U+202E, an invisible format character"},
        {"left-to-right isolate (U+2066)", "pass\xE2\x81\xA6word\n"s,
         "U+2066, an invisible format character"},
        {"language tag (U+E0001)", "pass\xF3\xA0\x80\x81word\n"s,
         "U+E0001, an invisible format character"},
        {"soft hyphen (U+00AD)", "pass\xC2\xADword\n"s, "U+00AD, an invisible format character"},
        {"Arabic letter mark (U+061C)", "\xD8\xB3\xD8\xB1\xD8\x9C\n"s,
         "U+061C, an invisible format character"},
    };
    WriteText(F("a"), "plain");
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        for (const char* Command : {"encrypt", "decrypt"}) {
            const TRun R =
                Run({Command, "--overwrite", "--password-file", PasswordFile(C.Line), F("a")});
            EXPECT_EQ(R.Exit, 2) << R.Err;
            EXPECT_EQ(R.Out, "");
            EXPECT_EQ(R.Err.rfind("fecrypt: error: ", 0), 0u) << R.Err;
            EXPECT_NE(R.Err.find(C.Message), std::string::npos) << R.Err;
            EXPECT_NE(R.Err.find("fecrypt: hint: "), std::string::npos) << R.Err;
            EXPECT_EQ(ReadText(F("a")), "plain");
        }
    }
    EXPECT_EQ(Listing(FFiles), std::set<std::string>{"a"});
}

// The key takes the first n bytes of the UTF-16 form of a password of n units, at most the
// key's length: one warning line says how many characters count, none when all do.
TEST_F(FecryptTest, WarnsHowManyCharactersOfThePasswordCount) {
    struct {
        std::string Password;
        const char* KeySize;
        int Counted, Total; // 0, 0: no warning
    } const Cases[] = {
        {"a", "128", 0, 0},
        {"中", "128", 0, 0},
        {"pw", "128", 1, 2},
        {"abc", "128", 2, 3},
        {"密码", "128", 1, 2},
        {"😀x", "128", 1, 2}, // three UTF-16 units: the three bytes reach the first character only
        {std::string(10, 'x'), "128", 5, 10},
        {std::string(20, 'x'), "128", 8, 20},
        {std::string(40, 'x'), "128", 8, 40},
        {std::string(40, 'x'), "192", 12, 40},
        {std::string(40, 'x'), "256", 16, 40},
        {std::string(30, 'x'), "256", 15, 30},
    };
    WriteText(F("a"), "plain");
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Password + " " + C.KeySize);
        const TRun R = Run({"encrypt", "--key-size", C.KeySize, "--password-file",
                            PasswordFile(C.Password + "\n"), F("a")});
        EXPECT_EQ(R.Exit, 0) << R.Err;
        // The completion notice follows on standard error.
        if (C.Total == 0) {
            EXPECT_EQ(R.Err, "encryption complete\n");
        } else {
            const std::string Head = "fecrypt: warning: only the first " +
                                     std::to_string(C.Counted) + " of the password's " +
                                     std::to_string(C.Total) + " characters count: ";
            EXPECT_EQ(R.Err.rfind(Head, 0), 0u) << R.Err;
            EXPECT_EQ(std::count(R.Err.begin(), R.Err.end(), '\n'), 2) << R.Err;
            EXPECT_EQ(PastKeyWarning(R.Err), "encryption complete\n");
        }
    }
    // An age file takes the whole passphrase, and a decryption what the file was made with:
    // neither is warned about.
    const std::string Long = PasswordFile(std::string(40, 'x') + "\n");
    for (const std::vector<std::string>& Args :
         {std::vector<std::string>{"encrypt", "--format", "age", "--password-file", Long, F("a")},
          std::vector<std::string>{"decrypt", "--password-file", Long, F("已加密-a")}}) {
        const TRun R = Run(Args);
        EXPECT_EQ(R.Err.find("warning"), std::string::npos) << R.Err;
    }
}

TEST_F(FecryptTest, PasswordFromStandardInputTakesTheFirstLine) {
    WriteText(F("a"), "from standard input");
    const TRun Enc =
        Run({"encrypt", "--quiet", "--password-file", "-", F("a")}, "s3cret\nnot this line\n");
    ASSERT_EQ(Enc.Exit, 0) << Enc.Err;
    EXPECT_EQ(Enc.Out, ""); // --quiet drops the completion notice
    const TRun Dec =
        Run({"decrypt", "--password-file", PasswordFile("s3cret\r\n"), F((Encrypted + "a"))});
    ASSERT_EQ(Dec.Exit, 0) << Dec.Err;
    EXPECT_EQ(ReadText(F(Decrypted + Encrypted + "a")), "from standard input");
}

// A password line of the longest length taken works, through a file and standard input; a
// byte-order mark before it (Notepad saves one) is not part of the password.
TEST_F(FecryptTest, LongestPasswordLineAndByteOrderMark) {
    WriteText(F("a"), "some plain text");
    const std::string Longest(fe::cli::MaxPasswordBytes, 'p');
    const std::string Bom = "\xEF\xBB\xBF";
    struct {
        const char* What;
        std::string Line;
        bool FromStdin;
        std::string Password;
    } const Cases[] = {
        {"longest line in a file", Longest + "\r\n", false, Longest},
        {"longest line on standard input", Longest + "\n", true, Longest},
        {"byte-order mark", Bom + "pw\r\n", false, "pw"},
        {"byte-order mark on standard input", Bom + "pw", true, "pw"},
        {"byte-order mark before the longest line", Bom + Longest + "\r\n", false, Longest},
        {"byte-order mark before the longest line on standard input", Bom + Longest + "\n", true,
         Longest},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        const TRun Enc = C.FromStdin
                             ? Run({"encrypt", "--password-file", "-", F("a")}, C.Line)
                             : Run({"encrypt", "--password-file", PasswordFile(C.Line), F("a")});
        ASSERT_EQ(Enc.Exit, 0) << Enc.Err;
        const TRun Dec = Run(
            {"decrypt", "--password-file", PasswordFile(C.Password + "\n"), F((Encrypted + "a"))});
        ASSERT_EQ(Dec.Exit, 0) << Dec.Err;
        EXPECT_EQ(ReadText(F(Decrypted + Encrypted + "a")), "some plain text");
    }
    // One byte more after the mark is too long, though the reading stops before the end.
    const TRun Long = Run({"encrypt", "--password-file", "-", F("a")},
                          Bom + std::string(fe::cli::MaxPasswordBytes + 1, 'x') + "yz\n");
    EXPECT_EQ(Long.Exit, 2);
    EXPECT_NE(Long.Err.find("the password line is longer than 4096 bytes"), std::string::npos)
        << Long.Err;
}

// An error line is one line, whatever the file's name holds: control characters are shown
// as "?" and a message of several lines is joined.
TEST_F(FecryptTest, ErrorIsOneLineWithControlCharactersShown) {
    const std::string Name = "bad\x1b[2J\nname\x7f";
    const TRun R = Run({"encrypt", "--password-file", PasswordFile("pw\n"), F(Name)});
    EXPECT_EQ(R.Exit, 1);
    const std::string Shown = F("bad?[2J?name?");
    const std::string Head = "fecrypt: error: " + Shown + ": Cannot open file \"" + Shown + "\". ";
    const std::string Err = PastKeyWarning(R.Err);
    EXPECT_EQ(Err.rfind(Head, 0), 0u) << R.Err;
    EXPECT_EQ(Err.substr(Err.find('\n') + 1), NothingDone) << R.Err;
#ifndef _WIN32
    EXPECT_EQ(Err, Head + "No such file or directory\n" + NothingDone);
#endif
    EXPECT_EQ(fe::cli::OneLine("Cannot set \"a\nb\"\nSystem Error.  Code: 13.\nPermission denied"),
              "Cannot set \"a?b\". System Error.  Code: 13. Permission denied");
    EXPECT_EQ(fe::cli::OneLine("System Error.  Code: 5.\nInput/output error"),
              "System Error.  Code: 5. Input/output error");
    // The note on a folder that may not be written (a read-only mount) is joined too.
    EXPECT_EQ(
        fe::cli::OneLine(std::string("Cannot create file \"/m/a\nb\". Read-only file system\n") +
                         fe::SFolderNotWritable1 + "/m/" + fe::SFolderNotWritable2),
        std::string("Cannot create file \"/m/a?b\". Read-only file system ") +
            fe::SFolderNotWritable1 + "/m/" + fe::SFolderNotWritable2);
}

TEST_F(FecryptTest, HelpAndVersion) {
    const TRun Help = Run({"--help"});
    EXPECT_EQ(Help.Exit, 0);
    EXPECT_NE(Help.Out.find("Exit codes:"), std::string::npos);
    EXPECT_NE(Help.Out.find("--password-file"), std::string::npos);
    EXPECT_NE(Help.Out.find("at most\n                          " +
                            std::to_string(fe::cli::MaxPasswordBytes) + " bytes"),
              std::string::npos);
    const TRun Version = Run({"--version"});
    EXPECT_EQ(Version.Exit, 0);
    EXPECT_EQ(Version.Out.rfind("fecrypt ", 0), 0u);
}

// With --recursive a folder stands for the regular files inside it at any depth, taken in
// the order of their paths among the other files named; a folder with no file is warned of.
TEST_F(FecryptTest, RecursiveTakesTheFilesInsideAFolder) {
    const std::string Tree = F("tree");
    fs::create_directories(PathFromUtf8(Tree + Separator + "sub"));
    fs::create_directories(PathFromUtf8(F("empty")));
    WriteText(Tree + Separator + "b", "b");
    WriteText(Tree + Separator + "sub" + Separator + "c", "c");
    WriteText(F("one"), "1");
    const TRun R = Run({"encrypt", "-r", "--quiet", "--password-file", PasswordFile("pw\n"),
                        F("one"), Tree, F("empty")});
    EXPECT_EQ(R.Exit, 0) << R.Err;
    EXPECT_NE(R.Err.find("fecrypt: warning: folder '" + F("empty") + "' holds no file\n"),
              std::string::npos)
        << R.Err;
    EXPECT_EQ(Listing(Tree), (std::set<std::string>{"b", Encrypted + "b", "sub"}));
    EXPECT_EQ(Listing(Tree + Separator + "sub"), (std::set<std::string>{"c", Encrypted + "c"}));
    EXPECT_EQ(Listing(FFiles), (std::set<std::string>{"one", Encrypted + "one", "tree", "empty"}));

    // The order: a run that fails at the tree's first file has done the file named before it
    // and none of the tree's. (Its plain files would be skipped: the first one is encrypted
    // under another password.)
    fs::remove(PathFromUtf8(Tree + Separator + Encrypted + "b"));
    fs::remove(PathFromUtf8(Tree + Separator + "sub" + Separator + Encrypted + "c"));
    ASSERT_EQ(Run({"encrypt", "--overwrite", "--password-file", PasswordFile("other\n"),
                   Tree + Separator + "b"})
                  .Exit,
              0);
    const TRun Wrong = Run({"decrypt", "--recursive", "--password-file", PasswordFile("pw\n"),
                            F(Encrypted + "one"), Tree});
    EXPECT_EQ(Wrong.Exit, 1);
    EXPECT_NE(Wrong.Err.find("fecrypt: error: " + Tree + Separator + "b: "), std::string::npos)
        << Wrong.Err;
    EXPECT_EQ(ReadText(F(Decrypted + Encrypted + "one")), "1");
}

// "encrypt --overwrite" twice over a file, then one decryption, gave back ciphertext and said
// "decryption complete" with exit 0. Now an encryption refuses a file that is encrypted already
// (either format, binary or armoured age, eight zero bytes: an empty file's encryption) with an
// error that names it and its format, exit 1 and a hint to --force, nothing written; text and an
// empty file go ahead; --force encrypts it anyway, and decrypt takes no --force.
TEST_F(FecryptTest, AFileEncryptedAlreadyIsRefusedUnlessForced) {
    const std::string Pw = PasswordFile("pw\n");
    const std::vector<std::uint8_t> Key{'p', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    WriteText(F("a"), "twice over?");
    ASSERT_EQ(Run({"encrypt", "--overwrite", "--password-file", Pw, F("a")}).Exit, 0);
    const std::string Once = ExpectedEncryption("twice over?", Key);
    ASSERT_EQ(ReadText(F("a")), Once);
    const TRun Again = Run({"encrypt", "--overwrite", "--password-file", Pw, F("a")});
    EXPECT_EQ(Again.Exit, 1);
    EXPECT_EQ(PastKeyWarning(Again.Err),
              "fecrypt: error: " + F("a") + ": \"" + F("a") +
                  "\" is encrypted already (FileEncryptor's own format); it was not encrypted "
                  "again, and nothing was written\n"
                  "fecrypt: hint: decrypt it first; to encrypt it once more all the "
                  "same (it then takes two decryptions), add --force\n");
    EXPECT_EQ(ReadText(F("a")), Once);
    const TRun Back = Run({"decrypt", "--overwrite", "--password-file", Pw, F("a")});
    EXPECT_EQ(Back.Exit, 0) << Back.Err;
    EXPECT_EQ(ReadText(F("a")), "twice over?");

    struct {
        const char* Name;
        std::string Content;
        const char* Format; // nullptr: not encrypted
    } const Cases[] = {
        {"legacy", Once, "FileEncryptor's own format"},
        {"zeros", std::string(8, '\0'), "FileEncryptor's own format"},
        {"age", "age-encryption.org/v1\n-> scrypt c2FsdA 18\nYm9keQ\n--- bWFj\nxx", "age"},
        {"armoured", "-----BEGIN AGE ENCRYPTED FILE-----\nYWdl\n-----END AGE ENCRYPTED FILE-----\n",
         "age, armoured"},
        {"text", "Twelve bytes and then some more text\n", nullptr},
        {"empty", "", nullptr},
    };
    for (const auto& C : Cases) {
        WriteText(F(C.Name), C.Content);
        const TRun R = Run({"encrypt", "--password-file", Pw, F(C.Name)});
        if (!C.Format) {
            EXPECT_EQ(R.Exit, 0) << C.Name << R.Err;
            EXPECT_EQ(ReadText(F(Encrypted + C.Name)), ExpectedEncryption(C.Content, Key));
            continue;
        }
        EXPECT_EQ(R.Exit, 1) << C.Name;
        EXPECT_NE(R.Err.find(std::string("is encrypted already (") + C.Format + ")"),
                  std::string::npos)
            << C.Name << R.Err;
        EXPECT_NE(R.Err.find("--force"), std::string::npos) << C.Name << R.Err;
        EXPECT_FALSE(fe::test::Exists(F(Encrypted + C.Name))) << C.Name;
        const TRun Forced = Run({"encrypt", "--force", "--password-file", Pw, F(C.Name)});
        EXPECT_EQ(Forced.Exit, 0) << C.Name << Forced.Err;
        EXPECT_EQ(ReadText(F(Encrypted + C.Name)), ExpectedEncryption(C.Content, Key)) << C.Name;
    }
    EXPECT_EQ(Run({"decrypt", "--force", "--password-file", Pw, F("text")}).Exit, 2);
}

// A folder encrypted into copies with -r, then decrypted back with -r: the encryption skips
// its file encrypted already, the decryption the plain originals beside the copies, each with
// a note (also with --quiet), exit 0 both times; --force encrypts the encrypted one as well.
TEST_F(FecryptTest, AFolderIsEncryptedIntoCopiesAndDecryptedBackWithRecursive) {
    const std::string Tree = F("tree");
    const std::string Pw = PasswordFile("pw\n");
    fs::create_directories(PathFromUtf8(Tree));
    const auto In = [&](const std::string& Name) { return Tree + Separator + Name; };
    WriteText(In("notes.txt"), "my notes\n");
    WriteText(In("old"), "an old secret");
    ASSERT_EQ(Run({"encrypt", "--overwrite", "--password-file", Pw, In("old")}).Exit, 0);
    const std::string Old = ReadText(In("old"));

    const TRun Enc = Run({"encrypt", "-r", "--quiet", "--password-file", Pw, Tree});
    EXPECT_EQ(Enc.Exit, 0) << Enc.Err;
    EXPECT_EQ(PastKeyWarning(Enc.Err),
              "fecrypt: note: " + In("old") +
                  ": encrypted already (FileEncryptor's own format); skipped, as a "
                  "folder's files are\n");
    EXPECT_EQ(Listing(Tree), (std::set<std::string>{"notes.txt", "old", Encrypted + "notes.txt"}));

    const TRun Dec = Run({"decrypt", "-r", "--quiet", "--password-file", Pw, Tree});
    EXPECT_EQ(Dec.Exit, 0) << Dec.Err;
    EXPECT_EQ(Dec.Err, "fecrypt: note: " + In("notes.txt") +
                           ": not an encrypted file (neither age nor FileEncryptor's own format); "
                           "skipped, as a folder's files are\n");
    EXPECT_EQ(ReadText(In(Decrypted + Encrypted + "notes.txt")), "my notes\n");
    EXPECT_EQ(ReadText(In(Decrypted + "old")), "an old secret");
    EXPECT_EQ(ReadText(In("old")), Old);

    fs::remove(PathFromUtf8(In(Encrypted + "notes.txt")));
    fs::remove(PathFromUtf8(In(Decrypted + Encrypted + "notes.txt")));
    fs::remove(PathFromUtf8(In(Decrypted + "old")));
    const TRun Forced = Run({"encrypt", "-r", "--force", "--quiet", "--password-file", Pw, Tree});
    EXPECT_EQ(Forced.Exit, 0) << Forced.Err;
    EXPECT_EQ(PastKeyWarning(Forced.Err), "");
    EXPECT_EQ(Listing(Tree), (std::set<std::string>{"notes.txt", "old", Encrypted + "notes.txt",
                                                    Encrypted + "old"}));
}

// ---------------------------------------------------------------------------------------------

struct TRefusedCase {
    const char* Name;
    std::vector<std::string> Args; // "@pw" stands for a password file with PasswordLine, "@f"
                                   // for the listed file
    std::string PasswordLine;
    std::string Stdout; // expected exactly
    std::string Stderr; // expected to be contained
};

void PrintTo(const TRefusedCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class FecryptRefused : public FecryptTest, public testing::WithParamInterface<TRefusedCase> {};

TEST_P(FecryptRefused, ExitsWithTwoAndTouchesNothing) {
    const TRefusedCase& Case = GetParam();
    WriteText(F("f"), "untouched");
    std::vector<std::string> Args;
    for (const std::string& A : Case.Args)
        Args.push_back(A == "@pw"    ? PasswordFile(Case.PasswordLine)
                       : A == "@pw2" ? PasswordFile("\n")
                       : A == "@f"   ? F("f")
                       : A == "@dir" ? FRoot
                                     : A);
    const TRun R = Run(Args);
    EXPECT_EQ(R.Exit, 2);
    EXPECT_EQ(R.Out, Case.Stdout);
    EXPECT_NE(R.Err.find(Case.Stderr), std::string::npos) << R.Err;
    EXPECT_EQ(Listing(FFiles), std::set<std::string>{"f"});
    EXPECT_EQ(ReadText(F("f")), "untouched");
}

std::vector<TRefusedCase> RefusedCases() {
    std::vector<TRefusedCase> Cases{
        TRefusedCase{"EmptyPasswordFile",
                     {"encrypt", "--password-file", "@pw", "@f"},
                     "",
                     "",
                     "fecrypt: error: enter the password\n"},
        TRefusedCase{"EmptyFirstLine",
                     {"decrypt", "--quiet", "--password-file", "@pw", "@f"},
                     "\r\nxyz\n",
                     "",
                     "fecrypt: error: enter the password\n"},
        TRefusedCase{"PasswordLineOneByteTooLong",
                     {"encrypt", "--password-file", "@pw", "@f"},
                     std::string(4097, 'x') + "\r\n",
                     "",
                     "the password line is longer than 4096 bytes"},
        TRefusedCase{"InvalidUtf8",
                     {"encrypt", "--password-file", "@pw", "@f"},
                     "ab\xC0\xAF\n",
                     "",
                     "fecrypt: error: "},
        TRefusedCase{"UnreadablePasswordFile",
                     {"encrypt", "--password-file", "/nonexistent/pw", "@f"},
                     "",
                     "",
                     "fecrypt: error: cannot open password file"},
        TRefusedCase{"NoTerminalNoPasswordFile",
                     {"encrypt", "@f"},
                     "",
                     "",
                     "fecrypt: hint: give it with --password-file"},
        TRefusedCase{"UnknownOption",
                     {"encrypt", "--frobnicate", "--password-file", "@pw", "@f"},
                     "pw\n",
                     "",
                     "fecrypt: hint: try 'fecrypt --help'"},
        TRefusedCase{"BadKeySize",
                     {"encrypt", "--key-size", "512", "--password-file", "@pw", "@f"},
                     "pw\n",
                     "",
                     "invalid key size '512'"},
        // A folder is refused before the files ahead of it are touched.
        TRefusedCase{"FolderWithoutRecursive",
                     {"encrypt", "--password-file", "@pw", "@f", "@dir"},
                     "pw\n",
                     "",
                     "is a folder\nfecrypt: hint: add --recursive (-r)"},
        TRefusedCase{"NoFiles", {"decrypt", "--password-file", "@pw"}, "pw\n", "", "no FILE"},
        TRefusedCase{"UnknownCommand", {"scramble", "@f"}, "", "", "unknown command 'scramble'"},
        TRefusedCase{"NoCommand", {}, "", "", "fecrypt: error: "},
        // convert writes age, always; its new password is its own and must be there.
        TRefusedCase{"ConvertWithFormat",
                     {"convert", "--format", "legacy", "--password-file", "@pw", "@f"},
                     "pw\n",
                     "",
                     "convert writes age"},
        TRefusedCase{"ConvertWithForce",
                     {"convert", "--force", "--password-file", "@pw", "@f"},
                     "pw\n",
                     "",
                     "--force applies to encrypt"},
        TRefusedCase{"NewPasswordOutsideConvert",
                     {"encrypt", "--new-password-file", "@pw", "--password-file", "@pw", "@f"},
                     "pw\n",
                     "",
                     "unknown option '--new-password-file'"},
        TRefusedCase{"BothPasswordsFromStandardInput",
                     {"convert", "--password-file", "-", "--new-password-file", "-", "@f"},
                     "",
                     "",
                     "standard input can give one of the two passwords only"},
        TRefusedCase{"EmptyNewPassword",
                     {"convert", "--password-file", "@pw", "--new-password-file", "@pw2", "@f"},
                     "pw\n",
                     "",
                     "enter the new password"}};
#ifndef _WIN32
    Cases.push_back(TRefusedCase{"EndlessPasswordFile",
                                 {"encrypt", "--password-file", "/dev/zero", "@f"},
                                 "",
                                 "",
                                 "/dev/zero: the password line is longer than 4096 bytes"});
#endif
    return Cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, FecryptRefused, testing::ValuesIn(RefusedCases()),
                         [](const testing::TestParamInfo<TRefusedCase>& Info) {
                             return std::string(Info.param.Name);
                         });

// ---------------------------------------------------------------------------------------------
// The progress line.

// A file name may hold a line end or an escape sequence; sent as it is, it would break the
// line (each redraw leaving a stray row) or drive the terminal.
TEST(CliProgressLine, ControlCharactersOfTheNameAreShownAsQuestionMarks) {
    const std::string Line =
        fe::cli::FormatProgress({50, 100, 0, 1, "d/a\nb\033[2Jc\x7f"}, 1.0, 80);
    for (const char C : Line)
        EXPECT_TRUE(static_cast<unsigned char>(C) >= 0x20 && C != 0x7f) << Line;
    EXPECT_NE(Line.find("a?b?[2Jc?"), std::string::npos) << Line;
}

// The line tells the bytes done of the total and, once it can be estimated, the time left,
// in the windows' units; the time is padded so that the name stays in its column while the
// figure changes.
TEST(CliProgressLine, BytesOfTheTotalAndTheTimeLeft) {
    struct TCase {
        fe::TBatchProgress Progress;
        int Columns;
        const char* Line;
    };
    const TCase Cases[] = {
        {{1'200'000'000, 2'000'000'000, 0, 3, "d/a.txt", 3},
         80,
         " 60%  1.2 GB / 2.0 GB     600.0 MB/s  about 3 s left     [1/3] a.txt"},
        {{1'200'000'000, 2'000'000'000, 0, 3, "d/a.txt", 5400},
         80,
         " 60%  1.2 GB / 2.0 GB     600.0 MB/s  about 1 h 30 min left  [1/3] a.txt"},
        // Not known yet: no time at all, rather than a guess.
        {{1'000'000, 2'000'000'000, 1, 3, "d/a.txt", -1},
         80,
         "  0%  0.0 GB / 2.0 GB       0.5 MB/s  [2/3] a.txt"},
        // No sizes (a list of empty files): the percentage goes by entries, no bytes shown.
        {{0, 0, 1, 2, "d/e", -1}, 80, " 50%       0.0 MB/s  [2/2] e"},
        // A narrow terminal shortens the name, never the figures.
        {{1'200'000'000, 2'000'000'000, 0, 3, "d/a-long-name.txt", 3},
         74,
         " 60%  1.2 GB / 2.0 GB     600.0 MB/s  about 3 s left     [1/3] ...ame.txt"},
    };
    for (const TCase& Case : Cases)
        EXPECT_EQ(fe::cli::FormatProgress(Case.Progress, 2.0, Case.Columns), Case.Line);
}

} // namespace
