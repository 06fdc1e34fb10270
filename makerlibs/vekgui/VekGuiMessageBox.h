#pragma once
// The skinned message box of the dialog library: the system's message box
// with the same flags and answers, drawn with the skin.

#include "platform/base/WinTypes.h"

int VekGuiMessageBox(LPCWSTR text, UINT flags, UINT helpId, LPCWSTR caption, HICON icon, HWND owner);
