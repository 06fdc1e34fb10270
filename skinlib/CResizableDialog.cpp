/*
 * Moves and sizes a dialog's child controls as its client area changes. Adding an anchor stores
 * the control's rectangle and the client size of that moment; each resize works out the change
 * from that stored size, lets AnchorAxis turn it into new edges for each axis, and applies the
 * results as one batch. Starting from the registered edges keeps rounding from building up over
 * many resizes.
 */
#include "skinlib/CResizableDialog.h"

#include "platform/ui/DeferWindowPos.h"
#include "platform/ui/Windows.h"

namespace {

// The odd pixel goes to the result, in both directions: 5 gives 3 and -5 gives -3.
int Half(int d) { return d - d / 2; }
// Rounds away from zero as well: 10 gives 8 and -10 gives -8.
int ThreeQuarters(int d) { return d - d / 4; }

} // namespace

RECT ChildRectInClient(HWND child, HWND parent)
{
    RECT r {};
    GetWindowRect(child, &r);
    POINT corners[2] { { r.left, r.top }, { r.right, r.bottom } };
    ScreenToClient(parent, &corners[0]);
    ScreenToClient(parent, &corners[1]);
    return RECT { corners[0].x, corners[0].y, corners[1].x, corners[1].y };
}

// Works on one axis at a time, so the same modes serve widths and heights. Apart from the default
// case, the result depends on the registered edges and not on where the control is now.
AnchorEdges AnchorAxis(int mode, int delta, AnchorEdges registered, AnchorEdges current, int keptSize)
{
    const int n = registered.nearEdge;
    const int f = registered.farEdge;
    switch (mode) {
    case ANCHOR_KEEP:
        return { n, f };
    case ANCHOR_STRETCH:
        return { n, f + delta };
    case ANCHOR_FAR:
        // With a far edge of 200, a change of 50 and a kept size of 80, the edges become 170 and
        // 250.
        return { f + delta - keptSize, f + delta };
    case ANCHOR_HALF_NEAR:
        return { n + Half(delta), f + delta };
    case ANCHOR_HALF_GROW:
        return { n, f + Half(delta) };
    case ANCHOR_HALF_MOVE:
        return { n + Half(delta), f + Half(delta) };
    case ANCHOR_QUARTER_NEAR:
        return { n + ThreeQuarters(delta), f + delta };
    case ANCHOR_QUARTER_GROW:
    case ANCHOR_QUARTER_GROW_2:
        return { n, f + ThreeQuarters(delta) };
    case ANCHOR_QUARTER_MOVE:
        return { n + ThreeQuarters(delta), f + ThreeQuarters(delta) };
    default:
        return current;
    }
}

BEGIN_MESSAGE_MAP(CResizableDialog, CVekGuiDialog)
    ON_WM_SIZE()
    ON_WM_GETMINMAXINFO()
END_MESSAGE_MAP()

CResizableDialog::CResizableDialog(UINT templateId)
    : CVekGuiDialog(templateId, nullptr)
{
    SetDialogStyle(5, 0);
}

CResizableDialog::~CResizableDialog() { m_anchors.clear(); }

void CResizableDialog::Register(std::unique_ptr<CControlPosInfo> info, HWND control)
{
    // The reference is shared by all anchors and replaced on each call, even when the control is
    // then rejected. Anchors therefore have to be added at the same client size, or earlier ones
    // get a wrong change.
    const HWND self = GetSafeHwnd();
    ::GetClientRect(self, &m_rcReference);
    if (!IsWindow(control) || ::GetParent(control) != self)
        return;
    const RECT r = ChildRectInClient(control, self);
    info->m_nLeft = r.left - m_rcReference.left;
    info->m_nTop = r.top - m_rcReference.top;
    info->m_nRight = m_rcReference.right - r.right;
    info->m_nBottom = m_rcReference.bottom - r.bottom;
    info->m_rect = r;
    m_anchors.push_back(std::move(info));
}

void CResizableDialog::AddAnchor(int id, int vertMode, int horzMode)
{
    auto info = std::make_unique<CControlPosInfo>();
    info->m_nID = id;
    info->m_nVertMode = vertMode;
    info->m_nHorzMode = horzMode;
    Register(std::move(info), ::GetDlgItem(GetSafeHwnd(), id));
}

void CResizableDialog::AddAnchor(CWnd* wnd)
{
    if (wnd == nullptr)
        return;
    auto info = std::make_unique<CControlPosInfo>();
    info->m_nVertMode = ANCHOR_STRETCH;
    info->m_nHorzMode = ANCHOR_STRETCH;
    // The pointer is kept and used again on each resize, so the CWnd object must outlive the
    // anchor.
    info->m_pWnd = wnd;
    Register(std::move(info), wnd->GetSafeHwnd());
}

BOOL CResizableDialog::OnInitDialog()
{
    CVekGuiDialog::OnInitDialog();
    RECT r {};
    ::GetWindowRect(GetSafeHwnd(), &r);
    m_nMinWidth = r.right - r.left;
    m_nMinHeight = r.bottom - r.top;
    return TRUE;
}

void CResizableDialog::OnGetMinMaxInfo(MINMAXINFO* info)
{
    Default();
    // Until OnInitDialog has stored a size, the default limits stand.
    if (m_nMinWidth != 0 && m_nMinHeight != 0)
        info->ptMinTrackSize = POINT { m_nMinWidth, m_nMinHeight };
}

void CResizableDialog::OnSize(UINT, int, int)
{
    Default();
    const HWND self = GetSafeHwnd();
    RECT client {};
    ::GetClientRect(self, &client);
    // Both changes are measured from the reference, not from the previous size: a client width of
    // 400 at registration and 460 now gives 60.
    const int dx = (client.right - client.left) - (m_rcReference.right - m_rcReference.left);
    const int dy = (client.bottom - client.top) - (m_rcReference.bottom - m_rcReference.top);

    HDWP batch = BeginDeferWindowPos(static_cast<int>(m_anchors.size()));
    for (const auto& anchor : m_anchors) {
        // An ID is looked up anew each time, and a control that no longer exists is skipped.
        const HWND control = anchor->m_pWnd != nullptr ? anchor->m_pWnd->GetSafeHwnd() : ::GetDlgItem(self, anchor->m_nID);
        if (!IsWindow(control))
            continue;
        const RECT now = ChildRectInClient(control, self);
        const RECT& was = anchor->m_rect;
        // The vertical axis passes the registered height as the size to keep, while the horizontal
        // one below passes the present width.
        const AnchorEdges v = AnchorAxis(anchor->m_nVertMode, dy, { was.top, was.bottom }, { now.top, now.bottom },
            was.bottom - was.top);
        const AnchorEdges h = AnchorAxis(anchor->m_nHorzMode, dx, { was.left, was.right }, { now.left, now.right },
            now.right - now.left);
        HDWP next = DeferWindowPos(batch, control, nullptr, h.nearEdge, v.nearEdge, h.farEdge - h.nearEdge,
            v.farEdge - v.nearEdge, SWP_NOZORDER);
        // After a failed DeferWindowPos the batch must be dropped without calling
        // EndDeferWindowPos.
        if (next == nullptr)
            return;
        // The batch handle may change with each added window, so the latest one has to be carried
        // on.
        batch = next;
    }
    EndDeferWindowPos(batch);
}
