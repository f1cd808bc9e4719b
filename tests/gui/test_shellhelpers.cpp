// The notice box and the request to open a target with the desktop's default handler.
#include "ShellHelpers.h"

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

// Resolves symbolic links, so the result can be compared with what "pwd -P" prints. The path must
// already exist, because Qt returns an empty string for one that doesn't.
QString Canonical(const QString& Path) {
    return QFileInfo(Path).canonicalFilePath();
}

// Creates an empty file, or empties an existing one. A failed ASSERT here leaves only this helper;
// the calling test records the failure and carries on.
void Touch(const QString& Path) {
    QFile File(Path);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly)) << Path.toStdString();
}

} // namespace

TEST(ShowInfoMessage, ModalInformationBoxOverTheActiveWindowReturnsOnlyAfterOk) {
    QWidget Owner;
    Owner.show();
    // The box is expected to take the active window as its parent, which the Parent check at the
    // end compares with Owner.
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
    // ShowInfoMessage blocks while the box is open, so the box has to be inspected from inside its
    // event loop. The timer is therefore started before the call, and a tick that finds no modal
    // message box simply waits for the next one.
    QObject::connect(&Poll, &QTimer::timeout, [&] {
        auto* Shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!Shown)
            return;
        Poll.stop();
        // Everything is copied out while the box is still open, since Shown must not be used once
        // the box has closed. IsOk starts as false and is worked out just below from the copied
        // button list.
        Box =
            Seen{Shown->windowTitle(), Shown->text(),        Shown->icon(), Shown->buttons(), false,
                 Shown->isModal(),     Shown->parentWidget()};
        // The size test comes first so that front() is never called on an empty list.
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
    // The hook captures the local Notices by reference, so it has to be cleared before this test
    // returns.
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
    // The hook, the environment variable and the current directory belong to the whole process and
    // would leak into later tests. The directory is also left here before Dir's destructor deletes
    // it.
    void TearDown() override {
        SetOpenWithShellHook({});
        qunsetenv("FE_OPEN_COMMAND");
        QDir::setCurrent(PreviousCwd);
    }

    QTemporaryDir Dir;
    QString Folder, PreviousCwd;
};

// How a target is sorted and which working directory goes with it. The hook stands in for the
// launcher and answers as the desktop would.
TEST_F(OpenWithShellTest, WorkingDirectoryIsTheFolderPartOfAFileTarget) {
    Touch(Folder + QStringLiteral("/a.txt"));
    Touch(Dir.path() + QStringLiteral("/bare.txt"));
    const QString FolderWithSlash = Folder + QStringLiteral("/");
    const QString FileUrl = QUrl::fromLocalFile(Folder + QStringLiteral("/a.txt")).toString();
    const QString MissingUrl = QUrl::fromLocalFile(Folder + QStringLiteral("/no.txt")).toString();

    // HookAnswer is what the fake launcher returns, and Expected is what OpenWithShell must
    // return. HookCalled is false where the target has to be rejected before any launch.
    struct Case {
        QString Target;
        bool HookAnswer;
        bool Expected;
        bool HookCalled;
        QString WorkingDirectory;
    };
    // The missing and empty targets have a hook that would answer true, so a false result can only
    // come from OpenWithShell itself. The refused URL is the opposite case: the hook is reached
    // and its false is passed back.
    const Case Cases[] = {
        {Folder + QStringLiteral("/a.txt"), true, true, true, FolderWithSlash},
        {FileUrl, true, true, true, FolderWithSlash},
        {QStringLiteral("bare.txt"), true, true, true, QString()}, // no folder part
        {QStringLiteral("https://example.com/a/b?c=d"), true, true, true, QString()},
        {QStringLiteral("mailto:someone@example.com"), true, true, true, QString()},
        {QStringLiteral("https://example.com/"), false, false, true, QString()}, // refused
        {Folder + QStringLiteral("/missing.txt"), true, false, false, QString()},
        {MissingUrl, true, false, false, QString()},
        {QStringLiteral("missing.txt"), true, false, false, QString()},
        {QString(), true, false, false, QString()},
    };
    // Makes the relative name "bare.txt" resolve to the file created above.
    ASSERT_TRUE(QDir::setCurrent(Dir.path()));
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Target.toStdString());
        int Calls = 0;
        QString GotTarget, GotParameters, GotDirectory;
        // Installed anew for each case, because it captures that iteration's counters and its C by
        // reference.
        SetOpenWithShellHook([&](const QString& T, const QString& P, const QString& W) {
            ++Calls;
            GotTarget = T;
            GotParameters = P;
            GotDirectory = W;
            return C.HookAnswer;
        });
        EXPECT_EQ(OpenWithShell(C.Target, QStringLiteral("-x")), C.Expected);
        EXPECT_EQ(Calls, C.HookCalled ? 1 : 0);
        if (C.HookCalled) {
            EXPECT_EQ(GotTarget, C.Target);
            EXPECT_EQ(GotParameters, QStringLiteral("-x"));
            EXPECT_EQ(GotDirectory, C.WorkingDirectory);
        }
    }
}

// The real launcher, with the desktop's handler replaced by a script that records the arguments
// it was given and the folder it was started in.
class LauncherTest : public OpenWithShellTest {
protected:
    void SetUp() override {
        OpenWithShellTest::SetUp();
        Record = Dir.path() + QStringLiteral("/record");
        const QString Script = Dir.path() + QStringLiteral("/opener.sh");
        QFile File(Script);
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        // The output goes to a temporary name in the same folder and is then renamed, so Record
        // never exists half written. Quoting "$@" keeps an argument with spaces on one line.
        File.write("#!/bin/sh\n"
                   "{ pwd -P; printf '\\n'; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } "
                   "> \"$0.tmp\" && mv \"$0.tmp\" \"" +
                   Record.toUtf8() + "\"\n");
        // Flushes the script to disk; Linux also refuses to execute a file that is still open for
        // writing.
        File.close();
        File.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("FE_OPEN_COMMAND", Script.toUtf8());
    }

    // The launcher is detached: wait until the script has written its record, then read it.
    // The first line is the working directory; after the blank line, one argument per line.
    QStringList TakeRecord() {
        // Waits up to 3000 times 10 ms, about 30 seconds. On timeout the open below fails and the
        // caller gets an empty list.
        for (int Tries = 0; Tries < 3000 && !QFileInfo::exists(Record); ++Tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        QFile File(Record);
        if (!File.open(QIODevice::ReadOnly))
            return {};
        QStringList Lines = QString::fromUtf8(File.readAll()).split(QLatin1Char('\n'));
        File.close();
        // Without this the next case would find the old record at once and read the wrong
        // arguments.
        File.remove();
        // For example "/d\n\n-x\n" splits into "/d", "", "-x" and "", and the last empty piece is
        // not an argument.
        Lines.removeLast(); // after the final newline
        return Lines;
    }

    QString Record;
};

TEST_F(LauncherTest, TargetIsOneLiteralArgumentAndParametersFollowIt) {
    // A legal file name full of shell syntax: if it ever passed through a shell, it would be split
    // or expanded and no longer arrive as one argument.
    const QString Nasty = Folder + QStringLiteral("/a; rm -rf x $(y) `z` 'q' \"w\" & b.txt");
    Touch(Nasty);
    Touch(Dir.path() + QStringLiteral("/-n.txt"));
    Touch(Folder + QStringLiteral("/b.txt"));
    const QString Cwd = Canonical(Dir.path());
    ASSERT_TRUE(QDir::setCurrent(Dir.path()));

    struct Case {
        QString Target, Parameters;
        QStringList ExpectedArguments;
        QString ExpectedCwd;
    };
    // Built after setCurrent, because one row reads currentPath(). In the URL row the quoted
    // parameter must arrive as the single argument "two words", with its quotes removed.
    const Case Cases[] = {
        {Nasty, QString(), {Nasty}, Canonical(Folder)},
        {QStringLiteral("https://example.com/x?a=1&b=2"),
         QStringLiteral("--flag \"two words\""),
         {QStringLiteral("https://example.com/x?a=1&b=2"), QStringLiteral("--flag"),
          QStringLiteral("two words")},
         Cwd},
        // A relative path is handed over whole, since the handler starts in its folder.
        {QStringLiteral("sub dir/b.txt"),
         QString(),
         {QDir::currentPath() + QStringLiteral("/sub dir/b.txt")},
         Canonical(Folder)},
        // A bare name is opened from the current folder; a leading "-" is not an option.
        {QStringLiteral("-n.txt"), QString(), {QStringLiteral("./-n.txt")}, Cwd},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Target.toStdString());
        ASSERT_TRUE(OpenWithShell(C.Target, C.Parameters));
        const QStringList Lines = TakeRecord();
        // Even without arguments a record holds the directory and the blank line, so fewer than
        // two lines means no record, and Lines[0] would be out of range.
        ASSERT_GE(Lines.size(), 2) << "the launcher never ran";
        EXPECT_EQ(Lines[0], C.ExpectedCwd);
        EXPECT_EQ(Lines.mid(2), C.ExpectedArguments);
    }
}

TEST_F(LauncherTest, FalseWhenTheLauncherCannotBeStarted) {
    // Replaces the script set in SetUp. The target is a URL, so no missing file can be the reason
    // for the false result.
    qputenv("FE_OPEN_COMMAND", (Dir.path() + QStringLiteral("/no-such-opener")).toUtf8());
    EXPECT_FALSE(OpenWithShell(QStringLiteral("https://example.com/"), QString()));
}

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin on construction. Offscreen
    // lets the widget tests run without a display, while a value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
