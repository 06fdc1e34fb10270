/*
 * Tests dialogs from the script text to the running window. One resource script is parsed on its
 * own, and is also registered for each fixture test, which creates dialogs from it by number.
 * Their messages go to one procedure, which records clicks and lets the current test's hook answer
 * first. Modal tests cannot act after the call that opens the dialog, as it returns only when the
 * dialog ends, so they act from timers or other threads inside its loop. Since the procedure finds
 * its test through a global pointer, only one such test can run at a time.
 */
#include "platform/kernel/Modules.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/tests/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// The tests depend on the order of these controls: it gives the item indices 0 to 11 as well as
// the tab order. The ids are repeated as plain numbers in the tests, so a change here has to be
// followed there.
constexpr char Script[] = R"(#define IDD_MAIN 100
#define IDC_NAME 1001
#define IDC_END42 1003
#define IDC_OTHER 1004
IDD_MAIN DIALOGEX 10, 20, 200, 100
STYLE DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
CAPTION "Main"
FONT 8, "MS Shell Dlg", 400, 0, 0x1
BEGIN
    DEFPUSHBUTTON   "OK", IDOK, 140, 7, 50, 14
    PUSHBUTTON      "Cancel", IDCANCEL, 140, 24, 50, 14
    LTEXT           "&Name:", IDC_STATIC, 7, 9, 30, 8
    EDITTEXT        IDC_NAME, 40, 7, 90, 14, ES_AUTOHSCROLL | NOT WS_BORDER
    PUSHBUTTON      "End 42", IDC_END42, 140, 41, 50, 14
    PUSHBUTTON      "Other", IDC_OTHER, 140, 58, 50, 14
    AUTORADIOBUTTON "A", 1010, 7, 30, 40, 10, WS_GROUP
    AUTORADIOBUTTON "B", 1011, 7, 42, 40, 10
    AUTORADIOBUTTON "C", 1012, 7, 54, 40, 10
    AUTORADIOBUTTON "D", 1013, 7, 66, 40, 10, WS_GROUP
    COMBOBOX        1020, 50, 30, 80, 60, CBS_DROPDOWNLIST | WS_VSCROLL
    CONTROL         "", 1021, "msctls_progress32", PBS_SMOOTH, 50, 50, 80, 8
END
101 DIALOG 0, 0, 50, 20
BEGIN
END
102 DIALOGEX 0, 0, 50, 20
STYLE DS_SETFONT | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_THICKFRAME
FONT 8, "MS Shell Dlg"
BEGIN
END
)";

// What the dialog procedure of a test does: the test's own hook first,
// else the defaults; every click command is recorded.
struct CDialogScript {
    // An empty optional passes the message on to the defaults; an optional holding FALSE is an
    // answer and ends the matter.
    std::function<std::optional<INT_PTR>(HWND, UINT, WPARAM, LPARAM)> hook;
    std::vector<int> commands;
    LPARAM initParam { 0 };
};
// A dialog procedure is a plain function and cannot hold a test's state, so the fixture points
// this at its own script.
CDialogScript* g_script = nullptr;

// Records first and asks the hook afterwards, so a click counts even when the hook ends the dialog
// on it. With no script set, messages get FALSE.
INT_PTR ScriptedProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!g_script)
        return FALSE;
    if (message == WM_INITDIALOG)
        g_script->initParam = lParam;
    // BN_CLICKED is 0, so commands that come from Enter or Escape, whose high word is 0 too, are
    // recorded as well.
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED)
        g_script->commands.push_back(LOWORD(wParam));
    if (g_script->hook) {
        if (const auto answer = g_script->hook(dialog, message, wParam, lParam))
            return *answer;
    }
    return message == WM_INITDIALOG; // the focus to the first tab stop
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The size leaves out the terminating null, which is not part of the script.
        const CEmbeddedScript scripts[] = { { "dialogs", Script, sizeof Script - 1 } };
        std::string error;
        ASSERT_TRUE(RegisterProgramResources(scripts, error)) << error;
        g_script = &m_script;
        m_owner = m_windows.Create(u"Owner", WS_OVERLAPPED | WS_VISIBLE, nullptr, 0, RECT { 100, 100, 700, 500 });
    }
    // The script is a member and goes away with the fixture, so the pointer must not outlive the
    // test.
    void TearDown() override { g_script = nullptr; }

    // Runs the modal dialog; `step` runs from a timer inside its loop.
    INT_PTR RunModal(std::function<void(HWND)> step)
    {
        // The hook holds its own copy of the step and stays installed after the dialog ends, until
        // another hook replaces it. It gives the step one run from a short timer, and a second
        // timer ends a stuck dialog after three seconds.
        m_script.hook = [step](HWND dialog, UINT message, WPARAM wParam, LPARAM) -> std::optional<INT_PTR> {
            if (message == WM_INITDIALOG) {
                SetTimer(dialog, 1, 10, nullptr);
                SetTimer(dialog, 2, 3000, nullptr); // the bound on a test that hangs
            }
            if (message == WM_TIMER && wParam == 1) {
                // Stopped before the step runs: a step that handles messages or takes longer than
                // the interval could otherwise be started again.
                KillTimer(dialog, 1);
                step(dialog);
                return TRUE;
            }
            if (message == WM_TIMER && wParam == 2) {
                // -2 is a result that none of the cases expects, so running into the time limit
                // shows up as a failure.
                EndDialog(dialog, -2);
                return TRUE;
            }
            // Button 1003 has a handler of its own, so a test can tell its 42 from the results of
            // OK and Cancel.
            if (message == WM_COMMAND && LOWORD(wParam) == 1003) {
                EndDialog(dialog, 42);
                return TRUE;
            }
            return std::nullopt;
        };
        // The 77 arrives as the lParam of WM_INITDIALOG, where the procedure keeps it for
        // checking.
        return DialogBoxParamW(nullptr, MAKEINTRESOURCEW(100), m_owner, &ScriptedProc, 77);
    }

    CRecordingClass m_windows;
    CDialogScript m_script;
    HWND m_owner { nullptr };
};

std::u16string ClassOf(HWND hwnd)
{
    char16_t name[64] {};
    GetClassNameW(hwnd, name, 64);
    return name;
}

std::u16string TextOf(HWND hwnd)
{
    char16_t text[64] {};
    GetWindowTextW(hwnd, text, 64);
    return text;
}

} // namespace

// Checks the parsed resource without making a window: header fields, the styles each statement
// adds by itself, a dialog with few statements, and the messages for bad scripts.
TEST(DialogTemplate, ParsesControlsWithTheirDefaultStyles)
{
    CResourceScript script;
    std::string error;
    ASSERT_TRUE(CResourceScript::Parse(Script, script, error)) << error;
    const CDialogResource* dialog = script.FindDialog(100);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->extended);
    EXPECT_EQ(dialog->style, DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    EXPECT_EQ(dialog->caption, u"Main");
    EXPECT_EQ(dialog->pointSize, 8);
    EXPECT_EQ(dialog->faceName, u"MS Shell Dlg");
    EXPECT_EQ(dialog->cx, 200);

    struct Expected {
        std::size_t index;
        const char16_t* className;
        int id;
        // Compared in full, so a default too many fails as surely as one missing. Buttons, edits
        // and combo boxes gain a tab stop and LTEXT a group, while CONTROL adds only WS_CHILD and
        // WS_VISIBLE.
        DWORD style;
    } expected[] = {
        { 0, u"Button", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON },
        { 2, u"Static", IDC_STATIC, WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT },
        { 3, u"Edit", 1001, WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL }, // NOT took the border away
        { 6, u"Button", 1010, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON },
        // The style's own combo box type replaces the statement's CBS_SIMPLE.
        { 10, u"ComboBox", 1020, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST },
        { 11, u"msctls_progress32", 1021, WS_CHILD | WS_VISIBLE | PBS_SMOOTH },
    };
    // Checked before the loop, which indexes up to item 11.
    ASSERT_EQ(dialog->items.size(), 12u);
    for (const Expected& e : expected) {
        const CDialogItemResource& item = dialog->items[e.index];
        EXPECT_EQ(item.className, e.className) << e.index;
        EXPECT_EQ(item.id, e.id) << e.index;
        EXPECT_EQ(item.style, e.style) << e.index;
    }
    EXPECT_EQ(dialog->items[2].text, u"&Name:");
    // Without STYLE a dialog is a bordered popup with a system menu.
    ASSERT_NE(script.FindDialog(101), nullptr);
    EXPECT_EQ(script.FindDialog(101)->style, WS_POPUP | WS_BORDER | WS_SYSMENU);
    EXPECT_TRUE(script.FindDialog(101)->items.empty());

    struct Bad {
        const char* text;
        const char* message;
    } bad[] = {
        { "1 DIALOGEX 0, 0, 10\nBEGIN\nEND\n", "line 2: ',' expected" },
        { "1 DIALOGEX 0, 0, 10, 10\nSTYLE WS_NOSUCH\nBEGIN\nEND\n", "line 2: a number or a style name" },
        { "1 DIALOGEX 0, 0, 10, 10\nBEGIN\n SLIDER 1, 0, 0, 1, 1\nEND\n", "line 3: unknown control statement" },
        { "1 DIALOGEX 0, 0, 10, 10\nBEGIN\n PUSHBUTTON \"x\", 1, 0, 0\nEND\n", "line 3: PUSHBUTTON needs" },
        { "1 RCDATA\nBEGIN\nEND\n", "line 1: unknown resource type" },
    };
    for (const Bad& b : bad) {
        // Parses into the same script object as before, so the dialog pointer taken from it above
        // is not used from here on.
        EXPECT_FALSE(CResourceScript::Parse(b.text, script, error)) << b.text;
        EXPECT_NE(error.find(b.message), std::string::npos) << error;
    }
}

// Creates the dialog without a loop and compares the real windows with the template: place, size,
// classes, tab order and default button.
TEST_F(DialogTest, ModelessDialogHasTheTemplatesControls)
{
    HWND dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(100), m_owner, &ScriptedProc, 1234);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(m_script.initParam, 1234);
    EXPECT_EQ(ClassOf(dialog), u"#32770");
    EXPECT_EQ(TextOf(dialog), u"Main");
    EXPECT_FALSE(IsWindowVisible(dialog)); // no WS_VISIBLE in the template

    // Client area: 200 x 100 units at 6 x 13 per 4 x 8; the position is from
    // the owner's client area.
    RECT client {};
    GetClientRect(dialog, &client);
    // Horizontally 200 * 6 / 4 = 300; vertically 100 * 13 / 8 = 162.5, rounded up to 163.
    EXPECT_EQ(client.right, 300);
    EXPECT_EQ(client.bottom, 163);
    POINT origin {};
    ClientToScreen(m_owner, &origin);
    RECT window {};
    GetWindowRect(dialog, &window);
    EXPECT_EQ(window.left, origin.x + 15);
    EXPECT_EQ(window.top, origin.y + 33); // 20 * 13 / 8 = 32.5, rounded up

    struct Expected {
        int id;
        const char16_t* className;
        const char16_t* text;
        DWORD typeBits;
        // For OK, x is 140 * 6 / 4 = 210 and y is 7 * 13 / 8 = 11.375, so 11. The width of 50
        // units gives 75 pixels and the height of 14 gives 22.75, so 23, which puts the corner at
        // 285, 34.
        RECT rect; // pixels in the dialog's client area
    } expected[] = {
        { IDOK, u"Button", u"OK", BS_DEFPUSHBUTTON, { 210, 11, 285, 34 } },
        { IDCANCEL, u"Button", u"Cancel", BS_PUSHBUTTON, { 210, 39, 285, 62 } },
        { 1001, u"Edit", u"", ES_AUTOHSCROLL, { 60, 11, 195, 34 } },
        { 1021, u"msctls_progress32", u"", PBS_SMOOTH, { 75, 81, 195, 94 } },
    };
    for (const Expected& e : expected) {
        HWND control = GetDlgItem(dialog, e.id);
        ASSERT_NE(control, nullptr) << e.id;
        EXPECT_EQ(GetDlgCtrlID(control), e.id);
        EXPECT_EQ(ClassOf(control), e.className);
        EXPECT_EQ(TextOf(control), e.text);
        EXPECT_EQ(GetWindowLongPtrW(control, GWL_STYLE) & 0xFFFF, static_cast<LONG_PTR>(e.typeBits)) << e.id;
        RECT r {};
        GetWindowRect(control, &r);
        // The window rectangle is in screen coordinates, so its corner is mapped to the client
        // area first. Width and height do not depend on the origin and are compared as
        // differences.
        POINT topLeft { r.left, r.top };
        ScreenToClient(dialog, &topLeft);
        EXPECT_EQ(topLeft.x, e.rect.left) << e.id;
        EXPECT_EQ(topLeft.y, e.rect.top) << e.id;
        EXPECT_EQ(r.right - r.left, e.rect.right - e.rect.left) << e.id;
        EXPECT_EQ(r.bottom - r.top, e.rect.bottom - e.rect.top) << e.id;
    }
    // Template order is tab order.
    EXPECT_EQ(GetNextDlgTabItem(dialog, nullptr, FALSE), GetDlgItem(dialog, IDOK));
    EXPECT_EQ(GetNextDlgTabItem(dialog, GetDlgItem(dialog, IDOK), FALSE), GetDlgItem(dialog, IDCANCEL));
    // Going back from the first control wraps round to the last tab stop. That is the combo box,
    // 1020, since the progress bar after it has none.
    EXPECT_EQ(GetNextDlgTabItem(dialog, GetDlgItem(dialog, IDOK), TRUE), GetDlgItem(dialog, 1021 - 1));

    // The extra bytes hold the dialog's words.
    EXPECT_EQ(GetWindowLongPtrW(dialog, DWLP_DLGPROC), reinterpret_cast<LONG_PTR>(&ScriptedProc));
    SetWindowLongPtrW(dialog, DWLP_USER, 99);
    EXPECT_EQ(GetWindowLongPtrW(dialog, DWLP_USER), 99);
    // The low word is the id of the default button, and the high word says that there is one.
    EXPECT_EQ(SendMessageW(dialog, DM_GETDEFID, 0, 0), MAKELONG(IDOK, DC_HASDEFID));
    SendMessageW(dialog, DM_SETDEFID, IDCANCEL, 0);
    EXPECT_EQ(SendMessageW(dialog, DM_GETDEFID, 0, 0), MAKELONG(IDCANCEL, DC_HASDEFID));
    // Moving the default also moves its look: the old button becomes a plain push button and the
    // new one takes the default style.
    EXPECT_EQ(GetWindowLongPtrW(GetDlgItem(dialog, IDOK), GWL_STYLE) & BS_TYPEMASK, static_cast<LONG_PTR>(BS_PUSHBUTTON));
    EXPECT_EQ(GetWindowLongPtrW(GetDlgItem(dialog, IDCANCEL), GWL_STYLE) & BS_TYPEMASK, static_cast<LONG_PTR>(BS_DEFPUSHBUTTON));

    RECT units { 4, 8, 8, 16 };
    EXPECT_TRUE(MapDialogRect(dialog, &units));
    // 4 * 6 / 4 = 6 across and 16 * 13 / 8 = 26 down, from the same base units as the layout
    // above.
    EXPECT_EQ(units.left, 6);
    EXPECT_EQ(units.bottom, 26);
    EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(6, 13));
    EXPECT_TRUE(DestroyWindow(dialog));
}

// Covers the helpers that reach a control through its id: numbers read from and written to the
// edit, then the radio buttons and their groups.
TEST_F(DialogTest, ItemHelpersAndRadioGroups)
{
    HWND dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(100), m_owner, &ScriptedProc, 0);
    ASSERT_NE(dialog, nullptr);
    BOOL translated = TRUE;
    struct IntCase {
        const char16_t* text;
        BOOL isSigned;
        UINT value;
        // Tells a failed conversion from a real 0. Spaces around the number are accepted, while a
        // sign without isSigned, trailing letters, an empty text and 4294967296, one more than 32
        // bits can hold, all fail.
        BOOL translated;
    } ints[] = {
        { u" 42 ", FALSE, 42, TRUE },
        { u"-7", TRUE, static_cast<UINT>(-7), TRUE },
        { u"-7", FALSE, 0, FALSE },
        { u"12a", FALSE, 0, FALSE },
        { u"", FALSE, 0, FALSE },
        { u"4294967296", FALSE, 0, FALSE },
    };
    for (const IntCase& c : ints) {
        ASSERT_TRUE(SetDlgItemTextW(dialog, 1001, c.text));
        EXPECT_EQ(GetDlgItemInt(dialog, 1001, &translated, c.isSigned), c.value) << c.value;
        EXPECT_EQ(translated, c.translated) << c.value;
    }
    SetDlgItemInt(dialog, 1001, static_cast<UINT>(-15), TRUE);
    char16_t text[16];
    // The result is the number of characters copied, without the terminator.
    EXPECT_EQ(GetDlgItemTextW(dialog, 1001, text, 16), 3u);
    EXPECT_EQ(std::u16string(text), u"-15");
    EXPECT_EQ(SendDlgItemMessageW(dialog, 1001, WM_GETTEXTLENGTH, 0, 0), 3);

    // A click on an automatic radio button clears the rest of its group only.
    CheckRadioButton(dialog, 1010, 1012, 1011);
    // Before the click, 1011 is checked in the first group and 1013 in its own, which WS_GROUP on
    // 1013 separates from the three before it.
    CheckDlgButton(dialog, 1013, BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1011), BST_CHECKED);
    SendDlgItemMessageW(dialog, 1012, BM_CLICK, 0, 0);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1010), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1011), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1012), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1013), BST_CHECKED); // another group
    // Only the click is on record: checking buttons through the helpers above sends no command.
    EXPECT_EQ(m_script.commands, std::vector<int> { 1012 });
    DestroyWindow(dialog);
}

// Runs the same dialog once per case and ends it in a different way each time. Keys are posted,
// not sent, because the modal loop turns them into commands as it takes them from the queue; a
// sent key would go straight to the window and pass the loop by.
TEST_F(DialogTest, ModalLoopEndsAsTheButtonsAndKeysSay)
{
    struct Case {
        const char* what;
        std::function<void(HWND)> step;
        INT_PTR result;
        std::vector<int> commands;
    } cases[] = {
        { "OK click", [](HWND d) { SendMessageW(GetDlgItem(d, IDOK), BM_CLICK, 0, 0); }, IDOK, { IDOK } },
        { "Cancel click", [](HWND d) { SendMessageW(GetDlgItem(d, IDCANCEL), BM_CLICK, 0, 0); }, IDCANCEL,
            { IDCANCEL } },
        { "Enter in the edit", [](HWND d) { PostMessageW(GetDlgItem(d, 1001), WM_KEYDOWN, VK_RETURN, 0); }, IDOK,
            { IDOK } },
        { "Enter, another default",
            [](HWND d) {
                SetFocus(GetDlgItem(d, 1001)); // a focused push button would take Enter itself
                // Makes 1003 the default button, so Enter must reach the handler that answers 42
                // instead of OK.
                SendMessageW(d, DM_SETDEFID, 1003, 0);
                PostMessageW(GetDlgItem(d, 1001), WM_KEYDOWN, VK_RETURN, 0);
            },
            42, { 1003 } },
        { "Escape", [](HWND d) { PostMessageW(d, WM_KEYDOWN, VK_ESCAPE, 0); }, IDCANCEL, { IDCANCEL } },
        { "close box", [](HWND d) { PostMessageW(d, WM_CLOSE, 0, 0); }, IDCANCEL, { IDCANCEL } },
        { "handler's EndDialog", [](HWND d) { SendMessageW(GetDlgItem(d, 1003), BM_CLICK, 0, 0); }, 42, { 1003 } },
        // The posted Cancel click is only taken if the loop is still running.
        { "other button",
            [](HWND d) {
                SendMessageW(GetDlgItem(d, 1004), BM_CLICK, 0, 0);
                PostMessageW(GetDlgItem(d, IDCANCEL), BM_CLICK, 0, 0);
            },
            IDCANCEL, { 1004, IDCANCEL } },
        { "EndDialog from another thread", [](HWND d) { std::thread([d] { EndDialog(d, 9); }).join(); }, 9, {} },
    };
    // In the last case the dialog's own thread waits for the helper to finish. EndDialog must
    // therefore return without needing an answer from the dialog's thread, or both would wait for
    // ever.
    for (const Case& c : cases) {
        // All cases share one script, so the clicks of the previous dialog have to go first.
        m_script.commands.clear();
        bool ownerDisabled = false;
        const INT_PTR result = RunModal([&](HWND dialog) {
            // Read before the step, since ending the dialog gives the owner back. The owner must
            // be disabled while the loop runs and enabled once it has returned.
            ownerDisabled = !IsWindowEnabled(m_owner);
            c.step(dialog);
        });
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(m_script.commands, c.commands) << c.what;
        EXPECT_TRUE(ownerDisabled) << c.what;
        EXPECT_TRUE(IsWindowEnabled(m_owner)) << c.what;
    }
    EXPECT_EQ(m_script.initParam, 77);
}

// Looks at focus and activation from inside the loop, then at the ways a template can fail to be
// found.
TEST_F(DialogTest, ModalInitTakesTheFocusAndMissingTemplatesFail)
{
    int focusId = 0;
    bool active = false;
    EXPECT_EQ(RunModal([&](HWND dialog) {
        focusId = GetDlgCtrlID(GetFocus());
        active = GetActiveWindow() == dialog;
        EndDialog(dialog, 5);
    }),
        5);
    EXPECT_EQ(focusId, IDOK); // WM_INITDIALOG left it to the first tab stop
    EXPECT_TRUE(active);

    // The modal call reports a missing template as -1 and the modeless one as a null handle.
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(999), m_owner, &ScriptedProc, 0), -1);
    EXPECT_EQ(CreateDialogParamW(nullptr, MAKEINTRESOURCEW(999), m_owner, &ScriptedProc, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_EQ(CreateDialogParamW(nullptr, u"NAMED", m_owner, &ScriptedProc, 0), nullptr);
    // A dialog that never opened must not leave its owner disabled.
    EXPECT_TRUE(IsWindowEnabled(m_owner));
    // A name that starts with # is read as a number, so this finds dialog 101, while "NAMED" above
    // has no match.
    HWND byNumber = CreateDialogParamW(nullptr, u"#101", nullptr, &ScriptedProc, 0);
    EXPECT_NE(byNumber, nullptr);
    DestroyWindow(byNumber);
}

TEST_F(DialogTest, AVisibleTemplateKeepsWhatInitDialogShowed)
{
    // WM_INITDIALOG may show the dialog itself (maximised): the template's
    // WS_VISIBLE then shows nothing again.
    m_script.hook = [](HWND dialog, UINT message, WPARAM, LPARAM) -> std::optional<INT_PTR> {
        if (message == WM_INITDIALOG)
            ShowWindow(dialog, SW_SHOWMAXIMIZED);
        return std::nullopt;
    };
    HWND dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(102), nullptr, &ScriptedProc, 0);
    ASSERT_NE(dialog, nullptr);
    // The dialog is still maximised after creation, so the later showing has not restored it.
    EXPECT_TRUE(IsZoomed(dialog));
    DestroyWindow(dialog);
    // Without the hook the same template is shown by its own WS_VISIBLE, at its normal size. This
    // second run proves that the maximised state came from the handler.
    m_script.hook = nullptr;
    dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(102), nullptr, &ScriptedProc, 0);
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_FALSE(IsZoomed(dialog));
    DestroyWindow(dialog);
}

// A worker posts 200 numbers to a modal dialog and then sends one message. Its handler posts a
// last message, and the dialog ends on that one with the count of numbers received as its result.
TEST_F(DialogTest, WorkerThreadsPostsArriveInOrder)
{
    constexpr int Count = 200;
    std::vector<int> received;
    std::thread worker;
    m_script.hook = [&](HWND dialog, UINT message, WPARAM wParam, LPARAM) -> std::optional<INT_PTR> {
        if (message == WM_INITDIALOG) {
            // Bounds the test: after three seconds this timer takes the same way out, and a count
            // short of 200 then fails the check below.
            SetTimer(dialog, 2, 3000, nullptr);
            worker = std::thread([dialog] {
                for (int i = 0; i < Count; ++i)
                    PostMessageW(dialog, WM_APP, static_cast<WPARAM>(i), 0);
                // A sent message waits for the dialog's thread to answer.
                SendMessageW(dialog, WM_APP + 1, 0, 0);
            });
        } else if (message == WM_APP) {
            received.push_back(static_cast<int>(wParam));
            return TRUE;
        } else if (message == WM_APP + 1 || (message == WM_TIMER && wParam == 2)) {
            // A sent message may be handled while posts are still waiting, so ending here could
            // lose some. The new post queues up behind them.
            PostMessageW(dialog, WM_APP + 2, 0, 0); // after every post before it
            return TRUE;
        } else if (message == WM_APP + 2) {
            EndDialog(dialog, static_cast<INT_PTR>(received.size()));
            return TRUE;
        }
        return std::nullopt;
    };
    const INT_PTR result = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(100), m_owner, &ScriptedProc, 0);
    // Joined before any assertion can leave the test, because destroying a thread object that is
    // still joinable ends the program.
    worker.join();
    // Guards the loop below, which indexes all 200 entries.
    ASSERT_EQ(result, Count);
    for (int i = 0; i < Count; ++i)
        ASSERT_EQ(received[static_cast<std::size_t>(i)], i);
}
