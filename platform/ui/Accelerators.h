#pragma once
// Keyboard accelerators: a table of keys (a virtual key with Ctrl, Shift and
// Alt, or a character) each naming a command, and the translation of a
// key message into that command.

#include "platform/ui/WindowTypes.h"

struct HACCEL__;
using HACCEL = HACCEL__*;

constexpr BYTE FVIRTKEY = 0x01;
constexpr BYTE FNOINVERT = 0x02;
constexpr BYTE FSHIFT = 0x04;
constexpr BYTE FCONTROL = 0x08;
constexpr BYTE FALT = 0x10;

struct ACCEL {
    BYTE fVirt { 0 };
    WORD key { 0 };
    WORD cmd { 0 };
};

// A table of `count` entries; null for none.
HACCEL CreateAcceleratorTableW(const ACCEL* entries, int count);
BOOL DestroyAcceleratorTable(HACCEL table);
// The module's ACCELERATORS table `name` (a number, or "#" and one), found
// in the order strings are; null with ERROR_RESOURCE_NAME_NOT_FOUND when it
// has none. Null module: the program. The table is the caller's to destroy.
HACCEL LoadAcceleratorsW(HINSTANCE module, LPCWSTR name);
// A WM_KEYDOWN or WM_SYSKEYDOWN of a virtual-key entry (with exactly its
// Ctrl, Shift and Alt state), or a WM_CHAR of a character entry (WM_SYSCHAR,
// the character typed with Alt held, of one with FALT), becomes
// WM_COMMAND (the entry's command, 1 in the high word, no control) sent to
// `window`; TRUE then. A disabled window takes none.
int TranslateAcceleratorW(HWND window, HACCEL table, MSG* msg);
// The command of the table's entry that `msg` matches (as
// TranslateAcceleratorW matches), 0 for none; nothing is sent.
WORD AcceleratorCommand(HACCEL table, const MSG* msg);
