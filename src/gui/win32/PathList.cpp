/*
 * Reads entries back from a list box and cuts a path from the left to a pixel width, so that the
 * file name at its end stays in sight.
 */
#include "gui/win32/PathList.h"

namespace fe::win32 {

namespace {

int TextWidth(HDC Dc, const std::wstring& Text) {
    SIZE Extent{};
    GetTextExtentPoint32W(Dc, Text.c_str(), static_cast<int>(Text.size()), &Extent);
    return Extent.cx;
}

} // namespace

std::wstring ListItemText(HWND List, int Index) {
    const auto Length = SendMessageW(List, LB_GETTEXTLEN, static_cast<WPARAM>(Index), 0);
    if (Length == LB_ERR)
        return {};
    std::wstring Item(static_cast<std::size_t>(Length) + 1, L'\0');
    const auto Copied = SendMessageW(List, LB_GETTEXT, static_cast<WPARAM>(Index),
                                     reinterpret_cast<LPARAM>(Item.data()));
    Item.resize(Copied > 0 ? static_cast<std::size_t>(Copied) : 0);
    return Item;
}

std::wstring ElideLeft(HDC Dc, const std::wstring& Text, int Width) {
    if (TextWidth(Dc, Text) <= Width)
        return Text;
    const std::wstring Dots = L"\u2026";
    std::size_t Low = 0, High = Text.size();
    // Searches for the largest count of trailing characters that fits. Mid rounds up: with Low 4
    // and High 5 it is 5, so either branch ends the loop, where 4 would repeat for ever.
    while (Low < High) {
        const std::size_t Mid = (Low + High + 1) / 2;
        if (TextWidth(Dc, Dots + Text.substr(Text.size() - Mid)) <= Width)
            Low = Mid;
        else
            High = Mid - 1;
    }
    std::size_t Start = Text.size() - Low;
    // A cut between the two halves of a pair drops the second half too.
    if (Start < Text.size() && IS_LOW_SURROGATE(Text[Start]))
        ++Start;
    return Dots + Text.substr(Start);
}

} // namespace fe::win32
