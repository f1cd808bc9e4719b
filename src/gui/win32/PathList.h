// The file list's texts: an entry's whole path, and the path as it fits the list.
#pragma once

#include <windows.h>

#include <string>

namespace fe::win32 {

// The text of a list box's entry Index (empty when there is none).
std::wstring ListItemText(HWND List, int Index);

// Text as it fits Width pixels in the DC's font: whole, or "…" followed by the longest end
// that fits (never starting inside a surrogate pair).
std::wstring ElideLeft(HDC Dc, const std::wstring& Text, int Width);

} // namespace fe::win32
