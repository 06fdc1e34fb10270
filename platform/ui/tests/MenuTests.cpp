/*
 * Loads menus from two embedded resource scripts, checks what the menu calls answer about them,
 * and tracks popup menus with no user present. A tracking test first queues on CHeadlessPopupMenus
 * what shall happen: a chosen command, a dismissal or user input. Track then runs the menu and
 * dispatches the messages left behind, which is when a posted WM_COMMAND reaches the fixture's
 * hook. User input is either posted before tracking or produced by a timer step that runs inside
 * the menu's loop. Take hands over the records of the menus shown since it was last called.
 */
#include "platform/kernel/Modules.h"
#include "platform/ui/CMenu.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/Input.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Menu.h"
#include "platform/ui/tests/WindowPixels.h"
#include "platform/ui/tests/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// The item menu in both languages: the Japanese one has two more entries
// under its popup.
constexpr char English[] = R"(#define IDR_ITEM 479
#define ID_SETTING 33137
IDR_ITEM MENU
BEGIN
    POPUP "Item"
    BEGIN
        MENUITEM "&Setting",        ID_SETTING
        MENUITEM SEPARATOR
        POPUP "&Placement"
        BEGIN
            MENUITEM "Up",          33138
            MENUITEM "Down",        33139
            MENUITEM "Left",        33140, CHECKED
            MENUITEM "Right",       33141 GRAYED
        END
        MENUITEM SEPARATOR
        MENUITEM "&Remove Item\tDel", 33134
        MENUITEM SEPARATOR
        MENUITEM "Add &Label",      33135
        MENUITEM "Add &Picture",    33136, INACTIVE
    END
END
480 MENU DISCARDABLE
BEGIN
    POPUP "Other", GRAYED
    BEGIN
        MENUITEM "Gone", 1
    END
END
)";

// The literal needs its own delimiter, since texts such as "設定(&S)" contain the two characters
// that would end a plain raw string. Braces stand for BEGIN and END here, and the ids are bare
// numbers, so both spellings of the script syntax get loaded.
constexpr char Japanese[] = R"script(LANGUAGE LANG_JAPANESE, SUBLANG_DEFAULT
479 MENU
{
    POPUP "項目"
    {
        MENUITEM "設定(&S)",           33137
        MENUITEM SEPARATOR
        POPUP "配置(&P)"
        {
            MENUITEM "上",             33138
            MENUITEM "下",             33139
            MENUITEM "左",             33140
            MENUITEM "右",             33141
            MENUITEM "左右中央",       33142
            MENUITEM "上下中央",       33143
        }
        MENUITEM SEPARATOR
        MENUITEM "項目の削除(&R)",     33134
        MENUITEM SEPARATOR
        MENUITEM "ラベルの追加(&L)",   33135
        MENUITEM "画像の追加(&P)",     33136
    }
}
)script";

// Both scripts define this id, so the UI language alone decides which menu is loaded.
constexpr UINT kItemMenu = 479;

void RegisterMenus()
{
    // The sizes are in bytes without the closing null; the Japanese text has more bytes than
    // characters.
    const CEmbeddedScript scripts[] = { { "en", English, sizeof English - 1 }, { "ja", Japanese, sizeof Japanese - 1 } };
    std::string error;
    // A failed assertion leaves only this function, and the calling test goes on.
    ASSERT_TRUE(RegisterProgramResources(scripts, error)) << error;
}

// Sets the UI language for one test.
class CLanguageScope {
public:
    // The previous language is read in the initializer, before the body replaces it.
    explicit CLanguageScope(LANGID language)
        : m_previous(GetThreadUILanguage())
    {
        SetThreadUILanguage(language);
    }
    // Runs on every way out of the scope, including an early return from a failed ASSERT, so no
    // language leaks into the next test.
    ~CLanguageScope() { SetThreadUILanguage(m_previous); }
    // A copy would set the previous language a second time, at the wrong moment.
    CLanguageScope(const CLanguageScope&) = delete;
    CLanguageScope& operator=(const CLanguageScope&) = delete;

private:
    LANGID m_previous;
};

TEST(MenuResources, LoadInEachLanguageAndGrayByCommandAndPosition)
{
    RegisterMenus();
    struct Case {
        LANGID language;
        int placementCount;
        const char16_t* setting;
    };
    // The scripts differ in the texts and in the size of the Placement popup. Ids and positions in
    // the item menu are the same, so one set of checks serves both.
    for (const Case& c : { Case { LANG_ENGLISH_US, 4, u"&Setting" }, Case { LANG_JAPANESE_JP, 6, u"設定(&S)" } }) {
        SCOPED_TRACE(c.language);
        CLanguageScope language(c.language);
        const HMENU bar = LoadMenuW(nullptr, MAKEINTRESOURCEW(kItemMenu));
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(GetMenuItemCount(bar), 1);
        // An entry that opens a popup has no command, which is told by -1.
        EXPECT_EQ(GetMenuItemID(bar, 0), static_cast<UINT>(-1));
        const HMENU popup = GetSubMenu(bar, 0);
        ASSERT_NE(popup, nullptr);
        // Setting, separator, Placement, separator, Remove Item, separator, Add Label, Add
        // Picture: positions 0 to 7, so 8 below is the first one past the end.
        ASSERT_EQ(GetMenuItemCount(popup), 8);
        EXPECT_EQ(GetMenuItemID(popup, 0), 33137u);
        EXPECT_EQ(GetMenuItemID(popup, 1), 0u);                    // separator
        EXPECT_EQ(GetMenuItemID(popup, 2), static_cast<UINT>(-1)); // popup
        EXPECT_EQ(GetMenuItemID(popup, 4), 33134u);
        EXPECT_EQ(GetMenuItemID(popup, 8), static_cast<UINT>(-1));
        EXPECT_EQ(GetMenuState(popup, 1, MF_BYPOSITION), MF_SEPARATOR);
        // A popup's state carries its number of entries in the high byte and the flags in the low
        // one: 4 entries give 0x410, 6 give 0x610.
        EXPECT_EQ(GetMenuState(popup, 2, MF_BYPOSITION), (static_cast<UINT>(c.placementCount) << 8) | MF_POPUP);
        const HMENU placement = GetSubMenu(popup, 2);
        EXPECT_EQ(GetMenuItemCount(placement), c.placementCount);

        // Each call answers the state the entry had.
        EXPECT_EQ(EnableMenuItem(popup, 33137, MF_BYCOMMAND | MF_GRAYED), static_cast<BOOL>(MF_ENABLED));
        // The same call again, now answered with the state the first one left.
        EXPECT_EQ(EnableMenuItem(popup, 33137, MF_BYCOMMAND | MF_GRAYED), static_cast<BOOL>(MF_GRAYED));
        EXPECT_EQ(GetMenuState(popup, 33137, MF_BYCOMMAND), MF_GRAYED);
        EXPECT_EQ(EnableMenuItem(popup, 33137, MF_BYCOMMAND | MF_ENABLED), static_cast<BOOL>(MF_GRAYED));
        EXPECT_EQ(EnableMenuItem(popup, 2, MF_BYPOSITION | MF_GRAYED), static_cast<BOOL>(MF_ENABLED));
        // The mask takes off the entry count in the high byte.
        EXPECT_EQ(GetMenuState(popup, 2, MF_BYPOSITION) & 0xFF, MF_POPUP | MF_GRAYED);
        // By command the popups are searched too.
        EXPECT_EQ(EnableMenuItem(popup, 33139, MF_BYCOMMAND | MF_DISABLED), static_cast<BOOL>(MF_ENABLED));
        // The entry was changed through the outer popup, yet the Placement handle shows it:
        // position 1 there is 33139.
        EXPECT_EQ(GetMenuState(placement, 1, MF_BYPOSITION), MF_DISABLED);
        // No such entry.
        EXPECT_EQ(EnableMenuItem(popup, 4711, MF_BYCOMMAND | MF_GRAYED), -1);
        EXPECT_EQ(EnableMenuItem(popup, 8, MF_BYPOSITION | MF_GRAYED), -1);
        EXPECT_EQ(GetMenuState(popup, 4711, MF_BYCOMMAND), static_cast<UINT>(-1));

        EXPECT_TRUE(DestroyMenu(bar));
        EXPECT_FALSE(IsMenu(popup)); // the popups go with it
        // The handle is dead by now, so the count fails and sets the error checked next.
        EXPECT_EQ(GetMenuItemCount(bar), -1);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
    }
    // The scopes inside the loop have ended, and the options checked below stand only in the
    // English script. "#479" is the text form of the numeric resource name.
    CLanguageScope english(LANG_ENGLISH_US);
    EXPECT_EQ(LoadMenuW(nullptr, MAKEINTRESOURCEW(999)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    // Options of the script: CHECKED, GRAYED after a space, INACTIVE.
    const HMENU bar = LoadMenuW(nullptr, u"#479");
    const HMENU popup = GetSubMenu(bar, 0);
    // The search by command starts at the item popup; the first two entries lie one level further
    // down, in Placement.
    EXPECT_EQ(GetMenuState(popup, 33140, MF_BYCOMMAND), MF_CHECKED);
    EXPECT_EQ(GetMenuState(popup, 33141, MF_BYCOMMAND), MF_GRAYED);
    // INACTIVE becomes MF_DISABLED, a state distinct from MF_GRAYED.
    EXPECT_EQ(GetMenuState(popup, 33136, MF_BYCOMMAND), MF_DISABLED);
    DestroyMenu(bar);
}

TEST(MenuResources, DamagedMenusAreRefusedWithTheirLine)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // Each script has a single mistake, and the message names the line it stands on. The last one
    // simply ends without END, so the word complained about is empty and no line is expected in
    // the text.
    const Case cases[] = {
        { "1 MENU\nMENUITEM \"a\", 1\n", "line 2: a menu needs BEGIN" },
        { "1 MENU\nBEGIN\n  MENUITEM \"a\", 1, BOLD\nEND\n", "line 3: unknown menu option 'BOLD'" },
        { "1 MENU\nBEGIN\n  MENUITEM 5, 1\nEND\n", "line 3: a menu entry needs a text" },
        { "1 MENU\nBEGIN\n  MENUITEM \"a\" 1\nEND\n", "line 3: ',' expected" },
        { "1 MENU\nBEGIN\n  CONTROL \"a\", 1\nEND\n", "line 3: a menu holds MENUITEM and POPUP" },
        { "1 MENU\nBEGIN\n  MENUITEM \"a\", 1\n", "a menu holds MENUITEM and POPUP, not ''" },
    };
    for (const Case& c : cases) {
        CResourceScript script;
        std::string error;
        EXPECT_FALSE(CResourceScript::Parse(c.text, script, error)) << c.text;
        // Looks for a part of the error only, so more text may stand around it.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    // Popups nest only so deep.
    std::string deep = "1 MENU\nBEGIN\n";
    // Not one of these popups is closed, so the script is also cut short; the check of the message
    // below makes sure that the depth was what got refused.
    for (int i = 0; i < 40; ++i)
        deep += "POPUP \"p\"\nBEGIN\n";
    CResourceScript script;
    std::string error;
    EXPECT_FALSE(CResourceScript::Parse(deep, script, error));
    EXPECT_NE(error.find("nest too deeply"), std::string::npos) << error;
}

// A window owning the tracked menus; records the commands it gets, and
// whether the menu was still up when each came.
class PopupMenuTest : public ::testing::Test {
protected:
    // Everything a tracking test needs: an active owner window with the focus, the loaded menu,
    // and a hook that records commands and runs the timer step.
    void SetUp() override
    {
        RegisterMenus();
        // Throws away records an earlier test may have left, since the tests count what Take
        // returns.
        CHeadlessPopupMenus::Take();
        m_owner = m_windows.Create(u"Owner", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, nullptr, 0, RECT { 100, 100, 700, 500 });
        SetForegroundWindow(m_owner);
        SetFocus(m_owner);
        // The bar is loaded only for its first popup, which is what gets tracked. The popup
        // belongs to the bar and goes when TearDown destroys it.
        m_bar = LoadMenuW(nullptr, MAKEINTRESOURCEW(kItemMenu));
        m_menu = GetSubMenu(m_bar, 0);
        // The hook captures the fixture, which is why TearDown takes it off again.
        m_windows.SetHook([this](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
            if (hwnd == m_owner && message == WM_COMMAND) {
                m_commands.push_back(LOWORD(wParam));
                // Once true it stays true, so a single command arriving too early is enough to
                // show.
                m_menuUpAtCommand = m_menuUpAtCommand || !CHeadlessPopupMenus::OpenWindows().empty();
            }
            if (hwnd == m_owner && message == WM_TIMER) {
                // A timer repeats until it is killed; this makes the step run once.
                KillTimer(hwnd, wParam);
                if (m_step)
                    m_step();
                return 0;
            }
            // No answer here leaves the message to its usual handling, and so does the WM_COMMAND
            // branch above after recording.
            return std::nullopt;
        });
    }
    void TearDown() override
    {
        ReleaseCapture();
        DestroyMenu(m_bar);
        m_windows.SetHook(nullptr);
    }

    // Tracks the menu at (200, 200) and lets posted messages arrive.
    BOOL Track(UINT flags = TPM_LEFTALIGN | TPM_RIGHTBUTTON)
    {
        // TRUE says that the menu was tracked, not that something was chosen. Only with
        // TPM_RETURNCMD is the result the command, or 0 for none.
        const BOOL result = TrackPopupMenu(m_menu, flags, 200, 200, 0, m_owner, nullptr);
        MSG msg;
        // The command is posted to the owner, so without this loop m_commands would still be empty
        // when Track returns.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        return result;
    }
    // Runs `step` from a timer inside the menu's loop (the menu is up then).
    void InsideLoop(std::function<void()> step)
    {
        // Has to be called before Track, which does not return while the menu is up. The menu's
        // loop dispatches the timer message to the owner, whose hook runs the step. Steps may
        // capture a test's locals by reference, as Track ends before the test does.
        m_step = std::move(step);
        SetTimer(m_owner, 1, 10, nullptr);
    }
    // May be called before Track: the message waits in the thread's queue until the menu's loop
    // fetches it.
    void PostKey(WPARAM vk) { PostMessageW(m_owner, WM_KEYDOWN, vk, 0); }
    static void Click(POINT at, DWORD down = MOUSEEVENTF_LEFTDOWN, DWORD up = MOUSEEVENTF_LEFTUP)
    {
        // The button events carry no position of their own, so the cursor has to be in place
        // first.
        SetCursorPos(at.x, at.y);
        for (DWORD flags : { down, up }) {
            INPUT in;
            in.type = INPUT_MOUSE;
            in.mi.dwFlags = flags;
            SendInput(1, &in, sizeof(INPUT));
        }
    }
    // The screen point inside row `row` of the first level, rows being of
    // `height` from the frame's edge (3 pixels) on; separators are 9 high.
    static POINT RowPoint(HWND level, int top)
    {
        // `top` counts pixels from the window's upper edge, not rows. For a window at (200, 200) a
        // `top` of 8 gives (230, 208), 5 pixels into the first row.
        RECT frame {};
        GetWindowRect(level, &frame);
        return POINT { frame.left + 30, frame.top + top };
    }

    CLanguageScope m_english { LANG_ENGLISH_US };
    CRecordingClass m_windows;
    HWND m_owner { nullptr };
    HMENU m_bar { nullptr };
    HMENU m_menu { nullptr };
    std::vector<UINT> m_commands;
    bool m_menuUpAtCommand { false };
    std::function<void()> m_step;
};

TEST_F(PopupMenuTest, ChosenCommandIsPostedAfterTheMenuClosed)
{
    // A queued choice stands in for the user: the menu is tracked and ends with this command
    // without any input.
    CHeadlessPopupMenus::QueueChoice(33134);
    EXPECT_TRUE(Track());
    EXPECT_EQ(m_commands, std::vector<UINT> { 33134 });
    // The hook looked for open menu windows as the command came; there must have been none.
    EXPECT_FALSE(m_menuUpAtCommand);

    const auto shown = CHeadlessPopupMenus::Take();
    ASSERT_EQ(shown.size(), 1u);
    const CPopupMenuRecord& record = shown[0];
    EXPECT_EQ(record.owner, m_owner);
    EXPECT_EQ(record.point.x, 200);
    EXPECT_EQ(record.flags, TPM_LEFTALIGN | TPM_RIGHTBUTTON);
    EXPECT_EQ(record.chosen, 33134u);
    ASSERT_EQ(record.items.size(), 8u);
    EXPECT_EQ(record.items[0].text, u"&Setting");
    EXPECT_EQ(record.items[0].id, 33137u);
    EXPECT_TRUE(record.items[1].IsSeparator());
    // The record holds the nested entries as well, so the Placement popup can be checked though it
    // was never opened.
    ASSERT_TRUE(record.items[2].IsPopup());
    ASSERT_EQ(record.items[2].items.size(), 4u);
    // "Right" is GRAYED and, below, "Add Picture" INACTIVE; both count as not enabled.
    EXPECT_FALSE(record.items[2].items[3].IsEnabled());
    EXPECT_EQ(record.items[4].text, u"&Remove Item\tDel");
    EXPECT_FALSE(record.items[7].IsEnabled());

    // With TPM_RETURNCMD the command comes back and nothing is posted.
    CHeadlessPopupMenus::QueueChoice(33139);
    // 33139 lies in the Placement popup, so choices below the first level are returned as well.
    EXPECT_EQ(Track(TPM_LEFTALIGN | TPM_RETURNCMD), 33139);
    // Still the one command from the first Track.
    EXPECT_TRUE(m_commands.size() == 1);
}

TEST_F(PopupMenuTest, WhatCannotBeChosenDismissesAndSendsNothing)
{
    EnableMenuItem(m_menu, 33134, MF_BYCOMMAND | MF_GRAYED);
    EnableMenuItem(m_menu, 2, MF_BYPOSITION | MF_GRAYED); // the Placement popup
    struct Case {
        const char* what;
        UINT command;
    };
    // 33138 is enabled itself; the grayed Placement above it is what puts it out of reach. The
    // separator is asked for by its id 0, and 4711 is in no menu.
    const Case cases[] = {
        { "grayed", 33134 }, { "inactive", 33136 }, { "under a grayed popup", 33138 },
        { "grayed in its popup", 33141 }, { "separator", 0 }, { "missing", 4711 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CHeadlessPopupMenus::QueueChoice(c.command);
        // A refused choice is used up all the same, which is why the next Track finds nothing
        // queued.
        EXPECT_TRUE(Track());
        EXPECT_EQ(Track(TPM_RETURNCMD), 0); // nothing queued: dismissed
        const auto shown = CHeadlessPopupMenus::Take();
        // One record for each Track, the dismissed menus included.
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].chosen, 0u);
    }
    EXPECT_TRUE(m_commands.empty());
    // The queue is worked off in order, one entry per menu: the dismissal ends the first Track,
    // and 33137 waits for the second.
    CHeadlessPopupMenus::QueueDismissal();
    CHeadlessPopupMenus::QueueChoice(33137);
    EXPECT_TRUE(Track());
    EXPECT_TRUE(m_commands.empty());
    EXPECT_TRUE(Track()); // the choice stayed queued for the next menu
    EXPECT_EQ(m_commands, std::vector<UINT> { 33137 });
}

TEST_F(PopupMenuTest, KeysMoveThroughTheMenu)
{
    // A `chosen` of 0 means that the menu closes without a command.
    struct Case {
        const char* what;
        std::vector<WPARAM> keys;
        UINT chosen;
    };
    // In the first case Down selects Setting, then skips the separator to Placement; Right opens
    // it with "Up" selected, Down goes on to 33139 and Enter chooses it. 'R' belongs to one entry
    // and chooses at once, while 'P' is shared by Placement and Add Picture and only selects the
    // first of them. In the last case Up wraps from "Up" to the grayed "Right", where Enter does
    // nothing and two Escapes close both levels.
    const Case cases[] = {
        { "down skips separators, right opens the popup", { VK_DOWN, VK_DOWN, VK_RIGHT, VK_DOWN, VK_RETURN }, 33139 },
        { "up wraps round to the end", { VK_UP, VK_RETURN }, 0 /* Add Picture is inactive */ },
        { "up twice", { VK_UP, VK_UP, VK_RETURN }, 33135 },
        { "mnemonic chooses", { 'R' }, 33134 },
        { "a mnemonic two entries share selects, right opens", { 'P', VK_RIGHT, VK_RETURN }, 33138 },
        { "escape closes one level at a time", { VK_DOWN, VK_DOWN, VK_RETURN, VK_ESCAPE, VK_DOWN, VK_RETURN }, 33134 },
        { "left closes the popup", { VK_DOWN, VK_DOWN, VK_RIGHT, VK_LEFT, VK_UP, VK_RETURN }, 33137 },
        { "enter on a grayed entry does nothing", { VK_DOWN, VK_DOWN, VK_RIGHT, VK_UP, VK_RETURN, VK_ESCAPE, VK_ESCAPE }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_commands.clear();
        // Makes the next menu live on real messages instead of a queued outcome. The keys posted
        // below are already waiting when its loop starts.
        CHeadlessPopupMenus::QueueUserInput();
        for (WPARAM key : c.keys)
            PostKey(key);
        // Whatever is left open, Escape ends it.
        InsideLoop([this] {
            // Two levels at most are open, so three are enough to close the menu in any case.
            for (int i = 0; i < 3; ++i)
                PostKey(VK_ESCAPE);
        });
        EXPECT_TRUE(Track());
        // A menu closed by its own keys may end before the timer fires; left running, it would
        // send its Escapes into the next case.
        KillTimer(m_owner, 1);
        const auto shown = CHeadlessPopupMenus::Take();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].chosen, c.chosen);
        EXPECT_EQ(m_commands, c.chosen != 0 ? std::vector<UINT> { c.chosen } : std::vector<UINT> {});
    }
}

TEST_F(PopupMenuTest, KeysSentAsInputReachTheMenu)
{
    CHeadlessPopupMenus::QueueUserInput();
    InsideLoop([] {
        // Unlike PostKey these name no window, so they find the menu by way of the input queue and
        // the focus. Down selects Setting and Enter chooses it.
        for (WORD vk : { static_cast<WORD>(VK_DOWN), static_cast<WORD>(VK_RETURN) }) {
            SendKeyInput(vk);
            SendKeyInput(vk, true);
        }
    });
    EXPECT_TRUE(Track());
    EXPECT_EQ(m_commands, std::vector<UINT> { 33137 });
}

TEST_F(PopupMenuTest, ClicksChooseOrDismiss)
{
    // The first row starts 3 pixels down; a click there chooses it.
    CHeadlessPopupMenus::QueueUserInput();
    // The menu's windows exist only while it is tracked, so they are looked up inside the step.
    // Entry 0 is the first level.
    InsideLoop([] { Click(RowPoint(CHeadlessPopupMenus::OpenWindows().at(0), 8)); });
    EXPECT_TRUE(Track());
    EXPECT_EQ(m_commands, std::vector<UINT> { 33137 });

    // A popup opened from the keys takes a click in its own window.
    m_commands.clear();
    CHeadlessPopupMenus::QueueUserInput();
    for (WPARAM key : { VK_DOWN, VK_DOWN, VK_RIGHT })
        PostKey(key);
    // The three keys were posted earlier and are handled before the timer's message, so the
    // Placement popup is open as entry 1. Its first row is 33138.
    InsideLoop([] { Click(RowPoint(CHeadlessPopupMenus::OpenWindows().at(1), 8)); });
    EXPECT_TRUE(Track());
    EXPECT_EQ(m_commands, std::vector<UINT> { 33138 });
    // Empties the records, so that the two counted below are those of the loop.
    CHeadlessPopupMenus::Take();

    // With TPM_RIGHTBUTTON the right button chooses too; without it the
    // release does nothing, and a press outside closes the menu.
    m_commands.clear();
    for (UINT flags : { TPM_RIGHTBUTTON, TPM_LEFTBUTTON }) {
        CHeadlessPopupMenus::QueueUserInput();
        InsideLoop([] {
            Click(RowPoint(CHeadlessPopupMenus::OpenWindows().at(0), 8), MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
            // In the first pass the right click has already chosen and closed the menu. In the
            // second the menu is still up, and this press, far outside, is what closes it.
            Click(POINT { 1500, 900 });
        });
        EXPECT_TRUE(Track(flags));
    }
    // Two passes but one command: only the menu with TPM_RIGHTBUTTON took the right click.
    EXPECT_EQ(m_commands, std::vector<UINT> { 33137 });
    const auto shown = CHeadlessPopupMenus::Take();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].chosen, 33137u);
    EXPECT_EQ(shown[1].chosen, 0u);
}

TEST_F(PopupMenuTest, OwnerLosingTheActivationClosesIt)
{
    const HWND other = m_windows.Create(u"Other", WS_OVERLAPPED | WS_VISIBLE, nullptr, 0, RECT { 800, 100, 900, 200 });
    // The new window may have taken the activation when it was created. The owner needs it back
    // before tracking, or there would be nothing to lose in the step.
    SetForegroundWindow(m_owner);
    CHeadlessPopupMenus::QueueUserInput();
    InsideLoop([other] { SetActiveWindow(other); });
    EXPECT_TRUE(Track());
    EXPECT_TRUE(m_commands.empty());
    EXPECT_TRUE(CHeadlessPopupMenus::OpenWindows().empty());
}

TEST_F(PopupMenuTest, MenuDrawsItsRowsThroughGdi)
{
    CHeadlessPopupMenus::QueueUserInput();
    // A posted message is fetched before a timer's, so the row is selected by the time the step
    // reads the pixels.
    PostKey(VK_DOWN); // selects the first row
    bool read = false;
    InsideLoop([&] {
        const HWND level = CHeadlessPopupMenus::OpenWindows().at(0);
        RECT frame {};
        GetWindowRect(level, &frame);
        // The menu's corner lies exactly at the point Track gave.
        EXPECT_EQ(frame.left, 200);
        EXPECT_EQ(frame.top, 200);
        CWindowPixels pixels(level);
        ASSERT_TRUE(pixels.Ok());
        const int width = frame.right - frame.left;
        // The selected row in the highlight colour, the next entries on the
        // menu colour with ink of their text.
        const RECT firstRow { 3, 3, width - 3, 20 };
        // More than half of the row must be in the highlight colour, which leaves room for the
        // text. With a width of 206 the row is 200 by 17 pixels, and more than 1700 have to match.
        EXPECT_GT(pixels.Count(firstRow, GetSysColor(COLOR_HIGHLIGHT)), (width - 6) * 17 / 2);
        EXPECT_GT(pixels.Count(RECT { 3, 40, width - 3, 60 }, GetSysColor(COLOR_MENU)), 0);
        EXPECT_GT(pixels.Count(RECT { 20, 25, width - 20, 60 }, GetSysColor(COLOR_MENUTEXT)), 0);
        read = true;
        PostKey(VK_ESCAPE);
    });
    EXPECT_TRUE(Track());
    // Without this the test would pass even if the step and its checks had never run.
    EXPECT_TRUE(read);
}

TEST_F(PopupMenuTest, RefusesWhatItCannotTrack)
{
    EXPECT_FALSE(TrackPopupMenu(reinterpret_cast<HMENU>(0x1234), 0, 0, 0, 0, m_owner, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
    // The menu is valid this time, so the error has to be the one about the missing owner.
    EXPECT_FALSE(TrackPopupMenu(m_menu, 0, 0, 0, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // One menu at a time on a thread.
    CHeadlessPopupMenus::QueueUserInput();
    // Both start with values the checks below reject, so a step that never ran fails the test.
    BOOL nested = TRUE;
    DWORD error = 0;
    InsideLoop([&] {
        nested = TrackPopupMenu(m_menu, 0, 0, 0, 0, m_owner, nullptr);
        // Fetched at once, before another call can replace the thread's last error.
        error = GetLastError();
        PostKey(VK_ESCAPE);
    });
    EXPECT_TRUE(Track());
    EXPECT_FALSE(nested);
    EXPECT_EQ(error, ERROR_POPUP_ALREADY_ACTIVE);
    // A window of another thread cannot own it.
    HWND foreign = nullptr;
    std::thread([&] { foreign = CreateWindowExW(0, m_windows.Name(), u"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr); }).join();
    EXPECT_FALSE(TrackPopupMenu(m_menu, 0, 0, 0, 0, foreign, nullptr));
}

TEST_F(PopupMenuTest, CMenuWrapsTheCalls)
{
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(kItemMenu));
    CMenu* popup = menu.GetSubMenu(0);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup, menu.GetSubMenu(0)); // one temporary object per menu
    // The handle leads back to the very object that loaded the menu, not to a temporary one.
    EXPECT_EQ(CMenu::FromHandle(menu.m_hMenu), &menu);
    EXPECT_EQ(popup->GetMenuItemCount(), 8);
    EXPECT_EQ(popup->EnableMenuItem(33135, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
    EXPECT_EQ(popup->GetMenuState(33135, MF_BYCOMMAND), MF_GRAYED);
    CHeadlessPopupMenus::QueueChoice(33137);
    EXPECT_TRUE(popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, 10, 10, CWnd::FromHandle(m_owner)));
    MSG msg;
    // The menu was tracked without the fixture's Track, so the posted command has to be dispatched
    // here.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    EXPECT_EQ(m_commands, std::vector<UINT> { 33137 });
    // Copied beforehand, so that the menu can still be asked about once the object has let go of
    // it.
    const HMENU handle = menu.m_hMenu;
    menu.DestroyMenu();
    EXPECT_FALSE(IsMenu(handle));
    // A menu attached to an object goes with it.
    HMENU loaded = nullptr;
    {
        CMenu scoped;
        scoped.Attach(LoadMenuW(nullptr, MAKEINTRESOURCEW(kItemMenu)));
        // Kept outside the block, because the object is gone when the handle is checked.
        loaded = scoped.m_hMenu;
    }
    EXPECT_FALSE(IsMenu(loaded));
}

TEST_F(PopupMenuTest, EntriesInsertedByPositionAreTrackedWhereTheyWent)
{
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(kItemMenu));
    CMenu* popup = menu.GetSubMenu(0);
    ASSERT_NE(popup, nullptr);
    // Three entries go in front and push the eight loaded ones to positions 3 to 10. The position
    // -1 appends at 11, and 400, beyond the end, appends as well, at 12. That makes 13.
    EXPECT_TRUE(popup->InsertMenu(0, MF_BYPOSITION | MF_STRING, 40001, u"First"));
    EXPECT_TRUE(popup->InsertMenu(1, MF_BYPOSITION | MF_STRING | MF_GRAYED, 40002, u"Second"));
    EXPECT_TRUE(popup->InsertMenu(2, MF_BYPOSITION | MF_SEPARATOR));
    EXPECT_TRUE(popup->InsertMenu(static_cast<UINT>(-1), MF_BYPOSITION | MF_STRING, 40003, u"Last"));
    EXPECT_TRUE(popup->InsertMenu(400, MF_BYPOSITION | MF_STRING, 40004, u"Past the end"));
    ASSERT_EQ(popup->GetMenuItemCount(), 13);
    EXPECT_EQ(popup->GetMenuItemID(0), 40001u);
    EXPECT_EQ(popup->GetMenuState(1, MF_BYPOSITION), MF_GRAYED);
    EXPECT_EQ(popup->GetMenuState(2, MF_BYPOSITION), MF_SEPARATOR);
    EXPECT_EQ(popup->GetMenuItemID(3), 33137u); // the loaded entries follow
    EXPECT_EQ(popup->GetMenuItemID(11), 40003u);
    EXPECT_EQ(popup->GetMenuItemID(12), 40004u);
    // Only by position, and no popups.
    EXPECT_FALSE(popup->InsertMenu(33137, MF_BYCOMMAND | MF_STRING, 40005, u"By command"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(popup->InsertMenu(0, MF_BYPOSITION | MF_POPUP, 0, u"Popup"));
    EXPECT_FALSE(InsertMenuW(reinterpret_cast<HMENU>(0x1234), 0, MF_BYPOSITION, 1, u"x"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
    // The refused calls have added nothing.
    EXPECT_EQ(popup->GetMenuItemCount(), 13);

    // Drops earlier records, so that the one checked below is this menu's.
    CHeadlessPopupMenus::Take();
    CHeadlessPopupMenus::QueueChoice(40001);
    // The new entries behave like loaded ones: the choice is found by its id and comes back as the
    // result, with nothing to dispatch.
    EXPECT_EQ(::TrackPopupMenu(popup->m_hMenu, TPM_RETURNCMD | TPM_NONOTIFY, 10, 10, 0, m_owner, nullptr), 40001);
    const std::vector<CPopupMenuRecord> shown = CHeadlessPopupMenus::Take();
    ASSERT_EQ(shown.size(), 1U);
    ASSERT_EQ(shown[0].items.size(), 13U);
    EXPECT_EQ(shown[0].items[0].text, CString(u"First"));
    EXPECT_FALSE(shown[0].items[1].IsEnabled());
    EXPECT_TRUE(shown[0].items[2].IsSeparator());
}

} // namespace

TEST(MenuStrings, AnEntrysTextIsCopiedCutToTheBufferAndEmptyForNoEntry)
{
    RegisterMenus();
    CLanguageScope english(LANG_ENGLISH_US);
    const HMENU bar = LoadMenuW(nullptr, MAKEINTRESOURCEW(kItemMenu));
    const HMENU popup = GetSubMenu(bar, 0);
    // Its first entry renamed, a separator after it.
    ASSERT_TRUE(ModifyMenuW(popup, 33137, MF_BYCOMMAND | MF_STRING, 41, u"&Create new connection"));
    // Filled with something else first, so that the text found afterwards must come from the call.
    WCHAR text[64] { u'x' };
    // The ampersand counts: 1 + 6 + 1 + 3 + 1 + 10 makes 22, without the closing null.
    EXPECT_EQ(GetMenuStringW(popup, 41, text, 64, MF_BYCOMMAND), 22);
    EXPECT_EQ(CString(text), CString(u"&Create new connection"));
    // Room for four characters and the null, hence "&Cre". The result is still the full length,
    // 22, so it does not tell how much was copied.
    WCHAR small[5] {};
    EXPECT_EQ(GetMenuStringW(popup, 0, small, 5, MF_BYPOSITION), 22);
    EXPECT_EQ(CString(small), CString(u"&Cre"));
    EXPECT_EQ(GetMenuStringW(popup, 41, nullptr, 0, MF_BYCOMMAND), 22) << "the length alone";
    // The separator exists but has no text, and 4711 does not exist. Both answer 0 and empty the
    // buffer; the 'x' put back each time shows that it was really written.
    for (const auto& [item, flags] : { std::pair<UINT, UINT> { 1, MF_BYPOSITION }, { 4711, MF_BYCOMMAND } }) {
        text[0] = u'x';
        EXPECT_EQ(GetMenuStringW(popup, item, text, 64, flags), 0) << item;
        EXPECT_EQ(text[0], 0) << item;
    }
    DestroyMenu(bar);
    // The popup went with its bar, so its handle names no menu any more.
    EXPECT_EQ(GetMenuStringW(popup, 41, text, 64, MF_BYCOMMAND), 0);
}

// No language is set here, as the test relies only on ids and positions that both scripts share.
TEST(MenuDefaultItem, OneEntryCarriesTheMarkByCommandOrPosition)
{
    RegisterMenus();
    const HMENU bar = LoadMenuW(nullptr, MAKEINTRESOURCEW(kItemMenu));
    ASSERT_NE(bar, nullptr);
    // Setting (33137), a separator, the Placement popup, ...
    const HMENU menu = GetSubMenu(bar, 0);
    ASSERT_NE(menu, nullptr);
    // A freshly loaded menu has no default entry, which is told by -1.
    EXPECT_EQ(GetMenuDefaultItem(menu, FALSE, 0), static_cast<UINT>(-1));

    // TRUE takes the 0 as a position. In the reading call FALSE asks for the entry's id, TRUE for
    // its position.
    EXPECT_TRUE(SetMenuDefaultItem(menu, 0, TRUE));
    EXPECT_EQ(GetMenuDefaultItem(menu, FALSE, 0), 33137u);
    EXPECT_NE(GetMenuState(menu, 33137, MF_BYCOMMAND) & MF_DEFAULT, 0u);
    // A text changed keeps the mark; another default takes it over.
    EXPECT_TRUE(ModifyMenuW(menu, 33137, MF_BYCOMMAND | MF_STRING | MF_CHECKED, 33137, u"&Settings"));
    // The check mark comes from the flags just given, while the default mark survives although
    // those flags do not name it.
    EXPECT_EQ(GetMenuState(menu, 33137, MF_BYCOMMAND), MF_DEFAULT | MF_CHECKED);
    EXPECT_TRUE(SetMenuDefaultItem(menu, 33134, FALSE));
    // Remove Item, 33134, stands at position 4.
    EXPECT_EQ(GetMenuDefaultItem(menu, TRUE, 0), 4u);
    EXPECT_EQ(GetMenuState(menu, 33137, MF_BYCOMMAND) & MF_DEFAULT, 0u);

    // A separator, a missing entry or no menu are refused and change nothing.
    EXPECT_FALSE(SetMenuDefaultItem(menu, 1, TRUE));
    EXPECT_FALSE(SetMenuDefaultItem(menu, 99, FALSE));
    // The mark is still where it was before the refused calls.
    EXPECT_EQ(GetMenuDefaultItem(menu, FALSE, 0), 33134u);
    EXPECT_FALSE(SetMenuDefaultItem(nullptr, 0, TRUE));
    // As a position, -1 is no mistake like the ones above: it takes the mark away and succeeds.
    EXPECT_TRUE(SetMenuDefaultItem(menu, static_cast<UINT>(-1), TRUE));
    EXPECT_EQ(GetMenuDefaultItem(menu, FALSE, 0), static_cast<UINT>(-1));
    DestroyMenu(bar);
}
