// Running fecrypt as the tests of its memory need: under an address-space limit where asked
// (RLIMIT_AS, as `ulimit -v` sets it), and with the largest resident set the kernel counted
// for it (wait4's ru_maxrss). POSIX only.
#pragma once

#include "FecryptFixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace fe::test::cli {

struct TMeasured {
    int Exit = -1;    // -1: killed after the time limit
    long PeakKiB = 0; // the largest resident set
    std::string Err;
};

// Runs fecrypt with Args and this process's environment, its standard input empty and its
// output dropped, standard error kept in ErrFile; AddressSpace > 0 limits its address space to that
// many bytes. Killed after two minutes.
inline TMeasured RunMeasured(const std::vector<std::string>& Args, const std::string& ErrFile,
                             rlim_t AddressSpace = 0) {
    const std::string Program = FecryptPath();
    std::vector<char*> Argv{const_cast<char*>(Program.c_str())};
    for (const std::string& Arg : Args)
        Argv.push_back(const_cast<char*>(Arg.c_str()));
    Argv.push_back(nullptr);
    // The sanitizer holds freed blocks back for a while (its quarantine), which is none of the
    // program's cost: a sanitizer build of fecrypt runs without.
    std::vector<std::string> Environment;
    bool SanitizerOptions = false;
    for (char** Entry = environ; *Entry != nullptr; ++Entry) {
        Environment.emplace_back(*Entry);
        if (Environment.back().starts_with("ASAN_OPTIONS=")) {
            Environment.back() += ":quarantine_size_mb=0";
            SanitizerOptions = true;
        }
    }
    if (!SanitizerOptions)
        Environment.emplace_back("ASAN_OPTIONS=quarantine_size_mb=0");
    std::vector<char*> Envp;
    for (std::string& Entry : Environment)
        Envp.push_back(Entry.data());
    Envp.push_back(nullptr);
    const pid_t Pid = ::fork();
    if (Pid == 0) {
        // Only async-signal-safe calls between the fork and the exec.
        const int Null = ::open("/dev/null", O_RDWR);
        const int Err = ::open(ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (Null < 0 || Err < 0 || ::dup2(Null, 0) < 0 || ::dup2(Null, 1) < 0 || ::dup2(Err, 2) < 0)
            ::_exit(126);
        if (AddressSpace > 0) {
            const rlimit Limit{AddressSpace, AddressSpace};
            if (::setrlimit(RLIMIT_AS, &Limit) != 0)
                ::_exit(126);
        }
        ::execve(Program.c_str(), Argv.data(), Envp.data());
        ::_exit(127);
    }
    TMeasured Result;
    if (Pid < 0)
        return Result;
    int Status = 0;
    rusage Usage{};
    pid_t Waited = 0;
    for (int Waits = 0; Waits < 1200 && (Waited = ::wait4(Pid, &Status, WNOHANG, &Usage)) == 0;
         ++Waits)
        ::usleep(100'000);
    if (Waited == 0) {
        ::kill(Pid, SIGKILL);
        ::wait4(Pid, &Status, 0, &Usage);
    } else if (WIFEXITED(Status)) {
        Result.Exit = WEXITSTATUS(Status);
    }
    Result.PeakKiB = Usage.ru_maxrss;
    Result.Err = ReadText(ErrFile);
    return Result;
}

} // namespace fe::test::cli
