/*
 * Handles three window messages: a new size is passed on to the direct children, erasing fills
 * only the clip box and replaces the base class's, and a double click is posted on after the base
 * class has seen it.
 */
#include "serverlink/app/Q7cView.h"

#include "serverlink/app/common/ServerlinkServices.h"

#include "platform/ui/Windows.h"
#include "skinlib/CVekGuiDrawSkin.h"

IMPLEMENT_DYNCREATE(CQ7cView, CVekGuiView)

BEGIN_MESSAGE_MAP(CQ7cView, CVekGuiView)
    ON_WM_SIZE()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

void CQ7cView::OnSize(UINT type, int cx, int cy)
{
    CVekGuiView::OnSize(type, cx, cy);
    RECT client {};
    ::GetClientRect(m_hWnd, &client);
    // SWP_NOZORDER matters here: the loop follows the sibling order, which must not change while
    // it runs.
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (::GetParent(child) == m_hWnd)
            ::SetWindowPos(child, nullptr, client.left, client.top, client.right - client.left,
                client.bottom - client.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

BOOL CQ7cView::OnEraseBkgnd(CDC* dc)
{
    RECT clip {};
    dc->GetClipBox(&clip);
    // An empty clip box needs no painting, but still counts as erased.
    if (::IsRectEmpty(&clip))
        return TRUE;
    COLORREF colour = 0;
    CVekGuiDrawSkin drawer;
    // A failed lookup may leave any value behind, so black is set again.
    if (drawer.Skin() == nullptr || FAILED(drawer.Skin()->GetColor(kQ7cViewSkinColor, &colour)))
        colour = 0;
    dc->FillSolidRect(&clip, colour);
    return TRUE;
}

void CQ7cView::OnLButtonDblClk(UINT flags, CPoint point)
{
    CVekGuiView::OnLButtonDblClk(flags, point);
    if (IServerlinkApp* app = GetServerlinkApp()) {
        if (const HWND main = app->GetMainWindow())
            ::PostMessageW(main, UM_CONVERTFILES, 1, 0);
    }
}
