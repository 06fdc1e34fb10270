#pragma once
// "SysTabControl32": one row of tabs above a display area. Each tab has a
// text, an image of the control's image list and item data. TCM_SETCURSEL
// changes the selection silently; a click on a tab or the arrow keys send
// the parent TCN_SELCHANGING (a non-zero answer keeps the selection), then
// TCN_SELCHANGE, as WM_NOTIFY. The first tab inserted is selected.
//
// Geometry: a tab is as high as the font's line (or the images) plus 6,
// and as wide as its text (and image) plus 12; tabs start 2 pixels in from
// the left and run on past the right edge (one row only). The display area
// is the window less 4 pixels on the left, right and bottom and the tab
// row plus 4 at the top; TCM_ADJUSTRECT maps both ways.

#include "platform/ui/ImageList.h"
#include "platform/ui/Notify.h"
#include "platform/ui/WindowTypes.h"

constexpr LPCWSTR WC_TABCONTROLW = u"SysTabControl32";

constexpr DWORD TCS_TABS = 0x0000;
constexpr DWORD TCS_SINGLELINE = 0x0000;
constexpr DWORD TCS_FOCUSONBUTTONDOWN = 0x1000;
constexpr DWORD TCS_FOCUSNEVER = 0x8000;

constexpr UINT TCM_FIRST = 0x1300;
constexpr UINT TCM_GETIMAGELIST = TCM_FIRST + 2;
constexpr UINT TCM_SETIMAGELIST = TCM_FIRST + 3;
constexpr UINT TCM_GETITEMCOUNT = TCM_FIRST + 4;
constexpr UINT TCM_DELETEITEM = TCM_FIRST + 8;
constexpr UINT TCM_DELETEALLITEMS = TCM_FIRST + 9;
constexpr UINT TCM_GETITEMRECT = TCM_FIRST + 10;
constexpr UINT TCM_GETCURSEL = TCM_FIRST + 11;
constexpr UINT TCM_SETCURSEL = TCM_FIRST + 12;
constexpr UINT TCM_HITTEST = TCM_FIRST + 13;
constexpr UINT TCM_ADJUSTRECT = TCM_FIRST + 40;
constexpr UINT TCM_GETITEMW = TCM_FIRST + 60;
constexpr UINT TCM_SETITEMW = TCM_FIRST + 61;
constexpr UINT TCM_INSERTITEMW = TCM_FIRST + 62;

constexpr UINT TCN_SELCHANGE = TCN_FIRST - 1;
constexpr UINT TCN_SELCHANGING = TCN_FIRST - 2;

constexpr UINT TCIF_TEXT = 0x0001;
constexpr UINT TCIF_IMAGE = 0x0002;
constexpr UINT TCIF_PARAM = 0x0008;
constexpr UINT TCIF_STATE = 0x0010;

constexpr DWORD TCIS_BUTTONPRESSED = 0x0001;
constexpr DWORD TCIS_HIGHLIGHTED = 0x0002;

struct TCITEMW {
    UINT mask { 0 };
    DWORD dwState { 0 };
    DWORD dwStateMask { 0 };
    LPWSTR pszText { nullptr };
    int cchTextMax { 0 };
    int iImage { -1 };
    LPARAM lParam { 0 };
};

constexpr UINT TCHT_NOWHERE = 0x0001;
constexpr UINT TCHT_ONITEMICON = 0x0002;
constexpr UINT TCHT_ONITEMLABEL = 0x0004;
constexpr UINT TCHT_ONITEM = TCHT_ONITEMICON | TCHT_ONITEMLABEL;

struct TCHITTESTINFO {
    POINT pt {};
    UINT flags { 0 };
};
