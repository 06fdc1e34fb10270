#pragma once
// "SysHeader32": the row of column titles above a report list (the list
// view makes one as its child) or standing alone.
//
// - Items: a text, a width, a format (the text's alignment, and a sort
//   arrow: HDF_SORTUP or HDF_SORTDOWN, drawn right of the text) and item
//   data. An index past the end appends on insert; any other index out of
//   range fails (FALSE or -1).
// - With HDS_BUTTONS an item is a button: a press on it draws it pushed,
//   the release over the same item sends HDN_ITEMCLICKW; a quick second
//   press sends HDN_ITEMDBLCLICKW. Notifications go to the parent (a list
//   view hands them on to its own parent unchanged).
// - A press within a few pixels of an item's right edge drags that divider:
//   HDN_BEGINTRACKW (non-zero refuses), then HDN_ITEMCHANGINGW and
//   HDN_ITEMCHANGEDW for each new width as the pointer moves, HDN_ENDTRACKW
//   on the release.
// - Items are shown in an order of their own (HDM_GETORDERARRAY,
//   HDM_SETORDERARRAY; HDI_ORDER). With HDS_DRAGDROP a press on an item
//   and a move past the drag distance drags it: HDN_BEGINDRAG, then on the
//   release HDN_ENDDRAG with the place it was dropped at (pitem->iOrder);
//   a non-zero answer to either keeps the order, and a drag clicks nothing.
//   An order that is not a permutation of the items is refused.
// - A double click on a divider sends HDN_DIVIDERDBLCLICKW for the item
//   left of it (a list view then fits that column to its texts).

#include "platform/ui/Notify.h"
#include "platform/ui/WindowTypes.h"

constexpr LPCWSTR WC_HEADERW = u"SysHeader32";

constexpr DWORD HDS_HORZ = 0x0000;
constexpr DWORD HDS_BUTTONS = 0x0002;
constexpr DWORD HDS_DRAGDROP = 0x0040;

constexpr UINT HDM_FIRST = 0x1200;
constexpr UINT HDM_GETITEMCOUNT = HDM_FIRST + 0;
constexpr UINT HDM_DELETEITEM = HDM_FIRST + 2;
constexpr UINT HDM_HITTEST = HDM_FIRST + 6;
constexpr UINT HDM_GETITEMRECT = HDM_FIRST + 7;
constexpr UINT HDM_INSERTITEMW = HDM_FIRST + 10;
constexpr UINT HDM_GETITEMW = HDM_FIRST + 11;
constexpr UINT HDM_SETITEMW = HDM_FIRST + 12;
constexpr UINT HDM_ORDERTOINDEX = HDM_FIRST + 15;
constexpr UINT HDM_GETORDERARRAY = HDM_FIRST + 17;
constexpr UINT HDM_SETORDERARRAY = HDM_FIRST + 18;

constexpr UINT HDN_FIRST = 0U - 300;
// The A codes are those a header of the other character set sends; this
// layer's headers send the W ones, and handlers take both.
constexpr UINT HDN_ITEMCHANGEDA = HDN_FIRST - 1;
constexpr UINT HDN_ITEMCLICKA = HDN_FIRST - 2;
constexpr UINT HDN_DIVIDERDBLCLICKA = HDN_FIRST - 5;
constexpr UINT HDN_BEGINDRAG = HDN_FIRST - 10;
constexpr UINT HDN_ENDDRAG = HDN_FIRST - 11;
constexpr UINT HDN_ITEMCHANGINGW = HDN_FIRST - 20;
constexpr UINT HDN_ITEMCHANGEDW = HDN_FIRST - 21;
constexpr UINT HDN_ITEMCLICKW = HDN_FIRST - 22;
constexpr UINT HDN_ITEMDBLCLICKW = HDN_FIRST - 23;
constexpr UINT HDN_DIVIDERDBLCLICKW = HDN_FIRST - 25;
constexpr UINT HDN_BEGINTRACKW = HDN_FIRST - 26;
constexpr UINT HDN_ENDTRACKW = HDN_FIRST - 27;

constexpr UINT HDI_WIDTH = 0x0001;
constexpr UINT HDI_HEIGHT = HDI_WIDTH;
constexpr UINT HDI_TEXT = 0x0002;
constexpr UINT HDI_FORMAT = 0x0004;
constexpr UINT HDI_LPARAM = 0x0008;
constexpr UINT HDI_ORDER = 0x0080;

constexpr int HDF_LEFT = 0x0000;
constexpr int HDF_RIGHT = 0x0001;
constexpr int HDF_CENTER = 0x0002;
constexpr int HDF_JUSTIFYMASK = 0x0003;
constexpr int HDF_SORTDOWN = 0x0200;
constexpr int HDF_SORTUP = 0x0400;
constexpr int HDF_IMAGE = 0x0800;
constexpr int HDF_BITMAP_ON_RIGHT = 0x1000;
constexpr int HDF_BITMAP = 0x2000;
constexpr int HDF_STRING = 0x4000;

constexpr UINT HHT_NOWHERE = 0x0001;
constexpr UINT HHT_ONHEADER = 0x0002;
constexpr UINT HHT_ONDIVIDER = 0x0004;

struct HDITEMW {
    UINT mask { 0 };
    int cxy { 0 };
    LPWSTR pszText { nullptr };
    HBITMAP hbm { nullptr };
    int cchTextMax { 0 };
    int fmt { 0 };
    LPARAM lParam { 0 };
    int iImage { 0 };
    int iOrder { 0 };
};
using LPHDITEMW = HDITEMW*;

struct HDHITTESTINFO {
    POINT pt {};
    UINT flags { 0 };
    int iItem { -1 };
};

// HDN_ITEMCLICKW, HDN_ITEMDBLCLICKW and HDN_DIVIDERDBLCLICKW: the item and
// the mouse button (0 the left one). The track and change notifications carry the width
// (pitem, HDI_WIDTH), HDN_ENDDRAG the drop place (pitem, HDI_ORDER).
struct NMHEADERW {
    NMHDR hdr;
    int iItem { -1 };
    int iButton { 0 };
    HDITEMW* pitem { nullptr };
};
using LPNMHEADERW = NMHEADERW*;
