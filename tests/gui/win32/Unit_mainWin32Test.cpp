// The Windows window, in process under Wine or Windows: its geometry, texts, styles and fonts
// as the window system reports them, the Tab chain, drops sent as WM_DROPFILES, the buttons
// through BM_CLICK with the boxes and the Open dialog behind seams, whole runs, an error, a
// cancel and closing during a run.
#include "gui/common/Texts.h"
#include "gui/win32/CommandLine.h"
#include "gui/win32/ConfirmDialog.h"
#include "gui/win32/HandOver.h"
#include "gui/win32/KeysDialog.h"
#include "gui/win32/OpenDialog.h"
#include "gui/win32/ShellHelpers.h"
#include "gui/win32/Unit_main.h"
#include "gui/win32/WideText.h"

#include "stream/MemoryStream.h"
#include "support/Pattern.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>

namespace {

using fe::test::Bytes;
using fe::win32::TAIFileDropPan;
using fe::win32::TForm_main;
namespace fs = std::filesystem;

std::wstring TextOf(HWND Window) {
    std::wstring Text(static_cast<std::size_t>(GetWindowTextLengthW(Window)) + 1, L'\0');
    Text.resize(static_cast<std::size_t>(
        GetWindowTextW(Window, Text.data(), static_cast<int>(Text.size()))));
    return Text;
}

std::wstring ClassOf(HWND Window) {
    wchar_t Name[64] = {};
    GetClassNameW(Window, Name, 64);
    return Name;
}

LONG_PTR StyleOf(HWND Window) {
    return GetWindowLongPtrW(Window, GWL_STYLE);
}

LONG_PTR ExStyleOf(HWND Window) {
    return GetWindowLongPtrW(Window, GWL_EXSTYLE);
}

// A control's rectangle in its parent's client coordinates.
RECT PlaceOf(HWND Control) {
    RECT Rect{};
    GetWindowRect(Control, &Rect);
    MapWindowPoints(HWND_DESKTOP, GetParent(Control), reinterpret_cast<POINT*>(&Rect), 2);
    return Rect;
}

LOGFONTW FontOf(HWND Control) {
    LOGFONTW Font{};
    const auto Handle = reinterpret_cast<HFONT>(SendMessageW(Control, WM_GETFONT, 0, 0));
    EXPECT_NE(Handle, nullptr);
    GetObjectW(Handle, sizeof Font, &Font);
    return Font;
}

// What the shell hands a window on a drop: a DROPFILES block in global memory, released by
// the receiver with DragFinish.
HGLOBAL MakeDrop(const std::vector<std::wstring>& Paths) {
    std::size_t Chars = 2; // the list ends with an empty string
    for (const auto& Path : Paths)
        Chars += Path.size() + 1;
    const HGLOBAL Memory = GlobalAlloc(GHND, sizeof(DROPFILES) + Chars * sizeof(wchar_t));
    auto* Drop = static_cast<DROPFILES*>(GlobalLock(Memory));
    Drop->pFiles = sizeof(DROPFILES);
    Drop->fWide = TRUE;
    auto* Out = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(Drop) + sizeof(DROPFILES));
    for (const auto& Path : Paths) {
        std::copy(Path.begin(), Path.end(), Out);
        Out += Path.size() + 1;
    }
    GlobalUnlock(Memory);
    return Memory;
}

// Acts once on a dialog of this thread (class "#32770": message boxes and dialog boxes) with
// the given caption as soon as it shows, from a timer that the dialog's own modal loop runs.
class TWhenDialog {
public:
    TWhenDialog(std::wstring Caption, std::function<void(HWND Dialog)> Act)
        : FCaption(std::move(Caption)), FAct(std::move(Act)) {
        Current = this;
        FTimer = SetTimer(nullptr, 0, 20, &Tick);
    }
    ~TWhenDialog() {
        KillTimer(nullptr, FTimer);
        Current = nullptr;
    }
    TWhenDialog(const TWhenDialog&) = delete;
    TWhenDialog& operator=(const TWhenDialog&) = delete;
    int Seen() const { return FSeen; }

private:
    // EnumThreadWindows' callback (a stdcall function on 32-bit Windows, so no lambda).
    static BOOL CALLBACK Match(HWND Window, LPARAM Out) {
        wchar_t Class[16] = {}, Caption[64] = {};
        GetClassNameW(Window, Class, 16);
        GetWindowTextW(Window, Caption, 64);
        if (IsWindowVisible(Window) && std::wstring(Class) == L"#32770" &&
            Current->FCaption == Caption) {
            *reinterpret_cast<HWND*>(Out) = Window;
            return FALSE;
        }
        return TRUE;
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        if (!Current)
            return;
        HWND Found = nullptr;
        EnumThreadWindows(GetCurrentThreadId(), &Match, reinterpret_cast<LPARAM>(&Found));
        if (!Found || Found == Current->FLast)
            return;
        Current->FLast = Found;
        ++Current->FSeen;
        Current->FAct(Found);
    }
    static inline TWhenDialog* Current = nullptr;
    std::wstring FCaption;
    std::function<void(HWND)> FAct;
    UINT_PTR FTimer = 0;
    HWND FLast = nullptr;
    int FSeen = 0;
};

using fe::test::Pattern;

class Win32WindowTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        INITCOMMONCONTROLSEX Controls{sizeof Controls,
                                      ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
        InitCommonControlsEx(&Controls);
    }

    void SetUp() override {
        const auto* Info = ::testing::UnitTest::GetInstance()->current_test_info();
        Dir = fs::temp_directory_path() /
              (std::string("fe-win-") + Info->name() + "-" + std::to_string(GetCurrentProcessId()));
        fs::create_directories(Dir);
        Make(fe::TBackgroundRun::NoProgressDialog);
        fe::win32::SetInfoMessageHook(
            [this](const std::wstring& Text) { Notices.push_back(Text); });
        fe::win32::SetOpenWithShellHook(
            [this](const std::wstring& Target, const std::wstring&, const std::wstring& Dir) {
                Opened.push_back(Target + L"|" + Dir);
                return true;
            });
    }
    void TearDown() override {
        Form.reset();
        fe::win32::SetInfoMessageHook({});
        fe::win32::SetOpenWithShellHook({});
        std::error_code Ignored;
        fs::remove_all(Dir, Ignored);
    }

    void Make(std::chrono::milliseconds ProgressDelay) {
        Form.reset();
        TForm_main::TOptions Options;
        Options.ProgressDelay = ProgressDelay;
        Options.QuitOnClose = false;
        Form = std::make_unique<TForm_main>(Options);
        Form->SetErrorDisplay([this](const std::wstring& File, const std::wstring& Message) {
            Errors.emplace_back(File, Message);
        });
        // Never the user's own keys.
        Form->Form().SetKeyFolders(fe::win32::Utf8((Dir / L"settings").wstring()) + "\\",
                                   fe::win32::Utf8((Dir / L"ssh").wstring()) + "\\");
    }

    // The message loop, until Done() holds. A fault that would hang the test fails it after
    // two minutes instead, so the other tests still run.
    void PumpUntil(const std::function<bool()>& Done) {
        MSG Message;
        const ULONGLONG GiveUp = GetTickCount64() + 120000;
        while (!Done()) {
            if (GetTickCount64() > GiveUp) {
                ADD_FAILURE() << "waited in vain";
                return;
            }
            if (!PeekMessageW(&Message, nullptr, 0, 0, PM_REMOVE)) {
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
                continue;
            }
            if (Form && Form->HandleDialogKeys(Message))
                continue;
            TranslateMessage(&Message);
            DispatchMessageW(&Message);
        }
    }
    void Click(HWND Button) { SendMessageW(Button, BM_CLICK, 0, 0); }
    void RunButton(HWND Button) {
        Click(Button);
        PumpUntil([this] { return !Form->Running(); });
    }

    std::wstring Write(const std::wstring& Name, const Bytes& Data) {
        const fs::path Path = Dir / Name;
        std::ofstream(Path, std::ios::binary)
            .write(reinterpret_cast<const char*>(Data.data()),
                   static_cast<std::streamsize>(Data.size()));
        return Path.wstring();
    }
    static Bytes Read(const fs::path& Path) {
        std::ifstream In(Path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(In), {});
    }
    static std::wstring Sibling(const std::wstring& Path, const wchar_t* Prefix) {
        const fs::path P(Path);
        return (P.parent_path() / (std::wstring(Prefix) + P.filename().wstring())).wstring();
    }
    int S(int Value) const { return MulDiv(Value, Form->Dpi(), 96); }

    std::unique_ptr<TForm_main> Form;
    std::vector<std::wstring> Notices;
    std::vector<std::wstring> Opened;
    std::vector<std::pair<std::wstring, std::wstring>> Errors;
    fs::path Dir;
};

TEST_F(Win32WindowTest, WindowFrameCaptionAndPlace) {
    const HWND Main = Form->Handle();
    EXPECT_EQ(TextOf(Main), L"蓝松晚钟文件加密器");
    RECT Client{};
    GetClientRect(Main, &Client);
    EXPECT_EQ(Client.right, S(579));
    EXPECT_EQ(Client.bottom, S(367));

    const LONG_PTR Style = StyleOf(Main);
    EXPECT_TRUE(Style & WS_SYSMENU);
    EXPECT_TRUE(Style & WS_MINIMIZEBOX);
    EXPECT_FALSE(Style & WS_MAXIMIZEBOX);
    EXPECT_TRUE(Style & WS_THICKFRAME); // resizable
    EXPECT_EQ(GetClassLongPtrW(Main, GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);

    // Centred on the primary monitor's work area.
    MONITORINFO Monitor{};
    Monitor.cbSize = sizeof Monitor;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &Monitor));
    RECT Window{};
    GetWindowRect(Main, &Window);
    EXPECT_NEAR(Window.left + Window.right, Monitor.rcWork.left + Monitor.rcWork.right, 1);
    EXPECT_NEAR(Window.top + Window.bottom, Monitor.rcWork.top + Monitor.rcWork.bottom, 1);
}

// Every control on the drop panel, where the layout puts it, with its class and text; the
// panel fills the client area and follows it, the controls keep their places.
TEST_F(Win32WindowTest, ControlsSitOnThePanelAsLaidOut) {
    const HWND Pan = Form->AIFileDropPan1->Handle();
    EXPECT_EQ(GetParent(Pan), Form->Handle());
    struct TRow {
        HWND Control;
        const wchar_t* Class;
        const wchar_t* Text;
        RECT Place; // left, top, right, bottom at 96 DPI
    };
    const auto At = [](int L, int T, int W, int H) { return RECT{L, T, L + W, T + H}; };
    const TRow Rows[] = {
        {Form->ListBox1, L"ListBox", L"", At(8, 8, 561, 161)},
        {Form->Label1, L"Static", L"密码：", At(104, 192, 48, 16)},
        {Form->Edit1, L"Edit", L"", At(158, 189, 163, 24)},
        {Form->CheckBox1, L"Button", L"覆盖原文件", At(359, 193, 154, 17)},
        {Form->CheckBox2, L"Button", L"age 格式", At(8, 193, 92, 17)},
        {Form->Button1, L"Button", L"添加文件", At(88, 232, 105, 49)},
        {Form->Button2, L"Button", L"加密文件", At(240, 232, 105, 49)},
        {Form->Button3, L"Button", L"解密文件", At(392, 232, 105, 49)},
        {Form->Button4, L"Button", L"密钥…", At(505, 240, 66, 33)},
        {Form->Label4, L"Static", L"为了预防万一，建议使用软件前备份加密或解密的文件！",
         At(88, 296, 425, 16)},
        {Form->Label2, L"Static", L"下载更多蓝松晚钟免费软件", At(24, 328, 192, 16)},
        {Form->Label3, L"Static", L"联系作者定做软件", At(328, 328, 128, 16)},
    };
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(testing::Message() << "control with text length " << wcslen(Row.Text));
        EXPECT_EQ(GetParent(Row.Control), Pan);
        EXPECT_EQ(_wcsicmp(ClassOf(Row.Control).c_str(), Row.Class), 0);
        EXPECT_EQ(TextOf(Row.Control), Row.Text);
        EXPECT_TRUE(StyleOf(Row.Control) & WS_VISIBLE);
        const RECT Place = PlaceOf(Row.Control);
        EXPECT_EQ(Place.left, S(Row.Place.left));
        EXPECT_EQ(Place.top, S(Row.Place.top));
        EXPECT_EQ(Place.right - Place.left, S(Row.Place.right - Row.Place.left));
        EXPECT_EQ(Place.bottom - Place.top, S(Row.Place.bottom - Row.Place.top));
    }

    RECT Client{}, Panel{};
    SetWindowPos(Form->Handle(), nullptr, 0, 0, S(900), S(600), SWP_NOMOVE | SWP_NOZORDER);
    GetClientRect(Form->Handle(), &Client);
    Panel = PlaceOf(Pan);
    EXPECT_EQ(Panel.left, 0);
    EXPECT_EQ(Panel.top, 0);
    EXPECT_EQ(Panel.right, Client.right);
    EXPECT_EQ(Panel.bottom, Client.bottom);
    EXPECT_EQ(PlaceOf(Form->Button3).left, S(392));
    EXPECT_EQ(PlaceOf(Form->ListBox1).right, S(8 + 561));
}

TEST_F(Win32WindowTest, StylesOfTheControls) {
    const LONG_PTR List = StyleOf(Form->ListBox1);
    EXPECT_FALSE(List & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)); // single selection
    EXPECT_FALSE(List & LBS_SORT);                            // in the order of addition
    EXPECT_TRUE(StyleOf(Form->Edit1) & ES_PASSWORD);
    EXPECT_EQ(SendMessageW(Form->Edit1, EM_GETPASSWORDCHAR, 0, 0), L'*');
    for (HWND Box : {Form->CheckBox1, Form->CheckBox2}) {
        EXPECT_EQ(StyleOf(Box) & BS_TYPEMASK, BS_AUTOCHECKBOX);
        EXPECT_TRUE(StyleOf(Box) & WS_TABSTOP);
        EXPECT_EQ(SendMessageW(Box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    }
    for (HWND Button : {Form->Button1, Form->Button2, Form->Button3})
        EXPECT_EQ(StyleOf(Button) & BS_TYPEMASK, BS_PUSHBUTTON);
    for (HWND Link : {Form->Label2, Form->Label3}) {
        EXPECT_TRUE(StyleOf(Link) & SS_NOTIFY); // clicks reach the window
        EXPECT_EQ(StyleOf(Link) & SS_TYPEMASK, SS_OWNERDRAW);
    }

    // Only the panel takes drops, so the shell hands a drop over any control to the panel.
    EXPECT_TRUE(ExStyleOf(Form->AIFileDropPan1->Handle()) & WS_EX_ACCEPTFILES);
    for (HWND Child = GetWindow(Form->AIFileDropPan1->Handle(), GW_CHILD); Child;
         Child = GetWindow(Child, GW_HWNDNEXT))
        EXPECT_FALSE(ExStyleOf(Child) & WS_EX_ACCEPTFILES);

    // Typed text is kept as typed and shown as "*".
    SetWindowTextW(Form->Edit1, L" pass word ");
    EXPECT_EQ(TextOf(Form->Edit1), L" pass word ");
}

TEST_F(Win32WindowTest, FontsAndColours) {
    for (HWND Control :
         {Form->ListBox1, Form->Label1, Form->Edit1, Form->CheckBox1, Form->CheckBox2,
          Form->Button1, Form->Button2, Form->Button3, Form->Label2, Form->Label3, Form->Label4}) {
        const LOGFONTW Font = FontOf(Control);
        EXPECT_STREQ(Font.lfFaceName, L"宋体");
        EXPECT_EQ(Font.lfHeight, -S(16));
        EXPECT_EQ(Font.lfCharSet, DEFAULT_CHARSET);
        EXPECT_EQ(Font.lfWeight >= FW_BOLD, Control == Form->Label4);
        EXPECT_EQ(Font.lfUnderline != 0, Control == Form->Label2 || Control == Form->Label3);
    }

    const HDC Dc = CreateCompatibleDC(nullptr);
    const auto ColourOf = [&](HWND Label) {
        SendMessageW(Form->AIFileDropPan1->Handle(), WM_CTLCOLORSTATIC,
                     reinterpret_cast<WPARAM>(Dc), reinterpret_cast<LPARAM>(Label));
        return GetTextColor(Dc);
    };
    EXPECT_EQ(ColourOf(Form->Label4), RGB(255, 0, 0));
    EXPECT_EQ(ColourOf(Form->Label2), RGB(0, 0, 255));
    EXPECT_EQ(ColourOf(Form->Label3), RGB(0, 0, 255));
    EXPECT_EQ(ColourOf(Form->Label1), GetSysColor(COLOR_WINDOWTEXT));
    DeleteDC(Dc);

    // The links as they are drawn: blue text, and the underline inside the label.
    for (HWND Link : {Form->Label2, Form->Label3}) {
        RECT Rect{};
        GetClientRect(Link, &Rect);
        const HDC Screen = GetDC(nullptr);
        const HDC Memory = CreateCompatibleDC(Screen);
        const HBITMAP Bitmap = CreateCompatibleBitmap(Screen, Rect.right, Rect.bottom);
        const HGDIOBJ Old = SelectObject(Memory, Bitmap);
        SendMessageW(Link, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(Memory), PRF_CLIENT);
        int Blue = 0, BlueOnLastRow = 0;
        for (int Y = 0; Y < Rect.bottom; ++Y)
            for (int X = 0; X < Rect.right; ++X)
                if (GetPixel(Memory, X, Y) == RGB(0, 0, 255)) {
                    ++Blue;
                    BlueOnLastRow += Y == Rect.bottom - 1;
                }
        SelectObject(Memory, Old);
        DeleteObject(Bitmap);
        DeleteDC(Memory);
        ReleaseDC(nullptr, Screen);
        EXPECT_GT(Blue, Rect.right) << "no blue text";
        EXPECT_GE(BlueOnLastRow, Rect.right / 2) << "no underline inside the label";
    }

    // The warning as it is drawn reads as bold: its upright strokes (the short runs of mostly
    // red pixels along a row) are about two pixels wide, as in a bold face or in GDI's bold of
    // SimSun's bitmaps, where the synthetic bold of a light stand-in face leaves them at one.
    {
        RECT Rect{};
        GetClientRect(Form->Label4, &Rect);
        const HDC Screen = GetDC(nullptr);
        const HDC Memory = CreateCompatibleDC(Screen);
        const HBITMAP Bitmap = CreateCompatibleBitmap(Screen, Rect.right, Rect.bottom);
        const HGDIOBJ Old = SelectObject(Memory, Bitmap);
        SendMessageW(Form->Label4, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(Memory), PRF_CLIENT);
        int Runs = 0, InRuns = 0;
        for (int Y = 0; Y < Rect.bottom; ++Y) {
            int Run = 0;
            for (int X = 0; X <= Rect.right; ++X) {
                const COLORREF Pixel = X < Rect.right ? GetPixel(Memory, X, Y) : CLR_INVALID;
                if (Pixel != CLR_INVALID && GetRValue(Pixel) > 150 && GetGValue(Pixel) < 120) {
                    ++Run;
                } else if (Run) {
                    if (Run <= 4) {
                        ++Runs;
                        InRuns += Run;
                    }
                    Run = 0;
                }
            }
        }
        SelectObject(Memory, Old);
        DeleteObject(Bitmap);
        DeleteDC(Memory);
        ReleaseDC(nullptr, Screen);
        ASSERT_GT(Runs, 100) << "no red text";
        EXPECT_GE(static_cast<double>(InRuns) / Runs, 1.7) << "the warning's strokes are thin";
    }

    // The hand over the two links.
    EXPECT_TRUE(SendMessageW(Form->Handle(), WM_SETCURSOR, reinterpret_cast<WPARAM>(Form->Label2),
                             MAKELPARAM(HTCLIENT, 0)));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
}

TEST_F(Win32WindowTest, TabGoesFromTheListToTheButtonsThenPasswordAndCheckBox) {
    const HWND Main = Form->Handle();
    const HWND Chain[] = {Form->ListBox1,  Form->Button1, Form->Button2,
                          Form->Button3,   Form->Edit1,   Form->CheckBox1,
                          Form->CheckBox2, Form->Button4, Form->ListBox1};
    for (std::size_t I = 0; I + 1 < std::size(Chain); ++I)
        EXPECT_EQ(GetNextDlgTabItem(Main, Chain[I], FALSE), Chain[I + 1]) << "step " << I;
    EXPECT_EQ(GetNextDlgTabItem(Main, Form->ListBox1, TRUE), Form->Button4);
}

// "age 格式": its tooltip says what it gives and that older versions cannot open its files;
// the text fits beside the box.
TEST_F(Win32WindowTest, AgeBoxHasItsTooltip) {
    ASSERT_NE(Form->ToolTip(), nullptr);
    std::wstring Text(1024, L'\0');
    TTTOOLINFOW Tool{};
    Tool.cbSize = sizeof Tool;
    Tool.hwnd = Form->AIFileDropPan1->Handle();
    Tool.uId = reinterpret_cast<UINT_PTR>(Form->CheckBox2);
    Tool.lpszText = Text.data();
    SendMessageW(Form->ToolTip(), TTM_GETTEXTW, Text.size(), reinterpret_cast<LPARAM>(&Tool));
    Text.resize(wcslen(Text.c_str()));
    EXPECT_EQ(Text, fe::win32::Wide(fe::gui::SCheckBox2Hint));
    EXPECT_NE(Text.find(L"age 命令"), std::wstring::npos);
    EXPECT_NE(Text.find(L"旧版本"), std::wstring::npos);

    SIZE Ideal{};
    ASSERT_TRUE(
        SendMessageW(Form->CheckBox2, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&Ideal)));
    EXPECT_LE(Ideal.cx, S(92));
}

// With "age 格式" checked, "加密文件" writes age files and "解密文件" opens them; the box
// stays as it was.
TEST_F(Win32WindowTest, AgeBoxWritesAgeFiles) {
    const Bytes Plain = Pattern(70000, 7);
    const std::wstring File = Write(L"age 文件.txt", Plain);
    Form->AddFiles({File});
    SetWindowTextW(Form->Edit1, L"密码 age");
    Click(Form->CheckBox2);
    ASSERT_EQ(SendMessageW(Form->CheckBox2, BM_GETCHECK, 0, 0), BST_CHECKED);
    RunButton(Form->Button2);
    const std::wstring Encrypted = Sibling(File, L"已加密-") + L".age"; // named as an age file
    const Bytes Cipher = Read(Encrypted);
    const std::string Magic = "age-encryption.org/v1\n-> scrypt ";
    ASSERT_GT(Cipher.size(), Magic.size());
    EXPECT_TRUE(std::equal(Magic.begin(), Magic.end(), Cipher.begin()));
    Form->AddFiles({Encrypted});
    RunButton(Form->Button3);
    EXPECT_EQ(Read(Sibling(Sibling(File, L"已加密-"), L"已解密-")), Plain); // ".age" dropped
    EXPECT_EQ(Notices, (std::vector<std::wstring>{L"加密完成", L"解密完成"}));
    EXPECT_TRUE(Errors.empty());
    EXPECT_EQ(SendMessageW(Form->CheckBox2, BM_GETCHECK, 0, 0), BST_CHECKED);
}

// The key dialog through its own controls: no key yet, one made from the two passphrase boxes,
// the public key copied to the clipboard, recipients pasted (one refused), removed; with
// recipients and "age 格式", "加密文件" needs no password and the line under the password box
// says so; "解密文件" opens the file with the key under the typed password.
TEST_F(Win32WindowTest, KeysDialogMakesAKeyListsRecipientsAndTheWindowUsesThem) {
    const auto Text = [](HWND Dialog, int Id) { return TextOf(GetDlgItem(Dialog, Id)); };
    const auto Press = [](HWND Dialog, int Id) {
        SendMessageW(Dialog, WM_COMMAND, MAKEWPARAM(Id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(Dialog, Id)));
    };
    const std::wstring Friend = L"age1xmwwc06ly3ee5rytxm9mflaz2u56jjj36s0mypdrwsvlul66mv4q47ryef";
    std::wstring Public;
    int Shown = 0;
    Form->SetKeysDialogDriver([&](HWND Dialog) {
        if (Shown++ == 0) {
            EXPECT_EQ(TextOf(Dialog), L"密钥");
            EXPECT_EQ(Text(Dialog, fe::win32::KeyEditId), L"还没有密钥");
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(Dialog, fe::win32::KeyCopyId)));
            EXPECT_TRUE(StyleOf(GetDlgItem(Dialog, fe::win32::KeyMakeId)) & WS_VISIBLE);
            EXPECT_EQ(Text(Dialog, fe::win32::KeyMakeId), L"生成我的密钥");
            EXPECT_TRUE(StyleOf(GetDlgItem(Dialog, fe::win32::KeyNewPasswordId)) & ES_PASSWORD);
            SetDlgItemTextW(Dialog, fe::win32::KeyNewPasswordId, L"钥匙");
            SetDlgItemTextW(Dialog, fe::win32::KeyAgainId, L"钥匙");
            Press(Dialog, fe::win32::KeyMakeId);
            Public = Text(Dialog, fe::win32::KeyEditId);
            EXPECT_EQ(Public.rfind(L"age1", 0), 0u) << fe::win32::Utf8(Public);
            EXPECT_FALSE(StyleOf(GetDlgItem(Dialog, fe::win32::KeyMakeId)) & WS_VISIBLE);
            EXPECT_EQ(Text(Dialog, fe::win32::KeyNewPasswordId), L"");
            Press(Dialog, fe::win32::KeyCopyId);
            SetDlgItemTextW(Dialog, fe::win32::PasteEditId,
                            (Friend + L"\r\nage1pq1" + Friend.substr(4)).c_str());
            Press(Dialog, fe::win32::AddPastedId);
            const HWND List = GetDlgItem(Dialog, fe::win32::RecipientListId);
            EXPECT_EQ(SendMessageW(List, LB_GETCOUNT, 0, 0), 1);
            EXPECT_NE(Text(Dialog, fe::win32::PasteEditId), L""); // a line was refused
            Press(Dialog, fe::win32::AddMineId);
            EXPECT_EQ(SendMessageW(List, LB_GETCOUNT, 0, 0), 2);
            SendMessageW(List, LB_SETCURSEL, 0, 0);
            Press(Dialog, fe::win32::RemoveRecipientId);
            ASSERT_EQ(SendMessageW(List, LB_GETCOUNT, 0, 0), 1);
            std::wstring Item(static_cast<std::size_t>(SendMessageW(List, LB_GETTEXTLEN, 0, 0)),
                              L'\0');
            SendMessageW(List, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(Item.data()));
            EXPECT_EQ(Item, L"X25519  " + Public);
        } else {
            EXPECT_EQ(Text(Dialog, fe::win32::KeyEditId), Public);
        }
        Press(Dialog, IDCANCEL);
    });
    Click(Form->Button4);
    ASSERT_EQ(Shown, 1);
    ASSERT_EQ(Notices.size(), 3u); // made, copied, the refused line
    EXPECT_NE(Notices[2].find(L"暂不支持抗量子公钥"), std::wstring::npos);
    EXPECT_TRUE(fs::exists(Dir / L"settings" / L"keys.age"));
    if (OpenClipboard(Form->Handle())) {
        const HANDLE Data = GetClipboardData(CF_UNICODETEXT);
        EXPECT_EQ(Data ? std::wstring(static_cast<const wchar_t*>(GlobalLock(Data))) : L"", Public);
        if (Data)
            GlobalUnlock(Data);
        CloseClipboard();
    }

    Click(Form->CheckBox2);
    EXPECT_EQ(TextOf(Form->Label5), L"“加密文件”将加密给 1 个公钥，不用密码；密码只用于解密");
    const Bytes Plain = Pattern(3000, 4);
    const std::wstring File = Write(L"a.txt", Plain);
    Form->AddFiles({File});
    RunButton(Form->Button2);
    const std::wstring Encrypted = Sibling(File, L"已加密-") + L".age";
    const Bytes Cipher = Read(Encrypted);
    const std::string Magic = "age-encryption.org/v1\n-> X25519 ";
    ASSERT_GT(Cipher.size(), Magic.size());
    EXPECT_TRUE(std::equal(Magic.begin(), Magic.end(), Cipher.begin()));
    SetWindowTextW(Form->Edit1, L"钥匙");
    Form->AddFiles({Encrypted});
    RunButton(Form->Button3);
    EXPECT_EQ(Read(Sibling(Sibling(File, L"已加密-"), L"已解密-")), Plain);
    EXPECT_TRUE(Errors.empty());
    Click(Form->Button4); // the list and the key are kept while the window is open
    EXPECT_EQ(Shown, 2);
}

// Drops: sent to the panel and to a control on it, listed in drop order; a path of more than
// 300 characters arrives whole.
TEST_F(Win32WindowTest, DropsAreListedInOrderAndWhole) {
    std::wstring Long = L"C:\\";
    while (Long.size() < 320)
        Long += L"很长的文件夹名称\\";
    Long += L"文件.txt";
    std::vector<std::wstring> Reported;
    const HWND Pan = Form->AIFileDropPan1->Handle();

    SendMessageW(Pan, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({L"C:\\a.txt", Long})), 0);
    EXPECT_EQ(Form->AIFileDropPan1->Files(), (std::vector<std::wstring>{L"C:\\a.txt", Long}));
    SendMessageW(Form->Edit1, WM_DROPFILES,
                 reinterpret_cast<WPARAM>(MakeDrop({L"D:\\x.bin", L"C:\\a.txt"})), 0);
    EXPECT_EQ(Form->AIFileDropPan1->Files(),
              (std::vector<std::wstring>{L"D:\\x.bin", L"C:\\a.txt"}));

    EXPECT_EQ(Form->Files(),
              (std::vector<std::wstring>{L"C:\\a.txt", Long, L"D:\\x.bin", L"C:\\a.txt"}));
    EXPECT_EQ(TextOf(Form->Edit1), L"") << "the drop reached the password box";
}

// A dropped folder stands for the files inside it, in the order of their paths, in its place.
TEST_F(Win32WindowTest, DroppedFolderListsTheFilesInside) {
    fs::create_directories(Dir / L"夹" / L"sub");
    const std::wstring B = Write(L"夹\\b", Bytes{1});
    const std::wstring A = Write(L"夹\\sub\\a", Bytes{2});
    SendMessageW(Form->AIFileDropPan1->Handle(), WM_DROPFILES,
                 reinterpret_cast<WPARAM>(MakeDrop({L"C:\\x.txt", (Dir / L"夹").wstring()})), 0);
    EXPECT_EQ(Form->Files(), (std::vector<std::wstring>{L"C:\\x.txt", B, A}));
    EXPECT_TRUE(Notices.empty());
}

// What the Open dialog's buffer holds with several files selected, or one: their full paths
// in the dialog's order.
TEST(Win32OpenDialog, BufferGivesTheFullPathsInOrder) {
    using fe::win32::ChosenFiles;
    const std::wstring Nul(1, L'\0');
    EXPECT_EQ(ChosenFiles(L"C:\\d\\一 个.txt" + Nul + Nul),
              (std::vector<std::wstring>{L"C:\\d\\一 个.txt"}));
    EXPECT_EQ(ChosenFiles(L"C:\\d" + Nul + L"b.txt" + Nul + L"a.txt" + Nul + Nul),
              (std::vector<std::wstring>{L"C:\\d\\b.txt", L"C:\\d\\a.txt"}));
    EXPECT_EQ(ChosenFiles(L"C:\\" + Nul + L"x" + Nul + L"y" + Nul + Nul),
              (std::vector<std::wstring>{L"C:\\x", L"C:\\y"}));
    EXPECT_TRUE(ChosenFiles(std::wstring(4, L'\0')).empty());
}

// A second start's files reach the window listening, after what it lists, in their order, and
// the window comes to the front. The window's thread being busy does not hold the start up:
// the pipe's own thread answers, and the files wait in the window's queue.
TEST_F(Win32WindowTest, HandedOverFilesReachTheWindow) {
    const std::wstring Pipe =
        L"\\\\.\\pipe\\fe-window-test-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(Form->ListenForHandOver(Pipe));
    TForm_main::TOptions Options;
    Options.QuitOnClose = false;
    TForm_main Second(Options);
    EXPECT_FALSE(Second.ListenForHandOver(Pipe)); // one window listens
    Form->AddFiles({L"C:\\first"});
    auto Sent = std::async(std::launch::async, [&] {
        return fe::win32::HandOverFiles(Pipe, {L"C:\\h\\2", L"C:\\h\\1"});
    });
    PumpUntil([&] { return Form->Files().size() == 3; });
    EXPECT_TRUE(Sent.get());
    EXPECT_EQ(Form->Files(), (std::vector<std::wstring>{L"C:\\first", L"C:\\h\\2", L"C:\\h\\1"}));

    // Handed over from the window's own thread, which pumps nothing meanwhile.
    EXPECT_TRUE(fe::win32::HandOverFiles(Pipe, {L"C:\\h\\3"}, 2000));
    PumpUntil([&] { return Form->Files().size() == 4; });
    EXPECT_EQ(Form->Files().back(), L"C:\\h\\3");
}

// A second start while "确认密码" is open: the window comes to the front with the dialog still
// above it and active, and the file waits until the confirmation has ended (here cancelled):
// the run that would follow takes only the list being confirmed.
TEST_F(Win32WindowTest, HandOverDuringTheConfirmationKeepsTheDialogOnTop) {
    const std::wstring Pipe =
        L"\\\\.\\pipe\\fe-confirm-test-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(Form->ListenForHandOver(Pipe));
    ShowWindow(Form->Handle(), SW_SHOW);
    const Bytes Plain = Pattern(40, 3);
    const std::wstring File = Write(L"a.txt", Plain), Second = Write(L"c2.txt", Plain);
    Form->AddFiles({File});
    SetWindowTextW(Form->Edit1, L"pw");
    SendMessageW(Form->CheckBox1, BM_SETCHECK, BST_CHECKED, 0);
    bool Sent = false, DialogFirst = false;
    HWND Dialog = nullptr, Active = nullptr, Foreground = nullptr;
    std::vector<std::wstring> Listed;
    TWhenDialog When(L"确认密码", [&](HWND Shown) {
        Dialog = Shown;
        auto Handing = std::async(std::launch::async,
                                  [&] { return fe::win32::HandOverFiles(Pipe, {Second}); });
        // The dialog's loop is this thread's: pump it until the start has its answer, then
        // until a message posted after that comes (the pipe's thread posts the files to the
        // window before it answers, and the queue keeps its order).
        PumpUntil(
            [&] { return Handing.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        Sent = Handing.get();
        constexpr UINT Marker = WM_APP + 100;
        PostThreadMessageW(GetCurrentThreadId(), Marker, 0, 0);
        MSG Message{};
        const ULONGLONG GiveUp = GetTickCount64() + 20000;
        while (GetTickCount64() < GiveUp) {
            if (!PeekMessageW(&Message, nullptr, 0, 0, PM_REMOVE)) {
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
                continue;
            }
            if (Message.hwnd == nullptr && Message.message == Marker)
                break;
            TranslateMessage(&Message);
            DispatchMessageW(&Message);
        }
        Listed = Form->Files();
        Active = GetActiveWindow();
        Foreground = GetForegroundWindow();
        // The top-level windows from the top down: the dialog before the window it blocks.
        for (HWND Window = GetTopWindow(nullptr); Window; Window = GetWindow(Window, GW_HWNDNEXT)) {
            if (Window == Form->Handle())
                break;
            if (Window == Shown) {
                DialogFirst = true;
                break;
            }
        }
        PostMessageW(Shown, WM_COMMAND, IDCANCEL, 0);
    });
    RunButton(Form->Button2);
    ASSERT_EQ(When.Seen(), 1);
    EXPECT_TRUE(Sent);
    EXPECT_EQ(Listed, std::vector<std::wstring>{File}); // the list being confirmed
    EXPECT_EQ(Active, Dialog);
    EXPECT_EQ(Foreground, Dialog);
    EXPECT_TRUE(DialogFirst) << "the window was raised above its dialog";
    EXPECT_EQ(Form->Files(), (std::vector<std::wstring>{File, Second}));
    EXPECT_EQ(Read(Second), Plain);
    EXPECT_EQ(Read(File), Plain);
}

TEST_F(Win32WindowTest, AddButtonListsWhatTheDialogGives) {
    int Shown = 0;
    std::vector<std::wstring> Answer{L"C:\\docs\\新建 文本.txt"};
    Form->SetOpenDialog([&](HWND Owner) {
        EXPECT_EQ(Owner, Form->Handle());
        ++Shown;
        return Answer;
    });
    Click(Form->Button1);
    Click(Form->Button1);
    Answer.clear(); // cancelled
    Click(Form->Button1);
    EXPECT_EQ(Shown, 3);
    EXPECT_EQ(Form->Files(),
              (std::vector<std::wstring>{L"C:\\docs\\新建 文本.txt", L"C:\\docs\\新建 文本.txt"}));
    Answer = {L"C:\\docs\\b", L"C:\\docs\\a"}; // several, in the dialog's order
    Click(Form->Button1);
    EXPECT_EQ(Form->Files().size(), 4u);
    EXPECT_EQ(Form->Files()[2], L"C:\\docs\\b");
    EXPECT_EQ(Form->Files()[3], L"C:\\docs\\a");
}

TEST_F(Win32WindowTest, LinksOpenTheirPages) {
    for (HWND Label : {Form->Label2, Form->Label3}) {
        SendMessageW(Label, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
        SendMessageW(Label, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    }
    PumpUntil([&] { return Opened.size() >= 2; });
    EXPECT_EQ(Opened, (std::vector<std::wstring>{fe::win32::Wide(FE_DOWNLOAD_URL) + L"|",
                                                 fe::win32::Wide(FE_CONTACT_URL) + L"|"}));
}

TEST_F(Win32WindowTest, ShellWorkingDirectory) {
    EXPECT_EQ(fe::win32::ShellWorkingDirectory(L"C:\\tools\\viewer.exe"), L"C:\\tools\\");
    EXPECT_EQ(fe::win32::ShellWorkingDirectory(L"viewer.exe"), L"");
    EXPECT_EQ(fe::win32::ShellWorkingDirectory(L"D:x.txt"), L"D:");
    EXPECT_EQ(fe::win32::ShellWorkingDirectory(L"https://example.com/a\\b"), L"");
    EXPECT_EQ(fe::win32::ShellWorkingDirectory(L"mailto:someone@example.com"), L"");
}

TEST_F(Win32WindowTest, EmptyPasswordOnlySaysSo) {
    Form->AddFiles({L"C:\\nothing-here.txt"});
    RunButton(Form->Button2);
    RunButton(Form->Button3);
    EXPECT_EQ(Notices, (std::vector<std::wstring>{L"请输入密码", L"请输入密码"}));
    EXPECT_EQ(Form->Files().size(), 1u);
    EXPECT_TRUE(Errors.empty());
}

// A password but nothing listed: the notice says so, rather than that something was done.
TEST_F(Win32WindowTest, EmptyListSaysThereIsNothingToDo) {
    RunButton(Form->Button2); // no password: that notice first, as ever
    SetWindowTextW(Form->Edit1, L"pw");
    RunButton(Form->Button2);
    RunButton(Form->Button3);
    EXPECT_EQ(Notices,
              (std::vector<std::wstring>{L"请输入密码", L"没有要处理的文件", L"没有要处理的文件"}));
    EXPECT_TRUE(Form->Files().empty());
    EXPECT_TRUE(Errors.empty());
}

// Encrypting several files into copies, then decrypting the copies, through the buttons.
TEST_F(Win32WindowTest, EncryptThenDecryptSeveralFiles) {
    std::vector<Bytes> Plain;
    std::vector<std::wstring> Paths;
    for (unsigned I = 0; I < 3; ++I) {
        Plain.push_back(Pattern(I * 100000 + 17, I));
        Paths.push_back(Write(L"文件" + std::to_wstring(I) + L".bin", Plain.back()));
    }
    Form->AddFiles(Paths);
    SetWindowTextW(Form->Edit1, L"口令 secret");
    RunButton(Form->Button2);
    EXPECT_EQ(Notices, std::vector<std::wstring>{L"加密完成"});
    EXPECT_TRUE(Form->Files().empty());
    EXPECT_TRUE(IsWindowEnabled(Form->Button2));

    std::vector<std::wstring> Copies;
    for (std::size_t I = 0; I < Paths.size(); ++I) {
        Copies.push_back(Sibling(Paths[I], L"已加密-"));
        ASSERT_TRUE(fs::exists(Copies.back()));
        fe::TMemoryStream Source(Plain[I]), Dest;
        fe::AesEncryptStream(Source, Dest, u"口令 secret", fe::AesKeySize128);
        EXPECT_EQ(Read(Copies.back()), Dest.Data());
    }
    Form->AddFiles(Copies);
    RunButton(Form->Button3);
    EXPECT_EQ(Notices, (std::vector<std::wstring>{L"加密完成", L"解密完成"}));
    for (std::size_t I = 0; I < Paths.size(); ++I)
        EXPECT_EQ(Read(Sibling(Copies[I], L"已解密-")), Plain[I]);
    EXPECT_TRUE(Errors.empty());
}

// The error box names the file, then the message; the run stops there, and the list keeps the
// entries from the failed one on.
TEST_F(Win32WindowTest, ErrorBoxNamesTheFile) {
    const std::wstring Good = Write(L"good.txt", Pattern(50, 1));
    const std::wstring Missing = (Dir / L"缺失.txt").wstring();
    const std::wstring Later = Write(L"later.txt", Pattern(50, 2));
    Form->AddFiles({Good, Missing, Later});
    SetWindowTextW(Form->Edit1, L"pw");
    RunButton(Form->Button2);
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0].first, Missing);
    EXPECT_NE(Errors[0].second.find(L"缺失.txt"), std::wstring::npos)
        << fe::win32::Utf8(Errors[0].second);
    EXPECT_TRUE(Notices.empty());
    EXPECT_EQ(Form->Files(), (std::vector<std::wstring>{Missing, Later})); // what is left to do
    EXPECT_TRUE(fs::exists(Sibling(Good, L"已加密-")));
    EXPECT_FALSE(fs::exists(Sibling(Later, L"已加密-")));
}

// Holds a run at its first chunk until released, so a test can act while it lasts.
class THold {
public:
    // Holds at the first chunk of entry Index.
    void Arm(TForm_main& Form, int Index = 0) {
        Form.SetProgressHook([this, Index](const fe::TBatchProgress& P) {
            if (P.BytesDone == 0 || P.Index != Index)
                return;
            std::unique_lock<std::mutex> Lock(FMutex);
            FReached = true;
            FChanged.wait(Lock, [this] { return FReleased; });
        });
    }
    bool Reached() {
        std::lock_guard<std::mutex> Lock(FMutex);
        return FReached;
    }
    void Release() {
        std::lock_guard<std::mutex> Lock(FMutex);
        FReleased = true;
        FChanged.notify_all();
    }

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    bool FReached = false, FReleased = false;
};

// The progress dialog shows the file and (i / N) over a disabled window; its "取消" stops the
// run with "已取消" and leaves the list and the files as they were.
TEST_F(Win32WindowTest, ProgressDialogAndCancel) {
    Make(std::chrono::milliseconds(0));
    const std::wstring File = Write(L"大文件.bin", Pattern(3 << 20, 3));
    Form->AddFiles({File});
    SetWindowTextW(Form->Edit1, L"pw");
    THold Hold;
    Hold.Arm(*Form);
    Click(Form->Button2);
    PumpUntil([&] { return Hold.Reached() && Form->Progress(); });
    PumpUntil([&] {
        return TextOf(Form->Progress()->TextLabel()).find(L"(1 / 1)") != std::wstring::npos;
    });

    const fe::win32::TProgressDialog& Dialog = *Form->Progress();
    EXPECT_EQ(TextOf(Dialog.Handle()), L"蓝松晚钟文件加密器");
    EXPECT_EQ(TextOf(Dialog.TextLabel()), L"正在加密：大文件.bin\r\n(1 / 1)");
    // Below the bar, the bytes done of the run's 3 MiB.
    const std::wstring Amount = TextOf(Dialog.AmountLabel());
    EXPECT_NE(Amount.find(L" MB / 3.1 MB"), std::wstring::npos) << Amount.size();
    EXPECT_EQ(TextOf(Dialog.CancelButton()), L"取消");
    EXPECT_FALSE(IsWindowEnabled(Form->Handle())); // modal
    EXPECT_FALSE(IsWindowEnabled(Form->Button2));  // and the panel locked
    EXPECT_FALSE(IsWindowEnabled(Form->CheckBox2));

    Click(Dialog.CancelButton());
    Hold.Release();
    PumpUntil([&] { return !Form->Running(); });
    EXPECT_EQ(Notices, std::vector<std::wstring>{L"已取消"});
    EXPECT_EQ(Form->Progress(), nullptr);
    EXPECT_TRUE(IsWindowEnabled(Form->Handle()));
    EXPECT_TRUE(IsWindowEnabled(Form->Button2));
    EXPECT_TRUE(IsWindowEnabled(Form->CheckBox2));
    EXPECT_EQ(Form->Files(), std::vector<std::wstring>{File});
    EXPECT_FALSE(fs::exists(Sibling(File, L"已加密-")));
}

// Closing during a run cancels it; the window closes once the run has ended, without the
// cancel's notice.
// The dialog keeps its texts and adds the bytes done of the total with the time left on a
// line of its own between the bar and "取消", each control whole inside the dialog, none over
// another, the line's text within its width.
TEST_F(Win32WindowTest, ProgressDialogAmountLine) {
    fe::win32::TProgressDialog Dialog(Form->Handle(), fe::TBatchDirection::Encrypt, Form->Dpi(),
                                      Form->WindowFont(), {});
    fe::TBatchProgress P;
    P.BytesDone = 1'200'000'000;
    P.BytesTotal = 2'000'000'000;
    P.Count = 3;
    P.File = "C:\\d\\a.txt";
    P.SecondsLeft = 3;
    Dialog.Update(P);
    EXPECT_EQ(TextOf(Dialog.TextLabel()), L"正在加密：a.txt\r\n(1 / 3)");
    EXPECT_EQ(TextOf(Dialog.PercentLabel()), L"60%");
    EXPECT_EQ(TextOf(Dialog.AmountLabel()), L"1.2 GB / 2.0 GB，剩余约 3 秒");

    RECT Client{};
    GetClientRect(Dialog.Handle(), &Client);
    const HWND Controls[] = {Dialog.TextLabel(), Dialog.Bar(), Dialog.PercentLabel(),
                             Dialog.AmountLabel(), Dialog.CancelButton()};
    for (HWND A : Controls) {
        const RECT PA = PlaceOf(A);
        EXPECT_TRUE(PA.left >= 0 && PA.top >= 0 && PA.right <= Client.right &&
                    PA.bottom <= Client.bottom);
        for (HWND B : Controls) {
            const RECT PB = PlaceOf(B);
            RECT Both{};
            EXPECT_TRUE(A == B || !IntersectRect(&Both, &PA, &PB));
        }
    }
    EXPECT_GE(PlaceOf(Dialog.AmountLabel()).top, PlaceOf(Dialog.Bar()).bottom);
    EXPECT_LE(PlaceOf(Dialog.AmountLabel()).bottom, PlaceOf(Dialog.CancelButton()).top);
    const HDC Dc = GetDC(Dialog.AmountLabel());
    const HGDIOBJ Old = SelectObject(
        Dc, reinterpret_cast<HFONT>(SendMessageW(Dialog.AmountLabel(), WM_GETFONT, 0, 0)));
    const std::wstring Longest = L"999.9 MB / 999.9 MB，剩余约 23 小时 59 分钟";
    SIZE Extent{};
    GetTextExtentPoint32W(Dc, Longest.c_str(), static_cast<int>(Longest.size()), &Extent);
    SelectObject(Dc, Old);
    ReleaseDC(Dialog.AmountLabel(), Dc);
    RECT Line{};
    GetClientRect(Dialog.AmountLabel(), &Line);
    EXPECT_LE(Extent.cx, Line.right);
    EXPECT_LE(Extent.cy, Line.bottom);

    P.SecondsLeft = -1; // not known yet: the sizes alone
    Dialog.Update(P);
    EXPECT_EQ(TextOf(Dialog.AmountLabel()), L"1.2 GB / 2.0 GB");
}

// While the password is typed, a grey line in the free strip under it says how strong it is
// and, with "age 格式" unchecked, how many of its characters count; the password box's tooltip
// says it at length. No control of the layout moves, and the line's longest text fits.
TEST_F(Win32WindowTest, PasswordAdviceUnderThePasswordBox) {
    const RECT Place = PlaceOf(Form->Label5);
    EXPECT_EQ(GetParent(Form->Label5), Form->AIFileDropPan1->Handle());
    EXPECT_EQ(Place.left, S(8));
    EXPECT_EQ(Place.top, S(215));
    EXPECT_EQ(Place.right - Place.left, S(563));
    EXPECT_EQ(Place.bottom - Place.top, S(15));
    EXPECT_EQ(FontOf(Form->Label5).lfHeight, -S(12));
    EXPECT_STREQ(FontOf(Form->Label5).lfFaceName, L"宋体");
    for (HWND Other : {Form->ListBox1, Form->Label1, Form->Edit1, Form->CheckBox1, Form->CheckBox2,
                       Form->Button1, Form->Button2, Form->Button3, Form->Button4, Form->Label4,
                       Form->Label2, Form->Label3}) {
        RECT Both{};
        const RECT OtherPlace = PlaceOf(Other);
        EXPECT_FALSE(IntersectRect(&Both, &Place, &OtherPlace));
    }
    const HDC Dc = CreateCompatibleDC(nullptr);
    SendMessageW(Form->AIFileDropPan1->Handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(Dc),
                 reinterpret_cast<LPARAM>(Form->Label5));
    EXPECT_EQ(GetTextColor(Dc), RGB(96, 96, 96));
    DeleteDC(Dc);
    EXPECT_EQ(TextOf(Form->Label5), L"");

    const auto TipOfEdit = [&] {
        std::wstring Text(2048, L'\0');
        TTTOOLINFOW Tool{};
        Tool.cbSize = sizeof Tool;
        Tool.hwnd = Form->AIFileDropPan1->Handle();
        Tool.uId = reinterpret_cast<UINT_PTR>(Form->Edit1);
        Tool.lpszText = Text.data();
        SendMessageW(Form->ToolTip(), TTM_GETTEXTW, Text.size(), reinterpret_cast<LPARAM>(&Tool));
        Text.resize(wcslen(Text.c_str()));
        return Text;
    };
    SetWindowTextW(Form->Edit1, L"secret12"); // EN_CHANGE, as typing sends it
    EXPECT_NE(TextOf(Form->Label5).find(L"旧格式只用前 4 个字符（共 8 个），“age 格式”用全部字符"),
              std::wstring::npos);
    ASSERT_NE(Form->ToolTip(), nullptr);
    EXPECT_NE(TipOfEdit().find(L"长度相同且前 4 个字符相同的密码"), std::wstring::npos);
    Click(Form->CheckBox2);
    EXPECT_EQ(TextOf(Form->Label5).find(L"旧格式"), std::wstring::npos);
    EXPECT_EQ(TextOf(Form->Label5).rfind(L"密码强度：弱", 0), 0u);
    Click(Form->CheckBox2);

    SetWindowTextW(Form->Edit1, L"蓝松晚钟文件加密器蓝松晚钟文件加密器");
    const std::wstring Longest = TextOf(Form->Label5);
    EXPECT_NE(Longest.find(L"前 8 个字符（共 18 个）"), std::wstring::npos);
    const HDC Screen = GetDC(Form->Label5);
    const HGDIOBJ Old =
        SelectObject(Screen, reinterpret_cast<HFONT>(SendMessageW(Form->Label5, WM_GETFONT, 0, 0)));
    SIZE Extent{};
    GetTextExtentPoint32W(Screen, Longest.c_str(), static_cast<int>(Longest.size()), &Extent);
    SelectObject(Screen, Old);
    ReleaseDC(Form->Label5, Screen);
    EXPECT_LE(Extent.cx, Place.right - Place.left);

    SetWindowTextW(Form->Edit1, L"");
    EXPECT_EQ(TextOf(Form->Label5), L"");
    EXPECT_EQ(TipOfEdit(), L"");
}

TEST_F(Win32WindowTest, CloseDuringARun) {
    const std::wstring File = Write(L"big.bin", Pattern(3 << 20, 4));
    Form->AddFiles({File});
    SetWindowTextW(Form->Edit1, L"pw");
    THold Hold;
    Hold.Arm(*Form);
    Click(Form->Button2);
    PumpUntil([&] { return Hold.Reached(); });
    const HWND Main = Form->Handle();
    SendMessageW(Main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(Main));
    Hold.Release();
    PumpUntil([&] { return !IsWindow(Main); });
    EXPECT_TRUE(Notices.empty()) << "a notice nobody is left to read";
    EXPECT_FALSE(fs::exists(Sibling(File, L"已加密-")));
}

// Moved to a monitor of 144 DPI, everything scales by 1.5.
TEST_F(Win32WindowTest, ScalesWithTheMonitorsDpi) {
    ASSERT_EQ(Form->Dpi(), 96) << "the test prefix is set to 96 DPI";
    RECT Suggested{10, 20, 1000, 800};
    SendMessageW(Form->Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                 reinterpret_cast<LPARAM>(&Suggested));
    EXPECT_EQ(Form->Dpi(), 144);
    RECT Client{};
    GetClientRect(Form->Handle(), &Client);
    EXPECT_EQ(Client.right, 869); // 579 × 1.5, rounded
    EXPECT_EQ(Client.bottom, 551);
    const RECT Button = PlaceOf(Form->Button2);
    EXPECT_EQ(Button.left, 360);
    EXPECT_EQ(Button.top, 348);
    EXPECT_EQ(Button.right - Button.left, 158);
    EXPECT_EQ(Button.bottom - Button.top, 74);
    EXPECT_EQ(FontOf(Form->Label4).lfHeight, -24);
    RECT Panel = PlaceOf(Form->AIFileDropPan1->Handle());
    EXPECT_EQ(Panel.right, 869);
}

// Encrypting over the listed files asks for the password again first; a mismatch or a cancel
// runs nothing. Copies and decryption are not asked.
TEST_F(Win32WindowTest, ConfirmationBeforeOverwriting) {
    struct TCase {
        const char* Name;
        bool Overwrite, Encrypt;
        std::optional<std::wstring> Again; // nothing: the dialog is cancelled
        bool Asked, Runs;
    };
    const TCase Cases[] = {
        {"overwrite, same", true, true, L"pw 密", true, true},
        {"overwrite, typo", true, true, L"pw 蜜", true, false},
        {"overwrite, cancelled", true, true, std::nullopt, true, false},
        {"copy", false, true, L"", false, true},
        {"decrypt in place", true, false, L"", false, true},
    };
    ShowWindow(Form->Handle(), SW_SHOW);
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Notices.clear();
        Errors.clear();
        const Bytes Plain = Pattern(40, 9);
        const std::wstring File = Write(L"only copy.txt", Plain);
        fs::remove(Sibling(File, L"已加密-"));
        Form->AddFiles({File});
        SetWindowTextW(Form->Edit1, L"pw 密");
        SendMessageW(Form->CheckBox1, BM_SETCHECK, Case.Overwrite ? BST_CHECKED : BST_UNCHECKED, 0);
        int Asked = 0;
        Form->SetConfirmPassword([&](HWND Owner) {
            EXPECT_EQ(Owner, Form->Handle());
            ++Asked;
            return Case.Again;
        });
        SetFocus(Form->Button1);
        RunButton(Case.Encrypt ? Form->Button2 : Form->Button3);
        EXPECT_EQ(Asked, Case.Asked ? 1 : 0);
        if (!Case.Runs) {
            EXPECT_EQ(Notices, Case.Again ? std::vector<std::wstring>{L"两次输入的密码不一致"}
                                          : std::vector<std::wstring>{});
            EXPECT_EQ(Read(File), Plain);
            EXPECT_EQ(Form->Files(), std::vector<std::wstring>{File});
            if (Case.Again) {
                EXPECT_EQ(GetFocus(), Form->Edit1) << "the password is to be typed again";
            }
            SendMessageW(Form->ListBox1, LB_RESETCONTENT, 0, 0);
        } else if (Case.Encrypt) {
            EXPECT_EQ(Notices, std::vector<std::wstring>{L"加密完成"});
            EXPECT_TRUE(Form->Files().empty());
        } else {
            // The run went, and stopped: a plain file is no encrypted one.
            EXPECT_TRUE(Notices.empty());
            EXPECT_EQ(Errors.size(), 1u);
            SendMessageW(Form->ListBox1, LB_RESETCONTENT, 0, 0);
        }
        EXPECT_EQ(TextOf(Form->Edit1), L"pw 密");
    }
}

// The real "确认密码" dialog: masked with "*", Enter presses "确定", Esc cancels.
TEST_F(Win32WindowTest, ConfirmDialogAsksAgainMasked) {
    ShowWindow(Form->Handle(), SW_SHOW);
    std::wstring Shown;
    LONG_PTR EditStyle = 0;
    LRESULT Mask = 0;
    const auto Answer = [&](const wchar_t* Again, WPARAM Key) {
        return [&, Again, Key](HWND Dialog) {
            const HWND Edit = GetDlgItem(Dialog, fe::win32::ConfirmEditId);
            Shown = TextOf(GetDlgItem(Dialog, fe::win32::ConfirmPromptId));
            EditStyle = StyleOf(Edit);
            Mask = SendMessageW(Edit, EM_GETPASSWORDCHAR, 0, 0);
            SetWindowTextW(Edit, Again);
            PostMessageW(Edit, WM_KEYDOWN, Key, 0);
        };
    };
    {
        TWhenDialog When(L"确认密码", Answer(L"口令 again", VK_RETURN));
        EXPECT_EQ(fe::win32::AskPasswordAgain(Form->Handle(), 96, Form->WindowFont()),
                  std::optional<std::wstring>(L"口令 again"));
        EXPECT_EQ(When.Seen(), 1);
    }
    EXPECT_EQ(Shown, L"请再次输入密码：");
    EXPECT_TRUE(EditStyle & ES_PASSWORD);
    EXPECT_EQ(Mask, L'*');
    {
        TWhenDialog When(L"确认密码", Answer(L"typed", VK_ESCAPE));
        EXPECT_EQ(fe::win32::AskPasswordAgain(Form->Handle(), 96, Form->WindowFont()),
                  std::nullopt);
        EXPECT_EQ(When.Seen(), 1);
    }

    // Through the button, without the seam: the same password runs, over the listed file.
    const Bytes Plain = Pattern(100, 5);
    const std::wstring File = Write(L"in place.bin", Plain);
    Form->AddFiles({File});
    SetWindowTextW(Form->Edit1, L"口令");
    SendMessageW(Form->CheckBox1, BM_SETCHECK, BST_CHECKED, 0);
    TWhenDialog When(L"确认密码", Answer(L"口令", VK_RETURN));
    RunButton(Form->Button2);
    EXPECT_EQ(When.Seen(), 1);
    EXPECT_EQ(Notices, std::vector<std::wstring>{L"加密完成"});
    EXPECT_TRUE(Errors.empty());
}

// Delete and Backspace remove the selected entry, nothing without a selection, nothing during
// a run.
TEST_F(Win32WindowTest, DeleteRemovesTheSelectedEntry) {
    Form->AddFiles({L"C:\\x\\1", L"C:\\x\\2", L"C:\\x\\3", L"C:\\x\\4"});
    const auto Press = [&](WPARAM Key) {
        SendMessageW(Form->ListBox1, WM_KEYDOWN, Key, 1);
        SendMessageW(Form->ListBox1, WM_KEYUP, Key, 0xC0000001);
    };
    SendMessageW(Form->ListBox1, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    Press(VK_DELETE);
    EXPECT_EQ(Form->Files().size(), 4u);
    SendMessageW(Form->ListBox1, LB_SETCURSEL, 1, 0);
    Press(VK_DELETE);
    EXPECT_EQ(Form->Files(), (std::vector<std::wstring>{L"C:\\x\\1", L"C:\\x\\3", L"C:\\x\\4"}));
    EXPECT_EQ(SendMessageW(Form->ListBox1, LB_GETCURSEL, 0, 0), 1) << "the next one selected";
    SendMessageW(Form->ListBox1, LB_SETCURSEL, 2, 0);
    Press(VK_BACK);
    EXPECT_EQ(Form->Files(), (std::vector<std::wstring>{L"C:\\x\\1", L"C:\\x\\3"}));
    EXPECT_EQ(SendMessageW(Form->ListBox1, LB_GETCURSEL, 0, 0), 1) << "the last one selected";
}

// The list scrolls to a new entry; a long path shows its end (the file's name) within the
// list, no sideways scrolling, and its tooltip shows it whole.
TEST_F(Win32WindowTest, ListShowsNewAndLongEntries) {
    std::vector<std::wstring> Paths;
    for (int I = 0; I < 30; ++I)
        Paths.push_back(L"C:\\data\\folder " + std::to_wstring(I) + L"\\file.txt");
    const std::wstring Long =
        L"C:\\Users\\user\\" + std::wstring(150, L'd') + L"\\最后的文件名.txt";
    for (const auto& Path : Paths)
        Form->AddFiles({Path});
    Form->AddFiles({Long});

    RECT Client{}, Item{};
    GetClientRect(Form->ListBox1, &Client);
    ASSERT_NE(SendMessageW(Form->ListBox1, LB_GETITEMRECT, 30, reinterpret_cast<LPARAM>(&Item)),
              LB_ERR);
    EXPECT_GE(Item.top, 0);
    EXPECT_LE(Item.bottom, Client.bottom) << "the new entry is out of sight";
    EXPECT_GT(SendMessageW(Form->ListBox1, LB_GETTOPINDEX, 0, 0), 0);
    EXPECT_FALSE(StyleOf(Form->ListBox1) & WS_HSCROLL);

    EXPECT_EQ(Form->ShownText(0), Paths[0]);
    const std::wstring Shown = Form->ShownText(30);
    ASSERT_GT(Shown.size(), 1u);
    EXPECT_EQ(Shown[0], L'\u2026');
    EXPECT_EQ(Long.substr(Long.size() - (Shown.size() - 1)), Shown.substr(1));
    EXPECT_GE(Shown.size(), std::wstring(L"\\最后的文件名.txt").size() + 1);
    const HDC Dc = GetDC(Form->ListBox1);
    const HGDIOBJ Old = SelectObject(Dc, Form->WindowFont());
    SIZE Extent{};
    GetTextExtentPoint32W(Dc, Shown.c_str(), static_cast<int>(Shown.size()), &Extent);
    SelectObject(Dc, Old);
    ReleaseDC(Form->ListBox1, Dc);
    EXPECT_LE(Extent.cx, Client.right);

    // The mouse over the long entry, then over a short one.
    const auto TipOver = [&](int Index) {
        RECT Rect{};
        SendMessageW(Form->ListBox1, LB_GETITEMRECT, static_cast<WPARAM>(Index),
                     reinterpret_cast<LPARAM>(&Rect));
        SendMessageW(Form->ListBox1, WM_MOUSEMOVE, 0,
                     MAKELPARAM(Rect.left + 5, (Rect.top + Rect.bottom) / 2));
        std::wstring Text(4096, L'\0');
        TTTOOLINFOW Tool{};
        Tool.cbSize = sizeof Tool;
        Tool.hwnd = Form->AIFileDropPan1->Handle();
        Tool.uId = reinterpret_cast<UINT_PTR>(Form->ListBox1);
        Tool.lpszText = Text.data();
        SendMessageW(Form->ToolTip(), TTM_GETTEXTW, Text.size(), reinterpret_cast<LPARAM>(&Tool));
        Text.resize(wcslen(Text.c_str()));
        return Text;
    };
    ASSERT_NE(Form->ToolTip(), nullptr);
    EXPECT_EQ(TipOver(30), Long);
    const auto Top = static_cast<int>(SendMessageW(Form->ListBox1, LB_GETTOPINDEX, 0, 0));
    EXPECT_EQ(TipOver(Top), Paths[static_cast<std::size_t>(Top)]);
}

// Enter presses the focused button, as Space does; after "请输入密码" the focus is in the
// password box.
TEST_F(Win32WindowTest, EnterPressesTheFocusedButton) {
    ShowWindow(Form->Handle(), SW_SHOW);
    SetForegroundWindow(Form->Handle());
    int Opened = 0;
    Form->SetOpenDialog([&](HWND) {
        ++Opened;
        return std::vector<std::wstring>{};
    });
    SetFocus(Form->Button1);
    ASSERT_EQ(GetFocus(), Form->Button1);
    PostMessageW(Form->Button1, WM_KEYDOWN, VK_RETURN, 1);
    PostMessageW(Form->Button1, WM_KEYUP, VK_RETURN, 0xC0000001);
    PumpUntil([&] { return Opened == 1; });

    SetFocus(Form->Button2);
    PostMessageW(Form->Button2, WM_KEYDOWN, VK_RETURN, 1);
    PostMessageW(Form->Button2, WM_KEYUP, VK_RETURN, 0xC0000001);
    PumpUntil([&] { return !Notices.empty() && !Form->Running(); });
    EXPECT_EQ(Notices, std::vector<std::wstring>{L"请输入密码"});
    EXPECT_EQ(GetFocus(), Form->Edit1);
    EXPECT_EQ(Opened, 1);
}

// A run stopped after its first entry: that entry leaves the list, the rest stays. Delete does
// nothing while the run lasts.
TEST_F(Win32WindowTest, CancelledRunRemovesTheEntriesItFinished) {
    Make(std::chrono::milliseconds(0));
    const std::wstring First = Write(L"first.bin", Pattern(1000, 6));
    const std::wstring Second = Write(L"second.bin", Pattern(3 << 20, 7));
    Form->AddFiles({First, Second});
    SetWindowTextW(Form->Edit1, L"pw");
    THold Hold;
    Hold.Arm(*Form, 1);
    Click(Form->Button2);
    PumpUntil([&] { return Hold.Reached() && Form->Progress(); });
    SendMessageW(Form->ListBox1, LB_SETCURSEL, 1, 0);
    SendMessageW(Form->ListBox1, WM_KEYDOWN, VK_DELETE, 1);
    EXPECT_EQ(Form->Files().size(), 2u) << "an entry removed during a run";
    Click(Form->Progress()->CancelButton());
    Hold.Release();
    PumpUntil([&] { return !Form->Running(); });
    EXPECT_EQ(Notices, std::vector<std::wstring>{L"已取消"});
    EXPECT_EQ(Form->Files(), std::vector<std::wstring>{Second});
    EXPECT_TRUE(fs::exists(Sibling(First, L"已加密-")));
    EXPECT_FALSE(fs::exists(Sibling(Second, L"已加密-")));
}

// The real error box: the file on its first line, then every line of the message (a run that
// could not replace a file says why its folder must be writable on a line of its own).
TEST_F(Win32WindowTest, ErrorBoxShowsTheFileThenEveryLineOfTheMessage) {
    Form->SetErrorDisplay({});
    std::wstring Text, Caption;
    const auto Read = [&](HWND Box) {
        Caption = TextOf(Box);
        Text = TextOf(GetDlgItem(Box, 0xFFFF));
        PostMessageW(Box, WM_COMMAND, IDOK, 0);
    };
    const std::wstring File = L"C:\\docs\\a.txt";
    const std::wstring Message =
        L"Cannot create file \"C:\\docs\\.fe-1\". Access denied.\n"
        L"文件夹“C:\\docs\\”不可写：为了安全地替换文件，文件所在的文件夹必须可写。";
    {
        TWhenDialog When(L"错误", Read);
        Form->ShowErrorBox(File, Message);
        EXPECT_EQ(When.Seen(), 1);
    }
    EXPECT_EQ(Caption, L"错误");
    EXPECT_EQ(Text, L"C:\\docs\\a.txt\r\nCannot create file \"C:\\docs\\.fe-1\". Access denied.\r\n"
                    L"文件夹“C:\\docs\\”不可写：为了安全地替换文件，文件所在的文件夹必须可写。");

    // A run that stops at a missing file.
    const std::wstring Missing = (Dir / L"缺失.txt").wstring();
    Form->AddFiles({Missing});
    SetWindowTextW(Form->Edit1, L"pw");
    TWhenDialog When(L"错误", Read);
    RunButton(Form->Button2);
    EXPECT_EQ(When.Seen(), 1);
    EXPECT_EQ(Text.substr(0, Missing.size() + 2), Missing + L"\r\n");
    EXPECT_NE(Text.find(L"缺失.txt", Missing.size()), std::wstring::npos);
}

// The files named on the command line, as the shell passes them ("Send To", a drop on the
// icon): quoted names with blanks, Chinese, long paths, all whole; a relative name becomes a
// full path.
TEST(Win32CommandLine, FilesNamedOnTheCommandLine) {
    using fe::win32::CommandLineFiles;
    std::wstring Long = L"C:\\";
    while (Long.size() < 300)
        Long += L"长文件夹名称\\";
    Long += L"文件.txt";
    EXPECT_EQ(CommandLineFiles(L"\"C:\\Program Files\\FE\\FileEncryptor.exe\""),
              std::vector<std::wstring>{});
    EXPECT_EQ(CommandLineFiles((L"FileEncryptor.exe \"C:\\docs\\新建 文本.txt\" D:\\x.bin \"" +
                                Long + L"\" \"\"")
                                   .c_str()),
              (std::vector<std::wstring>{L"C:\\docs\\新建 文本.txt", L"D:\\x.bin", Long}));

    wchar_t Current[MAX_PATH] = {};
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, Current), 0u);
    std::wstring Expected = Current;
    if (Expected.back() != L'\\')
        Expected += L'\\';
    EXPECT_EQ(CommandLineFiles(L"FileEncryptor.exe 相对.txt"),
              std::vector<std::wstring>{Expected + L"相对.txt"});
}

// FileEncryptor.exe carries its manifest (common controls 6, per-monitor DPI awareness, long
// paths), its icon and its version information.
TEST(Win32Resources, ManifestIconAndVersion) {
    std::wstring Exe = fe::win32::Wide(FE_WINDOW_EXE);
    if (!Exe.empty() && Exe[0] == L'/') // a build folder seen through Wine's Z: drive
        Exe = L"Z:" + Exe;
    std::replace(Exe.begin(), Exe.end(), L'/', L'\\');
    const HMODULE Module = LoadLibraryExW(
        Exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(Module, nullptr) << fe::win32::Utf8(Exe);

    const HRSRC Manifest = FindResourceW(Module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(Manifest, nullptr);
    const auto* Data = static_cast<const char*>(LockResource(LoadResource(Module, Manifest)));
    const std::string Text(Data, SizeofResource(Module, Manifest));
    for (const char* Needed :
         {"Microsoft.Windows.Common-Controls", "version=\"6.0.0.0\"", "PerMonitorV2", "true/pm",
          "<longPathAware", ">true</longPathAware>"})
        EXPECT_NE(Text.find(Needed), std::string::npos) << Needed;
    EXPECT_NE(FindResourceW(Module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)), nullptr)
        << "no icon";
    FreeLibrary(Module);

    DWORD Ignored = 0;
    const DWORD Size = GetFileVersionInfoSizeW(Exe.c_str(), &Ignored);
    ASSERT_GT(Size, 0u);
    std::vector<char> Info(Size);
    ASSERT_TRUE(GetFileVersionInfoW(Exe.c_str(), 0, Size, Info.data()));
    const auto Value = [&](const wchar_t* Name) {
        wchar_t* Text = nullptr;
        UINT Length = 0;
        const std::wstring Path = std::wstring(L"\\StringFileInfo\\080404B0\\") + Name;
        if (!VerQueryValueW(Info.data(), Path.c_str(), reinterpret_cast<void**>(&Text), &Length) ||
            !Text)
            return std::wstring();
        return std::wstring(Text);
    };
    EXPECT_EQ(Value(L"ProductName"), L"蓝松晚钟文件加密器");
    EXPECT_EQ(Value(L"OriginalFilename"), L"FileEncryptor.exe");
    EXPECT_EQ(Value(L"FileVersion"), fe::win32::Wide(FE_VERSION));
    VS_FIXEDFILEINFO* Fixed = nullptr;
    UINT Length = 0;
    ASSERT_TRUE(VerQueryValueW(Info.data(), L"\\", reinterpret_cast<void**>(&Fixed), &Length));
    EXPECT_EQ(Fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

} // namespace
