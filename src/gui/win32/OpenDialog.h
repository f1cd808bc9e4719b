// The Open dialog of the window: one path per use or several selected together, all files shown, a
// typed name for a file that does not exist yet accepted, but only in a folder that exists.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace fe::win32 {

// GetOpenFileNameW, modal over Owner, started in Folder (the user's documents when it is
// empty). The chosen full paths in the dialog's order, or nothing when cancelled.
std::vector<std::wstring> RunOpenDialog(HWND Owner, const std::wstring& Folder);

// One file for the key dialog: Save, the Save dialog with Name as the first name, started in
// the documents, asking before it replaces a file; else the Open dialog for one existing file,
// started in Folder where it exists (~/.ssh), else the documents. Empty when cancelled.
std::wstring RunKeyFileDialog(HWND Owner, bool Save, const std::wstring& Name,
                              const std::wstring& Folder);

// The full paths in the buffer of a dialog with OFN_ALLOWMULTISELECT | OFN_EXPLORER: one full
// path, or the folder and then each name, all ended by a NUL, the last by two.
std::vector<std::wstring> ChosenFiles(const std::wstring& Buffer);

} // namespace fe::win32
