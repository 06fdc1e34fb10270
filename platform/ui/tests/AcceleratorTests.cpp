// Accelerator tables: read from a resource script, loaded from the
// program's resources, and a key turned into the command an ON_COMMAND
// entry takes as it takes a menu's.
#include "platform/kernel/Modules.h"
#include "platform/ui/Accelerators.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/Input.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The keys are written in the forms the parser has to tell apart: a quoted letter in either case,
// a VK_ name, a bare number, a caret pair and a letter outside ASCII. Table 135 stands between
// BEGIN and END, while table 136 uses braces and holds nothing.
constexpr char kScript[] = R"(#define IDR_KEYS 135
#define ID_SELECT_ALL 32783
IDR_KEYS ACCELERATORS DISCARDABLE
BEGIN
    "A",        ID_SELECT_ALL, VIRTKEY, CONTROL, NOINVERT
    "d",        32784, VIRTKEY, SHIFT
    VK_F5,      32785, VIRTKEY
    VK_DELETE,  32786, VIRTKEY, ALT
    0x41,       32787
    "^C",       32788
    "x",        32789, ASCII, ALT
    "é",        32790
END
136 ACCELERATORS
{
}
)";

// The function returns void because ASSERT_TRUE leaves the function it stands in with a plain
// return; the test that calls this one carries on after such a failure.
void RegisterKeys()
{
    // The size leaves out the literal's closing NUL, which is no part of the script's text.
    const CEmbeddedScript scripts[] = { { "en", kScript, sizeof kScript - 1 } };
    std::string error;
    ASSERT_TRUE(RegisterProgramResources(scripts, error)) << error;
}

// The counters tell which handler ran and how often, so a command delivered twice shows as well as
// one that never came.
class CCommandWnd : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    void OnSelectAll() { ++selectAll; }
    void OnRefresh() { ++refresh; }
    void OnAltX() { ++altX; }
    int selectAll { 0 };
    int refresh { 0 };
    int altX { 0 };
};

// Three of the table's eight commands have an entry here: Ctrl+A (32783), F5 (32785) and the
// character x with Alt (32789).
BEGIN_MESSAGE_MAP(CCommandWnd, CWnd)
    ON_COMMAND(32783, &CCommandWnd::OnSelectAll)
    ON_COMMAND(32785, &CCommandWnd::OnRefresh)
    ON_COMMAND(32789, &CCommandWnd::OnAltX)
END_MESSAGE_MAP()

} // namespace

TEST(AcceleratorScript, EntriesKeepTheirKeysCommandsAndOptions)
{
    CResourceScript script;
    std::string error;
    ASSERT_TRUE(CResourceScript::Parse(kScript, script, error)) << error;
    const CAcceleratorResource* table = script.FindAccelerators(135);
    ASSERT_NE(table, nullptr);
    struct Expected {
        BYTE flags;
        WORD key;
        WORD command;
    } expected[] = {
        { FVIRTKEY | FCONTROL | FNOINVERT, 'A', 32783 },
        { FVIRTKEY | FSHIFT, 'D', 32784 }, // a letter's virtual key is its capital
        { FVIRTKEY, VK_F5, 32785 },
        { FVIRTKEY | FALT, VK_DELETE, 32786 },
        { 0, 0x41, 32787 }, // a number without VIRTKEY is a character
        { 0, 3, 32788 },    // ^C: the character Ctrl+C types
        { FALT, 'x', 32789 },
        { 0, u'é', 32790 },
    };
    // The sizes must agree before the loop, because it indexes both lists with the same i.
    ASSERT_EQ(table->entries.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table->entries[i].flags, expected[i].flags);
        // The key is a virtual key or a character depending on FVIRTKEY. That is why "d" with
        // VIRTKEY is expected as 'D', while "x" with ASCII stays small.
        EXPECT_EQ(table->entries[i].key, expected[i].key);
        EXPECT_EQ(table->entries[i].command, expected[i].command);
    }
    // A table without entries is still found. A number that no table has, 137 here, gives null
    // instead.
    ASSERT_NE(script.FindAccelerators(136), nullptr);
    EXPECT_TRUE(script.FindAccelerators(136)->entries.empty());
    EXPECT_EQ(script.FindAccelerators(137), nullptr);

    struct Bad {
        const char* text;
        const char* message;
    } bad[] = {
        { "1 ACCELERATORS\n\"A\", 1\n", "line 2: ACCELERATORS needs BEGIN" },
        { "1 ACCELERATORS\nBEGIN\n \"AB\", 1\nEND\n", "line 3: an accelerator's key in quotes is one character" },
        { "1 ACCELERATORS\nBEGIN\n VK_NOSUCH, 1, VIRTKEY\nEND\n", "line 3: an accelerator needs a key" },
        { "1 ACCELERATORS\nBEGIN\n \"A\" 1\nEND\n", "line 3: ',' expected" },
        { "1 ACCELERATORS\nBEGIN\n \"A\", 1, VIRTKEY, CTRL\nEND\n", "line 3: unknown accelerator option 'CTRL'" },
        { "1 ACCELERATORS\nBEGIN\n \"A\", 1, CONTROL\nEND\n", "line 3: SHIFT and CONTROL need VIRTKEY" },
        { "1 ACCELERATORS\nBEGIN\n \"A\", 1, ASCII, VIRTKEY\nEND\n", "line 3: an accelerator is VIRTKEY or ASCII" },
        { "1 ACCELERATORS\nBEGIN\n \"^C\", 1, VIRTKEY\nEND\n", "line 3: a ^ key is a character" },
        { "1 ACCELERATORS\nBEGIN\n \"A\", 70000\nEND\n", "line 3: an accelerator's command is a 16-bit number" },
        { "1 ACCELERATORS\nBEGIN\n \"A\", 1\n", "ACCELERATORS ends without END" },
    };
    for (const Bad& b : bad) {
        EXPECT_FALSE(CResourceScript::Parse(b.text, script, error)) << b.text;
        // The message is searched for inside the error, so the parser may put other text around
        // it.
        EXPECT_NE(error.find(b.message), std::string::npos) << b.text << " gave " << error;
    }
}

TEST(AcceleratorTable, LoadedKeysReachTheWindowsCommandEntriesAsAMenusCommandDoes)
{
    RegisterKeys();
    EXPECT_EQ(LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(137)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_EQ(LoadAcceleratorsW(nullptr, u"keys"), nullptr);
    // "#136" is the string form of the number 136, and the empty table loads to a real handle,
    // unlike the missing 137 above.
    const HACCEL empty = LoadAcceleratorsW(nullptr, u"#136");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(DestroyAcceleratorTable(empty));
    const HACCEL table = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(135));
    ASSERT_NE(table, nullptr);

    CCommandWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, u"Keys", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr));
    SetFocus(wnd.m_hWnd);
    int translated = 0;
    // Translation happens here, after the keys of a step have been pressed and released. Control
    // is already up when the first pump runs, so the match has to rest on the modifiers as they
    // were when A went down.
    const auto pump = [&] {
        user::Pump([&](MSG& msg) {
            if (TranslateAcceleratorW(wnd.m_hWnd, table, &msg)) {
                ++translated;
                msg.message = WM_NULL; // taken: the key goes no further
            }
        });
    };
    // Ctrl+A gives the command; A alone, Ctrl+Shift+A and Ctrl+A released
    // first do not.
    user::Hold(VK_CONTROL, true);
    user::Key('A');
    user::Hold(VK_CONTROL, false);
    pump();
    EXPECT_EQ(wnd.selectAll, 1);
    user::Key('A');
    user::Hold(VK_CONTROL, true);
    user::Hold(VK_SHIFT, true);
    // Shift is held too, and the entry for A asks for Control without Shift, so this press must
    // not match.
    user::Key('A');
    user::Hold(VK_SHIFT, false);
    user::Hold(VK_CONTROL, false);
    user::Key(VK_F5);
    pump();
    EXPECT_EQ(wnd.selectAll, 1);
    EXPECT_EQ(wnd.refresh, 1);
    // Two in all: Ctrl+A from the first pump and F5 from the second.
    EXPECT_EQ(translated, 2);

    // A character entry with ALT: the character typed with Alt held, not
    // the character alone.
    user::Key('X');
    user::Hold(VK_MENU, true);
    user::Key('X');
    user::Hold(VK_MENU, false);
    pump();
    EXPECT_EQ(wnd.altX, 1);
    EXPECT_EQ(translated, 3);

    // A control's notification with code 1 is not an accelerator's command.
    wnd.SendMessage(WM_COMMAND, MAKEWPARAM(32783, 1), reinterpret_cast<LPARAM>(wnd.m_hWnd));
    EXPECT_EQ(wnd.selectAll, 1);
    // The same code 1, but with no control's handle in lParam, is what an accelerator sends, so
    // the handler runs this time.
    wnd.SendMessage(WM_COMMAND, MAKEWPARAM(32783, 1), 0);
    EXPECT_EQ(wnd.selectAll, 2);

    // A disabled window takes no key.
    wnd.EnableWindow(FALSE);
    // The message is built by hand and passed straight to the translation, so the result doesn't
    // depend on where input goes once the window is disabled.
    MSG msg {};
    msg.hwnd = wnd.m_hWnd;
    msg.message = WM_KEYDOWN;
    msg.wParam = VK_F5;
    EXPECT_EQ(TranslateAcceleratorW(wnd.m_hWnd, table, &msg), 0);
    EXPECT_EQ(wnd.refresh, 1);
    wnd.DestroyWindow();
    EXPECT_TRUE(DestroyAcceleratorTable(table));
}
