// The object behind one of the program's windows.
#pragma once

#include "platform/PlatformError.h"
#include "stream/Exceptions.h"

#include <windows.h>

namespace fe::win32 {

// A window or window class the system would not make: What says which in English ("CreateWindowExW
// failed for the main window"), the parts say it in Chinese with the system's reason
// (gui/common/Texts.h), as the start-up's error box shows it.
[[noreturn]] inline void RaiseWindowError(const char* What) {
    const int Code = static_cast<int>(GetLastError());
    throw Exception(What, platform::ErrorKindOf(Code), {TErrorTemplate::NoWindow, {}, Code});
}

// CreateWindowExW is given the object as its last parameter; at WM_NCCREATE the object learns
// its window's handle (through Handle) and is kept in GWLP_USERDATA for every later message.
// Returns the object, or null before WM_NCCREATE and after the object has let go of the window.
template <class T> T* WindowObject(HWND Window, UINT Message, LPARAM LParam, HWND T::*Handle) {
    if (Message == WM_NCCREATE) {
        auto* Object =
            static_cast<T*>(reinterpret_cast<const CREATESTRUCTW*>(LParam)->lpCreateParams);
        Object->*Handle = Window;
        SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(Object));
    }
    return reinterpret_cast<T*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
}

} // namespace fe::win32
