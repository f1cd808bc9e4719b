// Notices and links.
//
// The notice is a plain QMessageBox run modally. An open request either starts the target
// itself, when it is an executable file, or hands it to the desktop's default handler through
// xdg-open. Either way the program is started directly (program + argument list, no shell), so
// a target or parameter holding blanks, quotes, ";" or "$(...)" arrives as literal text.
#include "gui/qt/ShellHelpers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <utility>

namespace fe {

namespace {

constexpr int MinimumNoticeWidth = 260;

std::function<void(const QString&)>& InfoMessageHook() {
    static std::function<void(const QString&)> Hook;
    return Hook;
}

using TOpenHook = std::function<bool(const QString&, const QString&, const QString&)>;

TOpenHook& OpenHook() {
    static TOpenHook Hook;
    return Hook;
}

// The program that opens a target with the desktop's default handler. FE_OPEN_COMMAND replaces
// it so that tests (and the end-to-end run under Xvfb) can record the request instead of
// starting a browser.
QString OpenProgram() {
    const QString Override = qEnvironmentVariable("FE_OPEN_COMMAND");
    return Override.isEmpty() ? QStringLiteral("xdg-open") : Override;
}

// Folder part of a local path: everything up to and including its last "/", empty when there
// is none.
QString FolderPart(const QString& Path) {
    const qsizetype Slash = Path.lastIndexOf(QLatin1Char('/'));
    return Slash < 0 ? QString() : Path.left(Slash + 1);
}

// A URI scheme as RFC 3986 section 3.1 writes it, followed by ":". Two characters at least, so
// that a local name such as "c:notes" is not mistaken for an address.
bool HasUrlScheme(const QString& Target) {
    static const QRegularExpression Scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    return Scheme.match(Target).hasMatch();
}

// A file that is started itself rather than handed to the desktop: one that execve(2) can run,
// an ELF image or a script with a "#!" line, with the execute permission. The permission alone
// does not make a program: on file systems without Unix permissions (FAT, some network shares)
// every file carries it, documents too. A file that cannot be read is judged by the permission.
bool IsProgramFile(const QFileInfo& Info) {
    if (!Info.isFile() || !Info.isExecutable())
        return false;
    QFile File(Info.filePath());
    if (!File.open(QIODevice::ReadOnly))
        return true;
    const QByteArray Head = File.read(4);
    return Head == "\177ELF" || Head.startsWith("#!");
}

} // namespace

void SetInfoMessageHook(std::function<void(const QString& Text)> Hook) {
    InfoMessageHook() = std::move(Hook);
}

void SetOpenWithShellHook(std::function<bool(const QString& Target, const QString& Parameters,
                                             const QString& WorkingDirectory)>
                              Hook) {
    OpenHook() = std::move(Hook);
}

void ShowInfoMessage(const QString& Text) {
    if (InfoMessageHook()) {
        InfoMessageHook()(Text);
        return;
    }
    QMessageBox Box(QMessageBox::Information, QStringLiteral("提示"), Text, QMessageBox::Ok,
                    QApplication::activeWindow());
    // A short notice makes a narrow box, whose title a window manager's title bar (with its
    // buttons) would cut; a spacer under the contents keeps the box wide enough.
    if (auto* Grid = qobject_cast<QGridLayout*>(Box.layout()))
        Grid->addItem(
            new QSpacerItem(MinimumNoticeWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
            Grid->rowCount(), 0, 1, Grid->columnCount());
    Box.exec();
}

bool OpenWithShell(const QString& Target, const QString& Parameters) {
    if (Target.isEmpty())
        return false;

    // Sort the target into a local file (a path, or a file: URL) and any other address. An
    // existing file wins over the look of a scheme, since "notes:2024.txt" is a legal name here.
    QString LocalPath;
    if (QFileInfo::exists(Target)) {
        LocalPath = Target;
    } else if (Target.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        LocalPath = QUrl(Target).toLocalFile();
        if (LocalPath.isEmpty() || !QFileInfo::exists(LocalPath))
            return false;
    } else if (!HasUrlScheme(Target)) {
        return false; // looks like a path, and nothing is there
    }

    QString WorkingDirectory;
    QString Argument = Target;
    if (!LocalPath.isEmpty()) {
        const QString Folder = FolderPart(LocalPath);
        if (!Folder.isEmpty()) {
            WorkingDirectory = QDir(Folder).absolutePath();
            if (!WorkingDirectory.endsWith(QLatin1Char('/')))
                WorkingDirectory += QLatin1Char('/');
            // With the working directory moved into the target's folder, a relative target
            // with a folder part would be looked up there a second time; give the full path.
            if (Target == LocalPath && QFileInfo(Target).isRelative())
                Argument = QFileInfo(Target).absoluteFilePath();
        }
        // xdg-open would take a bare name starting with "-" for one of its options.
        if (Argument.startsWith(QLatin1Char('-')))
            Argument.prepend(QLatin1String("./"));
    }

    // Parameters are split as a command line is, on blanks outside double quotes; nothing in
    // them is expanded or interpreted.
    const QStringList Arguments = QProcess::splitCommand(Parameters);
    const QFileInfo Local(LocalPath);
    const bool IsProgram = !LocalPath.isEmpty() && IsProgramFile(Local);
    // xdg-open takes the target and nothing else: parameters meant for a document's handler
    // cannot be delivered, so the request is refused here rather than started and lost.
    if (!IsProgram && !Arguments.isEmpty())
        return false;

    if (OpenHook())
        return OpenHook()(Target, Parameters, WorkingDirectory);

    if (IsProgram)
        return QProcess::startDetached(Local.absoluteFilePath(), Arguments, WorkingDirectory);
    return QProcess::startDetached(OpenProgram(), QStringList{Argument}, WorkingDirectory);
}

} // namespace fe
