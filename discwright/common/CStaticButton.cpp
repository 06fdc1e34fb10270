/*
 * Turns a static into an owner-drawn area and passes its mouse input and loss of focus to the
 * parent by posted messages, which wait in the queue instead of running inside these handlers.
 */
#include "discwright/common/CStaticButton.h"

#include "platform/ui/Windows.h"

namespace {

// The mouse messages a static hands on: moves, the three buttons' presses,
// releases and double clicks, and the wheel.
constexpr UINT kLastHandedOn = 0x020D;

} // namespace

IMPLEMENT_DYNAMIC(CStaticButton, CStatic)

BEGIN_MESSAGE_MAP(CStaticButton, CStatic)
    ON_WM_ERASEBKGND()
    ON_WM_SETFOCUS()
    ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

CStaticButton::CStaticButton() = default;
CStaticButton::~CStaticButton() = default;

void CStaticButton::PreSubclassWindow()
{
    // The type is a number held in the masked bits, not a set of flags, so the old one is cleared
    // first; the other style bits stay.
    const DWORD style = GetStyle();
    SetWindowLongPtrW(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>((style & ~SS_TYPEMASK) | SS_OWNERDRAW));
    CStatic::PreSubclassWindow();
}

BOOL CStaticButton::PreTranslateMessage(MSG* msg)
{
    if (msg->message >= WM_MOUSEFIRST && msg->message <= kLastHandedOn) {
        if (CWnd* parent = GetParent())
            parent->PostMessage(msg->message, msg->wParam, msg->lParam);
        // TRUE ends the handling here, so the message is not dispatched to the static itself, even
        // when it has no parent.
        return TRUE;
    }
    return CStatic::PreTranslateMessage(msg);
}

BOOL CStaticButton::OnEraseBkgnd(CDC*) { return TRUE; }

void CStaticButton::OnKillFocus(CWnd* newWnd)
{
    CStatic::OnKillFocus(newWnd);
    if (m_nNotifyMessage == 0)
        return;
    if (CWnd* parent = GetParent())
        parent->PostMessage(m_nNotifyMessage, 0, 0);
}
