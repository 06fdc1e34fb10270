// The connection tree: its nodes, their texts and pictures, the selection
// and the messages the main dialog passes on. The context menu and the
// connection commands are in Q7cTreeCommands.cpp.
#include "serverlink/app/Q7cTreeView.h"

#include "serverlink/app/ConnDocList.h"
#include "serverlink/app/Q7ConnConnMan.h"
#include "serverlink/app/Q7ConnListView.h"
#include "serverlink/app/SanItem.h"
#include "serverlink/app/ServerlinkDlg.h"
#include "serverlink/app/common/ServerlinkServices.h"

#include "platform/gdi/Icons.h"
#include "platform/ui/CSplitterWnd.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Paint.h"
#include "platform/ui/ResourceHandle.h"
#include "platform/ui/Windows.h"

#include <algorithm>
#include <vector>

IMPLEMENT_DYNCREATE(CQ7cTreeView, CVekGuiTreeView)

BEGIN_MESSAGE_MAP(CQ7cTreeView, CVekGuiTreeView)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_MESSAGE(UM_TREENODESTATE, &CQ7cTreeView::OnTreeNodeState)
    ON_MESSAGE(UM_TREEREFRESH, &CQ7cTreeView::OnTreeRefresh)
    ON_MESSAGE(UM_CONNECTSTATE, &CQ7cTreeView::OnConnectState)
    ON_NOTIFY_REFLECT(TVN_GETDISPINFOW, &CQ7cTreeView::OnGetDispInfo)
    ON_NOTIFY_REFLECT(TVN_DELETEITEMW, &CQ7cTreeView::OnDeleteItem)
    ON_NOTIFY_REFLECT(TVN_SELCHANGEDW, &CQ7cTreeView::OnSelChanged)
    ON_NOTIFY_REFLECT(NM_DBLCLK, &CQ7cTreeView::OnDblClk)
    ON_NOTIFY_REFLECT(NM_RCLICK, &CQ7cTreeView::OnRClick)
END_MESSAGE_MAP()

namespace {

// The image list's pictures in their order.
constexpr UINT kTreeIcons[] { IDI_TREE_FTP, IDI_TREE_FTP_CONNECTED, IDI_TREE_SAN, IDI_TREE_SAN_CONNECTED,
    IDI_TREE_FOLDER, IDI_TREE_FOLDER_OPEN, IDI_TREE_FOLDER_MISSING, IDI_TREE_SMART_BIN, IDI_TREE_CLIP,
    IDI_TREE_FILE };

// Ties a root's virtual path, which yields its path ID, to its document kind and the string ID of
// its caption.
struct CTreeRoot {
    LPCWSTR path;
    DWORD kind;
    UINT text;
};
// The order is part of the contract: BuildTree indexes the roots by kind - 1, so kinds 1, 2 and 3
// must stand at indices 0, 1 and 2.
constexpr CTreeRoot kRoots[] { { kFtpDocName, kConnDocFtp, IDS_TREE_ROOT_FTP },
    { kSanDocName, kConnDocSan, IDS_TREE_ROOT_SAN }, { kLocalDocName, kConnDocLocal, IDS_TREE_ROOT_LOCAL } };

// Returns a copy taken under the list's lock. Callers can then call managers and windows without
// holding that lock, and the shared pointers keep each document alive for the length of their
// loop.
std::vector<boost::shared_ptr<CQ7ConnDoc>> ListedDocs()
{
    IServerlinkApp* app = GetServerlinkApp();
    ConnDocList* list = app != nullptr ? app->Documents() : nullptr;
    if (list == nullptr)
        return {};
    const std::lock_guard lock(list->lock);
    return list->docs;
}

// A document without a manager counts as not connected. The manager's own BOOL is passed through
// unchanged, which TreeNodeCommandStates relies on.
BOOL IsManagerConnected(const CQ7ConnDoc& doc) { return doc.GetConnMan() ? doc.GetConnMan()->IsConnected() : FALSE; }

// The folder's name: a bin's own, else the last name of its virtual path.
CString FolderName(CQ7ConnConnMan& manager, DWORD id, int* kind)
{
    // The shared pointer keeps the item alive while its fields are read. For an unknown ID the
    // name is empty and *kind stays as the caller set it.
    CQ7ConnConnMan::ItemPtr item;
    manager.GetItem(id, item);
    if (!item)
        return {};
    // Kind, record and path are all read under this one lock, so they belong to the same state of
    // the item.
    const CQ7ConnConnMan::Lock lock = manager.LockItems();
    if (kind != nullptr)
        *kind = item->m_nKind;
    // A bin takes its name from its record, so this test must come before the path is cut.
    if (const auto* bin = dynamic_cast<const CSanBinItem*>(item.get()))
        return bin->GetRecord()->Name;
    // Works on a copy, since the trimming would change the item's path. "a:/b/c/" becomes
    // "a:/b/c", the last slash is at 4 and Mid(5) gives "c". "a:/" becomes "a:" and gives an empty
    // name. With neither separator cut is -1, and Mid(0) keeps the whole text.
    CString path = item->m_strPath;
    path.TrimRight(u'/');
    const int cut = std::max(path.ReverseFind(u'/'), path.ReverseFind(u':'));
    return path.Mid(cut + 1);
}

void CopyText(TVITEMW& item, const CString& text)
{
    if (item.pszText == nullptr || item.cchTextMax <= 0)
        return;
    // cchTextMax counts the terminator too: with room for 4 units, "Folder" is cut to "Fol" and
    // the zero goes to index 3.
    const int units = std::min(text.GetLength(), item.cchTextMax - 1);
    std::copy_n(text.GetString(), units, item.pszText);
    item.pszText[units] = 0;
}

} // namespace

// Derives the states from the node's type, then its kind and connection. It starts from all zeros
// and sets only what is allowed, so no node, an unknown type or a document that has gone allows
// nothing.
TreeCommandStates TreeNodeCommandStates(const DEVTREEITEM* node)
{
    TreeCommandStates c;
    if (node == nullptr)
        return c;
    // Locked once, so the document cannot go away between the test and the question to its
    // manager.
    const boost::shared_ptr<CQ7ConnDoc> doc = node->doc.lock();
    switch (node->type) {
    case kTreeNodeRoot:
        c.canCreate = 1;
        // Of the three roots only the local one allows a transfer; creating is allowed on each.
        c.canTransfer = node->kind == kConnDocLocal ? 1 : 0;
        break;
    case kTreeNodeDocument:
        if (!doc)
            break; // gone: the next build drops the node
        // A local document counts as connected without its manager being asked. It can be deleted
        // and modified at the same time, but offers neither connect nor disconnect.
        if (node->kind == kConnDocLocal) {
            c.canDelete = c.canModify = c.isConnected = 1;
        } else if (const DWORD connected = static_cast<DWORD>(IsManagerConnected(*doc))) {
            // While connected, deleting and modifying stay off; the user has to disconnect first.
            // Both states carry the manager's value and not a plain 1.
            c.canDisconnect = c.isConnected = connected;
        } else {
            c.canDelete = c.canModify = c.canConnect = 1;
        }
        break;
    case kTreeNodeFolder:
        // A folder counts as connected as long as its document exists; the manager is not asked.
        if (doc)
            c.canDisconnect = c.isConnected = c.canTransfer = 1;
        break;
    default:
        break;
    }
    return c;
}

CQ7cTreeView::CQ7cTreeView() = default;

CQ7cTreeView::~CQ7cTreeView()
{
    m_nodes.clear();
    // The tree control does not destroy a normal image list set with TVM_SETIMAGELIST, so the view
    // owns it and frees it here.
    if (m_hImages != nullptr)
        ImageList_Destroy(m_hImages);
}

int CQ7cTreeView::OnCreate(LPCREATESTRUCT create)
{
    if (CVekGuiTreeView::OnCreate(create) == -1)
        return -1;
    // TVS_SHOWSELALWAYS keeps the selection visible when the focus moves elsewhere. The styles are
    // added to those the window already has.
    const DWORD styles = WS_CLIPSIBLINGS | WS_CLIPCHILDREN | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT
        | TVS_SHOWSELALWAYS;
    ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, ::GetWindowLongPtrW(m_hWnd, GWL_STYLE) | styles);
    // The sixteen initial places hold the ten pictures without growing.
    m_hImages = ImageList_Create(16, 16, ILC_COLORDDB | ILC_MASK, 16, 16);
    // The pictures are appended in array order, and the TreeImage values are indices into that
    // order: a change to one needs the same change to the other.
    for (const UINT id : kTreeIcons) {
        const HICON icon
            = static_cast<HICON>(LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, 0));
        // A missing picture keeps the later ones at their indices.
        ImageList_ReplaceIcon(m_hImages, -1, icon);
        // The image list holds its own copy of the picture, so the icon is freed at once.
        if (icon != nullptr)
            DestroyIcon(icon);
    }
    ::SendMessageW(m_hWnd, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(m_hImages));
    // Comes last, because inserting nodes needs the window and their pictures need the image list.
    BuildTree();
    return 0;
}

void CQ7cTreeView::OnDestroy()
{
    // Done while the window still exists: each deleted item comes back through OnDeleteItem and
    // leaves the map. The clear then drops whatever might remain.
    GetTreeCtrl().DeleteAllItems();
    m_nodes.clear();
    CVekGuiTreeView::OnDestroy();
}

CQ7cTreeView::NodePtr CQ7cTreeView::FindNode(DWORD pathId) const
{
    const auto found = m_nodes.find(pathId);
    return found != m_nodes.end() ? found->second : NodePtr();
}

CQ7cTreeView::NodePtr CQ7cTreeView::NodeOfItem(HTREEITEM item) const
{
    if (item == nullptr || m_hWnd == nullptr)
        return {};
    // An item carries only its path ID, not a pointer, so an item whose record has already left
    // the map gives no node instead of a stale one.
    return FindNode(static_cast<DWORD>(GetTreeCtrl().GetItemData(item)));
}

boost::shared_ptr<CQ7ConnDoc> CQ7cTreeView::GetSelectedDoc() const
{
    const NodePtr node = m_hWnd != nullptr ? NodeOfItem(GetTreeCtrl().GetSelectedItem()) : NodePtr();
    // A root's weak pointer was never set, so locking it gives none, just as for a document that
    // has gone.
    return node ? node->doc.lock() : boost::shared_ptr<CQ7ConnDoc>();
}

int CQ7cTreeView::GetSelectedKind() const
{
    const NodePtr node = m_hWnd != nullptr ? NodeOfItem(GetTreeCtrl().GetSelectedItem()) : NodePtr();
    return node ? static_cast<int>(node->kind) : 0;
}

DWORD CQ7cTreeView::GetSelectedPathId() const
{
    const NodePtr node = m_hWnd != nullptr ? NodeOfItem(GetTreeCtrl().GetSelectedItem()) : NodePtr();
    return node ? node->pathId : 0;
}

HWND CQ7cTreeView::MainWindow() const
{
    IServerlinkApp* app = GetServerlinkApp();
    return app != nullptr ? app->GetMainWindow() : nullptr;
}

HWND CQ7cTreeView::DocumentView() const
{
    // The tree's parent is expected to be the splitter, with the document view in row 0, column 1.
    // FromHandlePermanent finds only windows that already have a C++ object, and any other parent
    // gives null.
    auto* splitter = dynamic_cast<CSplitterWnd*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd)));
    CWnd* view = splitter != nullptr ? splitter->GetPane(0, 1) : nullptr;
    return view != nullptr ? view->GetSafeHwnd() : nullptr;
}

// Finds or makes the node of a path ID. A known node is returned as it is, with isNew false; its
// type, kind and document are not updated. A null item means the insertion failed, and callers
// must then not insert below it.
CQ7cTreeView::CInserted CQ7cTreeView::InsertNode(HTREEITEM parent, DWORD type, DWORD kind, DWORD pathId,
    const boost::shared_ptr<CQ7ConnDoc>& doc)
{
    // Marked before the lookup, so that known nodes count as seen too; otherwise the last step of
    // BuildTree would delete them.
    m_seen.insert(pathId);
    if (const NodePtr known = FindNode(pathId))
        return { known->item, false };
    auto node = boost::make_shared<DEVTREEITEM>();
    node->type = type;
    node->kind = kind;
    node->pathId = pathId;
    node->doc = doc;
    TVINSERTSTRUCTW insert;
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    // Text and pictures are not stored in the item but asked for through OnGetDispInfo. A changed
    // name or connection therefore needs only a repaint.
    insert.item.pszText = LPSTR_TEXTCALLBACKW;
    insert.item.iImage = I_IMAGECALLBACK;
    insert.item.iSelectedImage = I_IMAGECALLBACK;
    // The key that NodeOfItem, OnGetDispInfo and OnDeleteItem use to get back to the record.
    insert.item.lParam = static_cast<LPARAM>(pathId);
    if (type == kTreeNodeFolder && kind == kConnDocLocal) {
        // Its display answer says it has no children.
        insert.item.mask |= TVIF_CHILDREN;
        insert.item.cChildren = I_CHILDRENCALLBACK;
    }
    // Mapped before the insertion: the tree may ask for the display at once.
    m_nodes[pathId] = node;
    node->item = GetTreeCtrl().InsertItem(&insert);
    // Takes the early entry back, so that the map holds no node without an item.
    if (node->item == nullptr) {
        m_nodes.erase(pathId);
        return {};
    }
    return { node->item, true };
}

void CQ7cTreeView::AddFolderNodes(DWORD kind, const boost::shared_ptr<CQ7ConnDoc>& doc,
    CQ7ConnEnumHierarchy& folders, HTREEITEM parent, int depth, int maxDepth, int& counter)
{
    // Next gives 0 at the end of a level, so 0 cannot be a folder's ID. Each level is finished by
    // recursion into the current folder before the next sibling is taken.
    for (DWORD id = folders.Next(); id != 0; id = folders.Next()) {
        const CInserted folder = InsertNode(parent, kTreeNodeFolder, kind, id, doc);
        // Without an item there is no parent for the children: this folder's branch is skipped and
        // its siblings go on.
        if (folder.item == nullptr)
            continue;
        if (folder.isNew) {
            RECT rect {};
            // GetItemRect fails for an item that is not visible, for instance below a collapsed
            // parent; then there is nothing to repaint.
            if (GetTreeCtrl().GetItemRect(folder.item, &rect, FALSE))
                ::InvalidateRect(m_hWnd, &rect, TRUE);
            ++counter;
        }
        // Known folders are walked too, so that their children are seen.
        boost::shared_ptr<CQ7ConnEnumHierarchy> children;
        folders.Current(children);
        // With maxDepth 0 only the first level is added, with 1 its children too. BuildTree passes
        // INT_MAX, so in practice the enumerator's own depth decides.
        if (children && depth < maxDepth)
            AddFolderNodes(kind, doc, *children, folder.item, depth + 1, maxDepth, counter);
    }
}

void CQ7cTreeView::BuildTree()
{
    // Works by mark and sweep: clear the marks, let InsertNode mark all that the roots, documents
    // and enumerators give, then delete the unmarked nodes. This is how surviving nodes keep their
    // items.
    if (m_hWnd == nullptr)
        return;
    // 1.
    m_seen.clear();
    // 2.
    HTREEITEM roots[std::size(kRoots)] {};
    for (size_t i = 0; i < std::size(kRoots); ++i) {
        const DWORD id = GetVirtualPathId(kRoots[i].path);
        const CInserted root = InsertNode(TVI_ROOT, kTreeNodeRoot, kRoots[i].kind, id, {});
        roots[i] = root.item;
        // Posted, not sent: the expansion runs only after this build has returned, when the root's
        // documents and folders are in place. A root known from before is left as the user had it.
        if (root.isNew)
            ::PostMessageW(m_hWnd, UM_TREEREFRESH, id, 0);
    }
    // 3.
    int counter = 0;
    for (const auto& doc : ListedDocs()) {
        const int kind = doc->GetKind();
        // The range is tested before kind - 1 is used as an index; kind 3, for example, goes to
        // roots[2]. A document skipped here is not marked, so a node it had before is removed
        // below.
        if (kind < kConnDocFtp || kind > kConnDocLocal || roots[kind - 1] == nullptr)
            continue;
        const CInserted node
            = InsertNode(roots[kind - 1], kTreeNodeDocument, kind, doc->GetPathId(u"", TRUE), doc);
        // Without a manager the document stays in the tree without children. Folders it had from
        // an earlier build are then unseen and go.
        if (node.item == nullptr || !doc->GetConnMan())
            continue;
        boost::shared_ptr<CQ7ConnEnumHierarchy> folders;
        doc->GetConnMan()->CreateEnumerator(folders);
        if (folders)
            AddFolderNodes(kind, doc, *folders, node.item, 0, INT_MAX, counter);
    }
    // 4. Deleting a node deletes what is below it, and each deletion
    // leaves the map: take the IDs first, and skip the ones gone meanwhile.
    std::vector<DWORD> unseen;
    // Only collects: deleting inside this loop would erase map entries through OnDeleteItem and
    // invalidate the iterator.
    for (const auto& [id, node] : m_nodes)
        if (m_seen.count(id) == 0)
            unseen.push_back(id);
    for (const DWORD id : unseen)
        if (const NodePtr node = FindNode(id))
            GetTreeCtrl().DeleteItem(node->item);
}

void CQ7cTreeView::OnGetDispInfo(NMHDR* header, LRESULT* result)
{
    *result = 0;
    TVITEMW& item = reinterpret_cast<NMTVDISPINFOW*>(header)->item;
    // For an unknown ID the request goes back unanswered.
    const NodePtr node = FindNode(static_cast<DWORD>(item.lParam));
    if (!node)
        return;
    const boost::shared_ptr<CQ7ConnDoc> doc = node->doc.lock();
    CString text;
    // Also the picture of the local root and of ordinary folders, which set no other below.
    int image = kTreeImageFolder;
    switch (node->type) {
    case kTreeNodeRoot: {
        for (const CTreeRoot& root : kRoots)
            if (root.kind == node->kind)
                text.LoadString(root.text);
        if (node->kind != kConnDocLocal) {
            // A root shows as connected as soon as one listed document of its kind is connected.
            bool any = false;
            for (const auto& listed : ListedDocs())
                if (static_cast<DWORD>(listed->GetKind()) == node->kind && IsManagerConnected(*listed))
                    any = true;
            image = node->kind == kConnDocFtp ? (any ? kTreeImageFtpConnected : kTreeImageFtp)
                                              : (any ? kTreeImageSanConnected : kTreeImageSan);
        }
        break;
    }
    case kTreeNodeDocument: {
        // A document that has gone is drawn as not connected and, as text stays empty, without a
        // name.
        const bool connected = doc && IsManagerConnected(*doc);
        if (node->kind == kConnDocFtp)
            image = connected ? kTreeImageFtpConnected : kTreeImageFtp;
        else if (node->kind == kConnDocSan)
            image = connected ? kTreeImageSanConnected : kTreeImageSan;
        else
            image = doc && doc->GetConnMan() && doc->GetConnMan()->Check() ? kTreeImageFolder : kTreeImageLocalMissing;
        if (doc && doc->GetProp()) {
            // Until its properties are valid there is no root path to show, so a placeholder text
            // stands in.
            if (doc->GetProp()->IsValid())
                doc->GetProp()->GetRootPath(text);
            else
                text.LoadString(IDS_TREE_NEW_CONNECTION);
        }
        break;
    }
    case kTreeNodeFolder:
        if (node->kind == kConnDocLocal) {
            // Zero children means no expand button. Only local folders are inserted with
            // I_CHILDRENCALLBACK, so only they are answered here.
            if (item.mask & TVIF_CHILDREN)
                item.cChildren = 0;
        } else if (doc && doc->GetConnMan()) {
            // Stays 0 when the manager no longer knows the item; the text is then empty and the
            // folder picture remains.
            int kind = 0;
            text = FolderName(*doc->GetConnMan(), node->pathId, &kind);
            if (node->kind == kConnDocSan && kind == kSanSmartBin)
                image = kTreeImageSmartBin;
        }
        break;
    default:
        break;
    }
    // Only the fields asked for in the mask are filled. The text is copied into the tree's own
    // buffer, because the local string ends with this call.
    if (item.mask & TVIF_TEXT)
        CopyText(item, text);
    if (item.mask & TVIF_IMAGE)
        item.iImage = image;
    if (item.mask & TVIF_SELECTEDIMAGE)
        item.iSelectedImage = image;
}

void CQ7cTreeView::OnDeleteItem(NMHDR* header, LRESULT* result)
{
    *result = 0;
    const auto* info = reinterpret_cast<NMTREEVIEWW*>(header);
    // The one place where a deleted item leaves the map. The tree reports each item of a deleted
    // branch, so children are erased as well. Code that deletes through a NodePtr keeps its record
    // alive by that pointer.
    m_nodes.erase(static_cast<DWORD>(info->itemOld.lParam));
}

void CQ7cTreeView::UpdateCommandStates()
{
    // The temporary node pointer lives until the end of this whole expression, so the raw pointer
    // is valid during the call.
    const TreeCommandStates c = TreeNodeCommandStates(
        m_hWnd != nullptr ? NodeOfItem(GetTreeCtrl().GetSelectedItem()).get() : nullptr);
    if (IServerlinkApp* app = GetServerlinkApp())
        app->ChangeSettings([&](AppSettings& s) {
            // The seven states are set in a single change, so they always describe the same node.
            AppSettings::CCommandStates& states = s.CommandStates;
            states.CanCreateConnection = c.canCreate;
            states.CanDeleteConnection = c.canDelete;
            states.CanModifyConnection = c.canModify;
            states.CanConnect = c.canConnect;
            states.CanDisconnect = c.canDisconnect;
            states.IsDocConnected = c.isConnected;
            states.CanTransfer = c.canTransfer;
        });
}

void CQ7cTreeView::OnSelChanged(NMHDR* header, LRESULT* result)
{
    *result = 0;
    const auto* info = reinterpret_cast<NMTREEVIEWW*>(header);
    const HWND main = MainWindow();
    // 1.
    if (main != nullptr)
        ::PostMessageW(main, UM_TASKSTATECHANGED, 0, 0);
    UpdateCommandStates();
    // 2.
    const NodePtr oldNode = FindNode(static_cast<DWORD>(info->itemOld.lParam));
    // Without a new item the selection was cleared: the command states are already updated, and
    // the lists stay as they are.
    const NodePtr newNode = info->itemNew.hItem != nullptr ? FindNode(static_cast<DWORD>(info->itemNew.lParam)) : NodePtr();
    if (!newNode)
        return;
    const boost::shared_ptr<CQ7ConnDoc> newDoc = newNode->doc.lock();
    // 3.
    boost::shared_ptr<CQ7ConnListView> shown;
    // The other lists are hidden in the loop and the chosen one is shown after it, so two are not
    // left visible together. When a root is selected there is no document to match, and all lists
    // are hidden.
    for (const auto& doc : ListedDocs()) {
        const boost::shared_ptr<CQ7ConnListView>& list = doc->GetListCtrl();
        if (!list || list->GetSafeHwnd() == nullptr)
            continue;
        if (doc == newDoc)
            shown = list;
        else
            ::ShowWindow(list->GetSafeHwnd(), SW_HIDE);
    }
    if (shown) {
        // The folder is set before the list becomes visible, so the list does not appear with the
        // previous folder's content.
        shown->ShowFolder(newNode->pathId);
        ::ShowWindow(shown->GetSafeHwnd(), SW_SHOW);
    }
    // 4.
    const boost::shared_ptr<CQ7ConnDoc> oldDoc = oldNode ? oldNode->doc.lock() : boost::shared_ptr<CQ7ConnDoc>();
    // Moving from an FTP document to a folder of another FTP document posts nothing; moving from
    // FTP to SAN does. A root has no document, so going to or from one always counts as a change
    // of kind.
    const bool sameKind = oldDoc && newDoc && oldDoc->GetKind() == newDoc->GetKind();
    if (!sameKind && main != nullptr)
        ::PostMessageW(main, UM_TREESELCHANGED, 0, 0);
}

LRESULT CQ7cTreeView::OnConnectState(WPARAM, LPARAM)
{
    // A connection can change without a new selection, so the states of the selected node are
    // worked out again.
    UpdateCommandStates();
    if (const HWND main = MainWindow())
        ::PostMessageW(main, UM_TASKSTATECHANGED, 0, 0);
    return 0;
}

void CQ7cTreeView::DeleteChildren(HTREEITEM item)
{
    CTreeCtrl& tree = GetTreeCtrl();
    // Asks for the first child anew each time, because the handle just deleted can no longer lead
    // to its sibling. The break prevents an endless loop when a deletion fails.
    for (HTREEITEM child = tree.GetChildItem(item); child != nullptr; child = tree.GetChildItem(item))
        if (!tree.DeleteItem(child))
            break;
}

// wp is a path ID and lp the action: 1 repaints the node, 3 deletes it with its branch, 6 deletes
// only what is below it. An lp of 2, or a wp of 0, rebuilds the whole tree. Other actions and
// unknown IDs do nothing.
LRESULT CQ7cTreeView::OnTreeNodeState(WPARAM wp, LPARAM lp)
{
    if (wp == 0 || lp == 2) {
        BuildTree();
        return 0;
    }
    const NodePtr node = FindNode(static_cast<DWORD>(wp));
    if (!node)
        return 0;
    switch (lp) {
    case 1: {
        // The repaint is enough to renew text and picture, as the tree asks OnGetDispInfo for them
        // again.
        RECT rect {};
        if (GetTreeCtrl().GetItemRect(node->item, &rect, FALSE))
            ::InvalidateRect(m_hWnd, &rect, TRUE);
        break;
    }
    case 3:
        GetTreeCtrl().DeleteItem(node->item);
        break;
    case 6:
        DeleteChildren(node->item);
        break;
    default:
        break;
    }
    return 0;
}

void CQ7cTreeView::ExpandFrom(HTREEITEM item)
{
    CTreeCtrl& tree = GetTreeCtrl();
    // Takes the item and all siblings after it, then their children by recursion. Started at the
    // first root, it therefore opens the later roots too.
    for (; item != nullptr; item = tree.GetNextSiblingItem(item)) {
        const HTREEITEM child = tree.GetChildItem(item);
        // A leaf has nothing to open, but its following siblings are still visited.
        if (child == nullptr)
            continue;
        tree.Expand(item, TVE_EXPAND);
        ExpandFrom(child);
    }
}

LRESULT CQ7cTreeView::OnTreeRefresh(WPARAM wp, LPARAM)
{
    // The node may have gone between posting and handling; -1 tells a sender so.
    const NodePtr node = FindNode(static_cast<DWORD>(wp));
    if (!node)
        return -1;
    ExpandFrom(node->item);
    return 0;
}
