// FileEncryptor.exe: the window. Files named on the command line (dropped on the program's
// icon, "Send To") are listed at start.
//
// One window per user and session (HandOver.h): a start with files hands them to the window
// already open, which lists them and comes to the front, and ends; when none answers, it opens
// its own window, which then listens for later starts. The session's mutex is held throughout,
// so that starts at the same moment (Explorer makes one per selected file) queue and all but
// the first hand over. A start without files always opens a window of its own (asking for one
// is what a start from the menu means); that window listens only when no other does.
#include "gui/common/MainForm.h"
#include "gui/win32/CommandLine.h"
#include "gui/win32/HandOver.h"
#include "gui/win32/Unit_main.h"
#include "gui/win32/WideText.h"
#include "platform/PlatformProcess.h"
#include "stream/Exceptions.h"

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <exception>
#include <optional>

int WINAPI wWinMain(HINSTANCE /*Instance*/, HINSTANCE /*Previous*/, PWSTR /*CommandLine*/,
                    int Show) {
    // Before any password is typed: no crash dump, no memory for the user's other processes.
    fe::platform::KeepMemoryFromOthers();
    INITCOMMONCONTROLSEX Controls{sizeof Controls,
                                  ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
    InitCommonControlsEx(&Controls);
    try {
        const std::vector<std::wstring> Files = fe::win32::CommandLineFiles(GetCommandLineW());
        const std::wstring Pipe = fe::win32::HandOverPipeName();
        std::optional<fe::win32::THandOverLock> Lock;
        if (!Pipe.empty())
            Lock.emplace(fe::win32::HandOverMutexName());
        if (!Files.empty() && !Pipe.empty() && fe::win32::HandOverFiles(Pipe, Files))
            return 0;

        fe::win32::TForm_main Form_main;

        Form_main.AddFiles(Files);
        if (!Pipe.empty())
            Form_main.ListenForHandOver(Pipe);
        Lock.reset();

        ShowWindow(Form_main.Handle(), Show);
        UpdateWindow(Form_main.Handle());

        MSG Message;
        while (GetMessageW(&Message, nullptr, 0, 0) > 0) {
            if (Form_main.HandleDialogKeys(Message))
                continue;
            TranslateMessage(&Message);
            DispatchMessageW(&Message);
        }
        return static_cast<int>(Message.wParam);
    } catch (const std::exception& Error) {
        MessageBoxW(nullptr, fe::win32::Wide(fe::gui::ErrorText(Error)).c_str(), L"错误",
                    MB_OK | MB_ICONERROR);
        return 1;
    }
}
