// A link label: blue, underlined text on the window's background, drawn by its owner. A label
// is as high as its font, and the font's own underline can fall below it (CJK faces have deep
// descents); the line is drawn on the label's last row then.
#pragma once

#include <windows.h>

namespace fe::win32 {

// Draws the owner-drawn static Item.hwndItem (its text, grey when disabled) in LinkFont.
void DrawLink(const DRAWITEMSTRUCT& Item, HFONT LinkFont);

} // namespace fe::win32
