// A report list in a dialog on an Xvfb display of the test's own: XTEST
// clicks with Ctrl and Shift, drags on its header and keys reach it as
// SendInput's do.
#include "platform/kernel/Modules.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/testing/XvfbServer.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/DisplayBackend.h"
#include "platform/ui/ListView.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/X11TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

namespace {

// The list's id in Script's dialog template is this same number; GetDlgItem and the notification
// filter find the list by it.
constexpr int kList = 1301;

constexpr char Script[] = R"(#define IDD_TASKS 100
IDD_TASKS DIALOGEX 40, 30, 240, 140
STYLE DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
CAPTION "Tasks"
FONT 8, "MS Shell Dlg", 400, 0, 0x1
BEGIN
    CONTROL "", 1301, "SysListView32", LVS_REPORT | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP, 7, 7, 180, 120
    DEFPUSHBUTTON "OK", IDOK, 194, 7, 40, 14
END
)";

// Notification codes in the order they came. It is a global because the dialog procedure is a
// plain function that has no fixture to write to.
std::vector<UINT> g_heard;

INT_PTR ListDialogProc(HWND, UINT message, WPARAM, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
        return TRUE;
    // The list's own, and its header's (id 0) handed on by the list.
    if (message == WM_NOTIFY && (reinterpret_cast<const NMHDR*>(lParam)->idFrom == kList || reinterpret_cast<const NMHDR*>(lParam)->idFrom == 0)) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        g_heard.push_back(header->code);
        // The rows are inserted with LPSTR_TEXTCALLBACKW, so the list holds no text of its own and
        // asks for it here whenever it needs some.
        if (header->code == LVN_GETDISPINFOW) {
            auto* info = reinterpret_cast<NMLVDISPINFOW*>(lParam);
            // Static, since the list reads the text through this pointer after the procedure has
            // returned.
            static char16_t text[] = u"Task";
            info->item.pszText = text;
        }
    }
    // For HDN_ENDDRAG this leaves the header to put the dragged column in its new place itself.
    return FALSE;
}

class ListViewX11Test : public ::testing::Test {
protected:
    // The server has to run before its name can go into DISPLAY, and both variables are set before
    // DisplayBackend() is asked for.
    static void SetUpTestSuite()
    {
        static CIsolatedRuntime runtime;
        CXvfbServer& server = CXvfbServer::Shared();
        ASSERT_TRUE(server.Started()) << server.Failure();
        setenv("DISPLAY", server.Name().c_str(), 1);
        setenv("SUITE_DISPLAY", "x11", 1);
        ASSERT_NE(DisplayBackend(), nullptr);
    }
    void SetUp() override
    {
        // The size leaves out the literal's closing null, which is no part of the script.
        const CEmbeddedScript scripts[] = { { "list", Script, sizeof Script - 1, {} } };
        std::string error;
        ASSERT_TRUE(RegisterProgramResources(scripts, error)) << error;
        hands = std::make_unique<CXTestClient>(CXvfbServer::Shared().Name());
        ASSERT_TRUE(hands->Connected());
        dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, &ListDialogProc, 0);
        ASSERT_NE(dialog, nullptr);
        list = GetDlgItem(dialog, kList);
        ASSERT_NE(list, nullptr);
        // A mask of 0 sets exactly the styles given. The first lets columns be reordered by
        // dragging. The second makes a row respond across its whole width, which the last drag
        // needs: by then "Status" is the column under RowCentre's x.
        SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_HEADERDRAGDROP | LVS_EX_FULLROWSELECT);
        for (int c = 0; c < 3; ++c) {
            LVCOLUMNW column;
            column.mask = LVCF_TEXT | LVCF_WIDTH;
            column.pszText = const_cast<LPWSTR>(c == 0 ? u"Name" : c == 1 ? u"Status" : u"Size");
            column.cx = 80;
            SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
        }
        for (int i = 0; i < 8; ++i) {
            LVITEMW item;
            item.mask = LVIF_TEXT;
            item.iItem = i;
            item.pszText = LPSTR_TEXTCALLBACKW;
            SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        }
        ShowWindow(dialog, SW_SHOW);
        // Input sent before the window is mapped and painted could miss it. The notifications of
        // that first painting are then dropped, so the tests see only what their own input caused.
        ASSERT_TRUE(PumpUntil(dialog, [&] {
            return hands->MappedWindows().size() == 1 && (GetQueueStatus(QS_PAINT) & QS_PAINT) == 0;
        }));
        g_heard.clear();
    }
    void TearDown() override
    {
        // TearDown runs even when an assertion ended SetUp early, so there may be no dialog yet.
        if (dialog != nullptr)
            DestroyWindow(dialog);
    }

    HWND Header() const { return reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0)); }
    // The message takes the wanted part of the row in r.left and overwrites it with the answer. A
    // row from 20 to 36 gives y 28; x 40 lies within the first column, 80 wide.
    POINT RowCentre(int index) const
    {
        RECT r {};
        r.left = LVIR_BOUNDS;
        SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
        POINT p { 40, (r.top + r.bottom) / 2 };
        ClientToScreen(list, &p);
        return p;
    }
    // The index names the column, not its place on the screen, so it still finds the same column
    // after a reorder.
    RECT HeaderItemOnScreen(int index) const
    {
        RECT r {};
        SendMessageW(Header(), HDM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
        POINT corners[] = { { r.left, r.top }, { r.right, r.bottom } };
        for (POINT& p : corners)
            ClientToScreen(Header(), &p);
        return RECT { corners[0].x, corners[0].y, corners[1].x, corners[1].y };
    }
    // The search starts after the row given, so -1 begins at the top. With rows 1 and 3 selected
    // it goes -1, 1, 3, and the next -1 ends it.
    std::set<int> Selected() const
    {
        std::set<int> rows;
        for (int i = -1; (i = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(i), LVNI_SELECTED))) != -1;)
            rows.insert(i);
        return rows;
    }
    std::vector<int> Order() const
    {
        // The -1 entries stay if the message fills nothing in, and then no expected order matches.
        std::vector<int> order(3, -1);
        SendMessageW(list, LVM_GETCOLUMNORDERARRAY, 3, reinterpret_cast<LPARAM>(order.data()));
        return order;
    }
    void Click(POINT p, const char* held = nullptr)
    {
        if (held != nullptr)
            hands->HoldKey(held, true);
        hands->Click(p.x, p.y);
        if (held != nullptr)
            hands->HoldKey(held, false);
    }
    // The moves between press and release make it a drag. A distance of 30 goes 7, 15, 22, 30, so
    // the last step lands exactly on `to`.
    void Drag(POINT from, POINT to)
    {
        hands->MoveTo(from.x, from.y);
        hands->Button(1, true);
        for (int step = 1; step <= 4; ++step)
            hands->MoveTo(from.x + (to.x - from.x) * step / 4, from.y + (to.y - from.y) * step / 4);
        hands->Button(1, false);
    }
    int Width(int column) const { return static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0)); }

    std::unique_ptr<CXTestClient> hands;
    HWND dialog { nullptr };
    HWND list { nullptr };
};

TEST_F(ListViewX11Test, ClicksWithKeysHeaderDragsAndShiftArrowsWork)
{
    Click(RowCentre(1));
    // Input travels through the X server and arrives later, so each step waits for its result
    // before the next one builds on it.
    ASSERT_TRUE(PumpUntil(dialog, [&] { return Selected() == std::set<int> { 1 }; }));
    EXPECT_EQ(GetFocus(), list);
    // Ctrl adds row 3 and makes it the anchor from which the Shift click below selects up to row
    // 5, dropping row 1.
    Click(RowCentre(3), "Control_L");
    ASSERT_TRUE(PumpUntil(dialog, [&] { return Selected() == std::set<int> { 1, 3 }; }));
    Click(RowCentre(5), "Shift_L");
    ASSERT_TRUE(PumpUntil(dialog, [&] { return Selected() == std::set<int> { 3, 4, 5 }; }));
    // Down moves the focus from row 5 to 6 while the anchor stays at 3.
    hands->HoldKey("Shift_L", true);
    hands->Key("Down");
    hands->HoldKey("Shift_L", false);
    ASSERT_TRUE(PumpUntil(dialog, [&] { return Selected() == std::set<int> { 3, 4, 5, 6 }; }));
    EXPECT_NE(std::find(g_heard.begin(), g_heard.end(), LVN_GETDISPINFOW), g_heard.end());

    // The header: "Name" dragged over "Size", then the divider after
    // "Status" (now first) dragged 30 pixels right.
    const RECT name = HeaderItemOnScreen(0);
    const RECT size = HeaderItemOnScreen(2);
    // Over a divider the pointer is another than over an item.
    hands->MoveTo((name.left + name.right) / 2, (name.top + name.bottom) / 2);
    ASSERT_TRUE(PumpUntil(dialog, [&] { return hands->Pointer() == std::pair { (name.left + name.right) / 2, (name.top + name.bottom) / 2 }; }));
    std::vector<std::uint32_t> plain;
    // The picture over the middle of an item is the one the divider's cursor is compared with.
    ASSERT_TRUE(PumpUntil(dialog, [&] { plain = hands->CursorImage(); return !plain.empty(); }));
    hands->MoveTo(name.right - 1, (name.top + name.bottom) / 2);
    EXPECT_TRUE(PumpUntil(dialog, [&] { return hands->CursorImage() != plain; }));
    Drag(POINT { (name.left + name.right) / 2, (name.top + name.bottom) / 2 }, POINT { (size.left + size.right) / 2, (size.top + size.bottom) / 2 });
    ASSERT_TRUE(PumpUntil(dialog, [&] { return Order() == std::vector<int> { 1, 2, 0 }; }));
    // Read only now, because the reorder has moved "Status" to the left end.
    const RECT status = HeaderItemOnScreen(1);
    const int middle = (status.top + status.bottom) / 2;
    // From right - 1 to right + 29 is 30 pixels, so the width goes from 80 to 110.
    Drag(POINT { status.right - 1, middle }, POINT { status.right + 29, middle });
    ASSERT_TRUE(PumpUntil(dialog, [&] { return Width(1) == 110; }));
    // Only the reorder ends with this code; dragging the divider does not send it.
    EXPECT_EQ(std::count(g_heard.begin(), g_heard.end(), HDN_ENDDRAG), 1);

    // A row dragged starts one drag.
    g_heard.clear();
    const POINT from = RowCentre(4);
    Drag(from, POINT { from.x + 30, from.y + 30 });
    ASSERT_TRUE(PumpUntil(dialog, [&] { return std::count(g_heard.begin(), g_heard.end(), LVN_BEGINDRAG) == 1; }));
    EXPECT_EQ(std::count(g_heard.begin(), g_heard.end(), NM_CLICK), 0);
}

} // namespace
