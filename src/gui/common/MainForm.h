// The main window's behaviour, below both windows and with no toolkit: the file list, the
// confirmation before an in-place encryption, the runs on a worker thread, what a run's end
// shows (a notice, or an error box with advice by the error's kind) and the list trimmed
// after it. The Qt window (gui/qt) and the Windows window (gui/win32) are views of it: they
// draw the controls, show the dialogs and run their toolkit's event loop, and pass every
// click, key and drop here.
//
// Threading: the form is created, used and destroyed on the view's thread; only
// TMainView::Wake is called from the run's worker thread.
#pragma once

#include "gui/common/KeyStore.h"
#include "run/BackgroundRun.h"

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace fe::gui {

// What the form asks of a window, beyond showing a run (TRunDisplay, run/BackgroundRun.h).
// Paths are the system's bytes (UTF-8 on Windows).
class TMainView : public TRunDisplay {
public:
    // The list control shows the form's list: an entry appended (and scrolled into view),
    // Count entries removed from Index on, every entry removed.
    virtual void ShowAppended(const std::string& Path) = 0;
    virtual void ShowRemoved(int Index, int Count) = 0;
    virtual void ShowCleared() = 0;

    virtual std::u16string PasswordText() = 0;
    virtual bool OverwriteChecked() = 0;
    // "age 格式": an encryption writes age files (decryption tells each file's format itself).
    virtual bool AgeFormatChecked() = 0;
    virtual void FocusPassword() = 0;

    // Modal dialogs; they return when the user has closed them. ChooseFiles is the Open
    // dialog (nothing when cancelled), started in Folder, or in the user's documents when
    // Folder is empty; AskPasswordAgain the "确认密码" box (nothing when cancelled).
    virtual std::vector<std::string> ChooseFiles(const std::string& Folder) = 0;
    virtual std::optional<std::u16string> AskPasswordAgain() = 0;
    // A question box titled "提示" with a yes and a no button: true for yes.
    virtual bool AskYesNo(const std::string& Question) = 0;
    // A notice titled "提示"; the error box titled "错误": the file (may be empty), then the
    // message (may have several lines).
    virtual void ShowNotice(const std::string& Text) = 0;
    virtual void ShowError(const std::string& File, const std::string& Message) = 0;
    // Opens a web address with the system's browser.
    virtual void OpenLink(const std::string& Url) = 0;

    // The password's strength and, for the old format, how many of its characters count
    // (PasswordAdvice.h): Line in the grey line under the password box, Detail as its
    // tooltip; both empty for an empty password. Shown, never stored.
    virtual void ShowPasswordAdvice(const std::string& Line, const std::string& Detail) {
        (void)Line;
        (void)Detail;
    }

    // The key dialog ("密钥…"): modal, its controls calling the form's key functions below
    // and showing what Recipients() and MyPublicKey() hold after each.
    virtual void ShowKeysDialog() {}
    // The system's clipboard gets Text.
    virtual void CopyText(const std::string& Text) { (void)Text; }
    // The Save dialog for a file named Name at first, in the user's documents; empty when
    // cancelled.
    virtual std::string ChooseSaveFile(const std::string& Name) {
        (void)Name;
        return {};
    }
    // The Open dialog for one file, started in Folder (or the documents), hidden files shown
    // (~/.ssh); empty when cancelled.
    virtual std::string ChooseKeyFile(const std::string& Folder) {
        (void)Folder;
        return {};
    }

    // Asks the view's thread to call TMainForm::Drain() soon. Called from any thread.
    virtual void Wake() = 0;
};

// What a window says of an error: Chinese built from its parts (Texts.h), the reason for its
// system code in words by the code's kind; Message (the throw site's own text: Chinese
// already, or another library's) where it has no parts. The second takes any exception.
std::string ErrorText(const TErrorParts& Parts, TErrorKind Kind, const std::string& Message);
std::string ErrorText(const std::exception& Error);

class TMainForm final : private TRunWindow {
public:
    explicit TMainForm(TMainView& View, std::chrono::milliseconds ProgressDelay =
                                            TBackgroundRun::DefaultProgressDelay);
    // Shutdown(): no run outlives the form.
    ~TMainForm() override;
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    // The list, in order, duplicates allowed.
    const std::vector<std::string>& Files() const { return FFiles; }
    // True from the start of an encrypt or decrypt run until its end has been shown.
    bool Running() const { return FRun.Running(); }

    // Appends paths in order (drops, the command line, the Open dialog); ignored during a run,
    // kept while the password is confirmed (see FilesHandedOver).
    // A folder stands for the regular files inside it (platform/PlatformFolder.h), each listed
    // as a file is; a folder with none, or with a part that cannot be read, gets a notice.
    // Anything else is listed as it is, tested no further: the run says what is wrong with it.
    void AddFiles(const std::vector<std::string>& Paths);
    // Files another start of the program handed over: added as AddFiles does, or, during a
    // run, kept and added once the run has ended. While "确认密码" (or its mismatch notice) is
    // open they are kept too: the user confirms the list they see, so the run that follows
    // takes that list alone, and the files kept are added once it has ended, or as soon as
    // the confirmation ends without a run.
    void FilesHandedOver(const std::vector<std::string>& Paths);
    // "添加文件": the Open dialog, and its choice appended. The dialog starts in the folder of
    // the last listed file while that folder exists, else in the user's documents.
    void AddFilesClicked();
    // "加密文件": with "覆盖原文件" checked, the password is asked once more first; with
    // "age 格式" checked, the files are written as age files, and when files of the old format
    // are listed the user is asked once whether to convert them to age (TConversion::
    // LegacyFiles, under the rules of the batch run); if not, they are refused as encrypted
    // already, as ever.
    void EncryptClicked();
    // "解密文件".
    void DecryptClicked();
    // The two link labels.
    void DownloadLinkClicked();
    void ContactLinkClicked();
    // The password box's text changed, or "age 格式" was checked or unchecked: the advice
    // under the password box is shown anew (TMainView::ShowPasswordAdvice).
    void PasswordChanged();
    void AgeFormatChanged() { PasswordChanged(); }
    // Delete or Backspace on the list's entry Index; false when nothing was removed (a run
    // is going, or there is no such entry).
    bool RemoveEntry(int Index);

    // "密钥…" and its dialog. The dialog shows MyPublicKey() (empty: none yet, or not known
    // until the key's password has been typed in the main window: HasMyKey() tells) and
    // Recipients(); each function below says what went wrong in a notice.
    void KeysClicked();
    bool HasMyKey() const { return FKeys.HasKey(); }
    const std::string& MyPublicKey() const { return FPublicKey; }
    // "生成我的密钥" with the passphrase typed twice; true when the key was made.
    bool MakeMyKey(const std::u16string& Passphrase, const std::u16string& Again);
    void CopyMyKey();
    void SaveMyKey();
    void ImportKeyFile();
    // The recipients of an encryption: pasted lines (true when every line was taken, so the
    // dialog may clear its box), a file's, the own key; removed; saved in the settings folder.
    const std::vector<TListedRecipient>& Recipients() const { return FRecipients; }
    bool AddPastedRecipients(const std::string& Text);
    void AddRecipientsFromFile();
    void AddMyKeyAsRecipient();
    void RemoveRecipient(int Index);
    void SaveRecipients();
    // Where the keys are (tests): the settings folder and the SSH keys' folder, each ending in
    // a separator; the saved recipients are read from the new folder.
    void SetKeyFolders(const std::string& Settings, const std::string& Ssh);
    // Whether "加密文件" encrypts to the listed recipients (and needs no password).
    bool EncryptsToRecipients() { return !FRecipients.empty() && FView.AgeFormatChecked(); }

    // The window is asked to close: true, close now; false, the run is cancelled and
    // TMainView::CloseWindow follows once it has ended.
    bool CloseRequested() { return FRun.RequestClose(); }
    // The progress dialog's Cancel button.
    void RequestCancel() { FRun.RequestCancel(); }
    // Runs the run's work for the view's thread (when woken).
    void Drain() { FRun.Drain(); }
    // The window is going away: see TBackgroundRun::Shutdown.
    void Shutdown() { FRun.Shutdown(); }
    // Called on the worker thread with every progress report (tests hold a run with it).
    void SetProgressHook(TBackgroundRun::TProgressHook Hook) {
        FRun.SetProgressHook(std::move(Hook));
    }

private:
    bool ConfirmPassword();
    bool ConvertOldFiles();
    std::string LastListedFolder() const;
    void AddWaitingFiles();

    int FileCount() override;
    std::string FileAt(int Index) override;
    bool FromFolderAt(int Index) override;
    std::u16string PasswordText() override { return FView.PasswordText(); }
    bool OverwriteChecked() override { return FView.OverwriteChecked(); }
    void AddKeys(TBatchRequest& Request) override;
    void RecipientNotices(const std::vector<std::string>& Notices);
    void RunFinished(const TBatchRequest& Request, const TBatchResult& Result,
                     TRunEnd End) override;
    void LockControls() override { FView.LockControls(); }
    void UnlockControls() override { FView.UnlockControls(); }
    void ShowProgress(TBatchDirection Direction, const TBatchProgress& Progress) override {
        FView.ShowProgress(Direction, Progress);
    }
    void UpdateProgress(const TBatchProgress& Progress) override { FView.UpdateProgress(Progress); }
    void HideProgress() override { FView.HideProgress(); }
    void RunEnded(TBatchOutcome Outcome) override;
    void CloseWindow() override { FView.CloseWindow(); }

    TMainView& FView;
    std::vector<std::string> FFiles;
    // Per entry of FFiles: one of a folder's files, which a run skips for what it holds (an
    // encryption those encrypted already, a decryption those not encrypted) rather than
    // stopping at it, as it stops at such a file listed on its own.
    std::vector<bool> FFromFolder;
    std::vector<std::string> FWaiting; // came during a run or the confirmation
    bool FConfirming = false;
    TKeyStore FKeys;
    std::string FPublicKey;
    std::vector<TListedRecipient> FRecipients; // kept while the window is open
    TBackgroundRun FRun;
};

} // namespace fe::gui
