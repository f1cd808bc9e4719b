/*
 * Shows how far a batch has come and hands the user's wish to stop back to the run. The
 * constructor builds the window and disables the owner, Update refreshes the texts and the bar
 * from a progress report, and the destructor gives the owner back. Cancelling does not close the
 * window: it sets FCancelled and calls the callback, and the dialog stays until its object is
 * destroyed.
 */
#include "gui/win32/ProgressDialog.h"

#include "batch/BatchReport.h"
#include "gui/common/Texts.h"
#include "gui/win32/Dpi.h"
#include "gui/win32/WideText.h"
#include "gui/win32/WindowObject.h"

#include <commctrl.h>

#include <algorithm>

namespace fe::win32 {

namespace {

const wchar_t* const SClassName = L"TFileEncryptorProgress";
constexpr int CancelId = IDCANCEL;

// The part after the last separator: "C:\a\b.txt" gives "b.txt". A path without a separator comes
// back whole, one that ends in a separator gives an empty name.
std::wstring NamePartOf(const std::wstring& Path) {
    const std::size_t Last = Path.find_last_of(L"\\/:");
    return Last == std::wstring::npos ? Path : Path.substr(Last + 1);
}

} // namespace

std::wstring TProgressDialog::TextFor(TBatchDirection Direction, const TBatchProgress& Progress) {
    std::wstring Text =
        Wide(Direction == TBatchDirection::Encrypt ? gui::SEncrypting : gui::SDecrypting);
    Text += NamePartOf(Wide(Progress.File));
    // Index counts from 0, so the first of three files reads "(1 / 3)".
    Text += L"\r\n(" + std::to_wstring(Progress.Index + 1) + L" / " +
            std::to_wstring(Progress.Count) + L")";
    return Text;
}

TProgressDialog::TProgressDialog(HWND Owner, TBatchDirection Direction, int Dpi, HFONT Font,
                                 std::function<void()> Cancel)
    : FOwner(Owner), FDirection(Direction), FCancel(std::move(Cancel)) {
    // The window class outlives the dialog, so later dialogs in the process must not register it
    // again.
    static bool Registered = false;
    if (!Registered) {
        WNDCLASSEXW Class{};
        Class.cbSize = sizeof Class;
        Class.lpfnWndProc = &WindowProc;
        Class.hInstance = GetModuleHandleW(nullptr);
        Class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        Class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        Class.lpszClassName = SClassName;
        RegisterClassExW(&Class);
        Registered = true;
    }

    // No WS_VISIBLE: the window stays hidden until its controls are in place.
    const DWORD Style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    const DWORD ExStyle = WS_EX_DLGMODALFRAME;
    // 16 pixels taller than it was for the line of bytes and time left under the bar; the
    // button moved down with it, nothing else moved.
    RECT Frame{0, 0, Scale(420, Dpi), Scale(166, Dpi)};
    // Grows the client area to the outer frame. Left and top turn negative, hence the differences
    // below.
    AdjustWindowRectEx(&Frame, Style, FALSE, ExStyle);
    const int Width = Frame.right - Frame.left, Height = Frame.bottom - Frame.top;
    RECT OwnerRect{};
    GetWindowRect(Owner, &OwnerRect);
    // Centred on the owner: with an owner from 100 to 900 and a width of 440, Left is 280, which
    // leaves 180 on both sides.
    const int Left = (OwnerRect.left + OwnerRect.right - Width) / 2;
    const int Top = (OwnerRect.top + OwnerRect.bottom - Height) / 2;

    FHandle = CreateWindowExW(ExStyle, SClassName, Wide(gui::SCaption).c_str(), Style, Left, Top,
                              Width, Height, Owner, nullptr, GetModuleHandleW(nullptr), this);
    // Checked before the owner is disabled, so that a failure here does not leave it locked.
    if (!FHandle)
        RaiseWindowError("CreateWindowExW failed for the progress dialog");
    const HINSTANCE Instance = GetModuleHandleW(nullptr);
    FText = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
                            Scale(16, Dpi), Scale(12, Dpi), Scale(388, Dpi), Scale(40, Dpi),
                            FHandle, nullptr, Instance, nullptr);
    FBar = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, Scale(16, Dpi),
                           Scale(60, Dpi), Scale(330, Dpi), Scale(20, Dpi), FHandle, nullptr,
                           Instance, nullptr);
    FPercent = CreateWindowExW(0, L"STATIC", L"0%", WS_CHILD | WS_VISIBLE | SS_RIGHT,
                               Scale(350, Dpi), Scale(62, Dpi), Scale(54, Dpi), Scale(18, Dpi),
                               FHandle, nullptr, Instance, nullptr);
    FAmount = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
                              Scale(16, Dpi), Scale(86, Dpi), Scale(388, Dpi), Scale(18, Dpi),
                              FHandle, nullptr, Instance, nullptr);
    FCancelButton = CreateWindowExW(
        0, L"BUTTON", L"取消", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
        Scale(160, Dpi), Scale(114, Dpi), Scale(100, Dpi), Scale(32, Dpi), FHandle,
        reinterpret_cast<HMENU>(CancelId), Instance, nullptr);
    // With a range of 0 to 100, Update can pass the percentage as the position.
    SendMessageW(FBar, PBM_SETRANGE32, 0, 100);
    for (HWND Control : {FText, FPercent, FAmount, FCancelButton})
        SendMessageW(Control, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);

    // Disabled last, when the dialog that replaces it is complete.
    EnableWindow(FOwner, FALSE);
    ShowWindow(FHandle, SW_SHOW);
    SetFocus(FCancelButton);
}

TProgressDialog::~TProgressDialog() {
    // The owner first, so that it becomes the active window again when the dialog goes.
    EnableWindow(FOwner, TRUE);
    // An owned window is destroyed together with its owner, so the handle may be dead by now.
    if (IsWindow(FHandle)) {
        // Cuts the tie to this object first: the messages that DestroyWindow sends then get the
        // default handling.
        SetWindowLongPtrW(FHandle, GWLP_USERDATA, 0);
        DestroyWindow(FHandle);
    }
}

// A report that comes in after cancelling is dropped, or it would overwrite the cancelling text.
void TProgressDialog::Update(const TBatchProgress& Progress) {
    if (FCancelled)
        return;
    const int Percent = PercentDone(Progress);
    SetWindowTextW(FText, TextFor(FDirection, Progress).c_str());
    SendMessageW(FBar, PBM_SETPOS, static_cast<WPARAM>(Percent), 0);
    SetWindowTextW(FPercent, (std::to_wstring(Percent) + L"%").c_str());
    SetWindowTextW(FAmount, Wide(ProgressAmountLine(Progress)).c_str());
}

void TProgressDialog::Cancel() {
    if (FCancelled)
        return;
    // Set before the callback runs, so that a second click or a close during it does not ask
    // again.
    FCancelled = true;
    SetWindowTextW(FText, L"正在取消……");
    EnableWindow(FCancelButton, FALSE);
    if (FCancel)
        FCancel();
}

LRESULT CALLBACK TProgressDialog::WindowProc(HWND Window, UINT Message, WPARAM WParam,
                                             LPARAM LParam) {
    // The constructor's this arrives here. Messages sent before this one find a null pointer and
    // go to DefWindowProcW.
    if (Message == WM_NCCREATE) {
        const auto* Create = reinterpret_cast<const CREATESTRUCTW*>(LParam);
        SetWindowLongPtrW(Window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(Create->lpCreateParams));
    }
    auto* Dialog = reinterpret_cast<TProgressDialog*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
    if (Dialog) {
        switch (Message) {
        case WM_COMMAND:
            // IsDialogMessageW sends IDCANCEL for Escape too, so that key cancels like the button.
            if (LOWORD(WParam) == CancelId) {
                Dialog->Cancel();
                return 0;
            }
            break;
        // Answered here because DefWindowProcW would destroy the window while the run is still
        // stopping.
        case WM_CLOSE:
            Dialog->Cancel();
            return 0;
        default:
            break;
        }
    }
    return DefWindowProcW(Window, Message, WParam, LParam);
}

} // namespace fe::win32
