/*
 * Runs a program to its end with its three standard streams tied to files in a temporary folder.
 * RunProgram writes the input file, lets the platform's Start launch the program and wait for it,
 * then reads back the two output files and removes the folder. Both versions of Start return false
 * only when the program did not start, and report a timeout as Exit = -1.
 */
#include "support/ProgramRunner.h"

#include "support/TestFiles.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;
#endif

namespace fe::test {

namespace fs = std::filesystem;

std::wstring WindowsCommandLine(const std::vector<std::wstring>& Args) {
    std::wstring Line;
    for (const std::wstring& Arg : Args) {
        if (!Line.empty())
            Line += L' ';
        // An empty argument must be quoted too, or it would vanish from the command line.
        if (!Arg.empty() && Arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
            Line += Arg;
            continue;
        }
        Line += L'"';
        std::size_t Backslashes = 0;
        for (const wchar_t C : Arg) {
            if (C == L'\\') {
                ++Backslashes;
                continue;
            }
            // Backslashes are literal except before a quote: there each stands doubled, and
            // the quote itself escaped.
            Line.append(C == L'"' ? 2 * Backslashes + 1 : Backslashes, L'\\');
            Backslashes = 0;
            Line += C;
        }
        Line.append(2 * Backslashes, L'\\'); // before the closing quote
        Line += L'"';
    }
    return Line;
}

namespace {

std::string ReadAll(const fs::path& Path) {
    const Bytes Data = ReadFile(Utf8Of(Path));
    return std::string(Data.begin(), Data.end());
}

#ifdef _WIN32

HANDLE OpenInherited(const fs::path& Path, bool Write) {
    // TRUE makes the handle inheritable; without it the child could not use the handle as a
    // standard stream.
    SECURITY_ATTRIBUTES Inherit{sizeof Inherit, nullptr, TRUE};
    return CreateFileW(Path.c_str(), Write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &Inherit,
                       Write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool Start(const std::string& Program, const std::vector<std::string>& Args, const fs::path& In,
           const fs::path& Out, const fs::path& Err, int TimeoutSeconds, int& Exit) {
    const HANDLE Std[3] = {OpenInherited(In, false), OpenInherited(Out, true),
                           OpenInherited(Err, true)};
    std::vector<std::wstring> Wide{PathFromUtf8(Program).wstring()};
    for (const std::string& Arg : Args)
        Wide.push_back(PathFromUtf8(Arg).wstring());
    // A named, writable string, because CreateProcessW may modify the command line it is given.
    std::wstring CommandLine = WindowsCommandLine(Wide);
    STARTUPINFOW Startup{};
    Startup.cb = sizeof Startup;
    Startup.dwFlags = STARTF_USESTDHANDLES;
    Startup.hStdInput = Std[0];
    Startup.hStdOutput = Std[1];
    Startup.hStdError = Std[2];
    PROCESS_INFORMATION Process{};
    const bool Started = Std[0] != INVALID_HANDLE_VALUE && Std[1] != INVALID_HANDLE_VALUE &&
                         Std[2] != INVALID_HANDLE_VALUE &&
                         CreateProcessW(Wide[0].c_str(), CommandLine.data(), nullptr, nullptr, TRUE,
                                        DETACHED_PROCESS, nullptr, nullptr, &Startup, &Process);
    // The child holds its own inherited copies by now, so the parent's are closed whether or not
    // the start succeeded.
    for (const HANDLE H : Std)
        if (H != INVALID_HANDLE_VALUE)
            CloseHandle(H);
    if (!Started)
        return false;
    CloseHandle(Process.hThread);
    DWORD Code = 0;
    if (WaitForSingleObject(Process.hProcess, static_cast<DWORD>(TimeoutSeconds) * 1000) ==
            WAIT_OBJECT_0 &&
        GetExitCodeProcess(Process.hProcess, &Code)) {
        Exit = static_cast<int>(Code);
    } else {
        TerminateProcess(Process.hProcess, 255);
        // TerminateProcess only requests the end. Waiting for it ensures that the child's handles
        // are closed before RunProgram reads and deletes the files.
        WaitForSingleObject(Process.hProcess, INFINITE);
        Exit = -1;
    }
    CloseHandle(Process.hProcess);
    return true;
}

#else

bool Start(const std::string& Program, const std::vector<std::string>& Args, const fs::path& In,
           const fs::path& Out, const fs::path& Err, int TimeoutSeconds, int& Exit) {
    // These actions run in the child and open the files directly as descriptors 0, 1 and 2, so the
    // parent has no descriptors to close.
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 0, In.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 1, Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&Actions, 2, Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t Attr;
    posix_spawnattr_init(&Attr);
    posix_spawnattr_setflags(&Attr, POSIX_SPAWN_SETSID);
    // The pointers refer to the strings in Program and Args, which outlive the spawn. The list
    // must end with a null.
    std::vector<char*> Argv{const_cast<char*>(Program.c_str())};
    for (const std::string& A : Args)
        Argv.push_back(const_cast<char*>(A.c_str()));
    Argv.push_back(nullptr);
    pid_t Pid = -1;
    // posix_spawn returns the error number itself instead of setting errno, and it takes Program
    // as a path without searching PATH.
    const int Error = posix_spawn(&Pid, Program.c_str(), &Actions, &Attr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    posix_spawnattr_destroy(&Attr);
    if (Error != 0)
        return false;
    int Status = 0;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(TimeoutSeconds);
    pid_t Waited;
    // With WNOHANG, waitpid returns 0 while the child still runs. It is asked before the clock is
    // read, so a child that ended just before the deadline is still collected and not counted as a
    // timeout.
    while ((Waited = ::waitpid(Pid, &Status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < Deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (Waited == 0) {
        ::kill(Pid, SIGKILL);
        // The killed child must still be reaped or it stays a zombie; a signal that interrupts the
        // wait only repeats it.
        while (::waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
        }
        Exit = -1;
        return true;
    }
    // A program killed by SIGSEGV (11) gives 139, as a shell would report it.
    Exit = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    return true;
}

#endif

} // namespace

// Input and output pass through files, not pipes, so neither side can block on a full pipe while
// the other waits. The checks are non-fatal, so the caller gets a result even after a failure;
// without a temporary folder it is the default one, with Started false and Exit -1.
TProgramResult RunProgram(const std::string& Program, const std::vector<std::string>& Args,
                          const std::string& Stdin, int TimeoutSeconds) {
    TProgramResult Result;
    const fs::path Dir = MakeTempFolder();
    if (Dir.empty())
        return Result;
    const fs::path In = Dir / "stdin", Out = Dir / "stdout", Err = Dir / "stderr";
    WriteFile(Utf8Of(In), Bytes(Stdin.begin(), Stdin.end()));
    Result.Started = Start(Program, Args, In, Out, Err, TimeoutSeconds, Result.Exit);
    EXPECT_TRUE(Result.Started) << "cannot start " << Program;
    if (Result.Started) {
        Result.Out = ReadAll(Out);
        Result.Err = ReadAll(Err);
    }
    EXPECT_NE(Result.Exit, -1) << Program << " still running after " << TimeoutSeconds << " s";
    // A failed cleanup is ignored and does not fail the test.
    std::error_code Ignored;
    fs::remove_all(Dir, Ignored);
    return Result;
}

} // namespace fe::test
