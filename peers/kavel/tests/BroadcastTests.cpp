// The editor peer's broadcast: a registered message with its wParam reaches
// the top-level windows of the user's other processes.
#include "peers/kavel/EditorPeer.h"

#include "platform/testing/IsolatedRuntime.h"
#include "platform/ui/RegisteredMessages.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The id that RegisterWindowMessageW gave, set before the windows exist; 0 means not registered
// yet.
UINT g_command = 0;
std::vector<WPARAM> g_heard;
// Notes the wParam of the registered message and hands everything on to DefWindowProcW. The check
// against 0 keeps message number 0 from being recorded before registration.
LRESULT ListenerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (g_command != 0 && message == g_command)
        g_heard.push_back(wParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST(EditorPeerBroadcast, ARegisteredMessageReachesEveryTopLevelWindowWithItsParameter)
{
    CIsolatedRuntime runtime;
    g_command = RegisterWindowMessageW(u"WM_Orvane_Cardtake_Command");
    WNDCLASSW windowClass {};
    windowClass.lpfnWndProc = ListenerProc;
    windowClass.lpszClassName = u"BroadcastListener";
    RegisterClassW(&windowClass);
    // Neither window has a parent, which makes both top-level and so targets of a broadcast.
    const HWND first = CreateWindowExW(0, u"BroadcastListener", u"a", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
        nullptr, nullptr);
    const HWND second = CreateWindowExW(0, u"BroadcastListener", u"b", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
        nullptr, nullptr);
    ASSERT_TRUE(first && second);

    CEditorPeer peer;
    ASSERT_TRUE(peer.Start());
    ASSERT_TRUE(peer.WaitReady());
    peer.Send("window");
    ASSERT_TRUE(peer.WaitLine("window ")) << peer.Transcript();
    peer.Send("broadcast WM_Orvane_Cardtake_Command 0");
    EXPECT_EQ(peer.WaitLine("broadcast "), "broadcast WM_Orvane_Cardtake_Command 0 1");
    peer.Send("broadcast WM_Orvane_Cardtake_Command 1");
    EXPECT_EQ(peer.WaitLine("broadcast "), "broadcast WM_Orvane_Cardtake_Command 1 1");
    // The listener windows belong to this thread, so it has to pump for their procedure to run.
    // Two broadcasts to two windows make four entries.
    EXPECT_TRUE(user::PumpUntil([] { return g_heard.size() == 4; }, 30000));
    // Both windows must have heard 0 before either hears 1, and each value exactly once per
    // window.
    EXPECT_EQ(g_heard, (std::vector<WPARAM> { 0, 0, 1, 1 }));
    DestroyWindow(first);
    DestroyWindow(second);
}

} // namespace
