// A link label: blue, underlined text on the window's background, drawn by its owner. A label
// is as high as its font, and the font's own underline can fall below it (CJK faces have deep
// descents); the line is drawn on the label's last row then.
#pragma once

#include <windows.h>

namespace fe::win32 {

// Draws the owner-drawn static Item.hwndItem (its text, grey when disabled) in LinkFont.
void DrawLink(const DRAWITEMSTRUCT& Item, HFONT LinkFont);

// Draws the owner-drawn static Item.hwndItem (its text, wrapped as SS_LEFT wraps it) in
// BoldFont and Colour. A face with no bold of its own gets GDI's synthetic bold; on a light
// face (AR PL UMing, weight 300, which Wine puts in place of 宋体) that bold reads as regular,
// with strokes about one pixel wide: the text is then drawn a second time, one pixel (at 96
// DPI) to the right, as GDI itself emboldens SimSun's bitmaps on Windows.
void DrawBoldLabel(const DRAWITEMSTRUCT& Item, HFONT BoldFont, COLORREF Colour, int Dpi);

} // namespace fe::win32
