#include "platform/ui/CTreeView.h"

IMPLEMENT_DYNCREATE(CTreeView, CCtrlView)

CTreeView::CTreeView()
    : CCtrlView(WC_TREEVIEWW, 0)
{
}

CTreeView::~CTreeView()
{
    m_control.m_hWnd = nullptr; // the view's window, never the wrapper's to destroy
}

CTreeCtrl& CTreeView::GetTreeCtrl() const
{
    m_control.m_hWnd = m_hWnd;
    return m_control;
}
