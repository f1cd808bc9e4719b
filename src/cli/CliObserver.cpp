#include "cli/CliObserver.h"

#include "batch/BatchReport.h"
#include "cli/Console.h"
#include "cli/Messages.h"
#include "platform/Translate.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace fe::cli {

namespace {

// Columns a UTF-8 sequence takes, roughly: one for ASCII, two for anything else (the Chinese
// names this program writes are double width; erring wide only shortens the name).
int DisplayWidth(unsigned char Lead) {
    return Lead < 0x80 ? 1 : 2;
}

bool IsContinuation(unsigned char Byte) {
    return (Byte & 0xC0) == 0x80;
}

int DisplayWidth(std::string_view Text) {
    int Width = 0;
    for (const char C : Text)
        if (!IsContinuation(static_cast<unsigned char>(C)))
            Width += DisplayWidth(static_cast<unsigned char>(C));
    return Width;
}

// The error line of a run that never started: no password (or no file, which the command line
// never lets happen).
std::string NoRunLine(TBatchOutcome Outcome) {
    return Line(TLine::Error, Outcome == TBatchOutcome::NoPassword ? FE_TR("enter the password")
                                                                   : FE_TR("no file to process"));
}

// A failure's message in fecrypt's language, with the note the run added on its own line
// (the folder that may not be written, the one note there is: SFolderNotWritable1...).
std::string FailureMessage(const TBatchFailure& Failure) {
    std::string Message = Failure.Message;
    std::string Note = Failure.Note;
    if (!Note.empty() && Message.ends_with("\n" + Note)) {
        Message.erase(Message.size() - Note.size() - 1);
        const std::string_view Head(SFolderNotWritable1), Tail(SFolderNotWritable2);
        if (Note.starts_with(Head) && Note.ends_with(Tail) &&
            Note.size() >= Head.size() + Tail.size())
            Note = Filled(FE_TR("the folder \"%1\" cannot be written: to replace a file safely, "
                                "its folder must be writable."),
                          {Note.substr(Head.size(), Note.size() - Head.size() - Tail.size())});
    }
    Message = ErrorMessage(Failure.Parts, Failure.Kind, Message);
    return Note.empty() ? Message : Message + " " + Note;
}

} // namespace

std::string OneLine(const std::string& Text) {
    // A system error reads "CONTEXT\nSystem Error.  Code: N.\nREASON"; those two line ends
    // join its parts. So does the one before the note on a folder that may not be written,
    // which ends the message. Any other one belongs to a file name.
    static constexpr std::string_view Head = "System Error.  Code: ";
    const std::string_view All(Text);
    std::size_t NoteJoint = std::string_view::npos;
    if (All.ends_with(SFolderNotWritable2))
        NoteJoint = All.find(std::string("\n") + SFolderNotWritable1);
    std::string Line;
    Line.reserve(Text.size());
    for (std::size_t I = 0; I < All.size(); ++I) {
        const char C = All[I];
        const bool BeforeHead = All.substr(I + 1, Head.size()) == Head;
        const std::size_t HeadAt = All.rfind(Head, I);
        const bool AfterCode = HeadAt != std::string_view::npos && I > 0 && All[I - 1] == '.' &&
                               All.find_first_not_of("0123456789-", HeadAt + Head.size()) == I - 1;
        if (C == '\n' && I == NoteJoint) {
            Line += ' ';
        } else if (C == '\n' && (BeforeHead || AfterCode)) {
            if (!Line.empty() && Line.back() != '.')
                Line += '.';
            Line += ' ';
        } else if (static_cast<unsigned char>(C) < 0x20 || C == 0x7F) {
            Line += '?';
        } else {
            Line += C;
        }
    }
    return Line;
}

std::string FormatProgress(const TBatchProgress& Progress, double Seconds, int Columns) {
    const int Percent = PercentDone(Progress);
    const double Rate = Seconds > 0 ? static_cast<double>(Progress.BytesDone) / 1e6 / Seconds : 0;
    // The sizes and the time left in BatchReport's words, as the windows' dialogs show them
    // (fecrypt in English). The time is padded to its usual width so that the name does not
    // move with each change of the figure.
    std::string Amount;
    if (Progress.BytesTotal > 0)
        Amount = BytesOfTotal(Progress.BytesDone, Progress.BytesTotal) + "  ";
    std::string Left = TimeLeftText(Progress.SecondsLeft, THintAudience::CommandLine);
    if (!Left.empty())
        Left = "  " + Left + std::string(Left.size() < 17 ? 17 - Left.size() : 0, ' ');
    char Head[160];
    std::snprintf(Head, sizeof Head, "%3d%%  %s%8.1f MB/s%s  [%d/%d] ", Percent, Amount.c_str(),
                  Rate, Left.c_str(), Progress.Index + 1, Progress.Count);
    std::string Line = Head;

    // A name may hold a line end or an escape sequence, which would break the line or drive
    // the terminal: those bytes are shown as "?".
    std::string Name = NamePart(Progress.File);
    for (char& C : Name)
        if (static_cast<unsigned char>(C) < 0x20 || C == 0x7F)
            C = '?';
    int Room = Columns - 1 - static_cast<int>(Line.size());
    if (DisplayWidth(Name) <= Room)
        return Line + Name;
    // Keep the end of the name, which tells files apart better than its start.
    Room -= 3;
    std::size_t Cut = Name.size();
    int Kept = 0;
    while (Cut > 0) {
        std::size_t Start = Cut - 1;
        while (Start > 0 && IsContinuation(static_cast<unsigned char>(Name[Start])))
            --Start;
        const int W = DisplayWidth(static_cast<unsigned char>(Name[Start]));
        if (Kept + W > Room)
            break;
        Kept += W;
        Cut = Start;
    }
    return Room > 0 ? Line + "..." + Name.substr(Cut) : Line;
}

TCliObserver::TCliObserver(bool Quiet, bool ShowProgress, const std::atomic<bool>& Cancel)
    : FQuiet(Quiet), FShowProgress(ShowProgress), FCancel(Cancel) {}

TCliObserver::~TCliObserver() {
    ClearProgress();
}

void TCliObserver::ClearProgress() {
    if (FLineShown) {
        const std::string Erase = EraseToLineEnd();
        // Without an erasing code, spaces over the columns the line may take.
        const auto Blank = static_cast<std::size_t>(std::max(0, StderrColumns() - 1));
        WriteStderr("\r" + (Erase.empty() ? std::string(Blank, ' ') + "\r" : Erase));
        FLineShown = false;
    }
}

void TCliObserver::ShowResult(const TBatchRequest& Request, const TBatchResult& Result) {
    ClearProgress();
    switch (Result.Outcome) {
    case TBatchOutcome::NoPassword:
    case TBatchOutcome::NoFiles:
        // No password (or no file, which the command line never lets happen) is an error of
        // the call, like a missing file name: standard error, even with --quiet (fecrypt then
        // exits with 2).
        WriteStderr(NoRunLine(Result.Outcome));
        return;
    case TBatchOutcome::Completed:
        if (!FQuiet)
            WriteStderr(Notice(Request.Conversion == TConversion::Only ? TNotice::Converted
                               : Request.Direction == TBatchDirection::Encrypt
                                   ? TNotice::Encrypted
                                   : TNotice::Decrypted));
        return;
    case TBatchOutcome::Cancelled:
        WriteStderr(Notice(TNotice::Cancelled));
        break;
    case TBatchOutcome::Failed: {
        const TBatchFailure& Failure = Result.Failure;
        std::string Text =
            Line(TLine::Error, OneLine(Failure.File), OneLine(FailureMessage(Failure)));
        if (const char* Hint =
                FailureHint(Failure.Kind, THintAudience::CommandLine, Failure.Format))
            Text += Line(TLine::Hint, Hint);
        const int Later = static_cast<int>(Request.Files.size()) - Result.Done - 1;
        if (!Failure.File.empty() && Later > 0)
            Text += Line(TLine::Hint, Filled(FE_TR("%1 later file(s) were not processed"),
                                             {std::to_string(Later)}));
        WriteStderr(Text);
        break;
    }
    }
    // One line per file: a line end or an escape in a name must not break the list.
    std::string Text;
    const auto Done = static_cast<std::size_t>(std::max(0, Result.Done));
    for (std::size_t I = 0; I < Done && I < Request.Files.size(); ++I)
        Text += Line(TLine::Done, OneLine(Request.Files[I]));
    WriteStderr(Text);
}

namespace {

// What the check of a file could see, in words: the legacy format has no integrity check,
// and a user testing a backup must not take "ok" for more than it is.
std::string VerifiedText(const TVerifiedFile& Found) {
    switch (Found.Finding) {
    case TVerifyFinding::Intact:
        return FE_TR("age, intact");
    case TVerifyFinding::FillChecked:
        return Filled(FE_TR("legacy format: layout sound, password checked by the %1 zero "
                            "byte(s) that fill the last block, which a wrong password matches 1 "
                            "time in 2^%2; damage inside the blocks cannot be seen in this format"),
                      {std::to_string(Found.FillBytes), std::to_string(8 * Found.FillBytes)});
    case TVerifyFinding::LayoutOnly:
        return FE_TR("legacy format: layout sound; the length is a multiple of 16, so the "
                     "password cannot be checked, and damage inside the blocks cannot be seen "
                     "in this format");
    case TVerifyFinding::Failed:
        break;
    }
    return {};
}

} // namespace

void TCliObserver::ShowVerified(const std::string& File, const TVerifiedFile& Found) {
    ClearProgress();
    if (Found.Finding != TVerifyFinding::Failed) {
        if (!FQuiet)
            WriteStderr(
                Line(TLine::Ok, Filled(FE_TR("%1 (%2)"), {OneLine(File), VerifiedText(Found)})));
        return;
    }
    std::string Text = Line(TLine::Error, OneLine(File), OneLine(FailureMessage(Found.Failure)));
    if (const char* Hint =
            FailureHint(Found.Failure.Kind, THintAudience::CommandLine, Found.Failure.Format))
        Text += Line(TLine::Hint, Hint);
    WriteStderr(Text);
}

void TCliObserver::ShowVerifyResult(const TVerifyResult& Result) {
    ClearProgress();
    switch (Result.Outcome) {
    case TBatchOutcome::NoPassword:
    case TBatchOutcome::NoFiles:
        WriteStderr(NoRunLine(Result.Outcome));
        return;
    case TBatchOutcome::Cancelled:
        WriteStderr(Notice(TNotice::Cancelled));
        return;
    case TBatchOutcome::Completed:
    case TBatchOutcome::Failed:
        if (Result.Failed > 0 && Result.Checked > 1)
            WriteStderr(Line(TLine::Error, Filled(FE_TR("%1 of %2 files failed the check"),
                                                  {std::to_string(Result.Failed),
                                                   std::to_string(Result.Checked)})));
        return;
    }
}

void TCliObserver::ShowWarning(const std::string& File, const std::string& Message) {
    ClearProgress();
    WriteStderr(Line(TLine::Warning, OneLine(File), OneLine(Message)));
}

void TCliObserver::ShowWarningParts(const std::string& File, const std::string& Message,
                                    const TErrorParts& Parts) {
    ShowWarning(File, ErrorMessage(Parts, TErrorKind::Other, Message));
}

void TCliObserver::EntrySkipped(int Index, const std::string& File, const std::string& Note) {
    (void)Index;
    ClearProgress();
    WriteStderr(Line(TLine::Note, OneLine(File), OneLine(Note)));
}

void TCliObserver::ReportProgress(const TBatchProgress& Progress) {
    const bool NewEntry = Progress.Index != FLastIndex;
    FLastIndex = Progress.Index;
    if (!FShowProgress)
        return;
    const TClock::time_point Now = TClock::now();
    // Every report feeds the estimate, drawn or not.
    const std::int64_t SecondsLeft = FTimeLeft.Update(Now, Progress.BytesDone, Progress.BytesTotal);
    // At most ten redraws a second, except for a new entry and for the end of the reading:
    // an overwrite then flushes the file to disk, which can take seconds, and the line must
    // not stand still at a figure short of 100% meanwhile.
    const bool AllRead = Progress.BytesDone == Progress.BytesTotal;
    if (!FStarted) {
        FStarted = true;
        FStart = Now;
    } else if (!NewEntry && !AllRead && Now - FLastDraw < std::chrono::milliseconds(100)) {
        return;
    }
    FLastDraw = Now;
    const double Seconds = std::chrono::duration<double>(Now - FStart).count();
    const int Columns = StderrColumns();
    TBatchProgress Shown = Progress;
    Shown.SecondsLeft = SecondsLeft;
    const std::string Line = FormatProgress(Shown, Seconds, Columns);
    std::string Erase = EraseToLineEnd();
    if (Erase.empty()) // spaces over the rest of the former line
        Erase.assign(static_cast<std::size_t>(std::max(0, Columns - 1 - DisplayWidth(Line))), ' ');
    WriteStderr("\r" + Line + Erase);
    FLineShown = true;
}

} // namespace fe::cli
