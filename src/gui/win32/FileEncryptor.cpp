// FileEncryptor.exe: the window. Files named on the command line (dropped on the program's
// icon, "Send To") are listed at start.
#include "CommandLine.h"
#include "Unit_main.h"
#include "WideText.h"

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <exception>

int WINAPI wWinMain(HINSTANCE /*Instance*/, HINSTANCE /*Previous*/, PWSTR /*CommandLine*/,
                    int Show) {
    INITCOMMONCONTROLSEX Controls{sizeof Controls,
                                  ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
    InitCommonControlsEx(&Controls);
    try {
        fe::win32::TForm_main Form_main;

        Form_main.AddFiles(fe::win32::CommandLineFiles(GetCommandLineW()));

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
        MessageBoxW(nullptr, fe::win32::Wide(Error.what()).c_str(), L"错误", MB_OK | MB_ICONERROR);
        return 1;
    }
}
