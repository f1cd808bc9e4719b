/*
 * Runs the key dialog as a modal window from a template built in memory, with its controls placed
 * afterwards in code. One state object on the stack of the opening function reaches the window
 * procedure through DWLP_USER. A button click goes to the main form, and the controls are then
 * filled again from what the form holds, so the dialog keeps no copy of keys or recipients. Typed
 * passphrases are wiped after use and cleared from the controls when the window is destroyed.
 */
#include "gui/win32/KeysDialog.h"

#include "gui/common/Texts.h"
#include "gui/win32/DialogTemplate.h"
#include "gui/win32/Dpi.h"
#include "gui/win32/WideText.h"

#include <commctrl.h>

#include <string>

namespace fe::win32 {

namespace {

// Posted by the dialog to itself, so that WhenShown runs from the dialog's message loop after
// WM_INITDIALOG has returned, when it may press buttons or close the dialog.
constexpr UINT WM_KEYSSHOWN = WM_APP + 41;

// Form and WhenShown are references into the caller of ShowKeysDialog, valid because that call
// blocks until the dialog has ended. ToolTip stays null when its window could not be made.
struct TKeysState {
    HWND Owner;
    int Dpi;
    HFONT Font;
    gui::TMainForm& Form;
    const std::function<void(HWND)>& WhenShown;
    HWND ToolTip = nullptr;
};

// The text of a control, wiped by the caller where it is a passphrase.
std::wstring TextOf(HWND Dialog, int Id) {
    return WindowText(GetDlgItem(Dialog, Id));
}

// Places are x, y, width and height at 96 dpi. The rows end at 588 (508 + 80 for the last button)
// and the lowest at 352 (322 + 30), which leaves a margin of 12 in the 600 by 364 area. The
// template carries no positions, so a control added there needs an entry here too.
void LayOut(HWND Dialog, const TKeysState& State) {
    const TItemPlace Places[] = {
        {MyKeyLabelId, 12, 16, 84, 20},        {KeyEditId, 96, 12, 400, 24},
        {KeyCopyId, 502, 10, 86, 28},          {KeySaveId, 468, 42, 120, 28},
        {NewPasswordLabelId, 12, 48, 100, 20}, {KeyNewPasswordId, 112, 44, 110, 24},
        {AgainLabelId, 228, 48, 100, 20},      {KeyAgainId, 328, 44, 110, 24},
        {KeyMakeId, 12, 76, 150, 28},          {KeyImportId, 438, 76, 150, 28},
        {RecipientsLabelId, 12, 114, 300, 20}, {RecipientListId, 12, 136, 576, 120},
        {PasteEditId, 12, 262, 576, 52},       {AddPastedId, 12, 322, 70, 30},
        {AddFileId, 88, 322, 120, 30},         {AddMineId, 214, 322, 120, 30},
        {RemoveRecipientId, 340, 322, 60, 30}, {SaveRecipientsId, 406, 322, 96, 30},
        {IDCANCEL, 508, 322, 80, 30},
    };
    const int Dpi = State.Dpi;
    PlaceItems(Dialog, Places, Dpi, State.Font);
    SizeAndCentre(Dialog, State.Owner, 600, 364, Dpi);
}

// What the form holds now: the key (or the offer to make one), the recipients.
void Refresh(HWND Dialog, const gui::TMainForm& Form) {
    // Three cases: a public key is shown as it is, a key whose public part is not known yet shows
    // the locked text, and no key shows the third text.
    const std::string& Public = Form.MyPublicKey();
    const bool HasKey = Form.HasMyKey();
    SetDlgItemTextW(Dialog, KeyEditId,
                    Wide(!Public.empty() ? Public
                         : HasKey        ? gui::SKeyLocked
                                         : gui::SNoKeyYet)
                        .c_str());
    // These three need the text of the public key, so a locked key disables them as well.
    for (int Id : {KeyCopyId, KeySaveId, AddMineId})
        EnableWindow(GetDlgItem(Dialog, Id), !Public.empty());
    // A locked key is still a key: the controls for making one hide for it too.
    for (int Id : {NewPasswordLabelId, KeyNewPasswordId, AgainLabelId, KeyAgainId, KeyMakeId})
        ShowWindow(GetDlgItem(Dialog, Id), HasKey ? SW_HIDE : SW_SHOW);
    const HWND List = GetDlgItem(Dialog, RecipientListId);
    // Read before LB_RESETCONTENT, which drops the selection together with the rows.
    const LRESULT Selected = SendMessageW(List, LB_GETCURSEL, 0, 0);
    SendMessageW(List, LB_RESETCONTENT, 0, 0);
    // The list box has no LBS_SORT, so a row's index is the recipient's index in the form;
    // RemoveRecipientId relies on that.
    for (const gui::TListedRecipient& Recipient : Form.Recipients()) {
        std::string Line = Recipient.Type + "  " + Recipient.Text;
        if (!Recipient.Comment.empty())
            Line += "  " + Recipient.Comment;
        SendMessageW(List, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(Line).c_str()));
    }
    const LRESULT Count = SendMessageW(List, LB_GETCOUNT, 0, 0);
    // Keeps the selection near its old place. With row 2 of three removed, Count is 2 and Selected
    // 2, so row 1 is chosen; LB_ERR (-1), when nothing was selected, becomes row 0.
    if (Count > 0)
        SendMessageW(List, LB_SETCURSEL,
                     Selected >= Count ? Count - 1 : (Selected < 0 ? 0 : Selected), 0);
    // A wide list scrolls: the keys of SSH are long.
    SendMessageW(List, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(Scale(1600, 96)), 0);
    EnableWindow(GetDlgItem(Dialog, RemoveRecipientId), Count > 0);
}

void AddToolTips(HWND Dialog, TKeysState& State) {
    State.ToolTip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                    WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Dialog, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
    if (!State.ToolTip)
        return;
    // Setting a width is what lets a tooltip wrap; without it a long hint would be one line.
    SendMessageW(State.ToolTip, TTM_SETMAXTIPWIDTH, 0, Scale(420, State.Dpi));
    const std::pair<int, const char*> Tips[] = {
        {KeyEditId, gui::SMyKeyHint},
        {KeyCopyId, gui::SMyKeyHint},
        {KeySaveId, gui::SMyKeyHint},
        {KeyMakeId, gui::SMakeKeyHint},
        {KeyImportId, gui::SImportKeyHint},
        {RecipientListId, gui::SRecipientsHint},
        {SaveRecipientsId, gui::SSaveRecipientsHint},
    };
    for (const auto& [Id, Text] : Tips) {
        const std::wstring Hint = Wide(Text); // the tooltip keeps its own copy
        TTTOOLINFOW Tool{};
        Tool.cbSize = sizeof Tool;
        // uId holds the control's window handle, not its id, and the tooltip subclasses the
        // control to see the mouse itself, so KeysProc relays no mouse messages.
        Tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        Tool.hwnd = Dialog;
        Tool.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(Dialog, Id));
        Tool.lpszText = const_cast<wchar_t*>(Hint.c_str());
        SendMessageW(State.ToolTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&Tool));
    }
}

// Cases that break end in a Refresh, whether or not the form did anything; an id without a case
// returns without one.
void Command(HWND Dialog, gui::TMainForm& Form, int Id) {
    switch (Id) {
    case KeyCopyId:
        Form.CopyMyKey();
        break;
    case KeySaveId:
        Form.SaveMyKey();
        break;
    case KeyMakeId: {
        std::wstring One = TextOf(Dialog, KeyNewPasswordId), Two = TextOf(Dialog, KeyAgainId);
        std::u16string A = U16(One), B = U16(Two);
        // The passphrases exist in four strings by now, two per encoding. All are wiped before the
        // result is looked at, so a refusal leaves none behind either.
        const bool Made = Form.MakeMyKey(A, B);
        SecureClear(One);
        SecureClear(Two);
        SecureClear(A);
        SecureClear(B);
        // After a refusal the typed fields keep their text for another try.
        if (!Made)
            break;
        SetDlgItemTextW(Dialog, KeyNewPasswordId, L"");
        SetDlgItemTextW(Dialog, KeyAgainId, L"");
        // Must come before the focus moves: it enables AddMineId, which was disabled without a
        // public key, and hides the passphrase fields.
        Refresh(Dialog, Form);
        // The next step: the own key among the recipients.
        SendMessageW(Dialog, DM_SETDEFID, AddMineId, 0);
        SendMessageW(Dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(Dialog, AddMineId)),
                     TRUE);
        return;
    }
    case KeyImportId:
        Form.ImportKeyFile();
        break;
    case AddPastedId:
        // The pasted text stays when the form returns false, so it can be corrected.
        if (Form.AddPastedRecipients(Utf8(TextOf(Dialog, PasteEditId))))
            SetDlgItemTextW(Dialog, PasteEditId, L"");
        break;
    case AddFileId:
        Form.AddRecipientsFromFile();
        break;
    case AddMineId:
        Form.AddMyKeyAsRecipient();
        break;
    case RemoveRecipientId:
        Form.RemoveRecipient(static_cast<int>(
            SendMessageW(GetDlgItem(Dialog, RecipientListId), LB_GETCURSEL, 0, 0)));
        break;
    case SaveRecipientsId:
        Form.SaveRecipients();
        break;
    default:
        return;
    }
    Refresh(Dialog, Form);
}

INT_PTR CALLBACK KeysProc(HWND Dialog, UINT Message, WPARAM WParam, LPARAM LParam) {
    // Null for messages that arrive before WM_INITDIALOG, hence the checks of State below.
    auto* State = reinterpret_cast<TKeysState*>(GetWindowLongPtrW(Dialog, DWLP_USER));
    switch (Message) {
    case WM_INITDIALOG: {
        State = reinterpret_cast<TKeysState*>(LParam);
        SetWindowLongPtrW(Dialog, DWLP_USER, LParam);
        for (int Id : {KeyNewPasswordId, KeyAgainId})
            SendMessageW(GetDlgItem(Dialog, Id), EM_SETPASSWORDCHAR, L'*', 0);
        LayOut(Dialog, *State);
        AddToolTips(Dialog, *State);
        Refresh(Dialog, State->Form);
        if (State->WhenShown)
            PostMessageW(Dialog, WM_KEYSSHOWN, 0, 0);
        // TRUE lets the dialog manager set the focus; the other path sets it itself and must
        // return FALSE to keep it.
        if (State->Form.HasMyKey())
            return TRUE; // the focus on the first control
        // Without a key, the passphrase is what the user types first, and Enter makes the key.
        SendMessageW(Dialog, DM_SETDEFID, KeyMakeId, 0);
        SetFocus(GetDlgItem(Dialog, KeyNewPasswordId));
        return FALSE;
    }
    case WM_KEYSSHOWN:
        if (State && State->WhenShown)
            State->WhenShown(Dialog);
        return TRUE;
    case WM_COMMAND:
        // Escape and the caption's close box arrive here too, as IDCANCEL.
        if (LOWORD(WParam) == IDCANCEL) {
            EndDialog(Dialog, IDCANCEL);
            return TRUE;
        }
        // BN_CLICKED is 0; the edit and list box notifications carry other codes and pass by.
        // Enter comes as a click on the default button.
        if (State && HIWORD(WParam) == BN_CLICKED) {
            Command(Dialog, State->Form, LOWORD(WParam));
            return TRUE;
        }
        break;
    // The child controls still exist at this point, as a parent gets WM_DESTROY before its
    // children.
    case WM_DESTROY:
        // The typed passphrases leave no copy in the edit controls' memory.
        SetDlgItemTextW(Dialog, KeyNewPasswordId, L"");
        SetDlgItemTextW(Dialog, KeyAgainId, L"");
        if (State && State->ToolTip)
            DestroyWindow(State->ToolTip);
        break;
    default:
        break;
    }
    return FALSE;
}

} // namespace

void ShowKeysDialog(HWND Owner, int Dpi, HFONT Font, gui::TMainForm& Form,
                    const std::function<void(HWND Dialog)>& WhenShown) {
    const std::wstring Caption = Wide(gui::SKeysCaption);
    struct TItem {
        DWORD Style;
        int Id;
        WORD Atom;
        std::wstring Text;
    };
    // The order here is the tab order. ES_WANTRETURN makes Enter start a new line in the paste
    // field instead of pressing the default button.
    const TItem Items[] = {
        {SS_LEFT | SS_NOPREFIX, MyKeyLabelId, StaticAtom, Wide(gui::SMyKeyLabel)},
        {WS_BORDER | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL, KeyEditId, EditAtom, L""},
        {WS_TABSTOP | BS_PUSHBUTTON, KeyCopyId, ButtonAtom, Wide(gui::SCopyKey)},
        {WS_TABSTOP | BS_PUSHBUTTON, KeySaveId, ButtonAtom, Wide(gui::SSaveKey)},
        {SS_LEFT | SS_NOPREFIX, NewPasswordLabelId, StaticAtom, Wide(gui::SKeyPassword)},
        {WS_BORDER | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, KeyNewPasswordId, EditAtom, L""},
        {SS_LEFT | SS_NOPREFIX, AgainLabelId, StaticAtom, Wide(gui::SKeyPasswordAgain)},
        {WS_BORDER | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, KeyAgainId, EditAtom, L""},
        {WS_TABSTOP | BS_PUSHBUTTON, KeyMakeId, ButtonAtom, Wide(gui::SMakeKey)},
        {WS_TABSTOP | BS_PUSHBUTTON, KeyImportId, ButtonAtom, Wide(gui::SImportKey)},
        {SS_LEFT | SS_NOPREFIX, RecipientsLabelId, StaticAtom, Wide(gui::SRecipientsLabel)},
        {WS_BORDER | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
         RecipientListId, ListBoxAtom, L""},
        {WS_BORDER | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
         PasteEditId, EditAtom, L""},
        {WS_TABSTOP | BS_PUSHBUTTON, AddPastedId, ButtonAtom, Wide(gui::SAddPasted)},
        {WS_TABSTOP | BS_PUSHBUTTON, AddFileId, ButtonAtom, Wide(gui::SAddFromFile)},
        {WS_TABSTOP | BS_PUSHBUTTON, AddMineId, ButtonAtom, Wide(gui::SAddMine)},
        {WS_TABSTOP | BS_PUSHBUTTON, RemoveRecipientId, ButtonAtom, Wide(gui::SRemoveRecipient)},
        {WS_TABSTOP | BS_PUSHBUTTON, SaveRecipientsId, ButtonAtom, Wide(gui::SSaveRecipients)},
        {WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL, ButtonAtom, Wide(gui::SCloseKeys)},
    };
    TTemplate Template(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, Caption.c_str(),
                       static_cast<WORD>(std::size(Items)));
    for (const TItem& Item : Items)
        Template.Item(Item.Style, static_cast<WORD>(Item.Id), Item.Atom, Item.Text.c_str());
    // Must outlive the modal call below, since the window procedure keeps its address.
    TKeysState State{Owner, Dpi, Font, Form, WhenShown};
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr), Template.Get(), Owner, &KeysProc,
                            reinterpret_cast<LPARAM>(&State));
}

} // namespace fe::win32
