#pragma once
// Virtual keys, keyboard layouts and TranslateMessage.
//
// Virtual-key codes are Windows' numbers. Two layouts are known: US English
// ("00000409", the first) and Japanese ("00000411"), which differ in the
// characters of the punctuation keys and in the Japanese input keys.
// TranslateMessage takes each WM_KEYDOWN / WM_SYSKEYDOWN and posts the
// key's character as WM_CHAR / WM_SYSCHAR, from the active layout, the
// Shift and Caps Lock state as of the message (GetKeyState), and Ctrl for
// the control characters. A key typed as text (KEYEVENTF_UNICODE) arrives
// as VK_PACKET in the low word of wParam with its character in the high
// word.

#include "platform/kernel/Locales.h"
#include "platform/ui/WindowTypes.h"

constexpr WPARAM VK_LBUTTON = 0x01;
constexpr WPARAM VK_RBUTTON = 0x02;
constexpr WPARAM VK_CANCEL = 0x03;
constexpr WPARAM VK_MBUTTON = 0x04;
constexpr WPARAM VK_BACK = 0x08;
constexpr WPARAM VK_TAB = 0x09;
constexpr WPARAM VK_CLEAR = 0x0C;
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_SHIFT = 0x10;
constexpr WPARAM VK_CONTROL = 0x11;
constexpr WPARAM VK_MENU = 0x12;
constexpr WPARAM VK_PAUSE = 0x13;
constexpr WPARAM VK_CAPITAL = 0x14;
constexpr WPARAM VK_KANA = 0x15;
constexpr WPARAM VK_KANJI = 0x19;
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_CONVERT = 0x1C;
constexpr WPARAM VK_NONCONVERT = 0x1D;
constexpr WPARAM VK_SPACE = 0x20;
constexpr WPARAM VK_PRIOR = 0x21;
constexpr WPARAM VK_NEXT = 0x22;
constexpr WPARAM VK_END = 0x23;
constexpr WPARAM VK_HOME = 0x24;
constexpr WPARAM VK_LEFT = 0x25;
constexpr WPARAM VK_UP = 0x26;
constexpr WPARAM VK_RIGHT = 0x27;
constexpr WPARAM VK_DOWN = 0x28;
constexpr WPARAM VK_SNAPSHOT = 0x2C;
constexpr WPARAM VK_INSERT = 0x2D;
constexpr WPARAM VK_DELETE = 0x2E;
constexpr WPARAM VK_HELP = 0x2F;
// '0'..'9' and 'A'..'Z' are their own codes.
constexpr WPARAM VK_LWIN = 0x5B;
constexpr WPARAM VK_RWIN = 0x5C;
constexpr WPARAM VK_APPS = 0x5D;
constexpr WPARAM VK_NUMPAD0 = 0x60;
constexpr WPARAM VK_MULTIPLY = 0x6A;
constexpr WPARAM VK_ADD = 0x6B;
constexpr WPARAM VK_SEPARATOR = 0x6C;
constexpr WPARAM VK_SUBTRACT = 0x6D;
constexpr WPARAM VK_DECIMAL = 0x6E;
constexpr WPARAM VK_DIVIDE = 0x6F;
constexpr WPARAM VK_F1 = 0x70;
constexpr WPARAM VK_F4 = 0x73;
constexpr WPARAM VK_F5 = 0x74;
constexpr WPARAM VK_F10 = 0x79;
constexpr WPARAM VK_F12 = 0x7B;
constexpr WPARAM VK_NUMLOCK = 0x90;
constexpr WPARAM VK_SCROLL = 0x91;
constexpr WPARAM VK_LSHIFT = 0xA0;
constexpr WPARAM VK_RSHIFT = 0xA1;
constexpr WPARAM VK_LCONTROL = 0xA2;
constexpr WPARAM VK_RCONTROL = 0xA3;
constexpr WPARAM VK_LMENU = 0xA4;
constexpr WPARAM VK_RMENU = 0xA5;
constexpr WPARAM VK_OEM_1 = 0xBA;
constexpr WPARAM VK_OEM_PLUS = 0xBB;
constexpr WPARAM VK_OEM_COMMA = 0xBC;
constexpr WPARAM VK_OEM_MINUS = 0xBD;
constexpr WPARAM VK_OEM_PERIOD = 0xBE;
constexpr WPARAM VK_OEM_2 = 0xBF;
constexpr WPARAM VK_OEM_3 = 0xC0;
constexpr WPARAM VK_OEM_4 = 0xDB;
constexpr WPARAM VK_OEM_5 = 0xDC;
constexpr WPARAM VK_OEM_6 = 0xDD;
constexpr WPARAM VK_OEM_7 = 0xDE;
constexpr WPARAM VK_OEM_102 = 0xE2;
constexpr WPARAM VK_PROCESSKEY = 0xE5;
constexpr WPARAM VK_PACKET = 0xE7;
constexpr WPARAM VK_OEM_ATTN = 0xF0;
constexpr WPARAM VK_OEM_COPY = 0xF2;
constexpr WPARAM VK_OEM_AUTO = 0xF3;
constexpr WPARAM VK_OEM_ENLW = 0xF4;


constexpr UINT KLF_ACTIVATE = 0x00000001;
// "00000409" and "00000411"; null (ERROR_INVALID_PARAMETER) for others.
HKL LoadKeyboardLayoutW(LPCWSTR name, UINT flags);
HKL ActivateKeyboardLayout(HKL layout, UINT flags);
// The active layout (the thread argument is not looked at: one for all).
HKL GetKeyboardLayout(DWORD threadId);

// The key and shift state (high byte: 1 Shift, 2 Ctrl, 4 Alt) that types
// `ch` on the active layout; -1 when none does.
SHORT VkKeyScanW(WCHAR ch);
// MAPVK_VK_TO_VSC, MAPVK_VSC_TO_VK, MAPVK_VK_TO_CHAR (unshifted).
constexpr UINT MAPVK_VK_TO_VSC = 0;
constexpr UINT MAPVK_VSC_TO_VK = 1;
constexpr UINT MAPVK_VK_TO_CHAR = 2;
UINT MapVirtualKeyW(UINT code, UINT mapType);
// The character a key gives on the active layout (0: none), and its set-1
// scan code. Internal to the window layer.
WCHAR CharacterOfKey(int vk, bool shift, bool capsLock);
WORD ScanCodeOfKey(int vk);
