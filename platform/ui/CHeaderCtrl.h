/*
 * Declares a header control wrapper that adds no data of its own to CWnd; HDITEMW and RECT
 * pointers go straight to the control, so they must be valid during the call.
 */
#pragma once
// MFC's header control: thin calls over "SysHeader32" (Header.h).

#include "platform/ui/CWnd.h"
#include "platform/ui/Header.h"

class CHeaderCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    int GetItemCount() const;
    int InsertItem(int item, HDITEMW* info);
    BOOL DeleteItem(int item);
    BOOL GetItem(int item, HDITEMW* info) const;
    BOOL SetItem(int item, HDITEMW* info);
    BOOL GetItemRect(int item, RECT* rect) const;
};
