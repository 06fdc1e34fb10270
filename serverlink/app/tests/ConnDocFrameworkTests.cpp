// The connection-document framework on a document kind of the test's own:
// parts and their document, the manager's items, the folder enumerator,
// and the change report a Refresh posts to its list control.
#include "serverlink/app/Q7ConnConnMan.h"

#include "serverlink/app/common/ServerlinkServices.h"

#include "platform/testing/IsolatedRuntime.h"
#include "platform/ui/tests/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <atomic>
#include <map>
#include <set>
#include <thread>

namespace {

// The manager and the properties name the document as a template argument before it can be
// defined. For the same reason Refresh, which calls the document, is defined below it.
class CTestKindDoc;

// A file's record: what a Refresh compares.
struct CTestRecord {
    // Zero or more for a file. Folders have no record, and the listing marks them with a negative
    // number.
    int stamp;
};

// The listing a Refresh reads: names of files with their stamps, and
// folder names (stamp -1).
using CListing = std::map<std::u16string, int>;

// A manager whose storage is just the `listing` map. A test changes the map and calls Refresh,
// which brings the items into line with it and reports the differences.
class CTestKindMan : public CQ7ConnDocItemHelper<CQ7ConnConnMan, CTestKindDoc> {
public:
    using CQ7ConnDocItemHelper::CQ7ConnDocItemHelper;

    HRESULT Connect() override
    {
        const Lock lock = LockItems();
        m_bConnected = TRUE;
        return S_OK;
    }
    HRESULT Disconnect(int) override
    {
        const Lock lock = LockItems();
        m_items.clear();
        m_bConnected = FALSE;
        return S_OK;
    }
    HRESULT Refresh(DWORD id, int reason) override;
    BOOL Check() override { return TRUE; }
    void CreateEnumerator(boost::shared_ptr<CQ7ConnEnumHierarchy>& out) override
    {
        ItemPtr root;
        GetRootItem(root);
        // The enumerator takes its copy of the folders in Reset. If that fails the caller gets a
        // null pointer, not an enumerator with nothing behind it.
        out.reset(new CQ7ConnEnumFolders(this, root));
        if (FAILED(out->Reset()))
            out.reset();
    }
    // Queues an ID the way a sort request would, so that a test can see UM_LISTITEMSREADY follow
    // the next refresh that has changes.
    void RequestSort(DWORD id)
    {
        const Lock lock = LockItems();
        m_pendingSorts.push_back(id);
    }
    size_t ItemCount() const
    {
        const Lock lock = LockItems();
        return m_items.size();
    }

    CListing listing;  // under the lock
    HWND listWindow { nullptr };
    // What the last Finish returned, kept so that a test can look at the report even when it could
    // not be posted.
    std::vector<ItemChange> lastReport;
};

class CTestKindProp : public CQ7ConnDocItemHelper<CQ7ConnProp, CTestKindDoc> {
public:
    CTestKindProp(CTestKindDoc* doc, LPCWSTR folder) : CQ7ConnDocItemHelper(doc), m_folder(folder) { }
    HRESULT Save(HKEY) override { return S_OK; }
    HRESULT Load(HKEY) override { return S_OK; }
    void GetRootPath(CString& out) const override { out = m_folder; }
    BOOL IsValid() const override { return !m_folder.IsEmpty(); }

private:
    CString m_folder;
};

// Stands where a list control goes: the kind keeps it to itself.
class CTestKindList : public CQ7ConnDocItemHelper<CQ7ConnItem, CTestKindDoc> {
public:
    using CQ7ConnDocItemHelper::CQ7ConnDocItemHelper;
};

class CTestKindDoc : public CQ7ConnDocHelper<CTestKindMan, CTestKindList, CTestKindProp> {
public:
    explicit CTestKindDoc(LPCWSTR folder) : CQ7ConnDocHelper(kConnDocLocal, kLocalDocName)
    {
        // The parts get a plain pointer to the document, since no shared pointer to it exists yet
        // while its constructor runs.
        AttachParts(boost::make_shared<CTestKindMan>(this), boost::make_shared<CTestKindList>(this),
            boost::make_shared<CTestKindProp>(this, folder));
    }
    HRESULT ProcessSelection() override { return S_OK; }
};

// Holds the lock from the first lookup to Finish, so other threads see the items before or after a
// refresh but not halfway. The loop tells the report which entries it found, changed or added;
// items that the listing no longer names are left for Finish to take out and report as removed.
HRESULT CTestKindMan::Refresh(DWORD, int)
{
    const Lock lock = LockItems();
    ItemPtr root;
    GetRootItem(root);
    CQ7ConnChangeReport report(*this, root);
    for (const auto& [name, stamp] : listing) {
        const BOOL folder = stamp < 0;
        const DWORD id = GetDocument()->GetPathId(name.c_str(), folder);
        if (const ItemPtr child = report.Find(id)) {
            // The folder test must come first, because a folder's item has no record to read. For
            // a file stored with stamp 1 and listed with 2, the record becomes 2 and the ID is
            // reported as changed.
            if (!folder && child->GetData<CTestRecord>()->stamp != stamp) {
                child->GetData<CTestRecord>()->stamp = stamp;
                report.Change(id);
            }
            // Unchanged items leave here too, or they would be added a second time.
            continue;
        }
        CString path;
        GetDocument()->MakeVirtualPath(path, name.c_str(), folder);
        // The item shares ownership of its record through a pointer to void, which still frees it
        // as a CTestRecord. A folder's pointer stays empty.
        report.Add(ItemPtr(new CQ7ConnManItem(folder ? kConnItemFolder : kConnItemFile, path, id,
            folder ? boost::shared_ptr<void>() : boost::make_shared<CTestRecord>(CTestRecord { stamp }))));
    }
    lastReport = report.Finish(listWindow);
    return S_OK;
}

// The vector of the UM_LISTREFRESH waiting for `list`, taken as the list
// control takes it; empty when none came.
std::vector<ItemChange> TakePosted(HWND list)
{
    MSG msg {};
    // Looks only for this one message and takes it off the queue, so each call gives the next
    // report. Loops that empty the queue stop at the first empty vector, which works because a
    // refresh without changes posts nothing.
    if (!PeekMessageW(&msg, list, UM_LISTREFRESH, UM_LISTREFRESH, PM_REMOVE))
        return {};
    return *TakeItemChanges(msg.wParam);
}

// Takes the message as it looks, so a second call is true only if another one came.
bool SortsReady(HWND list)
{
    MSG msg {};
    return PeekMessageW(&msg, list, UM_LISTITEMSREADY, UM_LISTITEMSREADY, PM_REMOVE) != FALSE;
}

// Builds the ID from the spelled-out path, without asking the document, so it checks the
// document's own path code. "a.gxf" gives "*LOCAL/media/clips/a.gxf", and the folder "f0" gives
// "*LOCAL/media/clips/:/f0/".
DWORD LocalId(LPCWSTR relative, BOOL folder)
{
    CString path = u"*LOCAL/media/clips/";
    if (folder)
        path += u":/";
    return GetVirtualPathId(path + relative + (folder ? u"/" : u""));
}

} // namespace

TEST(ConnDocFramework, PartsReachTheirDocumentAndItemsAreLookedUpByPathId)
{
    const auto doc = boost::make_shared<CTestKindDoc>(u"/media/clips/");
    ASSERT_TRUE(doc->GetConnMan());
    EXPECT_EQ(doc->GetConnMan()->GetDoc(), doc.get());
    EXPECT_EQ(doc->GetTypedConnMan()->GetDocument(), doc.get());
    EXPECT_EQ(doc->GetTypedProp()->GetDocument(), doc.get());
    EXPECT_EQ(doc->GetTypedListCtrl()->GetDocument(), doc.get());
    // Its list control is not a CQ7ConnListView: the document has none.
    EXPECT_FALSE(doc->GetListCtrl());
    EXPECT_TRUE(doc->GetSearchFields().empty());

    // The pointer starts out set, so the test fails if a lookup that finds nothing leaves the old
    // item in place.
    CQ7ConnConnMan::ItemPtr item(new CQ7ConnManItem(kConnItemFile, u"x", 1));
    doc->GetConnMan()->GetItem(LocalId(u"missing.gxf", FALSE), item);
    EXPECT_FALSE(item);

    // The root: the folder path's item, made once.
    CQ7ConnConnMan::ItemPtr root;
    doc->GetConnMan()->GetRootItem(root);
    ASSERT_TRUE(root);
    // The ID comes from the folder spelling with ":/", while the path kept in the item is without
    // it.
    EXPECT_EQ(root->m_dwId, GetVirtualPathId(u"*LOCAL/media/clips/:/"));
    EXPECT_EQ(root->m_strPath, CString(u"*LOCAL/media/clips/"));
    CQ7ConnConnMan::ItemPtr again;
    doc->GetConnMan()->GetRootItem(again);
    EXPECT_EQ(again, root);
    doc->GetConnMan()->GetItem(root->m_dwId, item);
    EXPECT_EQ(item, root);
}

TEST(ConnDocFramework, TheBaseEnumeratorHasNoBody)
{
    CQ7ConnEnumHierarchy base;
    EXPECT_EQ(base.Reset(), E_NOTIMPL);
    EXPECT_EQ(base.Next(), 0u);
    // Starts out set, so that Current has to clear it.
    boost::shared_ptr<CQ7ConnEnumHierarchy> below(new CQ7ConnEnumHierarchy);
    base.Current(below);
    EXPECT_FALSE(below);
}

TEST(ConnDocFramework, ChangeReportPostsTheFilePairsOnly)
{
    // Declared first and so destroyed last, after the window class and the document that work on
    // top of it.
    CIsolatedRuntime runtime;
    CRecordingClass windowClass;
    const auto doc = boost::make_shared<CTestKindDoc>(u"/media/clips/");
    CTestKindMan& man = *doc->GetTypedConnMan();
    man.listWindow = windowClass.Create();

    man.listing = { { u"a.gxf", 1 }, { u"b.gxf", 1 }, { u"sub", -1 } };
    man.RequestSort(7);
    ASSERT_EQ(man.Refresh(0, 1), S_OK);
    const DWORD a = LocalId(u"a.gxf", FALSE);
    const DWORD b = LocalId(u"b.gxf", FALSE);
    // The pairs follow the order of the listing, which is a map sorted by name. The folder "sub"
    // becomes an item but gets no pair.
    const std::vector<ItemChange> added { { a, kItemAdded }, { b, kItemAdded } };
    EXPECT_EQ(TakePosted(man.listWindow), added);
    EXPECT_TRUE(SortsReady(man.listWindow));
    EXPECT_EQ(man.ItemCount(), 4u); // root, two files, one folder

    // Nothing changed: nothing posted, and no sort asked for.
    ASSERT_EQ(man.Refresh(0, 1), S_OK);
    EXPECT_TRUE(TakePosted(man.listWindow).empty());
    EXPECT_FALSE(SortsReady(man.listWindow));

    // A changed stamp, a new file, a file and the folder gone.
    man.listing = { { u"a.gxf", 2 }, { u"c.gxf", 1 } };
    ASSERT_EQ(man.Refresh(0, 1), S_OK);
    const DWORD c = LocalId(u"c.gxf", FALSE);
    // Entries that are still listed come first, in name order, and the removals that Finish finds
    // come after them. The folder that went leaves no pair.
    const std::vector<ItemChange> changed { { a, kItemChanged }, { c, kItemAdded }, { b, kItemRemoved } };
    EXPECT_EQ(TakePosted(man.listWindow), changed);
    CQ7ConnConnMan::ItemPtr item;
    man.GetItem(b, item);
    EXPECT_FALSE(item); // the removed file left the map
    man.GetItem(a, item);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->GetData<CTestRecord>()->stamp, 2);
    CQ7ConnConnMan::ItemPtr root;
    man.GetRootItem(root);
    // The children must follow the map of items: a.gxf and c.gxf are left, while b.gxf and "sub"
    // are gone from the root as well.
    EXPECT_EQ(root->m_children.size(), 2u);
}

TEST(ConnDocFramework, AReportThatCannotBePostedIsFreed)
{
    CIsolatedRuntime runtime;
    CRecordingClass windowClass;
    const auto doc = boost::make_shared<CTestKindDoc>(u"/media/clips/");
    CTestKindMan& man = *doc->GetTypedConnMan();
    // The list window went away after the caller's check: the sanitizer
    // build sees a vector that nobody frees.
    man.listWindow = windowClass.Create();
    // The manager keeps the old handle, which is not null but no longer names a window, so the
    // post itself has to fail.
    DestroyWindow(man.listWindow);
    man.listing = { { u"gone.gxf", 1 } };
    ASSERT_EQ(man.Refresh(0, 1), S_OK);
    EXPECT_EQ(man.lastReport.size(), 1u);
    EXPECT_FALSE(PostItemChanges(man.listWindow, std::make_unique<std::vector<ItemChange>>(1)));
    // Without a window the pointer goes nowhere, not to the thread's queue.
    EXPECT_FALSE(PostItemChanges(nullptr, std::make_unique<std::vector<ItemChange>>(1)));
    MSG msg {};
    // A null window in PeekMessageW also finds messages posted to the thread, which is where a
    // post without a window would end up.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, UM_LISTREFRESH, UM_LISTREFRESH, PM_REMOVE));
}

// One thread keeps changing the folders while this one walks them. A walk must give each folder
// once and come to its end whatever the other thread does, because it runs over the copy made at
// its reset.
TEST(ConnDocFramework, EnumeratorWalksFoldersOfItsCopyWhileAListingChangesThem)
{
    CIsolatedRuntime runtime;
    CRecordingClass windowClass;
    const auto doc = boost::make_shared<CTestKindDoc>(u"/media/clips/");
    CTestKindMan& man = *doc->GetTypedConnMan();
    man.listWindow = windowClass.Create();
    {
        // The block ends before Refresh, which takes the lock for itself.
        const CQ7ConnConnMan::Lock lock = man.LockItems();
        man.listing = { { u"f0", -1 }, { u"f1", -1 }, { u"file.gxf", 1 } };
    }
    ASSERT_EQ(man.Refresh(0, 1), S_OK);

    boost::shared_ptr<CQ7ConnEnumHierarchy> walk;
    man.CreateEnumerator(walk);
    ASSERT_TRUE(walk);
    // Files are skipped; the copy made at the reset is what is walked.
    const DWORD first = walk->Next();
    EXPECT_TRUE(first == LocalId(u"f0", TRUE) || first == LocalId(u"f1", TRUE));

    std::atomic<bool> done { false };
    std::atomic<int> rounds { 0 };
    std::thread listing([&] {
        for (int round = 0; round < 400; ++round) {
            {
                const CQ7ConnConnMan::Lock lock = man.LockItems();
                man.listing.clear();
                for (int n = 0; n < 8; ++n) {
                    // The set shifts with each round: round 0 leaves out f0, f3 and f6, and round
                    // 1 leaves out f2 and f5. So folders are both added and removed while walks
                    // are under way.
                    if ((n + round) % 3 != 0)
                        man.listing[u"f" + std::u16string(1, static_cast<char16_t>(u'0' + n))] = -1;
                    // Files come and go too, so reports are posted.
                    if ((n + round) % 2 != 0)
                        man.listing[u"c" + std::u16string(1, static_cast<char16_t>(u'0' + n)) + u".gxf"] = round;
                }
            }
            man.Refresh(0, 0);
            ++rounds;
        }
        done = true;
    });
    int walks = 0;
    // The other thread may finish before the first test of `done`; the second condition makes sure
    // of at least one walk.
    while (!done || walks == 0) {
        man.CreateEnumerator(walk);
        ASSERT_TRUE(walk);
        std::set<DWORD> seen;
        // Zero ends the walk. An ID that comes twice would mean that the walk had followed the
        // changing items and not its copy.
        for (DWORD id = walk->Next(); id != 0; id = walk->Next()) {
            EXPECT_TRUE(seen.insert(id).second);
            boost::shared_ptr<CQ7ConnEnumHierarchy> below;
            walk->Current(below);
            ASSERT_TRUE(below);
            // The listed folders have no folders below them, so the enumerator for one of them
            // must exist and end at once.
            EXPECT_EQ(below->Next(), 0u);
        }
        ++walks;
        // Reports pile up in the window's queue as the other thread posts them; taking them here
        // keeps the queue short and takes over their vectors.
        while (!TakePosted(man.listWindow).empty()) {
        }
    }
    // Only after the join can no further report arrive, so the last emptying of the queue has to
    // follow it.
    listing.join();
    while (!TakePosted(man.listWindow).empty()) {
    }
    EXPECT_EQ(rounds, 400);
}
