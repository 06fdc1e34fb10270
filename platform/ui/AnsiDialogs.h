#pragma once
// The ANSI ("A") forms of the dialog, window text and message box calls,
// over the wide ones (texts UTF-8; one that is not fails the call with
// ERROR_NO_UNICODE_TRANSLATION). A template name is a string ("MYDLG") or
// MAKEINTRESOURCEA(id).

#include "platform/ui/Dialogs.h"

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC dialogProc, LPARAM initParam);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
BOOL SetWindowTextA(HWND hwnd, LPCSTR text);
// A text or caption that is not UTF-8 shows no box and gives 0.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
// A modal dialog from the template `templateName` (see CreateDialogParamA).
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC dialogProc, LPARAM initParam);
