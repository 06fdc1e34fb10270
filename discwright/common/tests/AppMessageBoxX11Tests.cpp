// Whose window owns an error box on a real display, where another program's
// window can come to the front.
#include "discwright/common/AppMessageBox.h"
#include "discwright/common/DiscwrightResources.h"

#include "platform/testing/ChildProcess.h"
#include "platform/testing/XvfbServer.h"
#include "platform/ui/DisplayBackend.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h> // after gtest: Xlib's macros clash with its names

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

// Dispatches the thread's messages between tests of done, since window changes reach this program
// only through its queue. The condition is tested before the deadline, so one that already holds
// returns true without pumping, and false means that it stayed unmet for five seconds.
bool PumpUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Boxes recorded earlier are taken off first, so that the count covers this call alone. If not
// exactly one box was shown the answer is -1, which is neither null nor a window, so both kinds of
// expectation below fail.
HWND OwnerOfNextBox(UINT flags)
{
    CHeadlessMessageBoxes::Take();
    CHeadlessMessageBoxes::QueueAnswer(IDOK);
    ShowAppMessageBox(u"Text", flags);
    const auto shown = CHeadlessMessageBoxes::Take();
    return shown.size() == 1 ? shown[0].owner : reinterpret_cast<HWND>(-1);
}

TEST(AppMessageBoxX11, AnotherProgramsWindowInFrontOwnsNoBox)
{
    CXvfbServer& server = CXvfbServer::Shared();
    ASSERT_TRUE(server.Started()) << server.Failure();
    const std::string name = server.Name();

    // Another program: a window of its own that takes the focus when told.
    CPipe go;
    CPipe focused;
    CPipe end;
    // The child waits for go before it opens a connection of its own by the server's name. Its
    // exit codes tell the failures apart: 2 for no signal, 3 for no display.
    const pid_t other = ForkChild([&] {
        if (!go.Wait(5000))
            return 2;
        Display* display = XOpenDisplay(name.c_str());
        if (display == nullptr)
            return 3;
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 400, 300, 100, 100, 0, 0, 0);
        // Selected before the mapping, or MapNotify could be missed and the loop below would wait
        // for ever. The wait itself is needed because X refuses the focus to a window that is not
        // viewable.
        XSelectInput(display, window, StructureNotifyMask);
        XMapWindow(display, window);
        XEvent event;
        do
            XNextEvent(display, &event);
        while (event.type != MapNotify);
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        // The round trip makes the server handle the focus request before the parent is told of
        // it.
        XSync(display, False);
        focused.Signal();
        // The window has to keep the focus while the parent shows its two boxes. The limit ends
        // the child even when the parent gave up early.
        end.Wait(8000);
        XCloseDisplay(display);
        return 0;
    });

    setenv("DISPLAY", name.c_str(), 1);
    setenv("SUITE_DISPLAY", "x11", 1);
    ASSERT_NE(DisplayBackend(), nullptr);
    ASSERT_TRUE(RegisterDiscwrightResources());
    WNDCLASSW wc {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"AppMessageBoxX11";
    RegisterClassW(&wc);
    const HWND main = CreateWindowExW(0, u"AppMessageBoxX11", u"Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 200,
        120, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(main, nullptr);
    const HWND child = CreateWindowExW(0, u"AppMessageBoxX11", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, main, nullptr,
        nullptr, nullptr);
    SetForegroundWindow(main);
    ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == main; }));
    // With the program's own window in front, the owner is its child window and not main itself.
    EXPECT_EQ(OwnerOfNextBox(MB_ICONERROR), child);
    SetForegroundWindow(main);

    go.Signal();
    ASSERT_TRUE(focused.Wait(5000));
    EXPECT_TRUE(PumpUntil([] { return GetForegroundWindow() == nullptr; }));
    EXPECT_EQ(OwnerOfNextBox(MB_ICONERROR), nullptr);
    EXPECT_EQ(OwnerOfNextBox(MB_ICONEXCLAMATION), nullptr);

    end.Signal();
    EXPECT_EQ(JoinChild(other), 0);
    DestroyWindow(main);
}

} // namespace
