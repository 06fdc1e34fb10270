/*
 * Tests the Win32 message API: posted and sent messages, timers, quit, filters, painting, waits
 * and registered message names. Most tests create windows from a recording class, install a hook
 * that either answers a message with a value or returns nullopt to leave it unanswered, then pump
 * the queue on the test thread and compare what arrived. Hooks run on the thread that owns the
 * window, so state shared with workers is atomic. A worker blocked in a send needs the test thread
 * to pump before it is joined.
 */
#include "platform/ui/tests/WindowTestSupport.h"

#include "platform/kernel/Events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using ::testing::ElementsAre;

namespace {

// GoogleTest builds a new fixture for each test, so hooks, logs and windows held here do not carry
// over from one test to the next.
class MessageTest : public ::testing::Test {
protected:
    CRecordingClass windows;
};

// Drains what is waiting without blocking; paints are validated by
// DefWindowProc as they are dispatched.
void Drain()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

// Both ends of the range are included and the log's order is kept, so callers can compare
// sequences and not just counts.
std::vector<UINT> MessagesOf(const std::vector<CLoggedMessage>& log, UINT first, UINT last)
{
    std::vector<UINT> out;
    for (const CLoggedMessage& m : log) {
        if (m.message >= first && m.message <= last)
            out.push_back(m.message);
    }
    return out;
}

} // namespace

TEST_F(MessageTest, PostsFromAWorkerArriveInOrder)
{
    const HWND hwnd = windows.Create();
    constexpr int kCount = 200;
    std::thread worker([&] {
        for (int i = 0; i < kCount; ++i)
            PostMessageW(hwnd, WM_APP, static_cast<WPARAM>(i), 0);
    });
    std::vector<WPARAM> got;
    // The worker may already be posting by now. Nothing is missed, because posted messages stay
    // queued until this thread pumps them.
    windows.SetHook([&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_APP)
            got.push_back(wParam);
        return std::nullopt;
    });
    EXPECT_TRUE(PumpUntil([&] { return got.size() == kCount; }));
    worker.join();
    // Bounded by what arrived, not by kCount, so a shortfall reported above does not lead to
    // reading past the end.
    for (int i = 0; i < static_cast<int>(got.size()); ++i)
        ASSERT_EQ(got[static_cast<std::size_t>(i)], static_cast<WPARAM>(i));
    EXPECT_FALSE(PostMessageW(WindowHandleFromValue(1), WM_APP, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(MessageTest, SendFromAnotherThreadGetsTheReceiversResult)
{
    const HWND hwnd = windows.Create();
    std::atomic<DWORD> handledOn { 0 };
    std::atomic<bool> inSend { false };
    windows.SetHook([&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_APP)
            return std::nullopt;
        handledOn = GetCurrentThreadId();
        inSend = InSendMessage() != FALSE;
        return static_cast<LRESULT>(wParam * 2);
    });
    std::atomic<LRESULT> result { 0 };
    std::atomic<bool> done { false };
    std::thread worker([&] {
        result = SendMessageW(hwnd, WM_APP, 21, 0);
        done = true;
    });
    // The worker is blocked inside SendMessageW until this thread handles the message, so joining
    // it before pumping would hang. The hook doubles wParam, so 21 comes back as 42.
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(result.load(), 42);
    EXPECT_EQ(handledOn.load(), GetCurrentThreadId());
    EXPECT_TRUE(inSend.load());
    // Sending to a window of the calling thread runs its procedure directly, so no pumping is
    // needed; 1 comes back as 2.
    EXPECT_EQ(SendMessageW(hwnd, WM_APP, 1, 0), 2);
    EXPECT_FALSE(inSend.load()) << "a direct call is no inter-thread send";
}

// The test thread sends to the worker's window, whose handler sends back to the test thread's
// window. That nested message has to be handled while the test thread is still waiting in its own
// send. It yields 5, the worker adds 1, and the outer send reports 6.
TEST_F(MessageTest, ThreadsSendingToEachOtherDoNotDeadlock)
{
    const HWND mine = windows.Create();
    std::atomic<HWND> theirs { nullptr };
    const DWORD mainThread = GetCurrentThreadId();
    windows.SetHook([&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_APP && hwnd == mine)
            return 5;
        if (message == WM_APP && hwnd == theirs.load())
            return SendMessageW(mine, WM_APP, 0, 0) + 1;
        return std::nullopt;
    });
    std::atomic<DWORD> workerId { 0 };
    std::thread worker([&] {
        theirs = windows.Create();
        // Stored after the window handle, so a nonzero id tells the test thread that theirs is set
        // too.
        workerId = GetCurrentThreadId();
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0)
            DispatchMessageW(&msg);
    });
    ASSERT_TRUE(PumpUntil([&] { return workerId.load() != 0; }));
    DWORD_PTR result = 0;
    EXPECT_TRUE(SendMessageTimeoutW(theirs.load(), WM_APP, 0, 0, SMTO_NORMAL, 2000, &result));
    EXPECT_EQ(result, 6u);
    EXPECT_NE(workerId.load(), mainThread);
    // WM_QUIT makes the worker's GetMessageW return 0, which ends its loop and lets the join
    // finish.
    PostThreadMessageW(workerId.load(), WM_QUIT, 0, 0);
    worker.join();
    EXPECT_FALSE(IsWindow(theirs.load())) << "the worker's windows go with it";
}

TEST_F(MessageTest, SendTimesOutOrEndsWhenTheReceiverDoesNotAnswer)
{
    const HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<HWND> theirs { nullptr };
    std::thread worker([&] {
        theirs = windows.Create();
        // The worker owns a window but waits without handling messages, so sends to it get no
        // answer. The limit of 5000 ms lets the thread end even if the event is never set.
        WaitForSingleObject(release, 5000);
    });
    while (!theirs.load())
        Sleep(1);

    // A marker value: the check below shows that a timed-out send leaves the result untouched.
    DWORD_PTR result = 99;
    const DWORD start = GetTickCount();
    EXPECT_FALSE(SendMessageTimeoutW(theirs.load(), WM_APP, 0, 0, SMTO_NORMAL, 50, &result));
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    // Allows 5 ms less than the timeout, since tick counts are coarse. The unsigned subtraction
    // stays correct if the counter wraps.
    EXPECT_GE(GetTickCount() - start, 45u);
    EXPECT_EQ(result, 99u);

    // The receiver ends while a sender waits: the sender gets 0.
    std::thread ender([&] {
        Sleep(30);
        SetEvent(release);
    });
    EXPECT_EQ(SendMessageW(theirs.load(), WM_APP, 0, 0), 0);
    ender.join();
    worker.join();
    CloseHandle(release);
    EXPECT_FALSE(IsWindow(theirs.load()));
}

TEST_F(MessageTest, TimersFireInTimeOrderOnceEachAndStop)
{
    const HWND hwnd = windows.Create();
    std::vector<WPARAM> fired;
    windows.SetHook([&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_TIMER)
            fired.push_back(wParam);
        return std::nullopt;
    });
    EXPECT_EQ(SetTimer(hwnd, 1, 60, nullptr), 1u);
    EXPECT_EQ(SetTimer(hwnd, 2, 20, nullptr), 2u);
    // Waits for the slower timer, 60 ms against 20 ms, so by then both have had the chance to fire
    // and the first entry shows which came first.
    ASSERT_TRUE(PumpUntil([&] { return std::find(fired.begin(), fired.end(), 1) != fired.end(); }));
    ASSERT_FALSE(fired.empty());
    EXPECT_EQ(fired.front(), 2u);

    // A due timer waits as one message however long nobody looks.
    EXPECT_TRUE(KillTimer(hwnd, 1));
    // Clears a message timer 2 may already have waiting. The sleep then spans about five of its
    // periods, which must still add up to a single WM_TIMER.
    Drain();
    Sleep(100);
    MSG msg;
    EXPECT_TRUE(PeekMessageW(&msg, hwnd, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 2u);
    EXPECT_FALSE(PeekMessageW(&msg, hwnd, WM_TIMER, WM_TIMER, PM_REMOVE));

    EXPECT_TRUE(KillTimer(hwnd, 2));
    EXPECT_FALSE(KillTimer(hwnd, 2));
    fired.clear();
    // The predicate is never true, so this pumps until its limit runs out, giving a timer that was
    // still alive time to fire.
    PumpUntil([] { return false; }, 80);
    EXPECT_TRUE(fired.empty());

    // Setting an id again restarts it with the new period.
    SetTimer(hwnd, 3, 100000, nullptr);
    // The first period, 100 seconds, is longer than the wait below, so a timer message within that
    // wait can only come from the new 10 ms period.
    SetTimer(hwnd, 3, 10, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return !fired.empty(); }, 60000));
    KillTimer(hwnd, 3);
}

namespace {
// At namespace scope because a timer procedure is a plain function pointer and cannot capture a
// test's locals.
std::atomic<int> g_timerCalls { 0 };
void CountTimer(HWND, UINT message, UINT_PTR, DWORD)
{
    if (message == WM_TIMER)
        ++g_timerCalls;
}
} // namespace

TEST_F(MessageTest, ThreadTimersCallTheirProcedure)
{
    // Without a window the system chooses the id, so the returned value is the one KillTimer
    // needs.
    const UINT_PTR id = SetTimer(nullptr, 0, 10, &CountTimer);
    ASSERT_NE(id, 0u);
    const UINT_PTR other = SetTimer(nullptr, 0, 10, &CountTimer);
    EXPECT_NE(other, id) << "an unknown id gets a new timer";
    EXPECT_TRUE(PumpUntil([] { return g_timerCalls.load() >= 2; }, 60000));
    EXPECT_TRUE(KillTimer(nullptr, id));
    EXPECT_TRUE(KillTimer(nullptr, other));
}

TEST_F(MessageTest, QuitEndsGetMessageAfterThePostedMessages)
{
    const HWND hwnd = windows.Create();
    PostMessageW(hwnd, WM_APP, 1, 0);
    // Quit is held back until the posted messages are gone, so the message posted after it still
    // arrives first. The exit code 7 comes back in wParam.
    PostQuitMessage(7);
    PostMessageW(hwnd, WM_APP, 2, 0);
    MSG msg;
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.wParam, 2u);
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 7u);
    // An error gives -1, which is nonzero; this is why message loops test for a result above 0.
    EXPECT_EQ(GetMessageW(&msg, WindowHandleFromValue(1), 0, 0), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(MessageTest, PeekMessageFilters)
{
    const HWND a = windows.Create();
    const HWND b = windows.Create();
    const HWND bChild = windows.Create(u"", WS_CHILD, b, 1);
    Drain();
    PostMessageW(a, WM_APP + 1, 0, 0);
    PostMessageW(bChild, WM_APP + 2, 0, 0);
    PostThreadMessageW(GetCurrentThreadId(), WM_APP + 3, 0, 0);
    PostMessageW(a, WM_USER, 0, 0);

    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, b, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.hwnd, bChild) << "a window filter takes its descendants";
    // A window handle of -1 selects only messages posted to the thread itself, which carry a null
    // hwnd.
    ASSERT_TRUE(PeekMessageW(&msg, reinterpret_cast<HWND>(static_cast<INT_PTR>(-1)), 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_APP + 3);
    EXPECT_EQ(msg.hwnd, nullptr);
    // The message range picks out WM_USER although it was posted last. The two left over then come
    // out in posting order.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_APP + 1);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_APP + 2) << "PM_NOREMOVE left it";
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageTest, RetrievalOrderIsSentPostedPaintTimer)
{
    const HWND hwnd = windows.Create(u"", WS_POPUP | WS_VISIBLE);
    Drain();
    windows.Take();
    SetTimer(hwnd, 1, 10, nullptr);
    // Lets the 10 ms timer come due, so that timer, paint and posted message are all pending
    // before retrieval starts.
    Sleep(20);
    InvalidateRect(hwnd, nullptr, FALSE);
    PostMessageW(hwnd, WM_APP, 0, 0);
    std::thread sender([&] { SendMessageTimeoutW(hwnd, WM_APP + 1, 0, 0, SMTO_NORMAL, 2000, nullptr); });
    const DWORD start = GetTickCount();
    // The high word of the status tells what is in the queue now. Polling it confirms that the
    // sender's message has arrived without handling it, as a peek would.
    while (!(GetQueueStatus(QS_SENDMESSAGE) & (QS_SENDMESSAGE << 16)) && GetTickCount() - start < 2000)
        Sleep(1);
    EXPECT_TRUE(GetQueueStatus(QS_ALLINPUT) & (QS_POSTMESSAGE << 16));

    std::vector<UINT> order;
    MSG msg;
    // The sent message is handled inside PeekMessageW and never returned by it, so it shows up
    // only in the window's log. Dispatching matters too: an unvalidated WM_PAINT would be returned
    // again and keep the timer from its turn.
    for (int i = 0; i < 3 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        order.push_back(msg.message);
        DispatchMessageW(&msg);
    }
    sender.join();
    KillTimer(hwnd, 1);
    EXPECT_THAT(order, ElementsAre(WM_APP, WM_PAINT, WM_TIMER));
    const std::vector<UINT> handled = MessagesOf(windows.Take(), WM_APP, WM_APP + 1);
    EXPECT_THAT(handled, ElementsAre(WM_APP + 1, WM_APP)) << "the sent message was handled first";
}

TEST_F(MessageTest, InvalidationGivesOnePaintAndBeginPaintValidates)
{
    const HWND hwnd = windows.Create(u"", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT { 0, 0, 100, 100 });
    Drain();
    PAINTSTRUCT seen;
    windows.SetHook([&](HWND h, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_PAINT)
            return std::nullopt;
        BeginPaint(h, &seen);
        EndPaint(h, &seen);
        return 0;
    });
    windows.Take();
    const RECT first { 10, 10, 20, 20 };
    const RECT second { 50, 40, 60, 200 };
    InvalidateRect(hwnd, &first, TRUE);
    InvalidateRect(hwnd, &second, FALSE);
    RECT update;
    EXPECT_TRUE(GetUpdateRect(hwnd, &update, FALSE));
    // The update rectangle bounds both invalid areas: 10, 10, 60, 200 before clipping, with the
    // bottom cut to the client height of 100.
    EXPECT_EQ(update, (RECT { 10, 10, 60, 100 })) << "clipped to the client area";
    // The first call sends WM_PAINT straight to the window, and BeginPaint in the hook empties the
    // update region. The second finds nothing to paint, so the log holds one WM_PAINT, followed by
    // the WM_ERASEBKGND that BeginPaint sends.
    EXPECT_TRUE(UpdateWindow(hwnd));
    EXPECT_TRUE(UpdateWindow(hwnd));
    const auto log = windows.Take();
    EXPECT_THAT(MessagesOf(log, WM_PAINT, WM_ERASEBKGND), ElementsAre(WM_PAINT, WM_ERASEBKGND));
    EXPECT_EQ(seen.rcPaint, (RECT { 10, 10, 60, 100 }));
    EXPECT_NE(seen.hdc, nullptr);
    EXPECT_TRUE(seen.fErase) << "the class has no brush";
    EXPECT_FALSE(GetUpdateRect(hwnd, &update, FALSE));
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE));

    // Unvalidated, WM_PAINT stays in the queue.
    windows.SetHook(nullptr);
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE);
    // PM_REMOVE does not take WM_PAINT away, as the message is produced for as long as the update
    // region is not empty.
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE));
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE));
    ValidateRect(hwnd, nullptr);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE));
}

TEST_F(MessageTest, WaitsForObjectsOrInput)
{
    Drain();
    // Auto-reset, so the successful wait below consumes the signal. The last wait can then end
    // only through input, reported as the index after the one handle.
    const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 20, QS_ALLINPUT), WAIT_TIMEOUT);
    std::thread setter([&] {
        Sleep(10);
        SetEvent(event);
    });
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 2000, QS_ALLINPUT), WAIT_OBJECT_0);
    setter.join();
    // Read here because inside the lambda the call would give the poster's own id.
    const DWORD me = GetCurrentThreadId();
    std::thread poster([&] {
        Sleep(10);
        PostThreadMessageW(me, WM_APP, 0, 0);
    });
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 2000, QS_POSTMESSAGE), WAIT_OBJECT_0 + 1);
    poster.join();
    CloseHandle(event);
}

TEST(RegisteredMessages, OneNumberPerNameAcrossProcesses)
{
    // The process id goes into the name so that concurrent runs do not share it. Process 1234
    // gives the letters M and v, and the first name becomes Suite.Test.Mv.1234.First.
    const std::u16string base = u"Suite.Test." + std::u16string(1, static_cast<char16_t>(u'A' + getpid() % 26))
        + std::u16string(1, static_cast<char16_t>(u'a' + (getpid() / 26) % 26)) + u"." ;
    std::u16string tag;
    for (char c : std::to_string(getpid()))
        tag += static_cast<char16_t>(c);
    const std::u16string first = base + tag + u".First";
    const std::u16string second = base + tag + u".Second";
    const UINT number = RegisterWindowMessageW(first.c_str());
    EXPECT_GE(number, 0xC000u);
    EXPECT_LE(number, 0xFFFFu);
    // Upper-casing a to z checks that names are matched without regard to case.
    std::u16string shouted = first;
    for (char16_t& c : shouted)
        c = static_cast<char16_t>(c >= u'a' && c <= u'z' ? c - 32 : c);
    EXPECT_EQ(RegisterWindowMessageW(shouted.c_str()), number);
    EXPECT_EQ(RegisterWindowMessageW(u""), 0u);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The second name is registered here before the parent registers it, so the later match
        // shows that the number is shared between processes and not merely inherited through fork.
        const UINT numbers[2] { RegisterWindowMessageW(shouted.c_str()), RegisterWindowMessageW(second.c_str()) };
        // _exit ends the forked copy without running the exit handlers or flushing the stdio
        // buffers it inherited from the test program.
        _exit(write(fds[1], numbers, sizeof numbers) == static_cast<ssize_t>(sizeof numbers) ? 0 : 1);
    }
    // With the parent's write end closed, a child that dies without writing gives end of file, and
    // the read comes up short instead of blocking.
    close(fds[1]);
    UINT fromChild[2] {};
    pollfd pfd { fds[0], POLLIN, 0 };
    ASSERT_EQ(poll(&pfd, 1, 5000), 1);
    ASSERT_EQ(read(fds[0], fromChild, sizeof fromChild), static_cast<ssize_t>(sizeof fromChild));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(fromChild[0], number);
    EXPECT_EQ(RegisterWindowMessageW(second.c_str()), fromChild[1]) << "the child's name is the session's";
    EXPECT_NE(fromChild[1], number);
}
