#pragma once
// MFC's list control: thin calls over "SysListView32" (ListView.h).

#include "platform/base/CRect.h"
#include "platform/base/CString.h"
#include "platform/ui/CHeaderCtrl.h"
#include "platform/ui/CImageList.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/ListView.h"

class CListCtrl : public CWnd {
public:
    ~CListCtrl() override;

    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    int InsertItem(const LVITEMW* item);
    int InsertItem(int item, LPCWSTR text);
    int InsertItem(int item, LPCWSTR text, int image);
    int InsertItem(UINT mask, int item, LPCWSTR text, UINT state, UINT stateMask, int image, LPARAM data);
    BOOL SetItem(const LVITEMW* item);
    BOOL GetItem(LVITEMW* item) const;
    BOOL SetItemText(int item, int subItem, LPCWSTR text);
    CString GetItemText(int item, int subItem) const;
    BOOL SetItemData(int item, DWORD_PTR data);
    DWORD_PTR GetItemData(int item) const;
    BOOL SetItemState(int item, UINT state, UINT mask);
    UINT GetItemState(int item, UINT mask) const;
    BOOL DeleteItem(int item);
    BOOL DeleteAllItems();
    int GetItemCount() const;
    int GetNextItem(int item, int flags) const;
    UINT GetSelectedCount() const;
    BOOL GetItemRect(int item, RECT* rect, UINT code) const;
    int HitTest(CPoint point, UINT* flags = nullptr) const;
    int HitTest(LVHITTESTINFO* info) const;
    BOOL EnsureVisible(int item, BOOL partialOk);
    BOOL Scroll(CSize size);
    int GetTopIndex() const;
    int GetCountPerPage() const;
    CImageList* SetImageList(CImageList* list, int which);
    CImageList* GetImageList(int which) const;
    BOOL SetBkColor(COLORREF color);
    COLORREF GetBkColor() const;
    BOOL SetTextBkColor(COLORREF color);
    COLORREF GetTextBkColor() const;
    BOOL SetTextColor(COLORREF color);
    COLORREF GetTextColor() const;
    int InsertColumn(int column, LPCWSTR heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1);
    BOOL DeleteColumn(int column);
    int GetColumnWidth(int column) const;
    BOOL SetColumnWidth(int column, int width);
    BOOL GetColumn(int column, LVCOLUMNW* info) const;
    BOOL SetColumn(int column, const LVCOLUMNW* info);
    // The list's header; the object stays the list's and owns nothing.
    CHeaderCtrl* GetHeaderCtrl() const;
    DWORD GetExtendedStyle() const;
    // Every bit, as LVM_SETEXTENDEDLISTVIEWSTYLE with a zero mask; the old
    // styles back.
    DWORD SetExtendedStyle(DWORD style);
    // The columns' order as shown; `count` -1 stands for every column.
    BOOL GetColumnOrderArray(int* order, int count = -1) const;
    // Refused unless `order` is a permutation of the columns.
    BOOL SetColumnOrderArray(int count, int* order);
    int FindItem(LVFINDINFOW* find, int start = -1) const;
    BOOL SortItems(PFNLVCOMPARE compare, DWORD_PTR value);
    BOOL RedrawItems(int first, int last);
    BOOL Update(int item);
    BOOL GetCheck(int item) const;
    BOOL SetCheck(int item, BOOL check = TRUE);
    int GetSelectionMark() const;
    int SetSelectionMark(int item);
    // The report's cells: the row and column under the point, and a cell's
    // rectangle (code LVIR_BOUNDS, LVIR_ICON or LVIR_LABEL).
    int SubItemHitTest(LVHITTESTINFO* info) const;
    BOOL GetSubItemRect(int item, int subItem, int code, RECT& rect) const;

private:
    mutable CHeaderCtrl m_header;
};
