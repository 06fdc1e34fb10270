// The tree view in a dialog on an Xvfb display of the test's own: XTEST
// clicks and keys reach it as SendInput's do, and the screen shows its
// selection and its expanded rows.
#include "platform/kernel/Modules.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/testing/XvfbServer.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/DisplayBackend.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/X11TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Drives a real tree view control through an X server and checks both its state and its pixels.
// The fixture starts the shared Xvfb server, registers a dialog script, creates the dialog and
// fills the tree with two roots of two children. Input goes in through a separate X client, so
// each step pumps messages until the tree has caught up before the next one runs. The dialog
// procedure records notifications in file-level variables that the test reads back. The steps form
// one chain: each starts from the selection and expansion the previous one left.
constexpr int kTree = 1201;

// The tree's id 1201 must equal kTree, and 100 is the id SetUp passes to CreateDialogParamW.
// TVS_LINESATROOT together with TVS_HASBUTTONS gives root items a plus button to click, and
// TVS_SHOWSELALWAYS keeps the selection drawn once focus leaves.
constexpr char Script[] = R"(#define IDD_CONNECTIONS 100
IDD_CONNECTIONS DIALOGEX 40, 30, 180, 120
STYLE DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
CAPTION "Connections"
FONT 8, "MS Shell Dlg", 400, 0, 0x1
BEGIN
    CONTROL "", 1201, "SysTreeView32", TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP, 7, 7, 120, 100
    DEFPUSHBUTTON "OK", IDOK, 134, 7, 40, 14
END
)";

std::vector<UINT> g_heard;
UINT g_lastAction = 0;

// Returning TRUE for WM_INITDIALOG lets the dialog manager set the initial focus. lParam is read
// as an NMHDR only after the message is known to be WM_NOTIFY.
INT_PTR TreeDialogProc(HWND, UINT message, WPARAM, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
        return TRUE;
    if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->idFrom == kTree) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        g_heard.push_back(header->code);
        if (header->code == TVN_SELCHANGEDW)
            g_lastAction = reinterpret_cast<const NMTREEVIEWW*>(lParam)->action;
    }
    return FALSE;
}

// COLORREF keeps red in its low byte, so the channels are swapped into 0xRRGGBB: RGB(0, 120, 215)
// is 0xD77800 as a COLORREF and becomes 0x0078D7.
std::uint32_t Rgb(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

class TreeViewX11Test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static CIsolatedRuntime runtime;
        CXvfbServer& server = CXvfbServer::Shared();
        ASSERT_TRUE(server.Started()) << server.Failure();
        // Both variables are set before the DisplayBackend() call below, so that call already sees
        // this server's display name.
        setenv("DISPLAY", server.Name().c_str(), 1);
        setenv("SUITE_DISPLAY", "x11", 1);
        ASSERT_NE(DisplayBackend(), nullptr);
    }
    void SetUp() override
    {
        // The minus one leaves out the literal's terminating NUL.
        const CEmbeddedScript scripts[] = { { "tree", Script, sizeof Script - 1, {} } };
        std::string error;
        ASSERT_TRUE(RegisterProgramResources(scripts, error)) << error;
        hands = std::make_unique<CXTestClient>(CXvfbServer::Shared().Name());
        ASSERT_TRUE(hands->Connected());
        dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, &TreeDialogProc, 0);
        ASSERT_NE(dialog, nullptr);
        tree = GetDlgItem(dialog, kTree);
        ASSERT_NE(tree, nullptr);
        for (const char16_t* name : { u"Q7 Server (FTP)", u"Local Storage" }) {
            const HTREEITEM root = Insert(TVI_ROOT, name);
            roots.push_back(root);
            for (const char16_t* child : { u"Clips", u"Proxies" })
                children.push_back(Insert(root, child));
        }
        ShowWindow(dialog, SW_SHOW);
        // Waits until the window is mapped and no paint is pending, so that clicks and captures
        // don't meet a half-drawn dialog.
        ASSERT_TRUE(PumpUntil(dialog, [&] {
            return hands->MappedWindows().size() == 1 && (GetQueueStatus(QS_PAINT) & QS_PAINT) == 0;
        }));
        // Drops whatever filling and showing the tree reported, leaving only notifications caused
        // by the test's input.
        g_heard.clear();
    }
    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, when the dialog may not exist.
        if (dialog != nullptr)
            DestroyWindow(dialog);
    }

    HTREEITEM Insert(HTREEITEM parent, const char16_t* text)
    {
        TVINSERTSTRUCTW insert;
        insert.hParent = parent;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT;
        insert.item.pszText = const_cast<LPWSTR>(text);
        return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
    }
    HTREEITEM Selected() const
    {
        return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    }
    bool Expanded(HTREEITEM item) const
    {
        TVITEMW info;
        info.mask = TVIF_STATE;
        info.hItem = item;
        info.stateMask = TVIS_EXPANDED;
        // The state is read only if the message succeeded, since info starts out uninitialised.
        return SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&info)) && (info.state & TVIS_EXPANDED);
    }
    // An item's rectangle on the screen: the label, or the whole row.
    RECT OnScreen(HTREEITEM item, bool label) const
    {
        RECT r {};
        // The call fails for an item under a collapsed parent; the empty rectangle then tells
        // callers that it has no row.
        if (!TreeView_GetItemRect(tree, item, &r, label))
            return RECT {};
        POINT corners[] = { { r.left, r.top }, { r.right, r.bottom } };
        for (POINT& p : corners)
            ClientToScreen(tree, &p);
        return RECT { corners[0].x, corners[0].y, corners[1].x, corners[1].y };
    }
    // How many of the rectangle's pixels the screen shows in the colour.
    int Shown(const RECT& r, COLORREF colour)
    {
        // Drawing requests may still sit in this process's X connection, while the capture goes
        // through another one, so they are flushed first.
        FlushX11Display();
        return hands->Capture(r.left, r.top, r.right - r.left, r.bottom - r.top).Count(r.left, r.top, r.right, r.bottom, Rgb(colour));
    }

    std::unique_ptr<CXTestClient> hands;
    HWND dialog { nullptr };
    HWND tree { nullptr };
    // Filled in insertion order: children[0] and children[1] belong to roots[0], children[2] and
    // children[3] to roots[1].
    std::vector<HTREEITEM> roots, children;
};

TEST_F(TreeViewX11Test, ClicksAndKeysSelectExpandAndShowOnTheScreen)
{
    // A click on a label selects it; the screen shows it lit.
    const RECT first = OnScreen(roots[0], true);
    hands->Click((first.left + first.right) / 2, (first.top + first.bottom) / 2);
    ASSERT_TRUE(PumpUntil(dialog, [&] { return Selected() == roots[0]; }));
    EXPECT_EQ(g_lastAction, TVC_BYMOUSE);
    EXPECT_EQ(GetFocus(), tree);
    const int area = (first.right - first.left) * (first.bottom - first.top);
    // Text pixels have another colour, so over half the area is enough: a 90 by 16 label has 1440
    // pixels and needs more than 720.
    EXPECT_TRUE(PumpUntil(dialog, [&] { return Shown(first, GetSysColor(COLOR_HIGHLIGHT)) > area / 2; }));

    // A click on the second root's plus button shows its children's rows.
    const RECT row = OnScreen(roots[1], false);
    const RECT label = OnScreen(roots[1], true);
    // Integer division makes the offset 9, so a label starting at x = 60 is clicked at x = 51.
    hands->Click(label.left - 19 / 2, (row.top + row.bottom) / 2); // half an indent left of the label
    ASSERT_TRUE(PumpUntil(dialog, [&] { return Expanded(roots[1]); }));
    // The button expands the item without moving the selection, which the Down key below relies
    // on.
    EXPECT_EQ(Selected(), roots[0]);
    ASSERT_TRUE(PumpUntil(dialog, [&] {
        const RECT clips = OnScreen(children[2], true);
        // The height check comes first, so nothing is captured while the child has no rectangle.
        // Fewer window-coloured pixels than the full area means something was drawn there.
        return clips.bottom > clips.top && Shown(clips, GetSysColor(COLOR_WINDOW)) < (clips.right - clips.left) * (clips.bottom - clips.top);
    })) << "the child's label has ink";

    // Keys: down to the second root, into its first child, "-" on the keypad
    // (typed as its character) collapses the first root from its child.
    hands->Key("Down");
    // The first root is still collapsed, so the next visible row is the second root.
    ASSERT_TRUE(PumpUntil(dialog, [&] { return Selected() == roots[1]; }));
    EXPECT_EQ(g_lastAction, TVC_BYKEYBOARD);
    // The second root is already expanded, so Right moves to its first child instead of expanding
    // it.
    hands->Key("Right");
    ASSERT_TRUE(PumpUntil(dialog, [&] { return Selected() == children[2]; }));
    hands->Key("Left");
    ASSERT_TRUE(PumpUntil(dialog, [&] { return Selected() == roots[1]; }));
    hands->Key("KP_Subtract");
    ASSERT_TRUE(PumpUntil(dialog, [&] { return !Expanded(roots[1]); }));
    hands->Key("KP_Add");
    ASSERT_TRUE(PumpUntil(dialog, [&] { return Expanded(roots[1]); }));

    // A double click on the first root's label expands it.
    const RECT again = OnScreen(roots[0], true);
    // No messages are pumped between the two clicks, which keeps them close enough together to
    // count as a double click.
    hands->Click((again.left + again.right) / 2, (again.top + again.bottom) / 2);
    hands->Click((again.left + again.right) / 2, (again.top + again.bottom) / 2);
    ASSERT_TRUE(PumpUntil(dialog, [&] { return Expanded(roots[0]); }));
    EXPECT_NE(std::find(g_heard.begin(), g_heard.end(), NM_DBLCLK), g_heard.end());
    // The selection without the focus: the button face.
    SetFocus(GetDlgItem(dialog, IDOK));
    const RECT selected = OnScreen(roots[0], true);
    // The double click left the first root selected, and its label has the same size as before, so
    // area still applies.
    EXPECT_TRUE(PumpUntil(dialog, [&] { return Shown(selected, GetSysColor(COLOR_BTNFACE)) > area / 2; }));
    EXPECT_EQ(Shown(selected, GetSysColor(COLOR_HIGHLIGHT)), 0);
}

} // namespace
