#pragma once
// The help viewer: a help file is handed to the desktop's opener
// (xdg-open, found on PATH), started from an argument vector, never a
// shell. Where there is no opener nothing happens.

#include "platform/base/WinTypes.h"

constexpr UINT HH_DISPLAY_TOPIC = 0x0000;
constexpr UINT HH_DISPLAY_TOC = 0x0001;

// HH_DISPLAY_TOPIC and HH_DISPLAY_TOC open `file`; other commands do
// nothing. Null always: the viewer is another program, with no window of
// ours. The last error is 0 when the opener was started, else
// ERROR_FILE_NOT_FOUND (no opener, or no file name).
HWND HtmlHelpW(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data);
