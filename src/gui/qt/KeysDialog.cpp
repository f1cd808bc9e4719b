/*
 * Builds the key dialog once, in the constructor, and wires its buttons to calls on the main form.
 * The dialog keeps no copy of the key or the recipients: the handlers that can change them call
 * the form and then Refresh, which reads everything back and sets texts, visibility and enabled
 * states again. A new handler that changes the form's keys or recipients has to end the same way,
 * or the dialog shows old data.
 */
#include "gui/qt/KeysDialog.h"

#include "gui/common/Texts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace fe {

namespace {

QString Utf8(const char* Text) {
    return QString::fromUtf8(Text);
}

// A tooltip Qt wraps: rich text, as the main window's.
QString Wrapped(const char* Text) {
    // Escaping shows characters such as < and & as typed instead of as markup, and pre-wrap keeps
    // the text's own line breaks while long lines still wrap.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>")
        .arg(Utf8(Text).toHtmlEscaped());
}

QPushButton* NewButton(QWidget* Parent, const char* Name, const char* Text,
                       const char* Hint = nullptr) {
    auto* Button = new QPushButton(Utf8(Text), Parent);
    Button->setObjectName(QString::fromLatin1(Name));
    // Push buttons in a QDialog are auto-default otherwise, and Enter in one of the text boxes
    // would press one of them. With this off, Enter presses nothing until a button is made the
    // default explicitly.
    Button->setAutoDefault(false);
    if (Hint != nullptr)
        Button->setToolTip(Wrapped(Hint));
    return Button;
}

} // namespace

// Form is kept by reference and used by the button handlers, so it must outlive the dialog.
TKeysDialog::TKeysDialog(QWidget* Parent, gui::TMainForm& Form, QStyle* MaskStyle)
    : QDialog(Parent), FForm(Form) {
    setObjectName(QStringLiteral("KeysDialog"));
    setWindowTitle(Utf8(gui::SKeysCaption));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);

    auto* MyLabel = new QLabel(Utf8(gui::SMyKeyLabel), this);
    KeyEdit = new QLineEdit(this);
    KeyEdit->setObjectName(QStringLiteral("KeyEdit"));
    KeyEdit->setReadOnly(true);
    KeyEdit->setMinimumWidth(520);
    KeyEdit->setToolTip(Wrapped(gui::SMyKeyHint));
    CopyButton = NewButton(this, "CopyButton", gui::SCopyKey, gui::SMyKeyHint);
    SaveButton = NewButton(this, "SaveButton", gui::SSaveKey, gui::SMyKeyHint);

    // These two labels are members, unlike MyLabel, because Refresh hides them together with the
    // passphrase boxes.
    FMakeLabel = new QLabel(Utf8(gui::SKeyPassword), this);
    FAgainLabel = new QLabel(Utf8(gui::SKeyPasswordAgain), this);
    const auto Masked = [&](const char* Name) {
        auto* Edit = new QLineEdit(this);
        Edit->setObjectName(QString::fromLatin1(Name));
        Edit->setEchoMode(QLineEdit::Password);
        // setStyle does not take ownership, so MaskStyle must live as long as the boxes; with null
        // they keep the style they have.
        if (MaskStyle != nullptr)
            Edit->setStyle(MaskStyle);
        return Edit;
    };
    NewPassword = Masked("NewPassword");
    NewPasswordAgain = Masked("NewPasswordAgain");
    MakeButton = NewButton(this, "MakeButton", gui::SMakeKey, gui::SMakeKeyHint);
    ImportButton = NewButton(this, "ImportButton", gui::SImportKey, gui::SImportKeyHint);

    auto* ListLabel = new QLabel(Utf8(gui::SRecipientsLabel), this);
    ListLabel->setToolTip(Wrapped(gui::SRecipientsHint));
    RecipientList = new QListWidget(this);
    RecipientList->setObjectName(QStringLiteral("RecipientList"));
    RecipientList->setToolTip(Wrapped(gui::SRecipientsHint));
    RecipientList->setMinimumHeight(120);
    PasteEdit = new QPlainTextEdit(this);
    PasteEdit->setObjectName(QStringLiteral("PasteEdit"));
    PasteEdit->setPlaceholderText(Utf8(gui::SPasteHint));
    PasteEdit->setMaximumHeight(72);
    AddButton = NewButton(this, "AddButton", gui::SAddPasted);
    AddFileButton = NewButton(this, "AddFileButton", gui::SAddFromFile);
    AddMineButton = NewButton(this, "AddMineButton", gui::SAddMine);
    RemoveButton = NewButton(this, "RemoveButton", gui::SRemoveRecipient);
    SaveListButton =
        NewButton(this, "SaveListButton", gui::SSaveRecipients, gui::SSaveRecipientsHint);
    CloseButton = NewButton(this, "CloseButton", gui::SCloseKeys);

    auto* Layout = new QVBoxLayout(this);
    auto* KeyRow = new QHBoxLayout;
    KeyRow->addWidget(MyLabel);
    KeyRow->addWidget(KeyEdit, 1);
    KeyRow->addWidget(CopyButton);
    KeyRow->addWidget(SaveButton);
    Layout->addLayout(KeyRow);
    auto* MakeRow = new QHBoxLayout;
    MakeRow->addWidget(FMakeLabel);
    MakeRow->addWidget(NewPassword);
    MakeRow->addWidget(FAgainLabel);
    MakeRow->addWidget(NewPasswordAgain);
    MakeRow->addWidget(MakeButton);
    // The stretch keeps ImportButton at the right edge, also when Refresh has hidden the rest of
    // this row.
    MakeRow->addStretch(1);
    MakeRow->addWidget(ImportButton);
    Layout->addLayout(MakeRow);
    Layout->addWidget(ListLabel);
    Layout->addWidget(RecipientList);
    Layout->addWidget(PasteEdit);
    auto* ListRow = new QHBoxLayout;
    for (QPushButton* Button : {AddButton, AddFileButton, AddMineButton, RemoveButton})
        ListRow->addWidget(Button);
    ListRow->addStretch(1);
    ListRow->addWidget(SaveListButton);
    ListRow->addWidget(CloseButton);
    Layout->addLayout(ListRow);

    connect(CopyButton, &QPushButton::clicked, this, [this] { FForm.CopyMyKey(); });
    connect(SaveButton, &QPushButton::clicked, this, [this] { FForm.SaveMyKey(); });
    connect(MakeButton, &QPushButton::clicked, this, [this] {
        std::u16string One = NewPassword->text().toStdU16String();
        std::u16string Two = NewPasswordAgain->text().toStdU16String();
        // Both copies are cleared whether or not a key was made. The boxes are emptied only on
        // success, so after a failure the user can correct what was typed.
        const bool Made = FForm.MakeMyKey(One, Two);
        SecureClear(One);
        SecureClear(Two);
        if (Made) {
            NewPassword->clear();
            NewPasswordAgain->clear();
        }
        Refresh();
        // Must follow Refresh: AddMineButton is disabled until Refresh sees a public key, and a
        // disabled widget does not take the focus.
        if (Made) // the next step: the own key among the recipients
            AddMineButton->setFocus(Qt::OtherFocusReason);
    });
    connect(ImportButton, &QPushButton::clicked, this, [this] {
        FForm.ImportKeyFile();
        Refresh();
    });
    connect(AddButton, &QPushButton::clicked, this, [this] {
        // The pasted text stays in the box when the form returns false, so it can be corrected and
        // tried again.
        if (FForm.AddPastedRecipients(PasteEdit->toPlainText().toStdString()))
            PasteEdit->clear();
        Refresh();
    });
    connect(AddFileButton, &QPushButton::clicked, this, [this] {
        FForm.AddRecipientsFromFile();
        Refresh();
    });
    connect(AddMineButton, &QPushButton::clicked, this, [this] {
        FForm.AddMyKeyAsRecipient();
        Refresh();
    });
    connect(RemoveButton, &QPushButton::clicked, this, [this] {
        // The row number identifies the recipient, which works because Refresh lists them in the
        // order of Recipients(). With no current row, -1 is passed on.
        FForm.RemoveRecipient(RecipientList->currentRow());
        Refresh();
    });
    connect(SaveListButton, &QPushButton::clicked, this, [this] { FForm.SaveRecipients(); });
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
    Refresh();
    // Without a key, the passphrase is what the user types first, and Enter makes the key.
    if (!FForm.HasMyKey()) {
        MakeButton->setDefault(true);
        NewPassword->setFocus(Qt::OtherFocusReason);
    }
}

void TKeysDialog::Refresh() {
    // Two values give three states: a public key is shown as it is; a key without a known public
    // part shows the locked text; no key at all shows the text saying there is none yet.
    const std::string& Public = FForm.MyPublicKey();
    const bool HasKey = FForm.HasMyKey();
    KeyEdit->setText(!Public.empty() ? QString::fromStdString(Public)
                     : HasKey        ? Utf8(gui::SKeyLocked)
                                     : Utf8(gui::SNoKeyYet));
    // Copying, saving and adding the own key need the public key's text, so a locked key leaves
    // these three disabled.
    CopyButton->setEnabled(!Public.empty());
    SaveButton->setEnabled(!Public.empty());
    AddMineButton->setEnabled(!Public.empty());
    // This follows HasKey instead: a locked key also hides the controls for making one. The casts
    // give the list a single element type, which the loop needs.
    for (QWidget* Control :
         {static_cast<QWidget*>(FMakeLabel), static_cast<QWidget*>(NewPassword),
          static_cast<QWidget*>(FAgainLabel), static_cast<QWidget*>(NewPasswordAgain),
          static_cast<QWidget*>(MakeButton)})
        Control->setVisible(!HasKey);
    // Read before clear(), which resets the current row to -1.
    const int Row = RecipientList->currentRow();
    RecipientList->clear();
    for (const gui::TListedRecipient& Recipient : FForm.Recipients()) {
        QString Line = QString::fromStdString(Recipient.Type) + QStringLiteral("  ") +
                       QString::fromStdString(Recipient.Text);
        if (!Recipient.Comment.empty())
            Line += QStringLiteral("  ") + QString::fromStdString(Recipient.Comment);
        // Passing the list as parent appends the item and hands it over; the next clear() deletes
        // it.
        auto* Item = new QListWidgetItem(Line, RecipientList);
        Item->setToolTip(Line);
    }
    // Keeps the selection near where it was. If row 2 of three was removed, min(2, 1) selects row
    // 1, the new last one; an empty list gives -1, no selection.
    RecipientList->setCurrentRow(std::min(Row, RecipientList->count() - 1));
    RemoveButton->setEnabled(RecipientList->count() > 0);
}

} // namespace fe
