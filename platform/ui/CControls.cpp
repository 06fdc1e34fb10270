// The out-of-line parts of the MFC control classes.
#include "platform/ui/CButton.h"
#include "platform/ui/CComboBox.h"
#include "platform/ui/CEdit.h"
#include "platform/ui/CListBox.h"
#include "platform/ui/CProgressCtrl.h"
#include "platform/ui/CScrollBar.h"
#include "platform/ui/CSliderCtrl.h"
#include "platform/ui/CStatic.h"

#include <algorithm>
#include <vector>

namespace {

// An item text by its length and text messages; empty for a bad index.
CString ItemText(const CWnd& control, UINT lengthMessage, UINT textMessage, int index)
{
    const LRESULT length = control.SendMessage(lengthMessage, static_cast<WPARAM>(index));
    // A negative length is the control's error reply; using it as a size would ask for a huge
    // buffer.
    if (length < 0)
        return CString();
    // The reported length leaves out the terminating null, hence one more.
    std::vector<char16_t> buffer(static_cast<size_t>(length) + 1, 0);
    const LRESULT got = control.SendMessage(textMessage, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
    // Never takes more than was announced: a length of 5 and a reply of 7 give 5 characters.
    return got < 0 ? CString() : CString(buffer.data(), static_cast<int>(std::min(got, length)));
}

} // namespace

IMPLEMENT_DYNAMIC(CStatic, CWnd)

void CComboBox::GetLBText(int index, CString& text) const { text = ItemText(*this, CB_GETLBTEXTLEN, CB_GETLBTEXT, index); }

void CListBox::GetText(int index, CString& text) const { text = ItemText(*this, LB_GETTEXTLEN, LB_GETTEXT, index); }

int CScrollBar::GetScrollLimit() const
{
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE;
    if (!::GetScrollInfo(m_hWnd, SB_CTL, &info))
        return 0;
    // The last position that still shows a full page: a maximum of 99 with a page of 10 gives 90.
    // A page of 0 takes nothing off, so the result is the maximum.
    return info.nMax - std::max<int>(static_cast<int>(info.nPage) - 1, 0);
}
