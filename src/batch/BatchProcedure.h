// The encrypt and decrypt runs over the file list, shared by the windows and fecrypt.
//
// A run takes a request (what to do, to which files, with which password) and gives back a
// result (how it ended, how many entries were done, where it stopped and why). While it lasts
// it talks to its caller only through a TBatchObserver: progress, warnings and cancel. It
// shows nothing and edits no list: the caller turns the result into its own output (fecrypt:
// lines and an exit code; a window: a notice or an error box, and the list trimmed).
#pragma once

#include "cipher/FileCipher.h"
#include "platform/SecureWipe.h"
#include "stream/Exceptions.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fe {

struct TBatchProgress {
    std::uint64_t BytesDone = 0;  // over the whole run
    std::uint64_t BytesTotal = 0; // sizes of the listed files, taken at the start of the run
                                  // (0 when ShowsProgress() is false)
    int Index = 0;                // entry being processed, from 0
    int Count = 0;                // N
    std::string File;             // the listed path of that entry
    // The time the run has left, in whole seconds, or -1 while it cannot be told. The run
    // itself keeps no clock and leaves it at -1: whoever shows the progress fills it in from
    // its own estimate (TTimeLeft, RunProgress.h).
    std::int64_t SecondsLeft = -1;
};

// What a run tells its caller while it lasts. Every call is made on the thread that called
// RunBatch; a window that runs it on a worker thread carries what it needs across itself.
class TBatchObserver {
public:
    virtual ~TBatchObserver() = default;

    // Called often enough for a smooth bar (at least at every entry and every chunk).
    virtual void ReportProgress(const TBatchProgress& Progress) { (void)Progress; }
    // False when nothing shows the progress (fecrypt with --quiet or without a terminal): the
    // run then skips the look at every listed file that its byte total takes, a system call
    // a file before the first one is done, and reports sizes of 0 (BytesTotal, BytesDone).
    virtual bool ShowsProgress() { return true; }
    // Polled between chunks; true stops the run at its entry (TBatchOutcome::Cancelled).
    virtual bool CancelRequested() { return false; }
    // The listed file's entry is done, but something after its replacement did not go as it
    // should (the folder could not be flushed to the disk); Message says what to know. Told
    // as it happens; the result lists it too (TBatchResult::Warnings).
    virtual void ShowWarning(const std::string& File, const std::string& Message) {
        (void)File;
        (void)Message;
    }
    // The same, with the parts a window says it by; told as ShowWarning by default.
    virtual void ShowWarningParts(const std::string& File, const std::string& Message,
                                  const TErrorParts& Parts) {
        (void)Parts;
        ShowWarning(File, Message);
    }
    // An entry the run passed over without touching its file, with the reason; Index counts
    // from 0 in the request's list. A run that skips entries reports them here, as they come.
    virtual void EntrySkipped(int Index, const std::string& File, const std::string& Note) {
        (void)Index;
        (void)File;
        (void)Note;
    }
};

enum class TBatchDirection { Encrypt, Decrypt };

// Files of the program's own format in an encryption to age (TBatchRequest::Conversion).
enum class TConversion {
    None,        // refused as encrypted already, as any encrypted file (skipped in a folder)
    LegacyFiles, // converted to age; every other file as the encryption takes it (the windows)
    Only, // converted to age; every other file refused (skipped in a folder): fecrypt convert
};

// A conversion in place replaces the only copy of the old file's content. The old format can
// tell a wrong password only by the zero fill of its last block, which a wrong one passes once
// in 2^(8·n) for n bytes of fill (LegacyFillBytes): with at least this many (one in 2^32, a
// typed mistake that passes once in four billion) the age file takes the old one's place;
// with fewer, or none (a length that is a multiple of 16), the old file stays as it is and the
// age file is written beside it as a copy, with a warning that says so.
inline constexpr int ConvertInPlaceFillBytes = 4;

enum class TBatchOutcome {
    NoPassword, // the password is empty: nothing was done
    NoFiles,    // a password but an empty list: nothing was done
    Completed,  // every entry is done
    Failed,     // the run stopped at an entry's error (TBatchResult::Failure)
    Cancelled,  // the run stopped at an entry on a cancel
};

// What a run is asked to do. The password is wiped when the request goes.
struct TBatchRequest {
    TBatchRequest() = default;
    TBatchRequest(const TBatchRequest&) = default;
    TBatchRequest(TBatchRequest&&) = default;
    TBatchRequest& operator=(const TBatchRequest&) = default;
    TBatchRequest& operator=(TBatchRequest&&) = default;
    ~TBatchRequest() {
        SecureClear(Password);
        SecureClear(NewPassword);
    }

    TBatchDirection Direction = TBatchDirection::Encrypt;
    TAesKeySize KeySize = AesKeySize128; // the windows always use AES-128
    // Full paths (system bytes, UTF-8 here), in order, duplicates allowed.
    std::vector<std::string> Files;
    std::u16string Password;
    bool Overwrite = false; // replace each listed file rather than write a prefixed copy
    // The format an encryption writes (FileCipher.h): the program's own unless asked for age.
    // Decryption takes each file's format from its first bytes.
    TFileFormat Format = TFileFormat::Legacy;
    // age keys instead of the password (fecrypt --recipient, --identity): recipients imply an
    // age format; with keys the password is empty, except in a window's decryption, where
    // each file opens by what it is made for: one of the program's own format or a
    // passphrase age file with Password, a file made for keys with Keys' identities (the
    // window's own key among the locked ones, opened only when such a file comes).
    TAgeKeyList Keys;
    // Encrypt files that are encrypted already (an age file, a file of the program's own
    // format) as any other; without it such an entry is refused (fecrypt's --force).
    bool Force = false;
    // Per entry of Files (shorter or empty: false for the rest), whether it stands for one
    // of a folder's files (fecrypt -r, a folder listed in a window). Those are not refused
    // for what they hold but skipped: an encryption passes over the files encrypted already
    // (unless Force), a decryption over those plainly not encrypted (neither format), so that
    // a folder encrypted into copies can be decrypted back as a folder.
    std::vector<bool> FromFolder;
    // The path the result of the one listed file goes to instead of its copy's name
    // (fecrypt -o FILE); empty for the usual names. Written as a copy is, through a scratch
    // file renamed over it, and refused when it is a listed file. Not with Overwrite.
    std::string Output;
    // An encryption to age (Format not Legacy) may convert the files of the program's own
    // format it meets: each one's plain text goes from the old decryption straight into the age
    // encryption, in memory (ConvertLegacyToAge). A converted copy is named NAME.age (the file
    // keeps its content and stays encrypted: no second "已加密-" prefix), an overwrite keeps the
    // listed name where the password could be checked well enough (ConvertInPlaceFillBytes).
    TConversion Conversion = TConversion::None;
    // The age files' password in a conversion; empty: Password, which opens the old files.
    std::u16string NewPassword;
};

// The error an entry stopped the run at: the listed file, the error's message (what fecrypt
// shows), its kind (ErrorKind.h), by which a caller may add advice of its own, and its parts
// (Exceptions.h), from which a window says it in Chinese. Note is a line the run added to the
// message (SFolderNotWritable1...), already Chinese. Format is the one a decryption found in
// the listed file's first bytes (Legacy until they are read), or the one an encryption writes:
// advice may differ by it.
struct TBatchFailure {
    std::string File;
    std::string Message;
    TErrorKind Kind = TErrorKind::Other;
    TErrorParts Parts;
    std::string Note;
    TFileFormat Format = TFileFormat::Legacy;
};

// What to know of a done entry: Message is fecrypt's English; Parts (Exceptions.h), where
// given, let a window say it in Chinese.
struct TBatchWarning {
    std::string File;
    std::string Message;
    TErrorParts Parts;
};

struct TBatchResult {
    TBatchOutcome Outcome = TBatchOutcome::Failed;
    // Entries finished, from the list's start: all of them when Completed; those before the
    // entry where a failed or cancelled run stopped. A caller drops them from its list, so
    // that pressing the button again carries on at the entry where the run stopped.
    int Done = 0;
    TBatchFailure Failure; // when Failed
    std::vector<TBatchWarning> Warnings;
    // Entries of a folder's files passed over for what they hold (TBatchRequest::FromFolder),
    // each also told through TBatchObserver::EntrySkipped; they count as done.
    int SkippedByFormat = 0;
};

inline constexpr const char* SEnterPassword = "请输入密码";
inline constexpr const char* SNoFiles = "没有要处理的文件";
inline constexpr const char* SEncryptDone = "加密完成";
inline constexpr const char* SDecryptDone = "解密完成";
inline constexpr const char* SCancelled = "已取消";
inline constexpr const char* SEncryptedPrefix = "已加密-";
inline constexpr const char* SDecryptedPrefix = "已解密-";
// Behind the prefix rule, the extension of a copy written in the age format ("已加密-a.txt.age",
// so that the system does not open it as what it was); a decryption into a copy drops it
// ("已解密-已加密-a.txt"). The program's own format adds none, as ever.
inline constexpr const char* SAgeExtension = ".age";
inline constexpr const char* SConvertDone = "转换完成";
// Added on a line of its own to the error of a file that could not be replaced because its
// folder may not be written: SFolderNotWritable1 + FOLDER + SFolderNotWritable2.
inline constexpr const char* SFolderNotWritable1 = "文件夹“";
inline constexpr const char* SFolderNotWritable2 =
    "”不可写：为了安全地替换文件，文件所在的文件夹必须可写。";

// Raised from inside a run when CancelRequested() answers true; RunBatch catches it, the
// entry's scratch file is removed and the run ends Cancelled. Callers of RunBatch never see it.
class ECancelled : public Exception {
public:
    ECancelled() : Exception(SCancelled) {}
};

// The encrypt or decrypt run over the request's list (the windows' two buttons, fecrypt).
// Never throws: every error ends in the result. An empty password ends it at once, before
// anything else, even with an empty list.
//
// The password is checked first (NoPassword), then the list (NoFiles when empty). A run
// transforms each file once: an entry whose file (its link followed) this run has already
// encrypted or decrypted, as a copy or in place, is skipped (TBatchObserver::EntrySkipped)
// and counts as done. A run that stops at an error or a cancel says how many entries it had
// finished (TBatchResult::Done), so that its caller can drop them and a repeated run neither
// encrypts a file twice nor stops at a file it already decrypted. An encryption refuses a file
// that is encrypted already (an age file, or one whose header's length agrees with its size:
// KnownFormat.h) with an error of kind AlreadyEncrypted, nothing written, unless Force; among
// a folder's files (FromFolder) such a file is skipped with a note instead, as is, for a
// decryption, a file of neither format (TBatchResult::SkippedByFormat counts both). A copy is
// named by CopyName (BatchEntry.h): the prefix, and ".age" for an age file.
// Each entry is written to its own hidden scratch file (mode 0600, created new) in the
// destination's folder and then renamed over the destination, so a destination holds either
// its former or its complete new content at any moment. The folder is opened once per entry
// and every step goes through its descriptor. With the overwrite flag a listed symbolic link
// is resolved once and its target replaced, the scratch is fsync'ed before the rename and the
// folder after it, a file with other names (hard links) is refused, and the name must still
// hold the file that was read when the rename comes. A copy that would replace a file listed
// in the same run stops the run, also where the file system folds case and the copy's name
// is another spelling of a listed file's, and where a listed name reaches the copy's through
// another spelling of its folder (a link to it), the copy written or not. A listed file that
// changed while it was read fails its entry. The destination gets the permission bits of the
// listed file (set-ID bits only when it also keeps the owner and group). Everything that can
// fail comes before the rename; a refused folder flush after it is a warning (ShowWarning),
// the entry is done. Progress is reported at the start and end of every entry and at every
// chunk read; a cancel is noticed between chunks.
//
// Scratch files have no name until the move where the system allows (Linux's O_TMPFILE),
// and are marked for deletion until then on Windows, so a kill leaves none; elsewhere they are
// named ".fe-XXXXXX" (six random characters), owner-only while incomplete and locked while
// open, and a later run in the folder removes those of killed runs. A listed file that
// another process opens for writing while it is read (a lease, where Linux grants one) fails
// its entry as a changed one. A replacement that the file system carries out by keeping the
// replaced file under another name (ntfs-3g) fails its entry, saying so.
TBatchResult RunBatch(const TBatchRequest& Request, TBatchObserver& Observer);

// A seam for tests: when set, called in every entry once the listed file has been read to its
// end, before the checks that precede the replacement, with the path that is about to be
// replaced (a test swaps a link or appends to the file there).
extern std::function<void(const std::string& Dest)> GBeforeReplaceHook;

// Folder part (up to and including the last separator, empty when none) and name part (the
// rest). The separators are the system's: "/" on POSIX; "\", "/" and a drive's colon on
// Windows (PlatformFile.h, LastPathSeparator).
std::string FolderPart(const std::string& Path);
std::string NamePart(const std::string& Path);

} // namespace fe
