// The Add Sequence dialog on an Xvfb display of the test's own with no
// window manager: a press on a free spot of its client area and a drag move
// the whole dialog, as its caption would.

#include "discwright/common/DiscwrightResources.h"
#include "discwright/app/sequence/CDvdDlgSelectSequence.h"
#include "discwright/app/sequence/tests/SequenceDialogScript.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/testing/XvfbServer.h"
#include "platform/ui/DisplayBackend.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/X11TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

RECT ScreenRectOf(HWND hwnd)
{
    RECT r {};
    GetWindowRect(hwnd, &r);
    return r;
}

TEST(SelectSequenceX11, DraggingAFreeSpotOfTheClientAreaMovesTheDialog)
{
    static CIsolatedRuntime runtime;
    CXvfbServer& server = CXvfbServer::Shared();
    ASSERT_TRUE(server.Started()) << server.Failure();
    setenv("DISPLAY", server.Name().c_str(), 1);
    setenv("SUITE_DISPLAY", "x11", 1);
    ASSERT_NE(DisplayBackend(), nullptr);
    ASSERT_TRUE(RegisterDiscwrightResources());
    CXTestClient hands(server.Name());
    ASSERT_TRUE(hands.Connected());

    RECT before {}, after {};
    bool mapped = false;
    CDvdDlgSelectSequence sequences;
    const INT_PTR result = sequence_test::RunModal(sequences, [&](HWND dialog) {
        mapped = PumpUntil(dialog, [&] { return hands.MappedWindows().size() == 1; });
        if (!mapped)
            return;
        before = ScreenRectOf(dialog);
        // Between the list and the buttons, left of OK: the dialog's own client area.
        RECT list = ScreenRectOf(GetDlgItem(dialog, IDC_SELECT_SEQUENCE_LIST));
        RECT ok = ScreenRectOf(GetDlgItem(dialog, IDOK));
        const POINT grip { list.left + 10, (list.bottom + ok.top) / 2 };
        EXPECT_EQ(WindowFromPoint(grip), dialog);
        hands.MoveTo(grip.x, grip.y);
        PumpUntil(dialog, [] { return false; }, std::chrono::milliseconds(50));
        hands.Button(1, true);
        hands.MoveTo(grip.x + 20, grip.y + 10);
        hands.MoveTo(grip.x + 40, grip.y + 25);
        hands.Button(1, false);
        PumpUntil(dialog, [&] { return ScreenRectOf(dialog).left == before.left + 40; });
        after = ScreenRectOf(dialog);
        ::EndDialog(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(after.left, before.left + 40);
    EXPECT_EQ(after.top, before.top + 25);
    EXPECT_EQ(after.right - after.left, before.right - before.left) << "moved, not sized";
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
}

} // namespace
