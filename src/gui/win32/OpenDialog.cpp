#include "OpenDialog.h"

#include <commdlg.h>

namespace fe::win32 {

std::vector<std::wstring> RunOpenDialog(HWND Owner) {
    // Room for a long path (the manifest allows them), not just MAX_PATH.
    std::wstring Buffer(32768, L'\0');
    OPENFILENAMEW Dialog{};
    Dialog.lStructSize = sizeof Dialog;
    Dialog.hwndOwner = Owner;
    Dialog.lpstrFile = Buffer.data();
    Dialog.nMaxFile = static_cast<DWORD>(Buffer.size());
    // No filter, title, initial folder or default extension; the file itself need not exist.
    Dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_ENABLESIZING;
    if (!GetOpenFileNameW(&Dialog))
        return {};
    Buffer.resize(Buffer.find(L'\0'));
    return {Buffer};
}

} // namespace fe::win32
