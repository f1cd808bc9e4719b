/*
 * Shows a modal password prompt built in memory and returns what was typed. AskPasswordAgain keeps
 * a TConfirmState on its stack and passes its address as the dialog's parameter. ConfirmProc
 * stores that pointer at WM_INITDIALOG and reads it back for later messages. IDOK writes the text
 * into the state before ending the dialog, and the dialog's result tells the caller whether to use
 * it. Nothing here compares the text with an earlier password.
 */
#include "gui/win32/ConfirmDialog.h"

#include "gui/common/Texts.h"
#include "gui/win32/DialogTemplate.h"
#include "gui/win32/Dpi.h"
#include "gui/win32/WideText.h"

namespace fe::win32 {

namespace {

struct TConfirmState {
    HWND Owner;
    int Dpi;
    HFONT Font;
    std::wstring Text;
};

void LayOut(HWND Dialog, const TConfirmState& State) {
    // In pixels at 96 DPI; each id must match an item of the template. The buttons end where the
    // edit box does: 184 + 100 = 16 + 268 = 284, which leaves a margin of 16 in a width of 300.
    const TItemPlace Places[] = {
        {ConfirmPromptId, 16, 14, 268, 20},
        {ConfirmEditId, 16, 38, 268, 24},
        {IDOK, 72, 80, 100, 32},
        {IDCANCEL, 184, 80, 100, 32},
    };
    const int Dpi = State.Dpi;
    PlaceItems(Dialog, Places, Dpi, State.Font);
    // Client area 300 x 128, centred over the owner.
    SizeAndCentre(Dialog, State.Owner, 300, 128, Dpi);
}

INT_PTR CALLBACK ConfirmProc(HWND Dialog, UINT Message, WPARAM WParam, LPARAM LParam) {
    // Null until WM_INITDIALOG has stored the pointer, hence the check of State before it is used
    // for IDOK.
    auto* State = reinterpret_cast<TConfirmState*>(GetWindowLongPtrW(Dialog, DWLP_USER));
    switch (Message) {
    case WM_INITDIALOG: {
        State = reinterpret_cast<TConfirmState*>(LParam);
        SetWindowLongPtrW(Dialog, DWLP_USER, LParam);
        const HWND Edit = GetDlgItem(Dialog, ConfirmEditId);
        SendMessageW(Edit, EM_SETPASSWORDCHAR, L'*', 0);
        LayOut(Dialog, *State);
        SetFocus(Edit);
        return FALSE; // the focus is set
    }
    case WM_COMMAND:
        if (LOWORD(WParam) == IDOK && State) {
            const HWND Edit = GetDlgItem(Dialog, ConfirmEditId);
            // One character more for the terminating null: 8 typed characters need a buffer of 9,
            // and the resize to the copied length drops the null again. An empty box gives an
            // empty string, which still counts as an answer.
            std::wstring Text(static_cast<std::size_t>(GetWindowTextLengthW(Edit)) + 1, L'\0');
            Text.resize(static_cast<std::size_t>(
                GetWindowTextW(Edit, Text.data(), static_cast<int>(Text.size()))));
            State->Text = std::move(Text);
            EndDialog(Dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(WParam) == IDCANCEL) {
            EndDialog(Dialog, IDCANCEL);
            return TRUE;
        }
        break;
    case WM_DESTROY:
        // The typed password leaves no copy in the edit control's memory.
        SetDlgItemTextW(Dialog, ConfirmEditId, L"");
        break;
    default:
        break;
    }
    return FALSE;
}

} // namespace

std::optional<std::wstring> AskPasswordAgain(HWND Owner, int Dpi, HFONT Font) {
    const std::wstring Caption = Wide(gui::SConfirmCaption), Prompt = Wide(gui::SConfirmPrompt);
    // The 4 must equal the number of Item calls below, since the dialog manager reads that many
    // items from the template.
    TTemplate Template(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, Caption.c_str(), 4);
    Template.Item(SS_LEFT | SS_NOPREFIX, ConfirmPromptId, StaticAtom, Prompt.c_str());
    Template.Item(WS_BORDER | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, ConfirmEditId, EditAtom,
                  L"");
    Template.Item(WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, ButtonAtom, L"确定");
    Template.Item(WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL, ButtonAtom, L"取消");
    TConfirmState State{Owner, Dpi, Font, {}};
    const INT_PTR Result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), Template.Get(), Owner,
                                                   &ConfirmProc, reinterpret_cast<LPARAM>(&State));
    // A dialog that could not be created returns 0 or -1, so that case ends here like a cancel.
    if (Result != IDOK)
        return std::nullopt;
    return std::move(State.Text);
}

} // namespace fe::win32
