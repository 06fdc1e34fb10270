#pragma once
// "SysTreeView32": items in a hierarchy, each with a text, an image, a
// selected image, item data and a state (selected, expanded, ...).
//
// - Items are handles (HTREEITEM) that the tree checks in every message: a
//   deleted item's handle, or one of another tree, fails (FALSE, null) and
//   touches nothing. Handles are never given twice in a process.
// - Texts, images and children counts may be left to the parent
//   (LPSTR_TEXTCALLBACKW, I_IMAGECALLBACK, I_CHILDRENCALLBACK): it is asked
//   with TVN_GETDISPINFOW only for the items it draws, and for an item a
//   caller asks about with TVM_GETITEMW (then with the caller's buffer).
//   A text longer than the buffer is cut to fit it.
// - One row per item shown (its parents all expanded), a row as high as
//   the font's line or the images, + 2. Each level is indented by 19
//   pixels (more for wider images); with TVS_LINESATROOT (and lines or
//   buttons) the roots take a level too. The rows scroll by whole rows
//   (the window's vertical bar, the wheel); labels wider than the client
//   area are cut.
// - Styles are read as the tree draws and is clicked, so TVS_HASBUTTONS,
//   TVS_HASLINES, TVS_LINESATROOT and TVS_SHOWSELALWAYS also work when
//   added after creation.
// - Notifications to the parent: TVN_SELCHANGINGW (non-zero keeps the old
//   selection) and TVN_SELCHANGEDW; TVN_ITEMEXPANDINGW (non-zero refuses)
//   and TVN_ITEMEXPANDEDW, for every expansion by the user and for the
//   first one by TVM_EXPAND (until TVIS_EXPANDEDONCE is set); TVN_DELETEITEMW
//   once per item deleted, the item still in the tree; TVN_KEYDOWN before
//   a key acts; NM_CLICK, NM_DBLCLK and NM_RCLICK (NMHDR; a non-zero answer
//   to the first two skips what the click does).
// - The user's side: a click on a label or icon selects it once the
//   button is released, after NM_CLICK; a press on a plus or minus button
//   toggles its item; a double click on an item with children toggles it.
//   A right click sends NM_RCLICK and leaves the selection. Up, Down,
//   Home, End, Page Up and Page Down move the selection through the rows
//   shown; Left collapses or goes to the parent, Right expands or goes to
//   the first child, Backspace goes to the parent; "+" expands, "-"
//   collapses and "*" expands the selected item and everything below it
//   (as typed characters, so the keypad's keys count on every display).
//   A selection moved by keys or set by a program is scrolled into view.
// - Deleting the selected item (or one above it) first moves the selection
//   to the deleted item's next sibling, else its parent, else (a root) its
//   previous sibling, with TVN_SELCHANGINGW (whose answer cannot keep a deleted item)
//   and TVN_SELCHANGEDW. Collapsing an item above the selection selects it.
// - The tree never destroys its image lists: they are the caller's.

#include "platform/ui/ImageList.h"
#include "platform/ui/Notify.h"
#include "platform/ui/ToolTip.h"
#include "platform/ui/WindowTypes.h"

constexpr LPCWSTR WC_TREEVIEWW = u"SysTreeView32";

constexpr DWORD TVS_HASBUTTONS = 0x0001;
constexpr DWORD TVS_HASLINES = 0x0002;
constexpr DWORD TVS_LINESATROOT = 0x0004;
constexpr DWORD TVS_SHOWSELALWAYS = 0x0020;

struct TreeItemTag;
using HTREEITEM = TreeItemTag*;
inline HTREEITEM const TVI_ROOT = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x10000));
inline HTREEITEM const TVI_FIRST = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFF));
inline HTREEITEM const TVI_LAST = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFE));

constexpr int I_CHILDRENCALLBACK = -1;

constexpr UINT TV_FIRST = 0x1100;
constexpr UINT TVM_DELETEITEM = TV_FIRST + 1;
constexpr UINT TVM_EXPAND = TV_FIRST + 2;
constexpr UINT TVM_GETITEMRECT = TV_FIRST + 4;
constexpr UINT TVM_GETCOUNT = TV_FIRST + 5;
constexpr UINT TVM_GETIMAGELIST = TV_FIRST + 8;
constexpr UINT TVM_SETIMAGELIST = TV_FIRST + 9;
constexpr UINT TVM_GETNEXTITEM = TV_FIRST + 10;
constexpr UINT TVM_SELECTITEM = TV_FIRST + 11;
constexpr UINT TVM_GETVISIBLECOUNT = TV_FIRST + 16;
constexpr UINT TVM_HITTEST = TV_FIRST + 17;
constexpr UINT TVM_ENSUREVISIBLE = TV_FIRST + 20;
// The colours of the ground and of the items' text; (COLORREF)-1 is the
// system's (the default), and each answers the colour it replaces.
constexpr UINT TVM_SETBKCOLOR = TV_FIRST + 29;
constexpr UINT TVM_SETTEXTCOLOR = TV_FIRST + 30;
constexpr UINT TVM_GETBKCOLOR = TV_FIRST + 31;
constexpr UINT TVM_GETTEXTCOLOR = TV_FIRST + 32;
constexpr UINT TVM_INSERTITEMW = TV_FIRST + 50;
constexpr UINT TVM_GETITEMW = TV_FIRST + 62;
constexpr UINT TVM_SETITEMW = TV_FIRST + 63;

constexpr UINT TVN_FIRST = 0U - 400;
constexpr UINT TVN_KEYDOWN = TVN_FIRST - 12;
constexpr UINT TVN_SELCHANGINGW = TVN_FIRST - 50;
constexpr UINT TVN_SELCHANGEDW = TVN_FIRST - 51;
constexpr UINT TVN_GETDISPINFOW = TVN_FIRST - 52;
constexpr UINT TVN_ITEMEXPANDINGW = TVN_FIRST - 54;
constexpr UINT TVN_ITEMEXPANDEDW = TVN_FIRST - 55;
constexpr UINT TVN_DELETEITEMW = TVN_FIRST - 58;

constexpr UINT TVIF_TEXT = 0x0001;
constexpr UINT TVIF_IMAGE = 0x0002;
constexpr UINT TVIF_PARAM = 0x0004;
constexpr UINT TVIF_STATE = 0x0008;
constexpr UINT TVIF_HANDLE = 0x0010;
constexpr UINT TVIF_SELECTEDIMAGE = 0x0020;
constexpr UINT TVIF_CHILDREN = 0x0040;

constexpr UINT TVIS_SELECTED = 0x0002;
constexpr UINT TVIS_CUT = 0x0004;
constexpr UINT TVIS_DROPHILITED = 0x0008;
constexpr UINT TVIS_BOLD = 0x0010;
constexpr UINT TVIS_EXPANDED = 0x0020;
constexpr UINT TVIS_EXPANDEDONCE = 0x0040;

constexpr UINT TVE_COLLAPSE = 0x0001;
constexpr UINT TVE_EXPAND = 0x0002;
constexpr UINT TVE_TOGGLE = 0x0003;

constexpr UINT TVGN_ROOT = 0x0000;
constexpr UINT TVGN_NEXT = 0x0001;
constexpr UINT TVGN_PREVIOUS = 0x0002;
constexpr UINT TVGN_PARENT = 0x0003;
constexpr UINT TVGN_CHILD = 0x0004;
constexpr UINT TVGN_FIRSTVISIBLE = 0x0005;
constexpr UINT TVGN_NEXTVISIBLE = 0x0006;
constexpr UINT TVGN_PREVIOUSVISIBLE = 0x0007;
constexpr UINT TVGN_DROPHILITE = 0x0008;
constexpr UINT TVGN_CARET = 0x0009;
constexpr UINT TVGN_LASTVISIBLE = 0x000A;

// NMTREEVIEWW's action for a selection change.
constexpr UINT TVC_UNKNOWN = 0x0000;
constexpr UINT TVC_BYMOUSE = 0x0001;
constexpr UINT TVC_BYKEYBOARD = 0x0002;

constexpr UINT TVHT_NOWHERE = 0x0001;
constexpr UINT TVHT_ONITEMICON = 0x0002;
constexpr UINT TVHT_ONITEMLABEL = 0x0004;
constexpr UINT TVHT_ONITEMINDENT = 0x0008;
constexpr UINT TVHT_ONITEMBUTTON = 0x0010;
constexpr UINT TVHT_ONITEMRIGHT = 0x0020;
constexpr UINT TVHT_ONITEMSTATEICON = 0x0040;
constexpr UINT TVHT_ONITEM = TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON;
constexpr UINT TVHT_ABOVE = 0x0100;
constexpr UINT TVHT_BELOW = 0x0200;
constexpr UINT TVHT_TORIGHT = 0x0400;
constexpr UINT TVHT_TOLEFT = 0x0800;

constexpr WPARAM TVSIL_NORMAL = 0;

struct TVITEMW {
    UINT mask { 0 };
    HTREEITEM hItem { nullptr };
    UINT state { 0 };
    UINT stateMask { 0 };
    LPWSTR pszText { nullptr };
    int cchTextMax { 0 };
    int iImage { 0 };
    int iSelectedImage { 0 };
    int cChildren { 0 };
    LPARAM lParam { 0 };
};
using LPTVITEMW = TVITEMW*;

struct TVINSERTSTRUCTW {
    HTREEITEM hParent { nullptr };
    HTREEITEM hInsertAfter { nullptr };
    TVITEMW item;
};
using LPTVINSERTSTRUCTW = TVINSERTSTRUCTW*;

// TVM_HITTEST: `pt` in client coordinates; the item hit and where.
struct TVHITTESTINFO {
    POINT pt {};
    UINT flags { 0 };
    HTREEITEM hItem { nullptr };
};

// TVN_SELCHANGING / CHANGED (itemOld, itemNew: handle, state, data),
// TVN_ITEMEXPANDING / EXPANDED (action TVE_EXPAND or TVE_COLLAPSE, the
// item in itemNew), TVN_DELETEITEMW (the item in itemOld).
struct NMTREEVIEWW {
    NMHDR hdr;
    UINT action { 0 };
    TVITEMW itemOld;
    TVITEMW itemNew;
    POINT ptDrag {};
};
using LPNMTREEVIEWW = NMTREEVIEWW*;

// TVN_GETDISPINFOW: `item.mask` names what the parent is to fill; the text
// goes into `item.pszText` (`item.cchTextMax` units with the terminator),
// or the parent points `item.pszText` at a text of its own.
struct NMTVDISPINFOW {
    NMHDR hdr;
    TVITEMW item;
};
using LPNMTVDISPINFOW = NMTVDISPINFOW*;

struct NMTVKEYDOWN {
    NMHDR hdr;
    WORD wVKey { 0 };
    UINT flags { 0 };
};
using LPNMTVKEYDOWN = NMTVKEYDOWN*;

// TVM_GETITEMRECT takes its item where the rectangle is to go: the whole
// row, or with `textOnly` the label. FALSE for an item not shown (under a
// collapsed parent) or not of the tree.
BOOL TreeView_GetItemRect(HWND tree, HTREEITEM item, RECT* rect, BOOL textOnly);
