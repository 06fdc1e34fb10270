/*
 * Checks which commands a child dialog hands on to its parent. The page's own message map is asked
 * first; a command it has no entry for goes to the main dialog if its id is at least 0x8000 and no
 * control sent it. Counters in the two dialogs show where each command ended up.
 */
#include "platform/kernel/Modules.h"
#include "platform/ui/CDialog.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

namespace {

constexpr char kScript[] = R"(#define IDD_MAIN 700
#define IDD_PAGE 701
#define IDC_PAGE_BUTTON 0x8100
IDD_MAIN DIALOGEX 0, 0, 300, 200
STYLE WS_POPUP | WS_CAPTION
CAPTION "Main"
BEGIN
END
IDD_PAGE DIALOGEX 0, 0, 200, 100
STYLE WS_CHILD | WS_VISIBLE
BEGIN
    PUSHBUTTON "Remove", IDC_PAGE_BUTTON, 10, 10, 50, 14
END
)";

constexpr UINT kRemoveItem = 33134;
constexpr UINT kPageOwn = 33200;
constexpr UINT kLowId = 1500;
// Has to equal IDC_PAGE_BUTTON in the script. It lies in the routable range, so only its coming
// from a control keeps it in the page.
constexpr UINT kPageButton = 0x8100;

class CMainDialog : public CDialog {
public:
    CMainDialog()
        : CDialog(700)
    {
    }
    void OnRemoveItem() { ++removed; }
    void OnLow() { ++low; }
    void OnButton() { ++button; }
    // Handles the same id as the page does, so a command wrongly passed on would show in this
    // counter.
    void OnPageOwn() { ++pageOwnAtMain; }
    int removed { 0 };
    int low { 0 };
    int button { 0 };
    int pageOwnAtMain { 0 };
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CMainDialog, CDialog)
    ON_COMMAND(kRemoveItem, &CMainDialog::OnRemoveItem)
    ON_COMMAND(kLowId, &CMainDialog::OnLow)
    ON_COMMAND(kPageButton, &CMainDialog::OnButton)
    ON_COMMAND(kPageOwn, &CMainDialog::OnPageOwn)
END_MESSAGE_MAP()

class CPageDialog : public CDialog {
public:
    CPageDialog()
        : CDialog(701)
    {
    }
    void OnPageOwn() { ++own; }
    int own { 0 };
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CPageDialog, CDialog)
    ON_COMMAND(kPageOwn, &CPageDialog::OnPageOwn)
END_MESSAGE_MAP()

TEST(CommandRouting, UnhandledCommandsOfAChildDialogReachItsParent)
{
    const CEmbeddedScript scripts[] = { { "routing", kScript, sizeof kScript - 1 } };
    std::string error;
    ASSERT_TRUE(RegisterProgramResources(scripts, error)) << error;
    CMainDialog main;
    ASSERT_TRUE(main.Create(700));
    CPageDialog page;
    // Passing the main dialog as parent sets up the route that the rest of the test depends on.
    ASSERT_TRUE(page.Create(701, &main));
    ASSERT_EQ(::GetParent(page.m_hWnd), main.m_hWnd);

    // Posted, as a key of the page would: it reaches the parent once.
    ASSERT_TRUE(page.PostMessage(WM_COMMAND, kRemoveItem, 0));
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    // Exactly one, so the command was neither lost nor delivered twice on its way up.
    EXPECT_EQ(main.removed, 1);

    // The page's own handler keeps its command.
    page.SendMessage(WM_COMMAND, kPageOwn, 0);
    EXPECT_EQ(page.own, 1);
    EXPECT_EQ(main.pageOwnAtMain, 0);

    // A control's notification stays, even with a routable id, and so do
    // commands below 0x8000.
    const HWND button = ::GetDlgItem(page.m_hWnd, static_cast<int>(kPageButton));
    ASSERT_NE(button, nullptr);
    // The button's handle in lParam marks this as a control's notification and not a menu or key
    // command.
    page.SendMessage(WM_COMMAND, MAKEWPARAM(kPageButton, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    // The same again, with the button itself producing the notification.
    SendMessageW(button, BM_CLICK, 0, 0);
    EXPECT_EQ(main.button, 0);
    page.SendMessage(WM_COMMAND, kLowId, 0);
    // 1500 is below 0x8000 (32768), so the page does not pass it on, although the main dialog has
    // a handler for it.
    EXPECT_EQ(main.low, 0);
    main.SendMessage(WM_COMMAND, kLowId, 0);
    EXPECT_EQ(main.low, 1); // the parent's own handler works

    page.DestroyWindow();
    main.DestroyWindow();
}

} // namespace
