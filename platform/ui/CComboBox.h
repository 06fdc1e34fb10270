/*
 * Wraps a combo box window in typed calls: each method packs its arguments into one CB_ message,
 * sends it and converts the reply. No items or selection are kept here, so the control is the only
 * holder of state and its error replies reach the caller unchanged in meaning.
 */
#pragma once
// MFC's combo box: thin calls over the "ComboBox" control.

#include "platform/ui/CWnd.h"
#include "platform/ui/ComboBox.h"

class CComboBox : public CWnd {
public:
    int AddString(LPCWSTR text) { return Int(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text))); }
    int InsertString(int index, LPCWSTR text)
    {
        // A negative index is widened with its sign, so -1 arrives as -1, which asks the control
        // to append.
        return Int(SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
    }
    int DeleteString(UINT index) { return Int(SendMessage(CB_DELETESTRING, index)); }
    void ResetContent() { SendMessage(CB_RESETCONTENT); }
    int GetCount() const { return Int(SendMessage(CB_GETCOUNT)); }
    int GetCurSel() const { return Int(SendMessage(CB_GETCURSEL)); }
    // An index of -1 clears the selection.
    int SetCurSel(int index) { return Int(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index))); }
    DWORD_PTR GetItemData(int index) const
    {
        // Not passed through Int, which would cut a 64-bit pointer stored as item data.
        return static_cast<DWORD_PTR>(SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(index)));
    }
    int SetItemData(int index, DWORD_PTR data)
    {
        return Int(SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
    }
    int GetLBTextLen(int index) const { return Int(SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(index))); }
    void GetLBText(int index, CString& text) const;
    int FindString(int startAfter, LPCWSTR text) const
    {
        // The search begins after `startAfter`; -1 starts at the first item.
        return Int(SendMessage(CB_FINDSTRING, static_cast<WPARAM>(startAfter), reinterpret_cast<LPARAM>(text)));
    }
    int FindStringExact(int startAfter, LPCWSTR text) const
    {
        return Int(SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(startAfter), reinterpret_cast<LPARAM>(text)));
    }
    int SelectString(int startAfter, LPCWSTR text)
    {
        // Unlike FindString, a match also becomes the selection.
        return Int(SendMessage(CB_SELECTSTRING, static_cast<WPARAM>(startAfter), reinterpret_cast<LPARAM>(text)));
    }
    void ShowDropDown(BOOL show = TRUE) { SendMessage(CB_SHOWDROPDOWN, static_cast<WPARAM>(show)); }
    BOOL GetDroppedState() const { return static_cast<BOOL>(SendMessage(CB_GETDROPPEDSTATE)); }

private:
    // Fits counts, indexes and negative error codes; not for item data.
    static int Int(LRESULT value) { return static_cast<int>(value); }
};
