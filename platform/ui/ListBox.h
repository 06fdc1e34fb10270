#pragma once
// "ListBox": a list of texts with item data (LBS_SORT keeps them sorted
// without case). LB_SETCURSEL does not notify, as on Windows; a selection
// the user makes does (LBN_SELCHANGE, with LBS_NOTIFY).
//
// LBS_EXTENDEDSEL selects several items: a press selects the item alone,
// Ctrl with it turns one item on or off, Shift selects from the anchor (the
// item last pressed alone or with Ctrl) to it, Ctrl and Shift add that range
// to the rest; dragging draws the range from the anchor. The arrows, Home,
// End and the page keys select alone, with Shift from the anchor, with Ctrl
// move only the caret. LB_GETCURSEL gives the caret (the focus frame's
// item); LB_SETCURSEL and LB_SELECTSTRING are refused (LB_ERR), as on
// Windows; LB_SETSEL, LB_GETSEL, LB_GETSELCOUNT and LB_GETSELITEMS work on
// the selection. LBS_MULTIPLESEL is not offered yet (such a list selects
// one item).
//
// The list scrolls by its top index: LB_SETTOPINDEX, WM_VSCROLL and the
// mouse wheel move it (never past the last full page), and a new current
// item is scrolled into view. Rows are the font's height.

#include "platform/ui/WindowTypes.h"

constexpr DWORD LBS_NOTIFY = 0x1;
constexpr DWORD LBS_SORT = 0x2;
constexpr DWORD LBS_NOREDRAW = 0x4;
constexpr DWORD LBS_MULTIPLESEL = 0x8;
constexpr DWORD LBS_OWNERDRAWFIXED = 0x10;
constexpr DWORD LBS_OWNERDRAWVARIABLE = 0x20;
constexpr DWORD LBS_HASSTRINGS = 0x40;
constexpr DWORD LBS_USETABSTOPS = 0x80;
constexpr DWORD LBS_NOINTEGRALHEIGHT = 0x100;
constexpr DWORD LBS_MULTICOLUMN = 0x200;
constexpr DWORD LBS_WANTKEYBOARDINPUT = 0x400;
constexpr DWORD LBS_EXTENDEDSEL = 0x800;
constexpr DWORD LBS_DISABLENOSCROLL = 0x1000;
constexpr DWORD LBS_NOSEL = 0x4000;
constexpr DWORD LBS_STANDARD = LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER;

constexpr UINT LB_ADDSTRING = 0x0180;
constexpr UINT LB_INSERTSTRING = 0x0181;
constexpr UINT LB_DELETESTRING = 0x0182;
constexpr UINT LB_RESETCONTENT = 0x0184;
constexpr UINT LB_SETSEL = 0x0185;
constexpr UINT LB_SETCURSEL = 0x0186;
constexpr UINT LB_GETSEL = 0x0187;
constexpr UINT LB_GETCURSEL = 0x0188;
constexpr UINT LB_GETTEXT = 0x0189;
constexpr UINT LB_GETTEXTLEN = 0x018A;
constexpr UINT LB_GETCOUNT = 0x018B;
constexpr UINT LB_SELECTSTRING = 0x018C;
constexpr UINT LB_FINDSTRING = 0x018F;
constexpr UINT LB_GETTOPINDEX = 0x018E;
constexpr UINT LB_GETSELCOUNT = 0x0190;
constexpr UINT LB_GETSELITEMS = 0x0191;
constexpr UINT LB_GETCARETINDEX = 0x019F;
constexpr UINT LB_SETTOPINDEX = 0x0197;
constexpr UINT LB_GETITEMRECT = 0x0198;
constexpr UINT LB_GETITEMDATA = 0x0199;
constexpr UINT LB_GETITEMHEIGHT = 0x01A1;
constexpr UINT LB_ITEMFROMPOINT = 0x01A9;
constexpr UINT LB_SETITEMDATA = 0x019A;
constexpr UINT LB_FINDSTRINGEXACT = 0x01A2;

constexpr LRESULT LB_OKAY = 0;
constexpr LRESULT LB_ERR = -1;

constexpr WORD LBN_SELCHANGE = 1;
constexpr WORD LBN_DBLCLK = 2;
constexpr WORD LBN_SETFOCUS = 4;
constexpr WORD LBN_KILLFOCUS = 5;

// What a click on item `index` does: selects it (alone, in an extended
// list) and, when the selection changed and the list box has LBS_NOTIFY,
// sends LBN_SELCHANGE. Also reached by WM_KEYDOWN with VK_UP, VK_DOWN,
// VK_HOME and VK_END.
void SelectListBoxItemAsUser(HWND listBox, int index);
