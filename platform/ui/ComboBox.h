#pragma once
// "ComboBox": an item list with item data and a current selection whose
// text is the control's text. CB_SETCURSEL does not notify, as on Windows;
// a selection the user makes sends CBN_SELCHANGE. The drop-down list is a
// popup under the field ("ComboLBox") that takes the capture while it is
// down: a click on the field (CBS_DROPDOWN: its button), F4, Alt+Down or
// CB_SHOWDROPDOWN opens it after CBN_DROPDOWN; a release on a row, Enter or
// F4 closes it with CBN_SELENDOK, Escape or a press elsewhere with
// CBN_SELENDCANCEL, each followed by CBN_CLOSEUP.
//
// A CBS_DROPDOWN box has a field of its own: a child "Edit" (id 1001, the
// box's first child) over the text, which holds the box's focus and text.
// What the user types there sends CBN_EDITUPDATE and CBN_EDITCHANGE; a
// selection or WM_SETTEXT writes it without them. Styles set on the field
// (ES_NUMBER) take effect there; F4, the arrows and Alt with an arrow
// typed in it go to the box.

#include "platform/ui/WindowTypes.h"

constexpr DWORD CBS_SIMPLE = 0x1;
constexpr DWORD CBS_DROPDOWN = 0x2;
constexpr DWORD CBS_DROPDOWNLIST = 0x3;
constexpr DWORD CBS_OWNERDRAWFIXED = 0x10;
constexpr DWORD CBS_OWNERDRAWVARIABLE = 0x20;
constexpr DWORD CBS_AUTOHSCROLL = 0x40;
constexpr DWORD CBS_OEMCONVERT = 0x80;
constexpr DWORD CBS_SORT = 0x100;
constexpr DWORD CBS_HASSTRINGS = 0x200;
constexpr DWORD CBS_NOINTEGRALHEIGHT = 0x400;
constexpr DWORD CBS_DISABLENOSCROLL = 0x800;
constexpr DWORD CBS_UPPERCASE = 0x2000;
constexpr DWORD CBS_LOWERCASE = 0x4000;

constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_DELETESTRING = 0x0144;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_INSERTSTRING = 0x014A;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_FINDSTRING = 0x014C;
constexpr UINT CB_SELECTSTRING = 0x014D;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr UINT CB_SHOWDROPDOWN = 0x014F;
constexpr UINT CB_GETITEMDATA = 0x0150;
constexpr UINT CB_SETITEMDATA = 0x0151;
constexpr UINT CB_GETDROPPEDSTATE = 0x0157;
constexpr UINT CB_FINDSTRINGEXACT = 0x0158;

constexpr LRESULT CB_OKAY = 0;
constexpr LRESULT CB_ERR = -1;

constexpr WORD CBN_SELCHANGE = 1;
constexpr WORD CBN_DBLCLK = 2;
constexpr WORD CBN_SETFOCUS = 3;
constexpr WORD CBN_KILLFOCUS = 4;
constexpr WORD CBN_EDITCHANGE = 5;
constexpr WORD CBN_EDITUPDATE = 6;
constexpr WORD CBN_DROPDOWN = 7;
constexpr WORD CBN_CLOSEUP = 8;
constexpr WORD CBN_SELENDOK = 9;
constexpr WORD CBN_SELENDCANCEL = 10;

// What picking item `index` from the drop-down list does: selects it and,
// when the selection changed, sends CBN_SELCHANGE then CBN_SELENDOK. Also
// reached by WM_KEYDOWN with VK_UP, VK_DOWN, VK_HOME and VK_END.
void SelectComboBoxItemAsUser(HWND comboBox, int index);
