// The wait dialog in both languages and the user-interface thread's wait
// loop with it: when the dialog shows, what Esc does, the messages served
// meanwhile, the windows disabled by nested waits, and the CPU it spends.
#include "serverlink/app/WaitDlg.h"

#include "serverlink/app/CServerlinkApp.h"
#include "serverlink/app/ServerlinkDlg.h"
#include "serverlink/app/common/WaitLoop.h"
#include "serverlink/app/common/tests/TestServerlinkApp.h"

#include "platform/kernel/SystemTime.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ResourceHandle.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"
#include "platform/ui/tests/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <vector>

namespace {

// The application's wait dialogs, the last one kept for the test to look at.
class CWaitApp : public CTestServerlinkApp {
public:
    std::unique_ptr<IWaitDlg> CreateWaitDlg(HWND centreOn) override
    {
        auto dialog = MakeWaitDlg(centreOn);
        // The cast holds only while MakeWaitDlg returns a CWaitDlg.
        last = static_cast<CWaitDlg*>(dialog.get());
        ++made;
        return dialog;
    }
    // Not owned: the caller of CreateWaitDlg holds the dialog, so this may be followed only while
    // that wait is running.
    CWaitDlg* last { nullptr };
    int made { 0 };
};

constexpr UINT kPoke = WM_APP + 20;

// Gives each test two windows registered with the application, the ones a wait disables. The hook
// logs every WM_ENABLE they get and counts pokes, so a test can post a message and see when the
// loop has served it.
class WaitLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(RegisterServerlinkResources());
        m_main = m_windows.Create(u"main", WS_OVERLAPPED | WS_VISIBLE, nullptr, 0, RECT { 100, 100, 700, 500 });
        m_list = m_windows.Create(u"task list");
        m_app.windows.Register(m_main);
        m_app.windows.Register(m_list);
        m_windows.SetHook([this](HWND window, UINT message, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
            if (message == WM_ENABLE)
                m_enables.push_back({ window, wp != 0 });
            if (message == kPoke) {
                // Counted before the callback runs, so a callback that starts a nested wait
                // already finds its own poke in the count.
                ++m_pokes;
                if (m_onPoke)
                    m_onPoke(wp);
                return 0;
            }
            return std::nullopt;
        });
    }
    void TearDown() override
    {
        // The hook uses members declared after m_windows, which are destroyed before it; cleared
        // here, it cannot run on them while the windows go.
        m_windows.SetHook(nullptr);
        SetThreadUILanguage(m_language);
    }
    int Enables(HWND window, bool enable) const
    {
        return static_cast<int>(std::count(m_enables.begin(), m_enables.end(), std::pair { window, enable }));
    }

    CIsolatedRuntime m_runtime;
    // Initialising this member switches the thread to English (0x0409) before m_app is
    // constructed, since members are initialised in the order of their declaration.
    LANGID m_language { SetThreadUILanguage(0x0409) };
    CWaitApp m_app;
    CRecordingClass m_windows;
    HWND m_main { nullptr };
    HWND m_list { nullptr };
    std::vector<std::pair<HWND, bool>> m_enables;
    int m_pokes { 0 };
    std::function<void(WPARAM)> m_onPoke;
};

CString TextOf(HWND window)
{
    // Longer texts are cut to 127 characters and the closing null.
    char16_t text[128] {};
    GetWindowTextW(window, text, 128);
    return CString(text);
}

} // namespace

TEST_F(WaitLoopTest, TheDialogHoldsItsTextInEachLanguageAndTheQuestionsAreThere)
{
    struct Case {
        LANGID language;
        const char16_t* text;
    } cases[] = {
        { 0x0409, u"Please wait..." },
        { 0x0411, u"\u3057\u3070\u3089\u304F\u304A\u5F85\u3061\u304F\u3060\u3055\u3044..." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        SetThreadUILanguage(c.language);
        // Made anew in each round, after the switch, so that its text is loaded in the language
        // under test.
        CWaitDlg dialog;
        ASSERT_TRUE(dialog.CreateHidden(m_main));
        EXPECT_EQ(dialog.GetDialogStyle(), 0x45u);
        EXPECT_FALSE(dialog.IsVisible());
        EXPECT_EQ(TextOf(dialog.GetSafeHwnd()), CString(u"Serverlink"));
        EXPECT_EQ(TextOf(dialog.m_staticText.GetSafeHwnd()), CString(c.text));
        EXPECT_EQ(dialog.m_staticText.GetDlgCtrlID(), IDC_SERVERLINK_WAIT_TEXT);
        // Centred on the window it was made for.
        RECT own {};
        GetWindowRect(dialog.GetSafeHwnd(), &own);
        // The main window spans 100 to 700 and 100 to 500, so its centre is (400, 300); the
        // tolerance of 1 allows for halving an odd sum.
        EXPECT_NEAR((own.left + own.right) / 2, 400, 1);
        EXPECT_NEAR((own.top + own.bottom) / 2, 300, 1);
        CString question;
        question.LoadString(IDS_SERVERLINK_EXIT_BUSY);
        EXPECT_EQ(question, CString(u"Still processing now.\nDo you want to stop it and close the application?"));
        question.LoadString(IDS_SERVERLINK_SLEEP_BUSY);
        EXPECT_EQ(question,
            CString(u"Still processing now.\nDo you want to stop it and continue changing the power state?"));
    }
}

TEST_F(WaitLoopTest, AShortWaitShowsNothingAndALongOneShowsTheDialogThatEscLeavesOpen)
{
    // Short: over once a message posted meanwhile has been handled.
    PostMessageW(m_main, kPoke, 0, 0);
    bool everShown = false;
    // The condition returns true to go on waiting. The poke is already queued, so serving it once
    // ends the wait.
    RunWaitLoop(&m_app, m_main, [&] {
        everShown = everShown || (m_app.last != nullptr && m_app.last->IsVisible());
        return m_pokes == 0;
    });
    EXPECT_EQ(m_pokes, 1);
    EXPECT_FALSE(everShown);
    // A dialog is made even for a short wait; it just stays hidden.
    EXPECT_EQ(m_app.made, 1);

    // Long: the dialog comes after 200 ms; Esc and Cancel leave it open.
    const DWORD start = timeGetTime();
    DWORD shownAt = 0;
    bool escSent = false;
    bool openAfterEsc = false;
    m_onPoke = [&](WPARAM) { openAfterEsc = m_app.last->IsVisible() != FALSE; };
    // The count of 1 left by the short wait would end this one as soon as the dialog shows.
    m_pokes = 0;
    RunWaitLoop(&m_app, m_main, [&] {
        if (!m_app.last->IsVisible())
            return true;
        // Zero means not seen yet. The time is taken when the condition first finds the dialog
        // visible, so it is never earlier than the showing itself.
        if (shownAt == 0)
            shownAt = timeGetTime();
        if (!escSent) {
            const HWND dialog = m_app.last->GetSafeHwnd();
            PostMessageW(dialog, WM_KEYDOWN, VK_ESCAPE, 0);
            PostMessageW(dialog, WM_KEYUP, VK_ESCAPE, 0);
            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
            PostMessageW(m_main, kPoke, 0, 0); // after them in the queue
            escSent = true;
        }
        return m_pokes == 0;
    });
    // Only the lower bound is checked, as a busy machine may show the dialog later.
    EXPECT_GE(shownAt - start, kWaitDialogDelayMs);
    EXPECT_TRUE(openAfterEsc);
    EXPECT_EQ(m_app.made, 2);
}

TEST_F(WaitLoopTest, NestedWaitsDisableTheWindowsOnceAndEnableThemOnceAtTheOutermostEnd)
{
    bool disabledInside = false;
    bool disabledAfterInner = false;
    bool innerDone = false;
    // The poke's wParam tells the two apart: 1 starts the inner wait, 2 is only counted.
    m_onPoke = [&](WPARAM depth) {
        if (depth != 1)
            return;
        // A posted message starts a wait during the first.
        int innerPokes = m_pokes;
        PostMessageW(m_list, kPoke, 2, 0);
        // The outer poke made the count 1, so innerPokes is 1; the poke posted to the list makes
        // it 2 and ends the inner wait.
        RunWaitLoop(&m_app, m_list, [&] {
            disabledInside = !IsWindowEnabled(m_main) && !IsWindowEnabled(m_list);
            return m_pokes == innerPokes;
        });
        // The inner wait is over but the outer one still runs, so both windows must still be
        // disabled.
        disabledAfterInner = !IsWindowEnabled(m_main) && !IsWindowEnabled(m_list);
        innerDone = true;
    };
    PostMessageW(m_main, kPoke, 1, 0);
    RunWaitLoop(&m_app, m_main, [&] {
        // Posted in the same call that ends the outer wait.
        if (innerDone)
            PostQuitMessage(3); // kept for the thread's own loop
        return !innerDone;
    });
    EXPECT_TRUE(disabledInside);
    EXPECT_TRUE(disabledAfterInner);
    EXPECT_TRUE(IsWindowEnabled(m_main) && IsWindowEnabled(m_list));
    // One WM_ENABLE each way per window shows that the inner wait neither disabled them again nor
    // enabled them early.
    for (const HWND window : { m_main, m_list }) {
        EXPECT_EQ(Enables(window, false), 1);
        EXPECT_EQ(Enables(window, true), 1);
    }
    MSG quit {};
    // Taking WM_QUIT out of the queue also keeps it from reaching a later test on this thread.
    ASSERT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(quit.wParam, 3u);
}

TEST_F(WaitLoopTest, ALongWaitSleepsBetweenMessages)
{
    const auto cpuMs = [] {
        timespec now {};
        // This clock counts the calling thread's CPU time only, not its sleep. 1 s and 500000000
        // ns come out as 1500 ms.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
    };
    const double cpuStart = cpuMs();
    const DWORD start = timeGetTime();
    RunWaitLoop(&m_app, m_main, [&] { return timeGetTime() - start < 2000; });
    const double wall = timeGetTime() - start;
    const double cpu = cpuMs() - cpuStart;
    // Over 2000 ms the loop may use less than 500 ms of CPU; one that polled without sleeping
    // would come near the full 2000.
    EXPECT_LT(cpu, wall / 4) << cpu << " ms of CPU over " << wall << " ms";
}
