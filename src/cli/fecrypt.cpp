// fecrypt: the encrypt and decrypt runs of FileEncryptor from the command line.
#include "CliError.h"
#include "CliObserver.h"
#include "CommandLine.h"
#include "Console.h"
#include "Password.h"
#include "SecureWipe.h"
#include "Utf8.h"

#include <atomic>
#include <exception>
#include <string>
#include <vector>

#ifndef FE_VERSION
#define FE_VERSION "unknown"
#endif

namespace {

using namespace fe::cli;

std::atomic<bool> GCancel{false};
// Set once the password is in: from then on a second Ctrl-C ends the program at once.
std::atomic<bool> GSecondSignalKills{false};

void PrintError(const std::string& Message, const std::string& Hint) {
    std::string Text = "fecrypt: error: " + Message + "\n";
    if (!Hint.empty())
        Text += "fecrypt: hint: " + Hint + "\n";
    WriteStderr(Text);
}

int ExitCodeOf(fe::TBatchOutcome Outcome) {
    switch (Outcome) {
    case fe::TBatchOutcome::Completed:
        return ExitCompleted;
    case fe::TBatchOutcome::Failed:
        return ExitFailed;
    case fe::TBatchOutcome::NoPassword:
    case fe::TBatchOutcome::NoFiles:
        return ExitUsage;
    case fe::TBatchOutcome::Cancelled:
        return ExitCancelled;
    }
    return ExitFailed;
}

int Run(const std::vector<std::string>& Args) {
    const TCliOptions Options = ParseCommandLine(Args);
    if (Options.Action == TCliOptions::TAction::Help) {
        WriteStdout(HelpText);
        return ExitCompleted;
    }
    if (Options.Action == TCliOptions::TAction::Version) {
        WriteStdout(std::string("fecrypt ") + FE_VERSION + "\n");
        return ExitCompleted;
    }

    InstallCancelHandlers(GCancel, GSecondSignalKills);
    std::u16string Password =
        Options.PasswordFile
            ? ReadPasswordFile(*Options.PasswordFile, GCancel)
            : ReadPasswordFromTerminal(Options.Direction == fe::TBatchDirection::Encrypt, GCancel);
    GSecondSignalKills = true;
    if (const std::string Warning = PasswordLengthWarning(Password, Options.KeySize);
        !Warning.empty())
        WriteStderr("fecrypt: warning: " + Warning + "\n");

    const bool ShowProgress = !Options.Quiet && StderrIsTerminal();
    fe::TBatchRequest Request;
    Request.Direction = Options.Direction;
    Request.KeySize = Options.KeySize;
    Request.Files = Options.Files;
    Request.Password = std::move(Password);
    Request.Overwrite = Options.Overwrite;
    fe::SecureClear(Password);
    TCliObserver Ui(Options.Quiet, ShowProgress, GCancel);
    const fe::TBatchResult Result = fe::RunBatch(Request, Ui);
    Ui.ShowResult(Request, Result);
    return ExitCodeOf(Result.Outcome);
}

int Main(const std::vector<std::string>& Args) {
    try {
        return Run(Args);
    } catch (const TCliCancelled&) {
        WriteStdout(std::string(fe::SCancelled) + "\n");
        return ExitCancelled;
    } catch (const TCliError& Error) {
        PrintError(Error.what(), Error.Hint());
        return Error.ExitCode();
    } catch (const std::exception& Error) {
        PrintError(Error.what(), {});
        return ExitFailed;
    }
}

} // namespace

#ifdef _WIN32
// The wide command line: every name arrives as the user typed it, in any script, never
// through the ANSI code page.
int wmain(int Argc, wchar_t** Argv) {
    std::vector<std::string> Args;
    for (int I = 1; I < Argc; ++I) {
        const std::wstring_view Arg(Argv[I]);
        Args.push_back(Utf16ToUtf8(std::u16string(Arg.begin(), Arg.end())));
    }
    return Main(Args);
}
#else
int main(int Argc, char** Argv) {
    return Main(std::vector<std::string>(Argv + 1, Argv + Argc));
}
#endif
