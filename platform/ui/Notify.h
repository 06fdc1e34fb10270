#pragma once
// WM_NOTIFY: the record a common control sends its parent (or, for a
// tooltip, the window that owns the tool). Each control's record starts
// with NMHDR; the codes are negative numbers in the control's own range.

#include "platform/ui/WindowTypes.h"

// An image the list or tree view's parent gives each time it is shown
// (LVN_GETDISPINFOW, TVN_GETDISPINFOW).
constexpr int I_IMAGECALLBACK = -1;

struct NMHDR {
    HWND hwndFrom { nullptr };
    UINT_PTR idFrom { 0 };
    UINT code { 0 };
};
using LPNMHDR = NMHDR*;

// Codes shared by every control.
constexpr UINT NM_FIRST = 0U;
constexpr UINT NM_OUTOFMEMORY = NM_FIRST - 1;
constexpr UINT NM_CLICK = NM_FIRST - 2;
constexpr UINT NM_DBLCLK = NM_FIRST - 3;
constexpr UINT NM_RETURN = NM_FIRST - 4;
constexpr UINT NM_RCLICK = NM_FIRST - 5;
constexpr UINT NM_RDBLCLK = NM_FIRST - 6;
constexpr UINT NM_SETFOCUS = NM_FIRST - 7;
constexpr UINT NM_KILLFOCUS = NM_FIRST - 8;

// The first code of each control's range.
constexpr UINT LVN_FIRST = 0U - 100;
constexpr UINT TTN_FIRST = 0U - 520;
constexpr UINT TCN_FIRST = 0U - 550;

// Fills the header with the control's window and id and sends WM_NOTIFY to
// `target` (the control's parent when null). The answer is the target's.
LRESULT SendNotify(HWND control, NMHDR& header, UINT code, HWND target = nullptr);
