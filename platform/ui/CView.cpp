/*
 * Gives views their window, their painting and their own lifetime. AfxCreateView makes an object
 * from its run-time class and has Create build the child window; from then on the view belongs to
 * that window, because the last message leads to PostNcDestroy, which deletes it. Creation can
 * fail before or after that deletion, so a flag shared through m_pDeleted tells the two cases
 * apart.
 */
#include "platform/ui/CView.h"

#include "platform/ui/Windows.h"

IMPLEMENT_DYNAMIC(CView, CWnd)
IMPLEMENT_DYNAMIC(CCtrlView, CView)

BEGIN_MESSAGE_MAP(CView, CWnd)
    ON_WM_PAINT()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CCtrlView, CView)
    ON_WM_PAINT()
END_MESSAGE_MAP()

CView::~CView()
{
    // Non-null only while AfxCreateView is still creating the window.
    if (m_pDeleted != nullptr)
        *m_pDeleted = true;
}

BOOL CView::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
    CCreateContext* context)
{
    // For a child window the menu argument carries the control id. The rectangle's edges become a
    // size: left 10 and right 110 give a width of 100.
    return CreateEx(0, className != nullptr ? className : AfxFrameOrViewClassName(), windowName, style, rect.left,
        rect.top, rect.right - rect.left, rect.bottom - rect.top, parent != nullptr ? parent->GetSafeHwnd() : nullptr,
        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), context);
}

void CView::OnPaint()
{
    // The paint DC is made even if OnDraw draws nothing, since beginning and ending the paint
    // validates the region; otherwise WM_PAINT would keep coming.
    CPaintDC dc(this);
    OnDraw(&dc);
}

CFrameWnd* CView::GetParentFrame() const
{
    for (HWND up = ::GetParent(m_hWnd); up != nullptr; up = ::GetParent(up)) {
        // Ancestors without a bound object give null here and are passed over.
        if (auto* frame = dynamic_cast<CFrameWnd*>(CWnd::FromHandlePermanent(up)))
            return frame;
    }
    return nullptr;
}

// AfxWndProc has detached the window by now, so the destructor finds no handle to destroy. The
// view must come from new.
void CView::PostNcDestroy() { delete this; }

DWORD CView::OnDragEnter(COleDataObject*, DWORD, CPoint) { return 0; }

DWORD CView::OnDragOver(COleDataObject*, DWORD, CPoint) { return 0; }

void CView::OnDragLeave() {}

BOOL CView::OnDrop(COleDataObject*, DWORD, CPoint) { return FALSE; }

DWORD CView::OnDropEx(COleDataObject*, DWORD, DWORD, CPoint) { return static_cast<DWORD>(-1); }

CView* AfxCreateView(const CRuntimeClass* viewClass, CWnd* parent, UINT id, CCreateContext* context)
{
    if (viewClass == nullptr || parent == nullptr)
        return nullptr;
    CObject* made = viewClass->CreateObject();
    auto* view = dynamic_cast<CView*>(made);
    if (view == nullptr) {
        // The class made something other than a view, or nothing; deleting null does no harm.
        delete made;
        return nullptr;
    }
    bool deleted = false;
    view->m_pDeleted = &deleted;
    const RECT none {};
    if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, none, parent, id, context)) {
        // A window refused in WM_CREATE took its view with it.
        if (!deleted)
            delete view;
        return nullptr;
    }
    // The flag is a local of this function, so the view must forget its address before the return.
    view->m_pDeleted = nullptr;
    return view;
}

// Keeps the class name as a pointer, so the string must outlive the view.
CCtrlView::CCtrlView(LPCWSTR className, DWORD style)
    : m_strClass(className)
    , m_dwDefaultStyle(style)
{
}

BOOL CCtrlView::Create(LPCWSTR, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
    CCreateContext* context)
{
    // The caller's class name is ignored, and the default style bits can only be added to, not
    // removed.
    return CView::Create(m_strClass, windowName, style | m_dwDefaultStyle, rect, parent, id, context);
}
