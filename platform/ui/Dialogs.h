#pragma once
// Dialogs from the templates of a module's resource scripts (DialogTemplate.h).
//
// A dialog is a window of the class "#32770" (WC_DIALOG) whose procedure is
// DefDlgProcW; its extra bytes hold DWLP_MSGRESULT, DWLP_DLGPROC and
// DWLP_USER. DefDlgProcW gives each message to the DLGPROC first: TRUE
// means handled, and the answer is DWLP_MSGRESULT (for WM_INITDIALOG and
// the few messages that answer directly, the procedure's own result).
// FALSE leaves the message to the defaults:
//   - WM_COMMAND IDOK or IDCANCEL ends the dialog with that id, as MFC's
//     CDialog::OnOK and OnCancel do (Windows itself leaves that to the
//     procedure); any other command ends nothing;
//   - WM_CLOSE posts WM_COMMAND IDCANCEL, unless the IDCANCEL control is
//     disabled;
//   - DM_GETDEFID / DM_SETDEFID give and set the default push button (at
//     first the template's DEFPUSHBUTTON);
//   - the focus goes back to the control that last had it.
//
// Creation makes the controls with their ids, texts, styles and rectangles
// (dialog units mapped to pixels) in template order, which is also the tab
// order and the z-order. A control of an unknown class fails the creation.
// WM_INITDIALOG carries the init parameter; TRUE from it puts the focus on
// the first WS_TABSTOP control. A template with WS_VISIBLE is shown then.
//
// DialogBoxParamW disables the owner's top-level window, shows the dialog
// and runs its own loop (IsDialogMessageW, then dispatch) until EndDialog,
// then enables the owner, destroys the dialog and returns EndDialog's
// value. WM_QUIT ends the loop and is posted again for the caller's loop.

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowTypes.h"

#include <functional>

using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

constexpr LPCWSTR WC_DIALOG = u"#32770";
constexpr int DLGWINDOWEXTRA = 48;
static_assert(DWLP_USER + static_cast<int>(sizeof(LONG_PTR)) <= DLGWINDOWEXTRA);

constexpr int IDCLOSE = 8;
constexpr int IDHELP = 9;

constexpr DWORD DS_ABSALIGN = 0x1;
constexpr DWORD DS_SYSMODAL = 0x2;
constexpr DWORD DS_3DLOOK = 0x4;
constexpr DWORD DS_FIXEDSYS = 0x8;
constexpr DWORD DS_NOFAILCREATE = 0x10;
constexpr DWORD DS_LOCALEDIT = 0x20;
constexpr DWORD DS_SETFONT = 0x40;
constexpr DWORD DS_MODALFRAME = 0x80;
constexpr DWORD DS_NOIDLEMSG = 0x100;
constexpr DWORD DS_SETFOREGROUND = 0x200;
constexpr DWORD DS_CONTROL = 0x400;
constexpr DWORD DS_CENTER = 0x800;
constexpr DWORD DS_CENTERMOUSE = 0x1000;
constexpr DWORD DS_CONTEXTHELP = 0x2000;
constexpr DWORD DS_SHELLFONT = DS_SETFONT | DS_FIXEDSYS;

constexpr UINT WM_NEXTDLGCTL = 0x0028;
constexpr UINT DM_GETDEFID = WM_USER + 0;
constexpr UINT DM_SETDEFID = WM_USER + 1;
constexpr UINT DM_REPOSITION = WM_USER + 2;
constexpr WORD DC_HASDEFID = 0x534B;

// Null (ERROR_RESOURCE_NAME_NOT_FOUND) without the template.
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC dialogProc, LPARAM initParam);
inline HWND CreateDialogW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC dialogProc)
{
    return CreateDialogParamW(instance, templateName, owner, dialogProc, 0);
}
// EndDialog's value; -1 when the dialog could not be made.
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC dialogProc, LPARAM initParam);
inline INT_PTR DialogBoxW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC dialogProc)
{
    return DialogBoxParamW(instance, templateName, owner, dialogProc, 0);
}
// Ends a modal dialog's loop with `result` (from any thread); hides a
// modeless one, which its owner still destroys.
BOOL EndDialog(HWND dialog, INT_PTR result);
LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Handles the keys of dialog navigation for a message of the dialog or of
// one of its controls, and dispatches the rest: VK_RETURN clicks the
// focused push button, else the default one (IDOK without one); VK_ESCAPE
// clicks IDCANCEL; VK_TAB moves the focus along the tab order (back with
// Shift), the arrows round the focused control's group; Alt and a letter,
// or the letter alone where the focus takes no characters, acts on the
// control whose "&" names it. A control whose WM_GETDLGCODE asks for the key
// gets it instead. The default frame follows the focused push button. FALSE
// for a message of another window.
BOOL IsDialogMessageW(HWND dialog, LPMSG msg);

// A modal dialog's loop: the thread's messages, the dialog's keys first,
// until `ended` answers true or the dialog is gone. True when a WM_QUIT was
// taken; it is posted again for the loop outside.
bool RunDialogMessageLoop(HWND dialog, const std::function<bool()>& ended);

// The next (or previous) visible, enabled WS_TABSTOP control after `control`
// in tab order, round; null `control`: the first (or last).
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int maxCount);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// Leading and trailing blanks allowed; `translated` FALSE for anything
// else or a number out of range.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
// Checks `check` and clears the other radio buttons with ids first..last.
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);

// Dialog units of `dialog` to pixels (DialogTemplate.h gives the figures).
BOOL MapDialogRect(HWND dialog, RECT* rect);
// MAKELONG(horizontal, vertical) base units.
LONG GetDialogBaseUnits();

// Registers the dialog class once; the layer's own common dialogs are
// windows of it too. False when it cannot be registered.
bool EnsureDialogClass();
// Whether EndDialog was called on `dialog` (a window of the dialog class,
// made by any means) since it was made; its result in `result`. A modal
// loop of its own ends on this as on its own ending.
bool IsDialogEnded(HWND dialog, INT_PTR* result = nullptr);
