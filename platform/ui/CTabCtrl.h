#pragma once
// MFC's tab control: thin calls over "SysTabControl32" (TabCtrl.h).

#include "platform/ui/CImageList.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/TabCtrl.h"

class CTabCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    LONG InsertItem(int item, LPCWSTR text);
    LONG InsertItem(int item, LPCWSTR text, int image);
    LONG InsertItem(int item, TCITEMW* info);
    LONG InsertItem(UINT mask, int item, LPCWSTR text, int image, LPARAM data);
    BOOL DeleteItem(int item);
    BOOL DeleteAllItems();
    BOOL GetItem(int item, TCITEMW* info) const;
    BOOL SetItem(int item, TCITEMW* info);
    int GetItemCount() const;
    int GetCurSel() const;
    int SetCurSel(int item);
    BOOL GetItemRect(int item, RECT* rect) const;
    // FALSE: the display area of a window rectangle; TRUE: the reverse.
    void AdjustRect(BOOL larger, RECT* rect);
    int HitTest(TCHITTESTINFO* info) const;
    CImageList* SetImageList(CImageList* list);
    CImageList* GetImageList() const;
};
