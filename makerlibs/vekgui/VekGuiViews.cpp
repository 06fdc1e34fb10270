/*
 * Lays the applied skin over the framework's views, frame and splitter by taking over a few of
 * their creation and drawing calls. Each constructor installs the look, and the handlers fetch the
 * colours anew whenever they run, so no class here stores any. With no skin the view, frame and
 * splitter leave the drawing to the framework.
 */
#include "makerlibs/vekgui/VekGuiViews.h"

#include "makerlibs/vekgui/VekGuiLook.h"
#include "platform/ui/Windows.h"

IMPLEMENT_DYNCREATE(CVekGuiView, CView)
IMPLEMENT_DYNCREATE(CVekGuiListView, CListView)
IMPLEMENT_DYNCREATE(CVekGuiTreeView, CTreeView)
IMPLEMENT_DYNCREATE(CVekGuiFrameWnd, CFrameWnd)
IMPLEMENT_DYNAMIC(CVekGuiSplitterWnd, CSplitterWnd)

BEGIN_MESSAGE_MAP(CVekGuiView, CView)
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CVekGuiView::CVekGuiView() { VekGuiInstallLook(); }

BOOL CVekGuiView::OnEraseBkgnd(CDC* dc)
{
    CVekGuiColors colors;
    if (!VekGuiSkinColors(colors))
        return CView::OnEraseBkgnd(dc);
    RECT client {};
    ::GetClientRect(m_hWnd, &client);
    ::FillRect(dc->GetSafeHdc(), &client, VekGuiBrush(colors.field));
    // TRUE reports the background as done, so it is not erased again.
    return TRUE;
}

BEGIN_MESSAGE_MAP(CVekGuiListView, CListView)
    ON_WM_CREATE()
    ON_WM_PAINT()
END_MESSAGE_MAP()

CVekGuiListView::CVekGuiListView() { VekGuiInstallLook(); }

int CVekGuiListView::OnCreate(LPCREATESTRUCT create)
{
    // The control sets itself up in the base call, so its colours can follow only after it; -1
    // stops the creation of the window.
    if (CListView::OnCreate(create) == -1)
        return -1;
    VekGuiTakeListColors(m_hWnd);
    return 0;
}

void CVekGuiListView::OnPaint()
{
    // Taken again before each paint, so a skin changed after creation still reaches the control.
    // Default then hands it the same WM_PAINT, so no paint DC may be opened here: that would
    // validate the area first.
    VekGuiTakeListColors(m_hWnd);
    Default();
}

BEGIN_MESSAGE_MAP(CVekGuiTreeView, CTreeView)
    ON_WM_CREATE()
    ON_WM_PAINT()
END_MESSAGE_MAP()

CVekGuiTreeView::CVekGuiTreeView() { VekGuiInstallLook(); }

int CVekGuiTreeView::OnCreate(LPCREATESTRUCT create)
{
    if (CTreeView::OnCreate(create) == -1)
        return -1;
    VekGuiTakeTreeColors(m_hWnd);
    return 0;
}

void CVekGuiTreeView::OnPaint()
{
    VekGuiTakeTreeColors(m_hWnd);
    Default();
}

BEGIN_MESSAGE_MAP(CVekGuiFrameWnd, CFrameWnd)
    ON_WM_NCPAINT()
END_MESSAGE_MAP()

CVekGuiFrameWnd::CVekGuiFrameWnd() { VekGuiInstallLook(); }

void CVekGuiFrameWnd::OnNcPaint()
{
    CVekGuiColors colors;
    // Without WS_EX_CLIENTEDGE there is no edge to flatten, so the default frame drawing stays.
    if (!VekGuiSkinColors(colors) || (GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) == 0) {
        Default();
        return;
    }
    VekGuiPaintFieldBorder(m_hWnd, colors);
}

CVekGuiSplitterWnd::CVekGuiSplitterWnd() { VekGuiInstallLook(); }

void CVekGuiSplitterWnd::OnDrawSplitter(CDC* dc, ESplitType type, const RECT& rect)
{
    CVekGuiColors colors;
    if (!VekGuiSkinColors(colors)) {
        CSplitterWnd::OnDrawSplitter(dc, type, rect);
        return;
    }
    VekGuiPaintSplitterBar(dc->GetSafeHdc(), rect, colors);
}
