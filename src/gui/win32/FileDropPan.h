// The drop panel on Windows: a child window that takes files dropped from the shell
// (DragAcceptFiles, WM_DROPFILES) and reports each drop to its owner.
//
// Controls sit on the panel as its children. The panel hands their notifications (WM_COMMAND,
// WM_NOTIFY, the WM_CTLCOLOR* family) on to its own parent, which owns the controls' handlers,
// and it forwards a WM_DROPFILES that reaches one of them to itself, so a drop anywhere over
// the panel is the panel's. The shell gives a drop to the nearest window at or above the drop
// point that accepts files, and no control accepts files of its own accord.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <functional>
#include <string>
#include <vector>

namespace fe::win32 {

class TAIFileDropPan;

// Called once per drop with the panel and the panel's own list of the dropped full paths.
using TDragFileEvent =
    std::function<void(TAIFileDropPan* Sender, const std::vector<std::wstring>& FileList)>;

class TAIFileDropPan {
public:
    // Creates the panel's window as a child of AOwner, registers it as a drop target and
    // starts with an empty list. Throws std::runtime_error when the window cannot be made.
    explicit TAIFileDropPan(HWND AOwner);
    // Unregisters the window while it still exists, then destroys it.
    ~TAIFileDropPan();
    TAIFileDropPan(const TAIFileDropPan&) = delete;
    TAIFileDropPan& operator=(const TAIFileDropPan&) = delete;

    HWND Handle() const { return FHandle; }

    bool AcceptFile() const { return FAcceptFile; }
    void SetAcceptFile(bool Value); // calls DragAcceptFiles at once, on every assignment

    const TDragFileEvent& OnDragFile() const { return FDragFileEvent; }
    void SetOnDragFile(TDragFileEvent Handler) { FDragFileEvent = std::move(Handler); }

    // Paths of the latest drop, in the shell's order.
    const std::vector<std::wstring>& Files() const { return FileList; }

    // The WM_DROPFILES handler: every path whole, however long, then DragFinish, then the
    // event. Public for the window's message dispatch; nobody else calls it.
    void WithDropFIles(HDROP Drop);

private:
    static LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
    static LRESULT CALLBACK ControlProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam,
                                        UINT_PTR Id, DWORD_PTR Panel);
    LRESULT Dispatch(UINT Message, WPARAM WParam, LPARAM LParam);

    HWND FHandle = nullptr;
    TDragFileEvent FDragFileEvent;
    bool FAcceptFile = false;
    std::vector<std::wstring> FileList;
};

} // namespace fe::win32
