// The key dialog ("密钥…") on the standard controls: the user's own public key with copy and
// save, making a key under a passphrase typed twice, importing an identity file, and the
// recipients of an encryption. A view of the main form's key functions (gui/common/MainForm.h),
// which decide what each button does; the dialog shows what the form holds after each.
#pragma once

#include "gui/common/MainForm.h"

#include <windows.h>

#include <functional>

namespace fe::win32 {

// Shows the dialog modally over Owner, laid out for Dpi, in Font. WhenShown, when given, is
// called once the dialog is up, with its handle (a test drives the controls by their ids and
// closes it with IDCANCEL).
void ShowKeysDialog(HWND Owner, int Dpi, HFONT Font, gui::TMainForm& Form,
                    const std::function<void(HWND Dialog)>& WhenShown = {});

// The dialog's controls, for whoever drives it (tests).
constexpr int KeyEditId = 200;        // the public key, read only
constexpr int KeyCopyId = 201;        // "复制"
constexpr int KeySaveId = 202;        // "保存到文件…"
constexpr int KeyNewPasswordId = 203; // the passphrase of a new key
constexpr int KeyAgainId = 204;       // typed again
constexpr int KeyMakeId = 205;        // "生成我的密钥"
constexpr int KeyImportId = 206;      // "导入密钥文件…"
constexpr int RecipientListId = 207;  // the recipients, one a line
constexpr int PasteEditId = 208;      // pasted lines
constexpr int AddPastedId = 209;      // "添加"
constexpr int AddFileId = 210;        // "从文件添加…"
constexpr int AddMineId = 211;        // "添加我的公钥"
constexpr int RemoveRecipientId = 212;
constexpr int SaveRecipientsId = 213;
constexpr int MyKeyLabelId = 214, NewPasswordLabelId = 215, AgainLabelId = 216,
              RecipientsLabelId = 217;

} // namespace fe::win32
