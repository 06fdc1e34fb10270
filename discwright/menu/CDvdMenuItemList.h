#pragma once
// A menu page's items in drawing order (later items lie on top). The list
// owns its items; positions are 0-based.
//
// Its record (tag 0x1300, version 2.5) holds every item's record with its
// rectangles. Reading checks the whole record, every item in it, before
// any item changes, so a refused record leaves the list as it was.

#include "discwright/menu/CDvdMenuItem.h"

#include <memory>
#include <vector>

class CBlobStream;
class IDvdMenuItemDocument;

constexpr DWORD MENU_ITEM_LIST_RECORD_TAG = 0x1300;
constexpr DWORD MENU_ITEM_LIST_VERSION = 0x205;

class CDvdMenuItemList {
public:
    CDvdMenuItemList() = default;
    ~CDvdMenuItemList() { DeleteAll(); }
    CDvdMenuItemList(const CDvdMenuItemList&) = delete;
    CDvdMenuItemList& operator=(const CDvdMenuItemList&) = delete;

    void SetDocument(IDvdMenuItemDocument* document) { m_pDocument = document; }
    IDvdMenuItemDocument* GetDocument() const { return m_pDocument; }

    // Free items (index 1) and fixed items (role 0, index 2) are always
    // added; another (role, index) pair only once. The new item's position,
    // or -1 when refused or out of memory.
    int AddItem(int role, int index);
    // The position of the n-th item (0-based) of the role and index (either
    // negative: any); -1 when there is none.
    int FindPosition(int n, int role, int index) const;
    // Destroys the item; FALSE when it is not in the list.
    BOOL RemoveItem(CDvdMenuItem* item);
    void DeleteAll();

    int GetCount() const { return static_cast<int>(m_items.size()); }
    // Null outside the list.
    CDvdMenuItem* GetAt(int position) const;

    // The record's size; with allocate the stream then holds it.
    DWORD SaveToBlob(CBlobStream* stream, BOOL allocate) const;
    // 1 when read; 0 for a null stream or when no memory could be had for
    // a new item. Throws CPinoException 11502 (another tag, a damaged
    // record) or 11503 (another major version), leaving the list and its
    // items as they were. Existing items are reused in order, so unchanged
    // ones keep their images; surplus items go from the tail.
    int LoadFromBlob(CBlobStream* stream);

private:
    std::vector<std::unique_ptr<CDvdMenuItem>> m_items;
    IDvdMenuItemDocument* m_pDocument { nullptr };
};
