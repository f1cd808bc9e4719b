#include "gui/win32/OpenDialog.h"

#include <commdlg.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>

namespace fe::win32 {

std::vector<std::wstring> ChosenFiles(const std::wstring& Buffer) {
    std::vector<std::wstring> Parts;
    for (std::size_t At = 0; At < Buffer.size() && Buffer[At] != L'\0';) {
        const std::size_t End = std::min(Buffer.find(L'\0', At), Buffer.size());
        Parts.push_back(Buffer.substr(At, End - At));
        At = End + 1;
    }
    if (Parts.size() <= 1)
        return Parts;
    const std::wstring Folder = Parts.front();
    const bool Ended = !Folder.empty() && Folder.back() == L'\\'; // a drive's root: "C:\"
    std::vector<std::wstring> Files;
    for (std::size_t I = 1; I < Parts.size(); ++I)
        Files.push_back(Folder + (Ended ? L"" : L"\\") + Parts[I]);
    return Files;
}

namespace {

std::wstring DocumentsFolder() {
    std::wstring Folder;
    PWSTR Path = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &Path)))
        Folder = Path;
    CoTaskMemFree(Path); // also after a failure, as the function asks
    return Folder;
}

// The filter's pairs of a text and its patterns, each ended by a NUL, the list by two.
const wchar_t SAllFilesFilter[] = L"所有文件 (*.*)\0*.*\0";

} // namespace

std::vector<std::wstring> RunOpenDialog(HWND Owner, const std::wstring& Folder) {
    // Room for a long path (the manifest allows them), not just MAX_PATH, and for many names
    // selected together.
    std::wstring Buffer(1 << 18, L'\0');
    OPENFILENAMEW Dialog{};
    Dialog.lStructSize = sizeof Dialog;
    Dialog.hwndOwner = Owner;
    Dialog.lpstrFile = Buffer.data();
    Dialog.nMaxFile = static_cast<DWORD>(Buffer.size());
    // One filter, for every file; no title or default extension; the file itself need not exist.
    const std::wstring Start = Folder.empty() ? DocumentsFolder() : Folder;
    Dialog.lpstrFilter = SAllFilesFilter;
    Dialog.nFilterIndex = 1;
    Dialog.lpstrInitialDir = Start.empty() ? nullptr : Start.c_str();
    Dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_ENABLESIZING |
                   OFN_ALLOWMULTISELECT;
    if (!GetOpenFileNameW(&Dialog))
        return {};
    return ChosenFiles(Buffer);
}

std::wstring RunKeyFileDialog(HWND Owner, bool Save, const std::wstring& Name,
                              const std::wstring& Folder) {
    std::wstring Buffer(1 << 15, L'\0');
    Name.copy(Buffer.data(), std::min(Name.size(), Buffer.size() - 1));
    const DWORD Attributes =
        Folder.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(Folder.c_str());
    const std::wstring Start = !Save && Attributes != INVALID_FILE_ATTRIBUTES &&
                                       (Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                                   ? Folder
                                   : DocumentsFolder();
    OPENFILENAMEW Dialog{};
    Dialog.lStructSize = sizeof Dialog;
    Dialog.hwndOwner = Owner;
    Dialog.lpstrFile = Buffer.data();
    Dialog.nMaxFile = static_cast<DWORD>(Buffer.size());
    Dialog.lpstrFilter = SAllFilesFilter;
    Dialog.nFilterIndex = 1;
    Dialog.lpstrInitialDir = Start.empty() ? nullptr : Start.c_str();
    Dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_ENABLESIZING |
                   (Save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
    if (!(Save ? GetSaveFileNameW(&Dialog) : GetOpenFileNameW(&Dialog)))
        return {};
    return std::wstring(Buffer.c_str());
}

} // namespace fe::win32
