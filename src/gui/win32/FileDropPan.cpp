/*
 * Receives files dropped on a child window and passes their paths to a handler. WindowProc finds
 * the panel object behind a window and Dispatch handles its messages; WM_DROPFILES leads to
 * WithDropFIles, which refills FileList and then calls the event. Controls created on the panel
 * are subclassed with ControlProc, which sends their drops back to the panel. FHandle becomes null
 * when the window is destroyed with its parent, so the object may outlive its window.
 */
#include "gui/win32/FileDropPan.h"

#include "gui/win32/WindowObject.h"

#include <commctrl.h>
#include <shellapi.h>

namespace fe::win32 {

namespace {

const wchar_t* const SClassName = L"TAIFileDropPan";
constexpr UINT_PTR ControlSubclassId = 0x46445031; // "FDP1"

void RegisterPanelClass(WNDPROC Proc) {
    static bool Registered = false;
    if (Registered)
        return;
    WNDCLASSEXW Class{};
    Class.cbSize = sizeof Class;
    Class.lpfnWndProc = Proc;
    Class.hInstance = GetModuleHandleW(nullptr);
    Class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // Windows expects a system colour index plus one here, so that index 0 is not taken for a null
    // brush.
    Class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    Class.lpszClassName = SClassName;
    // A class already registered under this name counts as success; any other failure throws and
    // leaves Registered false, so the next panel tries again.
    if (!RegisterClassExW(&Class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        RaiseWindowError("RegisterClassExW failed for the drop panel");
    Registered = true;
}

} // namespace

TAIFileDropPan::TAIFileDropPan(HWND AOwner) {
    RegisterPanelClass(&WindowProc);
    // The panel covers the owner's client area as it is now; nothing here follows a later resize
    // of the owner.
    RECT Client{};
    GetClientRect(AOwner, &Client);
    // WS_EX_CONTROLPARENT: the dialog manager's Tab walks into the panel's controls.
    FHandle = CreateWindowExW(WS_EX_CONTROLPARENT, SClassName, L"",
                              WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0,
                              Client.right, Client.bottom, AOwner, nullptr,
                              GetModuleHandleW(nullptr), this);
    if (!FHandle)
        RaiseWindowError("CreateWindowExW failed for the drop panel");
    SetAcceptFile(true);
}

TAIFileDropPan::~TAIFileDropPan() {
    // FHandle is null here if the parent was destroyed first, and there is nothing left to undo.
    if (FHandle && IsWindow(FHandle)) {
        if (FAcceptFile)
            SetAcceptFile(false);
        // Cuts the window's link to this object first, because DestroyWindow sends its teardown
        // messages before it returns.
        SetWindowLongPtrW(FHandle, GWLP_USERDATA, 0);
        DestroyWindow(FHandle);
    }
}

void TAIFileDropPan::SetAcceptFile(bool Value) {
    FAcceptFile = Value;
    DragAcceptFiles(FHandle, Value ? TRUE : FALSE);
}

void TAIFileDropPan::WithDropFIles(HDROP Drop) {
    // The index 0xFFFFFFFF asks for the number of files instead of a path.
    const UINT Count = DragQueryFileW(Drop, 0xFFFFFFFF, nullptr, 0);
    FileList.clear();
    for (UINT Index = 0; Index < Count; ++Index) {
        // The length first, then a buffer that holds the whole path: no cut at any length.
        const UINT Length = DragQueryFileW(Drop, Index, nullptr, 0);
        // Length leaves out the terminating null: a path of 20 characters needs a buffer of 21,
        // and the resize brings it back to 20.
        std::wstring Path(Length + 1, L'\0');
        const UINT Copied = DragQueryFileW(Drop, Index, Path.data(), Length + 1);
        Path.resize(Copied <= Length ? Copied : Length);
        FileList.push_back(std::move(Path));
    }
    // Frees the shell's memory, so Drop is invalid from here on. The paths are copied by now, and
    // a handler that throws cannot leak it.
    DragFinish(Drop);
    if (FDragFileEvent)
        FDragFileEvent(this, FileList);
}

LRESULT CALLBACK TAIFileDropPan::WindowProc(HWND Window, UINT Message, WPARAM WParam,
                                            LPARAM LParam) {
    auto* Panel = WindowObject(Window, Message, LParam, &TAIFileDropPan::FHandle);
    return Panel ? Panel->Dispatch(Message, WParam, LParam)
                 : DefWindowProcW(Window, Message, WParam, LParam);
}

LRESULT TAIFileDropPan::Dispatch(UINT Message, WPARAM WParam, LPARAM LParam) {
    switch (Message) {
    case WM_DROPFILES:
        WithDropFIles(reinterpret_cast<HDROP>(WParam));
        return 0;
    // Windows sends this when a child is created, with the child's handle in LParam, unless the
    // child has WS_EX_NOPARENTNOTIFY.
    case WM_PARENTNOTIFY:
        // A control placed on the panel: a drop that is sent to it belongs to the panel.
        if (LOWORD(WParam) == WM_CREATE)
            SetWindowSubclass(reinterpret_cast<HWND>(LParam), &ControlProc, ControlSubclassId,
                              reinterpret_cast<DWORD_PTR>(this));
        return 0;
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
        // The parent's result is returned as it is, because it has a meaning: for the WM_CTLCOLOR
        // messages it is the background brush.
        if (const HWND Parent = GetParent(FHandle))
            return SendMessageW(Parent, Message, WParam, LParam);
        break;
    case WM_NCDESTROY:
        // Torn down with its parent: the object lives on without a window.
        {
            // Kept in a local because FHandle is cleared before the default procedure, which still
            // needs the handle.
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

LRESULT CALLBACK TAIFileDropPan::ControlProc(HWND Window, UINT Message, WPARAM WParam,
                                             LPARAM LParam, UINT_PTR /*Id*/, DWORD_PTR Panel) {
    switch (Message) {
    case WM_DROPFILES:
        // The message stops here: the panel's handler has already freed the drop handle when
        // SendMessageW returns.
        return SendMessageW(reinterpret_cast<TAIFileDropPan*>(Panel)->FHandle, Message, WParam,
                            LParam);
    case WM_NCDESTROY:
        // A subclass must be removed before its window is gone; the same procedure and id as in
        // SetWindowSubclass identify it. The message then goes on to the control's own procedure.
        RemoveWindowSubclass(Window, &ControlProc, ControlSubclassId);
        break;
    default:
        break;
    }
    return DefSubclassProc(Window, Message, WParam, LParam);
}

} // namespace fe::win32
