// An in-memory dialog template for DialogBoxIndirectParamW: the dialogs of the window are
// built in code, their controls placed in pixels at WM_INITDIALOG.
#pragma once

#include "gui/win32/Dpi.h"

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace fe::win32 {

// An in-memory dialog template (DLGTEMPLATE and its DLGITEMTEMPLATEs, each DWORD-aligned,
// strings in UTF-16). The places are set in pixels at WM_INITDIALOG, so the template's dialog
// units stay zero.
class TTemplate {
public:
    TTemplate(DWORD Style, const wchar_t* Caption, WORD Items) {
        DLGTEMPLATE Head{};
        Head.style = Style;
        Head.cdit = Items;
        Add(&Head, sizeof Head);
        Word(0); // no menu
        Word(0); // the standard dialog class
        Text(Caption);
    }
    void Item(DWORD Style, WORD Id, WORD ClassAtom, const wchar_t* Caption) {
        Align();
        DLGITEMTEMPLATE Item{};
        Item.style = Style | WS_CHILD | WS_VISIBLE;
        Item.id = Id;
        Add(&Item, sizeof Item);
        Word(0xFFFF);
        Word(ClassAtom);
        Text(Caption);
        Word(0); // no creation data
    }
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(FData.data()); }

private:
    void Add(const void* Data, std::size_t Size) {
        const auto* Bytes = static_cast<const unsigned char*>(Data);
        FData.insert(FData.end(), Bytes, Bytes + Size);
    }
    void Word(WORD Value) { Add(&Value, sizeof Value); }
    void Text(const wchar_t* Value) { Add(Value, (wcslen(Value) + 1) * sizeof(wchar_t)); }
    void Align() {
        while (FData.size() % 4 != 0)
            FData.push_back(0);
    }
    std::vector<unsigned char> FData;
};

// The predefined classes of a dialog item, by atom.
constexpr WORD ButtonAtom = 0x0080, EditAtom = 0x0081, StaticAtom = 0x0082, ListBoxAtom = 0x0083;

// Where a dialog's item goes: its id, left, top, width and height in pixels at 96 DPI.
struct TItemPlace {
    int Id, Left, Top, Width, Height;
};

// Places the dialog's items, scaled to Dpi, each in Font, and gives the dialog the font.
template <std::size_t N>
void PlaceItems(HWND Dialog, const TItemPlace (&Places)[N], int Dpi, HFONT Font) {
    for (const TItemPlace& Place : Places) {
        const HWND Control = GetDlgItem(Dialog, Place.Id);
        SetWindowPos(Control, nullptr, Scale(Place.Left, Dpi), Scale(Place.Top, Dpi),
                     Scale(Place.Width, Dpi), Scale(Place.Height, Dpi),
                     SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(Control, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
    }
    SendMessageW(Dialog, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
}

// Gives Dialog a client area of Width x Height (pixels at 96 DPI, scaled to Dpi) and centres it
// over Owner, or over the work area without one.
inline void SizeAndCentre(HWND Dialog, HWND Owner, int Width, int Height, int Dpi) {
    const DWORD Style = static_cast<DWORD>(GetWindowLongPtrW(Dialog, GWL_STYLE));
    const DWORD ExStyle = static_cast<DWORD>(GetWindowLongPtrW(Dialog, GWL_EXSTYLE));
    RECT Frame{0, 0, Scale(Width, Dpi), Scale(Height, Dpi)};
    AdjustWindowRectEx(&Frame, Style, FALSE, ExStyle);
    const int Outer = Frame.right - Frame.left, Tall = Frame.bottom - Frame.top;
    RECT Over{};
    if (!Owner || !GetWindowRect(Owner, &Over))
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &Over, 0);
    SetWindowPos(Dialog, nullptr, (Over.left + Over.right - Outer) / 2,
                 (Over.top + Over.bottom - Tall) / 2, Outer, Tall, SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace fe::win32
