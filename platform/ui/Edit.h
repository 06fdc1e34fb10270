#pragma once
// "Edit": single- and multi-line text with a selection, a text limit, a
// read-only state and a modified flag.
//
// EN_CHANGE follows every change made by a message (WM_SETTEXT, except on a
// multi-line control, as on Windows; EM_REPLACESEL; typed WM_CHAR). The
// limit (32767 until EM_LIMITTEXT, 0 meaning the largest) cuts what
// EM_REPLACESEL and typing insert, with EN_MAXTEXT; WM_SETTEXT is not cut.
// ES_NUMBER refuses text with anything but digits, from typing and from
// EM_REPLACESEL alike. ES_READONLY refuses typing only. There is no undo
// and no clipboard.
//
// The user's side: while focused the field has the thread's caret at the
// caret's end of the selection; typed characters, Backspace and Delete edit
// there; the arrows, Home and End move it (with Shift the selection's end);
// a press places it and a drag with the capture selects. ES_AUTOHSCROLL
// scrolls a single line to keep the caret in view.

#include "platform/ui/WindowTypes.h"

constexpr DWORD ES_LEFT = 0x0;
constexpr DWORD ES_CENTER = 0x1;
constexpr DWORD ES_RIGHT = 0x2;
constexpr DWORD ES_MULTILINE = 0x4;
constexpr DWORD ES_UPPERCASE = 0x8;
constexpr DWORD ES_LOWERCASE = 0x10;
constexpr DWORD ES_PASSWORD = 0x20;
constexpr DWORD ES_AUTOVSCROLL = 0x40;
constexpr DWORD ES_AUTOHSCROLL = 0x80;
constexpr DWORD ES_NOHIDESEL = 0x100;
constexpr DWORD ES_OEMCONVERT = 0x400;
constexpr DWORD ES_READONLY = 0x800;
constexpr DWORD ES_WANTRETURN = 0x1000;
constexpr DWORD ES_NUMBER = 0x2000;

constexpr UINT EM_GETSEL = 0x00B0;
constexpr UINT EM_SETSEL = 0x00B1;
// Keeps the caret in view as typing does (a single line with ES_AUTOHSCROLL).
constexpr UINT EM_SCROLLCARET = 0x00B7;
constexpr UINT EM_GETMODIFY = 0x00B8;
constexpr UINT EM_SETMODIFY = 0x00B9;
constexpr UINT EM_GETLINECOUNT = 0x00BA;
constexpr UINT EM_REPLACESEL = 0x00C2;
constexpr UINT EM_LIMITTEXT = 0x00C5;
constexpr UINT EM_SETLIMITTEXT = EM_LIMITTEXT;
constexpr UINT EM_CANUNDO = 0x00C6;
constexpr UINT EM_SETPASSWORDCHAR = 0x00CC;
constexpr UINT EM_SETREADONLY = 0x00CF;
constexpr UINT EM_GETPASSWORDCHAR = 0x00D2;
constexpr UINT EM_GETLIMITTEXT = 0x00D5;
// The caret's place for a character (client coordinates in the words), and
// the character nearest a point (the line in the high word).
constexpr UINT EM_POSFROMCHAR = 0x00D6;
constexpr UINT EM_CHARFROMPOS = 0x00D7;

constexpr WORD EN_SETFOCUS = 0x0100;
constexpr WORD EN_KILLFOCUS = 0x0200;
constexpr WORD EN_CHANGE = 0x0300;
constexpr WORD EN_UPDATE = 0x0400;
constexpr WORD EN_MAXTEXT = 0x0501;
