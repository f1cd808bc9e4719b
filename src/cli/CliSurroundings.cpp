#include "CliSurroundings.h"

#include "Console.h"
#include "Password.h"
#include "SecureWipe.h"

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
    int Percent;
    if (Progress.BytesTotal > 0)
        Percent = static_cast<int>(Progress.BytesDone * 100 / Progress.BytesTotal);
    else
        Percent = Progress.Count > 0 ? Progress.Index * 100 / Progress.Count : 100;
    if (Percent > 100)
        Percent = 100;
    const double Rate = Seconds > 0 ? static_cast<double>(Progress.BytesDone) / 1e6 / Seconds : 0;
    char Head[96];
    std::snprintf(Head, sizeof Head, "%3d%%  %8.1f MB/s  [%d/%d] ", Percent, Rate,
                  Progress.Index + 1, Progress.Count);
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

TCliSurroundings::TCliSurroundings(std::vector<std::string> Files, std::u16string Password,
                                   bool Overwrite, bool Quiet, bool ShowProgress,
                                   const std::atomic<bool>& Cancel)
    : FFiles(std::move(Files)), FPassword(std::move(Password)), FOverwrite(Overwrite),
      FQuiet(Quiet), FShowProgress(ShowProgress), FCancel(Cancel) {}

TCliSurroundings::~TCliSurroundings() {
    ClearProgress();
    SecureClear(FPassword);
}

void TCliSurroundings::ClearProgress() {
    if (FLineShown) {
        const std::string Erase = EraseToLineEnd();
        // Without an erasing code, spaces over the columns the line may take.
        const auto Blank = static_cast<std::size_t>(std::max(0, StderrColumns() - 1));
        WriteStderr("\r" + (Erase.empty() ? std::string(Blank, ' ') + "\r" : Erase));
        FLineShown = false;
    }
}

void TCliSurroundings::ShowNotice(const std::string& Text) {
    ClearProgress();
    // No password (or no file, which the command line never lets happen) is an error of the
    // call, like a missing file name: standard error, even with --quiet (fecrypt then exits
    // with 2).
    if (Text == SEnterPassword || Text == SNoFiles) {
        WriteStderr("fecrypt: error: " + Text + "\n");
        return;
    }
    const bool Completion = Text == SEncryptDone || Text == SDecryptDone;
    if (FQuiet && Completion)
        return;
    WriteStdout(Text + "\n");
}

void TCliSurroundings::ShowError(const std::string& File, const std::string& Message) {
    ShowFailure(File, Message, TErrorKind::Other);
}

void TCliSurroundings::ShowFailure(const std::string& File, const std::string& Message,
                                   TErrorKind Kind) {
    ClearProgress();
    std::string Text = "fecrypt: error: " + OneLine(File) + ": " + OneLine(Message) + "\n";
    switch (Kind) {
    case TErrorKind::WrongPassword:
        Text += "fecrypt: hint: the password or the --key-size differs from the one used to "
                "encrypt this file\n";
        break;
    case TErrorKind::Damaged:
        Text += "fecrypt: hint: is this a file that fecrypt or FileEncryptor encrypted?\n";
        break;
    case TErrorKind::NoSpace:
    case TErrorKind::TooLarge:
        Text += "fecrypt: hint: not enough room for the output; the file was left as it was\n";
        break;
    case TErrorKind::NameTooLong:
        Text += "fecrypt: hint: the name is too long for this file system (a copy's name is "
                "longer by its prefix); the file was left as it was\n";
        break;
    case TErrorKind::OriginalKept:
        Text += "fecrypt: hint: the file system's rename left the original file behind; "
                "check the new file, then remove the original yourself\n";
        break;
    default:
        break;
    }
    if (FLastFile == File && FLastIndex >= 0 && FLastCount - FLastIndex - 1 > 0)
        Text += "fecrypt: hint: " + std::to_string(FLastCount - FLastIndex - 1) +
                " later file(s) were not processed\n";
    WriteStderr(Text);
}

void TCliSurroundings::ShowWarning(const std::string& File, const std::string& Message) {
    ClearProgress();
    WriteStderr("fecrypt: warning: " + OneLine(File) + ": " + OneLine(Message) + "\n");
}

void TCliSurroundings::ShowSkipped(const std::string& File, const std::string& Message) {
    ClearProgress();
    WriteStderr("fecrypt: note: " + OneLine(File) + ": " + OneLine(Message) + "\n");
}

void TCliSurroundings::RemoveDoneFiles(int Count) {
    const auto Done = static_cast<std::size_t>(std::max(0, Count));
    std::string Text;
    // One line per file: a line end or an escape in a name must not break the list.
    for (std::size_t I = 0; I < Done && I < FFiles.size(); ++I)
        Text += "fecrypt: done: " + OneLine(FFiles[I]) + "\n";
    FFiles.erase(FFiles.begin(),
                 FFiles.begin() + static_cast<std::ptrdiff_t>(std::min(Done, FFiles.size())));
    ClearProgress();
    WriteStderr(Text);
}

void TCliSurroundings::ReportProgress(const TBatchProgress& Progress) {
    const bool NewEntry = Progress.Index != FLastIndex;
    FLastIndex = Progress.Index;
    FLastCount = Progress.Count;
    if (FLastFile != Progress.File)
        FLastFile = Progress.File;
    if (!FShowProgress)
        return;
    const TClock::time_point Now = TClock::now();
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
    const std::string Line = FormatProgress(Progress, Seconds, Columns);
    std::string Erase = EraseToLineEnd();
    if (Erase.empty()) // spaces over the rest of the former line
        Erase.assign(static_cast<std::size_t>(std::max(0, Columns - 1 - DisplayWidth(Line))), ' ');
    WriteStderr("\r" + Line + Erase);
    FLineShown = true;
}

} // namespace fe::cli
