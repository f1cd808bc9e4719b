// The key dialog ("密钥…"): the user's own public key with copy and save, making a key under a
// passphrase typed twice, importing an identity file, and the recipients of an encryption. A
// view of the main form's key functions (gui/common/MainForm.h), which decide what each button
// does; the dialog only shows what the form holds after each.
#pragma once

#include "gui/common/MainForm.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStyle;

namespace fe {

class TKeysDialog : public QDialog {
    Q_OBJECT

public:
    // MaskStyle: the password box's style, so the passphrase boxes mask alike.
    TKeysDialog(QWidget* Parent, gui::TMainForm& Form, QStyle* MaskStyle);

    // The controls, named as their objects are.
    QLineEdit* KeyEdit = nullptr; // the public key, read only
    QPushButton* CopyButton = nullptr;
    QPushButton* SaveButton = nullptr;
    QLineEdit* NewPassword = nullptr;
    QLineEdit* NewPasswordAgain = nullptr;
    QPushButton* MakeButton = nullptr;
    QPushButton* ImportButton = nullptr;
    QListWidget* RecipientList = nullptr;
    QPlainTextEdit* PasteEdit = nullptr;
    QPushButton* AddButton = nullptr;
    QPushButton* AddFileButton = nullptr;
    QPushButton* AddMineButton = nullptr;
    QPushButton* RemoveButton = nullptr;
    QPushButton* SaveListButton = nullptr;
    QPushButton* CloseButton = nullptr;

    // Shows what the form holds now: the key (or the offer to make one), the recipients.
    void Refresh();

private:
    gui::TMainForm& FForm;
    QLabel* FMakeLabel = nullptr;
    QLabel* FAgainLabel = nullptr;
};

} // namespace fe
