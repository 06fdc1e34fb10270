// The task list view: its cell texts in both languages, and the view made
// from its run-time class over a real task manager, whose posted changes
// it follows; what a user does goes through SendInput.
#include "serverlink/app/CServerlinkApp.h"
#include "serverlink/app/Q7cView.h"
#include "serverlink/app/TaskListView.h"
#include "serverlink/engine/TextFormats.h"

#include "serverlink/app/common/tests/TestServerlinkApp.h"
#include "serverlink/app/tests/TaskListViewTestSupport.h"

#include "platform/kernel/Modules.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/Timers.h"
#include "platform/ui/tests/UserInput.h"
#include "platform/ui/tests/WindowPixels.h"
#include "platform/ui/tests/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <set>
#include <vector>

namespace {

// Both progress fields are set to 0, so the status text of such a task falls back on doneBytes
// against size until a test fills the second measure in. The ID is the caller's to keep unique.
boost::shared_ptr<TASKITEM> MakeTask(DWORD id, LONG state, ULONGLONG size = 5000, ULONGLONG done = 0)
{
    auto task = boost::make_shared<TASKITEM>();
    task->id = id;
    task->name = u"clip.gxf";
    task->kind = kTaskLocal;
    task->state = state;
    task->size = size;
    task->doneBytes = done;
    task->progressTotal = 0;
    task->progressDone = 0;
    task->sourcePath = u"/media/in/clip.gxf";
    task->outputPath = u"/media/out/clip.mxf";
    return task;
}

class TaskCellTextTest : public ::testing::Test {
protected:
    // Done before any text is asked for, since the cell texts of both languages are looked up in
    // these resources.
    void SetUp() override { ASSERT_TRUE(RegisterServerlinkResources()); }
    // The UI language belongs to the thread and outlives the fixture, so a test that ends in
    // Japanese must not leave it so for the next one.
    void TearDown() override { SetThreadUILanguage(m_language); }

    CIsolatedRuntime m_runtime;
    // Set while the fixture is constructed, after m_runtime because members are initialised in
    // order of declaration. Each test therefore starts in English (0x0409).
    LANGID m_language { SetThreadUILanguage(0x0409) };
};

TEST_F(TaskCellTextTest, StatusByStateAndProgress)
{
    struct CCase {
        LONG state;
        ULONGLONG size;
        ULONGLONG done;
        DWORD total;      // the second measure
        ULONGLONG counted;
        const char16_t* text;
    };
    // The percentage is done over size with one decimal: 123400 of 1000000 is 12.34 and shows
    // 12.3, while 5000 of 1000000 is padded with a space to keep the width of two digits. A size
    // or count of zero gives dots instead of a number. With the second measure 50 of 200 the text
    // says 25.0, though the bytes would say 50.0; 0xFFFFFFFF in either of its fields brings the
    // bytes back.
    const CCase cases[] = {
        { kTaskDownloading, 5000, 2500, 0, 0, u"Downloading 50.0 %" },
        { kTaskDownloading, 0, 2500, 0, 0, u"Downloading..." },
        { kTaskDownloading, 5000, 0, 0, 0, u"Downloading..." },
        { kTaskConverting, 1000000, 123400, 0, 0, u"Converting 12.3 %" },
        { kTaskConverting, 1000000, 5000, 0, 0, u"Converting  0.5 %" },
        // A count at or past the size shows 99.9 %, far past it too.
        { kTaskConverting, 5000, 5000, 0, 0, u"Converting 99.9 %" },
        { kTaskConverting, 100, ~0ULL / 2, 0, 0, u"Converting 99.9 %" },
        { kTaskConverting, 20000, ~0ULL - 1, 0, 0, u"Converting 99.9 %" },
        // No size at all: the measure of bytes gives a count far past it.
        { kTaskConverting, ~0ULL, 1000, 0, 0, u"Converting..." },
        // The second measure comes first when it is kept.
        { kTaskConverting, 5000, 2500, 200, 50, u"Converting 25.0 %" },
        { kTaskConverting, 5000, 2500, 200, 900, u"Converting 99.9 %" },
        { kTaskConverting, 5000, 2500, 0xFFFFFFFF, 50, u"Converting 50.0 %" },
        { kTaskConverting, 5000, 2500, 200, 0xFFFFFFFF, u"Converting 50.0 %" },
        { kTaskWaiting, 5000, 2500, 0, 0, u"Waiting" },
        { kTaskComplete, 5000, 5000, 0, 0, u"Done(Complete)" },
        { kTaskAborted, 5000, 5000, 0, 0, u"Done(Aborted)" },
        { kTaskInitializing, 5000, 2500, 0, 0, u"Initializing..." },
        { kTaskTerminating, 5000, 2500, 0, 0, u"Terminating..." },
        { kTaskNew, 5000, 2500, 0, 0, u"" },
        { 9, 5000, 2500, 0, 0, u"" },
    };
    for (const LANGID language : { LANGID { 0x0409 }, LANGID { 0x0411 } }) {
        // The state words stay English in the Japanese table.
        SetThreadUILanguage(language);
        for (const CCase& c : cases) {
            // A fresh task for each case, so that no measure of the case before it leaks into the
            // text.
            const auto task = MakeTask(1, c.state, c.size, c.done);
            task->progressTotal = c.total;
            task->progressDone = c.counted;
            EXPECT_EQ(GetTaskCellText(*task, kTaskColumnStatus), CString(c.text))
                << c.state << " " << c.size << " " << c.done << " " << language;
        }
    }
    // An incomplete task adds the reason for its result, then the code itself in lower-case
    // hexadecimal.
    const auto failed = MakeTask(1, kTaskIncomplete);
    failed->result = static_cast<HRESULT>(0x8004F01D);
    SetThreadUILanguage(0x0409);
    EXPECT_EQ(GetTaskCellText(*failed, kTaskColumnStatus), CString(u"Done(Incomplete) - Not enough free space(0x8004f01d)"));
    SetThreadUILanguage(0x0411);
    // Only the state word and the separator are compared: five characters for the word with its
    // opening bracket, one closing bracket, then space, dash, space make nine. The reason that
    // follows is left out of the check.
    EXPECT_EQ(GetTaskCellText(*failed, kTaskColumnStatus).Left(9), CString(u"\u5B8C\u4E86(\u5931\u6557) - "));
}

TEST_F(TaskCellTextTest, NameTimeSizeSourceAndDestination)
{
    // A size of all ones stands for an unknown size and shows as a dash, as does the source time,
    // which is not set yet here.
    const auto task = MakeTask(1, kTaskWaiting, ~0ULL);
    EXPECT_EQ(GetTaskCellText(*task, kTaskColumnName), CString(u"clip.gxf"));
    EXPECT_EQ(GetTaskCellText(*task, kTaskColumnTime), CString(u"-"));
    EXPECT_EQ(GetTaskCellText(*task, kTaskColumnSize), CString(u"-"));
    EXPECT_EQ(GetTaskCellText(*task, kTaskColumnSource), CString(u"/media/in/clip.gxf"));
    EXPECT_EQ(GetTaskCellText(*task, kTaskColumnDestination), CString(u"/media/out/"));
    // The columns are numbered 0 to 5, so 6 is the first index past them; it gives an empty text
    // rather than a failure.
    EXPECT_EQ(GetTaskCellText(*task, 6), CString());

    const FILETIME time { 0x12345678, 0x01D00000 };
    task->sourceTime = time;
    task->size = 1536;
    // Compared with the formatter's own result instead of a fixed text, so the test does not
    // depend on how a time is written. The check after it keeps two empty strings from passing as
    // equal.
    EXPECT_EQ(GetTaskCellText(*task, kTaskColumnTime), FormatFileTime(time));
    EXPECT_FALSE(GetTaskCellText(*task, kTaskColumnTime).IsEmpty());
    // 1536 / 1024 is 1.5, written with two decimals. A size of 0 is a known size, so it gives a
    // number and not the dash.
    EXPECT_EQ(GetTaskCellText(*task, kTaskColumnSize), CString(u"1.50 KB"));
    task->size = 0;
    EXPECT_EQ(GetTaskCellText(*task, kTaskColumnSize), CString(u"0 Bytes"));

    task->kind = kTaskFtp;
    // sizeof counts the terminating zero too, so the server name is copied complete: 9 units, 18
    // bytes. With the kind set to FTP the source text becomes two slashes, the server and the
    // path.
    std::memcpy(task->ftp.server, u"ingest01", sizeof u"ingest01");
    task->sourcePath = u"/GXF/clip.gxf";
    EXPECT_EQ(GetTaskCellText(*task, kTaskColumnSource), CString(u"//ingest01/GXF/clip.gxf"));
}

// Writes each value with its lowest byte first whatever the host's order, so the expected blocks
// are spelled out apart from the structs: 0x01020304 becomes 04 03 02 01.
std::vector<BYTE> Le32(std::vector<DWORD> values)
{
    std::vector<BYTE> out;
    for (const DWORD v : values)
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<BYTE>(v >> shift));
    return out;
}

TEST(MoveTaskItemFormat, MakerWritesTheRecordsAndTheParserReadsThemBack)
{
    struct CCase {
        std::vector<DWORD> ids;
        std::vector<BYTE> bytes;
    };
    // A block is a header of two 32-bit values, the count first, then three values for each item,
    // its ID first. One item takes 8 + 12 = 20 bytes, three take 8 + 36 = 44.
    const CCase cases[] = {
        { { 7 }, Le32({ 1, 0, 7, 0, 0 }) },
        { { 7, 0x01020304, 9 }, Le32({ 3, 0, 7, 0, 0, 0x01020304, 0, 0, 9, 0, 0 }) },
    };
    for (const CCase& c : cases) {
        CMoveTaskItemMaker maker;
        // Room for the header is there before the first item, so items can be appended first and
        // the header filled in at the end, when the count is known.
        EXPECT_EQ(maker.GetSize(), 8u);
        for (const DWORD id : c.ids) {
            // Zeroed because the whole item is written out, and the expected bytes have zeros in
            // the two values after the ID.
            tagQ7cClipboardFormatMoveTaskItemItem item {};
            item.id = id;
            maker.Append(item);
        }
        tagQ7cClipboardFormatMoveTaskItemHeader header {};
        header.count = static_cast<DWORD>(c.ids.size());
        maker.SetHeader(header);
        ASSERT_EQ(std::vector<BYTE>(maker.GetData(), maker.GetData() + maker.GetSize()), c.bytes) << c.ids.size();

        // Read back in place, from a block longer than the items need too
        // (a shared file's grows by whole steps).
        std::vector<BYTE> longer = c.bytes;
        // The filling is not zero: a parser that went by the length of the block instead of the
        // header's count would return extra items with the ID 0xEEEEEEEE.
        longer.resize(4096, 0xEE);
        // The cast gives both list elements the same type, which the deduction of a braced list
        // needs, since c is const and longer is not.
        for (const std::vector<BYTE>* block : { &c.bytes, static_cast<const std::vector<BYTE>*>(&longer) }) {
            CMoveTaskItemParser parser;
            ASSERT_EQ(parser.Parse(block->data(), block->size()), S_OK);
            std::vector<DWORD> read;
            for (const auto* item : parser.GetItems()) {
                // The items are pointers into the caller's block and not copies, so the block has
                // to outlive every use of them.
                EXPECT_GE(reinterpret_cast<const BYTE*>(item), block->data());
                read.push_back(item->id);
            }
            EXPECT_EQ(read, c.ids);
        }
    }
}

TEST(MoveTaskItemFormat, BadBlocksGiveTheirResultsAndNoItems)
{
    struct CCase {
        std::vector<BYTE> bytes;
        bool null;
        HRESULT result;
    };
    // 0x15555556 * 12 is 0x100000008, which leaves 8 in 32 bits: with the header that is 16, less
    // than the 20 bytes given. 0x80000000 * 12 leaves 0. A size check done in 32 bits would accept
    // both and then read far past the block.
    const CCase cases[] = {
        { {}, true, E_INVALIDARG },
        { Le32({ 0, 0, 7, 0, 0 }), false, E_FAIL },           // no items
        { Le32({ 1 }), false, E_FAIL },                       // shorter than the header
        { {}, false, E_FAIL },
        { Le32({ 2, 0, 7, 0, 0 }), false, E_FAIL },           // one item short
        { Le32({ 1, 0, 7, 0 }), false, E_FAIL },              // four bytes short
        // Counts whose 12-fold wraps 32 bits to a size the block has.
        { Le32({ 0x15555556, 0, 7, 0, 0 }), false, E_FAIL },
        { Le32({ 0x80000000, 0, 7, 0, 0 }), false, E_FAIL },
        { Le32({ 0xFFFFFFFF, 0, 7, 0, 0 }), false, E_FAIL },
    };
    const std::vector<BYTE> good = Le32({ 1, 0, 5, 0, 0 });
    for (const CCase& c : cases) {
        CMoveTaskItemParser parser;
        // The parser holds one good item before the bad block comes, so the empty list checked
        // below shows that a failed parse drops the earlier items.
        ASSERT_EQ(parser.Parse(good.data(), good.size()), S_OK);
        const BYTE* data = c.null ? nullptr : c.bytes.data();
        // data() of an empty vector may be null, which would turn the case of zero bytes into the
        // null case and its other result. A one-byte buffer gives a valid pointer while the length
        // passed stays 0.
        std::vector<BYTE> empty(1);
        if (!c.null && c.bytes.empty())
            data = empty.data();
        EXPECT_EQ(parser.Parse(data, c.bytes.size()), c.result) << c.bytes.size();
        EXPECT_TRUE(parser.GetItems().empty()) << c.bytes.size();
    }
}

// The view made from its run-time class in a parent of the test's own,
// over a task manager whose queue the test fills (no worker runs).
class TaskListViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Points the registry at a file in the test's own folder. This has to come before the
        // application's key is opened below, or the column layout of one test could reach another.
        setenv("SUITE_USER_REGISTRY", m_dir.Narrow("user.db").c_str(), 1);
        ASSERT_TRUE(RegisterServerlinkResources());
        m_app.SetRegistryKey(u"Orvane");
        m_key = m_app.GetAppRegistryKey();
        ASSERT_NE(m_key, nullptr);
        RegisterControlClasses();
        // Stands in for the main window: the view's notices go to services.mainWindow, and the
        // recording class logs them for MainHeard.
        main = windows.Create(u"Main", WS_OVERLAPPED);
        services.mainWindow = main;
        // 600 by 360 pixels, the size that MakeView gives the view, so the view fills its parent.
        // It is put in the foreground below so that the simulated keys and clicks have a window to
        // go to.
        parentWindow = windows.Create(u"Parent", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT { 40, 40, 640, 400 });
        parent.SubclassWindow(parentWindow);
        SetForegroundWindow(parentWindow);
        user::Pump();
    }
    void TearDown() override
    {
        // The view goes before its parent. Destroying the parent first would destroy the child
        // window with it, and as the view deletes itself then, the pointer kept here would dangle.
        DestroyView();
        parent.DestroyWindow();
        CWnd::DeleteTempMap();
        user::Pump();
        RegCloseKey(m_key);
        SetThreadUILanguage(m_language);
    }

    CTaskListView& MakeView()
    {
        // EXPECT and not ASSERT in this method, because a fatal check returns without a value and
        // this one has to return a reference.
        CObject* object = RUNTIME_CLASS(CTaskListView)->CreateObject();
        view = dynamic_cast<CTaskListView*>(object);
        EXPECT_NE(view, nullptr);
        EXPECT_TRUE(view->Create(nullptr, nullptr, kTaskListViewStyle, RECT { 0, 0, 600, 360 }, &parent, kTaskListViewId));
        // The two are linked both ways once the window exists: the view looks its tasks up in the
        // manager, and the manager posts its changes to the view's handle. Tasks added before this
        // would not be announced to the view.
        view->m_pTaskMan = &tasks;
        tasks.m_hView = view->GetSafeHwnd();
        user::Pump();
        return *view;
    }
    void DestroyView()
    {
        // A test may destroy the view itself and TearDown calls this again, so a view already gone
        // is passed over. The manager's handle is cleared first, so that it posts nothing to a
        // window being destroyed.
        if (view != nullptr) {
            tasks.m_hView = nullptr;
            view->DestroyWindow(); // the view deletes itself
            view = nullptr;
            user::Pump();
        }
    }
    CListCtrl& List() { return view->GetListCtrl(); }
    // Tasks 1 ... count in the queue, added as the application adds them.
    void AddTasks(int count)
    {
        // IDs start at 1, since 0 in an update message means the whole list and not one task. The
        // manager only posts its changes, so the rows exist after the pump and not before.
        for (int i = 1; i <= count; ++i)
            ASSERT_EQ(tasks.AddTask(MakeTask(static_cast<DWORD>(i), kTaskWaiting)), S_OK);
        user::Pump();
    }
    std::vector<DWORD> Rows() { return RowIds(List()); }
    std::vector<DWORD> Queue() { return QueueIds(tasks); }
    // Tasks 1 ... 5 afresh, with these rows selected.
    void FiveTasks(const std::set<int>& selected)
    {
        // The queue is emptied behind the manager's back, so nothing is posted for it. The message
        // with ID 0 makes the view rebuild itself from the empty queue; without it the old rows 1
        // to 5 would stand and the new tasks, having the same IDs, would not be appended.
        tasks.m_tasks.clear();
        view->SendMessage(UM_LISTUPDATEITEM, 0, 0);
        AddTasks(5);
        Select(selected);
    }
    std::set<int> Selected()
    {
        std::set<int> rows;
        for (int i = List().GetNextItem(-1, LVNI_SELECTED); i != -1; i = List().GetNextItem(i, LVNI_SELECTED))
            rows.insert(i);
        return rows;
    }
    void Select(std::set<int> rows)
    {
        // Index -1 addresses all rows, so earlier selection and focus go first and the set given
        // is the whole selection afterwards. An empty set leaves nothing selected.
        List().SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
        for (const int row : rows)
            List().SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    }
    // What the main window got of these messages, with their wParam.
    std::vector<std::pair<UINT, WPARAM>> MainHeard(std::vector<UINT> wanted)
    {
        std::vector<std::pair<UINT, WPARAM>> heard;
        // Take empties the log, so messages that are not wanted are lost too and a second call
        // sees only what came later. Tests call it before an action to drop the traffic that led
        // up to it.
        for (const CLoggedMessage& m : windows.Take())
            if (m.hwnd == main && std::find(wanted.begin(), wanted.end(), m.message) != wanted.end())
                heard.emplace_back(m.message, m.wParam);
        return heard;
    }
    CString CellText(int row, int column)
    {
        return List().GetItemText(row, column);
    }
    static std::vector<BYTE> Bytes(std::vector<std::int32_t> values)
    {
        // Copied as they lie in memory, unlike Le32, because the stored column values are read
        // back into an array of the same integers.
        std::vector<BYTE> out(values.size() * 4);
        std::memcpy(out.data(), values.data(), out.size());
        return out;
    }

    // A point of a row in the view's client area: its upper or lower half
    // (a pixel inside its edge), or below all rows.
    enum class EWhere { Upper, Lower, Middle, BelowMiddle, Below };
    POINT RowPoint(int row, EWhere where)
    {
        RECT r {};
        // The row given is ignored here; the point lies 40 pixels under the last row, so there
        // must be at least one.
        if (where == EWhere::Below) {
            EXPECT_TRUE(List().GetItemRect(List().GetItemCount() - 1, &r, LVIR_BOUNDS));
            return POINT { 60, r.bottom + 40 };
        }
        EXPECT_TRUE(List().GetItemRect(row, &r, LVIR_BOUNDS));
        // Rounded down, and the exact middle still belongs to the upper half. For a row from 20 to
        // 37 the middle is 28, BelowMiddle gives 29, Upper 21 and Lower 35; the bottom edge itself
        // is outside the row.
        const LONG middle = r.top + (r.bottom - r.top) / 2;
        switch (where) {
        case EWhere::Upper:
            return POINT { 60, r.top + 1 };
        case EWhere::Lower:
            return POINT { 60, r.bottom - 2 };
        case EWhere::Middle:
            return POINT { 60, middle };
        default:
            return POINT { 60, middle + 1 };
        }
    }
    POINT Screen(POINT client) { return user::OnScreen(view->GetSafeHwnd(), client); }

    // A drag with the real capture and drag loop: the press on `from`, a
    // move past the drag distance, then each step in turn. A step runs when
    // the thread has nothing else to take (a timer's message comes after
    // all input and painting), so it sees what the input before it did;
    // the steps run inside the drag loop, and the last ends the drag.
    void Drag(POINT from, std::vector<std::function<void()>> steps)
    {
        user::MoveTo(Screen(from));
        // Each press is a second later than the one before, so two drags in a row are not taken
        // for a double click.
        user::Button(MOUSEEVENTF_LEFTDOWN, m_time += 1000);
        user::MoveTo(Screen(POINT { from.x, from.y + 6 }));
        // Set before the timer starts, since its callback reads all of these.
        m_steps = std::move(steps);
        m_next = 0;
        m_released = false;
        // A timer callback gets no pointer of the caller's, so the fixture it works for is passed
        // through this static. Only one drag can run at a time.
        s_running = this;
        const UINT_PTR timer = SetTimer(nullptr, 0, 1, [](HWND, UINT, UINT_PTR, DWORD) {
            TaskListViewTest* test = s_running;
            if (test == nullptr)
                return;
            if (test->m_next < test->m_steps.size()) {
                // One step per tick, and the index moves on before the step runs: should a step
                // pump messages itself, a nested tick takes the next step and not the same one
                // again.
                test->m_steps[test->m_next++]();
            } else if (GetCapture() != nullptr && !test->m_released) {
                // A drag that outlives its steps is ended, not waited on.
                test->m_released = true;
                ADD_FAILURE() << "the drag went on after its last step";
                Release();
            }
        });
        // The input above is only queued; the press is handled and the drag loop entered from
        // within this pump. It is over when all the steps have run and the capture is released,
        // with 20 seconds as the limit.
        EXPECT_TRUE(user::PumpUntil([&] { return m_next == m_steps.size() && GetCapture() == nullptr; }, 20000));
        // Stopped before the static is cleared; the null check in the callback covers a tick that
        // is still under way. The last pump lets the manager's posted changes reach the rows.
        KillTimer(nullptr, timer);
        s_running = nullptr;
        user::Pump();
    }
    static void Release() { user::Button(MOUSEEVENTF_LEFTUP); }
    // The band's pixels in the view's client area that are white.
    int WhiteIn(const RECT& r) { return CWindowPixels(view->GetSafeHwnd(), PW_CLIENTONLY).Count(r, kWhite); }
    static int Area(const RECT& r) { return (r.right - r.left) * (r.bottom - r.top); }
    // The band's place, as far as the client area shows it.
    RECT Band(int row, bool before)
    {
        RECT r {};
        EXPECT_TRUE(List().GetItemRect(row, &r, LVIR_BOUNDS));
        // The band is three pixels high and lies across the edge between two rows: an edge at 40
        // covers 39, 40 and 41. It is cut to the client area's width because the columns together
        // can be wider than the view.
        const LONG edge = before ? r.top : r.bottom;
        RECT client {};
        view->GetClientRect(&client);
        return RECT { std::max(r.left, client.left), edge - 1, std::min(r.right, client.right), edge + 2 };
    }
    // A field colour as a skin gives it, so that the white band shows.
    void DarkField()
    {
        // Both colours are needed, the field's and the one behind the texts, or white would stay
        // behind the letters and be counted as band. The window is painted at once, so that later
        // pixel counts start from the dark field.
        List().SetBkColor(kField);
        List().SetTextBkColor(kField);
        view->Invalidate();
        view->UpdateWindow();
    }
    static WORD CursorNow() { return StandardCursorId(GetCursor()); }

    static constexpr COLORREF kWhite = RGB(255, 255, 255);
    static constexpr COLORREF kField = RGB(40, 40, 64);
    static inline TaskListViewTest* s_running = nullptr;
    std::vector<std::function<void()>> m_steps;
    size_t m_next { 0 };
    bool m_released { false };

    CTempDir m_dir;
    CIsolatedRuntime m_runtime;
    LANGID m_language { SetThreadUILanguage(0x0409) };
    CWinApp m_app { u"Serverlink" };
    HKEY m_key { nullptr };
    CTestServerlinkApp services;
    CRecordingClass windows;
    CTaskMan tasks;
    HWND main { nullptr };
    HWND parentWindow { nullptr };
    CWnd parent;
    CTaskListView* view { nullptr };
    // The time given to simulated presses. It only grows, by 1000 for each new click, which keeps
    // unrelated clicks apart.
    DWORD m_time { 0 };
};

TEST_F(TaskListViewTest, AddedTasksBecomeRowsWithTheirTexts)
{
    CTaskListView& v = MakeView();
    EXPECT_EQ(v.GetDlgCtrlID(), static_cast<int>(kTaskListViewId));
    // -1 stands for no drop row; the drag tests come back to this value after each drop or cancel.
    EXPECT_EQ(v.m_nDropRow, -1);
    AddTasks(3);
    EXPECT_EQ(Rows(), (std::vector<DWORD> { 1, 2, 3 }));
    EXPECT_EQ(CellText(0, kTaskColumnName), CString(u"clip.gxf"));
    EXPECT_EQ(CellText(1, kTaskColumnStatus), CString(u"Waiting"));
    EXPECT_EQ(CellText(2, kTaskColumnDestination), CString(u"/media/out/"));
    // An added task that has its row already is not appended twice.
    windows.Take();
    v.SendMessage(UM_LISTUPDATEITEM, 2, kItemAdded);
    EXPECT_EQ(Rows(), (std::vector<DWORD> { 1, 2, 3 }));
    // Each change goes on to the main window.
    user::Pump();
    EXPECT_EQ(MainHeard({ UM_TASKLISTCHANGED }), (std::vector<std::pair<UINT, WPARAM>> { { UM_TASKLISTCHANGED, 2 } }));
    // A repaint of a row, and the removal of one.
    tasks.FindTask(2)->state = kTaskComplete;
    v.SendMessage(UM_LISTUPDATEITEM, 2, kItemChanged);
    EXPECT_EQ(CellText(1, kTaskColumnStatus), CString(u"Done(Complete)"));
    v.SendMessage(UM_LISTUPDATEITEM, 2, kItemRemoved);
    EXPECT_EQ(Rows(), (std::vector<DWORD> { 1, 3 }));
    // A row whose task is gone has no text.
    v.SendMessage(UM_LISTUPDATEITEM, 99, kItemAdded);
    EXPECT_EQ(CellText(2, kTaskColumnName), CString());
    // Headers never sort the rows.
    RECT header {};
    ASSERT_TRUE(List().GetHeaderCtrl()->GetItemRect(0, &header));
    user::Click(user::OnScreen(List().GetHeaderCtrl()->GetSafeHwnd(), user::Centre(header)), m_time += 1000);
    user::Pump();
    EXPECT_EQ(Rows(), (std::vector<DWORD> { 1, 3, 99 }));
}

TEST_F(TaskListViewTest, RebuildKeepsTheSelectionAndTheRowsInView)
{
    CTaskListView& v = MakeView();
    AddTasks(60);
    const int perPage = List().GetCountPerPage();
    // The page must hold more than a few rows but fewer than the 60 tasks, or the list could not
    // scroll and the checks of the top row would prove nothing.
    ASSERT_GT(perPage, 3);
    ASSERT_LT(perPage, 50);
    List().EnsureVisible(40, FALSE);
    const int top = List().GetTopIndex();
    ASSERT_GT(top, 0);
    // One selected row lies above the page and one on it, so the rebuild has to restore both
    // kinds.
    Select({ 5, 41 });
    // The queue changes beneath the list: task 1 goes, task 61 comes first.
    {
        // One task leaves the front and another takes its place, so the count stays 60 and tasks 2
        // to 60 keep their row numbers. Only then can the same rows be expected to be selected and
        // in view.
        auto& queue = tasks.m_tasks;
        queue.erase(queue.begin());
        queue.insert(queue.begin(), MakeTask(61, kTaskWaiting));
    }
    windows.Take();
    // The ID 0 names no single task, so the view rebuilds all its rows from the queue and keeps
    // the selection and the scroll position.
    v.SendMessage(UM_LISTUPDATEITEM, 0, kItemRemoved);
    EXPECT_EQ(List().GetItemCount(), 60);
    EXPECT_EQ(List().GetItemData(0), 61u);
    EXPECT_EQ(Selected(), (std::set<int> { 5, 41 })); // tasks 6 and 42 keep their rows' places
    EXPECT_NEAR(List().GetTopIndex(), top, 1);
    user::Pump();
    EXPECT_EQ(MainHeard({ UM_TASKLISTCHANGED }), (std::vector<std::pair<UINT, WPARAM>> { { UM_TASKLISTCHANGED, 0 } }));
}

TEST_F(TaskListViewTest, RemovingTasksLeavesTheSelectionAsUsersExpect)
{
    CTaskListView& v = MakeView();
    AddTasks(5);
    // The selected rows go: the manager's rebuild leaves none selected.
    Select({ 1, 2 });
    // An ID of 0 means the selected rows. Rows 1 and 2 hold tasks 2 and 3, so 1, 4 and 5 remain.
    v.SendMessage(UM_REMOVETASKS, 0, 0);
    user::Pump();
    EXPECT_EQ(Queue(), (std::vector<DWORD> { 1, 4, 5 }));
    EXPECT_EQ(Rows(), (std::vector<DWORD> { 1, 4, 5 }));
    EXPECT_TRUE(Selected().empty());
    // One task by ID (a complete task leaves so): a selection elsewhere
    // stays as it is, and its row goes when the manager says so.
    Select({ 1 });
    // Task 5 is in the last row, so the selected row 1, task 4, keeps its number when that row
    // goes.
    v.SendMessage(UM_REMOVETASKS, 5, 0);
    user::Pump();
    EXPECT_EQ(Rows(), (std::vector<DWORD> { 1, 4 }));
    EXPECT_EQ(Selected(), (std::set<int> { 1 }));
    // Nothing selected: nothing is afterwards.
    Select({});
    v.SendMessage(UM_REMOVETASKS, 1, 0);
    user::Pump();
    EXPECT_EQ(Rows(), (std::vector<DWORD> { 4 }));
    EXPECT_TRUE(Selected().empty());
}

TEST_F(TaskListViewTest, MovingUpAndDownBlocksAtTheEdgesAndKeepsTheSelection)
{
    struct CCase {
        UINT message;
        std::set<int> selected;
        std::vector<DWORD> order;
        std::set<int> after;
    };
    // A selected row at the edge stays, and so does a selected one right behind it. Rows 0 and 2
    // moved up: task 1 is blocked, task 3 changes places with task 2, giving 1 3 2 4 5 with rows 0
    // and 1 selected. Rows 1 and 3 moved down give 1 3 2 5 4 with rows 2 and 4.
    const CCase cases[] = {
        { UM_TASKMOVEUP, { 0, 1 }, { 1, 2, 3, 4, 5 }, { 0, 1 } },
        { UM_TASKMOVEUP, { 1, 2 }, { 2, 3, 1, 4, 5 }, { 0, 1 } },
        { UM_TASKMOVEUP, { 0, 2 }, { 1, 3, 2, 4, 5 }, { 0, 1 } },
        { UM_TASKMOVEDOWN, { 3, 4 }, { 1, 2, 3, 4, 5 }, { 3, 4 } },
        { UM_TASKMOVEDOWN, { 1, 3 }, { 1, 3, 2, 5, 4 }, { 2, 4 } },
        { UM_TASKMOVEDOWN, { }, { 1, 2, 3, 4, 5 }, { } },
    };
    CTaskListView& v = MakeView();
    for (const CCase& c : cases) {
        FiveTasks(c.selected);
        v.SendMessage(c.message, 0, 0);
        EXPECT_EQ(Rows(), c.order) << c.message;
        EXPECT_EQ(Queue(), c.order) << c.message;
        EXPECT_EQ(Selected(), c.after) << c.message;
    }
}

TEST_F(TaskListViewTest, CtrlADeleteAndDoubleClicksThroughTheUser)
{
    // The desktop's opener: a script first on PATH that notes each start.
    namespace fs = std::filesystem;
    fs::create_directories(m_dir.Path() / "bin");
    const fs::path opener = m_dir.Path() / "bin" / "xdg-open";
    // The script appends its arguments as one line to a file, so the number of lines is the number
    // of starts.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << m_dir.Narrow("opened") << "'\n";
    fs::permissions(opener, fs::perms::owner_all);
    // The test's folder comes first in the search path, so the script is found before any opener
    // installed on the machine.
    const std::string path = (m_dir.Path() / "bin").string() + ":" + std::getenv("PATH");
    setenv("PATH", path.c_str(), 1);
    const fs::path out = m_dir.Path() / "out";
    fs::create_directories(out);

    CTaskListView& v = MakeView();
    AddTasks(3);
    // Set directly, since only the folder part of the output path matters here: task 2 gets one
    // that exists, task 3 one that does not.
    tasks.FindTask(2)->outputPath = CString(out.u16string().c_str()) + u"/clip.mxf";
    tasks.FindTask(3)->outputPath = CString((m_dir.Path() / "missing").u16string().c_str()) + u"/clip.mxf";
    v.SetFocus();
    // Ctrl+A reaches the view as the dialog's accelerator sends it.
    ::SendMessageW(GetFocus(), UM_LISTSELECTALL, 0, 0);
    EXPECT_EQ(Selected(), (std::set<int> { 0, 1, 2 }));
    // Deleting row 0 removes task 1. From here on row 0 is task 2 with the existing folder, and
    // row 1 is task 3 with the missing one.
    Select({ 0 });
    user::Key(VK_DELETE);
    user::Pump();
    EXPECT_EQ(Rows(), (std::vector<DWORD> { 2, 3 }));

    auto rowPoint = [&](int row) {
        RECT r {};
        EXPECT_TRUE(List().GetItemRect(row, &r, LVIR_LABEL));
        return user::OnScreen(v.GetSafeHwnd(), user::Centre(r));
    };
    auto doubleClick = [&](POINT screen) {
        user::Click(screen, m_time += 1000);
        // Ten units after the first click at the same point, which makes the pair a double click.
        // m_time itself stays, so the next pair begins a full 1000 after this one.
        user::Click(screen, m_time + 10);
        user::Pump();
    };
    windows.Take();
    // A folder that is not there opens nothing; an existing one opens.
    doubleClick(rowPoint(1));
    doubleClick(rowPoint(0));
    const fs::path opened = m_dir.Path() / "opened";
    // The script runs as a process of its own and may finish later, so the test waits until the
    // file has content and not merely until it exists.
    ASSERT_TRUE(user::PumpUntil([&] { return fs::exists(opened) && fs::file_size(opened) > 0; }, 20000));
    std::string line;
    std::getline(std::ifstream(opened), line);
    // Joining an empty name adds the closing slash: the opener gets the folder of the output path
    // with its separator and without the file name.
    EXPECT_EQ(fs::path(line), out / "");
    EXPECT_TRUE(MainHeard({ UM_CONVERTFILES }).empty());
    // Below the rows: the main window is asked for files to add.
    RECT client {};
    v.GetClientRect(&client);
    doubleClick(user::OnScreen(v.GetSafeHwnd(), POINT { 100, client.bottom - 10 }));
    EXPECT_EQ(MainHeard({ UM_CONVERTFILES }).size(), 1u);
    std::ifstream lines(opened);
    int count = 0;
    // One line in all: neither the missing folder nor the double click below the rows started the
    // opener.
    while (std::getline(lines, line))
        ++count;
    EXPECT_EQ(count, 1);
}

TEST_F(TaskListViewTest, ColumnLayoutIsWrittenAtDestructionAndReadBack)
{
    MakeView();
    RECT client {};
    view->GetClientRect(&client);
    const int space = client.right - GetSystemMetrics(SM_CXVSCROLL);
    // Percentages of the width left beside a vertical scroll bar, rounded down. They add up to
    // 120, so the default columns reach past the view; with a space of 580 the third one is 15 *
    // 580 / 100 = 87 wide.
    const int shares[] = { 20, 20, 15, 25, 20, 20 };
    for (int i = 0; i < kTaskColumnCount; ++i)
        EXPECT_EQ(List().GetColumnWidth(i), shares[i] * space / 100) << i;
    int order[kTaskColumnCount] = { 5, 4, 3, 2, 1, 0 };
    List().SetColumnOrderArray(kTaskColumnCount, order);
    List().SetColumnWidth(2, 77);
    // The layout is written while the view is destroyed, so the order and the width set above
    // reach the registry here.
    DestroyView();

    std::vector<std::int32_t> stored(kTaskColumnCount);
    DWORD type = 0;
    DWORD bytes = kTaskColumnCount * 4;
    ASSERT_EQ(RegQueryValueExW(m_key, kTaskListOrderValue, nullptr, &type, reinterpret_cast<BYTE*>(stored.data()), &bytes),
        ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(stored, (std::vector<std::int32_t> { 5, 4, 3, 2, 1, 0 }));

    MakeView();
    int read[kTaskColumnCount] {};
    List().GetColumnOrderArray(read, kTaskColumnCount);
    EXPECT_EQ(std::vector<int>(read, read + kTaskColumnCount), (std::vector<int> { 5, 4, 3, 2, 1, 0 }));
    EXPECT_EQ(List().GetColumnWidth(2), 77);
    DestroyView();

    // What does not fit gives the defaults.
    struct CBad {
        DWORD type;
        std::vector<BYTE> order;
        std::vector<BYTE> widths;
    };
    // In turn: five values where six belong, a column named twice with seven widths, a column
    // number past the last with no widths at all, and values that would do but for their registry
    // type.
    const CBad bad[] = {
        { REG_BINARY, Bytes({ 0, 1, 2, 3, 4 }), Bytes({ 9, 9, 9, 9, 9 }) },
        { REG_BINARY, Bytes({ 0, 0, 1, 2, 3, 4 }), Bytes({ 9, 9, 9, 9, 9, 9, 9 }) },
        { REG_BINARY, Bytes({ 0, 1, 2, 3, 4, 6 }), {} },
        { REG_SZ, Bytes({ 5, 4, 3, 2, 1, 0 }), Bytes({ 9, 9, 9, 9, 9, 9 }) },
    };
    for (const CBad& b : bad) {
        // Written anew for each case, because the DestroyView that ended the case before it has
        // stored a valid layout. An empty list of widths means that the value is missing, so it is
        // deleted.
        RegSetValueExW(m_key, kTaskListOrderValue, 0, b.type, b.order.data(), static_cast<DWORD>(b.order.size()));
        if (b.widths.empty())
            RegDeleteValueW(m_key, kTaskListWidthValue);
        else
            RegSetValueExW(m_key, kTaskListWidthValue, 0, b.type, b.widths.data(), static_cast<DWORD>(b.widths.size()));
        MakeView();
        List().GetColumnOrderArray(read, kTaskColumnCount);
        EXPECT_EQ(std::vector<int>(read, read + kTaskColumnCount), (std::vector<int> { 0, 1, 2, 3, 4, 5 }));
        for (int i = 0; i < kTaskColumnCount; ++i)
            EXPECT_EQ(List().GetColumnWidth(i), shares[i] * space / 100) << i;
        DestroyView();
    }
}

TEST_F(TaskListViewTest, DroppedRowsMoveTheirTasksAndStaySelected)
{
    using W = EWhere;
    struct CCase {
        std::set<int> selected;
        int row;
        EWhere where;
        std::vector<DWORD> order;
        std::set<int> after;
    };
    // The selected tasks move as one block in their own order. Rows 0 and 3 dropped on the upper
    // half of row 2: tasks 1 and 4 are put before task 3, giving 2 1 4 3 5, and they are selected
    // at their new rows 1 and 2.
    const CCase cases[] = {
        { { 1, 2 }, 0, W::Upper, { 2, 3, 1, 4, 5 }, { 0, 1 } },
        { { 1, 2 }, 4, W::Lower, { 1, 4, 5, 2, 3 }, { 3, 4 } },
        { { 0 }, 0, W::Below, { 2, 3, 4, 5, 1 }, { 4 } },
        { { 0, 3 }, 2, W::Upper, { 2, 1, 4, 3, 5 }, { 1, 2 } },
        // Onto the dragged block itself: nothing moves.
        { { 1, 2 }, 2, W::Lower, { 1, 2, 3, 4, 5 }, { 1, 2 } },
        { { 1, 2 }, 1, W::Upper, { 1, 2, 3, 4, 5 }, { 1, 2 } },
        // The middle of a row counts as its upper half.
        { { 0 }, 3, W::Middle, { 2, 3, 1, 4, 5 }, { 2 } },
        { { 0 }, 3, W::BelowMiddle, { 2, 3, 4, 1, 5 }, { 3 } },
    };
    CTaskListView& v = MakeView();
    for (const CCase& c : cases) {
        FiveTasks(c.selected);
        const POINT to = RowPoint(c.row, c.where);
        // The press is on the first row of the selection, which is selected already, so that the
        // drag takes the whole selection along.
        Drag(RowPoint(*c.selected.begin(), W::Middle), {
            [&] { user::MoveTo(Screen(to)); },
            [&] { Release(); },
        });
        EXPECT_TRUE(user::PumpUntil([&] { return Queue() == c.order && Rows() == c.order; }, 20000))
            << c.row << " " << static_cast<int>(c.where);
        EXPECT_EQ(Selected(), c.after) << c.row << " " << static_cast<int>(c.where);
        EXPECT_EQ(v.m_nDropRow, -1);
    }
}

TEST_F(TaskListViewTest, BandMarksTheDropPlaceAndEscapeCancels)
{
    CTaskListView& v = MakeView();
    AddTasks(5);
    DarkField();
    Select({ 0 });
    // The places are worked out before the drag, while the rows stand still. The zero count below
    // shows that no white is there of itself, so white found later is the band.
    const RECT upper2 = Band(2, true);
    const RECT lower3 = Band(3, false);
    ASSERT_EQ(WhiteIn(upper2), 0);
    // Neither a row nor the -1 for none, so the check after the drag fails if the last step never
    // ran.
    int bandRow = -2;
    Drag(RowPoint(0, EWhere::Middle), {
        [&] { user::MoveTo(Screen(RowPoint(2, EWhere::Upper))); },
        [&] {
            EXPECT_EQ(WhiteIn(upper2), Area(upper2));
            EXPECT_EQ(v.m_nDropRow, 2);
            EXPECT_TRUE(v.m_bDropBefore);
            EXPECT_EQ(CursorNow(), 32512); // the arrow: a move is offered
            user::MoveTo(Screen(RowPoint(3, EWhere::Lower)));
        },
        [&] {
            EXPECT_EQ(WhiteIn(upper2), 0) << "the old band is repainted away";
            EXPECT_EQ(WhiteIn(lower3), Area(lower3));
            EXPECT_EQ(v.m_nDropRow, 3);
            EXPECT_FALSE(v.m_bDropBefore);
            // Out of the program's windows: no target, the band goes.
            user::MoveTo(POINT { 900, 700 });
        },
        [&] {
            EXPECT_EQ(WhiteIn(lower3), 0);
            EXPECT_EQ(v.m_nDropRow, -1);
            EXPECT_EQ(CursorNow(), 32648); // no effect
            user::MoveTo(Screen(RowPoint(2, EWhere::Upper)));
        },
        // Entering tells the target of the drag; the next move places it.
        [&] { user::MoveTo(Screen(POINT { RowPoint(2, EWhere::Upper).x + 1, RowPoint(2, EWhere::Upper).y })); },
        [&] {
            EXPECT_EQ(WhiteIn(upper2), Area(upper2));
            // Kept in a variable because the cancel resets m_nDropRow, and with it the place that
            // was marked.
            bandRow = v.m_nDropRow;
            user::Key(VK_ESCAPE);
        },
    });
    EXPECT_EQ(bandRow, 2);
    EXPECT_EQ(v.m_nDropRow, -1);
    EXPECT_FALSE(v.m_bDropBefore);
    EXPECT_EQ(WhiteIn(upper2), 0);
    user::Pump();
    EXPECT_EQ(Queue(), (std::vector<DWORD> { 1, 2, 3, 4, 5 }));
    EXPECT_EQ(Rows(), (std::vector<DWORD> { 1, 2, 3, 4, 5 }));
}

TEST_F(TaskListViewTest, PointerNearAnEdgeScrollsALinePerStepWithoutABand)
{
    CTaskListView& v = MakeView();
    AddTasks(60);
    DarkField();
    List().EnsureVisible(40, FALSE);
    const int top = List().GetTopIndex();
    // Two steps up are made below, so the list must have that many rows above the page.
    ASSERT_GT(top, 2);
    Select({ top + 3 });
    RECT client {};
    v.GetClientRect(&client);
    // The rows' left edge below the header holds no text: white there is
    // the band alone.
    RECT header {};
    ::GetWindowRect(List().GetHeaderCtrl()->GetSafeHwnd(), &header);
    const RECT strip { 1, header.bottom - header.top, 4, client.bottom };
    std::vector<int> tops;
    std::vector<int> drops;
    std::vector<int> whites;
    // Called at the start of a step, before its own move, so each note records what the previous
    // step's move has caused.
    const auto note = [&] {
        tops.push_back(List().GetTopIndex());
        drops.push_back(v.m_nDropRow);
        whites.push_back(WhiteIn(strip));
    };
    Drag(RowPoint(top + 3, EWhere::Middle), {
        [&] { user::MoveTo(Screen(RowPoint(top + 5, EWhere::Upper))); },
        [&] {
            EXPECT_GT(WhiteIn(strip), 0) << "a band before the scrolling starts";
            user::MoveTo(Screen(POINT { 60, 5 }));
        },
        [&] { note(); user::MoveTo(Screen(POINT { 61, 5 })); },
        [&] { note(); user::MoveTo(Screen(POINT { 60, client.bottom - 5 })); },
        [&] { note(); user::Key(VK_ESCAPE); },
    });
    // With a top row of 24 the notes read 23, 22 and 23: two moves near the upper edge scroll a
    // line up each, the one near the lower edge a line down. No drop row is kept and no band is
    // drawn while scrolling.
    EXPECT_EQ(tops, (std::vector<int> { top - 1, top - 2, top - 1 }));
    EXPECT_EQ(drops, (std::vector<int> { -1, -1, -1 }));
    EXPECT_EQ(whites, (std::vector<int> { 0, 0, 0 }));
    const std::vector<DWORD> queue = Queue();
    EXPECT_EQ(queue.size(), 60u);
    EXPECT_TRUE(std::is_sorted(queue.begin(), queue.end())) << "Escape moves nothing";
}

} // namespace
