#include "gui/qt/Unit_main.h"

#include "gui/qt/HandOver.h"

#include "gui/common/Placement.h"
#include "gui/common/Texts.h"

#include "gui/qt/ConfirmDialog.h"
#include "gui/qt/ErrorBox.h"
#include "gui/qt/KeysDialog.h"
#include "gui/qt/LinkLabel.h"
#include "gui/qt/OpenDialog.h"
#include "gui/qt/PathList.h"
#include "gui/qt/ShellHelpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QProgressDialog>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>
#include <type_traits>

namespace fe {

namespace {

using namespace gui;

QString Utf8(const char* Text) {
    return QString::fromUtf8(Text);
}
QString Utf8(const std::string& Text) {
    return QString::fromStdString(Text);
}

void Place(QWidget* Control, const TPlace& Place) {
    Control->setGeometry(Place.Left, Place.Top, Place.Width, Place.Height);
}

// Qt 6 asks for the Open dialog's type names of folders and drives ("Folder", "Drive") under
// QAbstractFileIconProvider, while the zh_CN catalogue of Qt 6.4 (Debian 12) still has them
// under Qt 5's QFileDialog only: the dialog's Type column said "Folder". Those texts are
// answered from Qt's own catalogue under the old name; a catalogue that has them under the
// new one is asked first (it is installed after this one).
class TQtRenamedTexts final : public QTranslator {
public:
    TQtRenamedTexts(const QTranslator& Catalogue, QObject* Parent)
        : QTranslator(Parent), FCatalogue(Catalogue) {}

    bool isEmpty() const override { return false; }
    QString translate(const char* Context, const char* Source, const char* Disambiguation,
                      int N) const override {
        (void)Disambiguation;
        if (qstrcmp(Context, "QAbstractFileIconProvider") != 0)
            return QString();
        return FCatalogue.translate("QFileDialog", Source, nullptr, N);
    }

private:
    const QTranslator& FCatalogue;
};

} // namespace

bool InstallChineseQtTexts() {
    // Qt's own dialogs format dates and sizes for the default locale, too.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    auto* Translator = new QTranslator(QCoreApplication::instance());
    if (!Translator->load(QStringLiteral("qtbase_zh_CN"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete Translator;
        return false;
    }
    // A child of the catalogue, which it reads: both go together.
    QCoreApplication::installTranslator(new TQtRenamedTexts(*Translator, Translator));
    return QCoreApplication::installTranslator(Translator);
}

TForm_main::TForm_main(QWidget* Parent)
    : QWidget(Parent),
      FForm(std::make_unique<gui::TMainForm>(static_cast<gui::TMainView&>(*this))) {
    qRegisterMetaType<fe::TBatchOutcome>();
    CreateControls();
}

TForm_main::~TForm_main() {
    // A window torn down during a run: the run stops, and its last calls into the window are
    // answered here, before the controls go away.
    FForm->Shutdown();
}

// The run's work for this thread: a queued call, dropped if the window is gone.
void TForm_main::Wake() {
    QMetaObject::invokeMethod(
        this, [this] { FForm->Drain(); }, Qt::QueuedConnection);
}

void TForm_main::CreateControls() {
    setWindowTitle(Utf8(SCaption));
    // Minimise and close, no maximise; the frame stays resizable.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    // "宋体" where it exists, else another Song (Ming) face, and only then the sans faces, so
    // the Chinese texts always render and look as close to the design as the system allows.
    QFont WindowFont;
    WindowFont.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"),
                            QStringLiteral("Noto Serif CJK SC"), QStringLiteral("AR PL UMing CN"),
                            QStringLiteral("AR PL SungtiL GB"), QStringLiteral("WenQuanYi Zen Hei"),
                            QStringLiteral("Noto Sans CJK SC"),
                            QStringLiteral("Droid Sans Fallback")});
    WindowFont.setPixelSize(FontPixels);
    setFont(WindowFont);

    AIFileDropPan1 = new TAIFileDropPan(this);
    AIFileDropPan1->setObjectName(QStringLiteral("AIFileDropPan1"));
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);
    Layout->addWidget(AIFileDropPan1);
    AIFileDropPan1->SetAcceptFile(true);
    AIFileDropPan1->SetOnDragFile([this](QObject* Sender, const QStringList& FileList) {
        AIFileDropPan1DragFile(Sender, FileList);
    });

    QWidget* Pan = AIFileDropPan1;

    ListBox1 = new QListWidget(Pan);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    Place(ListBox1, ListBox1Place);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setItemDelegate(new TPathDelegate(ListBox1));
    ListBox1->setTextElideMode(Qt::ElideLeft);
    ListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListBox1->installEventFilter(this);

    Button1 = new QPushButton(Utf8(SButton1), Pan);
    Button1->setObjectName(QStringLiteral("Button1"));
    Place(Button1, Button1Place);

    Button2 = new QPushButton(Utf8(SButton2), Pan);
    Button2->setObjectName(QStringLiteral("Button2"));
    Place(Button2, Button2Place);

    Button3 = new QPushButton(Utf8(SButton3), Pan);
    Button3->setObjectName(QStringLiteral("Button3"));
    Place(Button3, Button3Place);

    Label1 = new QLabel(Utf8(SLabel1), Pan);
    Label1->setObjectName(QStringLiteral("Label1"));
    Place(Label1, Label1Place);

    Edit1 = new QLineEdit(Pan);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Place(Edit1, Edit1Place);
    Edit1->setEchoMode(QLineEdit::Password);
    auto* MaskStyle = new TPasswordStyle(QStyleFactory::create(QApplication::style()->name()));
    MaskStyle->setParent(Edit1);
    Edit1->setStyle(MaskStyle);

    const auto MakeLink = [Pan](const char* Name, const char* Text, const TPlace& Where) {
        auto* Label = new TLinkLabel(Utf8(Text), Pan);
        Label->setObjectName(QString::fromLatin1(Name));
        Place(Label, Where);
        QFont Font = Label->font();
        Font.setUnderline(true);
        Label->setFont(Font);
        QPalette Palette = Label->palette();
        Palette.setColor(QPalette::WindowText, Qt::blue);
        Label->setPalette(Palette);
        Label->setCursor(Qt::PointingHandCursor);
        return Label;
    };
    Label2 = MakeLink("Label2", SLabel2, Label2Place);
    Label3 = MakeLink("Label3", SLabel3, Label3Place);
    Label2->installEventFilter(this);
    Label3->installEventFilter(this);

    Label4 = new QLabel(Utf8(SLabel4), Pan);
    Label4->setObjectName(QStringLiteral("Label4"));
    Place(Label4, Label4Place);
    QFont WarningFont = Label4->font();
    WarningFont.setBold(true);
    Label4->setFont(WarningFont);
    QPalette WarningPalette = Label4->palette();
    WarningPalette.setColor(QPalette::WindowText, Qt::red);
    Label4->setPalette(WarningPalette);

    CheckBox1 = new QCheckBox(Utf8(SCheckBox1), Pan);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    Place(CheckBox1, CheckBox1Place);
    CheckBox1->setChecked(false);

    CheckBox2 = new QCheckBox(Utf8(SCheckBox2), Pan);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    Place(CheckBox2, CheckBox2Place);
    // As rich text, which Qt's tooltips wrap (a plain one is a single line, here wider than
    // the window), and at the width the Windows window gives its tooltip.
    CheckBox2->setToolTip(QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>")
                              .arg(Utf8(SCheckBox2Hint).toHtmlEscaped()));
    CheckBox2->setChecked(false);

    // The password's strength, and what the old format takes of it, under the password box
    // while it is typed (the form decides the text): grey, smaller, in the free strip above
    // the buttons; the same at length as the box's tooltip.
    Label5 = new QLabel(Pan);
    Label5->setObjectName(QStringLiteral("Label5"));
    Place(Label5, Label5Place);
    QFont AdviceFont = Label5->font();
    AdviceFont.setPixelSize(SmallFontPixels);
    Label5->setFont(AdviceFont);
    QPalette AdvicePalette = Label5->palette();
    AdvicePalette.setColor(QPalette::WindowText, QColor(96, 96, 96)); // as the Windows window's
    Label5->setPalette(AdvicePalette);
    // "密钥…": the own key and the recipients, after "age 格式" in the tab order.
    Button4 = new QPushButton(Utf8(SButton4), Pan);
    Button4->setObjectName(QStringLiteral("Button4"));
    Place(Button4, Button4Place);
    Button4->setToolTip(QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>")
                            .arg(Utf8(SButton4Hint).toHtmlEscaped()));

    connect(Edit1, &QLineEdit::textChanged, this, [this] {
        if (FForm)
            FForm->PasswordChanged();
    });
    connect(CheckBox2, &QCheckBox::toggled, this, [this] {
        if (FForm)
            FForm->AgeFormatChanged();
    });

    // Every drop over the window belongs to the panel: the password box must not paste a
    // dropped path into itself, nor the list take it.
    for (QWidget* Control :
         {static_cast<QWidget*>(ListBox1), ListBox1->viewport(), static_cast<QWidget*>(Edit1)})
        Control->setAcceptDrops(false);

    // Tab: the list, the three buttons, the password, the two check boxes.
    QWidget::setTabOrder(ListBox1, Button1);
    QWidget::setTabOrder(Button1, Button2);
    QWidget::setTabOrder(Button2, Button3);
    QWidget::setTabOrder(Button3, Edit1);
    QWidget::setTabOrder(Edit1, CheckBox1);
    QWidget::setTabOrder(CheckBox1, CheckBox2);
    QWidget::setTabOrder(CheckBox2, Button4);

    // Enter and the keypad's Enter press the focused button, as Space does.
    for (QPushButton* Button : {Button1, Button2, Button3, Button4})
        Button->installEventFilter(this);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(Button2); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(Button3); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(Button4); });

    // The client area's size, centred on the desktop.
    resize(ClientWidth, ClientHeight);
    CentreOnScreen();
}

// Centres the window, its frame included, on the desktop. The frame's size is only known once
// the window is shown, so this runs again then.
void TForm_main::CentreOnScreen() {
    const QScreen* Screen = screen();
    if (!Screen)
        return;
    const QSize Outer = frameGeometry().size();
    move(Screen->availableGeometry().center() - QPoint(Outer.width() / 2, Outer.height() / 2));
}

void TForm_main::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    if (!FShownOnce) {
        FShownOnce = true;
        CentreOnScreen();
    }
}

// A window manager adds its frame after the window is shown and tells its size only then;
// the window is centred once more, frame included, when that first happens.
void TForm_main::moveEvent(QMoveEvent* Event) {
    QWidget::moveEvent(Event);
    if (FShownOnce && !FFrameCentred && frameGeometry().size() != size()) {
        FFrameCentred = true;
        CentreOnScreen();
    }
}

void TForm_main::SetOpenDialog(TOpenDialog Dialog) {
    FOpenDialog = std::move(Dialog);
}
void TForm_main::SetErrorDisplay(TErrorDisplay Display) {
    FErrorDisplay = std::move(Display);
}
void TForm_main::SetProgressHook(TProgressHook Hook) {
    FForm->SetProgressHook(std::move(Hook));
}

QStringList TForm_main::Files() const {
    QStringList Result;
    for (int I = 0; I < ListBox1->count(); ++I)
        Result << ListBox1->item(I)->text();
    return Result;
}

void TForm_main::AppendPaths(const std::vector<std::string>& Paths) {
    FForm->AddFiles(Paths);
}

bool TForm_main::ListenForHandOver(const QString& Socket) {
    if (!FHandOver) {
        FHandOver = new THandOverServer(this);
        connect(FHandOver, &THandOverServer::FilesHandedOver, this, &TForm_main::FilesHandedOver);
    }
    return FHandOver->Listen(Socket);
}

void TForm_main::FilesHandedOver(const QStringList& Files) {
    std::vector<std::string> Paths;
    for (const QString& Path : Files)
        Paths.push_back(PathBytes(Path).toStdString());
    FForm->FilesHandedOver(Paths);
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    // A modal box open over the window ("确认密码", a notice, the progress dialog) stays
    // above it and keeps the keyboard: without a window manager nothing else would restack
    // it, and the window raised alone would cover the box that blocks it.
    if (QWidget* Modal = QApplication::activeModalWidget(); Modal && Modal->isVisible()) {
        Modal->raise();
        Modal->activateWindow();
    }
}

void TForm_main::RemoveSelectedEntry() {
    const QList<QListWidgetItem*> Selected = ListBox1->selectedItems();
    if (!Selected.isEmpty())
        FForm->RemoveEntry(ListBox1->row(Selected.first()));
}

void TForm_main::ShowError(const QString& File, const QString& Message) {
    if (FErrorDisplay) {
        FErrorDisplay(File, Message);
        return;
    }
    // The message names the path again, as often as not.
    const QString Text = Breakable(File.isEmpty() ? Message : File + QLatin1Char('\n') + Message);
    QMessageBox Box(QMessageBox::Critical, Utf8(SErrorCaption), Text, QMessageBox::Ok, this);
    Box.setTextFormat(Qt::PlainText);
    Box.exec();
}

void TForm_main::Button1Click(QObject* /*Sender*/) {
    FForm->AddFilesClicked();
}

void TForm_main::AIFileDropPan1DragFile(QObject* /*Sender*/, const QStringList& FileList) {
    std::vector<std::string> Paths;
    Paths.reserve(static_cast<std::size_t>(FileList.size()));
    for (const QString& Path : FileList)
        Paths.push_back(PathBytes(Path).toStdString()); // the dropped name's exact bytes
    FForm->AddFiles(Paths);
}

void TForm_main::Button2Click(QObject* /*Sender*/) {
    FForm->EncryptClicked();
}

void TForm_main::Button3Click(QObject* /*Sender*/) {
    FForm->DecryptClicked();
}

void TForm_main::Button4Click(QObject* /*Sender*/) {
    FForm->KeysClicked();
}

void TForm_main::Label2Click(QObject* /*Sender*/) {
    FForm->DownloadLinkClicked();
}

void TForm_main::Label3Click(QObject* /*Sender*/) {
    FForm->ContactLinkClicked();
}

// --- What the form asks of the window (on this window's thread) ---

// The item shows the path; the path's own bytes ride along so that a name that is not valid
// UTF-8 shows as the system decodes it. The list scrolls to the new entry.
void TForm_main::ShowAppended(const std::string& Path) {
    const QByteArray Bytes = QByteArray::fromStdString(Path);
    auto* Item = new QListWidgetItem(QFile::decodeName(Bytes));
    Item->setData(Qt::UserRole, Bytes);
    Item->setToolTip(Item->text());
    ListBox1->addItem(Item);
    ListBox1->scrollToItem(Item);
}

void TForm_main::ShowRemoved(int Index, int Count) {
    for (int I = 0; I < Count && Index < ListBox1->count(); ++I)
        delete ListBox1->takeItem(Index);
}

void TForm_main::ShowCleared() {
    ListBox1->clear();
}

std::u16string TForm_main::PasswordText() {
    return Edit1->text().toStdU16String();
}

bool TForm_main::OverwriteChecked() {
    return CheckBox1->isChecked();
}

bool TForm_main::AgeFormatChecked() {
    return CheckBox2->isChecked();
}

void TForm_main::ShowPasswordAdvice(const std::string& Line, const std::string& Detail) {
    Label5->setText(QString::fromStdString(Line));
    // As rich text, which Qt's tooltips wrap, as CheckBox2's.
    Edit1->setToolTip(Detail.empty() ? QString()
                                     : QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>")
                                           .arg(QString::fromStdString(Detail).toHtmlEscaped()));
}

void TForm_main::FocusPassword() {
    Edit1->setFocus(Qt::OtherFocusReason);
}

std::vector<std::string> TForm_main::ChooseFiles(const std::string& Folder) {
    const QStringList Chosen =
        FOpenDialog ? FOpenDialog(this)
                    : RunOpenDialog(this, QFile::decodeName(QByteArray::fromStdString(Folder)));
    std::vector<std::string> Paths;
    for (const QString& Path : Chosen)
        Paths.push_back(PathBytes(Path).toStdString());
    return Paths;
}

std::optional<std::u16string> TForm_main::AskPasswordAgain() {
    QString Again;
    if (!RunConfirmDialog(this, Edit1->style(), Again))
        return std::nullopt;
    return Again.toStdU16String();
}

bool TForm_main::AskYesNo(const std::string& Question) {
    if (FQuestion)
        return FQuestion(Utf8(Question));
    QMessageBox Box(QMessageBox::Question, QStringLiteral("提示"), Utf8(Question),
                    QMessageBox::Yes | QMessageBox::No, this);
    Box.setDefaultButton(QMessageBox::Yes);
    return Box.exec() == QMessageBox::Yes;
}

void TForm_main::ShowNotice(const std::string& Text) {
    ShowInfoMessage(Utf8(Text));
}

void TForm_main::ShowError(const std::string& File, const std::string& Message) {
    ShowError(QFile::decodeName(QByteArray::fromStdString(File)), Utf8(Message));
}

void TForm_main::OpenLink(const std::string& Url) {
    OpenWithShell(Utf8(Url), QString());
}

void TForm_main::ShowKeysDialog() {
    TKeysDialog Dialog(this, *FForm, Edit1->style());
    if (FKeysDialogHook)
        FKeysDialogHook(Dialog);
    else
        Dialog.exec();
}

void TForm_main::CopyText(const std::string& Text) {
    QGuiApplication::clipboard()->setText(Utf8(Text));
}

std::string TForm_main::ChooseSaveFile(const std::string& Name) {
    const QString Start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                          QLatin1Char('/') + Utf8(Name);
    const QString Chosen = FKeyFileDialog
                               ? FKeyFileDialog(true, Utf8(Name))
                               : QFileDialog::getSaveFileName(this, Utf8(SSaveKey), Start);
    return PathBytes(Chosen).toStdString();
}

std::string TForm_main::ChooseKeyFile(const std::string& Folder) {
    if (FKeyFileDialog)
        return PathBytes(FKeyFileDialog(false, QString())).toStdString();
    // ~/.ssh is hidden: the dialog shows hidden files, and starts there when it exists.
    const QString Start = QFile::decodeName(QByteArray::fromStdString(Folder));
    QFileDialog Dialog(this, Utf8(SImportKey),
                       QDir(Start).exists()
                           ? Start
                           : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    Dialog.setFileMode(QFileDialog::ExistingFile);
    Dialog.setFilter(Dialog.filter() | QDir::Hidden);
    if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty())
        return {};
    return PathBytes(Dialog.selectedFiles().first()).toStdString();
}

// Nothing on the panel can be used until the run ends: the list, the password and the flag
// stay as the run took them, and no second run can start.
void TForm_main::LockControls() {
    FFocusBeforeRun = QApplication::focusWidget();
    AIFileDropPan1->setEnabled(false);
}

void TForm_main::UnlockControls() {
    AIFileDropPan1->setEnabled(true);
    if (FFocusBeforeRun && FFocusBeforeRun->isEnabled())
        FFocusBeforeRun->setFocus(Qt::OtherFocusReason);
    FFocusBeforeRun = nullptr;
}

void TForm_main::ShowProgress(TBatchDirection Direction, const TBatchProgress& Progress) {
    FProgress = new TProgressDialog(this, Direction, [this] { RequestCancel(); });
    FProgress->Update(Progress);
    FProgress->show();
}

void TForm_main::UpdateProgress(const TBatchProgress& Progress) {
    if (FProgress)
        FProgress->Update(Progress);
}

void TForm_main::HideProgress() {
    if (FProgress) {
        FProgress->hide();
        FProgress->deleteLater();
        FProgress = nullptr;
    }
}

void TForm_main::RunEnded(TBatchOutcome Outcome) {
    emit BatchFinished(Outcome);
}

void TForm_main::CloseWindow() {
    close();
}

bool TForm_main::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::KeyPress) {
        const auto* Key = static_cast<QKeyEvent*>(Event);
        const bool Enter = Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter;
        const auto Modifiers = Key->modifiers() & ~Qt::KeypadModifier;
        if (auto* Button = qobject_cast<QPushButton*>(Watched);
            Button && Enter && Modifiers == Qt::NoModifier) {
            if (!Key->isAutoRepeat())
                Button->animateClick();
            return true;
        }
        if (Watched == ListBox1 && Modifiers == Qt::NoModifier &&
            (Key->key() == Qt::Key_Delete || Key->key() == Qt::Key_Backspace)) {
            RemoveSelectedEntry();
            return true;
        }
    }
    if ((Watched == Label2 || Watched == Label3) && Event->type() == QEvent::MouseButtonRelease) {
        const auto* Mouse = static_cast<QMouseEvent*>(Event);
        const auto* Label = static_cast<QLabel*>(Watched);
        if (Mouse->button() == Qt::LeftButton &&
            Label->rect().contains(Mouse->position().toPoint())) {
            try {
                if (Watched == Label2)
                    Label2Click(Label2);
                else
                    Label3Click(Label3);
            } catch (...) {
                // A link that cannot be opened has no visible effect.
            }
            return true;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

void TForm_main::closeEvent(QCloseEvent* Event) {
    if (!FForm->CloseRequested()) {
        // The run stops at its current entry; the window closes once it has ended.
        Event->ignore();
        return;
    }
    QWidget::closeEvent(Event);
}

} // namespace fe
