// The connection tree's commands: the double click, the context menu, and
// creating, deleting and editing a connection document.
#include "serverlink/app/Q7cTreeView.h"

#include "serverlink/app/ConnDocList.h"
#include "serverlink/app/ConnSettingsDlg.h"
#include "serverlink/app/Q7ConnConnMan.h"
#include "serverlink/app/Q7cMainFrame.h"
#include "serverlink/app/ServerlinkDlg.h"
#include "serverlink/app/common/ServerlinkServices.h"

#include "makerlibs/vekgui/VekGuiMenu.h"
#include "makerlibs/vekgui/VekGuiMessageBox.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/Focus.h"
#include "platform/ui/Input.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Paint.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/Windows.h"

namespace {

// Null without an application object, so callers test the result or pass it on.
ConnDocList* AppDocuments()
{
    IServerlinkApp* app = GetServerlinkApp();
    return app != nullptr ? app->Documents() : nullptr;
}

} // namespace

void CQ7cTreeView::OnDblClk(NMHDR*, LRESULT* result)
{
    *result = 0;
    const NodePtr node = NodeOfItem(GetTreeCtrl().GetSelectedItem());
    if (!node || node->type != kTreeNodeDocument)
        return;
    // The node holds its document weakly; the locked pointer keeps it alive through the dialog
    // below.
    const boost::shared_ptr<CQ7ConnDoc> doc = node->doc.lock();
    if (!doc)
        return;
    // FTP and SAN documents are opened by the main window through a posted message, after this
    // notification has returned. A local document reacts only while its settings are invalid, by
    // showing the settings dialog.
    if (node->kind == kConnDocFtp || node->kind == kConnDocSan) {
        if (const HWND main = MainWindow())
            ::PostMessageW(main, UM_FTPITEMOPEN, 0, 0);
    } else if (node->kind == kConnDocLocal && doc->GetProp() && !doc->GetProp()->IsValid()) {
        EditConnectionSettings(doc.get());
    }
}

void CQ7cTreeView::OnRClick(NMHDR*, LRESULT* result)
{
    *result = 0;
    POINT screen {};
    ::GetCursorPos(&screen);
    POINT client = screen;
    ::ScreenToClient(m_hWnd, &client);
    const HTREEITEM hit = GetTreeCtrl().HitTest(CPoint(client.x, client.y));
    if (hit == nullptr)
        return;
    // A right click does not move a tree's selection by itself, so the node is selected first and
    // the menu matches what is highlighted.
    GetTreeCtrl().SelectItem(hit);
    const NodePtr node = NodeOfItem(hit);
    if (node && (node->type == kTreeNodeRoot || node->type == kTreeNodeDocument))
        ShowContextMenu(node, screen);
}

void CQ7cTreeView::ShowContextMenu(const NodePtr& node, POINT screen)
{
    CVekGuiMenu menu;
    if (!menu.LoadMenu(IDR_SERVERLINK_MENU))
        return;
    CVekGuiMenu* popup = menu.GetSubMenu(1);
    if (popup == nullptr)
        return;
    // 1.
    const AppSettings::CCommandStates states = GetServerlinkApp() != nullptr
        ? GetServerlinkApp()->Settings().CommandStates
        : AppSettings::CCommandStates {};
    const std::pair<UINT, DWORD> items[] { { ID_TREE_CREATE_CONNECTION, states.CanCreateConnection },
        { ID_TREE_DELETE_CONNECTION, states.CanDeleteConnection },
        { ID_TREE_MODIFY_CONNECTION, states.CanModifyConnection } };
    // ModifyMenu with MF_STRING replaces the caption as well, so the present text is read first
    // and handed back with the new state.
    for (const auto& [id, allowed] : items) {
        const CString text = popup->GetMenuString(id, MF_BYCOMMAND);
        popup->ModifyMenu(id, MF_BYCOMMAND | MF_STRING | (allowed != 0 ? MF_ENABLED : MF_GRAYED), id, text);
    }
    // 2.
    ::SetForegroundWindow(m_hWnd);
    ::SetFocus(m_hWnd);
    // TPM_RETURNCMD returns the chosen ID instead of sending WM_COMMAND. A dismissed menu returns
    // 0, which ends in the default branch without rebuilding the tree.
    const UINT command = popup->TrackPopupMenu(TPM_RETURNCMD | TPM_NONOTIFY, screen.x, screen.y, this);
    // 3. The node's document is taken only now: the menu's loop may have
    // let it go.
    const boost::shared_ptr<CQ7ConnDoc> doc = node->doc.lock();
    switch (command) {
    case ID_TREE_CREATE_CONNECTION:
        CreateConnection(static_cast<int>(node->kind));
        break;
    case ID_TREE_DELETE_CONNECTION:
        DeleteConnection(doc.get());
        break;
    case ID_TREE_MODIFY_CONNECTION:
        EditConnectionSettings(doc.get());
        break;
    default:
        return;
    }
    // Reached after each of the three commands, even if its dialog was cancelled.
    BuildTree();
}

// The document is added to the list before its settings are edited, so a cancelled dialog has to
// take it out again. The result is then empty, as it is when there is no list or nothing could be
// added.
boost::shared_ptr<CQ7ConnDoc> CQ7cTreeView::CreateConnection(int kind)
{
    ConnDocList* list = AppDocuments();
    boost::shared_ptr<CQ7ConnDoc> doc;
    if (list == nullptr)
        return doc;
    AddConnDoc(list, doc, kind);
    if (!doc)
        return doc;
    // Tested against 0 and not with FAILED: cancelling gives 1, which counts as success for an
    // HRESULT.
    if (EditConnectionSettings(doc.get()) != 0) {
        RemoveConnDoc(list, doc.get());
        return {};
    }
    if (const HWND view = DocumentView())
        doc->CreateListCtrl(view, FALSE);
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
    return doc;
}

// Declining the question gives S_FALSE and leaves the list alone. The main window is told only
// after a successful removal. The caller must hold a reference to the document for the length of
// the call, as ShowContextMenu does.
HRESULT CQ7cTreeView::DeleteConnection(CQ7ConnDoc* doc)
{
    if (doc == nullptr)
        return E_INVALIDARG;
    CString question;
    question.LoadString(IDS_TREE_DELETE_CONNECTION);
    const CString caption = CAppProfile::Current().GetAppName();
    if (VekGuiMessageBox(question, MB_YESNO, 0, caption, nullptr, m_hWnd) != IDYES)
        return S_FALSE;
    const HRESULT removed = RemoveConnDoc(AppDocuments(), doc);
    if (SUCCEEDED(removed))
        if (const HWND main = MainWindow())
            ::PostMessageW(main, UM_DOCSCHANGED, 0, 0);
    return removed;
}

HRESULT CQ7cTreeView::EditConnectionSettings(CQ7ConnDoc* doc)
{
    if (doc == nullptr)
        return E_INVALIDARG;
    // Read before the dialog, which is handed the document's own settings object. For a local
    // document, a different ID after OK makes the manager disconnect.
    const DWORD rootBefore = doc->GetPathId(u"", TRUE);
    const INT_PTR answer = RunConnSettingsDialog(doc->GetKind(), MainWindow(), doc->GetProp().get());
    // Any answer but IDOK ends here, before the disconnect, the message to the main window and the
    // repaint.
    if (answer != IDOK)
        return 1;
    if (doc->GetKind() == kConnDocLocal && doc->GetPathId(u"", TRUE) != rootBefore && doc->GetConnMan())
        doc->GetConnMan()->Disconnect(0);
    if (const HWND main = MainWindow())
        ::PostMessageW(main, UM_DOCSCHANGED, 0, 0);
    if (m_hWnd != nullptr)
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
    return 0;
}
