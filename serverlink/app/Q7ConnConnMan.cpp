/*
 * Holds a document's items by path ID, walks its folders and reports to the list control what a
 * refresh found. Items are shared between threads, so the map, the enumerators and the report all
 * work under the manager's one re-entrant lock. An enumerator copies one folder level and walks
 * the copy, making a new enumerator for each level below. A report collects the IDs seen and the
 * changes noted, then settles both maps in Finish and posts the result to the window, which takes
 * over the vector.
 */
#include "serverlink/app/Q7ConnConnMan.h"

#include "platform/base/WinError.h"
#include "platform/kernel/Threads.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

CQ7ConnConnMan::~CQ7ConnConnMan() = default;

BOOL CQ7ConnConnMan::IsConnected()
{
    const Lock lock = LockItems();
    return m_bConnected;
}

void CQ7ConnConnMan::GetItem(DWORD id, ItemPtr& out) const
{
    const Lock lock = LockItems();
    const auto found = m_items.find(id);
    // The shared pointer keeps the item alive after the lock is released, but reading its members
    // needs the lock again.
    out = found == m_items.end() ? ItemPtr() : found->second;
}

std::vector<CQ7ConnConnMan::ItemPtr> CQ7ConnConnMan::GetItemsOfKind(int kind) const
{
    const Lock lock = LockItems();
    std::vector<ItemPtr> items;
    for (const auto& [id, item] : m_items)
        if (item && item->m_nKind == kind)
            items.push_back(item);
    return items;
}

void CQ7ConnConnMan::GetRootItem(ItemPtr& out)
{
    // Held from the lookup to the insertion, so two threads cannot each make a root item for the
    // same ID.
    const Lock lock = LockItems();
    const DWORD id = GetDoc()->GetPathId(u"", TRUE);
    const auto found = m_items.find(id);
    if (found != m_items.end()) {
        out = found->second;
        return;
    }
    CString root;
    GetDoc()->GetDocRoot(root);
    out = MakeRootItem(id, root);
    if (out)
        m_items[id] = out;
}

CQ7ConnConnMan::ItemPtr CQ7ConnConnMan::MakeRootItem(DWORD id, const CString& text)
{
    return ItemPtr(new CQ7ConnManItem(kConnItemFolder, text, id));
}

HRESULT CQ7ConnEnumHierarchy::Reset()
{
    return E_NOTIMPL;
}

DWORD CQ7ConnEnumHierarchy::Next()
{
    return 0;
}

void CQ7ConnEnumHierarchy::Current(boost::shared_ptr<CQ7ConnEnumHierarchy>& out)
{
    out.reset();
}

// The start position is the end of the still empty copy, which relies on m_children being declared
// before m_position.
CQ7ConnEnumFolders::CQ7ConnEnumFolders(CQ7ConnConnMan* manager, CQ7ConnManItem::Ptr folder, int folderKinds)
    : m_pManager(manager), m_spFolder(std::move(folder)), m_nFolderKinds(folderKinds), m_position(m_children.end())
{
}

HRESULT CQ7ConnEnumFolders::Reset()
{
    if (m_pManager == nullptr || !m_spFolder)
        return E_FAIL;
    {
        const CQ7ConnConnMan::Lock lock = m_pManager->LockItems();
        m_children = m_spFolder->m_children;
    }
    // The position must be set again after the copy, because assigning the map invalidates
    // iterators into its old contents.
    m_position = m_children.begin();
    m_spCurrent.reset();
    m_bStarted = TRUE;
    return S_OK;
}

DWORD CQ7ConnEnumFolders::Next()
{
    // The first call resets by itself. A failed reset returns here, before the manager pointer is
    // used for the lock.
    if (!m_bStarted && FAILED(Reset()))
        return 0;
    // The copy's items are still shared: their kinds are read under the lock.
    const CQ7ConnConnMan::Lock lock = m_pManager->LockItems();
    while (m_position != m_children.end()) {
        const CQ7ConnManItem::Ptr& child = (m_position++)->second;
        // The kind is tested as a bit mask: with folderKinds 2, a file (1 & 2 = 0) is skipped and
        // a folder (2 & 2 = 2) is returned.
        if (child && (child->m_nKind & m_nFolderKinds) != 0) {
            m_spCurrent = child;
            return child->m_dwId;
        }
    }
    m_spCurrent.reset();
    return 0;
}

void CQ7ConnEnumFolders::Current(boost::shared_ptr<CQ7ConnEnumHierarchy>& out)
{
    out.reset();
    if (!m_spCurrent)
        return;
    boost::shared_ptr<CQ7ConnEnumFolders> below(new CQ7ConnEnumFolders(m_pManager, m_spCurrent, m_nFolderKinds));
    if (SUCCEEDED(below->Reset()))
        out = below;
}

BOOL PostItemChanges(HWND list, std::unique_ptr<std::vector<ItemChange>> changes)
{
    if (!changes)
        return FALSE;
    // The vector's address means something only in this process: never to
    // the thread's queue (no window), nor to another process's window.
    DWORD process = 0;
    if (list == nullptr || list == HWND_BROADCAST || GetWindowThreadProcessId(list, &process) == 0
        || process != GetCurrentProcessId())
        return FALSE;
    // Ownership moves only after a successful post; releasing earlier would leak the vector when
    // the post fails.
    if (!PostMessageW(list, UM_LISTREFRESH, reinterpret_cast<WPARAM>(changes.get()), 0))
        return FALSE; // `changes` frees the vector
    changes.release(); // the list control's now
    return TRUE;
}

std::unique_ptr<std::vector<ItemChange>> TakeItemChanges(WPARAM wParam)
{
    return std::unique_ptr<std::vector<ItemChange>>(reinterpret_cast<std::vector<ItemChange>*>(wParam));
}

// The lock is a member, so it is held until the report is destroyed, not just until Finish
// returns.
CQ7ConnChangeReport::CQ7ConnChangeReport(CQ7ConnConnMan& manager, CQ7ConnManItem::Ptr folder, int fileKind)
    : m_manager(manager), m_lock(manager.LockItems()), m_spFolder(std::move(folder)), m_nFileKind(fileKind)
{
}

CQ7ConnManItem::Ptr CQ7ConnChangeReport::Find(DWORD id)
{
    // Marked even when no child is found, since Finish removes every child whose ID is not in this
    // set.
    m_seen.insert(id);
    if (!m_spFolder)
        return {};
    const auto found = m_spFolder->m_children.find(id);
    return found == m_spFolder->m_children.end() ? CQ7ConnManItem::Ptr() : found->second;
}

void CQ7ConnChangeReport::Add(const CQ7ConnManItem::Ptr& item)
{
    if (!item || !m_spFolder)
        return;
    m_seen.insert(item->m_dwId);
    m_spFolder->m_children[item->m_dwId] = item;
    m_manager.m_items[item->m_dwId] = item;
    m_noted.push_back({ item->m_dwId, kItemAdded });
}

void CQ7ConnChangeReport::Change(DWORD id)
{
    m_seen.insert(id);
    m_noted.push_back({ id, kItemChanged });
}

std::vector<ItemChange> CQ7ConnChangeReport::Finish(HWND list)
{
    if (m_spFolder) {
        for (auto child = m_spFolder->m_children.begin(); child != m_spFolder->m_children.end();) {
            if (m_seen.count(child->first) != 0) {
                ++child;
                continue;
            }
            m_noted.push_back({ child->first, kItemRemoved });
            // Gone from the folder only; the item map still holds the item, because the loop below
            // needs its kind to decide whether to report it. Erasing returns the next position, so
            // the walk stays valid.
            child = m_spFolder->m_children.erase(child);
        }
    }
    auto changes = std::make_unique<std::vector<ItemChange>>();
    for (const ItemChange& change : m_noted) {
        const auto found = m_manager.m_items.find(change.id);
        // Folders and IDs missing from the item map are left out of the report, and a removed item
        // of another kind stays in the item map.
        if (found == m_manager.m_items.end() || !found->second || found->second->m_nKind != m_nFileKind)
            continue;
        changes->push_back(change);
        if (change.reason == kItemRemoved)
            m_manager.m_items.erase(found);
    }
    m_noted.clear();
    // Copied before the post, because afterwards the list control owns the vector and may already
    // have freed it.
    std::vector<ItemChange> kept = *changes;
    if (!changes->empty())
        PostItemChanges(list, std::move(changes));
    // One message answers all pending requests. It is posted after the changes, so it queues
    // behind them; without a window the requests wait for a later report.
    if (!m_manager.m_pendingSorts.empty() && list != nullptr) {
        PostMessageW(list, UM_LISTITEMSREADY, 0, 0);
        m_manager.m_pendingSorts.clear();
    }
    return kept;
}
