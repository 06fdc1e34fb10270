// The layer's entry points for the session and sleep messages: the same
// messages in the same order to the same windows as the desktop's sources
// give, each on its window's thread.

#include "platform/kernel/Threads.h"
#include "platform/ui/SessionEnd.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Guards g_heard, which the window threads append to and the test thread empties.
std::mutex g_lock;
std::vector<std::string> g_heard;
// The window that answers no to the query; null means that none refuses.
HWND g_refusing = nullptr;

LRESULT Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Anything but 1 reads as "two", even the zero before the number is set. That does no harm,
    // since the messages of window creation are not recorded.
    const std::string name(GetWindowLongPtrW(hwnd, GWLP_USERDATA) == 1 ? "one" : "two");
    // True when the procedure runs on the thread that made the window. If not, " elsewhere" is
    // added to the entry and the comparison with the expected list fails.
    const bool own = GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId();
    const auto hear = [&](const std::string& what) {
        std::lock_guard lock(g_lock);
        g_heard.push_back(what + " " + name + (own ? "" : " elsewhere"));
    };
    switch (message) {
    case WM_QUERYENDSESSION:
        hear("query" + std::string(lParam == ENDSESSION_LOGOFF ? " logoff" : ""));
        // TRUE agrees to the end of the session, FALSE refuses it.
        return hwnd != g_refusing;
    case WM_ENDSESSION:
        // wParam is 1 when the session really ends and 0 when it goes on after a refusal.
        hear("end " + std::to_string(wParam));
        return 0;
    case WM_POWERBROADCAST:
        hear("power " + std::to_string(wParam));
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// A top-level window on a thread of its own, pumping until it goes.
class CWindowThread {
public:
    // Returns only once the window exists, so two objects made in turn have a known stacking
    // order. The lock is held while the thread starts, and the wait releases it so that the thread
    // can store its results.
    explicit CWindowThread(int n)
    {
        std::unique_lock lock(m_lock);
        m_thread = std::thread([this, n] {
            HWND hwnd = CreateWindowExW(0, u"SessionEndTest", nullptr, WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr,
                nullptr, nullptr);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, n);
            {
                // Both values are stored under one lock, so the waiting constructor cannot see the
                // handle without the thread id the destructor needs.
                std::lock_guard inner(m_lock);
                m_hwnd = hwnd;
                m_threadId = GetCurrentThreadId();
            }
            m_made.notify_all();
            MSG msg {};
            // Messages sent from other threads are delivered inside GetMessageW; the loop ends on
            // WM_QUIT, which gives 0, or on an error, which gives -1.
            while (GetMessageW(&msg, nullptr, 0, 0) > 0)
                DispatchMessageW(&msg);
            // A window can be destroyed only by the thread that created it.
            DestroyWindow(hwnd);
        });
        m_made.wait(lock, [&] { return m_hwnd != nullptr; });
    }
    ~CWindowThread()
    {
        // WM_QUIT goes to the thread, not to the window. The join keeps the members alive until
        // the thread has stopped using them.
        PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
        m_thread.join();
    }
    HWND Hwnd() const { return m_hwnd; }

private:
    std::mutex m_lock;
    std::condition_variable m_made;
    HWND m_hwnd { nullptr };
    DWORD m_threadId { 0 };
    std::thread m_thread;
};

std::vector<std::string> TakeHeard()
{
    std::lock_guard lock(g_lock);
    // Taking and emptying in one step means that each check sees only what was heard since the
    // last.
    return std::exchange(g_heard, {});
}

TEST(SessionEndTest, EachWindowHearsOnItsOwnThreadTopFirstAndARefusalStopsTheQuery)
{
    WNDCLASSEXW wc {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Procedure;
    wc.lpszClassName = u"SessionEndTest";
    // This has to come before the window threads: without the class no window is made, and the
    // constructor would wait on.
    RegisterClassExW(&wc);
    CWindowThread one(1);
    CWindowThread two(2); // made last: on top

    EXPECT_TRUE(QuerySessionEnd(ENDSESSION_LOGOFF));
    EXPECT_EQ(TakeHeard(), (std::vector<std::string> { "query logoff two", "query logoff one" }));

    // The first refusal ends the query; every window hears the session goes on.
    g_refusing = two.Hwnd();
    EXPECT_FALSE(QuerySessionEnd(ENDSESSION_LOGOFF));
    EXPECT_EQ(TakeHeard(), (std::vector<std::string> { "query logoff two", "end 0 two", "end 0 one" }));
    g_refusing = nullptr;

    EndSession(TRUE, ENDSESSION_LOGOFF);
    EXPECT_EQ(TakeHeard(), (std::vector<std::string> { "end 1 two", "end 1 one" }));
    BroadcastPowerEvent(PBT_APMSUSPEND);
    BroadcastPowerEvent(PBT_APMRESUMESUSPEND);
    // 4 is PBT_APMSUSPEND and 7 is PBT_APMRESUMESUSPEND; both windows hear the first event before
    // either hears the second.
    EXPECT_EQ(TakeHeard(), (std::vector<std::string> { "power 4 two", "power 4 one", "power 7 two", "power 7 one" }));
}

} // namespace
