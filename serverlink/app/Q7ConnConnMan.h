#pragma once
// What every connection document kind builds on besides the document
// itself: the template that hands a kind's parts to its document, the
// items and their children, the manager base with its item map under a
// re-entrant lock, the folder enumerators, and the change report of a
// manager's Refresh. See docs/serverlink-conndoc.md for the locks.

#include "serverlink/app/common/Q7ConnDoc.h"

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

#include <boost/shared_ptr.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <type_traits>
#include <vector>

class CQ7ConnEnumHierarchy;

// The item kinds of the FTP and local documents (the SAN items have their own).
constexpr int kConnItemFile = 1;
constexpr int kConnItemFolder = 2;

// One thing a document shows: a file (a list row) or a folder (a tree node).
// Items, records and children maps are shared with background threads:
// read and write them only while holding their manager's lock.
class CQ7ConnManItem {
public:
    using Ptr = boost::shared_ptr<CQ7ConnManItem>;
    using ChildMap = std::map<DWORD, Ptr>;

    CQ7ConnManItem(int kind, CString path, DWORD id, boost::shared_ptr<void> data = {})
        : m_spData(std::move(data)), m_nKind(kind), m_strPath(std::move(path)), m_dwId(id) { }
    virtual ~CQ7ConnManItem() = default;

    // The kind's own record.
    template <class Record>
    Record* GetData() const { return static_cast<Record*>(m_spData.get()); }

    boost::shared_ptr<void> m_spData;
    int m_nKind;
    CString m_strPath; // the virtual path text
    DWORD m_dwId;      // its path ID
    ChildMap m_children;
};

// The connection manager: the document's items by path ID and its
// connection. Its lock is re-entrant, since handlers that a pumped wait
// runs on the same thread take it again.
class CQ7ConnConnMan : public CQ7ConnItem {
public:
    using ItemPtr = CQ7ConnManItem::Ptr;
    using ItemMap = std::map<DWORD, ItemPtr>;
    using Lock = std::unique_lock<std::recursive_mutex>;

    explicit CQ7ConnConnMan(CQ7ConnDoc* doc) : CQ7ConnItem(doc) { }

    virtual HRESULT Connect() = 0;
    // Drops the connection and every item; the main dialog passes 0 when it
    // closes.
    virtual HRESULT Disconnect(int flag) = 0;
    // Reads the folder or item of `id` (0: the top folder) again and reports
    // what changed to the list control.
    virtual HRESULT Refresh(DWORD id, int reason) = 0;
    virtual BOOL IsConnected();
    virtual BOOL Check() = 0;
    // Over the folders below the top folder, already reset; empty when the
    // reset failed.
    virtual void CreateEnumerator(boost::shared_ptr<CQ7ConnEnumHierarchy>& out) = 0;
    // A kind that runs background tasks stops and joins them in its own
    // destructor, before the items they use go.
    virtual ~CQ7ConnConnMan();

    // The item of `id` under the lock, or an empty pointer.
    void GetItem(DWORD id, ItemPtr& out) const;
    // The items of `kind` of the item map, copied under the lock.
    std::vector<ItemPtr> GetItemsOfKind(int kind) const;
    // The item of the document's folder path, made (MakeRootItem) and mapped
    // when missing; under the lock wherever it is called.
    void GetRootItem(ItemPtr& out);

    // The manager's lock; held by every reader and writer of the items, on
    // any thread.
    Lock LockItems() const { return Lock(m_lock); }

protected:
    // The top folder's item: a folder with the document root as its text.
    virtual ItemPtr MakeRootItem(DWORD id, const CString& text);

    friend class CQ7ConnChangeReport;

    ItemMap m_items;
    BOOL m_bConnected { FALSE };
    // Sort requests that the next change report answers with
    // UM_LISTITEMSREADY.
    std::vector<DWORD> m_pendingSorts;
    mutable std::recursive_mutex m_lock;
};

// The folder enumerator the tree walks a document's folders with. The base
// has no body: Reset E_NOTIMPL, Next 0, Current an empty pointer.
class CQ7ConnEnumHierarchy {
public:
    CQ7ConnEnumHierarchy() = default;
    CQ7ConnEnumHierarchy(const CQ7ConnEnumHierarchy&) = delete;
    CQ7ConnEnumHierarchy& operator=(const CQ7ConnEnumHierarchy&) = delete;

    virtual HRESULT Reset();
    // The path ID of the next folder child, or 0.
    virtual DWORD Next();
    // A new enumerator, already reset, over the current child's children.
    virtual void Current(boost::shared_ptr<CQ7ConnEnumHierarchy>& out);
    virtual ~CQ7ConnEnumHierarchy() = default;
};

// The enumerator of one folder level. A background listing may change the
// children map at any time, so Reset copies the level under the manager's
// lock and the walk goes over that copy, across the tree's calls.
class CQ7ConnEnumFolders : public CQ7ConnEnumHierarchy {
public:
    // Folders are the children whose kind has a bit of `folderKinds` (the
    // SAN tree shows two kinds of bin). The manager outlives the walk:
    // enumerators live only while the tree fills a node.
    CQ7ConnEnumFolders(CQ7ConnConnMan* manager, CQ7ConnManItem::Ptr folder, int folderKinds = kConnItemFolder);

    HRESULT Reset() override;
    DWORD Next() override;
    void Current(boost::shared_ptr<CQ7ConnEnumHierarchy>& out) override;

private:
    CQ7ConnConnMan* m_pManager;
    CQ7ConnManItem::Ptr m_spFolder;
    int m_nFolderKinds;
    CQ7ConnManItem::ChildMap m_children; // the copy being walked
    CQ7ConnManItem::ChildMap::const_iterator m_position;
    CQ7ConnManItem::Ptr m_spCurrent;
    BOOL m_bStarted { FALSE };
};

// Hands a heap vector of changes to a list control with UM_LISTREFRESH; the
// control owns it once posted. When the post fails (the window went away
// after the caller's check, or it is not a window of this process) the
// vector is freed here. FALSE then.
BOOL PostItemChanges(HWND list, std::unique_ptr<std::vector<ItemChange>> changes);
// The list control's side: the vector a UM_LISTREFRESH carried.
std::unique_ptr<std::vector<ItemChange>> TakeItemChanges(WPARAM wParam);

// The change report of a manager's Refresh of one folder, which every kind
// follows. Made and finished with the manager's lock held (the report takes
// it too, so a caller cannot forget):
//   CQ7ConnChangeReport report(*this, folder);
//   for each listed entry: id = GetPathId(...);
//       if (auto child = report.Find(id)) { if (it differs) { update; report.Change(id); } }
//       else report.Add(new item);
//   report.Finish(listWindow);
class CQ7ConnChangeReport {
public:
    // Files are the items of `fileKind`.
    CQ7ConnChangeReport(CQ7ConnConnMan& manager, CQ7ConnManItem::Ptr folder, int fileKind = kConnItemFile);
    CQ7ConnChangeReport(const CQ7ConnChangeReport&) = delete;
    CQ7ConnChangeReport& operator=(const CQ7ConnChangeReport&) = delete;

    // The folder's child of `id`, marked seen; empty when it is new.
    CQ7ConnManItem::Ptr Find(DWORD id);
    // A new child: into the children map and the item map, noted (ID, 2).
    void Add(const CQ7ConnManItem::Ptr& item);
    // A known child whose record the caller updated: noted (ID, 1).
    void Change(DWORD id);
    // Notes every child not seen as removed (ID, 3) and drops it from the
    // children map; keeps the pairs whose item is a file of the item map,
    // dropping the removed ones from it; posts them to `list` when there are
    // any, and UM_LISTITEMSREADY for pending sort requests. The pairs kept.
    std::vector<ItemChange> Finish(HWND list);

private:
    CQ7ConnConnMan& m_manager;
    CQ7ConnConnMan::Lock m_lock;
    CQ7ConnManItem::Ptr m_spFolder;
    int m_nFileKind;
    std::set<DWORD> m_seen;
    std::vector<ItemChange> m_noted;
};

// A document's list control's window and its search fields
// (Q7ConnListView.cpp).
HRESULT CreateConnListWindow(CQ7ConnListView* list, HWND parent, BOOL show);
const std::vector<SearchField>& ConnListSearchFields(const CQ7ConnListView* list);

// The base of CFtpDoc, CSanDoc and CLocalDoc: takes the parts the concrete
// constructor made with `this` as their document and hands them on to
// CQ7ConnDoc, keeping them typed for the kind.
template <class ConnMan, class ListCtrl, class Prop>
class CQ7ConnDocHelper : public CQ7ConnDoc {
public:
    ConnMan* GetTypedConnMan() const { return m_spTypedConnMan.get(); }
    ListCtrl* GetTypedListCtrl() const { return m_spTypedListCtrl.get(); }
    Prop* GetTypedProp() const { return m_spTypedProp.get(); }

    // The list control's window in the parent's client area, as
    // CQ7ConnListView::CreateInParent makes it.
    HRESULT CreateListCtrl(HWND parent, BOOL show) override
    {
        if (!GetListCtrl())
            return CQ7ConnDoc::CreateListCtrl(parent, show);
        return CreateConnListWindow(GetListCtrl().get(), parent, show);
    }
    const std::vector<SearchField>& GetSearchFields() const override
    {
        if (!GetListCtrl())
            return CQ7ConnDoc::GetSearchFields();
        return ConnListSearchFields(GetListCtrl().get());
    }

protected:
    CQ7ConnDocHelper(int kind, LPCWSTR name) : CQ7ConnDoc(kind, name) { }
    ~CQ7ConnDocHelper() override
    {
        m_spTypedConnMan.reset();
        ReleaseParts();
        m_spTypedListCtrl.reset();
        m_spTypedProp.reset();
    }

    void AttachParts(boost::shared_ptr<ConnMan> connMan, boost::shared_ptr<ListCtrl> listCtrl,
        boost::shared_ptr<Prop> prop)
    {
        m_spTypedConnMan = std::move(connMan);
        m_spTypedListCtrl = std::move(listCtrl);
        m_spTypedProp = std::move(prop);
        boost::shared_ptr<CQ7ConnListView> view;
        // A kind whose list control is not yet a CQ7ConnListView keeps it
        // to itself.
        if constexpr (std::is_base_of_v<CQ7ConnListView, ListCtrl>)
            view = m_spTypedListCtrl;
        SetParts(m_spTypedConnMan, view, m_spTypedProp);
    }

private:
    boost::shared_ptr<ConnMan> m_spTypedConnMan;
    boost::shared_ptr<ListCtrl> m_spTypedListCtrl;
    boost::shared_ptr<Prop> m_spTypedProp;
};
