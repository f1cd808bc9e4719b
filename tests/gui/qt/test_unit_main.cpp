// The main window on Qt's offscreen platform: its layout, and its handlers driven with the
// notice box, the error box and the Open dialog replaced by recorders.
#include "gui/common/Texts.h"
#include "gui/qt/HandOver.h"
#include "gui/qt/KeysDialog.h"
#include "gui/qt/ShellHelpers.h"
#include "gui/qt/Unit_main.h"
#include "support/Pattern.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <QtTest>

#include <future>
#include <utility>

using fe::TBatchOutcome;
using fe::TForm_main;

namespace {

QByteArray ReadAll(const QString& Path) {
    QFile File(Path);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray("<missing>");
}

void WriteAll(const QString& Path, const QByteArray& Bytes) {
    QFile File(Path);
    QVERIFY(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(File.write(Bytes), Bytes.size());
}

// The suites' test pattern (tests/support), as Qt's bytes.
QByteArray Pattern(int Size, int Seed) {
    const fe::test::Bytes Data =
        fe::test::Pattern(static_cast<std::size_t>(Size), static_cast<std::uint8_t>(Seed));
    return QByteArray(reinterpret_cast<const char*>(Data.data()), Size);
}

// The little-endian length header of an encrypted file, read by hand.
qint64 HeaderLength(const QByteArray& Encrypted) {
    qint64 Value = 0;
    for (int I = 7; I >= 0; --I)
        Value = (Value << 8) | static_cast<unsigned char>(Encrypted[I]);
    return Value;
}

// Runs Action once the next modal dialog of type T is up (polling, since the dialog's own
// event loop is what delivers the timer).
template <class T> void WhenModal(std::function<void(T*)> Action) {
    auto* Poll = new QTimer(qApp);
    QObject::connect(Poll, &QTimer::timeout, Poll, [Poll, Action] {
        if (auto* Dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            Poll->stop();
            Poll->deleteLater();
            Action(Dialog);
        }
    });
    Poll->start(20);
}

} // namespace

class TestUnitMain : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> Dir;
    std::unique_ptr<TForm_main> Form;
    QStringList Notices;
    QList<QPair<QString, QString>> Errors;

    QString InDir(const QString& Name) const { return Dir->filePath(Name); }

    // Presses the button and waits until the run it started has ended.
    TBatchOutcome Run(QPushButton* Button) {
        QSignalSpy Finished(Form.get(), &TForm_main::BatchFinished);
        QTest::mouseClick(Button, Qt::LeftButton);
        if (!Finished.wait(120000))
            return static_cast<TBatchOutcome>(-1);
        return Finished.takeFirst().at(0).value<TBatchOutcome>();
    }

    void Drop(const QStringList& Paths) {
        Form->AIFileDropPan1DragFile(Form->AIFileDropPan1, Paths);
    }

    // Answers the next "确认密码" dialog: types Again and presses OK, or cancels when Again is
    // null. Asked counts the dialogs seen.
    void AnswerConfirmation(const QString& Again, int* Asked = nullptr) {
        WhenModal<QDialog>([Again, Asked](QDialog* Dialog) {
            if (Dialog->objectName() != QStringLiteral("ConfirmDialog"))
                return;
            if (Asked)
                ++*Asked;
            auto* Edit = Dialog->findChild<QLineEdit*>(QStringLiteral("ConfirmEdit"));
            QVERIFY(Edit);
            QCOMPARE(Dialog->windowTitle(), QStringLiteral("确认密码"));
            QCOMPARE(Edit->echoMode(), QLineEdit::Password);
            if (Again.isNull()) {
                Dialog->reject();
                return;
            }
            Edit->setText(Again); // keyClicks types ASCII only
            QCOMPARE(Edit->displayText(), QString(Again.size(), QLatin1Char('*')));
            QTest::keyClick(Edit, Qt::Key_Return);
        });
    }

private slots:
    void initTestCase() {
        // As the program does at start-up, whatever the locale.
        QVERIFY(fe::InstallChineseQtTexts());
    }

    void init() {
        Dir = std::make_unique<QTemporaryDir>();
        QVERIFY(Dir->isValid());
        Notices.clear();
        Errors.clear();
        fe::SetInfoMessageHook([this](const QString& Text) { Notices << Text; });
        Form = std::make_unique<TForm_main>();
        // Never the user's own keys.
        Form->Form().SetKeyFolders((Dir->path() + QStringLiteral("/settings/")).toStdString(),
                                   (Dir->path() + QStringLiteral("/ssh/")).toStdString());
        Form->SetErrorDisplay([this](const QString& File, const QString& Message) {
            Errors.append({File, Message});
        });
        Form->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
    }

    void cleanup() {
        Form.reset();
        fe::SetInfoMessageHook({});
        fe::SetOpenWithShellHook({});
        Dir.reset();
    }

    void windowFrame() {
        QCOMPARE(Form->windowTitle(), QStringLiteral("蓝松晚钟文件加密器"));
        QCOMPARE(Form->size(), QSize(579, 367));
        QCOMPARE(Form->AIFileDropPan1->geometry(), QRect(0, 0, 579, 367));
        const Qt::WindowFlags Flags = Form->windowFlags();
        QVERIFY(Flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(Flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(Flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(Form->maximumSize() != Form->minimumSize()); // resizable
        const QPoint Centre = Form->screen()->availableGeometry().center();
        QVERIFY((Form->frameGeometry().center() - Centre).manhattanLength() <= 2);

        // "宋体" first; whichever font stands in for it draws the Chinese texts.
        QCOMPARE(Form->font().families().value(0), QStringLiteral("宋体"));
        QCOMPARE(Form->font().pixelSize(), 16);
        QVERIFY(QFontMetrics(Form->font()).inFontUcs4(U'密'));

        // The panel follows the client area; the controls keep their place.
        Form->resize(700, 450);
        QTRY_COMPARE(Form->AIFileDropPan1->size(), QSize(700, 450));
        QCOMPARE(Form->Button2->geometry(), QRect(240, 232, 105, 49));
    }

    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour"); // invalid: the style's own
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("underline");
        const QColor Own;
        QTest::newRow("ListBox1") << "ListBox1" << QRect(8, 8, 561, 161) << "" << Own << false
                                  << false;
        QTest::newRow("Label1") << "Label1" << QRect(104, 192, 48, 16) << "密码：" << Own << false
                                << false;
        QTest::newRow("Edit1") << "Edit1" << QRect(158, 189, 163, 24) << "" << Own << false
                               << false;
        QTest::newRow("CheckBox1")
            << "CheckBox1" << QRect(359, 193, 154, 17) << "覆盖原文件" << Own << false << false;
        QTest::newRow("CheckBox2")
            << "CheckBox2" << QRect(8, 193, 92, 17) << "age 格式" << Own << false << false;
        QTest::newRow("Button1") << "Button1" << QRect(88, 232, 105, 49) << "添加文件" << Own
                                 << false << false;
        QTest::newRow("Button2") << "Button2" << QRect(240, 232, 105, 49) << "加密文件" << Own
                                 << false << false;
        QTest::newRow("Button3") << "Button3" << QRect(392, 232, 105, 49) << "解密文件" << Own
                                 << false << false;
        QTest::newRow("Button4") << "Button4" << QRect(505, 240, 66, 33) << "密钥…" << Own << false
                                 << false;
        QTest::newRow("Label4") << "Label4" << QRect(88, 296, 425, 16)
                                << "为了预防万一，建议使用软件前备份加密或解密的文件！"
                                << QColor(Qt::red) << true << false;
        QTest::newRow("Label2") << "Label2" << QRect(24, 328, 192, 16) << "下载更多蓝松晚钟免费软件"
                                << QColor(Qt::blue) << false << true;
        QTest::newRow("Label3") << "Label3" << QRect(328, 328, 128, 16) << "联系作者定做软件"
                                << QColor(Qt::blue) << false << true;
    }

    void controls() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        QFETCH(bool, bold);
        QFETCH(bool, underline);
        auto* Control = Form->findChild<QWidget*>(name);
        QVERIFY(Control);
        QCOMPARE(Control->parentWidget(), Form->AIFileDropPan1);
        QCOMPARE(Control->geometry(), geometry);
        QString Shown;
        if (auto* Label = qobject_cast<QLabel*>(Control))
            Shown = Label->text();
        else if (auto* Button = qobject_cast<QAbstractButton*>(Control))
            Shown = Button->text();
        else if (auto* Edit = qobject_cast<QLineEdit*>(Control))
            Shown = Edit->text();
        QCOMPARE(Shown, text);
        QCOMPARE(Control->font().families().value(0), QStringLiteral("宋体"));
        QCOMPARE(Control->font().pixelSize(), 16);
        QCOMPARE(Control->font().bold(), bold);
        QCOMPARE(Control->font().underline(), underline);
        if (colour.isValid())
            QCOMPARE(Control->palette().color(QPalette::WindowText), colour);
        if (underline)
            QCOMPARE(Control->cursor().shape(), Qt::PointingHandCursor);
        if (auto* Box = qobject_cast<QCheckBox*>(Control)) // the text is not cut off
            QVERIFY2(Box->sizeHint().width() <= geometry.width(),
                     qPrintable(QString::number(Box->sizeHint().width())));
        if (auto* Button = qobject_cast<QPushButton*>(Control))
            QVERIFY2(QFontMetrics(Button->font()).horizontalAdvance(Button->text()) + 8 <=
                         geometry.width(),
                     qPrintable(Button->text()));
    }

    // No control of the window covers another, and every one lies inside the client area.
    void controlsDoNotOverlap() {
        const QList<QWidget*> All{Form->ListBox1,  Form->Label1,  Form->Edit1,   Form->CheckBox1,
                                  Form->CheckBox2, Form->Label5,  Form->Button1, Form->Button2,
                                  Form->Button3,   Form->Button4, Form->Label4,  Form->Label2,
                                  Form->Label3};
        for (int I = 0; I < All.size(); ++I) {
            QVERIFY(QRect(0, 0, 579, 367).contains(All[I]->geometry()));
            for (int J = I + 1; J < All.size(); ++J)
                QVERIFY2(!All[I]->geometry().intersects(All[J]->geometry()),
                         qPrintable(All[I]->objectName() + " " + All[J]->objectName()));
        }
    }

    // The key dialog through its own controls: no key yet, one made from the two passphrase
    // boxes, copied to the clipboard, recipients pasted, refused, removed; with recipients and
    // "age 格式" the line under the password box names their number, and "加密文件" needs no
    // password; "解密文件" opens the file with the key under the typed password.
    void keysDialog() {
        QStringList Seen;
        int Step = 0;
        const QString Friend =
            QStringLiteral("age1xmwwc06ly3ee5rytxm9mflaz2u56jjj36s0mypdrwsvlul66mv4q47ryef");
        Form->SetKeysDialogHook([&](fe::TKeysDialog& Dialog) {
            if (Step++ == 0) {
                QCOMPARE(Dialog.windowTitle(), QStringLiteral("密钥"));
                QCOMPARE(Dialog.KeyEdit->text(), QStringLiteral("还没有密钥"));
                QVERIFY(!Dialog.CopyButton->isEnabled());
                QVERIFY(!Dialog.MakeButton->isHidden());
                QCOMPARE(Dialog.MakeButton->text(), QStringLiteral("生成我的密钥"));
                QCOMPARE(Dialog.NewPassword->echoMode(), QLineEdit::Password);
                Dialog.NewPassword->setText(QStringLiteral("钥匙"));
                Dialog.NewPasswordAgain->setText(QStringLiteral("钥匙"));
                QTest::mouseClick(Dialog.MakeButton, Qt::LeftButton);
                QVERIFY(Dialog.KeyEdit->text().startsWith(QStringLiteral("age1")));
                QVERIFY(Dialog.MakeButton->isHidden());
                QVERIFY(Dialog.NewPassword->text().isEmpty());
                QTest::mouseClick(Dialog.CopyButton, Qt::LeftButton);
                QCOMPARE(QGuiApplication::clipboard()->text(), Dialog.KeyEdit->text());
                Dialog.PasteEdit->setPlainText(Friend + QStringLiteral(" \nage1pq1") +
                                               Friend.mid(4));
                QTest::mouseClick(Dialog.AddButton, Qt::LeftButton);
                QCOMPARE(Dialog.RecipientList->count(), 1);
                QCOMPARE(Dialog.RecipientList->item(0)->text(),
                         QStringLiteral("X25519  ") + Friend);
                QVERIFY(!Dialog.PasteEdit->toPlainText().isEmpty()); // a line was refused
                QTest::mouseClick(Dialog.AddMineButton, Qt::LeftButton);
                QCOMPARE(Dialog.RecipientList->count(), 2);
                Dialog.RecipientList->setCurrentRow(0);
                QTest::mouseClick(Dialog.RemoveButton, Qt::LeftButton);
                QCOMPARE(Dialog.RecipientList->count(), 1);
                QVERIFY(Dialog.RecipientList->item(0)->text().contains(Dialog.KeyEdit->text()));
            } else {
                QVERIFY(Dialog.KeyEdit->text().startsWith(QStringLiteral("age1")));
                QCOMPARE(Dialog.RecipientList->count(), 1);
            }
            Seen << Dialog.KeyEdit->text();
        });
        QTest::mouseClick(Form->Button4, Qt::LeftButton);
        QCOMPARE(Step, 1);
        QCOMPARE(Notices.size(), 3); // made, copied, the refused line
        QVERIFY(Notices[2].contains(QStringLiteral("暂不支持抗量子公钥")));
        QVERIFY(QFile::exists(Dir->path() + QStringLiteral("/settings/keys.age")));

        Form->CheckBox2->setChecked(true);
        QCOMPARE(Form->Label5->text(),
                 QStringLiteral("“加密文件”将加密给 1 个公钥，不用密码；密码只用于解密"));
        const QString Plain = Dir->path() + QStringLiteral("/a.txt");
        WriteAll(Plain, Pattern(3000, 1));
        Drop({Plain});
        QCOMPARE(Run(Form->Button2), TBatchOutcome::Completed);
        const QString Encrypted = Dir->path() + QStringLiteral("/已加密-a.txt.age");
        QVERIFY(ReadAll(Encrypted).startsWith("age-encryption.org/v1\n-> X25519 "));

        Form->Edit1->setText(QStringLiteral("钥匙"));
        Drop({Encrypted});
        QCOMPARE(Run(Form->Button3), TBatchOutcome::Completed);
        QCOMPARE(ReadAll(Dir->path() + QStringLiteral("/已解密-已加密-a.txt")), Pattern(3000, 1));
        QTest::mouseClick(Form->Button4,
                          Qt::LeftButton); // the list is kept while the window is open
        QCOMPARE(Step, 2);
        QCOMPARE(Seen.value(1), Seen.value(0));
    }

    void tabOrderAndPassword() {
        QList<QWidget*> Chain;
        QWidget* W = Form->ListBox1;
        do {
            if (W->focusPolicy() & Qt::TabFocus)
                Chain << W;
            W = W->nextInFocusChain();
        } while (W != Form->ListBox1 && Chain.size() < 20);
        const QList<QWidget*> Expected{Form->ListBox1,  Form->Button1, Form->Button2,
                                       Form->Button3,   Form->Edit1,   Form->CheckBox1,
                                       Form->CheckBox2, Form->Button4};
        QCOMPARE(Chain, Expected);

        QCOMPARE(Form->ListBox1->selectionMode(), QAbstractItemView::SingleSelection);
        QVERIFY(!Form->CheckBox1->isChecked());
        QVERIFY(!Form->CheckBox2->isChecked());
        // What "age 格式" gives, and that older versions cannot open its files.
        // Shown wrapped, within the window's width.
        QTextDocument Tip;
        Tip.setHtml(Form->CheckBox2->toolTip());
        QCOMPARE(Tip.toPlainText(), QString::fromUtf8(fe::gui::SCheckBox2Hint));
        QToolTip::showText(Form->CheckBox2->mapToGlobal(QPoint(2, 2)), Form->CheckBox2->toolTip(),
                           Form->CheckBox2);
        QWidget* TipLabel = nullptr;
        for (QWidget* Top : QApplication::topLevelWidgets())
            if (Top->inherits("QTipLabel") && Top->isVisible())
                TipLabel = Top;
        QVERIFY(TipLabel);
        QVERIFY2(TipLabel->width() < Form->width(), qPrintable(QString::number(TipLabel->width())));
        QToolTip::hideText();
        QCOMPARE(Form->Edit1->echoMode(), QLineEdit::Password);
        Form->Edit1->setFocus();
        QTest::keyClicks(Form->Edit1, QStringLiteral("p 1"));
        QCOMPARE(Form->Edit1->text(), QStringLiteral("p 1"));
        QCOMPARE(Form->Edit1->displayText(), QStringLiteral("***"));
        Form->Edit1->setText(QStringLiteral("ä密码"));
        QCOMPARE(Form->Edit1->displayText(), QStringLiteral("***"));
    }

    void links_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("target");
        QTest::newRow("download") << "Label2" << QString::fromUtf8(FE_DOWNLOAD_URL);
        QTest::newRow("contact") << "Label3" << QString::fromUtf8(FE_CONTACT_URL);
    }

    void links() {
        QFETCH(QString, label);
        QFETCH(QString, target);
        QStringList Opened;
        fe::SetOpenWithShellHook(
            [&](const QString& Target, const QString& Parameters, const QString&) {
                Opened << Target + QLatin1Char('|') + Parameters;
                return false; // a link that cannot be opened has no visible effect
            });
        QTest::mouseClick(Form->findChild<QLabel*>(label), Qt::LeftButton);
        QCOMPARE(Opened, QStringList{target + QLatin1Char('|')});
        QVERIFY(Notices.isEmpty() && Errors.isEmpty());
    }

    // The dialog seam and drops: entries appended in order, nothing else tested, nothing
    // cleared; several files chosen come in the dialog's order; a dropped folder stands for the
    // files inside it, in the order of their paths.
    void addingFiles() {
        const QString Missing = InDir(QStringLiteral("not-yet.txt"));
        const QString Folder = InDir(QStringLiteral("夹"));
        QVERIFY(QDir().mkpath(Folder + QStringLiteral("/sub")));
        WriteAll(Folder + QStringLiteral("/sub/a"), "a");
        WriteAll(Folder + QStringLiteral("/b"), "b");
        Form->SetOpenDialog([&](QWidget*) { return QStringList{Missing}; });
        Form->Button1Click(Form->Button1);
        Form->Button1Click(Form->Button1);
        Form->SetOpenDialog([](QWidget*) { return QStringList{"/c/2", "/c/1"}; });
        Form->Button1Click(Form->Button1);
        Form->SetOpenDialog([](QWidget*) { return QStringList{}; }); // cancelled
        Form->Button1Click(Form->Button1);
        Drop({QStringLiteral("/a/1"), QStringLiteral("/a/2")});
        Drop({Folder, QStringLiteral("/b/文件 3")});
        const QStringList Expected{Missing,    Missing, "/c/2",        "/c/1",
                                   "/a/1",     "/a/2",  Folder + "/b", Folder + "/sub/a",
                                   "/b/文件 3"};
        QCOMPARE(Form->Files(), Expected);
        QVERIFY(Notices.isEmpty() && Errors.isEmpty());
    }

    // The real Open dialog: a typed name of a file that does not exist is listed when its folder
    // exists; in a missing folder the dialog refuses it and stays open.
    void openDialog_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("listed");
        QTest::newRow("new file, folder exists") << "new 文件.bin" << true;
        QTest::newRow("folder missing") << "no-such-folder/x.bin" << false;
    }

    void openDialog() {
        QFETCH(QString, typed);
        QFETCH(bool, listed);
        const QString Path = InDir(typed);
        bool Warned = false;
        WhenModal<QFileDialog>([&](QFileDialog* Dialog) {
            QCOMPARE(Dialog->fileMode(), QFileDialog::AnyFile);
            QVERIFY(Dialog->testOption(QFileDialog::DontUseNativeDialog));
            if (!listed)
                WhenModal<QMessageBox>([&, Dialog](QMessageBox* Box) {
                    Warned = true;
                    Box->accept();
                    QTimer::singleShot(0, Dialog, &QDialog::reject);
                });
            auto* Name = Dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(Name);
            Name->setText(Path);
            QTest::keyClick(Name, Qt::Key_Return);
        });
        Form->Button1Click(Form->Button1);
        QCOMPARE(Form->Files(), listed ? QStringList{Path} : QStringList{});
        QCOMPARE(Warned, !listed);
    }

    // The real Open dialog with several files selected in its list: all of them are listed, in
    // the dialog's order.
    void openDialogSeveral() {
        const QStringList Names{QStringLiteral("b 二.txt"), QStringLiteral("a.txt"),
                                QStringLiteral("c.txt")};
        for (const QString& Name : Names)
            WriteAll(InDir(Name), "x");
        WhenModal<QFileDialog>([&](QFileDialog* Dialog) {
            auto* View = Dialog->findChild<QListView*>(QStringLiteral("listView"));
            QVERIFY(View);
            QCOMPARE(View->selectionMode(), QAbstractItemView::ExtendedSelection);
            Dialog->setDirectory(Dir->path());
            auto* Name = Dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(Name);
            // What the list's selection of the three puts in the name box.
            Name->setText(QStringLiteral("\"b 二.txt\" \"a.txt\" \"c.txt\""));
            QTest::keyClick(Name, Qt::Key_Return);
        });
        Form->Button1Click(Form->Button1);
        QCOMPARE(Form->Files(), (QStringList{InDir(Names[0]), InDir(Names[1]), InDir(Names[2])}));
    }

    // Empty password first of all, then an empty list: a notice and nothing else.
    void nothingToDo_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("withFile");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<int>("outcome");
        QTest::newRow("no password, empty list")
            << "" << false << "请输入密码" << int(TBatchOutcome::NoPassword);
        QTest::newRow("no password, a file")
            << "" << true << "请输入密码" << int(TBatchOutcome::NoPassword);
        QTest::newRow("password, empty list")
            << " " << false << "没有要处理的文件" << int(TBatchOutcome::NoFiles);
    }

    void nothingToDo() {
        QFETCH(QString, password);
        QFETCH(bool, withFile);
        QFETCH(QString, notice);
        QFETCH(int, outcome);
        const QString File = InDir(QStringLiteral("a.txt"));
        WriteAll(File, "plain");
        if (withFile)
            Drop({File});
        Form->Edit1->setText(password);
        QCOMPARE(int(Run(Form->Button2)), outcome);
        QCOMPARE(Notices, QStringList{notice});
        QVERIFY(Errors.isEmpty());
        QCOMPARE(Form->Files(), withFile ? QStringList{File} : QStringList{});
        QCOMPARE(QDir(Dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{"a.txt"});
        QCOMPARE(Form->Edit1->text(), password);
        QVERIFY(Form->AIFileDropPan1->isEnabled() && !Form->Running());
    }

    // Encrypt copies through the window, decrypt the copies, get the plain bytes back; then the
    // same in place with the overwrite flag.
    void encryptThenDecrypt() {
        const QList<QPair<QString, QByteArray>> Plain{{"empty", {}},
                                                      {"one.bin", "x"},
                                                      {"block.bin", Pattern(16, 1)},
                                                      {"中文 名.txt", Pattern(17, 2)},
                                                      {"big.bin", Pattern(300000 + 5, 3)}};
        QStringList Paths;
        for (const auto& [Name, Bytes] : Plain) {
            WriteAll(InDir(Name), Bytes);
            Paths << InDir(Name);
        }
        Form->SetOpenDialog([&](QWidget*) { return QStringList{Paths.first()}; });
        Form->Button1Click(Form->Button1);
        Drop(Paths.mid(1));
        Form->Edit1->setText(QStringLiteral("密码 pass"));

        QCOMPARE(Run(Form->Button2), TBatchOutcome::Completed);
        QCOMPARE(Notices, QStringList{"加密完成"});
        QVERIFY(Form->Files().isEmpty());
        QStringList Encrypted;
        for (const auto& [Name, Bytes] : Plain) {
            QCOMPARE(ReadAll(InDir(Name)), Bytes); // the listed file is left alone
            const QByteArray Cipher = ReadAll(InDir("已加密-" + Name));
            QCOMPARE(HeaderLength(Cipher), qint64(Bytes.size()));
            QCOMPARE(Cipher.size(), 8 + (Bytes.size() + 15) / 16 * 16);
            if (Bytes.size() >= 16)
                QVERIFY(!Cipher.contains(Bytes.left(16)));
            Encrypted << InDir("已加密-" + Name);
        }

        Drop(Encrypted);
        QCOMPARE(Run(Form->Button3), TBatchOutcome::Completed);
        QCOMPARE(Notices, (QStringList{"加密完成", "解密完成"}));
        for (const auto& [Name, Bytes] : Plain)
            QCOMPARE(ReadAll(InDir("已解密-已加密-" + Name)), Bytes);

        // In place, the same file listed twice: encrypted once, and one entry decrypts it back.
        const QString Target = Paths.last();
        Form->CheckBox1->setChecked(true);
        Drop({Target, Target});
        AnswerConfirmation(QStringLiteral("密码 pass"));
        QCOMPARE(Run(Form->Button2), TBatchOutcome::Completed);
        QVERIFY(Form->Files().isEmpty());
        const auto EncryptedSize = [](qint64 Size) { return 8 + (Size + 15) / 16 * 16; };
        QCOMPARE(qint64(ReadAll(Target).size()), EncryptedSize(Plain.last().second.size()));
        Drop({Target, Target});
        QCOMPARE(Run(Form->Button3), TBatchOutcome::Completed);
        QCOMPARE(ReadAll(Target), Plain.last().second);
        QVERIFY(Errors.isEmpty());
        QVERIFY(Form->CheckBox1->isChecked()); // a run leaves the flag and password as they were
        QCOMPARE(Form->Edit1->text(), QStringLiteral("密码 pass"));
    }

    // "age 格式" checked with a click: "加密文件" writes an age file, and "解密文件" opens it
    // (the format is told by the file); the box stays as it was.
    void ageBoxWritesAgeFiles() {
        const QString File = InDir(QStringLiteral("age 文件.txt"));
        const QByteArray Plain = Pattern(70000, 3);
        WriteAll(File, Plain);
        Drop({File});
        Form->Edit1->setText(QStringLiteral("密码 age"));
        QTest::mouseClick(Form->CheckBox2, Qt::LeftButton);
        QVERIFY(Form->CheckBox2->isChecked());
        QCOMPARE(Run(Form->Button2), TBatchOutcome::Completed);
        const QString Encrypted = InDir(QStringLiteral("已加密-age 文件.txt.age"));
        QVERIFY(ReadAll(Encrypted).startsWith("age-encryption.org/v1\n-> scrypt "));
        Drop({Encrypted});
        QCOMPARE(Run(Form->Button3), TBatchOutcome::Completed);
        QCOMPARE(ReadAll(InDir(QStringLiteral("已解密-已加密-age 文件.txt"))), Plain);
        QCOMPARE(Notices, (QStringList{"加密完成", "解密完成"}));
        QVERIFY(Form->CheckBox2->isChecked());
    }

    // The run stops at the entry that fails: the error names it, no notice; the entry done
    // before it leaves the list, so that the button carries on where the run stopped.
    void errorNamesTheFile() {
        const QString First = InDir("1.txt"), Missing = InDir("2 缺失.txt"), Third = InDir("3.txt");
        WriteAll(First, "first");
        WriteAll(Third, "third");
        Drop({First, Missing, Third});
        Form->Edit1->setText("pw");
        QCOMPARE(Run(Form->Button2), TBatchOutcome::Failed);
        QCOMPARE(Errors.size(), 1);
        QCOMPARE(Errors.first().first, Missing);
        QVERIFY(!Errors.first().second.isEmpty());
        QVERIFY(Notices.isEmpty());
        QCOMPARE(Form->Files(), (QStringList{Missing, Third}));
        QVERIFY(QFile::exists(InDir("已加密-1.txt")));
        QVERIFY(!QFile::exists(InDir("已加密-3.txt")));

        // Without the seam: a modal error box, the file's path on its first line.
        Form->SetErrorDisplay({});
        QString Shown;
        WhenModal<QMessageBox>([&](QMessageBox* Box) {
            if (Box->icon() == QMessageBox::Critical)
                Shown = Box->text().remove(QChar(0x200B)); // break chances in the path
            Box->accept();
        });
        QCOMPARE(Run(Form->Button2), TBatchOutcome::Failed);
        QCOMPARE(Shown.section(QLatin1Char('\n'), 0, 0), Missing);
        QCOMPARE(Shown.section(QLatin1Char('\n'), 1), Errors.first().second);
    }

    // While a run lasts nothing on the window can be used; a cancel stops it and keeps the list.
    void cancelAndLockedDuringRun() {
        const QString A = InDir("a.bin"), B = InDir("b.bin");
        WriteAll(A, Pattern(100000, 4));
        WriteAll(B, Pattern(100000, 5));
        Drop({A, B});
        Form->Edit1->setText("pw");
        QSignalSpy Finished(Form.get(), &TForm_main::BatchFinished);
        QTest::mouseClick(Form->Button2, Qt::LeftButton);
        // The run starts from this thread's event loop, so it cannot have gone anywhere yet.
        QVERIFY(Form->Running());
        QVERIFY(!Form->Edit1->isEnabled() && !Form->CheckBox1->isEnabled() &&
                !Form->CheckBox2->isEnabled() && !Form->Button3->isEnabled() &&
                !Form->ListBox1->isEnabled());
        Drop({InDir("late.bin")});
        Form->Button3Click(Form->Button3);
        Form->RequestCancel();
        QVERIFY(Finished.wait(120000));
        QCOMPARE(Finished.first().at(0).value<TBatchOutcome>(), TBatchOutcome::Cancelled);
        QCOMPARE(Notices, QStringList{"已取消"});
        QCOMPARE(Form->Files(), (QStringList{A, B}));
        QVERIFY(!QFile::exists(InDir("已加密-a.bin")) && !QFile::exists(InDir("已加密-b.bin")));
        QVERIFY(Form->Edit1->isEnabled() && !Form->Running());
        QCOMPARE(Finished.size(), 1); // the second press did not start a run
    }

    // Closing the window during a run cancels the run; the window closes once it has ended,
    // without a "已取消" notice that nobody is left to acknowledge.
    void closeDuringRun() {
        const QString A = InDir("a.bin");
        WriteAll(A, Pattern(4096, 8));
        Drop({A});
        Form->Edit1->setText("pw");
        QSignalSpy Finished(Form.get(), &TForm_main::BatchFinished);
        QTest::mouseClick(Form->Button2, Qt::LeftButton);
        QVERIFY(!Form->close());
        QVERIFY(Form->isVisible());
        QVERIFY(Finished.wait(120000));
        QCOMPARE(Finished.first().at(0).value<TBatchOutcome>(), TBatchOutcome::Cancelled);
        QTRY_VERIFY(!Form->isVisible());
        QVERIFY(Notices.isEmpty());
        QCOMPARE(Form->Files(), QStringList{A});
        QVERIFY(!QFile::exists(InDir("已加密-a.bin")));
    }

    // A long run shows the progress dialog (file, entry, percentage); its Cancel button stops
    // the run before the next chunk. The run is held at the start of its second entry.
    void progressDialogCancel() {
        const QString A = InDir("a.bin"), B = InDir("b 第二.bin");
        WriteAll(A, Pattern(4096, 6));
        WriteAll(B, Pattern(4096, 7));
        Drop({A, B});
        Form->Edit1->setText("pw");
        // The worker must never be left waiting, whatever the outcome of a check below.
        std::promise<void> Release;
        bool ReleaseSent = false;
        const auto ReleaseRun = [&] {
            if (!std::exchange(ReleaseSent, true))
                Release.set_value();
        };
        const auto Guard = qScopeGuard(ReleaseRun);
        std::shared_future<void> Released = Release.get_future().share();
        Form->SetProgressHook([Released](const fe::TBatchProgress& P) {
            if (P.Index == 1 && P.BytesDone == 4096)
                Released.wait();
        });

        QSignalSpy Finished(Form.get(), &TForm_main::BatchFinished);
        QTest::mouseClick(Form->Button2, Qt::LeftButton);
        QProgressDialog* Dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((Dialog = Form->findChild<QProgressDialog*>()) &&
                                     Dialog->isVisible() && Dialog->value() == 50,
                                 60000);
        QVERIFY(Dialog->isModal());
        const QString Label = Dialog->labelText();
        QVERIFY2(Label.contains("b 第二.bin") && Label.contains("2 / 2"), qPrintable(Label));
        // The bytes done of the whole run's on a line of their own (no time yet: the run is
        // younger than a second, or held since).
        QVERIFY2(Label.section('\n', 2).startsWith("4.1 kB / 8.2 kB"), qPrintable(Label));
        auto* Cancel = Dialog->findChild<QPushButton*>();
        QVERIFY(Cancel);
        QTest::mouseClick(Cancel, Qt::LeftButton);
        ReleaseRun();
        QVERIFY(Finished.wait(120000));
        Form->SetProgressHook({});
        QCOMPARE(Finished.first().at(0).value<TBatchOutcome>(), TBatchOutcome::Cancelled);
        QCOMPARE(Notices, QStringList{"已取消"});
        QCOMPARE(Form->Files(), QStringList{B});
        QVERIFY(QFile::exists(InDir("已加密-a.bin")));
        QVERIFY(!QFile::exists(InDir("已加密-b 第二.bin")));
        QTRY_VERIFY(!Form->findChild<QProgressDialog*>());
    }

    // The dialog's texts stay and a line of the bytes done of the total and the time left is
    // added below them; the dialog grows to show it whole, above the bar.
    void progressDialogAmountLine() {
        fe::TProgressDialog Dialog(Form.get(), fe::TBatchDirection::Encrypt, {});
        fe::TBatchProgress P;
        P.BytesDone = 1'200'000'000;
        P.BytesTotal = 2'000'000'000;
        P.Count = 3;
        P.File = InDir("a.txt").toStdString();
        P.SecondsLeft = 3;
        Dialog.Update(P);
        QCOMPARE(Dialog.labelText(),
                 QStringLiteral("正在加密：a.txt\n(1 / 3)\n1.2 GB / 2.0 GB，剩余约 3 秒"));
        QCOMPARE(Dialog.value(), 60);
        Dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Dialog));
        auto* Text = Dialog.findChild<QLabel*>();
        auto* Bar = Dialog.findChild<QProgressBar*>();
        QVERIFY(Text && Bar);
        const QSize Needed = QFontMetrics(Text->font()).size(0, Dialog.labelText());
        QVERIFY2(Text->width() >= Needed.width() && Text->height() >= Needed.height(),
                 qPrintable(QStringLiteral("%1x%2 for %3x%4")
                                .arg(Text->width())
                                .arg(Text->height())
                                .arg(Needed.width())
                                .arg(Needed.height())));
        QVERIFY(!Text->geometry().intersects(Bar->geometry()));
        QVERIFY(Dialog.rect().contains(Text->geometry()));
        P.SecondsLeft = -1; // not known yet: the sizes alone
        Dialog.Update(P);
        QVERIFY(Dialog.labelText().endsWith("\n1.2 GB / 2.0 GB"));
    }

    // While the password is typed, a grey line in the free strip under it says how strong it
    // is and, with "age 格式" unchecked, how many of its characters count; the password box's
    // tooltip says it at length. It moves no control of the layout and fits its strip.
    void passwordAdvice() {
        QLabel* Line = Form->Label5;
        QVERIFY(Line);
        QCOMPARE(Line->parentWidget(), Form->AIFileDropPan1);
        QCOMPARE(Line->geometry(), QRect(8, 215, 563, 15));
        QCOMPARE(Line->font().pixelSize(), 12);
        QCOMPARE(Line->palette().color(QPalette::WindowText), QColor(96, 96, 96));
        QCOMPARE(Line->text(), QString());
        for (QWidget* Other :
             Form->AIFileDropPan1->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (Other != Line)
                QVERIFY2(!Other->geometry().intersects(Line->geometry()),
                         qPrintable(Other->objectName()));

        Form->Edit1->setFocus();
        QTest::keyClicks(Form->Edit1, "secret12");
        QVERIFY2(Line->text().contains("旧格式只用前 4 个字符（共 8 个），“age 格式”用全部字符"),
                 qPrintable(Line->text()));
        QVERIFY2(Form->Edit1->toolTip().contains("长度相同且前 4 个字符相同的密码"),
                 qPrintable(Form->Edit1->toolTip()));
        QTest::mouseClick(Form->CheckBox2, Qt::LeftButton);
        QVERIFY(Form->CheckBox2->isChecked());
        QVERIFY2(Line->text().startsWith("密码强度：弱") && !Line->text().contains("旧格式"),
                 qPrintable(Line->text()));
        QTest::mouseClick(Form->CheckBox2, Qt::LeftButton);
        // The longest line the old format gives fits the strip.
        Form->Edit1->setText(QStringLiteral("蓝松晚钟文件加密器蓝松晚钟文件加密器"));
        QVERIFY2(Line->text().contains("前 8 个字符（共 18 个）"), qPrintable(Line->text()));
        const int Width = QFontMetrics(Line->font()).horizontalAdvance(Line->text());
        QVERIFY2(Width <= Line->width(), qPrintable(QString::number(Width)));
        Form->Edit1->clear();
        QCOMPARE(Line->text(), QString());
        QCOMPARE(Form->Edit1->toolTip(), QString());
    }

    // Replacing files by their encryption asks for the password once more; a mismatch or a
    // cancel does nothing at all. Copies and decryption are not asked.
    void confirmationBeforeOverwriting_data() {
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<QString>("again"); // null: the dialog is cancelled
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("runs");
        QTest::newRow("overwrite, same") << true << true << "pw 密" << true << true;
        QTest::newRow("overwrite, typo") << true << true << "pw 蜜" << true << false;
        QTest::newRow("overwrite, cancelled") << true << true << QString() << true << false;
        QTest::newRow("copy") << false << true << "" << false << true;
        QTest::newRow("decrypt in place") << true << false << "" << false << true;
    }

    void confirmationBeforeOverwriting() {
        QFETCH(bool, overwrite);
        QFETCH(bool, encrypt);
        QFETCH(QString, again);
        QFETCH(bool, asked);
        QFETCH(bool, runs);
        const QString File = InDir(QStringLiteral("only copy.txt"));
        const QByteArray Plain = Pattern(40, 9);
        WriteAll(File, Plain);
        Drop({File});
        Form->Edit1->setText(QStringLiteral("pw 密"));
        Form->CheckBox1->setChecked(overwrite);
        int Asked = 0;
        if (asked)
            AnswerConfirmation(again, &Asked);
        QSignalSpy Finished(Form.get(), &TForm_main::BatchFinished);
        QTest::mouseClick(encrypt ? Form->Button2 : Form->Button3, Qt::LeftButton);
        if (runs)
            QVERIFY(Finished.wait(120000));
        QCOMPARE(Asked, asked ? 1 : 0);
        QCOMPARE(Finished.size(), runs ? 1 : 0);
        if (!runs) {
            QCOMPARE(Notices, again.isNull() ? QStringList{} : QStringList{"两次输入的密码不一致"});
            QCOMPARE(ReadAll(File), Plain);
            QCOMPARE(Form->Files(), QStringList{File});
            QVERIFY(!Form->Running());
        } else if (encrypt) {
            QCOMPARE(Notices, QStringList{"加密完成"});
            QCOMPARE(HeaderLength(ReadAll(overwrite ? File : InDir("已加密-only copy.txt"))),
                     qint64(Plain.size()));
        }
        QVERIFY(Errors.size() == (runs && !encrypt ? 1 : 0)); // a plain file is not encrypted
    }

    // Qt's own texts are Chinese: the Open dialog, the boxes' buttons, the password box's menu.
    void chineseStockTexts() {
        QString LookIn, Cancel;
        WhenModal<QFileDialog>([&](QFileDialog* Dialog) {
            if (auto* Label = Dialog->findChild<QLabel*>(QStringLiteral("lookInLabel")))
                LookIn = Label->text();
            if (auto* Box = Dialog->findChild<QDialogButtonBox*>())
                if (QPushButton* Button = Box->button(QDialogButtonBox::Cancel))
                    Cancel = Button->text();
            Dialog->reject();
        });
        Form->Button1Click(Form->Button1);
        QCOMPARE(Cancel, QStringLiteral("取消"));
        // The Type column's name of a folder, as the dialog's model asks for it.
        QCOMPARE(QFileIconProvider().type(QFileInfo(Dir->path())), QStringLiteral("文件夹"));
        QVERIFY2(!LookIn.isEmpty() && !LookIn.contains(QLatin1String("Look")), qPrintable(LookIn));

        fe::SetInfoMessageHook({});
        QString Ok, Title;
        WhenModal<QMessageBox>([&](QMessageBox* Box) {
            Title = Box->windowTitle();
            if (QAbstractButton* Button = Box->button(QMessageBox::Ok))
                Ok = Button->text();
            Box->accept();
        });
        fe::ShowInfoMessage(QStringLiteral("加密完成"));
        QCOMPARE(Title, QStringLiteral("提示"));
        QCOMPARE(Ok.remove(QLatin1Char('&')), QStringLiteral("确定"));

        std::unique_ptr<QMenu> Menu(Form->Edit1->createStandardContextMenu());
        QStringList Items;
        for (QAction* Action : Menu->actions())
            if (!Action->isSeparator())
                Items << Action->text();
        QVERIFY2(!Items.isEmpty(), "no menu");
        for (const QString& Item : Items)
            QVERIFY2(Item.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))),
                     qPrintable(Items.join(QLatin1Char('|'))));
    }

    // Delete or Backspace removes the selected entry, and nothing without a selection.
    void removingEntries() {
        Drop({"/x/1", "/x/2", "/x/3", "/x/4"});
        Form->ListBox1->setFocus();
        Form->ListBox1->clearSelection();
        QTest::keyClick(Form->ListBox1, Qt::Key_Delete);
        QCOMPARE(Form->Files().size(), 4);
        Form->ListBox1->setCurrentRow(1);
        QTest::keyClick(Form->ListBox1, Qt::Key_Delete);
        QCOMPARE(Form->Files(), (QStringList{"/x/1", "/x/3", "/x/4"}));
        Form->ListBox1->setCurrentRow(2);
        QTest::keyClick(Form->ListBox1, Qt::Key_Backspace);
        QCOMPARE(Form->Files(), (QStringList{"/x/1", "/x/3"}));
    }

    // The list scrolls to a new entry; an entry never needs a horizontal scroll bar and shows
    // the end of a long path, with the whole path as its tooltip.
    void listShowsNewAndLongEntries() {
        QStringList Paths;
        for (int I = 0; I < 30; ++I)
            Paths << QStringLiteral("/data/folder %1/file %1.txt").arg(I);
        const QString Long = QStringLiteral("/home/user/") + QString(120, QLatin1Char('d')) +
                             QStringLiteral("/最后的文件名.txt");
        Paths << Long;
        for (const QString& Path : Paths)
            Drop({Path});
        QListWidget* List = Form->ListBox1;
        QTRY_VERIFY(List->viewport()->rect().contains(List->visualItemRect(List->item(30))));
        QCOMPARE(List->item(30)->toolTip(), Long);
        QVERIFY(!List->horizontalScrollBar()->isVisible());
        QVERIFY(List->visualItemRect(List->item(30)).width() <= List->viewport()->width());
        QCOMPARE(List->textElideMode(), Qt::ElideLeft);
    }

    // Enter and the keypad's Enter press the focused button; after "请输入密码" the focus is in
    // the password box.
    void enterPressesTheFocusedButton() {
        Form->activateWindow();
        int Opened = 0;
        Form->SetOpenDialog([&](QWidget*) {
            ++Opened;
            return QStringList{};
        });
        Form->Button1->setFocus();
        QTest::keyClick(Form->Button1, Qt::Key_Return);
        QTRY_COMPARE(Opened, 1);
        QTest::keyClick(Form->Button1, Qt::Key_Enter, Qt::KeypadModifier);
        QTRY_COMPARE(Opened, 2);

        QSignalSpy Finished(Form.get(), &TForm_main::BatchFinished);
        Form->Button2->setFocus();
        QTest::keyClick(Form->Button2, Qt::Key_Return);
        QVERIFY(Finished.wait(120000));
        QCOMPARE(Finished.first().at(0).value<TBatchOutcome>(), TBatchOutcome::NoPassword);
        QCOMPARE(Notices, QStringList{"请输入密码"});
        QCOMPARE(Form->focusWidget(), Form->Edit1);
    }

    // A Song (Ming) face stands in for "宋体" when one is installed, and every label's text fits
    // its box in the face that is used.
    void fontAndFit() {
        const QString Used = QFontInfo(Form->font()).family();
        const QStringList Song{"宋体", "SimSun", "Noto Serif CJK SC", "AR PL UMing CN"};
        bool SongInstalled = false;
        for (const QString& Family : Song)
            SongInstalled = SongInstalled || QFontDatabase::hasFamily(Family);
        if (SongInstalled)
            QVERIFY2(Song.contains(Used), qPrintable(Used));
        for (QLabel* Label : {Form->Label1, Form->Label2, Form->Label3, Form->Label4}) {
            const int Width = QFontMetrics(Label->font()).horizontalAdvance(Label->text());
            QVERIFY2(Width <= Label->width(),
                     qPrintable(QStringLiteral("%1: %2 > %3 in %4")
                                    .arg(Label->objectName())
                                    .arg(Width)
                                    .arg(Label->width())
                                    .arg(QFontInfo(Label->font()).family())));
        }
    }

    // The notice box is wide enough for its title under a window manager; the error box
    // wraps a long path within the screen instead of clipping it.
    void boxesFitTheirTexts() {
        fe::SetInfoMessageHook({});
        int NoticeWidth = 0;
        WhenModal<QMessageBox>([&](QMessageBox* Box) {
            NoticeWidth = Box->width();
            Box->accept();
        });
        fe::ShowInfoMessage(QStringLiteral("加密完成"));
        QVERIFY2(NoticeWidth >= 260, qPrintable(QString::number(NoticeWidth)));

        QString Long = Dir->path();
        for (int I = 0; I < 6; ++I)
            Long += QStringLiteral("/folder_%1_of_a_deep_tree").arg(I);
        Long += QLatin1Char('/') + QString(150, QLatin1Char('x')) + QStringLiteral(".txt");
        Drop({Long});
        Form->Edit1->setText("pw");
        Form->SetErrorDisplay({});
        // Every line the label lays out fits its width, as the label itself would draw it.
        qreal Widest = 0;
        int Width = 0, Lines = 0;
        WhenModal<QMessageBox>([&](QMessageBox* Box) {
            if (auto* Text = Box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
                Width = Text->contentsRect().width();
                QTextLayout Layout(Text->text(), Text->font());
                QTextOption Option;
                Option.setWrapMode(QTextOption::WordWrap);
                Layout.setTextOption(Option);
                Layout.beginLayout();
                for (QTextLine L = Layout.createLine(); L.isValid(); L = Layout.createLine()) {
                    L.setLineWidth(Width);
                    Widest = std::max(Widest, L.naturalTextWidth());
                    ++Lines;
                }
                Layout.endLayout();
            }
            Box->accept();
        });
        QCOMPARE(Run(Form->Button2), TBatchOutcome::Failed);
        QVERIFY(Width > 0 && Width < Form->screen()->availableGeometry().width());
        QVERIFY2(Widest <= Width && Lines >= 4,
                 qPrintable(QStringLiteral("%1 > %2, %3 lines").arg(Widest).arg(Width).arg(Lines)));
    }

    // A second start's files reach the window listening, in order, after what it lists; the
    // socket is this window's while it lives.
    void handOverReachesTheWindow() {
        const QString Socket = InDir(QStringLiteral("handover"));
        QVERIFY(Form->ListenForHandOver(Socket));
        Form->AppendPaths({"/first"});
        auto Sent = std::async(std::launch::async, [Socket] {
            return fe::HandOverFiles(Socket, {QStringLiteral("/h/2"), QStringLiteral("/h/1")});
        });
        QTRY_COMPARE(Form->Files(), (QStringList{"/first", "/h/2", "/h/1"}));
        QVERIFY(Sent.get());
        QVERIFY(Notices.isEmpty() && Errors.isEmpty());
    }

    // A second start while "确认密码" is open: the window comes to the front with its dialog
    // still above it and active (without a window manager nothing else keeps a dialog above
    // its window), and the file handed over waits until the confirmation has ended, here
    // cancelled. Which window is on top is only known on a real display: with the offscreen
    // platform (no stacking) the test checks the activation alone; ctest runs it once more on
    // an X server of its own (gui.Unit_main.x11).
    void handOverKeepsTheConfirmationOnTop() {
        const QString Socket = InDir(QStringLiteral("handover"));
        QVERIFY(Form->ListenForHandOver(Socket));
        const QString File = InDir(QStringLiteral("a.txt")),
                      Second = InDir(QStringLiteral("c2.txt"));
        WriteAll(File, Pattern(40, 1));
        WriteAll(Second, Pattern(40, 2));
        Drop({File});
        Form->Edit1->setText(QStringLiteral("pw"));
        Form->CheckBox1->setChecked(true);
        const bool Stacked = QGuiApplication::platformName() == QStringLiteral("xcb");
        std::future<bool> Sent;
        QString OnTop, Active;
        QStringList Listed;
        bool Exposed = false, Answered = false;
        WhenModal<QDialog>([&](QDialog* Dialog) {
            Exposed = QTest::qWaitForWindowExposed(Dialog);
            QTest::qWait(100); // the dialog's activation comes in from the display server
            Sent = std::async(std::launch::async,
                              [Socket, Second] { return fe::HandOverFiles(Socket, {Second}); });
            // Sent is ready once the window has taken the files and raised itself: its
            // thread answered, and only this thread would run the next timer.
            Answered = QTest::qWaitFor(
                [&] { return Sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                10000);
            QTest::qWait(200); // what the display server makes of the raise comes back
            Listed = Form->Files();
            if (QWindow* Top =
                    QGuiApplication::topLevelAt(Dialog->mapToGlobal(Dialog->rect().center())))
                OnTop = Top->title();
            if (QWidget* Window = QApplication::activeWindow())
                Active = Window->windowTitle();
            Dialog->reject();
        });
        QTest::mouseClick(Form->Button2, Qt::LeftButton); // returns when the dialog has closed
        QVERIFY(Exposed);
        QVERIFY(Answered);
        QVERIFY(Sent.get());
        QCOMPARE(Listed, QStringList{File}); // the list being confirmed
        QCOMPARE(Active, QStringLiteral("确认密码"));
        if (Stacked)
            QCOMPARE(OnTop, QStringLiteral("确认密码"));
        QCOMPARE(Form->Files(), (QStringList{File, Second}));
        QCOMPARE(ReadAll(Second), Pattern(40, 2));
        QVERIFY(!Form->Running());
    }

    // A window whose thread does not come back to its event loop (here: the thread is the one
    // handing over) never answers; the start gives up after its wait instead of hanging, and
    // opens a window of its own.
    void hungWindowDoesNotHangASecondStart() {
        const QString Socket = InDir(QStringLiteral("handover"));
        QVERIFY(Form->ListenForHandOver(Socket));
        QVERIFY(!fe::HandOverFiles(Socket, {QStringLiteral("/h")}, std::chrono::milliseconds(300)));
    }

    // The files named on the command line are listed, their bytes as given.
    void appendPaths() {
        Form->AppendPaths({"/a/one.txt", "/b/caf\xe9"});
        QCOMPARE(Form->Files().value(0), QStringLiteral("/a/one.txt"));
        QCOMPARE(Form->ListBox1->item(1)->data(Qt::UserRole).toByteArray(),
                 QByteArray("/b/caf\xe9"));
    }
};

QTEST_MAIN(TestUnitMain)
#include "test_unit_main.moc"
