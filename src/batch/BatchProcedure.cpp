// The encrypt and decrypt runs over the file list: each entry in turn (BatchEntry.cpp), the
// run stopped at the first error or cancel, its result and warnings handed back.
//
// How a file is replaced: the result is written to a scratch file created new in the
// destination's own folder, so that the final step is a move within one file system, which
// the system makes atomic (PlatformReplace.h, ScratchFile.h). Whatever happens before the
// move (an error, a cancel, a kill) the destination still holds its former content; after
// it, the complete new one.
#include "batch/BatchProcedure.h"

#include "batch/BatchEntry.h"
#include "platform/PlatformReplace.h"
#include "platform/Translate.h"

#include <exception>

namespace fe {

namespace {

using namespace batch;

constexpr const char* SUnknownError = "Unknown error";

// A file is replaced through a scratch file written beside it and moved over it, so its
// folder must be writable even when the file itself is. The bare "Cannot create file ...
// Permission denied" would leave a user who may write the file puzzled; say why (empty when
// that is not the cause).
std::string ExplainFailure(const std::string& Source, bool Overwrite) {
    if (!Overwrite)
        return std::string();
    std::string Folder;
    try {
        Folder = FolderPart(OverwriteTarget(Source));
    } catch (const std::exception&) {
        return std::string();
    }
    if (!platform::FolderRefusesNewFiles(Folder))
        return std::string();
    return std::string(SFolderNotWritable1) + (Folder.empty() ? "." : Folder) + SFolderNotWritable2;
}

std::string SkippedMessage(TBatchDirection Direction, const std::string& Earlier) {
    return Filled(Direction == TBatchDirection::Encrypt
                      ? FE_TR("the same file as \"%1\", encrypted earlier in this run; skipped, "
                              "so that it is done once")
                      : FE_TR("the same file as \"%1\", decrypted earlier in this run; skipped, "
                              "so that it is done once"),
                  {ExpandFileName(Earlier)});
}

// The result of a run that stopped at entry Index on an error; Note goes on a line of its own
// below the message.
TBatchResult FailedAt(int Index, const std::string& File, const std::exception& Error,
                      TFileFormat Format, std::string Note = {}) {
    TBatchResult Result;
    Result.Outcome = TBatchOutcome::Failed;
    Result.Done = Index;
    TBatchFailure& Failure = Result.Failure;
    Failure.File = File;
    Failure.Message = ExceptionText(Error) + (Note.empty() ? "" : "\n" + Note);
    Failure.Kind = ExceptionKind(Error);
    Failure.Parts = ExceptionParts(Error);
    Failure.Note = std::move(Note);
    Failure.Format = Format;
    return Result;
}

TBatchFailure UnknownFailure() {
    TBatchFailure Failure;
    Failure.Message = SUnknownError;
    Failure.Parts.Template = TErrorTemplate::UnknownError;
    return Failure;
}

// Passes the run's warnings on as they come and keeps them for the result.
class TWarningKeeper final : public TBatchObserver {
public:
    TWarningKeeper(TBatchObserver& Observer, std::vector<TBatchWarning>& Warnings)
        : FObserver(Observer), FWarnings(Warnings) {}

    void ReportProgress(const TBatchProgress& Progress) override {
        FObserver.ReportProgress(Progress);
    }
    bool ShowsProgress() override { return FObserver.ShowsProgress(); }
    bool CancelRequested() override { return FObserver.CancelRequested(); }
    void ShowWarning(const std::string& File, const std::string& Message) override {
        FWarnings.push_back({File, Message, {}});
        FObserver.ShowWarning(File, Message);
    }
    void ShowWarningParts(const std::string& File, const std::string& Message,
                          const TErrorParts& Parts) override {
        FWarnings.push_back({File, Message, Parts});
        FObserver.ShowWarningParts(File, Message, Parts);
    }
    void EntrySkipped(int Index, const std::string& File, const std::string& Note) override {
        FObserver.EntrySkipped(Index, File, Note);
    }

private:
    TBatchObserver& FObserver;
    std::vector<TBatchWarning>& FWarnings;
};

TBatchResult Run(const TBatchRequest& Request, TBatchObserver& Observer) {
    // Before anything else, even with an empty list.
    if (Request.Password.empty() && Request.Keys.Empty()) {
        TBatchResult Result;
        Result.Outcome = TBatchOutcome::NoPassword;
        return Result;
    }

    std::vector<TBatchWarning> Warnings;
    TWarningKeeper Ui(Observer, Warnings);
    const std::vector<std::string>& Files = Request.Files;
    const int Count = static_cast<int>(Files.size());
    // "Done" for an empty list would tell the user that something was encrypted.
    if (Count == 0) {
        TBatchResult Result;
        Result.Outcome = TBatchOutcome::NoFiles;
        return Result;
    }
    TListedFiles Listed(Files, Ui.ShowsProgress());
    TRunProgress Progress(Ui, Listed.Sizes(), Count);
    TFolderKeeper Folders;
    TDoneFiles Done;
    int SkippedByFormat = 0;

    const auto Stopped = [&](TBatchResult Result) {
        Result.Warnings = std::move(Warnings);
        Result.SkippedByFormat = SkippedByFormat;
        return Result;
    };
    // A window's decryption with both: a file opens by what it is made for.
    const bool PasswordToo = Request.Direction == TBatchDirection::Decrypt &&
                             !Request.Password.empty() && Request.Keys.HasIdentities();
    for (int I = 0; I < Count; ++I) {
        const std::string& File = Files[I];
        const bool Overwrite = Request.Overwrite;
        // What an encryption writes; for a decryption, the listed file's once its first bytes
        // are read.
        TFileFormat FileFormat =
            Request.Direction == TBatchDirection::Encrypt ? Request.Format : TFileFormat::Legacy;
        try {
            Progress.StartEntry(I, File);
            Progress.CheckCancel();
            int SkippedFor = -1;
            std::string SkippedAs;
            const bool FromFolder =
                static_cast<std::size_t>(I) < Request.FromFolder.size() && Request.FromFolder[I];
            TEntry Entry{File,
                         Request.Direction,
                         Request.KeySize,
                         Request.Password,
                         Overwrite,
                         Request.Format,
                         Request.Force,
                         FromFolder,
                         Listed,
                         Ui,
                         I,
                         Done,
                         SkippedFor,
                         SkippedAs,
                         FileFormat,
                         Request.Conversion,
                         Request.NewPassword,
                         &Request.Keys,
                         Request.Output.empty() ? nullptr : &Request.Output,
                         PasswordToo};
            ProcessEntry(Entry, Progress, Folders);
            if (SkippedFor >= 0)
                Ui.EntrySkipped(I, File, SkippedMessage(Request.Direction, Files[SkippedFor]));
            if (!SkippedAs.empty()) {
                ++SkippedByFormat;
                Ui.EntrySkipped(I, File, SkippedAs);
            }
            Progress.FinishEntry();
        } catch (const ECancelled&) {
            TBatchResult Result;
            Result.Outcome = TBatchOutcome::Cancelled;
            Result.Done = I;
            return Stopped(std::move(Result));
        } catch (const Exception& E) {
            // A file that could not be created gets the reason a writable file may still not
            // be replaceable.
            const bool Create = dynamic_cast<const EFCreateError*>(&E) != nullptr;
            TBatchResult Result =
                FailedAt(I, File, E, FileFormat, Create ? ExplainFailure(File, Overwrite) : "");
            // A file whose new content is in place, its original kept beside it by the file
            // system, leaves the list with those done: a repeated run must not transform it
            // again.
            if (E.Kind() == TErrorKind::OriginalKept)
                Result.Done = I + 1;
            return Stopped(std::move(Result));
        } catch (const std::exception& E) {
            return Stopped(FailedAt(I, File, E, FileFormat));
        } catch (...) {
            TBatchResult Result;
            Result.Outcome = TBatchOutcome::Failed;
            Result.Done = I;
            Result.Failure = UnknownFailure();
            Result.Failure.File = File;
            Result.Failure.Format = FileFormat;
            return Stopped(std::move(Result));
        }
    }

    TBatchResult Result;
    Result.Outcome = TBatchOutcome::Completed;
    Result.Done = Count;
    return Stopped(std::move(Result));
}

} // namespace

TBatchResult RunBatch(const TBatchRequest& Request, TBatchObserver& Observer) {
    // Only the observer itself or a lack of memory can get here; the caller was promised no
    // exception.
    try {
        return Run(Request, Observer);
    } catch (const std::exception& E) {
        return FailedAt(0, std::string(), E, TFileFormat::Legacy);
    } catch (...) {
        TBatchResult Result;
        Result.Outcome = TBatchOutcome::Failed;
        Result.Failure = UnknownFailure();
        return Result;
    }
}

std::string FolderPart(const std::string& Path) {
    const std::size_t Separator = platform::LastPathSeparator(Path);
    return Separator == std::string::npos ? std::string() : Path.substr(0, Separator + 1);
}

std::string NamePart(const std::string& Path) {
    const std::size_t Separator = platform::LastPathSeparator(Path);
    return Separator == std::string::npos ? Path : Path.substr(Separator + 1);
}

} // namespace fe
