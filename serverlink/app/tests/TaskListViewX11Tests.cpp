// The task list on an Xvfb display of the test's own: rows dragged with
// XTEST's pointer are reordered on the screen and in the task manager's
// queue.
#include "serverlink/app/CServerlinkApp.h"
#include "serverlink/app/TaskListView.h"

#include "serverlink/app/common/tests/TestServerlinkApp.h"
#include "serverlink/app/tests/TaskListViewTestSupport.h"

#include "platform/testing/IsolatedRuntime.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/XvfbServer.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DisplayBackend.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/WindowTestSupport.h"
#include "platform/ui/tests/X11TestSupport.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The list's field and text colours, so that ink is told from the field.
constexpr COLORREF kField = RGB(255, 255, 255);
// The field colour as the captured screen gives it. It has to agree with kField, or the whole
// field would be counted as ink.
constexpr std::uint32_t kFieldPixel = 0xFFFFFF;

class TaskListViewX11Test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // One server is shared by the suite. The variables have to be set before the display is
        // first used, which is why this is done ahead of every test and not in SetUp.
        CXvfbServer& server = CXvfbServer::Shared();
        ASSERT_TRUE(server.Started()) << server.Failure();
        setenv("DISPLAY", server.Name().c_str(), 1);
        setenv("SUITE_DISPLAY", "x11", 1);
    }
    void SetUp() override
    {
        ASSERT_NE(DisplayBackend(), nullptr);
        setenv("SUITE_USER_REGISTRY", m_dir.Narrow("user.db").c_str(), 1);
        ASSERT_TRUE(RegisterServerlinkResources());
        m_app.SetRegistryKey(u"Orvane");
        RegisterControlClasses();
        // Plays the user: its own client of the same server moves the pointer and captures the
        // screen, so what it sees is what the server really shows.
        m_hands = std::make_unique<CXTestClient>(CXvfbServer::Shared().Name());
        ASSERT_TRUE(m_hands->Connected());
        m_parentWindow = m_windows.Create(u"Tasks", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT { 60, 60, 560, 360 });
        m_parent.SubclassWindow(m_parentWindow);
        CObject* object = RUNTIME_CLASS(CTaskListView)->CreateObject();
        m_view = dynamic_cast<CTaskListView*>(object);
        ASSERT_NE(m_view, nullptr);
        ASSERT_TRUE(m_view->Create(nullptr, nullptr, kTaskListViewStyle, RECT { 0, 0, 500, 300 }, &m_parent, kTaskListViewId));
        m_view->m_pTaskMan = &m_tasks;
        m_tasks.m_hView = m_view->GetSafeHwnd();
        m_view->GetListCtrl().SetBkColor(kField);
        m_view->GetListCtrl().SetTextBkColor(kField);
        // Names of four lengths within the first column: each row's ink on
        // the screen tells its task.
        for (DWORD id = 1; id <= 4; ++id) {
            auto task = boost::make_shared<TASKITEM>();
            task->id = id;
            // Lengths 1, 3, 5 and 7 for the tasks 1 to 4, so that the amount of ink grows with the
            // ID.
            task->name = CString(std::u16string(id * 2 - 1, u'a').c_str());
            task->kind = kTaskLocal;
            task->state = kTaskWaiting;
            task->sourcePath = u"/media/in/clip.gxf";
            task->outputPath = u"/media/out/clip.mxf";
            ASSERT_EQ(m_tasks.AddTask(task), S_OK);
        }
        SetForegroundWindow(m_parentWindow);
        // Waits for the rows and for the paint queue to be empty, so that a test does not begin on
        // a list half drawn.
        ASSERT_TRUE(PumpUntil([&] {
            return m_view->GetListCtrl().GetItemCount() == 4 && (GetQueueStatus(QS_PAINT) & QS_PAINT) == 0;
        }));
    }
    void TearDown() override
    {
        // SetUp may stop at a failed check before the view is made. The manager's handle is
        // cleared first, so that it posts nothing to a window being destroyed.
        if (m_view != nullptr) {
            m_tasks.m_hView = nullptr;
            m_view->DestroyWindow();
        }
        m_parent.DestroyWindow();
        CWnd::DeleteTempMap();
    }

    static bool PumpUntil(const std::function<bool()>& done) { return ::PumpUntil(nullptr, done); }
    RECT RowOnScreen(int row)
    {
        RECT r {};
        EXPECT_TRUE(m_view->GetListCtrl().GetItemRect(row, &r, LVIR_LABEL));
        POINT corners[] = { { r.left, r.top }, { r.right, r.bottom } };
        // The item's rectangle is in client coordinates while the pointer and the captures work on
        // the whole screen, so both corners are converted.
        for (POINT& p : corners)
            ::ClientToScreen(m_view->GetSafeHwnd(), &p);
        return RECT { corners[0].x, corners[0].y, corners[1].x, corners[1].y };
    }
    // The ink of each row's name cell as the screen shows it.
    std::vector<int> InkByRow()
    {
        // The capture is made through another connection, so drawing still buffered in this
        // program's own must be sent to the server first.
        FlushX11Display();
        std::vector<int> ink;
        for (int row = 0; row < 4; ++row) {
            const RECT r = RowOnScreen(row);
            const CScreenImage shot = m_hands->Capture(r.left, r.top, r.right - r.left, r.bottom - r.top);
            // Ink is whatever is not exactly the field's colour: a cell of 100 by 17 pixels with
            // 1600 field pixels has 100 of ink. This also counts a selection's background, so rows
            // are compared only while none is selected.
            ink.push_back((r.right - r.left) * (r.bottom - r.top) - shot.Count(r.left, r.top, r.right, r.bottom, kFieldPixel));
        }
        return ink;
    }
    std::vector<DWORD> Queue() { return QueueIds(m_tasks); }
    std::vector<DWORD> Rows() { return RowIds(m_view->GetListCtrl()); }

    CTempDir m_dir;
    CIsolatedRuntime m_runtime;
    CWinApp m_app { u"Serverlink" };
    CTestServerlinkApp m_services;
    CRecordingClass m_windows;
    CTaskMan m_tasks;
    std::unique_ptr<CXTestClient> m_hands;
    HWND m_parentWindow { nullptr };
    CWnd m_parent;
    CTaskListView* m_view { nullptr };
};

} // namespace

TEST_F(TaskListViewX11Test, ARowDraggedBelowTheLastMovesToTheEnd)
{
    // Longer names, more ink: rows in queue order.
    std::vector<int> ink;
    // Tried again until it holds, since the server may show the rows later than the program paints
    // them. The strict order also makes the four counts distinct, without which they could not
    // identify the tasks.
    ASSERT_TRUE(PumpUntil([&] {
        ink = InkByRow();
        return ink[0] > 0 && ink[0] < ink[1] && ink[1] < ink[2] && ink[2] < ink[3];
    })) << ink[0] << " " << ink[1] << " " << ink[2] << " " << ink[3];
    // Copied because ink is overwritten when the screen is read again after the drag.
    const std::vector<int> before = ink;

    const RECT first = RowOnScreen(0);
    const RECT last = RowOnScreen(3);
    const int x = first.left + 20;
    m_hands->MoveTo(x, (first.top + first.bottom) / 2);
    m_hands->Button(1, true);
    // Down in steps, to the lower half of the last row.
    const int toY = last.bottom - 3;
    // Six small moves in place of one jump, so that the drag starts on the way and the view gets
    // moves to follow. The height goes in sixths from the middle of the first row to toY; x shifts
    // a pixel each time.
    for (int step = 1; step <= 6; ++step)
        m_hands->MoveTo(x + step, (first.top + first.bottom) / 2 + (toY - (first.top + first.bottom) / 2) * step / 6);
    m_hands->Button(1, false);

    // The lower half of row 3 means after task 4, so task 1 goes to the end. The queue and the
    // rows are both waited for, as the view follows the manager by posted messages.
    ASSERT_TRUE(PumpUntil([&] { return Queue() == std::vector<DWORD> { 2, 3, 4, 1 } && Rows() == Queue(); }))
        << "queue " << Queue().size();
    // The moved row stays selected; without the selection's colours the
    // screen shows the names in their new order.
    CListCtrl& list = m_view->GetListCtrl();
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 3);
    EXPECT_EQ(list.GetNextItem(3, LVNI_SELECTED), -1);
    // The selection's background would count as ink in the moved row, so it is cleared before the
    // counts are compared with those taken earlier.
    list.SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_TRUE(PumpUntil([&] {
        ink = InkByRow();
        // The same counts in the new order, to the pixel: rows 1, 2 and 3 have moved up and the
        // former row 0 is last.
        return ink == std::vector<int> { before[1], before[2], before[3], before[0] };
    })) << ink[0] << " " << ink[1] << " " << ink[2] << " " << ink[3];
    EXPECT_EQ(m_view->m_nDropRow, -1);
}
