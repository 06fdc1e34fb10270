#pragma once
// "SysListView32": items with a text (and sub-item texts for the report
// view's columns), an image and item data, each selected and focused or
// not.
//
// - Icon view (LVS_ICON): cells of max(image width + 16, 75) by image
//   height + 2 lines of the font + 12 pixels, the image centred at the top
//   of the cell and the label broken into at most two lines under it. Rows
//   left to right (LVS_ALIGNTOP), scrolled up and down; with LVS_ALIGNLEFT
//   columns top to bottom, scrolled sideways.
// - Report view (LVS_REPORT; also LVS_SMALLICON and LVS_LIST): a header of
//   the column texts, then one row per item with its small image and
//   texts, scrolled by whole rows.
// - A click selects the item under it (only that one) and focuses it, a
//   click on empty space clears the selection; each change of an item's
//   state sends LVN_ITEMCHANGING (non-zero refuses) and LVN_ITEMCHANGED.
//   The release sends NM_CLICK, a double click NM_DBLCLK, with the item hit
//   or -1. The arrow keys, Home and End move the focus and selection.
// - Deleting an item sends LVN_DELETEITEM before it goes; deleting all of
//   them, and destroying the list, first send LVN_DELETEALLITEMS, then (when
//   the parent answered 0) LVN_DELETEITEM for each item, so a parent that
//   owns the item data frees it there.
// - The list destroys its image lists when it goes, unless made with
//   LVS_SHAREIMAGELISTS. Indexes are checked against the item count: an
//   index out of range fails (FALSE or -1) and touches nothing.
// - The report view's column titles are a header control (Header.h), the
//   list's child with id 0: the columns live in it (LVM_INSERTCOLUMNW,
//   LVM_SETCOLUMNW, LVM_SETCOLUMNWIDTH go through it), and its
//   notifications (HDN_ITEMCLICKW, ...) reach the list's parent unchanged.
// - Extended styles (LVM_SETEXTENDEDLISTVIEWSTYLE, a zero mask setting
//   every bit): LVS_EX_CHECKBOXES gives every item a check box, the state
//   image 1 (clear) or 2 (checked), which a press on it or Space on the
//   focused item turns over (through LVN_ITEMCHANGING, which may refuse);
//   LVS_EX_FULLROWSELECT highlights the whole row; LVS_EX_ONECLICKACTIVATE
//   sends LVN_ITEMACTIVATE on a click on an item and shows the item under
//   the pointer in the hot colour.
// - A right click selects the item under it and sends NM_RCLICK; each key
//   pressed in the list sends LVN_KEYDOWN before the list acts on it.
// - Texts on demand: a text set as LPSTR_TEXTCALLBACKW is asked of the
//   parent with LVN_GETDISPINFOW each time it is drawn, measured or read
//   (LVM_GETITEMW, LVM_GETITEMTEXTW with the caller's buffer); only the
//   rows in view are drawn. LVM_REDRAWITEMS and LVM_UPDATE draw rows again.
// - Columns follow their header items: a divider the user drags, and with
//   LVS_EX_HEADERDRAGDROP an item dragged over another, which moves the
//   column (LVM_GETCOLUMNORDERARRAY, LVM_SETCOLUMNORDERARRAY; an order
//   that is not a permutation of the columns is refused). The label, its
//   image and check box stay with column 0 wherever it is shown.
// - Without LVS_SINGLESEL: a Ctrl click turns one row's selection over, a
//   Shift click selects the rows from the anchor (the last row clicked
//   without Shift) to the one clicked, Ctrl and Shift adds them; Shift with
//   the arrows, Home and End does the same from the keys. A plain press on
//   a row of a many-row selection keeps the others until the release, so
//   that they can be dragged.
// - A press on a row and a move past the drag distance (SM_CXDRAG,
//   SM_CYDRAG) sends LVN_BEGINDRAG once and lets the capture go; that press
//   clicks nothing.
// - LVM_FINDITEMW finds an item by its data (LVFI_PARAM) after the start
//   index (-1: from the first), from the top again with LVFI_WRAP.
// - Images on demand: an item's image set as I_IMAGECALLBACK is asked of
//   the parent with LVN_GETDISPINFOW (LVIF_IMAGE) each time it is drawn or
//   read, and not kept.
// - LVM_SORTITEMS orders the items by the caller's comparison of two items'
//   data (and the caller's value); each item keeps its state.
// - Changing the style's type bits (SetWindowLongPtrW, GWL_STYLE) moves the
//   list between its views at once: the header shown or hidden, the scroll
//   position back at the start and the scroll range redone.
// - A double click on a header divider fits that column to its widest text
//   (texts on demand asked), as LVM_SETCOLUMNWIDTH with LVSCW_AUTOSIZE.

#include "platform/ui/Header.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/Notify.h"
#include "platform/ui/ToolTip.h" // LPSTR_TEXTCALLBACKW: a text the parent gives when shown
#include "platform/ui/WindowTypes.h"

constexpr LPCWSTR WC_LISTVIEWW = u"SysListView32";

constexpr DWORD LVS_ICON = 0x0000;
constexpr DWORD LVS_REPORT = 0x0001;
constexpr DWORD LVS_SMALLICON = 0x0002;
constexpr DWORD LVS_LIST = 0x0003;
constexpr DWORD LVS_TYPEMASK = 0x0003;
constexpr DWORD LVS_SINGLESEL = 0x0004;
constexpr DWORD LVS_SHOWSELALWAYS = 0x0008;
constexpr DWORD LVS_SHAREIMAGELISTS = 0x0040;
constexpr DWORD LVS_NOLABELWRAP = 0x0080;
constexpr DWORD LVS_AUTOARRANGE = 0x0100;
constexpr DWORD LVS_ALIGNTOP = 0x0000;
constexpr DWORD LVS_ALIGNLEFT = 0x0800;
constexpr DWORD LVS_NOCOLUMNHEADER = 0x4000;
constexpr DWORD LVS_NOSORTHEADER = 0x8000;

constexpr UINT LVM_FIRST = 0x1000;
constexpr UINT LVM_GETBKCOLOR = LVM_FIRST + 0;
constexpr UINT LVM_SETBKCOLOR = LVM_FIRST + 1;
constexpr UINT LVM_GETIMAGELIST = LVM_FIRST + 2;
constexpr UINT LVM_SETIMAGELIST = LVM_FIRST + 3;
constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4;
constexpr UINT LVM_DELETEITEM = LVM_FIRST + 8;
constexpr UINT LVM_DELETEALLITEMS = LVM_FIRST + 9;
constexpr UINT LVM_GETNEXTITEM = LVM_FIRST + 12;
constexpr UINT LVM_GETITEMRECT = LVM_FIRST + 14;
constexpr UINT LVM_HITTEST = LVM_FIRST + 18;
constexpr UINT LVM_ENSUREVISIBLE = LVM_FIRST + 19;
constexpr UINT LVM_SCROLL = LVM_FIRST + 20;
constexpr UINT LVM_REDRAWITEMS = LVM_FIRST + 21;
constexpr UINT LVM_DELETECOLUMN = LVM_FIRST + 28;
constexpr UINT LVM_GETHEADER = LVM_FIRST + 31;
constexpr UINT LVM_GETCOLUMNWIDTH = LVM_FIRST + 29;
constexpr UINT LVM_SETCOLUMNWIDTH = LVM_FIRST + 30;
constexpr UINT LVM_GETTEXTCOLOR = LVM_FIRST + 35;
constexpr UINT LVM_SETTEXTCOLOR = LVM_FIRST + 36;
constexpr UINT LVM_GETTEXTBKCOLOR = LVM_FIRST + 37;
constexpr UINT LVM_SETTEXTBKCOLOR = LVM_FIRST + 38;
constexpr UINT LVM_GETTOPINDEX = LVM_FIRST + 39;
constexpr UINT LVM_GETCOUNTPERPAGE = LVM_FIRST + 40;
constexpr UINT LVM_GETORIGIN = LVM_FIRST + 41;
constexpr UINT LVM_UPDATE = LVM_FIRST + 42;
constexpr UINT LVM_SETITEMSTATE = LVM_FIRST + 43;
constexpr UINT LVM_GETITEMSTATE = LVM_FIRST + 44;
constexpr UINT LVM_SORTITEMS = LVM_FIRST + 48;
constexpr UINT LVM_GETSELECTEDCOUNT = LVM_FIRST + 50;
constexpr UINT LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54;
constexpr UINT LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55;
constexpr UINT LVM_SETCOLUMNORDERARRAY = LVM_FIRST + 58;
constexpr UINT LVM_GETCOLUMNORDERARRAY = LVM_FIRST + 59;
constexpr UINT LVM_GETITEMW = LVM_FIRST + 75;
constexpr UINT LVM_SETITEMW = LVM_FIRST + 76;
constexpr UINT LVM_INSERTITEMW = LVM_FIRST + 77;
constexpr UINT LVM_FINDITEMW = LVM_FIRST + 83;
constexpr UINT LVM_GETCOLUMNW = LVM_FIRST + 95;
constexpr UINT LVM_SETCOLUMNW = LVM_FIRST + 96;
constexpr UINT LVM_INSERTCOLUMNW = LVM_FIRST + 97;
constexpr UINT LVM_GETITEMTEXTW = LVM_FIRST + 115;
constexpr UINT LVM_SETITEMTEXTW = LVM_FIRST + 116;

constexpr UINT LVN_ITEMCHANGING = LVN_FIRST - 0;
constexpr UINT LVN_ITEMCHANGED = LVN_FIRST - 1;
constexpr UINT LVN_INSERTITEM = LVN_FIRST - 2;
constexpr UINT LVN_DELETEITEM = LVN_FIRST - 3;
constexpr UINT LVN_DELETEALLITEMS = LVN_FIRST - 4;
constexpr UINT LVN_BEGINDRAG = LVN_FIRST - 9;
constexpr UINT LVN_ITEMACTIVATE = LVN_FIRST - 14;
constexpr UINT LVN_KEYDOWN = LVN_FIRST - 55;
constexpr UINT LVN_GETDISPINFOW = LVN_FIRST - 77;

constexpr DWORD LVS_EX_CHECKBOXES = 0x00000004;
constexpr DWORD LVS_EX_HEADERDRAGDROP = 0x00000010;
constexpr DWORD LVS_EX_FULLROWSELECT = 0x00000020;
constexpr DWORD LVS_EX_ONECLICKACTIVATE = 0x00000040;

constexpr UINT LVIF_TEXT = 0x0001;
constexpr UINT LVIF_IMAGE = 0x0002;
constexpr UINT LVIF_PARAM = 0x0004;
constexpr UINT LVIF_STATE = 0x0008;
constexpr UINT LVIF_INDENT = 0x0010;

// LVM_SETCOLUMNWIDTH: the width of the column's widest text.
constexpr int LVSCW_AUTOSIZE = -1;

// LVM_SORTITEMS (wParam the caller's value, lParam the comparison): below
// 0 when the first item goes first, 0 equal, above 0 the second first.
using PFNLVCOMPARE = int (*)(LPARAM first, LPARAM second, LPARAM value);

constexpr UINT LVIS_FOCUSED = 0x0001;
constexpr UINT LVIS_SELECTED = 0x0002;
constexpr UINT LVIS_CUT = 0x0004;
constexpr UINT LVIS_DROPHILITED = 0x0008;
// Bits 12 to 15: the item's state image, 1-based (0 none).
constexpr UINT LVIS_STATEIMAGEMASK = 0xF000;
constexpr UINT INDEXTOSTATEIMAGEMASK(UINT index) { return index << 12; }

constexpr WPARAM LVSIL_NORMAL = 0;
constexpr WPARAM LVSIL_SMALL = 1;
constexpr WPARAM LVSIL_STATE = 2;

constexpr UINT LVNI_ALL = 0x0000;
constexpr UINT LVNI_FOCUSED = 0x0001;
constexpr UINT LVNI_SELECTED = 0x0002;

constexpr UINT LVFI_PARAM = 0x0001;
constexpr UINT LVFI_WRAP = 0x0020;

constexpr LONG LVIR_BOUNDS = 0;
constexpr LONG LVIR_ICON = 1;
constexpr LONG LVIR_LABEL = 2;
constexpr LONG LVIR_SELECTBOUNDS = 3;

constexpr UINT LVHT_NOWHERE = 0x0001;
constexpr UINT LVHT_ONITEMICON = 0x0002;
constexpr UINT LVHT_ONITEMLABEL = 0x0004;
constexpr UINT LVHT_ONITEMSTATEICON = 0x0008;
constexpr UINT LVHT_ONITEM = 0x000E;

constexpr UINT LVCF_FMT = 0x0001;
constexpr UINT LVCF_WIDTH = 0x0002;
constexpr UINT LVCF_TEXT = 0x0004;
constexpr UINT LVCF_SUBITEM = 0x0008;
constexpr int LVCFMT_LEFT = 0x0000;
constexpr int LVCFMT_RIGHT = 0x0001;
constexpr int LVCFMT_CENTER = 0x0002;

struct LVITEMW {
    UINT mask { 0 };
    int iItem { 0 };
    int iSubItem { 0 };
    UINT state { 0 };
    UINT stateMask { 0 };
    LPWSTR pszText { nullptr };
    int cchTextMax { 0 };
    int iImage { 0 };
    LPARAM lParam { 0 };
    int iIndent { 0 };
};

struct LVCOLUMNW {
    UINT mask { 0 };
    int fmt { LVCFMT_LEFT };
    int cx { 0 };
    LPWSTR pszText { nullptr };
    int cchTextMax { 0 };
    int iSubItem { 0 };
};

struct LVFINDINFOW {
    UINT flags { 0 };
    LPCWSTR psz { nullptr };
    LPARAM lParam { 0 };
    POINT pt {};
    UINT vkDirection { 0 };
};

struct LVHITTESTINFO {
    POINT pt {};
    UINT flags { 0 };
    int iItem { -1 };
    int iSubItem { 0 };
};

// LVN_ITEMCHANGING / CHANGED, LVN_INSERTITEM, LVN_DELETEITEM (iItem and
// lParam: the item's index and data), LVN_DELETEALLITEMS (iItem -1).
struct NMLISTVIEW {
    NMHDR hdr;
    int iItem { -1 };
    int iSubItem { 0 };
    UINT uNewState { 0 };
    UINT uOldState { 0 };
    UINT uChanged { 0 };
    POINT ptAction {};
    LPARAM lParam { 0 };
};
using LPNMLISTVIEW = NMLISTVIEW*;

// NM_CLICK and NM_DBLCLK: the item hit (-1 on empty space) and the point;
// the list view's record with the keys held.
struct NMITEMACTIVATE : NMLISTVIEW {
    UINT uKeyFlags { 0 };
};
using LPNMITEMACTIVATE = NMITEMACTIVATE*;

// LVN_GETDISPINFOW: the item (iItem, iSubItem, lParam) whose text (mask
// LVIF_TEXT) is wanted, written into pszText (cchTextMax characters with
// the end; the parent may point pszText at a text of its own instead), or
// whose image (LVIF_IMAGE) the parent puts into iImage.
struct NMLVDISPINFOW {
    NMHDR hdr;
    LVITEMW item;
};
using LPNMLVDISPINFOW = NMLVDISPINFOW*;

// LVN_KEYDOWN: the key pressed in the list.
struct NMLVKEYDOWN {
    NMHDR hdr;
    WORD wVKey { 0 };
    UINT flags { 0 };
};
using LPNMLVKEYDOWN = NMLVKEYDOWN*;

// A check box list's item: TRUE checked, FALSE clear (state image 2 or 1);
// -1 stands for no box.
BOOL ListView_GetCheckState(HWND list, UINT item);
void ListView_SetCheckState(HWND list, UINT item, BOOL check);

// Styles kept as the window's style only: no in-place label editor exists,
// and owner drawing of report rows is not offered.
constexpr DWORD LVS_EDITLABELS = 0x0200;
constexpr DWORD LVS_OWNERDRAWFIXED = 0x0400;
// LVS_EX_INFOTIP: in the icon view, a label the cell cuts shows whole in a
// tip while the pointer rests on it (the list's own tooltip, texts asked
// with TTN_GETDISPINFOW).
constexpr DWORD LVS_EX_INFOTIP = 0x00000400;

// The selection mark: the item a Shift click or Shift key selects from
// (the last item clicked without Shift). Setting it answers the old mark;
// -1 or an index out of range clears it.
constexpr UINT LVM_GETSELECTIONMARK = LVM_FIRST + 66;
constexpr UINT LVM_SETSELECTIONMARK = LVM_FIRST + 67;
// A column shows the texts of its sub-item (LVCF_SUBITEM when inserted or
// set; without it, the index it was inserted at), so columns keep their
// texts when others come and go; the label's column shows the item's own.

// LVM_ARRANGE (wParam LVA_DEFAULT, LVA_ALIGNTOP or LVA_ALIGNLEFT): the icon
// view's items placed again on their cells in index order and the scroll
// range redone; the list's items always sit on their cells, so this lays
// out and draws again. TRUE, also in the report view, where it does nothing.
constexpr UINT LVM_ARRANGE = LVM_FIRST + 22;
constexpr WPARAM LVA_DEFAULT = 0x0000;
constexpr WPARAM LVA_ALIGNLEFT = 0x0001;
constexpr WPARAM LVA_ALIGNTOP = 0x0002;
// Painting asks the parent with NM_CUSTOMDRAW (CustomDraw.h): the paint's
// pre-paint stage, then per item drawn, when asked for, its pre-paint and
// post-paint stages in the icon and the report view.

// A report cell: LVM_SUBITEMHITTEST fills an LVHITTESTINFO with the row and
// the column (its index as inserted) under pt, the flags as LVM_HITTEST's;
// the row, or -1. LVM_GETSUBITEMRECT (wParam the row, lParam a RECT whose
// top is the column and whose left is LVIR_BOUNDS, LVIR_ICON or
// LVIR_LABEL): the cell in client coordinates; column 0 answers as
// LVM_GETITEMRECT does. In the icon views every point is in column 0.
constexpr UINT LVM_GETSUBITEMRECT = LVM_FIRST + 56;
constexpr UINT LVM_SUBITEMHITTEST = LVM_FIRST + 57;
// Every scroll that moves the list is told to the parent before and after
// with LVN_BEGINSCROLL and LVN_ENDSCROLL: the distance in pixels (the
// report's rows count their height).
constexpr UINT LVN_BEGINSCROLL = LVN_FIRST - 80;
constexpr UINT LVN_ENDSCROLL = LVN_FIRST - 81;
struct NMLVSCROLL {
    NMHDR hdr;
    int dx { 0 };
    int dy { 0 };
};
