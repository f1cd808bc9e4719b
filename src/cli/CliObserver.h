// fecrypt around the batch run: the progress line on standard error while the run lasts,
// warnings as they come, cancel from a signal, verify's finding for each file; afterwards the
// result as lines (the completion
// notice on standard output, errors with their hints and the finished files on standard
// error).
#pragma once

#include "batch/BatchProcedure.h"
#include "batch/BatchVerify.h"
#include "batch/RunProgress.h"

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace fe::cli {

class TCliObserver final : public TBatchObserver {
public:
    // Progress is drawn only when ShowProgress is set (standard error is a terminal and
    // --quiet was not given).
    TCliObserver(bool Quiet, bool ShowProgress, const std::atomic<bool>& Cancel);
    ~TCliObserver() override;

    void ShowWarning(const std::string& File, const std::string& Message) override;
    void ShowWarningParts(const std::string& File, const std::string& Message,
                          const TErrorParts& Parts) override;
    void ReportProgress(const TBatchProgress& Progress) override;
    bool ShowsProgress() override { return FShowProgress; }
    bool CancelRequested() override { return FCancel.load(std::memory_order_relaxed); }
    // "fecrypt: note: FILE: NOTE" on standard error, also with --quiet: the entry was not
    // processed again, and a script should be able to tell.
    void EntrySkipped(int Index, const std::string& File, const std::string& Note) override;

    // The run's end as fecrypt tells it: "请输入密码" as an error; the completion notice
    // (not with --quiet) or "已取消"; an error line with a hint chosen by the error's kind;
    // after a stop, "fecrypt: done: FILE" for each file the run had finished, so that a script
    // or a user knows which files are already transformed.
    void ShowResult(const TBatchRequest& Request, const TBatchResult& Result);

    // verify: one line on standard error for the file just checked, "fecrypt: ok: FILE (...)"
    // saying what could be checked (not with --quiet), or the error decrypt would give, with
    // its hint.
    void ShowVerified(const std::string& File, const TVerifiedFile& Found);
    // verify's end: "请输入密码" or "已取消" as for a run; after a check of several files of
    // which some failed, how many.
    void ShowVerifyResult(const TVerifyResult& Result);

    // Removes the progress line, if one is shown.
    void ClearProgress();

private:
    using TClock = std::chrono::steady_clock;

    bool FQuiet;
    bool FShowProgress;
    const std::atomic<bool>& FCancel;

    bool FLineShown = false;
    bool FStarted = false;
    TClock::time_point FStart{};
    TClock::time_point FLastDraw{};
    int FLastIndex = -1;
    batch::TTimeLeft FTimeLeft;
};

// Text from a file name or a message made fit for one terminal line: the line ends of a
// system error's text ("System Error.  Code: N." between its context and its reason) become
// spaces, and any other control character a "?", so that a name cannot break the line or
// drive the terminal with an escape sequence.
std::string OneLine(const std::string& Text);

// The progress line's text for a terminal Columns wide (without "\r" and the clearing code):
// percentage, the bytes done of the total, the rate in MB/s, the time left once it can be
// told (Progress.SecondsLeft), the entry number and as much of the file's name as fits.
std::string FormatProgress(const TBatchProgress& Progress, double Seconds, int Columns);

} // namespace fe::cli
