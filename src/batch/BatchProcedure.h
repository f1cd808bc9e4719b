// The encrypt and decrypt runs over the file list, shared by the window and fecrypt.
//
// The procedure touches its surroundings only through TBatchSurroundings: the file list,
// the password text, the overwrite flag, notices, the error display, progress and cancel.
// It holds no toolkit types; the window adapts its controls to this interface and fecrypt
// its command line and terminal.
#pragma once

#include "Exceptions.h"
#include "FileCipher.h"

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
};

class TBatchSurroundings {
public:
    virtual ~TBatchSurroundings() = default;

    // The file list: full paths (system bytes, UTF-8 here), in order, duplicates allowed.
    virtual int FileCount() = 0;
    virtual std::string FileAt(int Index) = 0;
    virtual void AppendFile(const std::string& Path) = 0;
    virtual void ClearFiles() = 0;
    // Removes the first Count entries: those a run that stopped had finished. Called after the
    // error or the cancel notice has been shown, so that pressing the button again carries on
    // at the entry where the run stopped.
    virtual void RemoveDoneFiles(int Count) = 0;

    virtual std::u16string PasswordText() = 0;
    virtual bool OverwriteChecked() = 0;

    // Modal notice titled "提示"; returns when the user has closed it.
    virtual void ShowNotice(const std::string& Text) = 0;
    // The error display: the listed file at which the run stopped, then the error's message.
    virtual void ShowError(const std::string& File, const std::string& Message) = 0;
    // The same with the error's kind (ErrorKind.h), which the run passes along, for
    // surroundings that add advice of their own; by default the plain display above.
    virtual void ShowFailure(const std::string& File, const std::string& Message, TErrorKind Kind) {
        (void)Kind;
        ShowError(File, Message);
    }
    // The listed file's entry is done, but something after its replacement did not go as it
    // should (the folder could not be flushed to the disk); Message says what to know.
    virtual void ShowWarning(const std::string& File, const std::string& Message) {
        (void)File;
        (void)Message;
    }
    // The listed file's entry was skipped and counts as done: it names a file this run has
    // already encrypted or decrypted (the same name listed twice, another spelling of it, a
    // link to it), which a second pass would encrypt twice over or decrypt once too often.
    // Message says which entry did it. By default nothing is shown.
    virtual void ShowSkipped(const std::string& File, const std::string& Message) {
        (void)File;
        (void)Message;
    }

    // Called often enough for a smooth bar (at least at every entry and every chunk).
    virtual void ReportProgress(const TBatchProgress& Progress) { (void)Progress; }
    // False when nothing shows the progress (fecrypt with --quiet or without a terminal): the
    // run then skips the look at every listed file that its byte total takes, a system call
    // a file before the first one is done, and reports sizes of 0 (BytesTotal, BytesDone).
    virtual bool ShowsProgress() { return true; }
    // Polled between chunks; true stops the run at its entry with the notice "已取消".
    virtual bool CancelRequested() { return false; }
};

enum class TBatchDirection { Encrypt, Decrypt };

enum class TBatchOutcome {
    NoPassword, // "请输入密码" shown, nothing else done
    NoFiles,    // a password but an empty list: "没有要处理的文件" shown, nothing else done
    Completed,  // completion notice shown, list cleared
    Failed,     // error shown, the entries done before it removed from the list
    Cancelled,  // "已取消" shown, the entries done before it removed from the list
};

inline constexpr const char* SEnterPassword = "请输入密码";
inline constexpr const char* SNoFiles = "没有要处理的文件";
inline constexpr const char* SEncryptDone = "加密完成";
inline constexpr const char* SDecryptDone = "解密完成";
inline constexpr const char* SCancelled = "已取消";
inline constexpr const char* SEncryptedPrefix = "已加密-";
inline constexpr const char* SDecryptedPrefix = "已解密-";
// Added on a line of its own to the error of a file that could not be replaced because its
// folder may not be written: SFolderNotWritable1 + FOLDER + SFolderNotWritable2.
inline constexpr const char* SFolderNotWritable1 = "文件夹“";
inline constexpr const char* SFolderNotWritable2 =
    "”不可写：为了安全地替换文件，文件所在的文件夹必须可写。";

// Raised from inside a run when CancelRequested() answers true; RunBatch catches it, removes
// the entry's scratch file and shows SCancelled. Callers of RunBatch never see it.
class ECancelled : public Exception {
public:
    ECancelled() : Exception(SCancelled) {}
};

// The encrypt or decrypt run over the whole list (the window's two buttons; the window
// passes AesKeySize128). Never throws: every error reaches ShowError.
//
// The password is checked first (SEnterPassword), then the list (SNoFiles when empty). The
// list is read once at the start (N entries); the password and the overwrite flag are read
// afresh for each entry. A run transforms each file once: an entry whose file (its link
// followed) this run has already encrypted or decrypted, as a copy or in place, is skipped
// with ShowSkipped and counts as done. A run that stops at an error or a cancel removes the
// entries it had finished (RemoveDoneFiles), so that a repeated run neither encrypts a file
// twice nor stops at a file it already decrypted; the entry where it stopped and those after
// it stay.
// Each entry is written to its own hidden scratch file (mode 0600, created new) in the
// destination's folder and then renamed over the destination, so a destination holds either
// its former or its complete new content at any moment. The folder is opened once per entry
// and every step goes through its descriptor. With the overwrite flag a listed symbolic link
// is resolved once and its target replaced, the scratch is fsync'ed before the rename and the
// folder after it, a file with other names (hard links) is refused, and the name must still
// hold the file that was read when the rename comes. A copy that would replace a file listed
// in the same run stops the run, also where the file system folds case and the copy's name
// is another spelling of a listed file's. A listed file that changed while it was read fails
// its entry. The destination gets the permission bits of the listed file (set-ID bits only
// when it also keeps the owner and group). Everything that can fail comes before the rename;
// a refused folder flush after it is a warning (ShowWarning), the entry is done. Progress is
// reported at the start and end of every entry and at every chunk read; a cancel is noticed
// between chunks.
//
// Scratch files have no name until the move where the system allows (Linux's O_TMPFILE),
// and are marked for deletion until then on Windows, so a kill leaves none; elsewhere they are
// named ".fe-XXXXXX" (six random characters), owner-only while incomplete and locked while
// open, and a later run in the folder removes those of killed runs. A listed file that
// another process opens for writing while it is read (a lease, where Linux grants one) fails
// its entry as a changed one. A replacement that the file system carries out by keeping the
// replaced file under another name (ntfs-3g) fails its entry, saying so. Every call on Ui is made
// on the thread that called RunBatch; a window that runs it on a worker thread marshals them
// itself.
TBatchOutcome RunBatch(TBatchSurroundings& Ui, TBatchDirection Direction, TAesKeySize KeySize);

// A seam for tests: when set, called in every entry once the listed file has been read to its
// end, before the checks that precede the replacement, with the path that is about to be
// replaced (a test swaps a link or appends to the file there).
extern std::function<void(const std::string& Dest)> GBeforeReplaceHook;

// Appends each path in order, testing nothing (the Open dialog and the drop panel).
void AppendFiles(TBatchSurroundings& Ui, const std::vector<std::string>& Paths);

// Folder part (up to and including the last separator, empty when none) and name part (the
// rest). The separators are the system's: "/" on POSIX; "\", "/" and a drive's colon on
// Windows (PlatformFile.h, LastPathSeparator).
std::string FolderPart(const std::string& Path);
std::string NamePart(const std::string& Path);

} // namespace fe
