/*
 * Gives a tree view window a typed interface for filling, reading, walking and selecting its
 * items. Create comes first, as the other calls are messages to the window it makes. InsertItem
 * hands back the handle that the item calls take, and the same handle serves as the parent of
 * further insertions. Handles stay good until their item is deleted.
 */
#pragma once
// MFC's tree control: thin calls over "SysTreeView32" (TreeView.h).

#include "platform/base/CRect.h"
#include "platform/base/CString.h"
#include "platform/ui/CImageList.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/TreeView.h"

class CTreeCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    HTREEITEM InsertItem(const TVINSERTSTRUCTW* insert);
    // The mask says which of the arguments are used.
    HTREEITEM InsertItem(UINT mask, LPCWSTR text, int image, int selectedImage, UINT state, UINT stateMask, LPARAM data,
        HTREEITEM parent, HTREEITEM after);
    // With the defaults the new item goes last among the top-level ones.
    HTREEITEM InsertItem(LPCWSTR text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
    HTREEITEM InsertItem(LPCWSTR text, int image, int selectedImage, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
    // Takes the item's whole subtree with it, so handles to its descendants must be dropped too.
    BOOL DeleteItem(HTREEITEM item);
    BOOL DeleteAllItems();
    UINT GetCount() const;
    UINT GetVisibleCount() const;

    BOOL GetItem(TVITEMW* item) const;
    BOOL SetItem(TVITEMW* item);
    BOOL SetItem(HTREEITEM item, UINT mask, LPCWSTR text, int image, int selectedImage, UINT state, UINT stateMask, LPARAM data);
    // The item's text, asked of the parent when it is left to it.
    CString GetItemText(HTREEITEM item) const;
    BOOL SetItemText(HTREEITEM item, LPCWSTR text);
    // Fills both references only when it returns TRUE.
    BOOL GetItemImage(HTREEITEM item, int& image, int& selectedImage) const;
    BOOL SetItemImage(HTREEITEM item, int image, int selectedImage);
    UINT GetItemState(HTREEITEM item, UINT stateMask) const;
    BOOL SetItemState(HTREEITEM item, UINT state, UINT stateMask);
    // Returns the value given as data at insertion or by SetItemData; the caller keeps ownership
    // of whatever it points to.
    DWORD_PTR GetItemData(HTREEITEM item) const;
    BOOL SetItemData(HTREEITEM item, DWORD_PTR data);
    BOOL ItemHasChildren(HTREEITEM item) const;

    // Takes a TVGN_ code; the named getters below are this call with the code filled in.
    HTREEITEM GetNextItem(HTREEITEM item, UINT code) const;
    HTREEITEM GetRootItem() const;
    HTREEITEM GetChildItem(HTREEITEM item) const;
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
    HTREEITEM GetPrevSiblingItem(HTREEITEM item) const;
    HTREEITEM GetParentItem(HTREEITEM item) const;
    HTREEITEM GetFirstVisibleItem() const;
    HTREEITEM GetNextVisibleItem(HTREEITEM item) const;
    HTREEITEM GetPrevVisibleItem(HTREEITEM item) const;
    HTREEITEM GetSelectedItem() const;
    HTREEITEM GetDropHilightItem() const;

    BOOL Select(HTREEITEM item, UINT code);
    BOOL SelectItem(HTREEITEM item);
    BOOL SelectDropTarget(HTREEITEM item);
    BOOL SelectSetFirstVisible(HTREEITEM item);
    BOOL Expand(HTREEITEM item, UINT code);
    BOOL EnsureVisible(HTREEITEM item);
    // The point is in the tree's client coordinates. The flags tell which part of the item was
    // hit, and may be left null.
    HTREEITEM HitTest(CPoint point, UINT* flags = nullptr) const;
    HTREEITEM HitTest(TVHITTESTINFO* info) const;
    // TRUE for textOnly gives the label's bounds, FALSE the whole line; an item that is not
    // visible, say under a collapsed parent, has no rectangle and gives FALSE.
    BOOL GetItemRect(HTREEITEM item, RECT* rect, BOOL textOnly) const;

    // (COLORREF)-1: the system's colour; each answers the one it replaces.
    COLORREF SetBkColor(COLORREF color);
    COLORREF GetBkColor() const;
    COLORREF SetTextColor(COLORREF color);
    COLORREF GetTextColor() const;

    // The tree never owns its image list: the wrapper given back owns
    // nothing.
    CImageList* SetImageList(CImageList* list, int which);
    CImageList* GetImageList(int which) const;
};
