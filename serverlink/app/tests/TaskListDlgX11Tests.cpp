// The task list dialog, skinned, on an Xvfb display of the test's own: GXF files
// dropped by another client with XDND become waiting tasks, and XTEST
// clicks on Move Up and Move Down reorder the rows on the screen and in
// the task manager's queue.
#include "serverlink/app/TaskListDlg.h"

#include "serverlink/app/CServerlinkApp.h"
#include "serverlink/app/TaskListView.h"
#include "serverlink/engine/TaskMan.h"

#include "serverlink/app/common/tests/TestServerlinkApp.h"
#include "serverlink/app/tests/SkinnedX11Fixture.h"
#include "serverlink/app/tests/TaskListViewTestSupport.h"

#include "platform/com/ComRuntime.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/tests/X11TestSupport.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// The dialog lives on the test's own thread, while drops and clicks reach it through the X server
// as they would from a user. Its messages are handled only while that thread pumps, so each wait
// here goes through PumpUntil and a condition, not a sleep.
class TaskListDlgX11Test : public CSkinnedX11Fixture {
protected:
    void SetUp() override
    {
        CSkinnedX11Fixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so it has to be
        // looked for here before going on.
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        m_app.SetRegistryKey(u"Orvane");
        m_dialog = std::make_unique<CTaskListDlg>(m_services, m_tasks, nullptr, m_selector.get());
        ASSERT_TRUE(m_dialog->Create(IDD_SERVERLINK_TASKLIST, nullptr));
        SetWindowPos(Dlg(), nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        m_dialog->ShowWindow(SW_SHOW);
        SetForegroundWindow(Dlg());
        // Until the window is mapped there is nothing to drop on, and until painting is over a
        // capture could show a half-drawn dialog.
        ASSERT_TRUE(PumpUntil(Dlg(), [&] { return XWindow() != 0 && (GetQueueStatus(QS_PAINT) & QS_PAINT) == 0; }));
    }
    // Googletest runs this even after a fatal failure in SetUp, so the dialog may be missing or
    // have no window. The dialog goes before COM and the base fixture are shut down.
    void TearDown() override
    {
        if (m_dialog && m_dialog->GetSafeHwnd() != nullptr)
            m_dialog->DestroyWindow();
        m_dialog.reset();
        CWnd::DeleteTempMap();
        CoUninitialize();
        CSkinnedX11Fixture::TearDown();
    }
    HWND Dlg() const { return m_dialog->GetSafeHwnd(); }
    // The dialog's X window: the mapped one at its place.
    unsigned long XWindow()
    {
        const RECT r = ScreenRect(Dlg());
        for (const CXTestClient::CPlace& place : m_hands->MappedWindows())
            if (place.x == r.left && place.y == r.top)
                return place.window;
        return 0;
    }
    // Plays the other client from a second thread with its own display connection. The drop is a
    // dialogue in which the target must reply, so this thread has to keep pumping while the source
    // waits; dropping from here directly would leave nobody to answer.
    CXTestClient::CDropAnswer DropFrom(unsigned long xid, int x, int y, const std::string& data)
    {
        CXTestClient::CDropAnswer answer;
        std::atomic<bool> done { false };
        std::thread source([&] {
            CXTestClient hand(CXvfbServer::Shared().Name());
            answer = hand.DropOn(xid, x, y, data, "text/uri-list");
            done = true;
        });
        // The result is not checked; the join below is what makes the answer complete before it is
        // returned.
        PumpUntil(Dlg(), [&] { return done.load(); });
        source.join();
        return answer;
    }
    // The press is only handled when the caller next pumps, so a wait for its effect must follow.
    void ClickButton(int id)
    {
        const RECT r = ScreenRect(GetDlgItem(Dlg(), id));
        m_hands->Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // The ink of each row's name cell as the screen shows it: the pixels
    // of another colour than the cell's most common one, the skin's field.
    std::vector<int> InkByRow(int rows)
    {
        // The capture goes through another client, so drawing still buffered on this side must
        // reach the server first.
        FlushX11Display();
        CListCtrl& list = m_dialog->GetView()->GetListCtrl();
        std::vector<int> ink;
        for (int row = 0; row < rows; ++row) {
            RECT r {};
            // The empty result matches no expected pair of counts, so a waiting caller simply
            // tries again.
            if (!list.GetItemRect(row, &r, LVIR_LABEL))
                return {};
            POINT corners[] = { { r.left, r.top }, { r.right, r.bottom } };
            for (POINT& p : corners)
                ::ClientToScreen(list.GetSafeHwnd(), &p);
            const CScreenImage shot = m_hands->Capture(corners[0].x, corners[0].y, corners[1].x - corners[0].x,
                corners[1].y - corners[0].y);
            std::map<std::uint32_t, int> colours;
            for (const std::uint32_t pixel : shot.pixels)
                ++colours[pixel];
            // With 100 pixels, 80 of the field and 15 and 5 of two text shades, the largest count
            // is 80 and the ink is 20.
            int field = 0;
            for (const auto& [colour, count] : colours)
                field = std::max(field, count);
            ink.push_back(static_cast<int>(shot.pixels.size()) - field);
        }
        return ink;
    }

    CWinApp m_app { u"Serverlink" };
    CTestServerlinkApp m_services;
    CTaskMan m_tasks;
    std::unique_ptr<CTaskListDlg> m_dialog;
};

} // namespace

TEST_F(TaskListDlgX11Test, DroppedFilesBecomeTasksAndTheMoveButtonsReorderThem)
{
    // Names of two lengths: each row's ink tells its task.
    WriteWholeFile(m_dir.Path() / "a.gxf", "gxf");
    WriteWholeFile(m_dir.Path() / "bbbbbbbbbbbb.GXF", "gxf");
    // On the dialog's face between Resume and Move Up: files go to the
    // dialog, not to the list's own drop target.
    const RECT resume = ScreenRect(GetDlgItem(Dlg(), kTaskListResume));
    const RECT up = ScreenRect(GetDlgItem(Dlg(), kTaskListMoveUp));
    // The point is halfway across the gap: with Resume ending at 100 and Move Up starting at 120,
    // x is 110. The order of the URIs is the order expected in the queue.
    const CXTestClient::CDropAnswer answer = DropFrom(XWindow(), (resume.right + up.left) / 2, (resume.top + resume.bottom) / 2,
        "file://" + m_dir.Narrow("a.gxf") + "\r\nfile://" + m_dir.Narrow("bbbbbbbbbbbb.GXF") + "\r\n");
    EXPECT_TRUE(answer.accepted && answer.finishedAccepted);
    // Two tasks must exist before they are indexed below.
    ASSERT_TRUE(PumpUntil(Dlg(), [&] { return m_tasks.GetTasks().size() == 2; }));
    const auto queued = m_tasks.GetTasks();
    EXPECT_EQ(queued[0]->sourcePath, CString(m_dir.Wide("a.gxf").c_str()));
    EXPECT_EQ(queued[1]->sourcePath, CString(m_dir.Wide("bbbbbbbbbbbb.GXF").c_str()));
    EXPECT_EQ(queued[0]->state, kTaskWaiting);
    EXPECT_EQ(queued[1]->state, kTaskWaiting);
    const std::vector<DWORD> order = QueueIds(m_tasks);
    const std::vector<DWORD> swapped { order[1], order[0] };

    CListCtrl& list = m_dialog->GetView()->GetListCtrl();
    std::vector<int> ink;
    // The short name must show less ink than the long one, which proves that both rows are drawn
    // and can be told apart.
    ASSERT_TRUE(PumpUntil(Dlg(), [&] {
        ink = InkByRow(2);
        return ink.size() == 2 && ink[0] > 0 && ink[0] < ink[1];
    }));
    const std::vector<int> before = ink;

    const HWND down = GetDlgItem(Dlg(), kTaskListMoveDown);
    const HWND upButton = GetDlgItem(Dlg(), kTaskListMoveUp);
    // Each step starts from the queue the last one left. With a and b queued, moving row 0 down
    // gives b, a; moving the new row 0 down restores a, b; moving row 1 up gives b, a again.
    struct CStep {
        int select;
        int button;
        HWND enabled;
        std::vector<DWORD> queue;
        bool swappedOnScreen;
    };
    const CStep steps[] = {
        { 0, kTaskListMoveDown, down, swapped, true },
        { 0, kTaskListMoveDown, down, order, false },
        { 1, kTaskListMoveUp, upButton, swapped, true },
    };
    for (const CStep& step : steps) {
        // Index -1 addresses every row, so only the step's row is selected afterwards.
        list.SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
        list.SetItemState(step.select, LVIS_SELECTED, LVIS_SELECTED);
        // The buttons follow the selection once its changes have stopped.
        ASSERT_TRUE(PumpUntil(Dlg(), [&] { return IsWindowEnabled(step.enabled) != FALSE; }));
        ClickButton(step.button);
        // The queue and the rows are compared separately, since a move could reach one and not the
        // other.
        ASSERT_TRUE(PumpUntil(Dlg(), [&] { return QueueIds(m_tasks) == step.queue && RowIds(list) == step.queue; }));
        // The baseline was taken before the test selected a row, and a highlight or focus mark
        // could change the counts.
        list.SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
        const std::vector<int> expected = step.swappedOnScreen ? std::vector<int> { before[1], before[0] } : before;
        EXPECT_TRUE(PumpUntil(Dlg(), [&] {
            ink = InkByRow(2);
            return ink == expected;
        }));
    }
}
