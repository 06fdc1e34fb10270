/*
 * Wraps each list box operation in one LB_ message, sent synchronously, and narrows most replies
 * to int. The control holds the items, the selection and the scroll position, so nothing here can
 * go out of step with it. Errors come back as the control's negative codes, such as LB_ERR (-1),
 * and callers must check for them before using a result as an index.
 */
#pragma once
// MFC's list box: thin calls over the "ListBox" control.

#include "platform/ui/CWnd.h"
#include "platform/ui/ListBox.h"

class CListBox : public CWnd {
public:
    int AddString(LPCWSTR text) { return Int(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text))); }
    int InsertString(int index, LPCWSTR text)
    {
        return Int(SendMessage(LB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
    }
    int DeleteString(UINT index) { return Int(SendMessage(LB_DELETESTRING, index)); }
    void ResetContent() { SendMessage(LB_RESETCONTENT); }
    int GetCount() const { return Int(SendMessage(LB_GETCOUNT)); }
    int GetCurSel() const { return Int(SendMessage(LB_GETCURSEL)); }
    // An index of -1 clears the selection, and LB_ERR is then the normal reply.
    int SetCurSel(int index) { return Int(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(index))); }
    int GetSel(int index) const { return Int(SendMessage(LB_GETSEL, static_cast<WPARAM>(index))); }
    // Extended-selection lists: -1 for all items.
    int SetSel(int index, BOOL select = TRUE)
    {
        // LB_SETSEL takes the flag in wParam and the index in lParam, the reverse of the usual
        // place for an index.
        return Int(SendMessage(LB_SETSEL, static_cast<WPARAM>(select), static_cast<LPARAM>(index)));
    }
    int GetSelCount() const { return Int(SendMessage(LB_GETSELCOUNT)); }
    int GetSelItems(int maxItems, int* items) const
    {
        // The array must have room for maxItems ints; the reply is the number written.
        return Int(SendMessage(LB_GETSELITEMS, static_cast<WPARAM>(maxItems), reinterpret_cast<LPARAM>(items)));
    }
    int GetCaretIndex() const { return Int(SendMessage(LB_GETCARETINDEX)); }
    DWORD_PTR GetItemData(int index) const
    {
        // Not passed through Int, because item data may be a pointer: 0x100000000 cut to an int
        // would read as 0.
        return static_cast<DWORD_PTR>(SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(index)));
    }
    int SetItemData(int index, DWORD_PTR data)
    {
        return Int(SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
    }
    int GetTextLen(int index) const { return Int(SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(index))); }
    void GetText(int index, CString& text) const;
    int FindString(int startAfter, LPCWSTR text) const
    {
        // Matches a prefix, where FindStringExact needs the whole text. The search begins after
        // startAfter and wraps round, so -1 starts at the first item.
        return Int(SendMessage(LB_FINDSTRING, static_cast<WPARAM>(startAfter), reinterpret_cast<LPARAM>(text)));
    }
    int FindStringExact(int startAfter, LPCWSTR text) const
    {
        return Int(SendMessage(LB_FINDSTRINGEXACT, static_cast<WPARAM>(startAfter), reinterpret_cast<LPARAM>(text)));
    }
    int SelectString(int startAfter, LPCWSTR text)
    {
        return Int(SendMessage(LB_SELECTSTRING, static_cast<WPARAM>(startAfter), reinterpret_cast<LPARAM>(text)));
    }
    int GetTopIndex() const { return Int(SendMessage(LB_GETTOPINDEX)); }
    int SetTopIndex(int index) { return Int(SendMessage(LB_SETTOPINDEX, static_cast<WPARAM>(index))); }
    int GetItemHeight(int index) const { return Int(SendMessage(LB_GETITEMHEIGHT, static_cast<WPARAM>(index))); }

private:
    static int Int(LRESULT value) { return static_cast<int>(value); }
};
