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

#include "platform/ui/ImageList.h"
#include "platform/ui/Notify.h"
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
constexpr UINT LVM_DELETECOLUMN = LVM_FIRST + 28;
constexpr UINT LVM_GETCOLUMNWIDTH = LVM_FIRST + 29;
constexpr UINT LVM_SETCOLUMNWIDTH = LVM_FIRST + 30;
constexpr UINT LVM_GETTEXTCOLOR = LVM_FIRST + 35;
constexpr UINT LVM_SETTEXTCOLOR = LVM_FIRST + 36;
constexpr UINT LVM_GETTEXTBKCOLOR = LVM_FIRST + 37;
constexpr UINT LVM_SETTEXTBKCOLOR = LVM_FIRST + 38;
constexpr UINT LVM_GETTOPINDEX = LVM_FIRST + 39;
constexpr UINT LVM_GETCOUNTPERPAGE = LVM_FIRST + 40;
constexpr UINT LVM_GETORIGIN = LVM_FIRST + 41;
constexpr UINT LVM_SETITEMSTATE = LVM_FIRST + 43;
constexpr UINT LVM_GETITEMSTATE = LVM_FIRST + 44;
constexpr UINT LVM_GETSELECTEDCOUNT = LVM_FIRST + 50;
constexpr UINT LVM_GETITEMW = LVM_FIRST + 75;
constexpr UINT LVM_SETITEMW = LVM_FIRST + 76;
constexpr UINT LVM_INSERTITEMW = LVM_FIRST + 77;
constexpr UINT LVM_INSERTCOLUMNW = LVM_FIRST + 97;
constexpr UINT LVM_GETITEMTEXTW = LVM_FIRST + 115;
constexpr UINT LVM_SETITEMTEXTW = LVM_FIRST + 116;

constexpr UINT LVN_ITEMCHANGING = LVN_FIRST - 0;
constexpr UINT LVN_ITEMCHANGED = LVN_FIRST - 1;
constexpr UINT LVN_INSERTITEM = LVN_FIRST - 2;
constexpr UINT LVN_DELETEITEM = LVN_FIRST - 3;
constexpr UINT LVN_DELETEALLITEMS = LVN_FIRST - 4;

constexpr UINT LVIF_TEXT = 0x0001;
constexpr UINT LVIF_IMAGE = 0x0002;
constexpr UINT LVIF_PARAM = 0x0004;
constexpr UINT LVIF_STATE = 0x0008;
constexpr UINT LVIF_INDENT = 0x0010;

constexpr UINT LVIS_FOCUSED = 0x0001;
constexpr UINT LVIS_SELECTED = 0x0002;
constexpr UINT LVIS_CUT = 0x0004;
constexpr UINT LVIS_DROPHILITED = 0x0008;

constexpr WPARAM LVSIL_NORMAL = 0;
constexpr WPARAM LVSIL_SMALL = 1;
constexpr WPARAM LVSIL_STATE = 2;

constexpr UINT LVNI_ALL = 0x0000;
constexpr UINT LVNI_FOCUSED = 0x0001;
constexpr UINT LVNI_SELECTED = 0x0002;

constexpr LONG LVIR_BOUNDS = 0;
constexpr LONG LVIR_ICON = 1;
constexpr LONG LVIR_LABEL = 2;
constexpr LONG LVIR_SELECTBOUNDS = 3;

constexpr UINT LVHT_NOWHERE = 0x0001;
constexpr UINT LVHT_ONITEMICON = 0x0002;
constexpr UINT LVHT_ONITEMLABEL = 0x0004;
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
