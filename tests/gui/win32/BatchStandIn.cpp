// A stand-in for the batch run in Windows builds that do not have the real one yet: it keeps
// the run's contract towards the window (password check, the list read once, progress, cancel
// between chunks, the error naming the file, the done entries removed after an error or a
// cancel, the completion notice, the list cleared) but
// copies each file to its prefixed name instead of encrypting it. Linked into the window's
// tests only, never into FileEncryptor.exe; the tests that look at file contents know it.
#include "BatchProcedure.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fe {

TBatchOutcome RunBatch(TBatchSurroundings& Ui, TBatchDirection Direction, TAesKeySize) {
    namespace fs = std::filesystem;
    if (Ui.PasswordText().empty()) {
        Ui.ShowNotice(SEnterPassword);
        return TBatchOutcome::NoPassword;
    }
    const int Count = Ui.FileCount();
    std::vector<std::string> Files;
    for (int I = 0; I < Count; ++I)
        Files.push_back(Ui.FileAt(I));
    for (int I = 0; I < Count; ++I) {
        const fs::path Source = fs::u8path(Files[I]);
        TBatchProgress Progress;
        Progress.Index = I;
        Progress.Count = Count;
        Progress.File = Files[I];
        Ui.ReportProgress(Progress);
        Ui.PasswordText();
        Ui.OverwriteChecked();
        std::ifstream In(Source, std::ios::binary);
        if (!In) {
            Ui.ShowError(Files[I], "Cannot open file \"" + Files[I] + "\".");
            Ui.RemoveDoneFiles(I);
            return TBatchOutcome::Failed;
        }
        const std::vector<char> Data((std::istreambuf_iterator<char>(In)), {});
        for (std::size_t Done = 0; Done < Data.size(); Done += 65536) {
            Progress.BytesDone = Done + 1;
            Progress.BytesTotal = Data.size() + 1;
            Ui.ReportProgress(Progress);
            if (Ui.CancelRequested()) {
                Ui.ShowNotice(SCancelled);
                Ui.RemoveDoneFiles(I);
                return TBatchOutcome::Cancelled;
            }
        }
        const char* Prefix =
            Direction == TBatchDirection::Encrypt ? SEncryptedPrefix : SDecryptedPrefix;
        const fs::path Dest =
            Source.parent_path() / (fs::u8path(Prefix).wstring() + Source.filename().wstring());
        std::ofstream(Dest, std::ios::binary)
            .write(Data.data(), static_cast<std::streamsize>(Data.size()));
    }
    Ui.ShowNotice(Direction == TBatchDirection::Encrypt ? SEncryptDone : SDecryptDone);
    Ui.ClearFiles();
    return TBatchOutcome::Completed;
}

void AppendFiles(TBatchSurroundings& Ui, const std::vector<std::string>& Paths) {
    for (const std::string& Path : Paths)
        Ui.AppendFile(Path);
}

} // namespace fe
