#include "platform/ui/CListView.h"

IMPLEMENT_DYNCREATE(CListView, CCtrlView)

CListView::CListView()
    : CCtrlView(WC_LISTVIEWW, 0)
{
}

CListView::~CListView()
{
    m_control.m_hWnd = nullptr; // the view's window, never the wrapper's to destroy
}

CListCtrl& CListView::GetListCtrl() const
{
    m_control.m_hWnd = m_hWnd;
    return m_control;
}
