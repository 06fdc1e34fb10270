/*
 * Builds the list frame from two nested splitters, folders on the left and contents above metadata
 * on the right, and passes news between the panes. A selected folder makes the contents view load,
 * and a change in the contents sets the metadata view's item. The frame holds the user's wish to
 * see the metadata, while Relayout decides from that wish and the current tab whether the pane
 * shows. The layout is read from and written to the profile, and the focus moves through a fixed
 * ring of the panes' controls.
 */
#include "ingest/listframe/ListFrame.h"

#include "ingest/listframe/SkinHook.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ResourceHandle.h"
#include "platform/ui/Windows.h"

#include <algorithm>

namespace {

constexpr char16_t kSection[] = u"Profiles";
constexpr char16_t kFolderWidth[] = u"FolderViewWidth";
// The key says width, but the value is the pane's height. Renaming it would lose the stored
// layouts.
constexpr char16_t kMetadataHeight[] = u"MetadataViewWidth";
constexpr char16_t kMetadataVisible[] = u"MetadataViewVisible";
// The least a stored pane size counts as, and the least left beside it.
constexpr int kLeastPane = 50;

// In screen pixels with the window's borders; 0 if the rectangle cannot be had.
int WidthOf(HWND hwnd)
{
    RECT r {};
    ::GetWindowRect(hwnd, &r);
    return r.right - r.left;
}

int HeightOf(HWND hwnd)
{
    RECT r {};
    ::GetWindowRect(hwnd, &r);
    return r.bottom - r.top;
}

} // namespace

BEGIN_MESSAGE_MAP(CListFrame, CFrameWnd)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_SETFOCUS()
    ON_WM_ERASEBKGND()
    ON_MESSAGE(WM_FOLDER_SELECTED, &CListFrame::OnFolderSelected)
    ON_MESSAGE(WM_CONTENTS_CHANGED, &CListFrame::OnContentsChanged)
    ON_MESSAGE(WM_RELAYOUT_VIEWS, &CListFrame::OnRelayoutViews)
    ON_COMMAND(ID_LF_REFRESH, &CListFrame::OnRefresh)
    ON_COMMAND(ID_LF_DETAIL_VIEW, &CListFrame::OnDetailView)
    ON_COMMAND(ID_LF_LIST_VIEW, &CListFrame::OnListView)
    ON_COMMAND(ID_LF_METADATA_VIEW, &CListFrame::OnMetadataView)
    ON_COMMAND(ID_LF_HIDE_METADATA_VIEW, &CListFrame::OnHideMetadataView)
    ON_COMMAND(ID_LF_ADD_FOLDER, &CListFrame::OnAddFolder)
    ON_COMMAND(ID_LF_REFRESH_DEVICES, &CListFrame::OnRefreshDevices)
    ON_COMMAND(ID_LF_ICON_SIZE, &CListFrame::OnIconSize)
    ON_COMMAND(ID_LF_NEXT_VIEW, &CListFrame::OnNextView)
    ON_COMMAND(ID_LF_PREVIOUS_VIEW, &CListFrame::OnPreviousView)
    ON_UPDATE_COMMAND_UI(ID_LF_DETAIL_VIEW, &CListFrame::OnUpdateDetailView)
    ON_UPDATE_COMMAND_UI(ID_LF_LIST_VIEW, &CListFrame::OnUpdateListView)
    ON_UPDATE_COMMAND_UI(ID_LF_METADATA_VIEW, &CListFrame::OnUpdateMetadataView)
    ON_UPDATE_COMMAND_UI(ID_LF_ICON_SIZE, &CListFrame::OnUpdateIconSize)
END_MESSAGE_MAP()

CListFrame::CListFrame(CListFrameConfig config)
    : m_config(std::move(config))
{
    m_bClientEdge = false;
}

BOOL CListFrame::Create(const RECT& rect, CWnd* parent)
{
    // The drawing object holds the skin while the window takes it.
    CVekGuiDrawSkin skin;
    (void)skin;
    const LPCWSTR className = RegisterSkinControlClass();
    if (className == nullptr) {
        // The frame must be made with new, and after this FALSE the caller's pointer is dangling.
        delete this;
        return FALSE;
    }
    return CFrameWnd::Create(className, nullptr, WS_CHILD | WS_TABSTOP, rect, parent);
}

// Any FALSE here makes the creation of the frame fail, so a frame that was created has all three
// views.
BOOL CListFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* context)
{
    if (!m_wndSplitter.CreateStatic(this, 1, 2, WS_CHILD | WS_VISIBLE, AFX_IDW_PANE_FIRST))
        return FALSE;
    // The inner splitter is a child of the outer one and takes the id of its right cell, which is
    // how the outer splitter finds it as that pane.
    if (!m_wndSplitter2.CreateStatic(&m_wndSplitter, 2, 1, WS_CHILD | WS_VISIBLE | CSplitterWndEx::kSplitReversed,
            static_cast<UINT>(m_wndSplitter.IdFromRowCol(0, 1))))
        return FALSE;
    // These sizes only serve for the start; LoadLayout sets the real ones.
    if (!m_wndSplitter.CreateView(0, 0, m_config.folderView, SIZE { 100, 300 }, context)
        || !m_wndSplitter2.CreateView(0, 0, m_config.contentsView, SIZE { 200, 200 }, context)
        || !m_wndSplitter2.CreateView(1, 0, m_config.metadataView, SIZE { 200, 100 }, context))
        return FALSE;
    // The view classes come from the configuration, so their types are checked here once. The
    // interfaces behind them are asked for at each use.
    m_pFolderView = dynamic_cast<CLFListView*>(m_wndSplitter.GetPane(0, 0));
    m_pContentsView = dynamic_cast<CLFTabListView*>(m_wndSplitter2.GetPane(0, 0));
    m_pMetadataView = dynamic_cast<CLFListView*>(m_wndSplitter2.GetPane(1, 0));
    if (m_pFolderView == nullptr || m_pContentsView == nullptr || m_pMetadataView == nullptr)
        return FALSE;
    // Order matters: CycleFocus steps through it, and OnSetFocus enters at either end. The handles
    // are copies, so the controls must exist by now.
    m_focusRing = { m_pFolderView->List().GetSafeHwnd(), m_pContentsView->Tabs().GetSafeHwnd(),
        m_pContentsView->List().GetSafeHwnd(), m_pMetadataView->List().GetSafeHwnd() };
    m_hAccelTable = ::LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_LIST_FRAME_ACCEL));
    return TRUE;
}

int CListFrame::OnCreate(LPCREATESTRUCT create)
{
    // The base creates the client area through OnCreateClient, so the panes exist when the skin is
    // applied.
    if (CFrameWnd::OnCreate(create) == -1)
        return -1;
    CVekGuiDrawSkin skin;
    ApplySkinByClassName(skin, m_hWnd);
    return 0;
}

void CListFrame::OnDestroy()
{
    // The panes are measured, so this must run before the base handler and while their windows
    // exist.
    SaveLayout();
    CVekGuiDrawSkin skin;
    skin.DetachSkin(m_hWnd);
    CFrameWnd::OnDestroy();
}

BOOL CListFrame::OnEraseBkgnd(CDC* dc)
{
    CVekGuiDrawSkin skin;
    // The frame's own background is painted only when no skin is attached to do it.
    if (skin.PaintAttached(m_hWnd, dc->GetSafeHdc()))
        return TRUE;
    return CFrameWnd::OnEraseBkgnd(dc);
}

HWND CListFrame::MainWindow() const
{
    HWND top = m_hWnd;
    // Climbs while the window is a child with a parent, so it ends at the first window that is not
    // a child, even if that one has an owner.
    while (top != nullptr && (::GetWindowLongPtrW(top, GWL_STYLE) & WS_CHILD) != 0 && ::GetParent(top) != nullptr)
        top = ::GetParent(top);
    return top;
}

// Null before the views exist, or when the configured view lacks the interface, so callers test
// it.
ILFContentsView* CListFrame::Contents() const { return dynamic_cast<ILFContentsView*>(m_pContentsView); }

int CListFrame::ContentsTab() const
{
    return m_pContentsView != nullptr ? m_pContentsView->Tabs().GetCurSel() : -1;
}

bool CListFrame::ReportView() const
{
    if (m_pContentsView == nullptr)
        return false;
    // The list's own style is asked, so the menu checks follow the list however its view was
    // changed.
    return (::GetWindowLongPtrW(m_pContentsView->List().GetSafeHwnd(), GWL_STYLE) & LVS_TYPEMASK) == LVS_REPORT;
}

void CListFrame::Relayout()
{
    if (m_wndSplitter2.GetSafeHwnd() == nullptr)
        return;
    // The pane shows only if the user wants it, the configuration gives a rule for tabs, and that
    // rule accepts the current tab. Without a rule it is hidden.
    const bool wanted = m_bMetadataVisible && m_config.metadataOnTab && m_config.metadataOnTab(ContentsTab());
    const bool shown = m_wndSplitter2.HiddenRow() == -1;
    // When nothing changes, the splitter is left alone and the main window gets no message.
    if (shown == wanted)
        return;
    if (shown)
        m_wndSplitter2.HideRow();
    else
        m_wndSplitter2.ShowRow();
    ::PostMessageW(MainWindow(), WM_UPDATE_CONTROLS, 0, 0);
}

void CListFrame::LoadLayout()
{
    const CAppProfile& profile = CAppProfile::Current();
    RECT client {};
    ::GetClientRect(m_hWnd, &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    // In a client area 1000 wide with nothing stored, the folder pane gets 250. A stored 10 counts
    // as 50.
    const int folder = std::max(static_cast<int>(profile.GetProfileInt(kSection, kFolderWidth, width / 4)), kLeastPane);
    const int metadata
        = std::max(static_cast<int>(profile.GetProfileInt(kSection, kMetadataHeight, height / 3)), kLeastPane);
    m_bMetadataVisible = profile.GetProfileInt(kSection, kMetadataVisible, 1) != 0;
    int current = 0, minimum = 0;
    m_wndSplitter.GetColumnInfo(0, current, minimum);
    // Leaves room for the right side: with a width of 1000, a stored 980 is cut to 950. The
    // splitter's own minimum is passed back unchanged.
    m_wndSplitter.SetColumnInfo(0, std::min(width - kLeastPane, folder), minimum);
    m_wndSplitter.RecalcLayout();
    // A hidden metadata row is shown for the moment to take its height.
    const bool hidden = m_wndSplitter2.HiddenRow() != -1;
    if (hidden)
        m_wndSplitter2.ShowRow();
    m_wndSplitter2.GetRowInfo(1, current, minimum);
    // The same limit for the height: 600 gives 200 by default and at most 550.
    m_wndSplitter2.SetRowInfo(1, std::min(height - kLeastPane, metadata), minimum);
    m_wndSplitter2.RecalcLayout();
    if (hidden)
        m_wndSplitter2.HideRow();
    // Comes after the pane's earlier state is restored, and applies the visible flag just read.
    Relayout();
    // The contents pointer is cast to the common base so that the list has one element type.
    for (CLFListView* view : { m_pFolderView, static_cast<CLFListView*>(m_pContentsView), m_pMetadataView }) {
        if (view != nullptr)
            view->LoadColumnWidths();
    }
}

void CListFrame::SaveLayout()
{
    // A frame whose views were never made has no sizes, and must not write over the stored ones.
    if (m_pFolderView == nullptr || m_pMetadataView == nullptr)
        return;
    // The metadata pane is shown to be measured; the flag and the pane are
    // put back afterwards, so a hidden pane stays hidden at the next start.
    const bool visible = m_bMetadataVisible;
    const bool wasHidden = m_wndSplitter2.HiddenRow() != -1;
    if (wasHidden)
        m_wndSplitter2.ShowRow();
    const CAppProfile& profile = CAppProfile::Current();
    profile.WriteProfileInt(kSection, kFolderWidth, WidthOf(m_pFolderView->GetSafeHwnd()));
    profile.WriteProfileInt(kSection, kMetadataHeight, HeightOf(m_pMetadataView->GetSafeHwnd()));
    // The user's wish is stored, not what is on the screen: a pane hidden only because of the
    // current tab is still saved as visible.
    profile.WriteProfileInt(kSection, kMetadataVisible, visible ? 1 : 0);
    if (wasHidden)
        m_wndSplitter2.HideRow();
}

void CListFrame::OnSetFocus(CWnd*)
{
    // The high bit tells that Shift is down, as with Shift+Tab, so the focus enters from the end
    // of the ring.
    const bool back = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
    const HWND target = back ? m_focusRing.back() : m_focusRing.front();
    if (target != nullptr)
        ::SetFocus(target);
}

void CListFrame::CycleFocus(int step)
{
    const HWND focus = ::GetFocus();
    const auto at = std::find(m_focusRing.begin(), m_focusRing.end(), focus);
    // Does nothing when the focus is outside the ring, for instance in a child window of one of
    // its controls.
    if (focus == nullptr || at == m_focusRing.end())
        return;
    const int index = static_cast<int>(at - m_focusRing.begin()) + step;
    // From index 3 a step of +1 gives 4, past the end, and from index 0 a step of -1 gives -1.
    // Both hand the focus on to the main window's next or previous control.
    if (index < 0 || index >= static_cast<int>(m_focusRing.size())) {
        ::PostMessageW(MainWindow(), WM_NEXTDLGCTL, step < 0 ? 1 : 0, 0);
        return;
    }
    const HWND next = m_focusRing[static_cast<size_t>(index)];
    // The control's parent is its view. It is made the active view before the focus moves, so that
    // the frame's commands go to the pane in use.
    if (auto* view = dynamic_cast<CView*>(CWnd::FromHandlePermanent(::GetParent(next))))
        SetActiveView(view);
    ::SetFocus(next);
}

void CListFrame::OnNextView() { CycleFocus(+1); }

void CListFrame::OnPreviousView() { CycleFocus(-1); }

LRESULT CListFrame::OnFolderSelected(WPARAM, LPARAM)
{
    auto* folders = dynamic_cast<ILFFolderView*>(m_pFolderView);
    // The path is read now, not when the message was posted, so after several quick selections the
    // latest one counts.
    if (folders != nullptr && Contents() != nullptr)
        Contents()->LoadFolder(folders->GetSelectedPath());
    return 1;
}

LRESULT CListFrame::OnContentsChanged(WPARAM, LPARAM)
{
    if (auto* metadata = dynamic_cast<ILFMetadataView*>(m_pMetadataView); metadata != nullptr && Contents() != nullptr) {
        LPARAM item = 0;
        // With no row or several rows selected, the metadata view is told so by its second
        // argument.
        const bool one = Contents()->SingleSelectedItem(item);
        metadata->SetItem(item, !one);
    }
    return 1;
}

LRESULT CListFrame::OnRelayoutViews(WPARAM, LPARAM)
{
    Relayout();
    return 1;
}

void CListFrame::OnRefresh()
{
    if (Contents() != nullptr)
        Contents()->Reload();
}

void CListFrame::SetContentsView(bool report)
{
    if (Contents() != nullptr)
        Contents()->SetReportView(report);
    ::PostMessageW(MainWindow(), WM_UPDATE_CONTROLS, 0, 0);
}

void CListFrame::OnDetailView() { SetContentsView(true); }

void CListFrame::OnListView() { SetContentsView(false); }

void CListFrame::OnMetadataView()
{
    // Only the wish is turned over; on a tab that takes no metadata the pane stays hidden until
    // another tab is chosen.
    m_bMetadataVisible = !m_bMetadataVisible;
    Relayout();
}

void CListFrame::OnHideMetadataView()
{
    // Unlike the toggle, this can be repeated without bringing the pane back.
    m_bMetadataVisible = false;
    Relayout();
}

void CListFrame::OnAddFolder()
{
    CString folder;
    auto* folders = dynamic_cast<ILFFolderView*>(m_pFolderView);
    // A cancelled choice adds nothing. AddFolder also selects the row, and the message that
    // follows loads the folder.
    if (m_config.pickFolder && m_config.pickFolder(this, folder) && folders != nullptr)
        folders->AddFolder(folder);
}

void CListFrame::OnRefreshDevices()
{
    // The folder view has the same command in its own message map, so it is passed on, and runs
    // after this handler has returned.
    if (m_pFolderView != nullptr)
        ::PostMessageW(m_pFolderView->GetSafeHwnd(), WM_COMMAND, ID_LF_REFRESH_DEVICES, 0);
}

void CListFrame::OnIconSize()
{
    if (Contents() != nullptr)
        Contents()->ToggleThumbnailSize();
}

void CListFrame::OnUpdateDetailView(CCmdUI* cmd) { cmd->SetCheck(ReportView() ? 1 : 0); }

void CListFrame::OnUpdateListView(CCmdUI* cmd) { cmd->SetCheck(ReportView() ? 0 : 1); }

void CListFrame::OnUpdateMetadataView(CCmdUI* cmd)
{
    cmd->SetCheck(m_bMetadataVisible ? 1 : 0);
    // Tab 0 holds the playlists. There the command is disabled, while its check still shows the
    // user's wish.
    cmd->Enable(ContentsTab() != 0);
}

void CListFrame::OnUpdateIconSize(CCmdUI* cmd) { cmd->SetCheck(Contents() != nullptr && Contents()->SmallThumbnails()); }

// Asks the main window by message, so callers need not know its class. Returns null while there is
// no main window, when it has no list frame, or when the handle belongs to no CListFrame object,
// so callers must test the result.
CListFrame* GetListFrame()
{
    CWinApp* app = AfxGetApp();
    if (app == nullptr || app->m_pMainWnd == nullptr || app->m_pMainWnd->GetSafeHwnd() == nullptr)
        return nullptr;
    const auto frame = reinterpret_cast<HWND>(::SendMessageW(app->m_pMainWnd->GetSafeHwnd(), WM_GET_LIST_FRAME, 0, 0));
    return frame != nullptr ? dynamic_cast<CListFrame*>(CWnd::FromHandlePermanent(frame)) : nullptr;
}
