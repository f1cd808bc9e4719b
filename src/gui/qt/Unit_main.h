// The main window: the file list, the password, the overwrite flag, the three buttons and the
// two link labels, all on a drop panel that fills the client area.
//
// A view of the main form (gui/common/MainForm.h), which decides what every click, key and
// drop does: this window draws the controls, shows the dialogs and runs Qt's event loop.
// While a run lasts the panel and everything on it is disabled; a run longer than about half a
// second shows a modal progress dialog with a Cancel button.
#pragma once

#include "gui/common/MainForm.h"
#include "gui/qt/FileDropPan.h"
#include "gui/qt/ProgressDialog.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressDialog;
class QPushButton;
class QTimer;

namespace fe {

class TForm_main : public QWidget, private gui::TMainView {
    Q_OBJECT

public:
    explicit TForm_main(QWidget* Parent = nullptr);
    ~TForm_main() override;

    // The controls, in the order the window declares them. The window owns them all.
    TAIFileDropPan* AIFileDropPan1 = nullptr;
    QListWidget* ListBox1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr; // "age 格式"
    QLabel* Label5 = nullptr;       // the password's strength, under the password box
    QPushButton* Button4 = nullptr; // "密钥…"

    // Shows the Open dialog modally and returns the chosen full paths (empty when cancelled).
    using TOpenDialog = std::function<QStringList(QWidget* Parent)>;
    // Shows the error at which a run stopped: the listed file, then the error's message.
    using TErrorDisplay = std::function<void(const QString& File, const QString& Message)>;

    // Called on the worker thread with every progress report of a run, after the window has
    // taken it; set it only while no run is going.
    using TProgressHook = std::function<void(const TBatchProgress& Progress)>;

    // Seams for tests; {} restores the real dialog and the real error box.
    void SetOpenDialog(TOpenDialog Dialog);
    void SetErrorDisplay(TErrorDisplay Display);
    // The yes/no question box (AskYesNo): the answer, true for yes, without a box.
    using TQuestion = std::function<bool(const QString& Question)>;
    void SetQuestion(TQuestion Question) { FQuestion = std::move(Question); }
    void SetProgressHook(TProgressHook Hook);
    // The key dialog: while set, called with the dialog built instead of showing it (a test
    // clicks its controls); the file dialogs it opens: Save true for the Save dialog (Name:
    // the file's first name), else the Open dialog for one file; an empty answer cancels.
    using TKeysDialogHook = std::function<void(class TKeysDialog& Dialog)>;
    void SetKeysDialogHook(TKeysDialogHook Hook) { FKeysDialogHook = std::move(Hook); }
    using TKeyFileDialog = std::function<QString(bool Save, const QString& Name)>;
    void SetKeyFileDialog(TKeyFileDialog Dialog) { FKeyFileDialog = std::move(Dialog); }
    // The form, for tests that point it at their own settings folder.
    gui::TMainForm& Form() { return *FForm; }

    // The file list as paths (the texts of ListBox1's items).
    QStringList Files() const;
    // Appends paths given as the system's bytes (the files named on the command line).
    void AppendPaths(const std::vector<std::string>& Paths);
    // Listens at Socket (HandOver.h) for the files later starts of the program hand over: each
    // set is added through the form (kept while a run or "确认密码" lasts), and the window
    // comes to the front, a modal box open over it still above it. False when another window
    // listens there already.
    bool ListenForHandOver(const QString& Socket);
    // True from the start of an encrypt or decrypt run until it has ended.
    bool Running() const { return FForm->Running(); }
    // Asks the running batch to stop at the current entry (the progress dialog's Cancel button).
    void RequestCancel() { FForm->RequestCancel(); }

    // Handlers, named after their control and event.
    void Button1Click(QObject* Sender);
    void Button2Click(QObject* Sender);
    void Button3Click(QObject* Sender);
    void Button4Click(QObject* Sender);
    void AIFileDropPan1DragFile(QObject* Sender, const QStringList& FileList);
    void Label2Click(QObject* Sender);
    void Label3Click(QObject* Sender);

signals:
    // Emitted on the GUI thread when an encrypt or decrypt run has ended.
    void BatchFinished(fe::TBatchOutcome Outcome);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void moveEvent(QMoveEvent* Event) override;

private:
    void CreateControls();
    void CentreOnScreen();
    void ShowError(const QString& File, const QString& Message);
    void RemoveSelectedEntry();
    void FilesHandedOver(const QStringList& Files);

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
    void RunEnded(TBatchOutcome Outcome) override;
    void CloseWindow() override;
    void Wake() override;

    TOpenDialog FOpenDialog;
    TErrorDisplay FErrorDisplay;
    TQuestion FQuestion;
    TKeysDialogHook FKeysDialogHook;
    TKeyFileDialog FKeyFileDialog;
    class THandOverServer* FHandOver = nullptr;

    bool FShownOnce = false;
    bool FFrameCentred = false;
    QPointer<QWidget> FFocusBeforeRun;
    TProgressDialog* FProgress = nullptr;
    std::unique_ptr<gui::TMainForm> FForm;
};

// Loads Qt's own Chinese (zh_CN) texts, so that the Open dialog, the buttons of the boxes and
// the password box's context menu speak the window's language whatever the user's locale.
// Returns false when the translation files are not installed (Qt's English texts remain).
bool InstallChineseQtTexts();

} // namespace fe

Q_DECLARE_METATYPE(fe::TBatchOutcome)
