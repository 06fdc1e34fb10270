/*
 * Checks that thread keyboard hooks run when the thread takes or peeks at a key message, and that
 * their answers decide whether the key gets through. Two hook procedures log each call to a shared
 * list and steer themselves by globals, which the fixture resets before it installs the older
 * hook. Tests send or post keys, pump the queue, then compare the hook log with what the queue or
 * the window received. Further tests cover the chain's order, a modal dialog's own loop and the
 * kinds of hook that are refused.
 */
#include "platform/kernel/Modules.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Hooks.h"
#include "platform/ui/Input.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/tests/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// One call as the procedure received it; hook is 1 for the older and 2 for the newer, so the order
// of entries shows the order of the chain.
struct CHookCall {
    int hook;
    int code;
    WPARAM key;
    LPARAM data;
};

// What the hooks of a test saw, and what each answers.
std::vector<CHookCall> g_calls;
// The handles are globals because a hook procedure gets no pointer of its own, yet has to name its
// hook to CallNextHookEx.
HHOOK g_older = nullptr;
HHOOK g_newer = nullptr;
// The key the older hook swallows; 0 matches none of the keys sent here, so by default nothing is
// discarded.
WPARAM g_discard = 0;
bool g_newerPassesOn = true;

// Logs before it decides, so a discarded key still appears in g_calls. A non-zero answer drops the
// key; otherwise the rest of the chain answers.
LRESULT OlderHook(int code, WPARAM key, LPARAM data)
{
    g_calls.push_back(CHookCall { 1, code, key, data });
    return key == g_discard ? 1 : CallNextHookEx(g_older, code, key, data);
}

// When it does not pass on it answers 0, which hides the key from the older hook without
// discarding it.
LRESULT NewerHook(int code, WPARAM key, LPARAM data)
{
    g_calls.push_back(CHookCall { 2, code, key, data });
    return g_newerPassesOn ? CallNextHookEx(g_newer, code, key, data) : 0;
}

class KeyboardHookTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_calls.clear();
        g_discard = 0;
        g_newerPassesOn = true;
        // Simulated keys go to the focused window of the foreground thread, so the window must be
        // visible, in front and focused before a test sends any.
        m_window = m_windows.Create(u"Keys", WS_OVERLAPPED | WS_VISIBLE, nullptr, 0, RECT { 100, 100, 400, 300 });
        SetForegroundWindow(m_window);
        SetFocus(m_window);
        g_older = SetWindowsHookExW(WH_KEYBOARD, OlderHook, nullptr, GetCurrentThreadId());
        ASSERT_NE(g_older, nullptr);
    }
    void TearDown() override
    {
        // Only the chain test installs a second hook, so it may be null. Both handles are cleared
        // afterwards so that the next test does not unhook a stale one.
        if (g_newer != nullptr)
            UnhookWindowsHookEx(g_newer);
        UnhookWindowsHookEx(g_older);
        g_newer = g_older = nullptr;
    }
    // A failed ASSERT leaves only this helper, not the calling test, which runs on with the
    // failure recorded.
    static void Key(WORD vk, bool up = false) { ASSERT_TRUE(SendKeyInput(vk, up)); }
    // Lists the key-downs that reached the window procedure, so a key dropped by a hook is missing
    // here although g_calls has it.
    std::vector<WPARAM> KeysReceived()
    {
        std::vector<WPARAM> keys;
        for (const CLoggedMessage& m : m_windows.Take()) {
            if (m.message == WM_KEYDOWN)
                keys.push_back(m.wParam);
        }
        return keys;
    }
    // Empties the queue without TranslateMessage, so key-downs produce no WM_CHAR messages of
    // their own.
    static void Pump()
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }

    CRecordingClass m_windows;
    HWND m_window { nullptr };
};

TEST_F(KeyboardHookTest, SeesKeysAsTakenOrOnlyPeeked)
{
    Key('A');
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    ASSERT_EQ(msg.message, static_cast<UINT>(WM_KEYDOWN));
    ASSERT_EQ(g_calls.size(), 1u);
    // The peek left the message queued, and the code tells the hook so. Taking the same key with
    // GetMessageW below calls the hook again, this time with HC_ACTION.
    EXPECT_EQ(g_calls[0].code, HC_NOREMOVE);
    EXPECT_EQ(g_calls[0].key, static_cast<WPARAM>('A'));
    EXPECT_EQ(g_calls[0].data, msg.lParam);
    // Bits 16 to 23 of a key message's lParam hold the scan code.
    EXPECT_EQ((g_calls[0].data >> 16) & 0xFF, static_cast<LPARAM>(MapVirtualKeyW('A', MAPVK_VK_TO_VSC)));
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[1].code, HC_ACTION);
    DispatchMessageW(&msg);

    // A key-up with the transition bit, taken by PeekMessage with PM_REMOVE;
    // a posted key goes through the hook too.
    Key('A', true);
    PostMessageW(m_window, WM_KEYDOWN, VK_F1, 0);
    PostMessageW(m_window, WM_CHAR, 'x', 0); // not a key message: no call
    Pump();
    ASSERT_EQ(g_calls.size(), 4u);
    EXPECT_EQ(g_calls[2].code, HC_ACTION);
    EXPECT_EQ(g_calls[2].key, static_cast<WPARAM>(VK_F1)); // posted messages come before input
    EXPECT_EQ(g_calls[3].key, static_cast<WPARAM>('A'));
    // Bit 31 is the transition state, set when the key is being released.
    EXPECT_NE(g_calls[3].data & (LPARAM(1) << 31), 0);
}

TEST_F(KeyboardHookTest, NonZeroAnswerDiscardsTheKey)
{
    g_discard = 'Z';
    for (WORD vk : { static_cast<WORD>('Z'), static_cast<WORD>('Y') })
        Key(vk);
    MSG msg;
    // The discarded key leaves the queue even when only peeked at.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    // Z was sent first, yet the peek finds Y: the hook's answer removed Z during the search and
    // the search went on.
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>('Y'));
    Pump();
    EXPECT_EQ(KeysReceived(), std::vector<WPARAM> { 'Y' });
    // GetKeyState is negative while a key is down. It follows the key messages the thread has
    // taken, not the keyboard itself.
    EXPECT_GE(GetKeyState('Z'), 0); // the thread never took it
}

TEST_F(KeyboardHookTest, ChainRunsNewestFirstAndEndsWithUnhook)
{
    g_newer = SetWindowsHookExW(WH_KEYBOARD, NewerHook, nullptr, GetCurrentThreadId());
    ASSERT_NE(g_newer, nullptr);
    PostMessageW(m_window, WM_KEYDOWN, 'Q', 0);
    Pump();
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].hook, 2);
    EXPECT_EQ(g_calls[1].hook, 1); // reached through CallNextHookEx

    // A hook that does not pass on keeps the older one from seeing the key.
    g_calls.clear();
    g_newerPassesOn = false;
    PostMessageW(m_window, WM_KEYDOWN, 'Q', 0);
    Pump();
    ASSERT_EQ(g_calls.size(), 1u);

    EXPECT_TRUE(UnhookWindowsHookEx(g_newer));
    EXPECT_FALSE(UnhookWindowsHookEx(g_newer));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HOOK_HANDLE);
    // The handle is already unhooked, so it is cleared to keep TearDown from unhooking it again.
    g_newer = nullptr;
    g_calls.clear();
    PostMessageW(m_window, WM_KEYDOWN, 'Q', 0);
    Pump();
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].hook, 1);
    // The end of the chain answers 0.
    EXPECT_EQ(CallNextHookEx(g_older, HC_ACTION, 'Q', 0), 0);
}

TEST_F(KeyboardHookTest, RunsInsideAModalDialogsLoop)
{
    constexpr char script[] = "900 DIALOG 0, 0, 100, 50\nBEGIN\n    PUSHBUTTON \"OK\", IDOK, 10, 10, 40, 14\nEND\n";
    const CEmbeddedScript scripts[] = { { "hook", script, sizeof script - 1 } };
    std::string error;
    ASSERT_TRUE(RegisterProgramResources(scripts, error)) << error;
    g_discard = VK_ESCAPE; // would cancel the dialog if it got through
    // The call returns only when the dialog ends, so the keys have to be sent from inside its
    // loop. Timer 1 does that once the loop is running, and stops itself first so they go out only
    // once.
    const INT_PTR result = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(900), m_window,
        [](HWND dialog, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
            if (message == WM_INITDIALOG) {
                SetTimer(dialog, 1, 10, nullptr);
                SetTimer(dialog, 2, 3000, nullptr); // no hang
                return TRUE;
            }
            if (message == WM_TIMER && wParam == 1) {
                KillTimer(dialog, 1);
                SendKeyInput(static_cast<WORD>(VK_ESCAPE));
                SendKeyInput(static_cast<WORD>(VK_RETURN));
                return TRUE;
            }
            // If neither key closes the dialog, this ends it after three seconds with 99, which
            // fails the comparison with IDOK instead of blocking the run.
            if (message == WM_TIMER && wParam == 2)
                EndDialog(dialog, 99);
            return FALSE;
        },
        0);
    EXPECT_EQ(result, IDOK); // Enter reached the dialog, Escape did not
    std::vector<WPARAM> seen;
    // Calls for mere peeks are left out, since the loop may peek at a key before taking it and so
    // log it twice.
    for (const CHookCall& c : g_calls) {
        if (c.code == HC_ACTION)
            seen.push_back(c.key);
    }
    EXPECT_EQ(seen, (std::vector<WPARAM> { VK_ESCAPE, VK_RETURN }));
}

TEST(KeyboardHooks, OnlyThreadKeyboardHooksAreTaken)
{
    DWORD other = 0;
    // The join makes sure the id is written before it is read; the thread serves only to supply an
    // id other than the caller's.
    std::thread([&] { other = GetCurrentThreadId(); }).join();
    const HINSTANCE module = GetModuleHandleW(nullptr);
    struct Case {
        const char* what;
        int kind;
        HOOKPROC proc;
        HINSTANCE module;
        DWORD thread;
    };
    // Each row departs in one respect from the call that SetUp makes successfully: keyboard kind,
    // a procedure, no module, the calling thread. The module row falls back to 1 so that its
    // handle is never null.
    const Case cases[] = {
        { "another thread", WH_KEYBOARD, OlderHook, nullptr, other },
        { "the whole desktop", WH_KEYBOARD, OlderHook, nullptr, 0 },
        { "a low-level hook", WH_KEYBOARD_LL, OlderHook, nullptr, GetCurrentThreadId() },
        { "a mouse hook", WH_MOUSE, OlderHook, nullptr, GetCurrentThreadId() },
        { "a message hook", WH_GETMESSAGE, OlderHook, nullptr, GetCurrentThreadId() },
        { "a module", WH_KEYBOARD, OlderHook, module != nullptr ? module : reinterpret_cast<HINSTANCE>(1), GetCurrentThreadId() },
        { "no procedure", WH_KEYBOARD, nullptr, nullptr, GetCurrentThreadId() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so an error left by the previous row cannot pass for this one's.
        SetLastError(0);
        EXPECT_EQ(SetWindowsHookExW(c.kind, c.proc, c.module, c.thread), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}

} // namespace
