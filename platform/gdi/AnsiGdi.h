#pragma once
// The ANSI ("A") forms of the text and icon calls, over the wide ones
// (texts UTF-8; one that is not fails the call with
// ERROR_NO_UNICODE_TRANSLATION).

#include "platform/base/WinTypes.h"

// `count` bytes of `text`.
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count);
// `name` is a string ("MYICON2") or MAKEINTRESOURCEA(id).
HICON LoadIconA(HINSTANCE module, LPCSTR name);
