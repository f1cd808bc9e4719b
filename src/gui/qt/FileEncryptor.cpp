// The program: start the application, create the main window, run the event loop until the
// window is closed.
//
//   FileEncryptor [FILE...]   the files named are listed, as if dropped on the window (what a
//                             file manager's "Open with" passes).
//
// One window per user and display (HandOver.h): a start with files hands them to the window
// already open, which lists them and comes to the front, and ends; when none answers, it opens
// its own window, which then listens for later starts. A start without files always opens a
// window of its own (asking for one is what a start from the menu means); that window listens
// only when no other does.
#include "gui/qt/FileDropPan.h"
#include "gui/qt/HandOver.h"
#include "gui/qt/ProgramIcon.h"
#include "gui/qt/Unit_main.h"
#include "platform/PlatformProcess.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char* const SNoDisplay =
    "FileEncryptor: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is "
    "set).\n";
const char* const SUnreachable = "FileEncryptor: the display cannot be reached: ";
const char* const SNoPlugin =
    "FileEncryptor: Qt has no platform plugin for this display (the package qt6-qpa-plugins "
    "provides X11's, qt6-wayland Wayland's): ";
const char* const SNoPlatform = "FileEncryptor: the window system could not be opened: ";
const char* const SUseFecrypt =
    "FileEncryptor: start it from a desktop session, or use fecrypt on the command line.\n";

QtMessageHandler GDefaultHandler = nullptr;
// What Qt said while looking for a platform: why none could be opened. One display connection
// failed, or one plugin was missing, says more than Qt's closing "no Qt platform plugin could
// be initialized", which it gives in every case.
std::string GUnreachable;
std::string GPluginMissing;

// While the application object is made, a fatal message can only mean that no platform
// could be opened (Qt would abort with a core dump); say so plainly, by what Qt reported
// before it, and exit with 1.
void StartupMessage(QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
    const std::string Text = Message.toStdString();
    if (Type == QtFatalMsg) {
        std::string Said;
        if (!GPluginMissing.empty()) // the one a session asked for first, or the only one
            Said = SNoPlugin + GPluginMissing;
        else if (!GUnreachable.empty())
            Said = SUnreachable + GUnreachable;
        else
            Said = SNoPlatform + Text.substr(0, Text.find('\n'));
        std::fputs((Said + ".\n").c_str(), stderr);
        std::fputs(SUseFecrypt, stderr);
        std::_Exit(1);
    }
    if (Text.find("could not connect to display") != std::string::npos ||
        Text.find("Failed to create wl_display") != std::string::npos)
        GUnreachable = Text;
    else if (Text.find("Could not find the Qt platform plugin") != std::string::npos &&
             GPluginMissing.empty())
        GPluginMissing = Text;
    if (GDefaultHandler)
        GDefaultHandler(Type, Context, Message);
}

bool DisplayNamed() {
    for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* Value = std::getenv(Name);
        if (Value && *Value)
            return true;
    }
    return false;
}

// The files named after Qt has taken its own options, made absolute with the current folder;
// their bytes are kept as they are.
std::vector<std::string> NamedFiles(int Argc, char** Argv) {
    std::string Folder;
    if (char* Here = getcwd(nullptr, 0)) {
        Folder = Here;
        std::free(Here);
    }
    std::vector<std::string> Files;
    for (int I = 1; I < Argc; ++I) {
        std::string Path = Argv[I];
        if (Path.empty())
            continue;
        if (Path.front() != '/' && !Folder.empty())
            Path = Folder + (Folder.back() == '/' ? "" : "/") + Path;
        Files.push_back(Path);
    }
    return Files;
}

} // namespace

int main(int argc, char* argv[]) {
    // Before any password is typed: no core file, no memory for the user's other processes.
    fe::platform::KeepMemoryFromOthers();
    if (!DisplayNamed()) {
        std::fputs(SNoDisplay, stderr);
        std::fputs(SUseFecrypt, stderr);
        return 1;
    }
    GDefaultHandler = qInstallMessageHandler(StartupMessage);
    QApplication Application(argc, argv);
    qInstallMessageHandler(GDefaultHandler);

    const std::vector<std::string> Files = NamedFiles(argc, argv);
    const QString Socket = fe::HandOverSocketPath();
    if (!Files.empty()) {
        QStringList Paths;
        for (const std::string& File : Files)
            Paths << fe::PathFromBytes(QByteArray::fromStdString(File));
        if (fe::HandOverFiles(Socket, Paths))
            return 0;
    }

    QApplication::setWindowIcon(fe::ProgramIcon());
    fe::InstallChineseQtTexts();
    fe::TForm_main Form_main;
    Form_main.AppendPaths(Files);
    Form_main.ListenForHandOver(Socket);
    Form_main.show();
    return Application.exec();
}
