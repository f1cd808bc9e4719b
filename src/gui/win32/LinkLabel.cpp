/*
 * Paints owner-drawn labels: a link in blue, or grey when disabled, and a bold text in a given
 * colour. Both fill the background, draw the control's own text and put the old font back, and
 * both make up for what the font may leave out, an underline cut off at the bottom or strokes too
 * thin for bold.
 */
#include "gui/win32/LinkLabel.h"

#include "gui/win32/Dpi.h"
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
    // Without outline metrics, the underline is taken as one pixel thick, just below the baseline.
    int Position = Metrics.tmAscent + 1, Thickness = 1;
    OUTLINETEXTMETRICW Outline{};
    Outline.otmSize = sizeof Outline;
    if (GetOutlineTextMetricsW(Dc, sizeof Outline, &Outline)) {
        // otmsUnderscorePosition is negative below the baseline: an ascent of 13 and a position of
        // -2 give 15.
        Position = Metrics.tmAscent - Outline.otmsUnderscorePosition;
        Thickness = std::max(1, static_cast<int>(Outline.otmsUnderscoreSize));
    }
    const int Height = Rect.bottom - Rect.top;
    // An underline at 15, one pixel thick, needs a height of 16. In a label 15 high it would be
    // clipped, so a bar is drawn along the bottom edge, no wider than the text or the label.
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

namespace {

// The weight class of the face that GDI chose for the font selected into Dc (its OS/2 table),
// or 0 where it has none (a bitmap or vector font).
int FaceWeight(HDC Dc) {
    // GetFontData expects the table's tag with its first letter in the lowest byte.
    constexpr DWORD Os2 = 'O' | 'S' << 8 | '/' << 16 | static_cast<DWORD>('2') << 24;
    unsigned char Weight[2] = {};
    if (GetFontData(Dc, Os2, 4, Weight, sizeof Weight) != sizeof Weight)
        return 0;
    // Font tables are big-endian: the bytes 0x01 0x90 give 256 + 144 = 400.
    return Weight[0] << 8 | Weight[1];
}

} // namespace

void DrawBoldLabel(const DRAWITEMSTRUCT& Item, HFONT BoldFont, COLORREF Colour, int Dpi) {
    const HDC Dc = Item.hDC;
    RECT Rect = Item.rcItem;
    FillRect(Dc, &Rect, GetSysColorBrush(COLOR_BTNFACE));
    const std::wstring Text = WindowText(Item.hwndItem);
    const HGDIOBJ OldFont = SelectObject(Dc, BoldFont);
    SetBkMode(Dc, TRANSPARENT);
    SetTextColor(Dc, Colour);
    const UINT Format = DT_LEFT | DT_TOP | DT_WORDBREAK | DT_NOPREFIX;
    DrawTextW(Dc, Text.c_str(), static_cast<int>(Text.size()), &Rect, Format);
    // Asked while BoldFont is still selected, as the answer concerns the font in Dc.
    const int Weight = FaceWeight(Dc);
    if (Weight > 0 && Weight < FW_NORMAL) {
        // A face lighter than 400 is drawn again, at least one pixel to the right, to thicken its
        // strokes. Both edges move, so the width and with it the line breaks stay the same.
        OffsetRect(&Rect, std::max(1, Scale(1, Dpi)), 0);
        DrawTextW(Dc, Text.c_str(), static_cast<int>(Text.size()), &Rect, Format);
    }
    SelectObject(Dc, OldFont);
}

} // namespace fe::win32
