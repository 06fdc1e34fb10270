/*
 * Builds a frame window around one client pane and routes commands through it. Create leads to
 * OnCreate and OnCreateClient while CreateEx is still running, so a client that fails there makes
 * Create fail too. Later, size changes lay the pane out again, and accelerator keys become
 * WM_COMMAND messages that OnCommand offers to the active view before the frame. The object must
 * come from new, since a failed Create and the end of the window both delete it.
 */
#include "platform/ui/CFrameWnd.h"

#include "platform/ui/CMenu.h"
#include "platform/ui/CmdUI.h"
#include "platform/ui/CView.h"
#include "platform/ui/Windows.h"

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
    ON_WM_CREATE()
    ON_WM_SIZE()
    ON_MESSAGE(WM_INITMENUPOPUP, &CFrameWnd::OnInitMenuPopup)
END_MESSAGE_MAP()

LPCWSTR AfxFrameOrViewClassName()
{
    // The static initializer registers the class on the first call only. Its result is not
    // reported: the name is returned either way.
    static const bool registered = [] {
        WNDCLASSW wc {};
        wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = &AfxWndProc;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        // A system colour given as a class brush is its index plus one, so that index 0 is not
        // taken for a null brush.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
        wc.lpszClassName = u"AfxFrameOrView";
        return RegisterClassW(&wc) != 0;
    }();
    (void)registered;
    return u"AfxFrameOrView";
}

CFrameWnd::~CFrameWnd()
{
    if (m_hMenuDefault != nullptr)
        ::DestroyMenu(m_hMenuDefault);
    if (m_hAccelTable != nullptr)
        ::DestroyAcceleratorTable(m_hAccelTable);
    if (m_pDeleted != nullptr)
        *m_pDeleted = true;
}

BOOL CFrameWnd::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
    LPCWSTR menuName, DWORD exStyle, CCreateContext* context)
{
    HMENU menu = nullptr;
    if (menuName != nullptr) {
        CMenu loaded;
        if (!loaded.LoadMenu(menuName)) {
            delete this;
            return FALSE;
        }
        menu = loaded.Detach();
    }
    // A window refused in WM_CREATE takes the frame with it (PostNcDestroy).
    bool deleted = false;
    // CreateEx can delete this object before it returns. The flag therefore lives on the stack,
    // where the destructor sets it and the failure path reads it without touching a member,
    // deleting the frame only if that has not happened yet.
    m_pDeleted = &deleted;
    const BOOL made = CreateEx(m_bClientEdge ? exStyle | WS_EX_CLIENTEDGE : exStyle, className != nullptr ? className : AfxFrameOrViewClassName(),
        windowName, style, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
        parent != nullptr ? parent->GetSafeHwnd() : nullptr, menu, context);
    if (!made) {
        if (menu != nullptr)
            ::DestroyMenu(menu);
        if (!deleted)
            delete this;
        return FALSE;
    }
    // The flag's storage ends with this call, but the destructor may run much later, so the
    // pointer must not outlive it.
    m_pDeleted = nullptr;
    m_hMenuDefault = menu;
    return TRUE;
}

int CFrameWnd::OnCreate(LPCREATESTRUCT create)
{
    if (CWnd::OnCreate(create) == -1)
        return -1;
    auto* context = static_cast<CCreateContext*>(create->lpCreateParams);
    if (!OnCreateClient(create, context))
        return -1;
    RecalcLayout();
    return 0;
}

BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* context)
{
    if (context != nullptr && context->m_pNewViewClass != nullptr)
        return CreateView(context, AFX_IDW_PANE_FIRST) != nullptr;
    return TRUE;
}

CWnd* CFrameWnd::CreateView(CCreateContext* context, UINT id)
{
    if (context == nullptr)
        return nullptr;
    return AfxCreateView(context->m_pNewViewClass, this, id, context);
}

void CFrameWnd::RecalcLayout(BOOL)
{
    // Until the client exists this finds nothing and returns, so a WM_SIZE arriving before
    // OnCreateClient is harmless.
    const HWND client = ::GetDlgItem(m_hWnd, static_cast<int>(AFX_IDW_PANE_FIRST));
    if (client == nullptr)
        return;
    RECT area {};
    ::GetClientRect(m_hWnd, &area);
    ::SetWindowPos(client, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
        SWP_NOZORDER | SWP_NOACTIVATE);
}

void CFrameWnd::OnSize(UINT type, int cx, int cy)
{
    CWnd::OnSize(type, cx, cy);
    if (type != SIZE_MINIMIZED)
        RecalcLayout();
}

void CFrameWnd::PostNcDestroy() { delete this; }

void CFrameWnd::SetActiveView(CView* view) { m_hWndActiveView = view != nullptr ? view->GetSafeHwnd() : nullptr; }

CView* CFrameWnd::GetActiveView() const
{
    // A window handle is kept instead of a pointer, so a destroyed view is noticed here and not
    // dereferenced.
    if (m_hWndActiveView == nullptr || !::IsWindow(m_hWndActiveView))
        return nullptr;
    return dynamic_cast<CView*>(CWnd::FromHandlePermanent(m_hWndActiveView));
}

BOOL CFrameWnd::PreTranslateMessage(MSG* msg)
{
    if (m_hAccelTable == nullptr || m_hWnd == nullptr || msg == nullptr
        || (msg->hwnd != m_hWnd && !::IsChild(m_hWnd, msg->hwnd)) || !::IsWindowEnabled(m_hWnd))
        return CWnd::PreTranslateMessage(msg);
    const WORD command = ::AcceleratorCommand(m_hAccelTable, msg);
    if (command == 0)
        return CWnd::PreTranslateMessage(msg);
    CCmdUI state(command);
    state.DoUpdate(this);
    // The 1 marks an accelerator, and the zero lParam lets OnCommand offer it to the view: command
    // 100 travels as wParam 0x00010064.
    if (state.m_bEnabled)
        ::SendMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(command, 1), 0);
    return TRUE;
}

LRESULT CFrameWnd::OnInitMenuPopup(WPARAM wParam, LPARAM)
{
    UpdatePopupItems(this, reinterpret_cast<HMENU>(wParam));
    return 0;
}

BOOL CFrameWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // A control's notification carries its window handle in lParam and stays with the frame; menu
    // and accelerator commands carry 0.
    const bool routed = lParam == 0 || HIWORD(wParam) == CN_UPDATE_COMMAND_UI;
    if (CView* view = routed ? GetActiveView() : nullptr; view != nullptr && view->OnCommand(wParam, lParam))
        return TRUE;
    return CWnd::OnCommand(wParam, lParam);
}
