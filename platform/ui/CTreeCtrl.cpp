/*
 * Translates typed calls into the tree control's TVM_ messages. The items, their text and their
 * state live in the control; each call asks it afresh, and an HTREEITEM is just the control's
 * handle to an item. The field-by-field forms of InsertItem and SetItem fill a structure whose
 * mask names the fields that count, and the narrower setters go through them with placeholders for
 * the rest. Walking the tree goes through GetNextItem with a TVGN_ code, and the selecting calls
 * go through Select in the same way.
 */
#include "platform/ui/CTreeCtrl.h"

#include "platform/ui/Controls.h"

#include <vector>

namespace {

// Accepts pointers to const as well, which spares the callers a const_cast before the structure
// goes into lParam.
template <class T>
LPARAM AsParam(T* p) { return reinterpret_cast<LPARAM>(p); }

// HTREEITEM is itself a pointer type, so the template would match too; on an equal match the plain
// function is chosen.
LPARAM AsParam(HTREEITEM item) { return reinterpret_cast<LPARAM>(item); }

} // namespace

BOOL CTreeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    RegisterControlClasses();
    // Position and size come from the rectangle's edges: top 20 and bottom 220 give a height of
    // 200. The control id takes the place of the menu handle.
    return CreateEx(0, WC_TREEVIEWW, nullptr, style, rect.left, rect.top, rect.right - rect.left,
        rect.bottom - rect.top, parent != nullptr ? parent->GetSafeHwnd() : nullptr,
        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)));
}

HTREEITEM CTreeCtrl::InsertItem(const TVINSERTSTRUCTW* insert)
{
    return reinterpret_cast<HTREEITEM>(SendMessage(TVM_INSERTITEMW, 0, AsParam(insert)));
}

// The shorter text forms end up here, with zeros for what they do not set and a mask that leaves
// those zeros out.
HTREEITEM CTreeCtrl::InsertItem(UINT mask, LPCWSTR text, int image, int selectedImage, UINT state, UINT stateMask,
    LPARAM data, HTREEITEM parent, HTREEITEM after)
{
    TVINSERTSTRUCTW insert;
    insert.hParent = parent;
    insert.hInsertAfter = after;
    insert.item.mask = mask;
    // The structure also serves for reading text back, hence its non-const pointer; an insertion
    // only reads from it.
    insert.item.pszText = const_cast<LPWSTR>(text);
    insert.item.iImage = image;
    insert.item.iSelectedImage = selectedImage;
    insert.item.state = state;
    insert.item.stateMask = stateMask;
    insert.item.lParam = data;
    return InsertItem(&insert);
}

HTREEITEM CTreeCtrl::InsertItem(LPCWSTR text, HTREEITEM parent, HTREEITEM after)
{
    return InsertItem(TVIF_TEXT, text, 0, 0, 0, 0, 0, parent, after);
}

HTREEITEM CTreeCtrl::InsertItem(LPCWSTR text, int image, int selectedImage, HTREEITEM parent, HTREEITEM after)
{
    return InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, text, image, selectedImage, 0, 0, 0, parent, after);
}

BOOL CTreeCtrl::DeleteItem(HTREEITEM item) { return static_cast<BOOL>(SendMessage(TVM_DELETEITEM, 0, AsParam(item))); }
// TVI_ROOT stands for the invisible root above the top-level items, so deleting it empties the
// whole tree.
BOOL CTreeCtrl::DeleteAllItems() { return DeleteItem(TVI_ROOT); }
UINT CTreeCtrl::GetCount() const { return static_cast<UINT>(SendMessage(TVM_GETCOUNT)); }
UINT CTreeCtrl::GetVisibleCount() const { return static_cast<UINT>(SendMessage(TVM_GETVISIBLECOUNT)); }

BOOL CTreeCtrl::GetItem(TVITEMW* item) const { return static_cast<BOOL>(SendMessage(TVM_GETITEMW, 0, AsParam(item))); }
BOOL CTreeCtrl::SetItem(TVITEMW* item) { return static_cast<BOOL>(SendMessage(TVM_SETITEMW, 0, AsParam(item))); }

// A field whose flag is missing from the mask keeps its value in the item. SetItemText relies on
// this: it passes zero for images, state and data, yet with TVIF_TEXT alone none of them is
// changed.
BOOL CTreeCtrl::SetItem(HTREEITEM item, UINT mask, LPCWSTR text, int image, int selectedImage, UINT state,
    UINT stateMask, LPARAM data)
{
    TVITEMW info;
    info.mask = mask;
    info.hItem = item;
    info.pszText = const_cast<LPWSTR>(text);
    info.iImage = image;
    info.iSelectedImage = selectedImage;
    info.state = state;
    info.stateMask = stateMask;
    info.lParam = data;
    return SetItem(&info);
}

CString CTreeCtrl::GetItemText(HTREEITEM item) const
{
    // Grown until the text fits, as for the list control.
    for (int size = 256;; size *= 2) {
        // A new zeroed buffer on each pass, so the length scan below stops at a terminator and
        // sees nothing of the previous try.
        std::vector<WCHAR> buffer(static_cast<size_t>(size), 0);
        TVITEMW info;
        info.mask = TVIF_TEXT;
        info.hItem = item;
        info.pszText = buffer.data();
        info.cchTextMax = size;
        // A failed query ends the search at once; the caller cannot tell it from an item with
        // empty text.
        if (!GetItem(&info))
            return CString();
        const int length = static_cast<int>(std::char_traits<WCHAR>::length(buffer.data()));
        // Text that fills the buffer may have been cut, so it is asked for again at twice the
        // size. With 300 characters, the first pass finds 255, which is not below 255; the second
        // has room for 511 and returns all 300. At 1048576 characters the growth stops and what
        // was read is returned, cut or not.
        if (length < size - 1 || size >= (1 << 20))
            return CString(buffer.data(), length);
    }
}

BOOL CTreeCtrl::SetItemText(HTREEITEM item, LPCWSTR text) { return SetItem(item, TVIF_TEXT, text, 0, 0, 0, 0, 0); }

BOOL CTreeCtrl::GetItemImage(HTREEITEM item, int& image, int& selectedImage) const
{
    TVITEMW info;
    info.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    info.hItem = item;
    // On failure both outputs keep the values the caller had in them.
    if (!GetItem(&info))
        return FALSE;
    image = info.iImage;
    selectedImage = info.iSelectedImage;
    return TRUE;
}

BOOL CTreeCtrl::SetItemImage(HTREEITEM item, int image, int selectedImage)
{
    return SetItem(item, TVIF_IMAGE | TVIF_SELECTEDIMAGE, nullptr, image, selectedImage, 0, 0, 0);
}

UINT CTreeCtrl::GetItemState(HTREEITEM item, UINT stateMask) const
{
    TVITEMW info;
    info.mask = TVIF_STATE;
    info.hItem = item;
    info.stateMask = stateMask;
    // Masked again here, so bits the caller did not ask about are dropped even if the control
    // reports them. Zero means either that none of the asked bits is set or that the query failed.
    return GetItem(&info) ? info.state & stateMask : 0;
}

// Bits outside stateMask stay as they are. TVIS_BOLD in both arguments makes the item bold; state
// 0 with the same mask makes it plain again.
BOOL CTreeCtrl::SetItemState(HTREEITEM item, UINT state, UINT stateMask)
{
    return SetItem(item, TVIF_STATE, nullptr, 0, 0, state, stateMask, 0);
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM item) const
{
    TVITEMW info;
    info.mask = TVIF_PARAM;
    info.hItem = item;
    // A stored value of 0 and a failed query look the same to the caller.
    return GetItem(&info) ? static_cast<DWORD_PTR>(info.lParam) : 0;
}

BOOL CTreeCtrl::SetItemData(HTREEITEM item, DWORD_PTR data)
{
    return SetItem(item, TVIF_PARAM, nullptr, 0, 0, 0, 0, static_cast<LPARAM>(data));
}

BOOL CTreeCtrl::ItemHasChildren(HTREEITEM item) const
{
    TVITEMW info;
    info.mask = TVIF_CHILDREN;
    info.hItem = item;
    // The condition takes in the whole && expression, so a failed query gives FALSE without
    // reading cChildren. Any nonzero value counts as having children.
    return GetItem(&info) && info.cChildren != 0 ? TRUE : FALSE;
}

// The code picks the relation to follow from the item; null comes back when there is no such item,
// which is what ends a loop over siblings.
HTREEITEM CTreeCtrl::GetNextItem(HTREEITEM item, UINT code) const
{
    return reinterpret_cast<HTREEITEM>(SendMessage(TVM_GETNEXTITEM, code, AsParam(item)));
}

// The root, the first visible item, the selection and the drop target belong to the tree as a
// whole, so these calls pass null for the item.
HTREEITEM CTreeCtrl::GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM item) const { return GetNextItem(item, TVGN_CHILD); }
HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXT); }
HTREEITEM CTreeCtrl::GetPrevSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PREVIOUS); }
HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PARENT); }
HTREEITEM CTreeCtrl::GetFirstVisibleItem() const { return GetNextItem(nullptr, TVGN_FIRSTVISIBLE); }
HTREEITEM CTreeCtrl::GetNextVisibleItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXTVISIBLE); }
HTREEITEM CTreeCtrl::GetPrevVisibleItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PREVIOUSVISIBLE); }
HTREEITEM CTreeCtrl::GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
HTREEITEM CTreeCtrl::GetDropHilightItem() const { return GetNextItem(nullptr, TVGN_DROPHILITE); }

// The code decides what selecting means: TVGN_CARET moves the selection, TVGN_DROPHILITE only the
// drop highlight, and TVGN_FIRSTVISIBLE scrolls the item to the top.
BOOL CTreeCtrl::Select(HTREEITEM item, UINT code) { return static_cast<BOOL>(SendMessage(TVM_SELECTITEM, code, AsParam(item))); }
BOOL CTreeCtrl::SelectItem(HTREEITEM item) { return Select(item, TVGN_CARET); }
BOOL CTreeCtrl::SelectDropTarget(HTREEITEM item) { return Select(item, TVGN_DROPHILITE); }
BOOL CTreeCtrl::SelectSetFirstVisible(HTREEITEM item) { return Select(item, TVGN_FIRSTVISIBLE); }
BOOL CTreeCtrl::Expand(HTREEITEM item, UINT code) { return static_cast<BOOL>(SendMessage(TVM_EXPAND, code, AsParam(item))); }
BOOL CTreeCtrl::EnsureVisible(HTREEITEM item) { return static_cast<BOOL>(SendMessage(TVM_ENSUREVISIBLE, 0, AsParam(item))); }

HTREEITEM CTreeCtrl::HitTest(CPoint point, UINT* flags) const
{
    TVHITTESTINFO info;
    info.pt = point;
    // The control writes its flags into the same structure, so they are read only after this call.
    const HTREEITEM item = HitTest(&info);
    if (flags != nullptr)
        *flags = info.flags;
    return item;
}

HTREEITEM CTreeCtrl::HitTest(TVHITTESTINFO* info) const
{
    return reinterpret_cast<HTREEITEM>(SendMessage(TVM_HITTEST, 0, AsParam(info)));
}

BOOL CTreeCtrl::GetItemRect(HTREEITEM item, RECT* rect, BOOL textOnly) const
{
    // The message expects the item's handle inside the rectangle's own memory, which the macro
    // puts there before sending. The rectangle is therefore input as well as output and must not
    // be null.
    return TreeView_GetItemRect(m_hWnd, item, rect, textOnly);
}

CImageList* CTreeCtrl::SetImageList(CImageList* list, int which)
{
    // A null list goes out as a null handle and takes the images away from the tree; which chooses
    // between the normal and the state images.
    const HIMAGELIST handle = list != nullptr ? list->GetSafeHandle() : nullptr;
    return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(SendMessage(TVM_SETIMAGELIST, static_cast<WPARAM>(which), AsParam(handle))));
}

CImageList* CTreeCtrl::GetImageList(int which) const
{
    return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(SendMessage(TVM_GETIMAGELIST, static_cast<WPARAM>(which))));
}

COLORREF CTreeCtrl::SetBkColor(COLORREF color)
{
    return static_cast<COLORREF>(SendMessage(TVM_SETBKCOLOR, 0, static_cast<LPARAM>(color)));
}
COLORREF CTreeCtrl::GetBkColor() const { return static_cast<COLORREF>(SendMessage(TVM_GETBKCOLOR)); }
COLORREF CTreeCtrl::SetTextColor(COLORREF color)
{
    return static_cast<COLORREF>(SendMessage(TVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(color)));
}
COLORREF CTreeCtrl::GetTextColor() const { return static_cast<COLORREF>(SendMessage(TVM_GETTEXTCOLOR)); }
