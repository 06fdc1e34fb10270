// The document list controls' shared protocol, on a list class and a
// document of the tests' own whose manager holds the items a test makes:
// batches and single changes, the rebuild with its filter, texts and
// images asked as rows are drawn, the selection's command state, header
// sorting, the class's column layout in the application key, and the
// view style. What a user does goes through SendInput.
#include "serverlink/app/Q7ConnListView.h"

#include "serverlink/app/common/tests/TestServerlinkApp.h"
#include "serverlink/app/tests/ConnDocTestSupport.h"

#include "platform/testing/TempDir.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/tests/TestBitmaps.h"
#include "platform/ui/tests/UserInput.h"
#include "platform/ui/tests/WindowPixels.h"
#include "platform/ui/tests/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The manager, property and list classes take the document type as a template argument before it
// is defined. Bodies that call the document, such as CListTestMan::Add, therefore stand after
// CListTestDoc.
class CListTestDoc;

// A file's record: what the list shows of it.
struct CListTestFile {
    CString name;
    int size { 0 };
    CString kind;
    int image { 0 };
};

// Metadata IDs of the two search fields. GetSearchText compares against kFieldKind alone, so
// another ID, kFieldName included, searches the name.
constexpr int kFieldName = 1;
constexpr int kFieldKind = 2;

// Connecting, refreshing and checking do nothing here, so the item map changes when a test calls
// Add or Remove. Neither tells the list: until the test posts or sends a change, the rows still
// show the earlier state.
class CListTestMan : public CQ7ConnDocItemHelper<CQ7ConnConnMan, CListTestDoc> {
public:
    using CQ7ConnDocItemHelper::CQ7ConnDocItemHelper;

    HRESULT Connect() override { return S_OK; }
    HRESULT Disconnect(int) override { return S_OK; }
    HRESULT Refresh(DWORD, int) override { return S_OK; }
    BOOL Check() override { return TRUE; }
    void CreateEnumerator(boost::shared_ptr<CQ7ConnEnumHierarchy>& out) override { out.reset(); }

    // A file item in the item map; its path ID.
    DWORD Add(LPCWSTR name, int size, LPCWSTR kind = u"GXF", int image = 0);
    // Takes the item out of the map under the lock; an unknown ID is ignored. The list's row stays
    // until a removal or a rebuild reaches it, which is the order the batch test needs: gone from
    // the manager first, then from the list.
    void Remove(DWORD id)
    {
        const Lock lock = LockItems();
        m_items.erase(id);
    }
    // The record itself, so that a test can edit it in place. An ID that is not in the map throws
    // from at(). The lock ends on return, so the reference must not be kept past a Remove of the
    // same ID.
    CListTestFile& File(DWORD id)
    {
        const Lock lock = LockItems();
        return *m_items.at(id)->GetData<CListTestFile>();
    }
};

// Properties that are valid with a fixed root path and touch no registry key, so the values the
// layout tests compare are not mixed with any of the document's own.
class CListTestProp : public CQ7ConnDocItemHelper<CQ7ConnProp, CListTestDoc> {
public:
    using CQ7ConnDocItemHelper::CQ7ConnDocItemHelper;
    HRESULT Save(HKEY) override { return S_OK; }
    HRESULT Load(HKEY) override { return S_OK; }
    void GetRootPath(CString& out) const override { out = u"/media/clips/"; }
    BOOL IsValid() const override { return TRUE; }
};

// What the list asked of its class, and the redrawing it switched.
struct CListTestLog {
    // Kept in the order asked, repeats included, so that a test can check that a text was asked
    // exactly once.
    std::vector<std::pair<DWORD, int>> texts; // (path ID, column)
    std::vector<DWORD> images;
    // The wParam of each WM_SETREDRAW: FALSE where redrawing went off, TRUE where it came back.
    std::vector<BOOL> redraw;
    int fieldsFilled { 0 };
};

// The list under test. Its overrides answer from the CListTestFile record of an item and write
// what was asked into the shared log; filtering, sorting, selection and layout are left to
// CQ7ConnListView.
class CListTestList : public CQ7ConnDocItemHelper<CQ7ConnListView, CListTestDoc> {
public:
    // Hands the base the class-wide layout and search fields. They are function statics, and SetUp
    // assigns new values into them instead of replacing them, so references to them stay good from
    // test to test.
    explicit CListTestList(CListTestDoc* doc) : CQ7ConnDocItemHelper(doc, State(), Fields()) { }

    // The class's own: one layout and one list of search fields for all
    // its instances.
    static CListColumnState& State()
    {
        static CListColumnState state(kListLayoutLocal);
        return state;
    }
    static std::vector<SearchField>& Fields()
    {
        static std::vector<SearchField> fields;
        return fields;
    }
    // Static because the const overrides below write to it, and because tests read it without a
    // list at hand. It gathers from all instances of the class, so a test clears the part it
    // measures just before the step in question.
    static CListTestLog& Log()
    {
        static CListTestLog log;
        return log;
    }
    // Alpha, red, green, blue from the high byte down: opaque red, green and blue. The position is
    // the image number, so a file with image 2 draws blue, which the paint test reads back as
    // RGB(0, 0, 255).
    static constexpr std::uint32_t kColours[] = { 0xFFFF0000, 0xFF00FF00, 0xFF0000FF };

    using CQ7ConnListView::ColumnState;
    using CQ7ConnListView::FindRow;

protected:
    // The numbers are percentages of the usable width and add up to 100. The layout tests work out
    // their expected widths from the same 50, 30 and 20, so both must change together.
    std::vector<CListColumn> Columns() const override
    {
        return { { u"Name", 50, LVCFMT_LEFT }, { u"Size", 30, LVCFMT_RIGHT }, { u"Kind", 20, LVCFMT_LEFT } };
    }
    void FillSearchFields(std::vector<SearchField>& fields) override
    {
        // Counted because the fields belong to the class: a second instance must find them filled
        // and not ask again.
        ++Log().fieldsFilled;
        fields = { { kFieldName, u"Name" }, { kFieldKind, u"Kind" } };
    }
    void CreateImageLists() override
    {
        m_images.Create(16, 16, ILC_COLOR32, 0, 3);
        // ImageList_Add copies the pixels, so each bitmap can be deleted at once. The order of
        // adding fixes the image numbers 0, 1 and 2.
        for (const std::uint32_t colour : kColours) {
            const HBITMAP bitmap = SolidBitmap(16, 16, colour);
            ImageList_Add(m_images.GetSafeHandle(), bitmap, nullptr);
            DeleteObject(bitmap);
        }
        SetImageList(&m_images, LVSIL_SMALL);
        // Without this style the header does not let the user drag a column to another place, and
        // the drag test would find the order unchanged.
        SetExtendedStyle(LVS_EX_HEADERDRAGDROP);
    }
    CString GetSearchText(const CQ7ConnManItem& item, int metadataId) const override
    {
        const auto* file = item.GetData<CListTestFile>();
        return metadataId == kFieldKind ? file->kind : file->name;
    }
    CString GetColumnText(const CQ7ConnManItem& item, int column) const override
    {
        // Logged before the text is made, so every request counts, whether it comes from painting
        // or from GetItemText.
        Log().texts.emplace_back(item.m_dwId, column);
        const auto* file = item.GetData<CListTestFile>();
        if (column == 1) {
            // The digits are plain ASCII, so widening each char to one UTF-16 unit gives the right
            // text: 10 becomes u"10".
            const std::string size = std::to_string(file->size);
            return CString(std::u16string(size.begin(), size.end()).c_str());
        }
        return column == 2 ? file->kind : file->name;
    }
    int GetItemImage(const CQ7ConnManItem& item) const override
    {
        Log().images.push_back(item.m_dwId);
        return item.GetData<CListTestFile>()->image;
    }
    // Gives the ascending order; turning it round for a descending sort is left to the caller.
    // Sizes compare as numbers, so 5 comes before 100, where their texts would sort the other way.
    // Comparing instead of subtracting also avoids overflow.
    int CompareItems(const CQ7ConnManItem& a, const CQ7ConnManItem& b, int column) const override
    {
        const auto* x = a.GetData<CListTestFile>();
        const auto* y = b.GetData<CListTestFile>();
        if (column == 1)
            return x->size < y->size ? -1 : x->size > y->size ? 1 : 0;
        return (column == 2 ? x->kind : x->name).Compare(column == 2 ? y->kind : y->name);
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Noted and then passed on, so the control still switches its redrawing as it would
        // without the log.
        if (message == WM_SETREDRAW)
            Log().redraw.push_back(static_cast<BOOL>(wParam));
        return CQ7ConnListView::WindowProc(message, wParam, lParam);
    }

private:
    CImageList m_images;
};

class CListTestDoc : public CQ7ConnDocHelper<CListTestMan, CListTestList, CListTestProp> {
public:
    CListTestDoc() : CQ7ConnDocHelper(kConnDocLocal, kLocalDocName)
    {
        // The parts get a plain pointer to the document, as no shared pointer to it exists yet
        // while its constructor runs.
        AttachParts(boost::make_shared<CListTestMan>(this), boost::make_shared<CListTestList>(this),
            boost::make_shared<CListTestProp>(this));
    }
    HRESULT ProcessSelection() override { return S_OK; }
};

// Derives the ID and the virtual path from the same name through the document, then stores the
// item under that ID; an entry already there would be replaced. The lock covers the whole of it.
// The new item has no row until the list hears of it.
DWORD CListTestMan::Add(LPCWSTR name, int size, LPCWSTR kind, int image)
{
    const Lock lock = LockItems();
    const DWORD id = GetDocument()->GetPathId(name, FALSE);
    CString path;
    GetDocument()->MakeVirtualPath(path, name, FALSE);
    m_items[id] = ItemPtr(new CQ7ConnManItem(kConnItemFile, path, id,
        boost::make_shared<CListTestFile>(CListTestFile { name, size, kind, image })));
    return id;
}

CString Name(int i)
{
    // The padding keeps text order and number order alike for 0 to 99: 3 gives clip03.gxf and 12
    // gives clip12.gxf, where clip3 would sort after clip12.
    const std::string number = (i < 10 ? "clip0" : "clip") + std::to_string(i) + ".gxf";
    return CString(std::u16string(number.begin(), number.end()).c_str());
}

// Gives each test its own registry store, a recording main window and a visible parent for the
// lists. Tests drive a list by messages or simulated input, then read its rows, the log, the
// stored values and what the main window heard.
class ConnListViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the application key is opened, so that the key lives in the test's own folder
        // and not in the user's registry store.
        setenv("SUITE_USER_REGISTRY", m_dir.Narrow("user.db").c_str(), 1);
        m_app.SetRegistryKey(u"Orvane");
        m_key = m_app.GetAppRegistryKey();
        ASSERT_NE(m_key, nullptr);
        // These statics outlive a test. Without the reset, a layout already marked as loaded would
        // keep the next test's first list from reading the key, and search fields already filled
        // would spoil the count.
        CListTestList::State() = CListColumnState(kListLayoutLocal);
        CListTestList::Fields().clear();
        CListTestList::Log() = CListTestLog();
        RegisterControlClasses();
        main = windows.Create(u"Main", WS_OVERLAPPED);
        // The main window the list reports to. It must be known to the services before a list
        // exists, and it belongs to the recording class so that MainHeard can read what arrived.
        services.mainWindow = main;
        parentWindow = windows.Create(u"Parent", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT { 40, 40, 560, 400 });
        parent.SubclassWindow(parentWindow);
        // Simulated key presses go to the foreground window's thread, so the parent has to be in
        // front before a test holds Ctrl.
        SetForegroundWindow(parentWindow);
        user::Pump();
    }
    void TearDown() override
    {
        // The documents go first, while the parent window of their lists still stands.
        docs.clear();
        parent.DestroyWindow();
        // Drops the temporary CWnd objects that CWnd::FromHandle makes, as the arrow check does
        // for the header.
        CWnd::DeleteTempMap();
        user::Pump();
        RegCloseKey(m_key);
    }

    // A document whose list control's window stands in the parent.
    CListTestDoc& MakeDoc(BOOL show = TRUE)
    {
        // Each document lives on the heap behind a shared pointer, so a reference returned earlier
        // stays good when a further document makes the vector grow.
        docs.push_back(boost::make_shared<CListTestDoc>());
        EXPECT_EQ(docs.back()->CreateListCtrl(parentWindow, show), S_OK);
        user::Pump();
        return *docs.back();
    }
    static CListTestList& List(CListTestDoc& doc) { return *doc.GetTypedListCtrl(); }
    static CListTestMan& Man(CListTestDoc& doc) { return *doc.GetTypedConnMan(); }
    // Files clip00.gxf ... of sizes 0 ..., their IDs.
    static std::vector<DWORD> AddFiles(CListTestDoc& doc, int count)
    {
        // Fills the manager only. Tests bring the files into the list with a rebuild or with
        // single changes.
        std::vector<DWORD> ids;
        for (int i = 0; i < count; ++i)
            ids.push_back(Man(doc).Add(Name(i), i));
        return ids;
    }

    // Changes the settings and nothing else. Rows already shown stay until the next
    // UM_LISTUPDATEITEM applies the new filter.
    void SetFilter(LPCWSTR text, int field = kFieldName)
    {
        SetSettingText(services.settings.FilterText, text);
        services.settings.Search.MetadataID = static_cast<DWORD>(field);
    }
    std::vector<DWORD> Rows(CListCtrl& list)
    {
        // Path IDs from the top row to the bottom one, read from the item data, so that an order
        // can be checked without asking for any text.
        std::vector<DWORD> rows;
        for (int i = 0; i < list.GetItemCount(); ++i)
            rows.push_back(static_cast<DWORD>(list.GetItemData(i)));
        return rows;
    }
    std::set<int> Selected(CListCtrl& list)
    {
        std::set<int> rows;
        // The search begins after the given row, so -1 starts it at row 0 and each hit is the
        // start of the next step; -1 comes back when no selected row is left.
        for (int i = list.GetNextItem(-1, LVNI_SELECTED); i != -1; i = list.GetNextItem(i, LVNI_SELECTED))
            rows.insert(i);
        return rows;
    }
    // The messages the main window got.
    std::vector<UINT> MainHeard()
    {
        // Reading also empties the record, so a test calls this and drops the result to forget
        // earlier messages before the step it checks.
        std::vector<UINT> heard;
        for (const auto& [hwnd, message] : windows.TakeOnly({ UM_TASKSTATECHANGED, UM_LOCALITEMOPEN }))
            if (hwnd == main)
                heard.push_back(message);
        return heard;
    }
    // UpdateWindow paints before it returns, so the log and the pixels are up to date for the next
    // check.
    void Draw(CWnd& wnd)
    {
        wnd.Invalidate();
        wnd.UpdateWindow();
        user::Pump();
    }
    POINT RowPoint(CListCtrl& list, int row)
    {
        RECT r {};
        // The label's rectangle, not the whole row's, so the click lands on the item and not on
        // empty space beside it.
        EXPECT_TRUE(list.GetItemRect(row, &r, LVIR_LABEL));
        return user::OnScreen(list.m_hWnd, user::Centre(r));
    }
    RECT HeaderItem(CListCtrl& list, int index)
    {
        RECT r {};
        EXPECT_TRUE(list.GetHeaderCtrl()->GetItemRect(index, &r));
        return r;
    }
    void Click(POINT screen, std::vector<WORD> held = {})
    {
        for (const WORD vk : held)
            Key(vk, true);
        // The clock moves on by 1000 ms for each click, well past the usual double-click time of
        // 500 ms, so two calls in a row stay two single clicks. Held keys go down before the click
        // and come up after it.
        user::Click(screen, m_time += 1000);
        for (const WORD vk : held)
            Key(vk, false);
        user::Pump();
    }
    void DoubleClick(POINT screen)
    {
        // With m_time at 2000 the presses carry 3000 and 3010, close enough to count as a double
        // click. The extra 10 is not added to m_time, so the next click comes at 4000, still 990
        // ms later.
        user::Click(screen, m_time += 1000);
        user::Click(screen, m_time + 10);
        user::Pump();
    }
    void Key(WORD vk, bool down)
    {
        INPUT in;
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
        user::Send(in);
    }
    void Drag(HWND hwnd, POINT from, POINT to)
    {
        user::MoveTo(user::OnScreen(hwnd, from));
        user::Button(MOUSEEVENTF_LEFTDOWN, m_time += 1000);
        user::Pump();
        // Four moves with the queue emptied after each, so the header can follow the drag as it
        // goes. Multiplying before dividing makes the last step land exactly on the target: from
        // 10 to 50 the steps are 20, 30, 40 and 50.
        for (int step = 1; step <= 4; ++step) {
            user::MoveTo(user::OnScreen(hwnd, POINT { from.x + (to.x - from.x) * step / 4, from.y + (to.y - from.y) * step / 4 }));
            user::Pump();
        }
        user::Button(MOUSEEVENTF_LEFTUP, m_time);
        user::Pump();
    }
    // A value as stored: its type and bytes; REG_NONE when missing.
    std::pair<DWORD, std::vector<BYTE>> Stored(LPCWSTR name)
    {
        // The global helper must be named with its scope, as this member hides it.
        return ::Stored(m_key, name);
    }
    void Store(LPCWSTR name, DWORD type, const void* data, DWORD bytes)
    {
        ASSERT_EQ(RegSetValueExW(m_key, name, 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
    }
    // Writes the integers as 4 bytes each, one after another. The type can be given separately, so
    // that a test can store the right bytes under a type the list must refuse.
    void StoreInts(LPCWSTR name, std::vector<std::int32_t> values, DWORD type = REG_BINARY)
    {
        Store(name, type, values.data(), static_cast<DWORD>(values.size() * 4));
    }
    void StoreDword(LPCWSTR name, DWORD value) { Store(name, REG_DWORD, &value, 4); }
    // The same byte form as StoreInts writes, for comparing with what a list has stored.
    static std::vector<BYTE> Bytes(std::vector<std::int32_t> values)
    {
        std::vector<BYTE> out(values.size() * 4);
        std::memcpy(out.data(), values.data(), out.size());
        return out;
    }

    // Declared first and so destroyed last: the folder with the registry file outlives the other
    // members.
    CTempDir m_dir;
    CWinApp m_app { u"Serverlink" };
    HKEY m_key { nullptr };
    CTestServerlinkApp services;
    CRecordingClass windows;
    HWND main { nullptr };
    HWND parentWindow { nullptr };
    CWnd parent;
    std::vector<boost::shared_ptr<CListTestDoc>> docs;
    // The time stamped on simulated mouse input. It only goes up, which keeps separate clicks
    // apart.
    DWORD m_time { 0 };
};

// A batch's pairs in order, as single changes would be; redrawing is off
// around a batch of more than five and left alone around one of five.
TEST_F(ConnListViewTest, BatchesApplyTheirPairsInOrderWithRedrawingOffAboveFive)
{
    CListTestDoc& doc = MakeDoc();
    CListTestList& list = List(doc);
    const std::vector<DWORD> ids = AddFiles(doc, 8);
    // Forgets any switching done while the list was created, so that the log holds the batches'
    // alone.
    CListTestList::Log().redraw.clear();
    auto post = [&](std::vector<ItemChange> pairs) {
        ASSERT_TRUE(PostItemChanges(list.m_hWnd, std::make_unique<std::vector<ItemChange>>(std::move(pairs))));
        user::Pump();
    };
    // Five pairs, the largest batch that leaves redrawing alone. They are out of ID and name order
    // on purpose: the rows must follow the pairs, which shows that nothing is sorted on the way
    // in.
    post({ { ids[4], kItemAdded }, { ids[1], kItemAdded }, { ids[3], kItemAdded }, { ids[0], kItemAdded }, { ids[2], kItemAdded } });
    EXPECT_EQ(Rows(list), (std::vector<DWORD> { ids[4], ids[1], ids[3], ids[0], ids[2] }));
    EXPECT_TRUE(CListTestList::Log().redraw.empty());

    // Six: two removed (gone from the manager first), three added, and a
    // change of a row that stays.
    Man(doc).Remove(ids[1]);
    Man(doc).Remove(ids[0]);
    // Starting from 4, 1, 3, 0, 2: without 1 and with 7 added the rows are 4, 3, 0, 2, 7; without
    // 0 and with 5 added 4, 3, 2, 7, 5; the change of 4 moves nothing, and 6 goes to the end.
    post({ { ids[1], kItemRemoved }, { ids[7], kItemAdded }, { ids[0], kItemRemoved }, { ids[5], kItemAdded },
        { ids[4], kItemChanged }, { ids[6], kItemAdded } });
    EXPECT_EQ(Rows(list), (std::vector<DWORD> { ids[4], ids[3], ids[2], ids[7], ids[5], ids[6] }));
    // One switch off and one on for the whole batch, not a pair for each change.
    EXPECT_EQ(CListTestList::Log().redraw, (std::vector<BOOL> { FALSE, TRUE }));
}

// A window destroyed with batches still queued frees them (the sanitizer
// build finds a leak otherwise); a later post fails and the poster frees.
TEST_F(ConnListViewTest, BatchesQueuedForADestroyedWindowAreFreed)
{
    CListTestDoc& doc = MakeDoc();
    const HWND hwnd = List(doc).m_hWnd;
    const DWORD id = Man(doc).Add(Name(1), 1);
    // The queue is not pumped here, so all three batches are still waiting when the window goes.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(PostItemChanges(hwnd, std::make_unique<std::vector<ItemChange>>(7, ItemChange { id, kItemAdded })));
    List(doc).DestroyWindow();
    EXPECT_FALSE(IsWindow(hwnd));
    MSG msg {};
    // A null window looks at all windows of this thread, so no batch message is left behind for
    // the dead handle either.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, UM_LISTREFRESH, UM_LISTREFRESH, PM_NOREMOVE));
    // The handle no longer names a window, so the post fails, and the vector must be freed on the
    // sending side.
    EXPECT_FALSE(PostItemChanges(hwnd, std::make_unique<std::vector<ItemChange>>(1, ItemChange { id, kItemAdded })));
    user::Pump();
}

TEST_F(ConnListViewTest, RebuildInsertsWhatPassesTheFilterAndDeletesWhatNoLongerDoes)
{
    CListTestDoc& doc = MakeDoc();
    CListTestList& list = List(doc);
    const DWORD a = Man(doc).Add(u"Interview_A.gxf", 10, u"GXF", 1);
    const DWORD b = Man(doc).Add(u"interview_b.mxf", 20, u"MXF", 2);
    const DWORD c = Man(doc).Add(u"Sunset.gxf", 30, u"GXF", 0);
    // Upper case on purpose: both Interview_A and interview_b must pass, so case does not count.
    // The path ID 0 in the message below means the whole list and not one item.
    SetFilter(u"INTERVIEW");
    list.SendMessage(UM_LISTUPDATEITEM, 0, kItemChanged);
    std::vector<DWORD> rows = Rows(list);
    // Compared as sets, as the order of the rows after a rebuild is not what is tested here.
    EXPECT_EQ(std::set<DWORD>(rows.begin(), rows.end()), (std::set<DWORD> { a, b }));
    // The rows hold no text: it is asked as shown or read.
    CListTestList::Log().texts.clear();
    const int rowA = list.FindRow(a);
    EXPECT_EQ(list.GetItemText(rowA, 0), CString(u"Interview_A.gxf"));
    EXPECT_EQ(list.GetItemText(rowA, 1), CString(u"10"));
    // One request for each read, in order, which shows that the rebuild kept no text of its own.
    EXPECT_EQ(CListTestList::Log().texts, (std::vector<std::pair<DWORD, int>> { { a, 0 }, { a, 1 } }));
    LVITEMW item;
    item.mask = LVIF_IMAGE;
    item.iItem = list.FindRow(b);
    ASSERT_TRUE(list.GetItem(&item));
    EXPECT_EQ(item.iImage, 2);

    // By another field.
    SetFilter(u"gxf", kFieldKind);
    list.SendMessage(UM_LISTUPDATEITEM, 0, kItemChanged);
    rows = Rows(list);
    EXPECT_EQ(std::set<DWORD>(rows.begin(), rows.end()), (std::set<DWORD> { a, c }));

    // Reason 7 keeps the rows there are (a selected row stays selected);
    // a row whose item went or no longer passes goes.
    list.SetItemState(list.FindRow(a), LVIS_SELECTED, LVIS_SELECTED);
    Man(doc).Remove(c);
    // Searches the names again. "view" is in both interview names, so the rebuild must keep the
    // row of a, bring back b, which the kind filter had left out, and drop c, whose item is gone.
    SetFilter(u"view");
    list.SendMessage(UM_LISTUPDATEITEM, 0, kFilterTextChanged);
    rows = Rows(list);
    EXPECT_EQ(std::set<DWORD>(rows.begin(), rows.end()), (std::set<DWORD> { a, b }));
    EXPECT_EQ(list.GetItemState(list.FindRow(a), LVIS_SELECTED), LVIS_SELECTED);
    // Any other reason starts from no rows.
    list.SendMessage(UM_LISTUPDATEITEM, 0, kItemChanged);
    EXPECT_EQ(list.GetItemState(list.FindRow(a), LVIS_SELECTED), 0U);
    // An empty filter lets everything pass, so b's row can go for one reason only: its item is no
    // longer in the manager.
    SetFilter(u"");
    Man(doc).Remove(b);
    list.SendMessage(UM_LISTUPDATEITEM, 0, kFilterTextChanged);
    EXPECT_EQ(Rows(list), (std::vector<DWORD> { a }));
}

TEST_F(ConnListViewTest, SingleItemsAreInsertedDeletedAndRepaintedOnlyWhenShown)
{
    CListTestDoc& doc = MakeDoc();
    CListTestList& list = List(doc);
    const std::vector<DWORD> ids = AddFiles(doc, 60);
    list.SendMessage(UM_LISTUPDATEITEM, 0, kItemChanged);
    ASSERT_EQ(list.GetItemCount(), 60);

    SetFilter(u"clip");
    const DWORD added = Man(doc).Add(u"clip_new.gxf", 1);
    const DWORD hidden = Man(doc).Add(u"other.gxf", 1);
    EXPECT_EQ(list.SendMessage(UM_LISTUPDATEITEM, added, kItemAdded), 0);
    // The answer is 0 even though the filter keeps the item out: being hidden is not a failure.
    EXPECT_EQ(list.SendMessage(UM_LISTUPDATEITEM, hidden, kItemAdded), 0);
    EXPECT_NE(list.FindRow(added), -1);
    EXPECT_EQ(list.FindRow(hidden), -1);
    Man(doc).Remove(ids[3]);
    list.SendMessage(UM_LISTUPDATEITEM, ids[3], kItemRemoved);
    EXPECT_EQ(list.FindRow(ids[3]), -1);
    // Sixty rows, one added, one removed and one never shown: still 60.
    EXPECT_EQ(list.GetItemCount(), 60);

    // A change repaints its row at once while it is shown, else nothing.
    Draw(list);
    const int top = list.GetTopIndex();
    const int page = list.GetCountPerPage();
    // Makes sure that row 55 lies well below the view; otherwise the check that an unseen row is
    // not painted would prove nothing.
    ASSERT_LT(top + page + 1, 50);
    const DWORD shown = static_cast<DWORD>(list.GetItemData(top + 1));
    const DWORD below = static_cast<DWORD>(list.GetItemData(55));
    CListTestList::Log().texts.clear();
    CListTestList::Log().images.clear();
    list.SendMessage(UM_LISTUPDATEITEM, below, kItemChanged);
    EXPECT_TRUE(CListTestList::Log().texts.empty());
    // No pumping follows, so the requests found in the log were made while this message was being
    // handled.
    list.SendMessage(UM_LISTUPDATEITEM, shown, kItemChanged);
    std::set<DWORD> asked;
    for (const auto& [id, column] : CListTestList::Log().texts)
        asked.insert(id);
    EXPECT_EQ(asked, (std::set<DWORD> { shown }));
    // A vector and not a set: the image must have been asked exactly once, so the row was painted
    // once.
    EXPECT_EQ(CListTestList::Log().images, (std::vector<DWORD> { shown }));

    // Without a manager nothing changes and the answer is -1.
    CListTestList stray(nullptr);
    ASSERT_EQ(stray.CreateInParent(parentWindow, FALSE), S_OK);
    EXPECT_EQ(stray.SendMessage(UM_LISTUPDATEITEM, 0, kItemChanged), -1);
    EXPECT_EQ(stray.GetItemCount(), 0);
}

// A row's image is asked at every paint of it, only for rows in view.
TEST_F(ConnListViewTest, ImagesAreAskedAtEachPaintOfTheRowsInView)
{
    CListTestDoc& doc = MakeDoc();
    CListTestList& list = List(doc);
    AddFiles(doc, 80);
    list.SendMessage(UM_LISTUPDATEITEM, 0, kItemChanged);
    CListTestList::Log().images.clear();
    Draw(list);
    const int top = list.GetTopIndex();
    const int page = list.GetCountPerPage();
    ASSERT_FALSE(CListTestList::Log().images.empty());
    for (const DWORD id : CListTestList::Log().images) {
        const int row = list.FindRow(id);
        EXPECT_GE(row, top);
        // The count per page covers whole rows, so one more row, partly visible at the bottom, may
        // be painted as well.
        EXPECT_LE(row, top + page);
    }
    auto iconColour = [&](int row) {
        RECT icon {};
        EXPECT_TRUE(list.GetItemRect(row, &icon, LVIR_ICON));
        // Reads the middle of the icon, where the solid test bitmaps give one plain colour.
        CWindowPixels pixels(list.m_hWnd, PW_CLIENTONLY);
        return pixels.At((icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2);
    };
    EXPECT_EQ(iconColour(2), RGB(255, 0, 0));
    const DWORD id = static_cast<DWORD>(list.GetItemData(2));
    // Editing the record repaints nothing by itself. The change message below makes the row ask
    // again, and row 1 beside it must stay red.
    Man(doc).File(id).image = 2;
    list.SendMessage(UM_LISTUPDATEITEM, id, kItemChanged);
    EXPECT_EQ(iconColour(2), RGB(0, 0, 255));
    EXPECT_EQ(iconColour(1), RGB(255, 0, 0));
}

TEST_F(ConnListViewTest, TheSelectionSetsCanTransferOnceDoubleClicksOpenAndAllCanBeSelected)
{
    CListTestDoc& doc = MakeDoc();
    CListTestList& list = List(doc);
    AddFiles(doc, 5);
    list.SendMessage(UM_LISTUPDATEITEM, 0, kItemChanged);
    user::Pump();
    MainHeard();
    ASSERT_EQ(services.settings.CommandStates.CanTransfer, 0U);

    Click(RowPoint(list, 1));
    EXPECT_EQ(services.settings.CommandStates.CanTransfer, 1U);
    // The state went from 0 to 1, so the main window hears of it once. Adding a second row with
    // Ctrl leaves the state at 1, and no message may follow.
    EXPECT_EQ(MainHeard(), (std::vector<UINT> { UM_TASKSTATECHANGED }));
    Click(RowPoint(list, 3), { VK_CONTROL });
    EXPECT_EQ(Selected(list), (std::set<int> { 1, 3 }));
    EXPECT_TRUE(MainHeard().empty());

    DoubleClick(RowPoint(list, 2));
    const std::vector<UINT> heard = MainHeard();
    // Counted instead of comparing the whole list, since the double click may send other messages
    // too.
    EXPECT_EQ(std::count(heard.begin(), heard.end(), UM_LOCALITEMOPEN), 1);
    // Empty space opens nothing.
    RECT client {};
    list.GetClientRect(&client);
    // Five rows leave the bottom right corner empty. Clicking there also clears the selection,
    // which takes CanTransfer back to 0.
    DoubleClick(user::OnScreen(list.m_hWnd, POINT { client.right - 10, client.bottom - 10 }));
    const std::vector<UINT> empty = MainHeard();
    EXPECT_EQ(std::count(empty.begin(), empty.end(), UM_LOCALITEMOPEN), 0);
    EXPECT_EQ(services.settings.CommandStates.CanTransfer, 0U);

    list.SendMessage(UM_LISTSELECTALL);
    EXPECT_EQ(Selected(list), (std::set<int> { 0, 1, 2, 3, 4 }));
    EXPECT_EQ(services.settings.CommandStates.CanTransfer, 1U);

    // Shown again, the list tells the main window in any case.
    list.ShowWindow(SW_HIDE);
    user::Pump();
    // Forgets what hiding may have sent, so that the one message expected below comes from showing
    // the list. The state is 1 before and after, so it is not a change of state that causes it.
    MainHeard();
    list.ShowWindow(SW_SHOW);
    user::Pump();
    EXPECT_EQ(MainHeard(), (std::vector<UINT> { UM_TASKSTATECHANGED }));
    EXPECT_EQ(services.settings.CommandStates.CanTransfer, 1U);
}

TEST_F(ConnListViewTest, AHeaderClickSortsAscendingThenDescendingWithTheArrowOnItsColumn)
{
    CListTestDoc& doc = MakeDoc();
    CListTestList& list = List(doc);
    // Names and sizes run in different orders, so sorting by the wrong column would show in the
    // rows.
    const DWORD big = Man(doc).Add(u"a.gxf", 300);
    const DWORD small = Man(doc).Add(u"b.gxf", 100);
    const DWORD middle = Man(doc).Add(u"c.gxf", 200);
    list.SendMessage(UM_LISTUPDATEITEM, 0, kItemChanged);
    const HWND header = list.GetHeaderCtrl()->m_hWnd;
    auto format = [&](int column) {
        HDITEMW item;
        item.mask = HDI_FORMAT;
        EXPECT_TRUE(list.GetHeaderCtrl()->GetItem(column, &item));
        // The image and bitmap flags are in the mask too, so a match with HDF_SORTUP alone shows
        // that the arrow is not made from either of them.
        return item.fmt & (HDF_SORTUP | HDF_SORTDOWN | HDF_IMAGE | HDF_BITMAP);
    };
    // The arrow's shadow inside an item, away from its raised edges.
    auto arrowInk = [&](int column) {
        Draw(*CWnd::FromHandle(header));
        CWindowPixels pixels(header, PW_CLIENTONLY);
        RECT r = HeaderItem(list, column);
        // Negative amounts shrink the rectangle by 3 pixels on each side, which leaves out the
        // item's edges, drawn in the same shadow colour.
        InflateRect(&r, -3, -3);
        return pixels.Count(r, GetSysColor(COLOR_BTNSHADOW));
    };
    // A click turns over the direction kept for its column. Column 1 starts at FALSE, so its first
    // click makes it ascending: 100, 200, 300.
    Click(user::OnScreen(header, user::Centre(HeaderItem(list, 1))));
    EXPECT_EQ(Rows(list), (std::vector<DWORD> { small, middle, big }));
    EXPECT_EQ(format(1), HDF_SORTUP);
    EXPECT_EQ(format(0), 0);
    EXPECT_EQ(format(2), 0);
    EXPECT_GT(arrowInk(1), 0);
    EXPECT_EQ(arrowInk(0), 0);
    EXPECT_EQ(list.ColumnState().sortColumn, 1);
    EXPECT_TRUE(list.ColumnState().ascending);

    Click(user::OnScreen(header, user::Centre(HeaderItem(list, 1))));
    EXPECT_EQ(Rows(list), (std::vector<DWORD> { big, middle, small }));
    EXPECT_EQ(format(1), HDF_SORTDOWN);
    EXPECT_FALSE(list.ColumnState().ascending);
    // The first sort column's direction starts as the first sort's
    // (ascending), so its first click descends; the arrow moves to it.
    Click(user::OnScreen(header, user::Centre(HeaderItem(list, 0))));
    // Column 0 goes from TRUE to FALSE, so the names run c, b, a, which are the files of sizes
    // 200, 100 and 300.
    EXPECT_EQ(Rows(list), (std::vector<DWORD> { middle, small, big }));
    EXPECT_EQ(format(0), HDF_SORTDOWN);
    EXPECT_EQ(format(1), 0);
    EXPECT_GT(arrowInk(0), 0);
    EXPECT_EQ(arrowInk(1), 0);
    // A later item is sorted in on UM_LISTITEMSREADY.
    const DWORD first = Man(doc).Add(u"z.gxf", 5);
    // A single addition goes to the end whatever the sort. Sorting waits for the message below,
    // which brings z to the front, as the names are descending.
    list.SendMessage(UM_LISTUPDATEITEM, first, kItemAdded);
    EXPECT_EQ(Rows(list).back(), first);
    list.SendMessage(UM_LISTITEMSREADY);
    EXPECT_EQ(Rows(list).front(), first);
}

TEST_F(ConnListViewTest, HeaderDragsResizesAndDividerDoubleClicksReachTheColumnState)
{
    CListTestDoc& doc = MakeDoc();
    CListTestList& list = List(doc);
    Man(doc).Add(u"a_rather_long_clip_name_for_the_column.gxf", 1);
    list.SendMessage(UM_LISTUPDATEITEM, 0, kItemChanged);
    const HWND header = list.GetHeaderCtrl()->m_hWnd;
    const CListColumnState& state = list.ColumnState();

    Drag(header, user::Centre(HeaderItem(list, 0)), user::Centre(HeaderItem(list, 2)));
    // Column numbers from left to right: column 0 was dropped on the last place, and the other two
    // moved up.
    EXPECT_EQ(state.order, (std::vector<int> { 1, 2, 0 }));

    const RECT size = HeaderItem(list, 1);
    const int before = list.GetColumnWidth(1);
    const LONG middle = (size.top + size.bottom) / 2;
    // One pixel inside the right edge takes hold of the divider instead of the item. From right -
    // 1 to right + 29 is a move of 30, the growth checked below.
    Drag(header, POINT { size.right - 1, middle }, POINT { size.right + 29, middle });
    EXPECT_EQ(list.GetColumnWidth(1), before + 30);
    EXPECT_EQ(state.widths[1], before + 30);

    const RECT name = HeaderItem(list, 0);
    // Made narrow first, so that a wide column afterwards can only come from the double click. The
    // divider's place is read again below because this moves it.
    list.SetColumnWidth(0, 20);
    user::Pump();
    const POINT divider = user::OnScreen(header, POINT { HeaderItem(list, 0).right - 1, middle });
    DoubleClick(divider);
    EXPECT_GT(list.GetColumnWidth(0), 150); // the long name whole
    EXPECT_NE(list.GetColumnWidth(0), name.right - name.left);
    EXPECT_EQ(state.widths[0], list.GetColumnWidth(0));
}

TEST_F(ConnListViewTest, DefaultLayoutIsPercentagesOfTheWidthLessTheScrollBar)
{
    CListTestDoc& doc = MakeDoc();
    CListTestList& list = List(doc);
    RECT client {};
    list.GetClientRect(&client);
    // Each share is rounded down on its own. With room for 503 pixels the widths are 251, 150 and
    // 100, together 501, and the last two pixels stay unused.
    const int room = static_cast<int>(client.right) - GetSystemMetrics(SM_CXVSCROLL);
    const std::vector<int> widths { 50 * room / 100, 30 * room / 100, 20 * room / 100 };
    EXPECT_EQ(list.ColumnState().widths, widths);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list.GetColumnWidth(i), widths[static_cast<size_t>(i)]);
    EXPECT_EQ(list.ColumnState().order, (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ(list.ColumnState().sortColumn, 0);
    // Set even though nothing was stored: it says that the class has its layout, not where it came
    // from.
    EXPECT_TRUE(list.ColumnState().loaded);
    EXPECT_EQ(list.GetViewStyle(), LVS_REPORT);
    EXPECT_EQ(list.GetDlgCtrlID(), 2000);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(list.m_hWnd, GWL_STYLE)), kConnListStyle);
    // The class's search fields, once, and the document hands them out.
    MakeDoc();
    // Still 1 after the second document, whose list found the fields already filled.
    EXPECT_EQ(CListTestList::Log().fieldsFilled, 1);
    ASSERT_EQ(doc.GetSearchFields().size(), 2U);
    EXPECT_EQ(doc.GetSearchFields()[1].metadataId, kFieldKind);
}

// A stored layout is taken at the class's first init only, and only what
// fits its columns.
TEST_F(ConnListViewTest, StoredLayoutsAreReadAtTheFirstInitAndOnlyWhenTheyFit)
{
    // Stored before the first document is made, since creating its list is what reads the key.
    StoreInts(u"List.Local.Order", { 2, 0, 1 });
    StoreInts(u"List.Local.Width", { 111, 77, 55 });
    StoreDword(u"List.Local.Sort.Col", 2);
    StoreDword(u"List.Local.Sort.UpDir", 0);
    CListTestDoc& first = MakeDoc();
    CListTestList& list = List(first);
    std::vector<int> order(3);
    list.GetColumnOrderArray(order.data(), 3);
    EXPECT_EQ(order, (std::vector<int> { 2, 0, 1 }));
    EXPECT_EQ(list.GetColumnWidth(0), 111);
    EXPECT_EQ(list.GetColumnWidth(2), 55);
    EXPECT_EQ(list.ColumnState().sortColumn, 2);
    EXPECT_FALSE(list.ColumnState().ascending);
    // The stored direction belongs to the stored sort column, so entry 2 is FALSE; the others
    // start at FALSE, including column 0, which is TRUE only when it is the sort column by
    // default.
    EXPECT_EQ(list.ColumnState().directions, (std::vector<BOOL> { FALSE, FALSE, FALSE }));
    // A second instance of the class takes the class's layout, not the key's.
    StoreInts(u"List.Local.Width", { 10, 10, 10 });
    CListTestDoc& second = MakeDoc();
    EXPECT_EQ(List(second).GetColumnWidth(0), 111);

    struct CBad {
        const char* what;
        std::function<void()> store;
    };
    // Each case stores one bad value and leaves the other three missing, so the whole default
    // layout must come out. With three columns the sort column may be 0 to 2, which makes 3 the
    // first value out of range.
    const CBad bad[] = {
        { "order of two", [&] { StoreInts(u"List.Local.Order", { 1, 0 }); } },
        { "order not a permutation", [&] { StoreInts(u"List.Local.Order", { 0, 0, 1 }); } },
        { "order out of range", [&] { StoreInts(u"List.Local.Order", { 0, 1, 3 }); } },
        { "order as text", [&] { Store(u"List.Local.Order", REG_SZ, u"\x0001\x0000\x0002", 6); } },
        { "widths too long", [&] { StoreInts(u"List.Local.Width", { 1, 2, 3, 4 }); } },
        { "widths as DWORD", [&] { StoreInts(u"List.Local.Width", { 9 }, REG_DWORD); } },
        { "widths too short", [&] { Store(u"List.Local.Width", REG_BINARY, "\x01\x02\x03", 3); } },
        { "sort column at the count", [&] { StoreDword(u"List.Local.Sort.Col", 3); } },
        { "sort column far out", [&] { StoreDword(u"List.Local.Sort.Col", 0xFFFFFFFF); } },
        { "sort column as binary", [&] { StoreInts(u"List.Local.Sort.Col", { 1 }); } },
    };
    for (const CBad& value : bad) {
        // Clears the values stored at the start of the test or by the case before, so that a
        // failure can be put down to the one value in hand.
        for (LPCWSTR name : { u"List.Local.Order", u"List.Local.Width", u"List.Local.Sort.Col", u"List.Local.Sort.UpDir" })
            RegDeleteValueW(m_key, name);
        value.store();
        // Marks the class's layout as not loaded again; otherwise the next list would take it over
        // and never look at the key.
        CListTestList::State() = CListColumnState(kListLayoutLocal);
        CListTestDoc& doc = MakeDoc();
        const CListColumnState& state = List(doc).ColumnState();
        RECT client {};
        List(doc).GetClientRect(&client);
        const int room = static_cast<int>(client.right) - GetSystemMetrics(SM_CXVSCROLL);
        EXPECT_EQ(state.order, (std::vector<int> { 0, 1, 2 })) << value.what;
        EXPECT_EQ(state.widths, (std::vector<int> { 50 * room / 100, 30 * room / 100, 20 * room / 100 })) << value.what;
        EXPECT_EQ(state.sortColumn, 0) << value.what;
        EXPECT_TRUE(state.ascending) << value.what;
        EXPECT_EQ(state.directions, (std::vector<BOOL> { TRUE, FALSE, FALSE })) << value.what;
        docs.pop_back();
    }
}

TEST_F(ConnListViewTest, TheFirstDestroyedInstanceWritesTheLayoutAndASecondNothing)
{
    CListTestDoc& first = MakeDoc();
    CListTestDoc& second = MakeDoc(FALSE); // hidden, so that the clicks reach the first
    std::vector<int> order { 1, 2, 0 };
    ASSERT_TRUE(List(first).SetColumnOrderArray(3, order.data()));
    List(first).SetColumnWidth(0, 123);
    // The order and width were set by calls and not by dragging, so the test sends the header's
    // message itself before it relies on the class's layout.
    List(first).SendMessage(UM_LISTHEADERCHANGED);
    AddFiles(first, 3);
    List(first).SendMessage(UM_LISTUPDATEITEM, 0, kItemChanged);
    const HWND header = List(first).GetHeaderCtrl()->m_hWnd;
    Click(user::OnScreen(header, user::Centre(HeaderItem(List(first), 2))));
    // Read now, as the window is gone by the time the stored widths are compared.
    const int width1 = List(first).GetColumnWidth(1);
    const int width2 = List(first).GetColumnWidth(2);

    List(first).DestroyWindow();
    EXPECT_EQ(Stored(u"List.Local.Order"), (std::pair { DWORD { REG_BINARY }, Bytes({ 1, 2, 0 }) }));
    EXPECT_EQ(Stored(u"List.Local.Width"), (std::pair { DWORD { REG_BINARY }, Bytes({ 123, width1, width2 }) }));
    EXPECT_EQ(Stored(u"List.Local.Sort.Col"), (std::pair { DWORD { REG_DWORD }, Bytes({ 2 }) }));
    // Column 2 had not been sorted before, so the click turned its direction from FALSE to TRUE,
    // stored as 1.
    EXPECT_EQ(Stored(u"List.Local.Sort.UpDir"), (std::pair { DWORD { REG_DWORD }, Bytes({ 1 }) }));
    // Writing the layout also marks it as not loaded, and that mark is what keeps the second list
    // from writing.
    EXPECT_FALSE(List(first).ColumnState().loaded);

    for (LPCWSTR name : { u"List.Local.Order", u"List.Local.Width", u"List.Local.Sort.Col", u"List.Local.Sort.UpDir" })
        RegDeleteValueW(m_key, name);
    // The values were deleted just above, so anything this list wrote would be found by the loop
    // below.
    List(second).DestroyWindow();
    for (LPCWSTR name : { u"List.Local.Order", u"List.Local.Width", u"List.Local.Sort.Col", u"List.Local.Sort.UpDir" })
        EXPECT_EQ(Stored(name).first, DWORD { REG_NONE });
    // A list of the class made after that has no layout to apply: its
    // columns keep their default widths.
    CListTestList& third = List(MakeDoc());
    RECT client {};
    third.GetClientRect(&client);
    EXPECT_EQ(third.GetColumnWidth(1), 30 * (static_cast<int>(client.right) - GetSystemMetrics(SM_CXVSCROLL)) / 100);
}

TEST_F(ConnListViewTest, SetViewStyleSwitchesBetweenTheIconAndReportViews)
{
    CListTestDoc& doc = MakeDoc();
    CListTestList& list = List(doc);
    AddFiles(doc, 4);
    list.SendMessage(UM_LISTUPDATEITEM, 0, kItemChanged);
    std::vector<int> order { 2, 1, 0 };
    list.SetColumnOrderArray(3, order.data());
    list.SetColumnWidth(1, 66);
    const HWND header = list.GetHeaderCtrl()->m_hWnd;
    // The whole style is kept, so that the return to the report view can be checked for stray bits
    // and not just for the view itself.
    const LONG_PTR style = GetWindowLongPtrW(list.m_hWnd, GWL_STYLE);

    // A value that asks for no change: the answer is S_FALSE, and the style stays as it was.
    EXPECT_EQ(list.SetViewStyle(0xFFFFFFFF), S_FALSE);
    EXPECT_EQ(GetWindowLongPtrW(list.m_hWnd, GWL_STYLE), style);
    EXPECT_EQ(list.SetViewStyle(LVS_ICON), S_OK);
    EXPECT_EQ(list.GetViewStyle(), LVS_ICON);
    EXPECT_FALSE(IsWindowVisible(header));
    RECT cell {};
    ASSERT_TRUE(list.GetItemRect(1, &cell, LVIR_BOUNDS));
    EXPECT_EQ(cell.top, 0); // the second cell beside the first
    EXPECT_GT(cell.left, 0);

    EXPECT_EQ(list.SetViewStyle(LVS_REPORT), S_OK);
    EXPECT_EQ(GetWindowLongPtrW(list.m_hWnd, GWL_STYLE), style);
    EXPECT_TRUE(IsWindowVisible(header));
    std::vector<int> now(3);
    list.GetColumnOrderArray(now.data(), 3);
    // The trip through the icon view must not lose the columns: the reversed order and the width
    // of 66 are still there.
    EXPECT_EQ(now, order);
    EXPECT_EQ(list.GetColumnWidth(1), 66);
    ASSERT_TRUE(list.GetItemRect(1, &cell, LVIR_BOUNDS));
    EXPECT_EQ(cell.left, 0);
    // The second row starts at or below the header's bottom edge, and at the left again, where the
    // icon view had put it beside the first.
    EXPECT_GT(cell.top, HeaderItem(list, 0).bottom - 1);
}

} // namespace
