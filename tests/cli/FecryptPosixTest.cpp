// End-to-end tests of fecrypt that only POSIX systems have: a closed pipe on standard
// output (SIGPIPE), the terminal prompt through a pseudo-terminal, cancelling signals, and the
// progress line on a captured standard error.
#include "FecryptFixture.h"
#include "cli/CliObserver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace fe::test::cli;
using fe::test::PathFromUtf8;

const std::string Fecrypt = FecryptPath();

// A completed run whose standard output is a closed pipe has lost only its notice: exit 0,
// not death by SIGPIPE.
TEST_F(FecryptTest, ClosedStandardOutputDoesNotFailTheRun) {
    WriteText(F("a"), "text");
    int Pipe[2];
    ASSERT_EQ(::pipe2(Pipe, O_CLOEXEC), 0);
    ::close(Pipe[0]);
    const std::string Pw = PasswordFile("pw\n"), File = F("a");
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

// What a run of fecrypt on a pseudo-terminal showed and did.
struct TTerminalRun {
    std::string Screen; // everything the terminal showed
    int Exit = -1;      // -1: killed by a signal
    bool Hung = false;  // still running after the time given: killed
    std::size_t Answered = 0;
    bool EchoAtAPrompt = false; // the echo was on while a password was asked
    bool HaveAfter = false;     // the terminal's settings after the run, in After
    termios After{};
};

// fecrypt's prompts in English: a password's, a new key file's and a key file's in a run.
std::size_t Prompts(const std::string& Screen) {
    std::size_t N = 0;
    for (const char* Prompt : {"Password", "Key file passphrase", "Passphrase of key file"})
        for (std::size_t At = Screen.find(Prompt); At != std::string::npos;
             At = Screen.find(Prompt, At + 1))
            ++N;
    return N;
}

// Runs fecrypt with Args on a pseudo-terminal of its own, typing Typed[I] at its I-th prompt
// (after BeforeAnswer(I), when given), as the user nobody when AsNobody is set and this
// process is root, its standard input the file StdinFile when given. Bounded: a program that
// still waits after a minute is killed.
TTerminalRun RunAtTerminal(const std::vector<std::string>& Args,
                           const std::vector<std::string>& Typed,
                           const std::function<void(std::size_t)>& BeforeAnswer = {},
                           bool AsNobody = false, const std::string& StdinFile = {}) {
    TTerminalRun Run;
    std::vector<char*> Argv{const_cast<char*>(Fecrypt.c_str())};
    for (const std::string& Arg : Args)
        Argv.push_back(const_cast<char*>(Arg.c_str()));
    Argv.push_back(nullptr);
    int Master = -1;
    const pid_t Pid = ::forkpty(&Master, nullptr, nullptr, nullptr);
    if (Pid < 0) {
        ADD_FAILURE() << "forkpty: " << std::strerror(errno);
        return Run;
    }
    if (Pid == 0) {
        if (AsNobody && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(126);
        if (!StdinFile.empty()) {
            const int Data = ::open(StdinFile.c_str(), O_RDONLY);
            if (Data < 0 || ::dup2(Data, STDIN_FILENO) < 0)
                ::_exit(126);
        }
        ::execv(Fecrypt.c_str(), Argv.data());
        ::_exit(127);
    }
    for (int Waits = 0; Waits < 600; ++Waits) {
        pollfd P{Master, POLLIN, 0};
        if (::poll(&P, 1, 100) > 0) {
            char Buffer[512];
            const ssize_t N = ::read(Master, Buffer, sizeof Buffer);
            if (N <= 0)
                break; // EIO: the program closed the terminal
            Run.Screen.append(Buffer, static_cast<std::size_t>(N));
        }
        if (Run.Answered < Typed.size() && Prompts(Run.Screen) > Run.Answered) {
            termios Mode{};
            if (::tcgetattr(Master, &Mode) != 0 || (Mode.c_lflag & ECHO) != 0)
                Run.EchoAtAPrompt = true;
            if (BeforeAnswer)
                BeforeAnswer(Run.Answered);
            const std::string& Line = Typed[Run.Answered++];
            if (::write(Master, Line.data(), Line.size()) != static_cast<ssize_t>(Line.size()))
                ADD_FAILURE() << "cannot type at the terminal";
        }
    }
    Run.HaveAfter = ::tcgetattr(Master, &Run.After) == 0;
    int Status = 0;
    pid_t Waited = 0;
    for (int Waits = 0; Waits < 200 && (Waited = ::waitpid(Pid, &Status, WNOHANG)) == 0; ++Waits)
        ::usleep(50'000);
    if (Waited == 0) {
        ::kill(Pid, SIGKILL);
        ::waitpid(Pid, &Status, 0);
        Run.Hung = true;
    }
    ::close(Master);
    if (WIFEXITED(Status))
        Run.Exit = WEXITSTATUS(Status);
    return Run;
}

class FecryptTerminal : public FecryptTest, public testing::WithParamInterface<TTerminalCase> {};

TEST_P(FecryptTerminal, AsksWithoutEchoAndRestoresTheTerminal) {
    const TTerminalCase& Case = GetParam();
    WriteText(F("t"), "typed at the terminal");
    const bool Encrypting = std::string(Case.Command) == "encrypt";
    const std::string Listed = Encrypting ? F("t") : F("e");
    if (!Encrypting) {
        ASSERT_EQ(Run({"encrypt", "--password-file", PasswordFile("typed secret\n"), F("t")}).Exit,
                  0);
        fs::rename(PathFromUtf8(F(Encrypted + "t")), PathFromUtf8(Listed));
    }
    const TTerminalRun Term = RunAtTerminal({Case.Command, Listed}, Case.Typed);
    const std::string& Screen = Term.Screen;
    ASSERT_FALSE(Term.Hung) << "fecrypt still waiting at the prompt: " << Screen;
    EXPECT_FALSE(Term.EchoAtAPrompt) << "echo on while the password is asked";
    ASSERT_NE(Term.Exit, -1) << Screen;
    EXPECT_EQ(Term.Exit, Case.Exit) << Screen;
    EXPECT_EQ(Term.Answered, Case.Typed.size()) << Screen;
    EXPECT_NE(Screen.find(Case.Shown), std::string::npos) << Screen;
    EXPECT_EQ(Screen.find("typed secret"), std::string::npos) << "password echoed: " << Screen;
    if (Term.HaveAfter) {
        EXPECT_NE(Term.After.c_lflag & ECHO, 0u) << "echo left off";
    }
    if (Case.Exit != 0) {
        EXPECT_EQ(Listing(FFiles), std::set<std::string>{"t"});
    } else if (std::string(Case.Command) == "encrypt") {
        ASSERT_EQ(Run({"decrypt", "--password-file", PasswordFile("typed secret\n"),
                       F((Encrypted + "t"))})
                      .Exit,
                  0);
        EXPECT_EQ(ReadText(F(Decrypted + Encrypted + "t")), "typed at the terminal");
    } else {
        EXPECT_EQ(ReadText(F(Decrypted + "e")), "typed at the terminal");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FecryptTerminal,
    testing::Values(
        TTerminalCase{"EncryptAsksTwice",
                      "encrypt",
                      {"typed secret\n", "typed secret\n"},
                      0,
                      "encryption complete"},
        TTerminalCase{"DecryptAsksOnce", "decrypt", {"typed secret\n"}, 0, "decryption complete"},
        // 12 characters, of which the 128-bit key takes the first 12 bytes of UTF-16.
        TTerminalCase{"TypedPasswordWarnsWhatCounts",
                      "encrypt",
                      {"typed secret\n", "typed secret\n"},
                      0,
                      "fecrypt: warning: only the first 6 of the password's 12 characters count"},
        TTerminalCase{
            "ControlCharacterTypedIsRefused", "encrypt", {"typed\x1b secret\n"}, 2, "control"},
        TTerminalCase{"FormatCharacterTypedIsRefused",
                      "encrypt",
                      {"typed\xE2\x80\x8B secret\n"},
                      2,
                      "U+200B, an invisible format character"},
        TTerminalCase{
            "AnswersDiffer", "encrypt", {"typed secret\n", "typed secreT\n"}, 2, "differ"},
        TTerminalCase{"EmptyAnswerNotAskedAgain", "encrypt", {"\n"}, 2, "enter the password"},
        TTerminalCase{
            "CtrlCAtThePrompt", "encrypt", {"typed sec\x03"}, 130, "Password: \r\ncancelled"},
        // Ctrl-\ is SIGQUIT, whose default action would leave the echo off.
        TTerminalCase{"CtrlBackslashAtThePrompt",
                      "encrypt",
                      {"typed sec\x1c"},
                      130,
                      "Password: \r\ncancelled"}),
    [](const testing::TestParamInfo<TTerminalCase>& Info) { return std::string(Info.param.Name); });

// With the data on standard input ("-"), the password is still asked at the terminal, which
// is not standard input.
TEST_F(FecryptTest, PasswordTypedWhileTheDataComesFromStandardInput) {
#if !FE_WITH_AGE
    GTEST_SKIP() << "this build has no age support, and only age files stream from a pipe";
#endif
    const std::string Plain = SomeBytes(100'000, 8);
    WriteText(F("data"), Plain);
    const TTerminalRun Term =
        RunAtTerminal({"encrypt", "--format", "age", "-o", F("data.age"), "-"},
                      {"typed secret\n", "typed secret\n"}, {}, false, F("data"));
    ASSERT_FALSE(Term.Hung) << Term.Screen;
    EXPECT_EQ(Term.Exit, 0) << Term.Screen;
    EXPECT_EQ(Term.Answered, 2u) << Term.Screen;
    const TRun Dec = Run(
        {"decrypt", "--password-file", PasswordFile("typed secret\n"), "-o", "-", F("data.age")});
    ASSERT_EQ(Dec.Exit, 0) << Dec.Err;
    EXPECT_TRUE(Dec.Out == Plain);
}

// An encrypted identity file's passphrase is asked at the terminal only when a file's
// stanzas need it: a file the plain identity opens asks nothing, a file for the encrypted
// file's key asks once, naming the key file, also with the data on standard input; keygen
// --passphrase asks twice.
TEST_F(FecryptTest, KeyFilePassphraseTypedOnlyWhenAFileNeedsIt) {
#if !FE_WITH_AGE
    GTEST_SKIP() << "this build has no age support";
#endif
    const std::string Pw = PasswordFile("typed key pass\n");
    const std::string Plain = F("../plain-id.txt");
    const std::string Locked = F("../locked.age");
    ASSERT_EQ(Run({"keygen", "-o", Plain}).Exit, 0);
    const TRun Made = Run({"keygen", "--passphrase", "--password-file", Pw, "-o", Locked});
    ASSERT_EQ(Made.Exit, 0) << Made.Err;
    const std::string ToLocked = Made.Err.substr(12, Made.Err.find('\n') - 12);
    const std::string ToPlain = Run({"keygen", "-y", Plain}).Out.substr(0, 62);
    WriteText(F("a"), "for the plain key");
    WriteText(F("b"), "for the locked key");
    ASSERT_EQ(Run({"encrypt", "--recipient", ToPlain, "-o", F("a.age"), F("a")}).Exit, 0);
    ASSERT_EQ(Run({"encrypt", "--recipient", ToLocked, "-o", F("b.age"), F("b")}).Exit, 0);

    const TTerminalRun None = RunAtTerminal({"decrypt", "-i", Plain, "-i", Locked, F("a.age")}, {});
    ASSERT_FALSE(None.Hung) << None.Screen;
    EXPECT_EQ(None.Exit, 0) << None.Screen;
    EXPECT_EQ(Prompts(None.Screen), 0u) << None.Screen;
    EXPECT_EQ(ReadText(F(Decrypted + "a")), "for the plain key");

    // Two files for the locked key: asked once, for the file named.
    ASSERT_EQ(Run({"encrypt", "--recipient", ToLocked, "-o", F("e.age"), F("b")}).Exit, 0);
    const TTerminalRun Once = RunAtTerminal(
        {"decrypt", "-i", Plain, "-i", Locked, "--overwrite", F("a.age"), F("b.age"), F("e.age")},
        {"typed key pass\n", "typed key pass\n"});
    ASSERT_FALSE(Once.Hung) << Once.Screen;
    EXPECT_EQ(Once.Exit, 0) << Once.Screen;
    EXPECT_EQ(Prompts(Once.Screen), 1u) << Once.Screen;
    EXPECT_NE(Once.Screen.find("Passphrase of key file \"" + Locked + "\": "), std::string::npos)
        << Once.Screen;
    EXPECT_FALSE(Once.EchoAtAPrompt);
    EXPECT_EQ(ReadText(F("b.age")), "for the locked key");
    EXPECT_EQ(ReadText(F("e.age")), "for the locked key");

    ASSERT_EQ(Run({"encrypt", "--recipient", ToLocked, "-o", F("c.age"), F("b")}).Exit, 0);
    const TTerminalRun Piped = RunAtTerminal({"decrypt", "-i", Locked, "-o", F("c"), "-"},
                                             {"typed key pass\n"}, {}, false, F("c.age"));
    ASSERT_FALSE(Piped.Hung) << Piped.Screen;
    EXPECT_EQ(Piped.Exit, 0) << Piped.Screen;
    EXPECT_EQ(Piped.Answered, 1u);
    EXPECT_EQ(ReadText(F("c")), "for the locked key");
    const TTerminalRun Wrong =
        RunAtTerminal({"decrypt", "-i", Locked, "-o", F("d"), F("c.age")}, {"typed key pas\n"});
    EXPECT_EQ(Wrong.Exit, 1) << Wrong.Screen;
    EXPECT_NE(Wrong.Screen.find(Locked + ": wrong passphrase for the key file"), std::string::npos)
        << Wrong.Screen;
    // Ctrl-C at the key file's prompt cancels the run, the file untouched.
    const TTerminalRun Cancelled =
        RunAtTerminal({"decrypt", "-i", Locked, "-o", F("d"), F("c.age")}, {"typed k\x03"});
    EXPECT_EQ(Cancelled.Exit, 130) << Cancelled.Screen;
    EXPECT_NE(Cancelled.Screen.find("cancelled"), std::string::npos) << Cancelled.Screen;
    EXPECT_FALSE(fe::test::Exists(F("d")));

    const TTerminalRun New = RunAtTerminal({"keygen", "--passphrase", "-o", F("../new.age")},
                                           {"new key pass\n", "new key pass\n"});
    ASSERT_FALSE(New.Hung) << New.Screen;
    EXPECT_EQ(New.Exit, 0) << New.Screen;
    EXPECT_EQ(New.Answered, 2u);
    EXPECT_EQ(
        Run({"keygen", "-y", "--password-file", PasswordFile("new key pass\n"), F("../new.age")})
            .Exit,
        0);
    const TTerminalRun Differ = RunAtTerminal({"keygen", "--passphrase", "-o", F("../no.age")},
                                              {"new key pass\n", "new key pas\n"});
    EXPECT_EQ(Differ.Exit, 2) << Differ.Screen;
    EXPECT_FALSE(fe::test::Exists(F("../no.age")));
    // keygen -y of an encrypted file asks once.
    const TTerminalRun Public = RunAtTerminal({"keygen", "-y", Locked}, {"typed key pass\n"});
    EXPECT_EQ(Public.Exit, 0) << Public.Screen;
    EXPECT_NE(Public.Screen.find(ToLocked), std::string::npos) << Public.Screen;
}

// Waits (bounded) until the process Pid catches Signal, as its /proc status shows.
void WaitUntilCaught(pid_t Pid, int Signal) {
    const auto Caught = [&] {
        std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
        for (std::string Line; std::getline(Status, Line);)
            if (Line.rfind("SigCgt:", 0) == 0)
                return (std::stoull(Line.substr(7), nullptr, 16) >> (Signal - 1)) & 1;
        return 0ull;
    };
    for (int Waits = 0; Waits < 400 && !Caught(); ++Waits)
        ::usleep(25'000);
}

// ---------------------------------------------------------------------------------------------
// Every listed file is looked at before the password is asked: a run that cannot start says so
// at once, with the message and exit status the run gives for that file, and asks nothing.

struct TRefusedCase {
    const char* Name;
    std::vector<std::string> Args; // names are of the test's folder, "-r" and the command as is
    int Exit;
    std::string Shown;     // "NAME: TEXT": NAME the listed name in the test's folder
    bool AsNobody = false; // permission bits do not bind root
};

void PrintTo(const TRefusedCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class FecryptRefusedAtStart : public FecryptTest,
                              public testing::WithParamInterface<TRefusedCase> {};

TEST_P(FecryptRefusedAtStart, SaysSoBeforeThePasswordIsAsked) {
    const TRefusedCase& Case = GetParam();
    WriteText(F("a"), "a file that can be read");
    fs::create_directory(PathFromUtf8(F("folder")));
    WriteText(F("folder/inner"), "inside");
    WriteText(F("folder/sealed"), "inside, unreadable");
    WriteText(F("locked"), "unreadable");
    ASSERT_EQ(::mkfifo(F("fifo").c_str(), 0600), 0);
    for (const std::string& Name : {F("locked"), F("folder/sealed")}) {
        ASSERT_EQ(::chmod(Name.c_str(), 0), 0);
    }
    if (Case.AsNobody && ::geteuid() == 0) {
        for (const std::string& Path : {FRoot, FFiles, F("a"), F("folder"), F("folder/inner"),
                                        F("folder/sealed"), F("locked"), F("fifo")})
            ASSERT_EQ(::chown(Path.c_str(), 65534, 65534), 0) << Path;
    }
    const std::set<std::string> Before = Listing(FFiles);
    std::vector<std::string> Args;
    for (const std::string& Arg : Case.Args)
        Args.push_back(Arg[0] == '-' || Arg == "encrypt" || Arg == "decrypt" || Arg == "verify"
                           ? Arg
                           : F(Arg));
    // One answer at hand: a program that asks anyway is seen asking, and ends.
    const TTerminalRun Term = RunAtTerminal(Args, {"typed secret\n"}, {}, Case.AsNobody);
    ASSERT_FALSE(Term.Hung) << Term.Screen;
    EXPECT_EQ(Prompts(Term.Screen), 0u) << "asked for the password: " << Term.Screen;
    EXPECT_EQ(Term.Exit, Case.Exit) << Term.Screen;
    EXPECT_NE(Term.Screen.find("fecrypt: error: "), std::string::npos) << Term.Screen;
    EXPECT_NE(Term.Screen.find(F(Case.Shown)), std::string::npos) << Term.Screen;
    EXPECT_EQ(Listing(FFiles), Before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FecryptRefusedAtStart,
    testing::Values(
        TRefusedCase{
            "MissingFile", {"decrypt", "nosuch.txt"}, 1, "nosuch.txt: Cannot open file \""},
        TRefusedCase{"MissingFileAfterAReadableOne",
                     {"encrypt", "a", "nosuch.txt"},
                     1,
                     "nosuch.txt: Cannot open file"},
        TRefusedCase{"UnreadableFile", {"encrypt", "locked"}, 1, "locked: Cannot open file", true},
        TRefusedCase{"UnreadableFileVerified", {"verify", "a", "locked"}, 1, "locked: ", true},
        TRefusedCase{"UnreadableFileInAFolder",
                     {"encrypt", "-r", "folder"},
                     1,
                     "folder/sealed: Cannot open file",
                     true},
        TRefusedCase{
            "FolderWithoutRecursive", {"encrypt", "a", "folder"}, 2, "folder' is a folder"},
        TRefusedCase{"Fifo", {"decrypt", "fifo"}, 1, "fifo: Cannot open file"}),
    [](const testing::TestParamInfo<TRefusedCase>& Info) { return std::string(Info.param.Name); });

// The early look is no promise: the run opens each file again, and a file gone while the
// password was typed fails as it would have without the look.
TEST_F(FecryptTest, FileGoneWhileThePasswordIsTypedFailsItsEntry) {
    WriteText(F("t"), "to be encrypted");
    const TTerminalRun Term = RunAtTerminal(
        {"encrypt", F("t")}, {"typed secret\n", "typed secret\n"}, [&](std::size_t Answer) {
            if (Answer == 1)
                fs::remove(PathFromUtf8(F("t")));
        });
    ASSERT_FALSE(Term.Hung) << Term.Screen;
    EXPECT_EQ(Prompts(Term.Screen), 2u) << Term.Screen;
    EXPECT_EQ(Term.Exit, 1) << Term.Screen;
    EXPECT_NE(Term.Screen.find("fecrypt: error: " + F("t") + ": Cannot open file"),
              std::string::npos)
        << Term.Screen;
    EXPECT_TRUE(Listing(FFiles).empty());
}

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
#if FE_FECRYPT_EMULATED
    // qemu-user catches every signal from its own start on and acts out the program's
    // handling: /proc then cannot tell when fecrypt's handler is in place.
    GTEST_SKIP() << "fecrypt runs under qemu-user, whose own signal handlers hide fecrypt's";
#endif
    const int Signal = GetParam().Signal;
    WriteText(F("f"), "untouched");
    int Pipe[2];
    ASSERT_EQ(::pipe2(Pipe, O_CLOEXEC), 0);
    const std::string Out = FRoot + "/stdout", Err = FRoot + "/stderr";
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Pipe[0], 0);
    posix_spawn_file_actions_addopen(&Actions, 1, Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&Actions, 2, Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t Attr;
    posix_spawnattr_init(&Attr);
    posix_spawnattr_setflags(&Attr, POSIX_SPAWN_SETSID);
    const std::string File = F("f");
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
    WaitUntilCaught(Pid, Signal);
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
    EXPECT_EQ(WEXITSTATUS(Status), 130) << ReadText(Err);
    EXPECT_EQ(ReadText(Out), ""); // the notice goes to standard error
    EXPECT_NE(ReadText(Err).find("cancelled\n"), std::string::npos);
    EXPECT_EQ(Listing(FFiles), std::set<std::string>{"f"});
    EXPECT_EQ(ReadText(F("f")), "untouched");
}

INSTANTIATE_TEST_SUITE_P(Cases, FecryptSignalAtStdin,
                         testing::Values(TSignalCase{"CtrlC", SIGINT}, TSignalCase{"Quit", SIGQUIT},
                                         TSignalCase{"Terminate", SIGTERM}),
                         [](const testing::TestParamInfo<TSignalCase>& Info) {
                             return std::string(Info.param.Name);
                         });

// ---------------------------------------------------------------------------------------------
// A fecrypt waiting for its password is not dumpable: the kernel then gives the files of its
// /proc folder to root rather than to the user who runs it, and keeps their memory and descriptors
// (and ptrace, and a core file) from that user's other processes. Run as an ordinary user for the
// owner to tell: as nobody when the test runs as root.
TEST_F(FecryptTest, WaitingForThePasswordItIsNotDumpable) {
#if FE_FECRYPT_EMULATED
    GTEST_SKIP() << "fecrypt runs under qemu-user, whose own signal handlers hide fecrypt's";
#endif
    const uid_t User = ::geteuid() == 0 ? 65534 : ::geteuid();
    int Pipe[2];
    ASSERT_EQ(::pipe2(Pipe, O_CLOEXEC), 0);
    // A file every user may read (fecrypt looks at it before it asks), and which it never gets
    // to write beside: it is killed while it waits.
    const std::string File = "/etc/passwd";
    const pid_t Pid = ::fork();
    ASSERT_GE(Pid, 0);
    if (Pid == 0) {
        ::dup2(Pipe[0], 0);
        const int Null = ::open("/dev/null", O_WRONLY);
        ::dup2(Null, 1);
        ::dup2(Null, 2);
        if (::geteuid() != User &&
            (::setgroups(0, nullptr) != 0 || ::setgid(User) != 0 || ::setuid(User) != 0))
            ::_exit(126);
        ::execl(Fecrypt.c_str(), Fecrypt.c_str(), "encrypt", "--password-file", "-", File.c_str(),
                nullptr);
        ::_exit(127);
    }
    ::close(Pipe[0]);
    // Its signal handlers come after the call that makes it so, and before the wait.
    WaitUntilCaught(Pid, SIGINT);
    struct stat Entry {};
    const std::string Status = "/proc/" + std::to_string(Pid) + "/status";
    const int Stat = ::stat(Status.c_str(), &Entry);
    ::kill(Pid, SIGKILL);
    int Ended = 0;
    ::waitpid(Pid, &Ended, 0);
    ::close(Pipe[1]);
    ASSERT_FALSE(WIFEXITED(Ended)) << "fecrypt ended early with " << WEXITSTATUS(Ended);
    ASSERT_EQ(Stat, 0);
    EXPECT_EQ(Entry.st_uid, 0u) << Status << " belongs to its user " << User
                                << ": the process is dumpable";
}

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
        fe::cli::TCliObserver Ui(false, true, Cancel);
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

// A name too long for the file system is not a matter of room: its own hint, not that of a
// full disk. A FIFO is "not a regular file", not "Illegal seek".
TEST_F(FecryptTest, ErrorsNameTheirCauseAndHintsFitThem) {
    const std::string Long(250, 'n'); // with the copy's prefix over 255 bytes
    WriteText(F(Long), "some text");
    ASSERT_EQ(mkfifo(F("fifo").c_str(), 0600), 0);
    struct Case {
        std::string File;
        std::string Says, Hint;
    } const Cases[] = {
        {F(Long), std::strerror(ENAMETOOLONG),
         "fecrypt: hint: the name is too long for this file system"},
        {F("fifo"), "not a regular file", ""},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Says);
        const TRun R = Run({"encrypt", "--password-file", PasswordFile("pw\n"), C.File});
        EXPECT_EQ(R.Exit, 1);
        const std::string Err = PastKeyWarning(R.Err);
        const std::size_t LineEnd = Err.find('\n');
        ASSERT_NE(LineEnd, std::string::npos) << R.Err;
        EXPECT_NE(Err.substr(0, LineEnd).find(C.Says), std::string::npos) << R.Err;
        EXPECT_EQ(Err.substr(LineEnd + 1).rfind(C.Hint, 0), 0u) << R.Err;
        EXPECT_EQ(Err.find("not enough room"), std::string::npos) << R.Err;
    }
}

} // namespace
