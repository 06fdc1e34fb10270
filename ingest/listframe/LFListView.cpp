/*
 * Creates the child controls of the list views and fits them to the view's area. The tab view
 * builds on the list view: its handlers call the base first, then add the strip and move the list
 * below it.
 */
#include "ingest/listframe/LFListView.h"

#include "platform/ui/Windows.h"

IMPLEMENT_DYNCREATE(CLFListView, CVekGuiView)
IMPLEMENT_DYNCREATE(CLFTabListView, CLFListView)

BEGIN_MESSAGE_MAP(CLFListView, CVekGuiView)
    ON_WM_CREATE()
    ON_WM_SIZE()
    ON_WM_SETFOCUS()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CLFTabListView, CLFListView)
    ON_WM_CREATE()
    ON_WM_SIZE()
END_MESSAGE_MAP()

int CLFListView::OnCreate(LPCREATESTRUCT create)
{
    if (CVekGuiView::OnCreate(create) == -1)
        return -1;
    // The size is a placeholder until OnSize lays the list out.
    if (!m_list.Create(WS_CHILD | WS_VISIBLE, RECT { 0, 0, 1, 1 }, this, kListId))
        return -1;
    return 0;
}

void CLFListView::OnSize(UINT type, int cx, int cy)
{
    CVekGuiView::OnSize(type, cx, cy);
    if (m_list.GetSafeHwnd() != nullptr)
        ::MoveWindow(m_list.GetSafeHwnd(), 0, 0, cx, cy, TRUE);
}

void CLFListView::OnSetFocus(CWnd*)
{
    if (m_list.GetSafeHwnd() != nullptr)
        ::SetFocus(m_list.GetSafeHwnd());
}

// The list covers the view, so erasing beneath it would only flicker.
BOOL CLFListView::OnEraseBkgnd(CDC*) { return TRUE; }

CLFTabListView::~CLFTabListView()
{
    if (m_hTabFont != nullptr)
        ::DeleteObject(m_hTabFont);
}

int CLFTabListView::OnCreate(LPCREATESTRUCT create)
{
    if (CLFListView::OnCreate(create) == -1)
        return -1;
    if (!m_tabs.Create(WS_CHILD | WS_VISIBLE, RECT { 0, 0, 1, 1 }, this, kTabId))
        return -1;
    // A null answer means the list uses the system font; the strip then keeps its own default.
    const auto listFont = reinterpret_cast<HFONT>(::SendMessageW(m_list.GetSafeHwnd(), WM_GETFONT, 0, 0));
    LOGFONTW font {};
    if (listFont != nullptr && ::GetObjectW(listFont, sizeof font, &font) == sizeof font)
        m_hTabFont = ::CreateFontIndirectW(&font);
    if (m_hTabFont != nullptr)
        ::SendMessageW(m_tabs.GetSafeHwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(m_hTabFont), FALSE);
    return 0;
}

void CLFTabListView::OnSize(UINT type, int cx, int cy)
{
    CLFListView::OnSize(type, cx, cy);
    if (m_tabs.GetSafeHwnd() == nullptr)
        return;
    // A first tab 20 high gives a strip of 22, and the list takes the rest, never less than 0.
    // Without tabs the strip is 0 and the list fills the view.
    RECT first {};
    const int strip = m_tabs.GetItemRect(0, &first) ? first.bottom - first.top + 2 : 0;
    ::MoveWindow(m_tabs.GetSafeHwnd(), 0, 0, cx, strip, TRUE);
    ::MoveWindow(m_list.GetSafeHwnd(), 0, strip, cx, std::max(cy - strip, 0), TRUE);
}
