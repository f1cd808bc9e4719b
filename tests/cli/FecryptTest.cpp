// End-to-end tests of the fecrypt program: run it as a user or a script would, then look at
// the files on disk. Encrypted bytes are checked against an independent AES-ECB (AesOracle.h).
#include "AesOracle.h"
#include "CliSurroundings.h"
#include "Password.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string Fecrypt = FECRYPT_PATH;
const std::string Encrypted = "已加密-";
const std::string Decrypted = "已解密-";

std::string ReadFile(const fs::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    EXPECT_TRUE(In.good()) << Path;
    return std::string(std::istreambuf_iterator<char>(In), {});
}

void WriteFile(const fs::path& Path, const std::string& Data) {
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(Data.data(), static_cast<std::streamsize>(Data.size()));
    ASSERT_TRUE(Out.good()) << Path;
}

std::set<std::string> Listing(const fs::path& Dir) {
    std::set<std::string> Names;
    for (const auto& Entry : fs::directory_iterator(Dir))
        Names.insert(Entry.path().filename().string());
    return Names;
}

std::string SomeBytes(std::size_t Size, unsigned Seed) {
    std::string Data(Size, '\0');
    std::uint32_t X = Seed * 2654435761u + 1;
    for (char& C : Data) {
        X = X * 1664525u + 1013904223u;
        C = static_cast<char>(X >> 24);
    }
    return Data;
}

struct TRun {
    int Exit = -1;
    std::string Out;
    std::string Err;
};

class FecryptTest : public testing::Test {
protected:
    void SetUp() override {
        FRoot = fe::test::MakeTempFolder();
        ASSERT_FALSE(FRoot.empty());
        FFiles = FRoot / "files";
        fs::create_directory(FFiles);
    }
    void TearDown() override {
        std::error_code Ignored;
        fs::remove_all(FRoot, Ignored);
    }

    // Runs fecrypt in a session of its own (so without a controlling terminal) with Stdin as
    // its standard input; standard output and error are collected through files.
    TRun Run(const std::vector<std::string>& Args, const std::string& Stdin = {}) {
        const fs::path In = FRoot / "stdin", Out = FRoot / "stdout", Err = FRoot / "stderr";
        WriteFile(In, Stdin);
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_addopen(&Actions, 0, In.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&Actions, 1, Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&Actions, 2, Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawnattr_t Attr;
        posix_spawnattr_init(&Attr);
        posix_spawnattr_setflags(&Attr, POSIX_SPAWN_SETSID);
        std::vector<char*> Argv{const_cast<char*>(Fecrypt.c_str())};
        for (const std::string& A : Args)
            Argv.push_back(const_cast<char*>(A.c_str()));
        Argv.push_back(nullptr);
        pid_t Pid = -1;
        TRun Result;
        const int Error = posix_spawn(&Pid, Fecrypt.c_str(), &Actions, &Attr, Argv.data(), environ);
        posix_spawn_file_actions_destroy(&Actions);
        posix_spawnattr_destroy(&Attr);
        EXPECT_EQ(Error, 0) << "cannot start " << Fecrypt;
        if (Error != 0)
            return Result;
        int Status = 0;
        while (::waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
        }
        Result.Exit = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
        Result.Out = ReadFile(Out);
        Result.Err = ReadFile(Err);
        return Result;
    }

    fs::path PasswordFile(const std::string& Content) {
        const fs::path Path = FRoot / ("pw" + std::to_string(FPasswordFiles++));
        WriteFile(Path, Content);
        return Path;
    }

    fs::path FRoot;
    fs::path FFiles; // the folder of the listed files; holds nothing else
    int FPasswordFiles = 0;
};

// Header + AES-ECB of the zero-filled plain bytes, built with the independent AES.
std::string ExpectedEncryption(const std::string& Plain, const std::vector<std::uint8_t>& Key) {
    std::string Expected(8, '\0');
    const std::uint64_t Length = Plain.size();
    for (int I = 0; I < 8; ++I)
        Expected[I] = static_cast<char>(Length >> (8 * I));
    std::string Padded = Plain;
    Padded.resize((Plain.size() + 15) / 16 * 16, '\0');
    const std::vector<std::uint8_t> Blocks =
        fe::test::OracleEcb(Key, std::vector<std::uint8_t>(Padded.begin(), Padded.end()), true);
    Expected.append(Blocks.begin(), Blocks.end());
    return Expected;
}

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
    const fs::path Source = FFiles / "a b.bin";
    WriteFile(Source, Plain);
    const std::string Pw = PasswordFile("correct horse\r\n").string();
    auto Args = [&](const char* Command, const fs::path& File) {
        std::vector<std::string> A{Command, "--password-file", Pw};
        A.insert(A.end(), Case.KeyArgs.begin(), Case.KeyArgs.end());
        if (Case.Overwrite)
            A.push_back("--overwrite");
        A.push_back(File.string());
        return A;
    };

    const TRun Enc = Run(Args("encrypt", Source));
    EXPECT_EQ(Enc.Exit, 0) << Enc.Err;
    EXPECT_EQ(Enc.Out, "加密完成\n");
    EXPECT_EQ(Enc.Err, ""); // not a terminal: no progress line
    const fs::path EncryptedPath = Case.Overwrite ? Source : FFiles / (Encrypted + "a b.bin");
    const std::string Cipher = ReadFile(EncryptedPath);
    EXPECT_EQ(Cipher.size(), 8 + (Plain.size() + 15) / 16 * 16);
    EXPECT_NE(Cipher.substr(8, 64), Plain.substr(0, 64));
    if (!Case.Overwrite) {
        EXPECT_EQ(ReadFile(Source), Plain);
    }

    const TRun Dec = Run(Args("decrypt", EncryptedPath));
    EXPECT_EQ(Dec.Exit, 0) << Dec.Err;
    EXPECT_EQ(Dec.Out, "解密完成\n");
    const fs::path DecryptedPath =
        Case.Overwrite ? Source : FFiles / (Decrypted + Encrypted + "a b.bin");
    EXPECT_EQ(ReadFile(DecryptedPath), Plain);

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
    WriteFile(FFiles / "p", Case.Plain);
    std::vector<std::string> Args{"encrypt", "--password-file",
                                  PasswordFile(Case.PasswordLine + "\n").string()};
    Args.insert(Args.end(), Case.KeyArgs.begin(), Case.KeyArgs.end());
    Args.push_back((FFiles / "p").string());
    const TRun R = Run(Args);
    ASSERT_EQ(R.Exit, 0) << R.Err;
    std::vector<std::uint8_t> Key = Case.Key;
    const std::size_t KeyLength = Case.KeyArgs.empty() ? 16 : std::stoul(Case.KeyArgs[1]) / 8;
    Key.resize(KeyLength, 0);
    EXPECT_EQ(ReadFile(FFiles / (Encrypted + "p")), ExpectedEncryption(Case.Plain, Key));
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
    WriteFile(FFiles / "a.txt", "seventeen bytes!!");
    ASSERT_EQ(
        Run({"encrypt", "--password-file", PasswordFile("right\n"), (FFiles / "a.txt").string()})
            .Exit,
        0);
    const fs::path Enc = FFiles / (Encrypted + "a.txt");
    const TRun R = Run({"decrypt", "--password-file", PasswordFile("wrong\n"), Enc.string()});
    EXPECT_EQ(R.Exit, 1);
    EXPECT_EQ(R.Out, "");
    EXPECT_EQ(R.Err.rfind("fecrypt: error: " + Enc.string() + ": 密码错误或文件已损坏\n", 0), 0u)
        << R.Err;
    EXPECT_EQ(Listing(FFiles), (std::set<std::string>{"a.txt", Encrypted + "a.txt"}));
}

// The hint below an error line follows the kind of the error, whatever words its message has.
TEST_F(FecryptTest, HintFollowsTheKindOfTheError) {
    WriteFile(FFiles / "plain", "seventeen bytes!!");
    ASSERT_EQ(Run({"encrypt", "--password-file", PasswordFile("right\n").string(),
                   (FFiles / "plain").string()})
                  .Exit,
              0);
    const std::string Good = ReadFile(FFiles / (Encrypted + "plain"));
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
        WriteFile(FFiles / "enc", C.File);
        const TRun R = Run({"decrypt", "--password-file", PasswordFile(C.Password).string(),
                            (FFiles / "enc").string()});
        EXPECT_EQ(R.Exit, 1);
        const std::size_t LineEnd = R.Err.find('\n');
        ASSERT_NE(LineEnd, std::string::npos) << R.Err;
        EXPECT_EQ(R.Err.substr(LineEnd + 1), C.Hint);
    }
    // A missing file is no matter of passwords or damage: no hint.
    const TRun Missing = Run({"decrypt", "--password-file", PasswordFile("right\n").string(),
                              (FFiles / "missing").string()});
    EXPECT_EQ(Missing.Exit, 1);
    EXPECT_EQ(std::count(Missing.Err.begin(), Missing.Err.end(), '\n'), 1) << Missing.Err;
}

TEST_F(FecryptTest, MissingSecondOfThreeEndsTheRunThere) {
    WriteFile(FFiles / "1", "first");
    WriteFile(FFiles / "3", "third");
    const TRun R = Run({"encrypt", "--password-file", PasswordFile("pw\n"), (FFiles / "1").string(),
                        (FFiles / "2").string(), (FFiles / "3").string()});
    EXPECT_EQ(R.Exit, 1);
    EXPECT_EQ(R.Out, ""); // no completion notice
    EXPECT_EQ(R.Err.rfind("fecrypt: error: " + (FFiles / "2").string() + ": ", 0), 0u) << R.Err;
    EXPECT_EQ(Listing(FFiles), (std::set<std::string>{"1", "3", Encrypted + "1"}));
    EXPECT_EQ(ReadFile(FFiles / "3"), "third");
    // The files done before the error are named, one a line, after it.
    const std::string Done = "fecrypt: done: " + (FFiles / "1").string() + "\n";
    EXPECT_EQ(R.Err.substr(R.Err.size() - std::min(R.Err.size(), Done.size())), Done) << R.Err;
}

// Whatever way a file fails to be an encrypted file, the message is the same, and the files
// done before it are named: here a file listed twice on purpose is named twice.
TEST_F(FecryptTest, PlainFilesAreNotEncryptedFiles) {
    const fs::path Good = FFiles / "good";
    WriteFile(FFiles / "plain", "seventeen bytes!!");
    ASSERT_EQ(Run({"encrypt", "--overwrite", "--password-file", PasswordFile("pw\n"),
                   (FFiles / "plain").string()})
                  .Exit,
              0);
    fs::rename(FFiles / "plain", Good);
    for (const std::string Bad : {"", "short", "a plain text file of some length"}) {
        SCOPED_TRACE(Bad);
        WriteFile(FFiles / "bad", Bad);
        const TRun R = Run({"decrypt", "--password-file", PasswordFile("pw\n"), Good.string(),
                            Good.string(), (FFiles / "bad").string()});
        EXPECT_EQ(R.Exit, 1);
        const std::string Expected =
            "fecrypt: error: " + (FFiles / "bad").string() + ": 文件已损坏或不是加密文件\n";
        EXPECT_EQ(R.Err.rfind(Expected, 0), 0u) << R.Err;
        const std::string Done = "fecrypt: done: " + Good.string() + "\n";
        EXPECT_EQ(R.Err.substr(R.Err.size() - std::min(R.Err.size(), 2 * Done.size())), Done + Done)
            << R.Err;
        EXPECT_EQ(ReadFile(FFiles / "bad"), Bad);
    }
}

TEST_F(FecryptTest, PasswordFromStandardInputTakesTheFirstLine) {
    WriteFile(FFiles / "a", "from standard input");
    const TRun Enc = Run({"encrypt", "--quiet", "--password-file", "-", (FFiles / "a").string()},
                         "s3cret\nnot this line\n");
    ASSERT_EQ(Enc.Exit, 0) << Enc.Err;
    EXPECT_EQ(Enc.Out, ""); // --quiet drops the completion notice
    const TRun Dec = Run({"decrypt", "--password-file", PasswordFile("s3cret\r\n"),
                          (FFiles / (Encrypted + "a")).string()});
    ASSERT_EQ(Dec.Exit, 0) << Dec.Err;
    EXPECT_EQ(ReadFile(FFiles / (Decrypted + Encrypted + "a")), "from standard input");
}

// A password line of the longest length taken works, through a file and standard input; a
// byte-order mark before it (Notepad saves one) is not part of the password.
TEST_F(FecryptTest, LongestPasswordLineAndByteOrderMark) {
    WriteFile(FFiles / "a", "some plain text");
    const std::string Longest(fe::cli::MaxPasswordBytes, 'p');
    struct {
        const char* What;
        std::string Line;
        bool FromStdin;
    } const Cases[] = {
        {"longest line in a file", Longest + "\r\n", false},
        {"longest line on standard input", Longest + "\n", true},
        {"byte-order mark", "\xEF\xBB\xBFpw\r\n", false},
        {"byte-order mark on standard input", "\xEF\xBB\xBFpw", true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        const std::string Plain = C.Line[0] == 'p' ? Longest : "pw";
        const TRun Enc =
            C.FromStdin ? Run({"encrypt", "--password-file", "-", (FFiles / "a").string()}, C.Line)
                        : Run({"encrypt", "--password-file", PasswordFile(C.Line).string(),
                               (FFiles / "a").string()});
        ASSERT_EQ(Enc.Exit, 0) << Enc.Err;
        const TRun Dec = Run({"decrypt", "--password-file", PasswordFile(Plain + "\n").string(),
                              (FFiles / (Encrypted + "a")).string()});
        ASSERT_EQ(Dec.Exit, 0) << Dec.Err;
        EXPECT_EQ(ReadFile(FFiles / (Decrypted + Encrypted + "a")), "some plain text");
    }
}

// An error line is one line, whatever the file's name holds: control characters are shown
// as "?" and a message of several lines is joined.
TEST_F(FecryptTest, ErrorIsOneLineWithControlCharactersShown) {
    const std::string Name = "bad\x1b[2J\nname\x7f";
    const TRun R = Run(
        {"encrypt", "--password-file", PasswordFile("pw\n").string(), (FFiles / Name).string()});
    EXPECT_EQ(R.Exit, 1);
    const std::string Shown = (FFiles / "bad?[2J?name?").string();
    EXPECT_EQ(R.Err, "fecrypt: error: " + Shown + ": Cannot open file \"" + Shown +
                         "\". No such file or directory\n");
    EXPECT_EQ(fe::cli::OneLine("Cannot set \"a\nb\"\nSystem Error.  Code: 13.\nPermission denied"),
              "Cannot set \"a?b\". System Error.  Code: 13. Permission denied");
    EXPECT_EQ(fe::cli::OneLine("System Error.  Code: 5.\nInput/output error"),
              "System Error.  Code: 5. Input/output error");
}

// A completed run whose standard output is a closed pipe has lost only its notice: exit 0,
// not death by SIGPIPE.
TEST_F(FecryptTest, ClosedStandardOutputDoesNotFailTheRun) {
    WriteFile(FFiles / "a", "text");
    int Pipe[2];
    ASSERT_EQ(::pipe2(Pipe, O_CLOEXEC), 0);
    ::close(Pipe[0]);
    const std::string Pw = PasswordFile("pw\n").string(), File = (FFiles / "a").string();
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Pipe[1], 1);
    std::vector<char*> Argv{const_cast<char*>(Fecrypt.c_str()),   const_cast<char*>("encrypt"),
                            const_cast<char*>("--password-file"), const_cast<char*>(Pw.c_str()),
                            const_cast<char*>(File.c_str()),      nullptr};
    pid_t Pid = -1;
    ASSERT_EQ(posix_spawn(&Pid, Fecrypt.c_str(), &Actions, nullptr, Argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&Actions);
    ::close(Pipe[1]);
    int Status = 0;
    ASSERT_EQ(::waitpid(Pid, &Status, 0), Pid);
    ASSERT_TRUE(WIFEXITED(Status)) << "killed by signal " << WTERMSIG(Status);
    EXPECT_EQ(WEXITSTATUS(Status), 0);
    EXPECT_EQ(Listing(FFiles), (std::set<std::string>{"a", Encrypted + "a"}));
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
    WriteFile(FFiles / "f", "untouched");
    std::vector<std::string> Args;
    for (const std::string& A : Case.Args)
        Args.push_back(A == "@pw"  ? PasswordFile(Case.PasswordLine).string()
                       : A == "@f" ? (FFiles / "f").string()
                                   : A);
    const TRun R = Run(Args);
    EXPECT_EQ(R.Exit, 2);
    EXPECT_EQ(R.Out, Case.Stdout);
    EXPECT_NE(R.Err.find(Case.Stderr), std::string::npos) << R.Err;
    EXPECT_EQ(Listing(FFiles), std::set<std::string>{"f"});
    EXPECT_EQ(ReadFile(FFiles / "f"), "untouched");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FecryptRefused,
    testing::Values(
        TRefusedCase{"EmptyPasswordFile",
                     {"encrypt", "--password-file", "@pw", "@f"},
                     "",
                     "",
                     "fecrypt: error: 请输入密码\n"},
        TRefusedCase{"EmptyFirstLine",
                     {"decrypt", "--quiet", "--password-file", "@pw", "@f"},
                     "\r\nxyz\n",
                     "",
                     "fecrypt: error: 请输入密码\n"},
        TRefusedCase{"EndlessPasswordFile",
                     {"encrypt", "--password-file", "/dev/zero", "@f"},
                     "",
                     "",
                     "/dev/zero: the password line is longer than 4096 bytes"},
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
        TRefusedCase{"NoFiles", {"decrypt", "--password-file", "@pw"}, "pw\n", "", "no FILE"},
        TRefusedCase{"UnknownCommand", {"scramble", "@f"}, "", "", "unknown command 'scramble'"},
        TRefusedCase{"NoCommand", {}, "", "", "fecrypt: error: "}),
    [](const testing::TestParamInfo<TRefusedCase>& Info) { return std::string(Info.param.Name); });

// ---------------------------------------------------------------------------------------------
// The terminal prompt, through a pseudo-terminal.

struct TTerminalCase {
    const char* Name;
    const char* Command;
    std::vector<std::string> Typed; // one answer per prompt
    int Exit;
    std::string Shown; // must appear in what the terminal showed
};

void PrintTo(const TTerminalCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class FecryptTerminal : public FecryptTest, public testing::WithParamInterface<TTerminalCase> {};

TEST_P(FecryptTerminal, AsksWithoutEchoAndRestoresTheTerminal) {
    const TTerminalCase& Case = GetParam();
    WriteFile(FFiles / "t", "typed at the terminal");
    const fs::path Listed = std::string(Case.Command) == "encrypt" ? FFiles / "t" : FFiles / "e";
    if (Listed.filename() == "e") {
        ASSERT_EQ(Run({"encrypt", "--password-file", PasswordFile("typed secret\n"),
                       (FFiles / "t").string()})
                      .Exit,
                  0);
        fs::rename(FFiles / (Encrypted + "t"), Listed);
    }
    int Master = -1;
    const pid_t Pid = ::forkpty(&Master, nullptr, nullptr, nullptr);
    ASSERT_GE(Pid, 0);
    if (Pid == 0) {
        const std::string L = Listed.string();
        ::execl(Fecrypt.c_str(), Fecrypt.c_str(), Case.Command, L.c_str(), nullptr);
        ::_exit(127);
    }
    std::string Screen;
    std::size_t Answered = 0;
    auto Prompts = [&] {
        std::size_t N = 0;
        for (std::size_t At = Screen.find("密码："); At != std::string::npos;
             At = Screen.find("密码：", At + 1))
            ++N;
        return N;
    };
    // Bounded so that a hang fails the test instead of stalling the suite.
    for (int Waits = 0; Waits < 600; ++Waits) {
        pollfd P{Master, POLLIN, 0};
        if (::poll(&P, 1, 100) > 0) {
            char Buffer[512];
            const ssize_t N = ::read(Master, Buffer, sizeof Buffer);
            if (N <= 0)
                break; // EIO: the program closed the terminal
            Screen.append(Buffer, static_cast<std::size_t>(N));
        }
        if (Answered < Case.Typed.size() && Prompts() > Answered) {
            termios Mode{};
            ASSERT_EQ(::tcgetattr(Master, &Mode), 0);
            EXPECT_EQ(Mode.c_lflag & ECHO, 0u) << "echo on while the password is asked";
            const std::string Line = Case.Typed[Answered++];
            ASSERT_EQ(::write(Master, Line.data(), Line.size()), static_cast<ssize_t>(Line.size()));
        }
    }
    termios After{};
    const bool HaveAfter = ::tcgetattr(Master, &After) == 0;
    int Status = 0;
    pid_t Waited = 0;
    for (int Waits = 0; Waits < 200 && (Waited = ::waitpid(Pid, &Status, WNOHANG)) == 0; ++Waits)
        ::usleep(50'000);
    if (Waited == 0) {
        ::kill(Pid, SIGKILL);
        ::waitpid(Pid, &Status, 0);
        ::close(Master);
        FAIL() << "fecrypt still waiting at the prompt: " << Screen;
    }
    ::close(Master);
    ASSERT_TRUE(WIFEXITED(Status)) << Screen;
    EXPECT_EQ(WEXITSTATUS(Status), Case.Exit) << Screen;
    EXPECT_EQ(Answered, Case.Typed.size()) << Screen;
    EXPECT_NE(Screen.find(Case.Shown), std::string::npos) << Screen;
    EXPECT_EQ(Screen.find("typed secret"), std::string::npos) << "password echoed: " << Screen;
    if (HaveAfter) {
        EXPECT_NE(After.c_lflag & ECHO, 0u) << "echo left off";
    }
    if (Case.Exit != 0) {
        EXPECT_EQ(Listing(FFiles), std::set<std::string>{"t"});
    } else if (std::string(Case.Command) == "encrypt") {
        ASSERT_EQ(Run({"decrypt", "--password-file", PasswordFile("typed secret\n"),
                       (FFiles / (Encrypted + "t")).string()})
                      .Exit,
                  0);
        EXPECT_EQ(ReadFile(FFiles / (Decrypted + Encrypted + "t")), "typed at the terminal");
    } else {
        EXPECT_EQ(ReadFile(FFiles / (Decrypted + "e")), "typed at the terminal");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FecryptTerminal,
    testing::Values(
        TTerminalCase{
            "EncryptAsksTwice", "encrypt", {"typed secret\n", "typed secret\n"}, 0, "加密完成"},
        TTerminalCase{"DecryptAsksOnce", "decrypt", {"typed secret\n"}, 0, "解密完成"},
        TTerminalCase{
            "AnswersDiffer", "encrypt", {"typed secret\n", "typed secreT\n"}, 2, "differ"},
        TTerminalCase{"EmptyAnswerNotAskedAgain", "encrypt", {"\n"}, 2, "请输入密码"},
        TTerminalCase{"CtrlCAtThePrompt", "encrypt", {"typed sec\x03"}, 130, "密码：\r\n已取消"}),
    [](const testing::TestParamInfo<TTerminalCase>& Info) { return std::string(Info.param.Name); });

// ---------------------------------------------------------------------------------------------
// A cancelling signal while the password is read from standard input that sends nothing yet.

struct TSignalCase {
    const char* Name;
    int Signal;
};

void PrintTo(const TSignalCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class FecryptSignalAtStdin : public FecryptTest, public testing::WithParamInterface<TSignalCase> {};

TEST_P(FecryptSignalAtStdin, CancelsAndTouchesNothing) {
    const int Signal = GetParam().Signal;
    WriteFile(FFiles / "f", "untouched");
    int Pipe[2];
    ASSERT_EQ(::pipe2(Pipe, O_CLOEXEC), 0);
    const fs::path Out = FRoot / "stdout", Err = FRoot / "stderr";
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Pipe[0], 0);
    posix_spawn_file_actions_addopen(&Actions, 1, Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&Actions, 2, Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t Attr;
    posix_spawnattr_init(&Attr);
    posix_spawnattr_setflags(&Attr, POSIX_SPAWN_SETSID);
    const std::string File = (FFiles / "f").string();
    std::vector<char*> Argv{const_cast<char*>(Fecrypt.c_str()),   const_cast<char*>("encrypt"),
                            const_cast<char*>("--password-file"), const_cast<char*>("-"),
                            const_cast<char*>(File.c_str()),      nullptr};
    pid_t Pid = -1;
    const int Error = posix_spawn(&Pid, Fecrypt.c_str(), &Actions, &Attr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    posix_spawnattr_destroy(&Attr);
    ::close(Pipe[0]);
    ASSERT_EQ(Error, 0);

    // The signal goes out once fecrypt has its handler (so it cannot die of the default
    // action); whether it is then already waiting for the line or not must not matter.
    const auto Caught = [&] {
        std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
        for (std::string Line; std::getline(Status, Line);)
            if (Line.rfind("SigCgt:", 0) == 0)
                return (std::stoull(Line.substr(7), nullptr, 16) >> (Signal - 1)) & 1;
        return 0ull;
    };
    for (int Waits = 0; Waits < 400 && !Caught(); ++Waits)
        ::usleep(25'000);
    ::kill(Pid, Signal);
    // Bounded so that a hang fails the test instead of stalling the suite; the pipe stays
    // open and silent all along.
    int Status = 0;
    pid_t Waited = 0;
    for (int Waits = 0; Waits < 400 && (Waited = ::waitpid(Pid, &Status, WNOHANG)) == 0; ++Waits)
        ::usleep(25'000);
    if (Waited == 0) {
        ::kill(Pid, SIGKILL);
        ::waitpid(Pid, &Status, 0);
    }
    ::close(Pipe[1]);
    ASSERT_NE(Waited, 0) << "fecrypt still waiting for standard input after the signal";
    ASSERT_TRUE(WIFEXITED(Status)) << "killed by signal " << WTERMSIG(Status);
    EXPECT_EQ(WEXITSTATUS(Status), 130) << ReadFile(Err);
    EXPECT_EQ(ReadFile(Out), "已取消\n");
    EXPECT_EQ(Listing(FFiles), std::set<std::string>{"f"});
    EXPECT_EQ(ReadFile(FFiles / "f"), "untouched");
}

INSTANTIATE_TEST_SUITE_P(Cases, FecryptSignalAtStdin,
                         testing::Values(TSignalCase{"CtrlC", SIGINT},
                                         TSignalCase{"Terminate", SIGTERM}),
                         [](const testing::TestParamInfo<TSignalCase>& Info) {
                             return std::string(Info.param.Name);
                         });

// ---------------------------------------------------------------------------------------------
// The progress line: drawn at most ten times a second, but a new entry and the end of the
// reading (after which an overwrite may spend seconds flushing) are shown at once.

TEST(CliProgressLine, NewEntryAndAllReadAreDrawnAtOnce) {
    const char* Base = std::getenv("TMPDIR");
    std::string Template = std::string(Base && *Base ? Base : "/tmp") + "/fecrypt-line.XXXXXX";
    const int Capture = ::mkstemp(Template.data());
    ASSERT_GE(Capture, 0);
    ::unlink(Template.c_str());
    const int SavedStderr = ::dup(STDERR_FILENO);
    ::dup2(Capture, STDERR_FILENO);
    std::atomic<bool> Cancel{false};
    {
        fe::cli::TCliSurroundings Ui({"d/a", "d/b"}, u"pw", false, false, true, Cancel);
        Ui.ReportProgress({0, 1000, 0, 2, "d/a"});
        Ui.ReportProgress({500, 1000, 1, 2, "d/b"});
        Ui.ReportProgress({1000, 1000, 1, 2, "d/b"});
    }
    ::dup2(SavedStderr, STDERR_FILENO);
    ::close(SavedStderr);
    std::string Drawn(4096, '\0');
    const ssize_t N = ::pread(Capture, Drawn.data(), Drawn.size(), 0);
    ::close(Capture);
    Drawn.resize(N > 0 ? static_cast<std::size_t>(N) : 0);
    EXPECT_NE(Drawn.find("[2/2] b"), std::string::npos) << Drawn;
    EXPECT_NE(Drawn.find("100%"), std::string::npos) << Drawn;
}

// A file name may hold a line end or an escape sequence; sent as it is, it would break the
// line (each redraw leaving a stray row) or drive the terminal.
TEST(CliProgressLine, ControlCharactersOfTheNameAreShownAsQuestionMarks) {
    const std::string Line =
        fe::cli::FormatProgress({50, 100, 0, 1, "d/a\nb\033[2Jc\x7f"}, 1.0, 80);
    for (const char C : Line)
        EXPECT_TRUE(static_cast<unsigned char>(C) >= 0x20 && C != 0x7f) << Line;
    EXPECT_NE(Line.find("a?b?[2Jc?"), std::string::npos) << Line;
}

} // namespace
