// Sizes at 96 DPI scaled to a window's DPI, the DPI of a window (per monitor), and the frame
// and the font that go with it.
#pragma once

#include <windows.h>

namespace fe::win32 {

// Value, in pixels at 96 DPI, at Dpi.
int Scale(int Value, int Dpi);
// Windows 10's per-monitor calls where they exist, the system DPI elsewhere.
int DpiOf(HWND Window);
// The outer size of a window of these styles whose client area is Width x Height at Dpi.
SIZE FrameSizeFor(int Width, int Height, int Dpi, DWORD Style, DWORD ExStyle);
// The window's font, "宋体" at its size (gui/common/Placement.h) for Dpi; Pixels at 96 DPI
// when another size (0: the window's).
HFONT MakeFont(int Dpi, bool Bold, bool Underline, int Pixels = 0);

} // namespace fe::win32
