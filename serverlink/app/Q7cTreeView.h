#pragma once
// The left pane of Serverlink's main frame: the connection tree, a skinned
// tree view made by the frame's splitter from its run-time class. One root
// per document kind, a node per document of the application's list below
// its kind, and the folders its manager's enumerator knows below that.
// Selecting a node shows its document's list at that folder and sets the
// main dialog's command states; the context menu creates, deletes and
// edits documents through the settings dialogs of their kinds. The tree
// owns only its node records. See docs/serverlink-tree.md.

#include "makerlibs/vekgui/VekGuiViews.h"
#include "platform/ui/TreeView.h"

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <climits>
#include <map>
#include <set>

class CQ7ConnDoc;
class CQ7ConnEnumHierarchy;

// The tree's pictures (16 x 16), in the image list's order.
constexpr UINT IDI_TREE_FTP = 147;
constexpr UINT IDI_TREE_FTP_CONNECTED = 148;
constexpr UINT IDI_TREE_FOLDER = 149;
constexpr UINT IDI_TREE_FOLDER_OPEN = 150;
constexpr UINT IDI_TREE_SAN = 151;
constexpr UINT IDI_TREE_SAN_CONNECTED = 152;
constexpr UINT IDI_TREE_SMART_BIN = 155;
constexpr UINT IDI_TREE_CLIP = 156;
constexpr UINT IDI_TREE_FOLDER_MISSING = 164;
constexpr UINT IDI_TREE_FILE = 165;
// The tree's texts.
constexpr UINT IDS_TREE_NEW_CONNECTION = 128;
constexpr UINT IDS_TREE_DELETE_CONNECTION = 147;
constexpr UINT IDS_TREE_ROOT_FTP = 210;
constexpr UINT IDS_TREE_ROOT_SAN = 211;
constexpr UINT IDS_TREE_ROOT_LOCAL = 212;
// The context menu's commands (popup 1 of menu 130).
constexpr UINT ID_TREE_CREATE_CONNECTION = 32793;
constexpr UINT ID_TREE_DELETE_CONNECTION = 32794;
constexpr UINT ID_TREE_MODIFY_CONNECTION = 32796;

// The image list's indices.
enum TreeImage : int {
    kTreeImageFtp = 0,
    kTreeImageFtpConnected = 1,
    kTreeImageSan = 2,
    kTreeImageSanConnected = 3,
    kTreeImageFolder = 4,
    kTreeImageLocalMissing = 6,
    kTreeImageSmartBin = 7,
};

enum TreeNodeType : DWORD { kTreeNodeRoot = 1, kTreeNodeDocument = 2, kTreeNodeFolder = 3 };

// One node of the tree. The document is held weakly: a removal runs
// through message boxes and disconnects that let the tree paint before the
// next build drops the node, and a node whose document has gone shows no
// text and acts on nothing.
struct DEVTREEITEM {
    DWORD type { 0 };   // TreeNodeType
    DWORD kind { 0 };   // the document kind (1 FTP, 2 SAN, 3 local)
    DWORD pathId { 0 }; // the node's key and the tree item's parameter
    boost::weak_ptr<CQ7ConnDoc> doc; // none for the roots
    HTREEITEM item { nullptr };
};

class CQ7cTreeView : public CVekGuiTreeView {
    DECLARE_DYNCREATE(CQ7cTreeView)
public:
    using NodePtr = boost::shared_ptr<DEVTREEITEM>;

    CQ7cTreeView();
    ~CQ7cTreeView() override;

    // The selected node's document (none for a root, a document gone, or
    // without a selection), its kind (1 FTP, 2 SAN, 3 local folder, 0
    // none) and its path ID (0 without a selected node).
    virtual boost::shared_ptr<CQ7ConnDoc> GetSelectedDoc() const;
    virtual int GetSelectedKind() const;
    virtual DWORD GetSelectedPathId() const;

    // Brings the nodes in line with the document list: the three roots,
    // each document below its kind's root and every folder its manager's
    // enumerator gives, at any depth; nodes not seen again go. Nodes seen
    // again keep their item (and with it selection and expansion).
    void BuildTree();
    // A new document of `kind` in the list, kept only when its settings
    // dialog is accepted (its list control is then made hidden in the
    // document view); none when cancelled or not made.
    boost::shared_ptr<CQ7ConnDoc> CreateConnection(int kind);
    // Asks first (string 147, Yes and No); only Yes removes the document
    // from the list. E_INVALIDARG without a document, S_FALSE when not
    // confirmed, else the removal's result.
    HRESULT DeleteConnection(CQ7ConnDoc* doc);
    // The settings dialog of the document's kind over its properties: 0
    // when accepted (the list is to be saved; a local document whose root
    // changed is disconnected), 1 when cancelled, E_INVALIDARG without a
    // document.
    HRESULT EditConnectionSettings(CQ7ConnDoc* doc);

    // The node of a path ID, or none.
    NodePtr FindNode(DWORD pathId) const;
    size_t GetNodeCount() const { return m_nodes.size(); }

    int OnCreate(LPCREATESTRUCT create);
    void OnDestroy();
    LRESULT OnTreeNodeState(WPARAM wp, LPARAM lp);
    LRESULT OnTreeRefresh(WPARAM wp, LPARAM lp);
    LRESULT OnConnectState(WPARAM wp, LPARAM lp);
    void OnGetDispInfo(NMHDR* header, LRESULT* result);
    void OnDeleteItem(NMHDR* header, LRESULT* result);
    void OnSelChanged(NMHDR* header, LRESULT* result);
    void OnDblClk(NMHDR* header, LRESULT* result);
    void OnRClick(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

protected:
    // The context menu for the node at the screen point and its command.
    virtual void ShowContextMenu(const NodePtr& node, POINT screen);

private:
    struct CInserted {
        HTREEITEM item { nullptr };
        bool isNew { false };
    };
    CInserted InsertNode(HTREEITEM parent, DWORD type, DWORD kind, DWORD pathId,
        const boost::shared_ptr<CQ7ConnDoc>& doc);
    void AddFolderNodes(DWORD kind, const boost::shared_ptr<CQ7ConnDoc>& doc, CQ7ConnEnumHierarchy& folders,
        HTREEITEM parent, int depth, int maxDepth, int& counter);
    NodePtr NodeOfItem(HTREEITEM item) const;
    // The selected node's command states into the settings.
    void UpdateCommandStates();
    void ExpandFrom(HTREEITEM item);
    void DeleteChildren(HTREEITEM item);
    HWND MainWindow() const;
    HWND DocumentView() const;

    HIMAGELIST m_hImages { nullptr };
    std::map<DWORD, NodePtr> m_nodes;
    std::set<DWORD> m_seen;
};

// The command states a selected node allows (none: no selection), the
// first seven of AppSettings::CCommandStates in their order. A connected
// document's connect and disconnect states are its manager's IsConnected.
struct TreeCommandStates {
    DWORD canCreate { 0 }, canDelete { 0 }, canModify { 0 }, canConnect { 0 }, canDisconnect { 0 },
        isConnected { 0 }, canTransfer { 0 };
    bool operator==(const TreeCommandStates&) const = default;
};
TreeCommandStates TreeNodeCommandStates(const DEVTREEITEM* node);
