#include "gui/win32/LinkLabel.h"

#include "gui/win32/WideText.h"

#include <algorithm>
#include <string>

namespace fe::win32 {

void DrawLink(const DRAWITEMSTRUCT& Item, HFONT LinkFont) {
    const HDC Dc = Item.hDC;
    RECT Rect = Item.rcItem;
    FillRect(Dc, &Rect, GetSysColorBrush(COLOR_BTNFACE));
    const std::wstring Text = WindowText(Item.hwndItem);
    const HGDIOBJ OldFont = SelectObject(Dc, LinkFont);
    const COLORREF Colour =
        IsWindowEnabled(Item.hwndItem) ? RGB(0, 0, 255) : GetSysColor(COLOR_GRAYTEXT);
    SetBkMode(Dc, TRANSPARENT);
    SetTextColor(Dc, Colour);
    DrawTextW(Dc, Text.c_str(), static_cast<int>(Text.size()), &Rect,
              DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);

    TEXTMETRICW Metrics{};
    GetTextMetricsW(Dc, &Metrics);
    int Position = Metrics.tmAscent + 1, Thickness = 1;
    OUTLINETEXTMETRICW Outline{};
    Outline.otmSize = sizeof Outline;
    if (GetOutlineTextMetricsW(Dc, sizeof Outline, &Outline)) {
        Position = Metrics.tmAscent - Outline.otmsUnderscorePosition;
        Thickness = std::max(1, static_cast<int>(Outline.otmsUnderscoreSize));
    }
    const int Height = Rect.bottom - Rect.top;
    if (Position + Thickness > Height) {
        SIZE Extent{};
        GetTextExtentPoint32W(Dc, Text.c_str(), static_cast<int>(Text.size()), &Extent);
        const RECT Line{Rect.left, Rect.bottom - Thickness,
                        Rect.left + std::min<int>(Extent.cx, Rect.right - Rect.left), Rect.bottom};
        const HBRUSH Brush = CreateSolidBrush(Colour);
        FillRect(Dc, &Line, Brush);
        DeleteObject(Brush);
    }
    SelectObject(Dc, OldFont);
}

} // namespace fe::win32
