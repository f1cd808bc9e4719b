// The Open dialog of the window: one path per use, all files shown, a typed name for a file
// that does not exist yet accepted, but only in a folder that exists.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace fe::win32 {

// GetOpenFileNameW, modal over Owner. The chosen full path, or nothing when cancelled.
std::vector<std::wstring> RunOpenDialog(HWND Owner);

} // namespace fe::win32
