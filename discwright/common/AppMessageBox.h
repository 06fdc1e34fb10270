#pragma once
// Every message box of the application: the skinned box with the
// application's title (string 57344) as caption and help id 0. A box with
// the stop icon bit (0x10, also part of the exclamation icon 0x30) is owned
// by the top child of the foreground window when that window is this
// process's (never another program's); any other has no owner.

#include "platform/base/WinTypes.h"

int ShowAppMessageBox(LPCWSTR text, UINT flags);
int ShowAppMessageBoxId(UINT stringId, UINT flags);
