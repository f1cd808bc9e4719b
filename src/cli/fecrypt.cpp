// fecrypt: the encrypt and decrypt runs of FileEncryptor from the command line.
#include "batch/BatchReport.h"
#include "cli/AgeKeyOptions.h"
#include "cli/CliError.h"
#include "cli/CliObserver.h"
#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cli/Keygen.h"
#include "cli/Password.h"
#include "platform/PlatformError.h"
#include "platform/PlatformFolder.h"
#include "platform/PlatformProcess.h"
#include "platform/SecureWipe.h"
#include "platform/TextUtf.h"

#include <algorithm>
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

// The files to process: Files with each folder replaced by the regular files inside it
// (--recursive), decided before the password is asked, so that a folder never fails a run
// half-way. Without --recursive a folder is a usage error; a folder with no file in it is
// said in a warning; a folder with a part that cannot be read stops everything before it runs,
// since processing "every file in it" would then leave some out unseen.
std::vector<std::string> ExpandFolders(const std::vector<std::string>& Files, bool Recursive) {
    std::vector<std::string> Result;
    for (const std::string& File : Files) {
        if (!fe::platform::IsFolder(File)) {
            Result.push_back(File);
            continue;
        }
        if (!Recursive)
            throw TCliError("'" + File + "' is a folder",
                            "add --recursive (-r) to process the files inside it");
        const std::size_t Before = Result.size();
        if (const int Code = fe::platform::ListFilesIn(File, Result); Code != 0)
            throw TCliError(File + ": part of the folder cannot be read: " +
                                fe::platform::SystemErrorText(Code),
                            {}, ExitFailed);
        if (Result.size() == Before)
            WriteStderr("fecrypt: warning: folder '" + File + "' holds no file\n");
    }
    if (Result.empty())
        throw TCliError("no file in the folders given");
    return Result;
}

int Run(const std::vector<std::string>& Args) {
    if (!Args.empty() && Args[0] == "keygen" &&
        std::find(Args.begin(), Args.end(), "--help") == Args.end() &&
        std::find(Args.begin(), Args.end(), "-h") == Args.end())
        return RunKeygen(std::vector<std::string>(Args.begin() + 1, Args.end()));
    const TCliOptions Options = ParseCommandLine(Args);
    if (Options.Action == TCliOptions::TAction::Help) {
        WriteStdout(HelpText);
        return ExitCompleted;
    }
    if (Options.Action == TCliOptions::TAction::Version) {
        WriteStdout(std::string("fecrypt ") + FE_VERSION + "\n");
        return ExitCompleted;
    }

    const std::vector<std::string> Files = ExpandFolders(Options.Files, Options.Recursive);
    // Keys instead of a password, when given: no password is asked then.
    fe::TAgeKeyList Keys = LoadAgeKeys(Options);

    InstallCancelHandlers(GCancel, GSecondSignalKills);
    std::u16string Password =
        !Keys.Empty() ? std::u16string()
        : Options.PasswordFile
            ? ReadPasswordFile(*Options.PasswordFile, GCancel)
            : ReadPasswordFromTerminal(Options.Direction == fe::TBatchDirection::Encrypt, GCancel);
    GSecondSignalKills = true;
    // Only a file written in the program's own format takes the password's first bytes as its
    // key; an age file takes all of it, and a decryption takes what the file was made with.
    if (Options.Direction == fe::TBatchDirection::Encrypt &&
        Options.Format == fe::TFileFormat::Legacy) {
        if (const std::string Warning = PasswordLengthWarning(Password, Options.KeySize);
            !Warning.empty())
            WriteStderr("fecrypt: warning: " + Warning + "\n");
    }

    const bool ShowProgress = !Options.Quiet && StderrIsTerminal();
    fe::TBatchRequest Request;
    Request.Direction = Options.Direction;
    Request.KeySize = Options.KeySize;
    Request.Files = Files;
    Request.Password = std::move(Password);
    Request.Overwrite = Options.Overwrite;
    Request.Format = Options.Format;
    Request.Keys = std::move(Keys);
    fe::SecureClear(Password);
    TCliObserver Ui(Options.Quiet, ShowProgress, GCancel);
    const fe::TBatchResult Result = fe::RunBatch(Request, Ui);
    Ui.ShowResult(Request, Result);
    return ExitCodeOf(Result.Outcome);
}

int Main(const std::vector<std::string>& Args) {
    // Before any password is read. Where the system refuses, the run goes on unprotected
    // rather than not at all.
    fe::platform::KeepMemoryFromOthers();
    try {
        return Run(Args);
    } catch (const TCliCancelled&) {
        WriteStdout(std::string(fe::SCancelled) + "\n");
        return ExitCancelled;
    } catch (const TCliError& Error) {
        PrintError(Error.what(), Error.Hint());
        return Error.ExitCode();
    } catch (const std::exception& Error) {
        const char* Hint =
            fe::FailureHint(fe::ExceptionKind(Error), fe::THintAudience::CommandLine);
        PrintError(fe::ExceptionText(Error), Hint != nullptr ? Hint : "");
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
        Args.push_back(fe::platform::Utf16ToUtf8(std::wstring_view(Argv[I])));
    }
    return Main(Args);
}
#else
int main(int Argc, char** Argv) {
    return Main(std::vector<std::string>(Argv + 1, Argv + Argc));
}
#endif
