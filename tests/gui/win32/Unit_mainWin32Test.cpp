// The Windows window, in process under Wine or Windows: its geometry, texts, styles and fonts
// as the window system reports them, the Tab chain, drops sent as WM_DROPFILES, the buttons
// through BM_CLICK with the boxes and the Open dialog behind seams, whole runs, an error, a
// cancel and closing during a run.
#include "ShellHelpers.h"
#include "Unit_main.h"
#include "WideText.h"

#include "MemoryStream.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>
#include <shlobj.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>

namespace {

using fe::win32::TAIFileDropPan;
using fe::win32::TForm_main;
using Bytes = std::vector<std::uint8_t>;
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

Bytes Pattern(std::size_t Size, unsigned Seed) {
    Bytes Data(Size);
    std::mt19937 Random(Seed);
    for (auto& Byte : Data)
        Byte = static_cast<std::uint8_t>(Random());
    return Data;
}

class Win32WindowTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        INITCOMMONCONTROLSEX Controls{sizeof Controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&Controls);
    }

    void SetUp() override {
        Make(fe::TBackgroundRun::NoProgressDialog);
        fe::win32::SetInfoMessageHook(
            [this](const std::wstring& Text) { Notices.push_back(Text); });
        fe::win32::SetOpenWithShellHook(
            [this](const std::wstring& Target, const std::wstring&, const std::wstring& Dir) {
                Opened.push_back(Target + L"|" + Dir);
                return true;
            });
        const auto* Info = ::testing::UnitTest::GetInstance()->current_test_info();
        Dir = fs::temp_directory_path() /
              (std::string("fe-win-") + Info->name() + "-" + std::to_string(GetCurrentProcessId()));
        fs::create_directories(Dir);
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
    }

    // The message loop, until Done() holds.
    void PumpUntil(const std::function<bool()>& Done) {
        MSG Message;
        while (!Done()) {
            if (!PeekMessageW(&Message, nullptr, 0, 0, PM_REMOVE)) {
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
                continue;
            }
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
        {Form->Button1, L"Button", L"添加文件", At(88, 232, 105, 49)},
        {Form->Button2, L"Button", L"加密文件", At(240, 232, 105, 49)},
        {Form->Button3, L"Button", L"解密文件", At(392, 232, 105, 49)},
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
    EXPECT_EQ(StyleOf(Form->CheckBox1) & BS_TYPEMASK, BS_AUTOCHECKBOX);
    EXPECT_EQ(SendMessageW(Form->CheckBox1, BM_GETCHECK, 0, 0), BST_UNCHECKED);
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
    for (HWND Control : {Form->ListBox1, Form->Label1, Form->Edit1, Form->CheckBox1, Form->Button1,
                         Form->Button2, Form->Button3, Form->Label2, Form->Label3, Form->Label4}) {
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

    // The hand over the two links.
    EXPECT_TRUE(SendMessageW(Form->Handle(), WM_SETCURSOR, reinterpret_cast<WPARAM>(Form->Label2),
                             MAKELPARAM(HTCLIENT, 0)));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
}

TEST_F(Win32WindowTest, TabGoesFromTheListToTheButtonsThenPasswordAndCheckBox) {
    const HWND Main = Form->Handle();
    const HWND Chain[] = {Form->ListBox1, Form->Button1,   Form->Button2, Form->Button3,
                          Form->Edit1,    Form->CheckBox1, Form->ListBox1};
    for (std::size_t I = 0; I + 1 < std::size(Chain); ++I)
        EXPECT_EQ(GetNextDlgTabItem(Main, Chain[I], FALSE), Chain[I + 1]) << "step " << I;
    EXPECT_EQ(GetNextDlgTabItem(Main, Form->ListBox1, TRUE), Form->CheckBox1);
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
#ifdef FE_TEST_REAL_BATCH
        fe::TMemoryStream Source(Plain[I]), Dest;
        fe::AesEncryptStream(Source, Dest, u"口令 secret", fe::AesKeySize128);
        EXPECT_EQ(Read(Copies.back()), Dest.Data());
#endif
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
    void Arm(TForm_main& Form) {
        Form.SetProgressHook([this](const fe::TBatchProgress& P) {
            if (P.BytesDone == 0)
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
    EXPECT_EQ(TextOf(Dialog.CancelButton()), L"取消");
    EXPECT_FALSE(IsWindowEnabled(Form->Handle())); // modal
    EXPECT_FALSE(IsWindowEnabled(Form->Button2));  // and the panel locked

    Click(Dialog.CancelButton());
    Hold.Release();
    PumpUntil([&] { return !Form->Running(); });
    EXPECT_EQ(Notices, std::vector<std::wstring>{L"已取消"});
    EXPECT_EQ(Form->Progress(), nullptr);
    EXPECT_TRUE(IsWindowEnabled(Form->Handle()));
    EXPECT_TRUE(IsWindowEnabled(Form->Button2));
    EXPECT_EQ(Form->Files(), std::vector<std::wstring>{File});
    EXPECT_FALSE(fs::exists(Sibling(File, L"已加密-")));
}

// Closing during a run cancels it; the window closes once the run has ended, without the
// cancel's notice.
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

} // namespace
