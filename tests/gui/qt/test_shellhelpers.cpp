// The notice box and the request to open a target with the desktop's default handler.
#include "gui/qt/ShellHelpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

using namespace fe;

namespace {

QString Canonical(const QString& Path) {
    return QFileInfo(Path).canonicalFilePath();
}

void Touch(const QString& Path, const QByteArray& Content = {}) {
    QFile File(Path);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly)) << Path.toStdString();
    ASSERT_EQ(File.write(Content), Content.size());
}

void MakeExecutable(const QString& Path) {
    ASSERT_TRUE(QFile::setPermissions(Path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        << Path.toStdString();
}

} // namespace

TEST(ShowInfoMessage, ModalInformationBoxOverTheActiveWindowReturnsOnlyAfterOk) {
    QWidget Owner;
    Owner.show();
    QApplication::setActiveWindow(&Owner);

    struct Seen {
        QString Title, Text;
        QMessageBox::Icon Icon = QMessageBox::NoIcon;
        QList<QAbstractButton*> Buttons;
        bool IsOk = false, Modal = false;
        QWidget* Parent = nullptr;
    };
    std::optional<Seen> Box;
    QTimer Poll;
    Poll.setInterval(10);
    QObject::connect(&Poll, &QTimer::timeout, [&] {
        auto* Shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!Shown)
            return;
        Poll.stop();
        Box =
            Seen{Shown->windowTitle(), Shown->text(),        Shown->icon(), Shown->buttons(), false,
                 Shown->isModal(),     Shown->parentWidget()};
        Box->IsOk = Box->Buttons.size() == 1 &&
                    Shown->standardButton(Box->Buttons.front()) == QMessageBox::Ok;
        // Clicked last: ShowInfoMessage must still be waiting at this point.
        Shown->button(QMessageBox::Ok)->click();
    });
    Poll.start();

    ShowInfoMessage(QStringLiteral("加密完成"));

    ASSERT_TRUE(Box.has_value()) << "returned without a box having been shown and closed";
    EXPECT_EQ(Box->Title, QStringLiteral("提示"));
    EXPECT_EQ(Box->Text, QStringLiteral("加密完成"));
    EXPECT_EQ(Box->Icon, QMessageBox::Information);
    EXPECT_TRUE(Box->IsOk) << "expected exactly one OK button";
    EXPECT_TRUE(Box->Modal);
    EXPECT_EQ(Box->Parent, &Owner);
}

TEST(ShowInfoMessage, HookTakesTheNoticeInsteadOfABox) {
    QStringList Notices;
    SetInfoMessageHook([&](const QString& Text) { Notices << Text; });
    ShowInfoMessage(QStringLiteral("请输入密码"));
    SetInfoMessageHook({});
    EXPECT_EQ(Notices, QStringList{QStringLiteral("请输入密码")});
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

class OpenWithShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        Folder = Dir.path() + QStringLiteral("/sub dir");
        ASSERT_TRUE(QDir().mkpath(Folder));
        PreviousCwd = QDir::currentPath();
    }
    void TearDown() override {
        SetOpenWithShellHook({});
        qunsetenv("FE_OPEN_COMMAND");
        QDir::setCurrent(PreviousCwd);
    }

    QTemporaryDir Dir;
    QString Folder, PreviousCwd;
};

// How a target is sorted, which working directory goes with it, and when parameters are
// refused. The hook stands in for the launcher and answers as the desktop would.
TEST_F(OpenWithShellTest, WorkingDirectoryIsTheFolderPartOfAFileTarget) {
    Touch(Folder + QStringLiteral("/a.txt"));
    Touch(Dir.path() + QStringLiteral("/bare.txt"));
    const QString Program = Folder + QStringLiteral("/tool");
    Touch(Program, "#!/bin/sh\n");
    MakeExecutable(Program);
    Touch(Dir.path() + QStringLiteral("/baretool"), "\177ELF\2\1\1");
    MakeExecutable(Dir.path() + QStringLiteral("/baretool"));
    // The execute permission on a document, as on a FAT file system, does not make a program.
    const QString Document = Folder + QStringLiteral("/report.pdf");
    Touch(Document, "%PDF-1.4\n");
    MakeExecutable(Document);
    const QString FolderWithSlash = Folder + QStringLiteral("/");
    const QString FileUrl = QUrl::fromLocalFile(Folder + QStringLiteral("/a.txt")).toString();
    const QString MissingUrl = QUrl::fromLocalFile(Folder + QStringLiteral("/no.txt")).toString();
    const QString ProgramUrl = QUrl::fromLocalFile(Program).toString();
    const QString None;
    const QString Some = QStringLiteral("-x \"y z\"");

    struct Case {
        QString Target, Parameters;
        bool HookAnswer;
        bool Expected;
        bool HookCalled;
        QString WorkingDirectory;
    };
    const Case Cases[] = {
        // Documents and addresses: the handler takes the target alone.
        {Folder + QStringLiteral("/a.txt"), None, true, true, true, FolderWithSlash},
        {FileUrl, None, true, true, true, FolderWithSlash},
        {QStringLiteral("bare.txt"), None, true, true, true, QString()}, // no folder part
        {QStringLiteral("https://example.com/a/b?c=d"), None, true, true, true, QString()},
        {QStringLiteral("mailto:someone@example.com"), None, true, true, true, QString()},
        {Folder, None, true, true, true, Dir.path() + QStringLiteral("/")},            // a folder
        {QStringLiteral("https://example.com/"), None, false, false, true, QString()}, // refused
        // ... so parameters for them cannot be delivered: refused before anything starts.
        {Folder + QStringLiteral("/a.txt"), Some, true, false, false, QString()},
        {QStringLiteral("https://example.com/"), Some, true, false, false, QString()},
        {Folder, Some, true, false, false, QString()}, // a folder is no program
        {Document, Some, true, false, false, QString()},
        {Document, None, true, true, true, FolderWithSlash},
        // Blanks alone split into no parameters at all.
        {QStringLiteral("https://example.com/"), QStringLiteral("  "), true, true, true, QString()},
        // Executable files take their parameters.
        {Program, Some, true, true, true, FolderWithSlash},
        {Program, None, true, true, true, FolderWithSlash},
        {ProgramUrl, Some, true, true, true, FolderWithSlash},
        {QStringLiteral("baretool"), Some, true, true, true, QString()},
        // Missing targets.
        {Folder + QStringLiteral("/missing.txt"), None, true, false, false, QString()},
        {MissingUrl, None, true, false, false, QString()},
        {QStringLiteral("missing.txt"), None, true, false, false, QString()},
        {Folder + QStringLiteral("/missing"), Some, true, false, false, QString()},
        {QString(), None, true, false, false, QString()},
    };
    ASSERT_TRUE(QDir::setCurrent(Dir.path()));
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Target.toStdString() + " [" + C.Parameters.toStdString() + "]");
        int Calls = 0;
        QString GotTarget, GotParameters, GotDirectory;
        SetOpenWithShellHook([&](const QString& T, const QString& P, const QString& W) {
            ++Calls;
            GotTarget = T;
            GotParameters = P;
            GotDirectory = W;
            return C.HookAnswer;
        });
        EXPECT_EQ(OpenWithShell(C.Target, C.Parameters), C.Expected);
        EXPECT_EQ(Calls, C.HookCalled ? 1 : 0);
        if (C.HookCalled) {
            EXPECT_EQ(GotTarget, C.Target);
            EXPECT_EQ(GotParameters, C.Parameters);
            EXPECT_EQ(GotDirectory, C.WorkingDirectory);
        }
    }
}

// The real launcher, with the desktop's handler replaced by a script that records the arguments
// it was given and the folder it was started in. Programs started directly are such recorders
// too; the record names which one ran.
class LauncherTest : public OpenWithShellTest {
protected:
    void SetUp() override {
        OpenWithShellTest::SetUp();
        Record = Dir.path() + QStringLiteral("/record");
        Opener = Dir.path() + QStringLiteral("/opener.sh");
        WriteRecorder(Opener);
        qputenv("FE_OPEN_COMMAND", Opener.toUtf8());
    }

    void WriteRecorder(const QString& Script) {
        QFile File(Script);
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        File.write("#!/bin/sh\n"
                   "{ pwd -P; printf '%s\\n' \"$0\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; "
                   "done; } > \"$0.tmp\" && mv \"$0.tmp\" \"" +
                   Record.toUtf8() + "\"\n");
        File.close();
        MakeExecutable(Script);
    }

    // The launcher is detached: wait until the script has written its record, then read it.
    // The first line is the working directory, the second the program that ran; then one
    // argument per line.
    QStringList TakeRecord() {
        for (int Tries = 0; Tries < 3000 && !QFileInfo::exists(Record); ++Tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        QFile File(Record);
        if (!File.open(QIODevice::ReadOnly))
            return {};
        QStringList Lines = QString::fromUtf8(File.readAll()).split(QLatin1Char('\n'));
        File.close();
        File.remove();
        Lines.removeLast(); // after the final newline
        return Lines;
    }

    QString Record, Opener;
};

TEST_F(LauncherTest, TargetIsOneLiteralArgumentAndParametersGoOnlyToPrograms) {
    const QString Nasty = Folder + QStringLiteral("/a; rm -rf x $(y) `z` 'q' \"w\" & b.txt");
    Touch(Nasty);
    Touch(Dir.path() + QStringLiteral("/-n.txt"));
    Touch(Folder + QStringLiteral("/b.txt"));
    const QString Program = Folder + QStringLiteral("/run $(me); x.sh");
    WriteRecorder(Program);
    const QString Cwd = Canonical(Dir.path());
    ASSERT_TRUE(QDir::setCurrent(Dir.path()));

    struct Case {
        QString Target, Parameters;
        QString ExpectedProgram;
        QStringList ExpectedArguments;
        QString ExpectedCwd;
    };
    const Case Cases[] = {
        {Nasty, QString(), Opener, {Nasty}, Canonical(Folder)},
        {QStringLiteral("https://example.com/x?a=1&b=2"),
         QString(),
         Opener,
         {QStringLiteral("https://example.com/x?a=1&b=2")},
         Cwd},
        // A relative path is handed over whole, since the handler starts in its folder.
        {QStringLiteral("sub dir/b.txt"),
         QString(),
         Opener,
         {QDir::currentPath() + QStringLiteral("/sub dir/b.txt")},
         Canonical(Folder)},
        // A bare name is opened from the current folder; a leading "-" is not an option.
        {QStringLiteral("-n.txt"), QString(), Opener, {QStringLiteral("./-n.txt")}, Cwd},
        // An executable file runs itself, in its folder. Its parameters split on blanks outside
        // double quotes; quotes, ";", "$(...)" and backquotes are not a shell's.
        {Program,
         QStringLiteral("--flag \"two words\" ;rm $(id) `id` 'q r' a\"\"\"b"),
         Program,
         {QStringLiteral("--flag"), QStringLiteral("two words"), QStringLiteral(";rm"),
          QStringLiteral("$(id)"), QStringLiteral("`id`"), QStringLiteral("'q"),
          QStringLiteral("r'"), QStringLiteral("a\"b")},
         Canonical(Folder)},
        {QStringLiteral("sub dir/run $(me); x.sh"),
         QString(),
         QDir::currentPath() + QStringLiteral("/sub dir/run $(me); x.sh"),
         {},
         Canonical(Folder)},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Target.toStdString());
        ASSERT_TRUE(OpenWithShell(C.Target, C.Parameters));
        const QStringList Lines = TakeRecord();
        ASSERT_GE(Lines.size(), 2) << "the launcher never ran";
        EXPECT_EQ(Lines[0], C.ExpectedCwd);
        EXPECT_EQ(Lines[1], C.ExpectedProgram);
        EXPECT_EQ(Lines.mid(2), C.ExpectedArguments);
    }
}

TEST_F(LauncherTest, FalseWhenTheLauncherCannotBeStarted) {
    qputenv("FE_OPEN_COMMAND", (Dir.path() + QStringLiteral("/no-such-opener")).toUtf8());
    EXPECT_FALSE(OpenWithShell(QStringLiteral("https://example.com/"), QString()));
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
