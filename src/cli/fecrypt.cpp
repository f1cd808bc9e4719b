// fecrypt: the encrypt and decrypt runs of FileEncryptor from the command line.
#include "CliError.h"
#include "CliSurroundings.h"
#include "CommandLine.h"
#include "Password.h"
#include "SecureWipe.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <unistd.h>

#ifndef FE_VERSION
#define FE_VERSION "unknown"
#endif

namespace {

std::atomic<bool> GCancel{false};
// Once the password is in, a second signal ends the program at once (a run stuck on a slow
// device can still be left); while the terminal's echo is off the first one must come back
// to the prompt so that the echo is restored.
std::atomic<bool> GSecondSignalKills{false};

static_assert(std::atomic<bool>::is_always_lock_free, "used from a signal handler");

extern "C" void OnSignal(int Signal) {
    if (GCancel.exchange(true) && GSecondSignalKills.load()) {
        std::signal(Signal, SIG_DFL);
        std::raise(Signal);
    }
}

void InstallSignalHandlers() {
    struct sigaction Action {};
    Action.sa_handler = OnSignal;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = 0; // no SA_RESTART: a blocked read or write returns with EINTR
    for (int Signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(Signal, &Action, nullptr);
    // A file-size limit (ulimit -f) then fails the write with EFBIG, which ends the run at its
    // entry with the file left whole, instead of killing the program mid-file.
    std::signal(SIGXFSZ, SIG_IGN);
    // A closed pipe on standard output (fecrypt ... | head -c0) loses the completion notice,
    // which is no reason to report a completed run as killed: writes then fail with EPIPE.
    std::signal(SIGPIPE, SIG_IGN);
}

void PrintError(const std::string& Message, const std::string& Hint) {
    std::fprintf(stderr, "fecrypt: error: %s\n", Message.c_str());
    if (!Hint.empty())
        std::fprintf(stderr, "fecrypt: hint: %s\n", Hint.c_str());
}

int ExitCodeOf(fe::TBatchOutcome Outcome) {
    switch (Outcome) {
    case fe::TBatchOutcome::Completed:
        return fe::cli::ExitCompleted;
    case fe::TBatchOutcome::Failed:
        return fe::cli::ExitFailed;
    case fe::TBatchOutcome::NoPassword:
        return fe::cli::ExitUsage;
    case fe::TBatchOutcome::Cancelled:
        return fe::cli::ExitCancelled;
    }
    return fe::cli::ExitFailed;
}

int Run(int Argc, char** Argv) {
    using namespace fe::cli;
    const TCliOptions Options = ParseCommandLine(std::vector<std::string>(Argv + 1, Argv + Argc));
    if (Options.Action == TCliOptions::TAction::Help) {
        std::fputs(HelpText, stdout);
        return ExitCompleted;
    }
    if (Options.Action == TCliOptions::TAction::Version) {
        std::printf("fecrypt %s\n", FE_VERSION);
        return ExitCompleted;
    }

    InstallSignalHandlers();
    std::u16string Password =
        Options.PasswordFile
            ? ReadPasswordFile(*Options.PasswordFile, GCancel)
            : ReadPasswordFromTerminal(Options.Direction == fe::TBatchDirection::Encrypt, GCancel);
    GSecondSignalKills = true;

    const bool ShowProgress = !Options.Quiet && ::isatty(STDERR_FILENO) == 1;
    TCliSurroundings Ui(Options.Files, std::move(Password), Options.Overwrite, Options.Quiet,
                        ShowProgress, GCancel);
    fe::SecureClear(Password);
    const fe::TBatchOutcome Outcome = fe::RunBatch(Ui, Options.Direction, Options.KeySize);
    Ui.ClearProgress();
    return ExitCodeOf(Outcome);
}

} // namespace

int main(int Argc, char** Argv) {
    try {
        return Run(Argc, Argv);
    } catch (const fe::cli::TCliCancelled&) {
        std::puts(fe::SCancelled);
        return fe::cli::ExitCancelled;
    } catch (const fe::cli::TCliError& Error) {
        PrintError(Error.what(), Error.Hint());
        return Error.ExitCode();
    } catch (const std::exception& Error) {
        PrintError(Error.what(), {});
        return fe::cli::ExitFailed;
    }
}
