// End-to-end tests of fecrypt.exe that only Windows has: a password file as Notepad saves it,
// names outside the BMP and paths longer than MAX_PATH on the wide command line, UTF-8 on a
// redirected standard output, and Ctrl-C / Ctrl-Break through the console's control handler.
#include "FecryptFixture.h"
#include "cli/CliError.h"
#include "cli/CliObserver.h"
#include "cli/Console.h"
#include "cli/Password.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace fe::test::cli;
using fe::test::PathFromUtf8;

// The "\\?\" form, which the test's own file calls need for paths over MAX_PATH.
std::wstring LongForm(const std::string& Path) {
    return L"\\\\?\\" + PathFromUtf8(Path).wstring();
}

void WriteLong(const std::string& Path, const std::string& Data) {
    const HANDLE File = CreateFileW(LongForm(Path).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(File, INVALID_HANDLE_VALUE) << Path;
    DWORD Written = 0;
    EXPECT_TRUE(::WriteFile(File, Data.data(), static_cast<DWORD>(Data.size()), &Written, nullptr));
    CloseHandle(File);
}

std::string ReadLong(const std::string& Path) {
    const HANDLE File = CreateFileW(LongForm(Path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(File, INVALID_HANDLE_VALUE) << Path;
    if (File == INVALID_HANDLE_VALUE)
        return {};
    std::string Data;
    char Block[65536];
    DWORD Got = 0;
    while (::ReadFile(File, Block, sizeof Block, &Got, nullptr) && Got > 0)
        Data.append(Block, Got);
    CloseHandle(File);
    return Data;
}

std::set<std::string> ListLong(const std::string& Dir) {
    std::set<std::string> Names;
    WIN32_FIND_DATAW Found;
    const HANDLE Find = FindFirstFileW((LongForm(Dir) + L"\\*").c_str(), &Found);
    if (Find == INVALID_HANDLE_VALUE)
        return Names;
    do {
        const std::wstring Name = Found.cFileName;
        if (Name != L"." && Name != L"..")
            Names.insert(fe::test::Utf8Of(std::filesystem::path(Name)));
    } while (FindNextFileW(Find, &Found));
    FindClose(Find);
    return Names;
}

// Notepad saves UTF-8 with a byte-order mark and ends lines with CRLF; the password is what
// stands between them, so the file decrypts with the same password given without either. The
// key is the password's first n UTF-16LE bytes, n being its length in UTF-16 units: here 2.
TEST_F(FecryptTest, PasswordFileAsNotepadSavesIt) {
    const std::string Plain = "saved by Notepad, encrypted by fecrypt.exe";
    WriteText(F("n.txt"), Plain);
    const TRun Enc =
        Run({"encrypt", "--password-file", PasswordFile("\xEF\xBB\xBF密码\r\n"), F("n.txt")});
    ASSERT_EQ(Enc.Exit, 0) << Enc.Err;
    EXPECT_EQ(ReadText(F(Encrypted + "n.txt")),
              ExpectedEncryption(Plain, {0xC6, 0x5B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    const TRun Dec =
        Run({"decrypt", "--password-file", PasswordFile("密码\n"), F(Encrypted + "n.txt")});
    ASSERT_EQ(Dec.Exit, 0) << Dec.Err;
    EXPECT_EQ(ReadText(F(Decrypted + Encrypted + "n.txt")), Plain);
}

// A name outside the BMP (a surrogate pair in UTF-16) in a folder that makes the path longer
// than MAX_PATH, given on the command line as a user types it: copies and an overwrite work,
// the texts on the redirected outputs are UTF-8, the names in them are the names given.
TEST_F(FecryptTest, NameOutsideTheBmpInAPathOverMaxPath) {
    std::string Dir = FFiles;
    for (int Level = 0; Level < 6; ++Level) {
        Dir += Separator + std::string(40, static_cast<char>('a' + Level));
        ASSERT_TRUE(CreateDirectoryW(LongForm(Dir).c_str(), nullptr)) << Dir;
    }
    const std::string Name = "😀 文件.txt";
    const std::string Path = Dir + Separator + Name;
    ASSERT_GT(PathFromUtf8(Path).wstring().size(), static_cast<std::size_t>(MAX_PATH));
    const std::string Plain = SomeBytes(70'001, 3);
    WriteLong(Path, Plain);
    const std::string Pw = PasswordFile("pw\n");

    const TRun Enc = Run({"encrypt", "--password-file", Pw, Path});
    ASSERT_EQ(Enc.Exit, 0) << Enc.Err;
    EXPECT_EQ(Enc.Out, ""); // standard output carries data only
    EXPECT_EQ(PastKeyWarning(Enc.Err), "encryption complete\n"); // UTF-8 bytes, LF, as on Linux
    const std::string Copy = Dir + Separator + Encrypted + Name;
    const std::vector<std::uint8_t> Key{'p', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Compared as a whole: 70 kB of differences would flood the log.
    EXPECT_TRUE(ReadLong(Copy) == ExpectedEncryption(Plain, Key)) << "not the AES-ECB of the file";
    const TRun Dec = Run({"decrypt", "--overwrite", "--password-file", Pw, Copy});
    ASSERT_EQ(Dec.Exit, 0) << Dec.Err;
    EXPECT_EQ(Dec.Out, "");
    EXPECT_EQ(Dec.Err, "decryption complete\n");
    EXPECT_TRUE(ReadLong(Copy) == Plain) << "not decrypted to the former bytes";
    // No scratch file left, hidden or not.
    EXPECT_EQ(ListLong(Dir), (std::set<std::string>{Name, Encrypted + Name}));

    // An error names the file as it was given, in UTF-8.
    const std::string Missing = Dir + Separator + "𝄞 missing";
    const TRun Failed = Run({"decrypt", "--password-file", Pw, Missing});
    EXPECT_EQ(Failed.Exit, 1);
    EXPECT_EQ(PastKeyWarning(Failed.Err).rfind("fecrypt: error: " + Missing + ": ", 0), 0u)
        << Failed.Err;
}

// Help and errors of the call are UTF-8 on redirected outputs too.
TEST_F(FecryptTest, RedirectedOutputIsUtf8) {
    WriteText(F("x"), "x"); // a file that can be read: the password is asked only then
    const TRun R = Run({"encrypt", "--password-file", PasswordFile("\n"), F("x")});
    EXPECT_EQ(R.Exit, 2);
    EXPECT_EQ(R.Err, "fecrypt: error: enter the password\n");
}

// A completed run whose standard output is a pipe nobody reads any more has lost only its
// notice: exit 0.
TEST_F(FecryptTest, ClosedStandardOutputDoesNotFailTheRun) {
    WriteText(F("a"), "text");
    SECURITY_ATTRIBUTES Inherit{sizeof Inherit, nullptr, TRUE};
    HANDLE Read = nullptr, Write = nullptr;
    ASSERT_TRUE(CreatePipe(&Read, &Write, &Inherit, 0));
    CloseHandle(Read);
    std::vector<std::wstring> Args{PathFromUtf8(FecryptPath()).wstring(), L"encrypt",
                                   L"--password-file", PathFromUtf8(PasswordFile("pw\n")).wstring(),
                                   PathFromUtf8(F("a")).wstring()};
    std::wstring CommandLine = fe::test::WindowsCommandLine(Args);
    STARTUPINFOW Startup{};
    Startup.cb = sizeof Startup;
    Startup.dwFlags = STARTF_USESTDHANDLES;
    Startup.hStdInput = Write;
    Startup.hStdOutput = Write;
    Startup.hStdError = Write;
    PROCESS_INFORMATION Process{};
    ASSERT_TRUE(CreateProcessW(Args[0].c_str(), CommandLine.data(), nullptr, nullptr, TRUE,
                               DETACHED_PROCESS, nullptr, nullptr, &Startup, &Process));
    CloseHandle(Write);
    const bool Ended = WaitForSingleObject(Process.hProcess, 60000) == WAIT_OBJECT_0;
    if (!Ended)
        TerminateProcess(Process.hProcess, 255);
    DWORD Exit = 255;
    GetExitCodeProcess(Process.hProcess, &Exit);
    CloseHandle(Process.hProcess);
    CloseHandle(Process.hThread);
    ASSERT_TRUE(Ended);
    EXPECT_EQ(Exit, 0u);
    EXPECT_EQ(Listing(FFiles), (std::set<std::string>{"a", Encrypted + "a"}));
}

// Another program of the same user (this test) cannot read fecrypt.exe's memory or take its
// handles while it waits for the password; it can still see who runs it, wait for it and end it.
TEST_F(FecryptTest, MemoryIsClosedToTheUsersOtherPrograms) {
    WriteText(F("f"), "readable"); // looked at before the password is asked
    SECURITY_ATTRIBUTES Inherit{sizeof Inherit, nullptr, TRUE};
    HANDLE Read = nullptr, Write = nullptr;
    ASSERT_TRUE(CreatePipe(&Read, &Write, &Inherit, 0));
    SetHandleInformation(Write, HANDLE_FLAG_INHERIT, 0);
    std::vector<std::wstring> Args{PathFromUtf8(FecryptPath()).wstring(), L"encrypt",
                                   L"--password-file", L"-", PathFromUtf8(F("f")).wstring()};
    std::wstring CommandLine = fe::test::WindowsCommandLine(Args);
    STARTUPINFOW Startup{};
    Startup.cb = sizeof Startup;
    Startup.dwFlags = STARTF_USESTDHANDLES;
    Startup.hStdInput = Read;
    PROCESS_INFORMATION Process{};
    ASSERT_TRUE(CreateProcessW(Args[0].c_str(), CommandLine.data(), nullptr, nullptr, TRUE,
                               DETACHED_PROCESS, nullptr, nullptr, &Startup, &Process));
    CloseHandle(Read);
    // The access list comes first thing in the program; until then it has the default one.
    // Bounded, for a program that never sets it.
    bool Closed = false;
    for (int Waits = 0; Waits < 600 && !Closed; ++Waits) {
        if (WaitForSingleObject(Process.hProcess, 50) == WAIT_OBJECT_0)
            break;
        HANDLE Memory = OpenProcess(PROCESS_VM_READ, FALSE, Process.dwProcessId);
        Closed = !Memory && GetLastError() == ERROR_ACCESS_DENIED;
        if (Memory)
            CloseHandle(Memory);
    }
    HANDLE Handles = OpenProcess(PROCESS_DUP_HANDLE, FALSE, Process.dwProcessId);
    HANDLE Seen = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE | PROCESS_TERMINATE,
                              FALSE, Process.dwProcessId);
    const bool Running = WaitForSingleObject(Process.hProcess, 0) == WAIT_TIMEOUT;
    const bool Ended = Seen && TerminateProcess(Seen, 255);
    if (!Ended)
        TerminateProcess(Process.hProcess, 255);
    WaitForSingleObject(Process.hProcess, 10000);
    for (HANDLE Handle : {Handles, Seen})
        if (Handle)
            CloseHandle(Handle);
    CloseHandle(Write);
    CloseHandle(Process.hProcess);
    CloseHandle(Process.hThread);
    ASSERT_TRUE(Running) << "fecrypt.exe did not wait for the password";
    EXPECT_TRUE(Closed) << "its memory stayed open to PROCESS_VM_READ";
    EXPECT_EQ(Handles, nullptr) << "its handles stayed open to PROCESS_DUP_HANDLE";
    EXPECT_TRUE(Ended) << "it could not be ended by the user";
}

// The progress line without escape sequences: the rest of a former, longer line is
// overwritten with spaces, and the line is removed the same way.
TEST(CliProgressLineWin32, OverwrittenWithSpaces) {
    const std::filesystem::path Dir = fe::test::MakeTempFolder();
    const std::wstring Capture = (Dir / "stderr").wstring();
    SECURITY_ATTRIBUTES Inherit{sizeof Inherit, nullptr, TRUE};
    const HANDLE File = CreateFileW(Capture.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &Inherit,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(File, INVALID_HANDLE_VALUE);
    const HANDLE Saved = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, File);
    std::atomic<bool> Cancel{false};
    {
        fe::cli::TCliObserver Ui(false, true, Cancel);
        Ui.ReportProgress({0, 1000, 0, 2, "d\\a-long-name"});
        Ui.ReportProgress({1000, 1000, 1, 2, "d\\b"});
    }
    SetStdHandle(STD_ERROR_HANDLE, Saved);
    CloseHandle(File);
    const std::string Drawn = ReadText(fe::test::Utf8Of(Dir / "stderr"));
    std::error_code Ignored;
    std::filesystem::remove_all(Dir, Ignored);
    EXPECT_EQ(Drawn.find('\033'), std::string::npos) << Drawn;
    // Three writes, each starting at the line's start and 79 columns wide (80 when unknown).
    std::vector<std::string> Lines;
    for (std::size_t At = 0; (At = Drawn.find('\r', At)) != std::string::npos;) {
        const std::size_t End = Drawn.find('\r', At + 1);
        Lines.push_back(Drawn.substr(At + 1, End == std::string::npos ? End : End - At - 1));
        At = End;
    }
    ASSERT_EQ(Lines.size(), 4u) << Drawn; // two lines, the blank, the final "\r"
    EXPECT_NE(Lines[0].find("[1/2] a-long-name"), std::string::npos) << Lines[0];
    EXPECT_NE(Lines[1].find("100%"), std::string::npos) << Lines[1];
    EXPECT_NE(Lines[1].find("[2/2] b "), std::string::npos) << Lines[1];
    EXPECT_EQ(Lines[0].size(), 79u);
    EXPECT_EQ(Lines[1].size(), 79u);
    EXPECT_EQ(Lines[2], std::string(79, ' '));
    EXPECT_EQ(Lines[3], "");
}

// The cancel path of Ctrl-C and Ctrl-Break, in this process: the control handler (here called
// as the console would call it, from another thread) ends a read of the password from a pipe
// that sends nothing, whether the read has begun or not.
TEST(FecryptWin32Cancel, ControlHandlerEndsAWaitForThePassword) {
    for (const int DelayMs : {0, 300}) {
        SCOPED_TRACE(DelayMs);
        HANDLE Read = nullptr, Write = nullptr;
        ASSERT_TRUE(CreatePipe(&Read, &Write, nullptr, 0));
        const HANDLE SavedStdin = GetStdHandle(STD_INPUT_HANDLE);
        SetStdHandle(STD_INPUT_HANDLE, Read);
        static std::atomic<bool> Cancel, SecondKills;
        Cancel = false;
        SecondKills = false;
        fe::cli::InstallCancelHandlers(Cancel, SecondKills);
        std::thread Control([DelayMs] {
            Sleep(static_cast<DWORD>(DelayMs));
            fe::cli::RequestCancel();
        });
        bool Cancelled = false;
        try {
            fe::cli::ReadPasswordFile("-", Cancel);
        } catch (const fe::cli::TCliCancelled&) {
            Cancelled = true;
        }
        Control.join();
        SetStdHandle(STD_INPUT_HANDLE, SavedStdin);
        CloseHandle(Write);
        CloseHandle(Read);
        EXPECT_TRUE(Cancelled);
        EXPECT_TRUE(Cancel.load());
    }
}

// The same for the data of "-": a read of standard input from a silent pipe ends on a cancel,
// whether it has begun or not.
TEST(FecryptWin32Cancel, ControlHandlerEndsAWaitForTheData) {
    for (const int DelayMs : {0, 300}) {
        SCOPED_TRACE(DelayMs);
        HANDLE Read = nullptr, Write = nullptr;
        ASSERT_TRUE(CreatePipe(&Read, &Write, nullptr, 0));
        const HANDLE SavedStdin = GetStdHandle(STD_INPUT_HANDLE);
        SetStdHandle(STD_INPUT_HANDLE, Read);
        static std::atomic<bool> Cancel, SecondKills;
        Cancel = false;
        SecondKills = false;
        fe::cli::InstallCancelHandlers(Cancel, SecondKills);
        std::thread Control([DelayMs] {
            Sleep(static_cast<DWORD>(DelayMs));
            fe::cli::RequestCancel();
        });
        char Buffer[16];
        std::size_t Done = 0;
        int Error = 0;
        do // as the stream does: again after an interruption unless cancelled
            Error = fe::cli::ReadStdinBytes(Buffer, sizeof Buffer, Done, Cancel);
        while (Error == fe::cli::StdInterrupted && !Cancel.load());
        Control.join();
        SetStdHandle(STD_INPUT_HANDLE, SavedStdin);
        CloseHandle(Write);
        CloseHandle(Read);
        EXPECT_EQ(Error, fe::cli::StdInterrupted);
        EXPECT_EQ(Done, 0u);
        EXPECT_TRUE(Cancel.load());
    }
}

// A real Ctrl-C or Ctrl-Break from the console: fecrypt.exe shares a console with this test
// and waits for the password on a pipe that sends nothing; the event cancels it.
class FecryptConsoleEvent : public FecryptTest {
protected:
    struct TOutcome {
        bool Sent = false;
        bool Ended = false;
        DWORD Exit = STILL_ACTIVE;
    };

    void SetUp() override {
        FecryptTest::SetUp();
        // Wine attaches a program started from a Unix shell to a console that has no window
        // and takes no events; a console of its own does.
        FHaveConsole =
            GetConsoleWindow() != nullptr || AllocConsole() || (FreeConsole() && AllocConsole());
        WriteText(F("f"), "untouched");
    }

    // Ctrl-C goes to every program of the console (this one ignores it meanwhile), Ctrl-Break
    // to fecrypt.exe's process group.
    TOutcome StartAndSend(DWORD Event, DWORD DelayMs) {
        TOutcome Outcome;
        SECURITY_ATTRIBUTES Inherit{sizeof Inherit, nullptr, TRUE};
        HANDLE Read = nullptr, Write = nullptr;
        EXPECT_TRUE(CreatePipe(&Read, &Write, &Inherit, 0));
        SetHandleInformation(Write, HANDLE_FLAG_INHERIT, 0);
        const HANDLE Out =
            CreateFileW(PathFromUtf8(OutPath()).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &Inherit,
                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(Out, INVALID_HANDLE_VALUE);
        std::vector<std::wstring> Args{PathFromUtf8(FecryptPath()).wstring(), L"encrypt",
                                       L"--password-file", L"-", PathFromUtf8(F("f")).wstring()};
        std::wstring CommandLine = fe::test::WindowsCommandLine(Args);
        STARTUPINFOW Startup{};
        Startup.cb = sizeof Startup;
        Startup.dwFlags = STARTF_USESTDHANDLES;
        Startup.hStdInput = Read;
        Startup.hStdOutput = Out;
        Startup.hStdError = Out;
        PROCESS_INFORMATION Process{};
        const bool Started =
            CreateProcessW(Args[0].c_str(), CommandLine.data(), nullptr, nullptr, TRUE,
                           Event == CTRL_BREAK_EVENT ? CREATE_NEW_PROCESS_GROUP : 0, nullptr,
                           nullptr, &Startup, &Process);
        EXPECT_TRUE(Started);
        CloseHandle(Read);
        CloseHandle(Out);
        if (!Started) {
            CloseHandle(Write);
            return Outcome;
        }
        // The program must have its handler before the event comes; it then waits on the
        // pipe for good, so a generous delay costs nothing but time.
        if (WaitForSingleObject(Process.hProcess, DelayMs) != WAIT_OBJECT_0) {
            SetConsoleCtrlHandler(nullptr, TRUE);
            Outcome.Sent = GenerateConsoleCtrlEvent(
                Event, Event == CTRL_BREAK_EVENT ? Process.dwProcessId : 0);
        }
        Outcome.Ended =
            WaitForSingleObject(Process.hProcess, Outcome.Sent ? 10000 : 0) == WAIT_OBJECT_0;
        SetConsoleCtrlHandler(nullptr, FALSE);
        if (!Outcome.Ended)
            TerminateProcess(Process.hProcess, 255);
        GetExitCodeProcess(Process.hProcess, &Outcome.Exit);
        CloseHandle(Process.hProcess);
        CloseHandle(Process.hThread);
        CloseHandle(Write);
        return Outcome;
    }

    void ExpectCancelled(DWORD Event, const char* Name) {
        if (!FHaveConsole)
            GTEST_SKIP() << "no console to send " << Name << " through (AllocConsole failed)";
        // Should the event come before the handler, the system ends the program with its
        // own code (STATUS_CONTROL_C_EXIT): then again, waiting longer.
        TOutcome Outcome;
        for (const DWORD DelayMs : {1000, 4000, 15000}) {
            Outcome = StartAndSend(Event, DelayMs);
            if (Outcome.Exit != 0xC000013A)
                break;
        }
        if (!Outcome.Sent)
            GTEST_SKIP() << "the console took no " << Name << " (GenerateConsoleCtrlEvent failed)";
        ASSERT_TRUE(Outcome.Ended) << "fecrypt.exe still waiting for the password after " << Name;
        EXPECT_EQ(Outcome.Exit, 130u);
        EXPECT_EQ(ReadText(OutPath()), "cancelled\n");
        EXPECT_EQ(Listing(FFiles), std::set<std::string>{"f"});
        EXPECT_EQ(ReadText(F("f")), "untouched");
    }

    std::string OutPath() const { return FRoot + Separator + "out"; }

    bool FHaveConsole = false;
};

TEST_F(FecryptConsoleEvent, CtrlCCancels) {
    ExpectCancelled(CTRL_C_EVENT, "Ctrl-C");
}

// Wine 8 delivers no Ctrl-Break to a process group: skipped there.
TEST_F(FecryptConsoleEvent, CtrlBreakCancels) {
    ExpectCancelled(CTRL_BREAK_EVENT, "Ctrl-Break");
}

// The password typed on the console: fecrypt.exe shares this test's console, the keys are put
// into its input buffer, and the screen is read back. Both prompts show, the password does
// not, and the console's echo is on again afterwards.
TEST_F(FecryptConsoleEvent, PasswordTypedOnTheConsoleWithoutEcho) {
    if (!FHaveConsole)
        GTEST_SKIP() << "no console to type on (AllocConsole failed)";
    const HANDLE In =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    const HANDLE Screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(In, INVALID_HANDLE_VALUE);
    ASSERT_NE(Screen, INVALID_HANDLE_VALUE);
    DWORD ModeBefore = 0;
    if (!GetConsoleMode(In, &ModeBefore)) {
        CloseHandle(In);
        CloseHandle(Screen);
        // Wine's console without a display passes events but has no input modes or screen.
        GTEST_SKIP() << "the console has no input mode to type into (GetConsoleMode failed)";
    }
    ASSERT_TRUE(SetConsoleMode(In, ModeBefore | ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT));
    FlushConsoleInputBuffer(In);

    // "typed secret" and Enter, twice: once for the password, once for its confirmation.
    std::vector<INPUT_RECORD> Keys;
    for (int Line = 0; Line < 2; ++Line) {
        for (const wchar_t C : std::wstring(L"typed secret\r")) {
            INPUT_RECORD Key{};
            Key.EventType = KEY_EVENT;
            Key.Event.KeyEvent.bKeyDown = TRUE;
            Key.Event.KeyEvent.wRepeatCount = 1;
            Key.Event.KeyEvent.wVirtualKeyCode = C == L'\r' ? VK_RETURN : 0;
            Key.Event.KeyEvent.uChar.UnicodeChar = C;
            Keys.push_back(Key);
            Key.Event.KeyEvent.bKeyDown = FALSE;
            Keys.push_back(Key);
        }
    }
    DWORD Written = 0;
    ASSERT_TRUE(WriteConsoleInputW(In, Keys.data(), static_cast<DWORD>(Keys.size()), &Written));

    WriteText(F("t"), "typed at the console");
    std::vector<std::wstring> Args{PathFromUtf8(FecryptPath()).wstring(), L"encrypt",
                                   PathFromUtf8(F("t")).wstring()};
    std::wstring CommandLine = fe::test::WindowsCommandLine(Args);
    SECURITY_ATTRIBUTES Inherit{sizeof Inherit, nullptr, TRUE};
    const HANDLE Out = CreateFileW(PathFromUtf8(OutPath()).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                   &Inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(Out, INVALID_HANDLE_VALUE);
    STARTUPINFOW Startup{};
    Startup.cb = sizeof Startup;
    Startup.dwFlags = STARTF_USESTDHANDLES;
    Startup.hStdInput = Out; // not the console: the password comes from CONIN$ all the same
    Startup.hStdOutput = Out;
    Startup.hStdError = Out;
    PROCESS_INFORMATION Process{};
    ASSERT_TRUE(CreateProcessW(Args[0].c_str(), CommandLine.data(), nullptr, nullptr, TRUE, 0,
                               nullptr, nullptr, &Startup, &Process));
    CloseHandle(Out);
    const bool Ended = WaitForSingleObject(Process.hProcess, 30000) == WAIT_OBJECT_0;
    if (!Ended)
        TerminateProcess(Process.hProcess, 255);
    DWORD Exit = 0;
    GetExitCodeProcess(Process.hProcess, &Exit);
    CloseHandle(Process.hProcess);
    CloseHandle(Process.hThread);

    CONSOLE_SCREEN_BUFFER_INFO Info{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(Screen, &Info));
    std::wstring Shown(static_cast<std::size_t>(Info.dwSize.X) * (Info.dwCursorPosition.Y + 1),
                       L' ');
    DWORD Read = 0;
    ReadConsoleOutputCharacterW(Screen, Shown.data(), static_cast<DWORD>(Shown.size()), {0, 0},
                                &Read);
    Shown.resize(Read);
    DWORD ModeAfter = 0;
    GetConsoleMode(In, &ModeAfter);
    SetConsoleMode(In, ModeBefore);
    CloseHandle(In);
    CloseHandle(Screen);

    const std::string ShownUtf8 = fe::test::Utf8Of(std::filesystem::path(Shown));
    ASSERT_TRUE(Ended) << "fecrypt.exe still waiting at the prompt: " << ShownUtf8;
    EXPECT_EQ(Exit, 0u) << ReadText(OutPath()) << ShownUtf8;
    EXPECT_NE(Shown.find(L"Password: "), std::wstring::npos) << ShownUtf8;
    EXPECT_NE(Shown.find(L"Password again: "), std::wstring::npos) << ShownUtf8;
    EXPECT_EQ(Shown.find(L"typed secret"), std::wstring::npos) << "password echoed: " << ShownUtf8;
    EXPECT_NE(ModeAfter & ENABLE_ECHO_INPUT, 0u) << "echo left off";
    EXPECT_EQ(PastKeyWarning(ReadText(OutPath())), "encryption complete\n");
    const TRun Dec =
        Run({"decrypt", "--password-file", PasswordFile("typed secret\n"), F(Encrypted + "t")});
    ASSERT_EQ(Dec.Exit, 0) << Dec.Err;
    EXPECT_EQ(ReadText(F(Decrypted + Encrypted + "t")), "typed at the console");
}

} // namespace
