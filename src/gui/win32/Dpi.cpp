/*
 * Converts sizes between 96 DPI and a real DPI, and derives window frames and fonts from them. The
 * newer per-monitor functions of user32 are looked up at run time, once each, and older calls take
 * over where they are absent or fail.
 */
#include "gui/win32/Dpi.h"

#include "gui/common/Placement.h"

namespace fe::win32 {

int Scale(int Value, int Dpi) {
    // MulDiv rounds to the nearest integer: 14 at 120 DPI is 17.5 and becomes 18.
    return MulDiv(Value, Dpi, 96);
}

int DpiOf(HWND Window) {
    using TGetDpiForWindow = UINT(WINAPI*)(HWND);
    // Linking to the function directly would keep the program from starting on a Windows without
    // it.
    static const auto GetDpi = reinterpret_cast<TGetDpiForWindow>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (GetDpi) {
        if (const UINT Dpi = GetDpi(Window))
            return static_cast<int>(Dpi);
    }
    const HDC Screen = GetDC(nullptr);
    const int Dpi = GetDeviceCaps(Screen, LOGPIXELSY);
    ReleaseDC(nullptr, Screen);
    return Dpi > 0 ? Dpi : 96;
}

SIZE FrameSizeFor(int Width, int Height, int Dpi, DWORD Style, DWORD ExStyle) {
    using TAdjust = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto Adjust = reinterpret_cast<TAdjust>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
    RECT Frame{0, 0, Width, Height};
    if (!Adjust || !Adjust(&Frame, Style, FALSE, ExStyle, static_cast<UINT>(Dpi)))
        AdjustWindowRectEx(&Frame, Style, FALSE, ExStyle);
    return {Frame.right - Frame.left, Frame.bottom - Frame.top};
}

HFONT MakeFont(int Dpi, bool Bold, bool Underline, int Pixels) {
    // A negative height asks for the character height, without internal leading. The caller owns
    // the font and frees it with DeleteObject.
    return CreateFontW(-Scale(Pixels > 0 ? Pixels : gui::FontPixels, Dpi), 0, 0, 0, Bold ? FW_BOLD : FW_NORMAL, FALSE,
                       Underline ? TRUE : FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"宋体");
}

} // namespace fe::win32
