// fecrypt's surroundings of the batch run: the files of the command line, the password that
// was read, the overwrite flag, notices on standard output, errors and the progress line on
// standard error, and cancel from a signal.
#pragma once

#include "BatchProcedure.h"

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace fe::cli {

class TCliSurroundings final : public TBatchSurroundings {
public:
    // Password is moved in and wiped when this object dies. Progress is drawn only when
    // ShowProgress is set (standard error is a terminal and --quiet was not given).
    TCliSurroundings(std::vector<std::string> Files, std::u16string Password, bool Overwrite,
                     bool Quiet, bool ShowProgress, const std::atomic<bool>& Cancel);
    ~TCliSurroundings() override;

    int FileCount() override { return static_cast<int>(FFiles.size()); }
    std::string FileAt(int Index) override { return FFiles.at(static_cast<std::size_t>(Index)); }
    void AppendFile(const std::string& Path) override { FFiles.push_back(Path); }
    void ClearFiles() override { FFiles.clear(); }
    // Names each file the stopped run had finished, "fecrypt: done: FILE" on standard error,
    // so that a script or a user knows which files are already transformed.
    void RemoveDoneFiles(int Count) override;

    std::u16string PasswordText() override { return FPassword; }
    bool OverwriteChecked() override { return FOverwrite; }

    void ShowNotice(const std::string& Text) override;
    void ShowError(const std::string& File, const std::string& Message) override;
    // The error line, and a hint chosen by the error's kind.
    void ShowFailure(const std::string& File, const std::string& Message, TErrorKind Kind) override;
    void ShowWarning(const std::string& File, const std::string& Message) override;
    // "fecrypt: note: FILE: MESSAGE" on standard error, also with --quiet: the entry was not
    // processed again, and a script should be able to tell.
    void ShowSkipped(const std::string& File, const std::string& Message) override;
    void ReportProgress(const TBatchProgress& Progress) override;
    bool ShowsProgress() override { return FShowProgress; }
    bool CancelRequested() override { return FCancel.load(std::memory_order_relaxed); }

    // Removes the progress line, if one is shown.
    void ClearProgress();

private:
    using TClock = std::chrono::steady_clock;

    std::vector<std::string> FFiles;
    std::u16string FPassword;
    bool FOverwrite;
    bool FQuiet;
    bool FShowProgress;
    const std::atomic<bool>& FCancel;

    bool FLineShown = false;
    bool FStarted = false;
    TClock::time_point FStart{};
    TClock::time_point FLastDraw{};
    int FLastIndex = -1;
    int FLastCount = 0;
    std::string FLastFile;
};

// Text from a file name or a message made fit for one terminal line: the line ends of a
// system error's text ("System Error.  Code: N." between its context and its reason) become
// spaces, and any other control character a "?", so that a name cannot break the line or
// drive the terminal with an escape sequence.
std::string OneLine(const std::string& Text);

// The progress line's text for a terminal Columns wide (without "\r" and the clearing code):
// percentage, rate in MB/s, entry number and as much of the file's name as fits.
std::string FormatProgress(const TBatchProgress& Progress, double Seconds, int Columns);

} // namespace fe::cli
