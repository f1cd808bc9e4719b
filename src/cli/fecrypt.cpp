// fecrypt: the encrypt and decrypt runs of FileEncryptor from the command line, and the check
// of encrypted files (verify).
#include "batch/BatchReport.h"
#include "batch/BatchVerify.h"
#include "cli/AgeKeyOptions.h"
#include "cli/CliError.h"
#include "cli/CliObserver.h"
#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cli/LayoutCommand.h"
#include "cli/Keygen.h"
#include "cli/Messages.h"
#include "cli/Password.h"
#include "cli/StreamRun.h"
#include "platform/PlatformError.h"
#include "platform/PlatformFile.h"
#include "platform/PlatformFolder.h"
#include "platform/PlatformProcess.h"
#include "platform/SecureWipe.h"
#include "platform/TextUtf.h"
#include "platform/Translate.h"
#include "stream/Exceptions.h"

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
using fe::Filled;

std::atomic<bool> GCancel{false};
// Set once the password is in: from then on a second Ctrl-C ends the program at once.
std::atomic<bool> GSecondSignalKills{false};

void PrintError(const std::string& Message, const std::string& Hint) {
    std::string Text = Line(TLine::Error, Message);
    if (!Hint.empty())
        Text += Line(TLine::Hint, Hint);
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
// since processing "every file in it" would then leave some out unseen. FromFolder, when
// given, gets whether each file is one of a folder's (TBatchRequest::FromFolder).
std::vector<std::string> ExpandFolders(const std::vector<std::string>& Files, bool Recursive,
                                       std::vector<bool>* FromFolder = nullptr) {
    std::vector<std::string> Result;
    const auto Mark = [&](bool InFolder) {
        if (FromFolder)
            FromFolder->resize(Result.size(), InFolder);
    };
    for (const std::string& File : Files) {
        if (!fe::platform::IsFolder(File)) {
            Result.push_back(File);
            Mark(false);
            continue;
        }
        if (!Recursive)
            throw TCliError(Filled(FE_TR("'%1' is a folder"), {File}),
                            FE_TR("add --recursive (-r) to process the files inside it"));
        const std::size_t Before = Result.size();
        if (const int Code = fe::platform::ListFilesIn(File, Result); Code != 0)
            throw TCliError(Filled(FE_TR("%1: part of the folder cannot be read: %2"),
                                   {File, fe::platform::SystemErrorText(Code)}),
                            {}, ExitFailed);
        Mark(true);
        if (Result.size() == Before)
            WriteStderr(Line(TLine::Warning, Filled(FE_TR("folder '%1' holds no file"), {File})));
    }
    if (Result.empty())
        throw TCliError(FE_TR("no file in the folders given"));
    return Result;
}

// Every file of the run opened for reading once, and closed again, before the password is
// asked: a file that is missing, unreadable or not a regular file would otherwise be found
// only after the user has typed the password (twice, to encrypt). Each one is told as the run
// would tell it, with the same message; false when there is any. The run opens every file
// again and checks it anew: a file may change between this look and its turn.
bool AllFilesOpen(const std::vector<std::string>& Files) {
    std::string Text;
    for (const std::string& File : Files) {
        if (File == "-")
            continue; // standard input: nothing to open, and nothing to take from it now
        fe::platform::TFileHandle Handle = fe::platform::NoFile;
        const int Error = fe::platform::OpenFile(File, fe::platform::TOpenHow::ReadShared, Handle);
        if (Error == 0) {
            fe::platform::CloseFile(Handle);
            continue;
        }
        const fe::EFOpenError Refused(File, Error);
        Text += Line(TLine::Error, OneLine(File), OneLine(ErrorMessage(Refused)));
        if (const char* Hint = fe::FailureHint(Refused.Kind(), fe::THintAudience::CommandLine))
            Text += Line(TLine::Hint, Hint);
    }
    if (Text.empty())
        return true;
    WriteStderr(Text + Line(TLine::Hint, FE_TR("nothing was done; every FILE is looked at before "
                                               "the password is asked")));
    return false;
}

int VerifyExitCode(const fe::TVerifyResult& Result) {
    if (Result.Outcome == fe::TBatchOutcome::Completed)
        return Result.Failed == 0 ? ExitCompleted : ExitFailed;
    return ExitCodeOf(Result.Outcome);
}

// A run over standard input or output (StreamRun.h): no progress line (the data's length is
// not known), the same messages as a listed file's, and the completion notice on standard
// error as ever. Decrypted age chunks go out as they authenticate: after a later failure
// they cannot be called back, and the hint says so.
int RunPiped(const TCliOptions& Options, const TStreamRun& Stream, std::u16string& Password,
             const fe::TAgeKeyList& Keys) {
    struct TWipeOnExit {
        std::u16string& Text;
        ~TWipeOnExit() { fe::SecureClear(Text); }
    } Wipe{Password};
    bool Released = false;
    try {
        RunStream(Stream, Password, Keys, GCancel, Released);
    } catch (const fe::ECancelled&) {
        WriteStderr(Notice(TNotice::Cancelled));
        return ExitCancelled;
    } catch (const std::exception& Error) {
        std::string Text = Line(TLine::Error, OneLine(StreamInputName(Stream.Input)),
                                OneLine(ErrorMessage(Error)));
        if (const char* Hint =
                fe::FailureHint(fe::ExceptionKind(Error), fe::THintAudience::CommandLine))
            Text += Line(TLine::Hint, Hint);
        if (Released)
            Text += Line(TLine::Hint,
                         FE_TR("what was written to standard output before the failure (the "
                               "chunks that authenticated) cannot be recalled: discard it"));
        WriteStderr(Text);
        return ExitFailed;
    }
    if (!Options.Quiet)
        WriteStderr(Notice(Options.Direction == fe::TBatchDirection::Encrypt ? TNotice::Encrypted
                                                                             : TNotice::Decrypted));
    return ExitCompleted;
}

int Run(const std::vector<std::string>& Args) {
    // keygen's and inspect's FILEs may follow "--": a name there is no request for help.
    const auto OptionsEnd = std::find(Args.begin(), Args.end(), "--");
    if (!Args.empty() && Args[0] == "keygen" &&
        std::find(Args.begin(), OptionsEnd, "--help") == OptionsEnd &&
        std::find(Args.begin(), OptionsEnd, "-h") == OptionsEnd)
        return RunKeygen(std::vector<std::string>(Args.begin() + 1, Args.end()), GCancel,
                         GSecondSignalKills);
    if (!Args.empty() && Args[0] == "inspect" &&
        std::find(Args.begin(), OptionsEnd, "--help") == OptionsEnd &&
        std::find(Args.begin(), OptionsEnd, "-h") == OptionsEnd)
        return RunInspect(std::vector<std::string>(Args.begin() + 1, Args.end()));
    const TCliOptions Options = ParseCommandLine(Args);
    if (Options.Action == TCliOptions::TAction::Help) {
        WriteStdout(FE_TR(HelpText));
        return ExitCompleted;
    }
    if (Options.Action == TCliOptions::TAction::Version) {
        WriteStdout(std::string("fecrypt ") + FE_VERSION + "\n"); // as it is in every language
        return ExitCompleted;
    }

    std::vector<bool> FromFolder;
    const bool Piped = Options.Piped();
    const TStreamRun Stream{Options.Direction,
                            Options.KeySize,
                            Options.Format,
                            Options.Files[0],
                            Options.Output.value_or("-"),
                            Options.Force};
    if (Piped)
        CheckStreamRun(Stream);
    const std::vector<std::string> Files =
        Options.Files[0] == "-" ? Options.Files
                                : ExpandFolders(Options.Files, Options.Recursive, &FromFolder);
    // Keys instead of a password, when given: no password is asked then (an encrypted
    // identity file's passphrase only when a file needs it). Read before the files are looked
    // at: a bad key is a usage error, as one of the command line is.
    fe::TAgeKeyList Keys = LoadAgeKeys(Options, GCancel);
    if (!AllFilesOpen(Files))
        return ExitFailed;

    InstallCancelHandlers(GCancel, GSecondSignalKills);
    std::u16string Password =
        !Keys.Empty() ? std::u16string()
        : Options.PasswordFile
            ? ReadPasswordFile(*Options.PasswordFile, GCancel)
            : ReadPasswordFromTerminal(
                  Options.Direction == fe::TBatchDirection::Encrypt && !Options.Convert, GCancel);
    std::u16string NewPassword;
    if (Options.NewPasswordFile)
        NewPassword = ReadPasswordFile(*Options.NewPasswordFile, GCancel);
    else if (Options.NewPassword)
        NewPassword = ReadNewPasswordFromTerminal(GCancel);
    // Asked for and not given: the old password in its place would not be what was asked.
    if ((Options.NewPasswordFile || Options.NewPassword) && NewPassword.empty()) {
        fe::SecureClear(Password);
        throw TCliError(FE_TR("enter the new password"), {}, ExitUsage);
    }
    GSecondSignalKills = true;
    // Only a file written in the program's own format takes the password's first bytes as its
    // key; an age file takes all of it, and a decryption takes what the file was made with.
    if (Options.Direction == fe::TBatchDirection::Encrypt && !Options.Convert &&
        Options.Format == fe::TFileFormat::Legacy) {
        if (const std::string Warning = PasswordLengthWarning(Password, Options.KeySize);
            !Warning.empty())
            WriteStderr(Line(TLine::Warning, Warning));
    }

    if (Piped && !Options.Verify)
        return RunPiped(Options, Stream, Password, Keys);
    const bool ShowProgress = !Options.Quiet && StderrIsTerminal();
    if (Options.Verify) {
        fe::TVerifyRequest Request;
        Request.Files = Files;
        Request.KeySize = Options.KeySize;
        Request.Password = std::move(Password);
        Request.Keys = std::move(Keys);
        fe::SecureClear(Password);
        TCliObserver Ui(Options.Quiet, ShowProgress, GCancel);
        const fe::TVerifyResult Result = fe::VerifyFiles(
            Request, Ui, [&Ui](int, const std::string& File, const fe::TVerifiedFile& Found) {
                Ui.ShowVerified(File, Found);
            });
        Ui.ShowVerifyResult(Result);
        return VerifyExitCode(Result);
    }
    fe::TBatchRequest Request;
    Request.Direction = Options.Direction;
    Request.KeySize = Options.KeySize;
    Request.Files = Files;
    Request.Password = std::move(Password);
    Request.Overwrite = Options.Overwrite;
    Request.Format = Options.Format;
    Request.Force = Options.Force;
    Request.FromFolder = std::move(FromFolder);
    Request.Output = Options.Output.value_or("");
    Request.Keys = std::move(Keys);
    if (Options.Convert) {
        Request.Conversion = fe::TConversion::Only;
        Request.NewPassword = std::move(NewPassword);
    }
    fe::SecureClear(Password);
    fe::SecureClear(NewPassword);
    TCliObserver Ui(Options.Quiet, ShowProgress, GCancel);
    const fe::TBatchResult Result = fe::RunBatch(Request, Ui);
    Ui.ShowResult(Request, Result);
    return ExitCodeOf(Result.Outcome);
}

int Main(const std::vector<std::string>& Args) {
    // Before any password is read. Where the system refuses, the run goes on unprotected
    // rather than not at all.
    fe::platform::KeepMemoryFromOthers();
    ChooseLanguage();
    try {
        return Run(Args);
    } catch (const TCliCancelled&) {
        WriteStderr(Notice(TNotice::Cancelled));
        return ExitCancelled;
    } catch (const TCliError& Error) {
        PrintError(Error.what(), Error.Hint());
        return Error.ExitCode();
    } catch (const std::exception& Error) {
        const char* Hint =
            fe::FailureHint(fe::ExceptionKind(Error), fe::THintAudience::CommandLine);
        PrintError(ErrorMessage(Error), Hint != nullptr ? Hint : "");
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
