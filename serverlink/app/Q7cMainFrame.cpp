/*
 * Creates the frame's window and fills its client area with a splitter holding two views.
 */
#include "serverlink/app/Q7cMainFrame.h"

#include "serverlink/app/Q7cTreeView.h"
#include "serverlink/app/Q7cView.h"

IMPLEMENT_DYNCREATE(CQ7cMainFrame, CVekGuiFrameWnd)

BEGIN_MESSAGE_MAP(CQ7cMainFrame, CVekGuiFrameWnd)
    ON_WM_CREATE()
END_MESSAGE_MAP()

int CQ7cMainFrame::OnCreate(LPCREATESTRUCT create)
{
    return CVekGuiFrameWnd::OnCreate(create) == -1 ? -1 : 0;
}

BOOL CQ7cMainFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* context)
{
    // The chain stops at the first failure. CreateStatic comes first because the panes are created
    // inside the splitter.
    return m_wndSplitter.CreateStatic(this, 1, 2, WS_CHILD | WS_VISIBLE, AFX_IDW_PANE_FIRST)
        && m_wndSplitter.CreateView(0, 0, RUNTIME_CLASS(CQ7cTreeView), SIZE { 256, 0 }, context)
        && m_wndSplitter.CreateView(0, 1, RUNTIME_CLASS(CQ7cView), SIZE { 256, 0 }, context);
}
