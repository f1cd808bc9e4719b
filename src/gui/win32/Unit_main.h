// The main window on Windows, built on the standard controls: the file list, the password, the
// overwrite flag, the three buttons and the labels, all on a drop panel that fills the client
// area. A view of the main form (gui/common/MainForm.h), which decides what every click, key
// and drop does: this window draws the controls, shows the dialogs and takes the messages.
// The panel is disabled during a run and, after half a second, a modal progress dialog shows.
//
// Sizes are those of the placement table at 96 DPI (gui/common/Placement.h), scaled to the
// window's DPI (per monitor; a move to a
// monitor of another DPI lays the window out again).
#pragma once

#include "gui/common/MainForm.h"
#include "gui/win32/FileDropPan.h"
#include "gui/win32/HandOver.h"
#include "gui/win32/ProgressDialog.h"

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fe::win32 {

class TForm_main final : private gui::TMainView {
public:
    struct TOptions {
        std::chrono::milliseconds ProgressDelay = TBackgroundRun::DefaultProgressDelay;
        bool QuitOnClose = true; // PostQuitMessage when the window is destroyed
    };

    // Creates the window and its controls, hidden, centred on the desktop.
    TForm_main();
    explicit TForm_main(const TOptions& Options);
    ~TForm_main() override;
    TForm_main(const TForm_main&) = delete;
    TForm_main& operator=(const TForm_main&) = delete;

    HWND Handle() const { return FHandle; }

    // The controls, in the order the window declares them.
    std::unique_ptr<TAIFileDropPan> AIFileDropPan1;
    HWND ListBox1 = nullptr;
    HWND Button1 = nullptr;
    HWND Button2 = nullptr;
    HWND Button3 = nullptr;
    HWND Label1 = nullptr;
    HWND Edit1 = nullptr;
    HWND Label2 = nullptr;
    HWND Label3 = nullptr;
    HWND Label4 = nullptr;
    HWND CheckBox1 = nullptr;
    HWND CheckBox2 = nullptr; // "age 格式"
    HWND Label5 = nullptr;    // the password's strength, under the password box
    HWND Button4 = nullptr;   // "密钥…"

    // Seams for tests; {} restores the real Open dialog, the real error box and the real
    // "确认密码" dialog (which returns the password typed again, nothing when cancelled).
    using TOpenDialog = std::function<std::vector<std::wstring>(HWND Owner)>;
    using TErrorDisplay =
        std::function<void(const std::wstring& File, const std::wstring& Message)>;
    using TConfirmPassword = std::function<std::optional<std::wstring>(HWND Owner)>;
    void SetOpenDialog(TOpenDialog Dialog) { FOpenDialog = std::move(Dialog); }
    void SetErrorDisplay(TErrorDisplay Display) { FErrorDisplay = std::move(Display); }
    void SetConfirmPassword(TConfirmPassword Confirm) { FConfirmPassword = std::move(Confirm); }
    // The key dialog: called with its handle once it is up (a test drives it by the ids of
    // KeysDialog.h and closes it); the file dialogs it opens (Save: the Save dialog), an empty
    // answer for a cancel.
    using TKeysDriver = std::function<void(HWND Dialog)>;
    void SetKeysDialogDriver(TKeysDriver Driver) { FKeysDriver = std::move(Driver); }
    using TKeyFileDialog = std::function<std::wstring(bool Save)>;
    void SetKeyFileDialog(TKeyFileDialog Dialog) { FKeyFileDialog = std::move(Dialog); }
    // The form, for tests that point it at their own settings folder.
    gui::TMainForm& Form() { return FForm; }
    // The yes/no question box (AskYesNo): the answer, true for yes, without a box.
    using TQuestion = std::function<bool(const std::wstring& Question)>;
    void SetQuestion(TQuestion Question) { FQuestion = std::move(Question); }
    void SetProgressHook(TBackgroundRun::TProgressHook Hook) {
        FForm.SetProgressHook(std::move(Hook));
    }

    // The file list, as its items show it.
    std::vector<std::wstring> Files() const;
    // Appends paths as the drop panel and the Open dialog do (the command line at start).
    void AddFiles(const std::vector<std::wstring>& Paths);
    // Listens at Pipe (HandOver.h) for the files later starts of the program hand over: each
    // set is posted to this window's thread, added through the form (kept while a run or
    // "确认密码" lasts) and the window comes to the front, a box open over it still in front of
    // it. False when another window listens there already.
    bool ListenForHandOver(const std::wstring& Pipe);
    bool Running() const { return FForm.Running(); }
    TProgressDialog* Progress() const { return FProgress.get(); }
    // The text the list shows for an entry: the whole path, or, when it is too long for the
    // list, "…" and as much of its end as fits (the file's name is at the end).
    std::wstring ShownText(int Index) const;
    // The tooltip over the list: it shows the whole path of the entry under the mouse.
    HWND ToolTip() const { return FToolTip; }
    // Shows the error at which a run stopped: the listed file, then the error's message (which
    // may have several lines), in a modal error box (or the test seam).
    void ShowErrorBox(const std::wstring& File, const std::wstring& Message);

    // The message loop's keyboard handling for the window and its progress dialog (Tab, Enter
    // on a button, Esc); true when the message has been handled.
    bool HandleDialogKeys(MSG& Message);

    // The DPI the window is laid out for.
    int Dpi() const { return FDpi; }
    HFONT WindowFont() const { return FFont; }

    // Handlers, named after their control and event.
    void Button1Click(HWND Sender);
    void Button2Click(HWND Sender);
    void Button3Click(HWND Sender);
    void Button4Click(HWND Sender);
    void AIFileDropPan1DragFile(TAIFileDropPan* Sender, const std::vector<std::wstring>& FileList);
    void Label2Click(HWND Sender);
    void Label3Click(HWND Sender);

private:
    static LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
    LRESULT Dispatch(UINT Message, WPARAM WParam, LPARAM LParam);
    void CreateControls();
    void LayOut(int Dpi);
    void MakeFonts(int Dpi);
    void FreeFonts();
    void SetListItemHeight();
    void ScrollToEntry(int Index);
    void RemoveSelectedEntry();
    void TrackToolTip(LPARAM Point);
    void SetToolTipItem(int Item);
    void UpdateToolTip(HWND Control, std::wstring& Text);
    void ResetToolTip();
    void DrawListItem(const DRAWITEMSTRUCT& Item);
    static LRESULT CALLBACK ControlProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam,
                                        UINT_PTR Id, DWORD_PTR Form);
    void CentreOnDesktop();
    void SetClientSize(int Width, int Height, const RECT* Place);

    // TMainView: what the form asks of this window, on this window's thread.
    void ShowAppended(const std::string& Path) override;
    void ShowRemoved(int Index, int Count) override;
    void ShowCleared() override;
    std::u16string PasswordText() override;
    bool OverwriteChecked() override;
    bool AgeFormatChecked() override;
    void FocusPassword() override;
    void ShowPasswordAdvice(const std::string& Line, const std::string& Detail) override;
    std::vector<std::string> ChooseFiles(const std::string& Folder) override;
    std::optional<std::u16string> AskPasswordAgain() override;
    bool AskYesNo(const std::string& Question) override;
    void ShowNotice(const std::string& Text) override;
    void ShowError(const std::string& File, const std::string& Message) override;
    void OpenLink(const std::string& Url) override;
    void ShowKeysDialog() override;
    void CopyText(const std::string& Text) override;
    std::string ChooseSaveFile(const std::string& Name) override;
    std::string ChooseKeyFile(const std::string& Folder) override;
    void LockControls() override;
    void UnlockControls() override;
    void ShowProgress(TBatchDirection Direction, const TBatchProgress& Progress) override;
    void UpdateProgress(const TBatchProgress& Progress) override;
    void HideProgress() override;
    void CloseWindow() override;
    void Wake() override;

    TOptions FOptions;
    HWND FHandle = nullptr;
    int FDpi = 96;
    HFONT FFont = nullptr;
    HFONT FBoldFont = nullptr;
    HFONT FLinkFont = nullptr;
    HFONT FSmallFont = nullptr; // Label5's
    std::wstring FAdviceTip;    // the password box's tooltip (the tooltip control points at it)
    HWND FFocusBeforeRun = nullptr;
    HWND FToolTip = nullptr;
    int FToolTipItem = -1;
    std::wstring FToolTipText;
    TOpenDialog FOpenDialog;
    TErrorDisplay FErrorDisplay;
    TConfirmPassword FConfirmPassword;
    TQuestion FQuestion;
    TKeysDriver FKeysDriver;
    TKeyFileDialog FKeyFileDialog;
    gui::TMainForm FForm;
    std::unique_ptr<TProgressDialog> FProgress;
    std::unique_ptr<THandOverServer> FHandOver;
};

} // namespace fe::win32
