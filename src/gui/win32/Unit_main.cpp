/*
 * Builds the main window and connects its Win32 controls to FForm, which decides what a click or a
 * change means. Input goes from Dispatch to FForm, and FForm acts on the window through methods
 * such as ShowAppended, LockControls and ShowProgress, with UTF-8 paths on its side and UTF-16 in
 * the controls. Wake and the hand-over server just post messages, so their work is done in the
 * window's own thread. LayOut needs all controls to exist and runs again when the DPI changes. At
 * the end the hand-over server goes first, then the run, the window and the fonts.
 */
#include "gui/win32/Unit_main.h"

#include "gui/win32/WindowObject.h"

#include "gui/common/Placement.h"
#include "gui/common/Texts.h"
#include "gui/win32/ConfirmDialog.h"
#include "gui/win32/Dpi.h"
#include "gui/win32/KeysDialog.h"
#include "gui/win32/LinkLabel.h"
#include "gui/win32/OpenDialog.h"
#include "gui/win32/PathList.h"
#include "gui/win32/ShellHelpers.h"
#include "gui/win32/WideText.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>

#ifndef WM_DPICHANGED
// Headers set for a Windows target that predates the message do not define it.
#define WM_DPICHANGED 0x02E0
#endif

namespace fe::win32 {

namespace {

using namespace gui;

const wchar_t* const SClassName = L"TForm_main";
// Numbers from WM_APP up are free for an application's own messages; those from WM_USER may
// already belong to a control class.
constexpr UINT WM_RUNWAKE = WM_APP + 1;
// LParam: a std::vector<std::wstring>* of handed-over files, allocated by the pipe's thread and
// deleted here.
constexpr UINT WM_HANDEDOVER = WM_APP + 2;
constexpr UINT_PTR ControlSubclassId = 0x464D3031; // "FM01"

// Without WS_MAXIMIZEBOX the window can be sized by its edges but has no working maximise button.
// WS_CLIPCHILDREN keeps the window's background from being painted over the panel, which would
// flicker.
constexpr DWORD MainStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME | WS_CLIPCHILDREN;
// The controls are children of the drop panel, not of the window itself. This style lets Tab
// handling search inside child windows.
constexpr DWORD MainExStyle = WS_EX_CONTROLPARENT;

// The high bit of a key's state means "down", which makes the returned SHORT negative. The state
// is that at the time of the message being handled, not of this instant.
bool ModifierDown() {
    return GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_MENU) < 0;
}

} // namespace

TForm_main::TForm_main() : TForm_main(TOptions{}) {}

// The DPI can be asked only of an existing window, so the window is created with unscaled sizes
// and corrected afterwards. Centring comes last because it needs the final outer size. The window
// is still hidden when the constructor returns.
TForm_main::TForm_main(const TOptions& Options)
    : FOptions(Options), FForm(*this, Options.ProgressDelay) {
    static bool Registered = false;
    if (!Registered) {
        WNDCLASSEXW Class{};
        Class.cbSize = sizeof Class;
        Class.lpfnWndProc = &WindowProc;
        Class.hInstance = GetModuleHandleW(nullptr);
        Class.hIcon = LoadIconW(Class.hInstance, MAKEINTRESOURCEW(1));
        Class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        Class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        Class.lpszClassName = SClassName;
        if (!RegisterClassExW(&Class))
            RaiseWindowError("RegisterClassExW failed for the main window");
        // Set after the check, so that a failed registration is tried again by the next window.
        Registered = true;
    }
    // The last argument carries this to WindowProc, which needs it to find the object for the
    // window's messages.
    FHandle = CreateWindowExW(MainExStyle, SClassName, Wide(SCaption).c_str(), MainStyle,
                              CW_USEDEFAULT, CW_USEDEFAULT, ClientWidth, ClientHeight, nullptr,
                              nullptr, GetModuleHandleW(nullptr), this);
    if (!FHandle)
        RaiseWindowError("CreateWindowExW failed for the main window");
    FDpi = DpiOf(FHandle);
    SetClientSize(Scale(ClientWidth, FDpi), Scale(ClientHeight, FDpi), nullptr);
    CreateControls();
    CentreOnDesktop();
}

// Works both for a window that is still open and for one the user has closed: in the second case
// WM_NCDESTROY has already set FHandle to null. DestroyWindow below runs WM_DESTROY, so
// FForm.Shutdown is called twice on that way and must stand it.
TForm_main::~TForm_main() {
    FHandOver.reset(); // no more files posted to a window that is going
    // The run's last calls need the controls: let it end before anything goes.
    FForm.Shutdown();
    FProgress.reset();
    if (FHandle && IsWindow(FHandle)) {
        // WM_DESTROY would otherwise post a quit message, ending the message loop just because
        // this object goes.
        FOptions.QuitOnClose = false;
        DestroyWindow(FHandle);
    }
    AIFileDropPan1.reset();
    FreeFonts();
}

// The controls get no size or font here; LayOut sets both at the end. As their parent is the drop
// panel, their WM_COMMAND and WM_DRAWITEM go to the panel first and reach Dispatch only when it
// passes them on.
void TForm_main::CreateControls() {
    AIFileDropPan1 = std::make_unique<TAIFileDropPan>(FHandle);
    AIFileDropPan1->SetOnDragFile(
        [this](TAIFileDropPan* Sender, const std::vector<std::wstring>& FileList) {
            AIFileDropPan1DragFile(Sender, FileList);
        });
    const HWND Pan = AIFileDropPan1->Handle();
    const HINSTANCE Instance = GetModuleHandleW(nullptr);
    // No control gets an identifier: Dispatch tells them apart by their handles.
    const auto Make = [&](DWORD ExStyle, const wchar_t* Class, const std::wstring& Text,
                          DWORD Style) {
        const HWND Control =
            CreateWindowExW(ExStyle, Class, Text.c_str(), WS_CHILD | WS_VISIBLE | Style, 0, 0, 0, 0,
                            Pan, nullptr, Instance, nullptr);
        if (!Control)
            RaiseWindowError("CreateWindowExW failed for a control");
        return Control;
    };

    // Created in the order of the Tab chain: the list, the three buttons, the password and
    // the two check boxes; then the labels, which take no focus.
    // The list draws its entries itself (DrawListItem): a long path shows its end.
    ListBox1 = Make(WS_EX_CLIENTEDGE, L"LISTBOX", L"",
                    WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT |
                        LBS_OWNERDRAWFIXED | LBS_HASSTRINGS);
    Button1 = Make(0, L"BUTTON", Wide(SButton1), WS_TABSTOP | BS_PUSHBUTTON);
    Button2 = Make(0, L"BUTTON", Wide(SButton2), WS_TABSTOP | BS_PUSHBUTTON);
    Button3 = Make(0, L"BUTTON", Wide(SButton3), WS_TABSTOP | BS_PUSHBUTTON);
    Edit1 = Make(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL);
    // Fixes the character shown for the password, whatever the control would choose by itself.
    SendMessageW(Edit1, EM_SETPASSWORDCHAR, L'*', 0);
    CheckBox1 = Make(0, L"BUTTON", Wide(SCheckBox1), WS_TABSTOP | BS_AUTOCHECKBOX);
    CheckBox2 = Make(0, L"BUTTON", Wide(SCheckBox2), WS_TABSTOP | BS_AUTOCHECKBOX);
    // "密钥…": after "age 格式" in the Tab chain.
    Button4 = Make(0, L"BUTTON", Wide(SButton4), WS_TABSTOP | BS_PUSHBUTTON);
    Label1 = Make(0, L"STATIC", Wide(SLabel1), SS_LEFT | SS_NOPREFIX);
    // The warning draws itself (DrawBoldLabel): bold also where 宋体's stand-in is a light face.
    Label4 = Make(0, L"STATIC", Wide(SLabel4), SS_OWNERDRAW | SS_NOPREFIX);
    // The password's strength, and what the old format takes of it (the form decides it),
    // grey in the free strip between the password's row and the buttons.
    Label5 = Make(0, L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS);
    // The links draw themselves (DrawLink): their underline must stay inside the label.
    Label2 = Make(0, L"STATIC", Wide(SLabel2), SS_OWNERDRAW | SS_NOTIFY);
    // SS_NOTIFY on both links makes them send STN_CLICKED. Without it a static is also transparent
    // to the mouse, and WM_SETCURSOR would not name the link.
    Label3 = Make(0, L"STATIC", Wide(SLabel3), SS_OWNERDRAW | SS_NOTIFY);

    // Delete on the list; Enter on the buttons.
    for (HWND Control : {ListBox1, Button1, Button2, Button3, Button4})
        SetWindowSubclass(Control, &ControlProc, ControlSubclassId,
                          reinterpret_cast<DWORD_PTR>(this));

    // The whole path of the entry under the mouse, however long.
    FToolTip =
        CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                        WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, FHandle, nullptr, Instance, nullptr);
    // The window works without tooltips, so a failure here is no error; later uses test FToolTip
    // again.
    if (FToolTip) {
        TTTOOLINFOW Tool{};
        Tool.cbSize = sizeof Tool;
        // TTF_IDISHWND makes uId a control's handle and the whole control the tool's area.
        // TTF_SUBCLASS lets the tooltip watch that control's mouse messages by itself. The same
        // structure then serves for the other tools, with another uId and text.
        Tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        Tool.hwnd = Pan;
        Tool.uId = reinterpret_cast<UINT_PTR>(ListBox1);
        // A tool with an empty text shows nothing. TrackToolTip fills it in when the mouse is over
        // an entry.
        Tool.lpszText = const_cast<wchar_t*>(L"");
        SendMessageW(FToolTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&Tool));
        // What "age 格式" gives (the tooltip keeps its own copy of the text).
        const std::wstring Hint = Wide(SCheckBox2Hint);
        Tool.uId = reinterpret_cast<UINT_PTR>(CheckBox2);
        Tool.lpszText = const_cast<wchar_t*>(Hint.c_str());
        SendMessageW(FToolTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&Tool));
        // What a public key is for.
        const std::wstring KeysHint = Wide(SButton4Hint);
        Tool.uId = reinterpret_cast<UINT_PTR>(Button4);
        Tool.lpszText = const_cast<wchar_t*>(KeysHint.c_str());
        SendMessageW(FToolTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&Tool));
        // The password advice at length, once a password is typed (ShowPasswordAdvice).
        Tool.uId = reinterpret_cast<UINT_PTR>(Edit1);
        Tool.lpszText = const_cast<wchar_t*>(L"");
        SendMessageW(FToolTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&Tool));
    }
    // Last, since it places every control and gives the tooltip its font and width.
    LayOut(FDpi);
}

// Frees whatever the members still hold. LayOut sets them to null beforehand because its old fonts
// are still in use by the controls.
void TForm_main::MakeFonts(int Dpi) {
    FreeFonts();
    FFont = MakeFont(Dpi, false, false);
    FBoldFont = MakeFont(Dpi, true, false);
    FLinkFont = MakeFont(Dpi, false, true);
    FSmallFont = MakeFont(Dpi, false, false, SmallFontPixels);
}

// The members are set to null after deletion, so a second call deletes nothing twice.
void TForm_main::FreeFonts() {
    for (HFONT* Font : {&FFont, &FBoldFont, &FLinkFont, &FSmallFont}) {
        if (*Font)
            DeleteObject(*Font);
        *Font = nullptr;
    }
}

// Places and fonts for a DPI: every size of the layout scaled from 96 DPI.
void TForm_main::LayOut(int Dpi) {
    // The old fonts are moved out of the members, where MakeFonts would delete them. They must
    // live until the controls have received the new ones by WM_SETFONT, since a control keeps the
    // handle, not a copy.
    const HFONT OldFonts[] = {FFont, FBoldFont, FLinkFont, FSmallFont};
    FFont = FBoldFont = FLinkFont = FSmallFont = nullptr;
    // Set before the rest: SetListItemHeight and the drawing of entries scale by it.
    FDpi = Dpi;
    MakeFonts(Dpi);
    // Places are given for 96 DPI: at 144 DPI a control 100 wide becomes 150 wide.
    const auto Place = [Dpi](HWND Control, const TPlace& P, HFONT Font) {
        SetWindowPos(Control, nullptr, Scale(P.Left, Dpi), Scale(P.Top, Dpi), Scale(P.Width, Dpi),
                     Scale(P.Height, Dpi), SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(Control, WM_SETFONT, reinterpret_cast<WPARAM>(Font), TRUE);
    };
    SendMessageW(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(FFont), FALSE);
    SendMessageW(AIFileDropPan1->Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(FFont), FALSE);
    Place(ListBox1, ListBox1Place, FFont);
    Place(Label1, Label1Place, FFont);
    Place(Edit1, Edit1Place, FFont);
    Place(CheckBox1, CheckBox1Place, FFont);
    Place(CheckBox2, CheckBox2Place, FFont);
    Place(Button1, Button1Place, FFont);
    Place(Button2, Button2Place, FFont);
    Place(Button3, Button3Place, FFont);
    Place(Button4, Button4Place, FFont);
    Place(Label4, Label4Place, FBoldFont);
    Place(Label5, Label5Place, FSmallFont);
    Place(Label2, Label2Place, FLinkFont);
    Place(Label3, Label3Place, FLinkFont);
    // No control uses these fonts any more.
    for (HFONT Font : OldFonts)
        if (Font)
            DeleteObject(Font);
    // Needs the new FFont and FDpi, so it cannot come earlier.
    SetListItemHeight();
    if (FToolTip) {
        SendMessageW(FToolTip, WM_SETFONT, reinterpret_cast<WPARAM>(FFont), FALSE);
        // A maximum width makes the tooltip wrap long texts and obey line breaks; without one it
        // shows a single line.
        SendMessageW(FToolTip, TTM_SETMAXTIPWIDTH, 0, Scale(ClientWidth, Dpi));
    }
    InvalidateRect(ListBox1, nullptr, TRUE);
}

// An owner-drawn list does not size its entries from its font: one line of the font, with a
// pixel of room above and below.
void TForm_main::SetListItemHeight() {
    // A DC from GetDC does not carry the control's font, so FFont has to be selected before
    // measuring. The old object goes back in before the DC is released.
    const HDC Dc = GetDC(ListBox1);
    const HGDIOBJ Old = SelectObject(Dc, FFont);
    TEXTMETRICW Metrics{};
    GetTextMetricsW(Dc, &Metrics);
    SelectObject(Dc, Old);
    ReleaseDC(ListBox1, Dc);
    // With a font 15 pixels high at 96 DPI this is max(15, 16) + 2 = 18, the same height
    // WM_MEASUREITEM gives at first.
    const int Height = std::max<int>(Metrics.tmHeight, Scale(16, FDpi)) + Scale(2, FDpi);
    // In a list with entries of one fixed height, index 0 sets the height of them all.
    SendMessageW(ListBox1, LB_SETITEMHEIGHT, 0, MAKELPARAM(Height, 0));
}

// Works out the shortened path for the list's present width. The client area leaves out the scroll
// bar, so the text gets shorter when one appears. The 2 pixels taken off at both sides must match
// the margins in DrawListItem, or the end of the path would be cut off there: a client width of
// 300 leaves 296 at 96 DPI.
std::wstring TForm_main::ShownText(int Index) const {
    const std::wstring Text = ListItemText(ListBox1, Index);
    RECT Client{};
    GetClientRect(ListBox1, &Client);
    const HDC Dc = GetDC(ListBox1);
    const HGDIOBJ Old = SelectObject(Dc, FFont);
    std::wstring Shown = ElideLeft(Dc, Text, Client.right - 2 * Scale(2, FDpi));
    SelectObject(Dc, Old);
    ReleaseDC(ListBox1, Dc);
    return Shown;
}

void TForm_main::DrawListItem(const DRAWITEMSTRUCT& Item) {
    const HDC Dc = Item.hDC;
    RECT Rect = Item.rcItem;
    // An empty list that has the focus asks for item -1: there is no text then, just the focus
    // rectangle.
    if (Item.itemID != static_cast<UINT>(-1)) {
        const bool Selected = (Item.itemState & ODS_SELECTED) != 0;
        const bool Disabled = (Item.itemState & ODS_DISABLED) != 0;
        // The whole row is filled first, which removes the old text and the old focus rectangle.
        FillRect(Dc, &Rect, GetSysColorBrush(Selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
        SetBkMode(Dc, TRANSPARENT);
        SetTextColor(Dc, GetSysColor(Disabled   ? COLOR_GRAYTEXT
                                     : Selected ? COLOR_HIGHLIGHTTEXT
                                                : COLOR_WINDOWTEXT));
        const std::wstring Text = ShownText(static_cast<int>(Item.itemID));
        const HGDIOBJ Old = SelectObject(Dc, FFont);
        RECT TextRect = Rect;
        TextRect.left += Scale(2, FDpi);
        TextRect.right -= Scale(2, FDpi);
        // DT_NOPREFIX keeps an "&" in a file name from turning into an underline.
        DrawTextW(Dc, Text.c_str(), static_cast<int>(Text.size()), &TextRect,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(Dc, Old);
    }
    if (Item.itemState & ODS_FOCUS)
        DrawFocusRect(Dc, &Rect);
}

// Shows a new entry: the list scrolls only as far as needed.
void TForm_main::ScrollToEntry(int Index) {
    // Moves the top entry by the least that brings Index into view. With a client height of 180
    // and rows of 18, ten rows are visible; for entry 12 with entry 0 on top, the new top is 12 -
    // 10 + 1 = 3, so that 12 is the last full row.
    RECT Client{};
    GetClientRect(ListBox1, &Client);
    const auto ItemHeight = static_cast<int>(SendMessageW(ListBox1, LB_GETITEMHEIGHT, 0, 0));
    // The division drops a row that is partly visible. At least one row is assumed, also for a
    // list lower than one entry.
    const int Visible =
        std::max(1, ItemHeight > 0 ? static_cast<int>(Client.bottom) / ItemHeight : 1);
    const auto Top = static_cast<int>(SendMessageW(ListBox1, LB_GETTOPINDEX, 0, 0));
    if (Index < Top)
        SendMessageW(ListBox1, LB_SETTOPINDEX, static_cast<WPARAM>(Index), 0);
    else if (Index >= Top + Visible)
        SendMessageW(ListBox1, LB_SETTOPINDEX, static_cast<WPARAM>(Index - Visible + 1), 0);
}

// Delete or Backspace on the list: an entry that can never succeed (a folder, a file that is
// gone) would otherwise stop every run at itself. The next entry is selected then.
void TForm_main::RemoveSelectedEntry() {
    // Nothing changes when no entry is selected or when FForm does not remove it.
    const auto Selected = SendMessageW(ListBox1, LB_GETCURSEL, 0, 0);
    if (Selected == LB_ERR || !FForm.RemoveEntry(static_cast<int>(Selected)))
        return;
    // Counted after the removal, when Selected already means the following entry. After the last
    // of three is removed, min(2, 2 - 1) selects entry 1, the new last one. An empty list gets no
    // selection.
    const auto Count = SendMessageW(ListBox1, LB_GETCOUNT, 0, 0);
    if (Count > 0)
        SendMessageW(ListBox1, LB_SETCURSEL, static_cast<WPARAM>(std::min(Selected, Count - 1)), 0);
}

// The answer holds the entry in its low word and a mark in its high word for a point outside; that
// case becomes -1. Mouse moves come in quick succession, so the tooltip is touched only when the
// entry differs from the last one.
void TForm_main::TrackToolTip(LPARAM Point) {
    const auto Hit = SendMessageW(ListBox1, LB_ITEMFROMPOINT, 0, Point);
    const int Item = HIWORD(Hit) ? -1 : static_cast<int>(LOWORD(Hit));
    if (Item != FToolTipItem)
        SetToolTipItem(Item);
}

// The text is kept in a member because UpdateToolTip hands its buffer to the tooltip.
void TForm_main::SetToolTipItem(int Item) {
    FToolTipItem = Item;
    FToolTipText = Item < 0 ? std::wstring() : ListItemText(ListBox1, Item);
    UpdateToolTip(ListBox1, FToolTipText);
}

// Text must outlive the tool: the tooltip control keeps the pointer.
void TForm_main::UpdateToolTip(HWND Control, std::wstring& Text) {
    if (!FToolTip)
        return;
    // The tooltip finds the tool by hwnd and uId together, so they must be the same pair as in
    // CreateControls: the panel and the control.
    TTTOOLINFOW Tool{};
    Tool.cbSize = sizeof Tool;
    Tool.hwnd = AIFileDropPan1->Handle();
    Tool.uId = reinterpret_cast<UINT_PTR>(Control);
    Tool.lpszText = Text.data();
    SendMessageW(FToolTip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&Tool));
}

// The entries moved: the next mouse move sets the text again.
void TForm_main::ResetToolTip() {
    // The -1 makes TrackToolTip see a change even when the mouse stays on the same index, which
    // may now hold another path.
    SetToolTipItem(-1);
}

// Sizes the window so that its client area is Width x Height: the frame worked out for the
// window's DPI, then corrected by what the window system actually made of it (the frame of a
// window can keep the metrics of another DPI for a while). At Place's top-left when given.
void TForm_main::SetClientSize(int Width, int Height, const RECT* Place) {
    const SIZE Frame = FrameSizeFor(Width, Height, FDpi, MainStyle, MainExStyle);
    // Without Place the position is not to change: SWP_NOMOVE makes the call ignore the zeros in
    // Left and Top.
    const UINT Flags = SWP_NOZORDER | SWP_NOACTIVATE | (Place ? 0 : SWP_NOMOVE);
    const int Left = Place ? Place->left : 0, Top = Place ? Place->top : 0;
    SetWindowPos(FHandle, nullptr, Left, Top, Frame.cx, Frame.cy, Flags);
    RECT Client{};
    GetClientRect(FHandle, &Client);
    // The difference is added to the first size: if 600 was wanted and the client area came out
    // 596 wide, the window is made 4 pixels wider.
    if (Client.right != Width || Client.bottom != Height)
        SetWindowPos(FHandle, nullptr, Left, Top, Frame.cx + Width - Client.right,
                     Frame.cy + Height - Client.bottom, Flags);
}

// poDesktopCenter: the whole window, frame included, in the middle of the primary monitor's
// work area.
void TForm_main::CentreOnDesktop() {
    // The point (0, 0) lies on the primary monitor by definition.
    const HMONITOR Monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO Info{};
    Info.cbSize = sizeof Info;
    // The full screen serves as the area if the monitor's work area cannot be read.
    RECT Area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (GetMonitorInfoW(Monitor, &Info))
        Area = Info.rcWork;
    RECT Window{};
    GetWindowRect(FHandle, &Window);
    const int Width = Window.right - Window.left, Height = Window.bottom - Window.top;
    // On a work area from 0 to 1920, a window 620 wide starts at 650. The sizes passed are 0
    // because SWP_NOSIZE ignores them.
    SetWindowPos(FHandle, nullptr, (Area.left + Area.right - Width) / 2,
                 (Area.top + Area.bottom - Height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Gives the full paths, not the shortened ones on screen: the list stores its strings
// (LBS_HASSTRINGS), and the shortening happens at drawing.
std::vector<std::wstring> TForm_main::Files() const {
    std::vector<std::wstring> Result;
    const auto Count = static_cast<int>(SendMessageW(ListBox1, LB_GETCOUNT, 0, 0));
    for (int I = 0; I < Count; ++I) {
        const auto Length = SendMessageW(ListBox1, LB_GETTEXTLEN, static_cast<WPARAM>(I), 0);
        // LB_GETTEXT also writes a NUL, which the reported length leaves out. The string is then
        // cut to the characters copied.
        std::wstring Item(static_cast<std::size_t>(Length) + 1, L'\0');
        const auto Copied = SendMessageW(ListBox1, LB_GETTEXT, static_cast<WPARAM>(I),
                                         reinterpret_cast<LPARAM>(Item.data()));
        Item.resize(Copied > 0 ? static_cast<std::size_t>(Copied) : 0);
        Result.push_back(std::move(Item));
    }
    return Result;
}

// Does not touch the list itself. Entries are added to it in ShowAppended, when FForm calls that.
void TForm_main::AddFiles(const std::vector<std::wstring>& Paths) {
    std::vector<std::string> Utf8Paths;
    Utf8Paths.reserve(Paths.size());
    for (const std::wstring& Path : Paths)
        Utf8Paths.push_back(Utf8(Path));
    FForm.AddFiles(Utf8Paths);
}

// Returns false when the pipe cannot be listened on; an earlier server then stays in place, as
// FHandOver is replaced after success.
bool TForm_main::ListenForHandOver(const std::wstring& Pipe) {
    auto Server = std::make_unique<THandOverServer>();
    const HWND Window = FHandle;
    // Runs on the pipe's thread, so it captures the window handle and does nothing but post. The
    // list belongs to the message once it is posted, and WM_HANDEDOVER deletes it; if posting
    // fails, it is deleted here.
    if (!Server->Listen(Pipe, [Window](std::vector<std::wstring> Files) {
            auto* Posted = new std::vector<std::wstring>(std::move(Files));
            if (!PostMessageW(Window, WM_HANDEDOVER, 0, reinterpret_cast<LPARAM>(Posted)))
                delete Posted;
        }))
        return false;
    FHandOver = std::move(Server);
    return true;
}

// The click methods pass the event on and change no control themselves; what follows is up to
// FForm.
void TForm_main::Button1Click(HWND /*Sender*/) {
    FForm.AddFilesClicked();
}

void TForm_main::AIFileDropPan1DragFile(TAIFileDropPan* /*Sender*/,
                                        const std::vector<std::wstring>& FileList) {
    AddFiles(FileList);
}

void TForm_main::Button2Click(HWND /*Sender*/) {
    FForm.EncryptClicked();
}

void TForm_main::Button3Click(HWND /*Sender*/) {
    FForm.DecryptClicked();
}

void TForm_main::Button4Click(HWND /*Sender*/) {
    FForm.KeysClicked();
}

void TForm_main::Label2Click(HWND /*Sender*/) {
    FForm.DownloadLinkClicked();
}

void TForm_main::Label3Click(HWND /*Sender*/) {
    FForm.ContactLinkClicked();
}

// FErrorDisplay, when set, replaces the box and receives the file and the message apart and
// unchanged.
void TForm_main::ShowErrorBox(const std::wstring& File, const std::wstring& Message) {
    if (FErrorDisplay) {
        FErrorDisplay(File, Message);
        return;
    }
    // The message's own lines (the reason a folder must be writable, say) as the box's lines.
    std::wstring Text = File.empty() ? std::wstring() : File + L"\r\n";
    // Puts a "\r" before a "\n" that has none: "a\nb" becomes "a\r\nb", while "a\r\nb" stays as it
    // is.
    for (std::size_t I = 0; I < Message.size(); ++I) {
        if (Message[I] == L'\n' && (I == 0 || Message[I - 1] != L'\r'))
            Text += L'\r';
        Text += Message[I];
    }
    MessageBoxW(FHandle, Text.c_str(), Wide(SErrorCaption).c_str(), MB_OK | MB_ICONERROR);
}

// --- What the run sees of the window ---

void TForm_main::ShowAppended(const std::string& Path) {
    // The list is not sorted, so LB_ADDSTRING puts the entry at the end and the indices follow the
    // order of adding. A negative result is an error, and there is nothing to scroll to.
    const std::wstring Item = Wide(Path);
    const auto Index =
        SendMessageW(ListBox1, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Item.c_str()));
    if (Index >= 0)
        ScrollToEntry(static_cast<int>(Index));
}

// Deletes at the same index each time because the later entries move up: Index 1 and Count 2 on A,
// B, C, D leave A, D.
void TForm_main::ShowRemoved(int Index, int Count) {
    for (int I = 0; I < Count; ++I)
        SendMessageW(ListBox1, LB_DELETESTRING, static_cast<WPARAM>(Index), 0);
    ResetToolTip();
}

void TForm_main::ShowCleared() {
    SendMessageW(ListBox1, LB_RESETCONTENT, 0, 0);
    ResetToolTip();
}

std::u16string TForm_main::PasswordText() {
    return U16(WindowText(Edit1));
}

bool TForm_main::OverwriteChecked() {
    return SendMessageW(CheckBox1, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool TForm_main::AgeFormatChecked() {
    return SendMessageW(CheckBox2, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TForm_main::FocusPassword() {
    SetFocus(Edit1);
}

// An empty Detail leaves the password box without a tooltip. The text is built in FAdviceTip, not
// in a local, since it must live on after this call.
void TForm_main::ShowPasswordAdvice(const std::string& Line, const std::string& Detail) {
    SetWindowTextW(Label5, Wide(Line).c_str());
    FAdviceTip.clear();
    for (const wchar_t C : Wide(Detail)) // a tooltip breaks its lines at "\r\n"
        FAdviceTip += C == L'\n' ? std::wstring(L"\r\n") : std::wstring(1, C);
    UpdateToolTip(Edit1, FAdviceTip);
}

// FOpenDialog, when set, stands in for the dialog and does not learn the folder. An empty result
// means that nothing was chosen.
std::vector<std::string> TForm_main::ChooseFiles(const std::string& Folder) {
    std::vector<std::string> Paths;
    for (const std::wstring& Path :
         FOpenDialog ? FOpenDialog(FHandle) : RunOpenDialog(FHandle, Wide(Folder)))
        Paths.push_back(Utf8(Path));
    return Paths;
}

// No value means the dialog was cancelled, which differs from an empty password being entered. The
// win32:: is needed, because the bare name would find this method itself; ShowKeysDialog does the
// same.
std::optional<std::u16string> TForm_main::AskPasswordAgain() {
    const std::optional<std::wstring> Again = FConfirmPassword
                                                  ? FConfirmPassword(FHandle)
                                                  : win32::AskPasswordAgain(FHandle, FDpi, FFont);
    if (!Again)
        return std::nullopt;
    return U16(*Again);
}

// Any answer but Yes counts as no, a box that could not be shown included.
bool TForm_main::AskYesNo(const std::string& Question) {
    if (FQuestion)
        return FQuestion(Wide(Question));
    return MessageBoxW(FHandle, Wide(Question).c_str(), L"提示", MB_YESNO | MB_ICONQUESTION) ==
           IDYES;
}

void TForm_main::ShowNotice(const std::string& Text) {
    ShowInfoMessage(Wide(Text));
}

void TForm_main::ShowError(const std::string& File, const std::string& Message) {
    ShowErrorBox(Wide(File), Wide(Message));
}

void TForm_main::OpenLink(const std::string& Url) {
    OpenWithShell(Wide(Url), std::wstring());
}

void TForm_main::ShowKeysDialog() {
    win32::ShowKeysDialog(FHandle, FDpi, FFont, FForm, FKeysDriver);
}

// Does nothing when the clipboard cannot be opened, for instance while another program holds it.
// Once opened it has to be closed again, as other programs are shut out until then.
void TForm_main::CopyText(const std::string& Text) {
    const std::wstring Unicode = Wide(Text);
    if (!OpenClipboard(FHandle))
        return;
    EmptyClipboard();
    // The terminating NUL is part of the format: "abc" takes (3 + 1) * 2 = 8 bytes.
    const std::size_t Bytes = (Unicode.size() + 1) * sizeof(wchar_t);
    if (const HGLOBAL Memory = GlobalAlloc(GMEM_MOVEABLE, Bytes)) {
        std::memcpy(GlobalLock(Memory), Unicode.c_str(), Bytes);
        GlobalUnlock(Memory);
        // On success the system owns the memory, and it must not be freed here.
        if (!SetClipboardData(CF_UNICODETEXT, Memory))
            GlobalFree(Memory); // the clipboard did not take it
    }
    CloseClipboard();
}

// An empty result means cancelled, here and in ChooseKeyFile. The flag given to FKeyFileDialog
// tells saving (true) from opening (false).
std::string TForm_main::ChooseSaveFile(const std::string& Name) {
    return Utf8(FKeyFileDialog ? FKeyFileDialog(true)
                               : RunKeyFileDialog(FHandle, true, Wide(Name), std::wstring()));
}

std::string TForm_main::ChooseKeyFile(const std::string& Folder) {
    return Utf8(FKeyFileDialog ? FKeyFileDialog(false)
                               : RunKeyFileDialog(FHandle, false, std::wstring(), Wide(Folder)));
}

// Posting returns at once and does not wait for the window's thread, where WM_RUNWAKE later calls
// FForm.Drain.
void TForm_main::Wake() {
    PostMessageW(FHandle, WM_RUNWAKE, 0, 0);
}

void TForm_main::LockControls() {
    // Read before anything is disabled, because a disabled control cannot keep the keyboard.
    FFocusBeforeRun = GetFocus();
    for (HWND Control : {ListBox1, Button1, Button2, Button3, Button4, Edit1, CheckBox1, CheckBox2,
                         Label2, Label3})
        EnableWindow(Control, FALSE);
    EnableWindow(AIFileDropPan1->Handle(), FALSE);
}

void TForm_main::UnlockControls() {
    // The panel comes first: a control inside a disabled parent cannot take the focus, and
    // SetFocus below would fail.
    EnableWindow(AIFileDropPan1->Handle(), TRUE);
    for (HWND Control : {ListBox1, Button1, Button2, Button3, Button4, Edit1, CheckBox1, CheckBox2,
                         Label2, Label3})
        EnableWindow(Control, TRUE);
    // The control may be gone or disabled by now, and it is null when no window of this thread had
    // the focus.
    if (FFocusBeforeRun && IsWindow(FFocusBeforeRun) && IsWindowEnabled(FFocusBeforeRun))
        SetFocus(FFocusBeforeRun);
    FFocusBeforeRun = nullptr;
}

void TForm_main::ShowProgress(TBatchDirection Direction, const TBatchProgress& Progress) {
    FProgress = std::make_unique<TProgressDialog>(FHandle, Direction, FDpi, FFont,
                                                  [this] { FForm.RequestCancel(); });
    // Fills in the first report at once, so that the dialog does not wait for the next one with
    // empty texts.
    FProgress->Update(Progress);
}

// A report that comes while no dialog is open is dropped.
void TForm_main::UpdateProgress(const TBatchProgress& Progress) {
    if (FProgress)
        FProgress->Update(Progress);
}

// Destroying the object also enables the main window again.
void TForm_main::HideProgress() {
    FProgress.reset();
}

// Skips WM_CLOSE and with it the question to FForm.CloseRequested. WM_DESTROY still shuts the form
// down.
void TForm_main::CloseWindow() {
    DestroyWindow(FHandle);
}

// For the message loop, to be called before a message is translated and dispatched: true means it
// has been dealt with. The progress dialog is asked first, since the main window is disabled
// behind it.
bool TForm_main::HandleDialogKeys(MSG& Message) {
    if (FProgress && IsDialogMessageW(FProgress->Handle(), &Message))
        return true;
    return FHandle && IsDialogMessageW(FHandle, &Message);
}

// The list's and the buttons' keys, ahead of the controls themselves.
LRESULT CALLBACK TForm_main::ControlProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam,
                                         UINT_PTR /*Id*/, DWORD_PTR Form) {
    // The pointer given to SetWindowSubclass comes back as the last argument.
    auto* Self = reinterpret_cast<TForm_main*>(Form);
    const bool IsButton = Window == Self->Button1 || Window == Self->Button2 ||
                          Window == Self->Button3 || Window == Self->Button4;
    switch (Message) {
    case WM_GETDLGCODE:
        // Enter on a button is the button's own: the dialog manager would send it elsewhere.
        if (IsButton && LParam) {
            const auto* Key = reinterpret_cast<const MSG*>(LParam);
            // LParam is null when the question is not about a certain message, hence the test
            // above. For Enter, the added flag brings the key to the WM_KEYDOWN case below.
            if ((Key->message == WM_KEYDOWN || Key->message == WM_CHAR) && Key->wParam == VK_RETURN)
                return DefSubclassProc(Window, Message, WParam, LParam) | DLGC_WANTMESSAGE;
        }
        break;
    case WM_KEYDOWN:
        if (IsButton && WParam == VK_RETURN) {
            // Bit 30 is set when the key was down already, so holding Enter clicks once. BM_CLICK
            // leads to BN_CLICKED and takes the same way as a mouse click. With a modifier, Enter
            // is swallowed without a click.
            if (!ModifierDown() && !(LParam & (1 << 30))) // not a key held down
                SendMessageW(Window, BM_CLICK, 0, 0);
            return 0;
        }
        if (Window == Self->ListBox1 && (WParam == VK_DELETE || WParam == VK_BACK) &&
            !ModifierDown()) {
            Self->RemoveSelectedEntry();
            return 0;
        }
        break;
    case WM_CHAR:
        // The same key press also produces a WM_CHAR, which is swallowed as the key has been dealt
        // with. Delete produces no character, so Backspace alone needs this on the list.
        if (IsButton && WParam == VK_RETURN)
            return 0;
        if (Window == Self->ListBox1 && WParam == VK_BACK)
            return 0;
        break;
    case WM_MOUSEMOVE:
        // The message still goes on to the list below.
        if (Window == Self->ListBox1)
            Self->TrackToolTip(LParam);
        break;
    case WM_NCDESTROY:
        // A subclass has to be removed before its window is gone. DefSubclassProc still passes the
        // message on afterwards.
        RemoveWindowSubclass(Window, &ControlProc, ControlSubclassId);
        break;
    default:
        break;
    }
    return DefSubclassProc(Window, Message, WParam, LParam);
}

// --- Messages ---

LRESULT CALLBACK TForm_main::WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
    // A window that has no object tied to it gets the default handling.
    auto* Form = WindowObject(Window, Message, LParam, &TForm_main::FHandle);
    return Form ? Form->Dispatch(Message, WParam, LParam)
                : DefWindowProcW(Window, Message, WParam, LParam);
}

LRESULT TForm_main::Dispatch(UINT Message, WPARAM WParam, LPARAM LParam) {
    switch (Message) {
    case WM_RUNWAKE:
        FForm.Drain();
        return 0;
    case WM_HANDEDOVER: {
        // Takes over the list allocated in ListenForHandOver, so it is freed on every way out of
        // this block.
        const std::unique_ptr<std::vector<std::wstring>> Files(
            reinterpret_cast<std::vector<std::wstring>*>(LParam));
        std::vector<std::string> Paths;
        for (const std::wstring& Path : *Files)
            Paths.push_back(Utf8(Path));
        FForm.FilesHandedOver(Paths);
        // A box open over the window ("确认密码", a notice: modal, the window disabled behind
        // it; the progress dialog) takes the keyboard back once the window is in front: the
        // window activated alone would hold it where nothing can use it. Asked first, since
        // activating the window makes it the last active one.
        HWND Box = GetLastActivePopup(FHandle);
        // GetLastActivePopup returns the window itself when it has no popup. A hidden or disabled
        // box could not take the keyboard either.
        if (Box == FHandle || !IsWindowVisible(Box) || !IsWindowEnabled(Box))
            Box = nullptr;
        // SetForegroundWindow does not restore a minimised window.
        if (IsIconic(FHandle))
            ShowWindow(FHandle, SW_RESTORE);
        SetForegroundWindow(FHandle);
        if (Box)
            SetForegroundWindow(Box);
        return 0;
    }
    case WM_SIZE:
        // The first sizes arrive while the window is being created, before the panel exists.
        // LParam holds the client width in its low word and the height in its high word.
        if (AIFileDropPan1 && AIFileDropPan1->Handle())
            MoveWindow(AIFileDropPan1->Handle(), 0, 0, LOWORD(LParam), HIWORD(LParam), TRUE);
        return 0;
    case WM_COMMAND: {
        const auto Control = reinterpret_cast<HWND>(LParam);
        const UINT Code = HIWORD(WParam);
        // BN_CLICKED and STN_CLICKED are both 0, so it is the handle that tells the controls
        // apart. CheckBox1 has no branch: OverwriteChecked reads its state on demand.
        if (Code == BN_CLICKED && Control == Button1)
            Button1Click(Button1);
        else if (Code == BN_CLICKED && Control == Button2)
            Button2Click(Button2);
        else if (Code == BN_CLICKED && Control == Button3)
            Button3Click(Button3);
        else if (Code == BN_CLICKED && Control == Button4)
            Button4Click(Button4);
        else if (Code == EN_CHANGE && Control == Edit1)
            FForm.PasswordChanged();
        else if (Code == BN_CLICKED && Control == CheckBox2)
            FForm.AgeFormatChanged();
        else if (Code == STN_CLICKED && Control == Label2)
            Label2Click(Label2);
        else if (Code == STN_CLICKED && Control == Label3)
            Label3Click(Label3);
        return 0;
    }
    // The check boxes ask with this message too, and so does the password box while it is
    // disabled. The text's background colour has to match the brush returned, or the text would
    // stand on patches of another colour. A system colour brush belongs to the system and is not
    // deleted.
    case WM_CTLCOLORSTATIC: {
        const auto Dc = reinterpret_cast<HDC>(WParam);
        const auto Control = reinterpret_cast<HWND>(LParam);
        SetBkColor(Dc, GetSysColor(COLOR_BTNFACE));
        if (Control == Label4)
            SetTextColor(Dc, RGB(255, 0, 0));
        else if (Control == Label2 || Control == Label3)
            SetTextColor(Dc, RGB(0, 0, 255));
        else if (Control == Label5) // darker than the system's grey of disabled texts
            SetTextColor(Dc, RGB(96, 96, 96));
        else
            SetTextColor(Dc, GetSysColor(COLOR_WINDOWTEXT));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_DRAWITEM: {
        const auto* Item = reinterpret_cast<const DRAWITEMSTRUCT*>(LParam);
        if (Item->hwndItem == Label2 || Item->hwndItem == Label3) {
            DrawLink(*Item, FLinkFont);
            return TRUE;
        }
        if (Item->hwndItem == Label4) {
            DrawBoldLabel(*Item, FBoldFont, RGB(255, 0, 0), FDpi);
            return TRUE;
        }
        if (Item->hwndItem == ListBox1 && ListBox1) {
            DrawListItem(*Item);
            return TRUE;
        }
        break;
    }
    case WM_MEASUREITEM: {
        // At the list's creation, before its font; SetListItemHeight sets the real height.
        auto* Item = reinterpret_cast<MEASUREITEMSTRUCT*>(LParam);
        // Sent while the list is still being created, when ListBox1 is not assigned yet, so the
        // type is tested and not the handle. FDpi is already known by then.
        if (Item->CtlType == ODT_LISTBOX) {
            Item->itemHeight = static_cast<UINT>(Scale(18, FDpi));
            return TRUE;
        }
        break;
    }
    case WM_SETCURSOR: {
        // WParam is the window under the mouse. TRUE ends the handling, or the arrow would be set
        // again. A link that is disabled during a run keeps the arrow.
        const auto Over = reinterpret_cast<HWND>(WParam);
        if ((Over == Label2 || Over == Label3) && IsWindowEnabled(Over)) {
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        }
        break;
    }
    case WM_DPICHANGED: {
        // The client area keeps its size in 96-DPI pixels; the suggested rectangle gives the
        // place.
        const int NewDpi = HIWORD(WParam);
        RECT Client{};
        GetClientRect(FHandle, &Client);
        // Must come before LayOut, which sets FDpi to the new value and would make the ratio 1. A
        // client width of 900 at 96 DPI becomes 1350 at 144.
        const int Width = MulDiv(Client.right, NewDpi, FDpi);
        const int Height = MulDiv(Client.bottom, NewDpi, FDpi);
        LayOut(NewDpi);
        const auto* Suggested = reinterpret_cast<const RECT*>(LParam);
        // Comes after LayOut because it works out the frame for FDpi. Only the top-left corner of
        // the suggested rectangle is used.
        SetClientSize(Width, Height, Suggested);
        return 0;
    }
    // When FForm does not agree to close, the window stays open, and a run with its progress
    // dialog showing is asked to stop. DefWindowProcW is left out, as it would destroy the window
    // regardless.
    case WM_CLOSE:
        if (FForm.CloseRequested()) {
            DestroyWindow(FHandle);
        } else if (FProgress) {
            FProgress->Cancel();
        }
        return 0;
    // The child windows still exist at this point, so the run's last calls find their controls.
    // The destructor has switched QuitOnClose off when it comes through here.
    case WM_DESTROY:
        FForm.Shutdown();
        FProgress.reset();
        if (FOptions.QuitOnClose)
            PostQuitMessage(0);
        return 0;
    // The last message the window gets. Clearing FHandle tells the destructor that nothing is left
    // to destroy, so a copy is kept for the default handling.
    case WM_NCDESTROY: {
        const HWND Window = FHandle;
        SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
        FHandle = nullptr;
        return DefWindowProcW(Window, Message, WParam, LParam);
    }
    default:
        break;
    }
    return DefWindowProcW(FHandle, Message, WParam, LParam);
}

} // namespace fe::win32
