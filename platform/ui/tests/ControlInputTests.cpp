// The user's side of dialogs and controls, driven only through SendInput.

#include "platform/kernel/Modules.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Input.h"
#include "platform/ui/ControlPaint.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/tests/WindowPixels.h"
#include "platform/ui/tests/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr char kScript[] = R"(#define IDD_KEYS 700
#define IDD_GROUPS 760
#define IDC_NAME 701
#define IDC_APPLY 702
#define IDC_LOG 703
#define IDC_NOTES 704
IDD_KEYS DIALOGEX 0, 0, 240, 210
STYLE DS_SETFONT | WS_POPUP | WS_CAPTION
CAPTION "Keys"
FONT 8, "MS Shell Dlg"
BEGIN
    LTEXT           "&Name:", IDC_STATIC, 7, 9, 30, 8
    EDITTEXT        IDC_NAME, 40, 7, 90, 14, ES_AUTOHSCROLL
    DEFPUSHBUTTON   "OK", IDOK, 180, 7, 50, 14
    PUSHBUTTON      "Cancel", IDCANCEL, 180, 24, 50, 14
    PUSHBUTTON      "&Apply", IDC_APPLY, 180, 41, 50, 14
    AUTORADIOBUTTON "&Fast", 711, 7, 30, 60, 10, WS_GROUP | WS_TABSTOP
    AUTORADIOBUTTON "&Exact", 712, 7, 42, 60, 10
    AUTORADIOBUTTON "&Slow && safe", 713, 7, 54, 60, 10
    AUTOCHECKBOX    "&Log", IDC_LOG, 7, 70, 60, 10, WS_GROUP
    EDITTEXT        IDC_NOTES, 80, 30, 90, 40, ES_MULTILINE | ES_WANTRETURN | WS_GROUP
    EDITTEXT        705, 7, 90, 60, 14, ES_NUMBER
    EDITTEXT        706, 80, 90, 60, 14, ES_READONLY | ES_AUTOHSCROLL
    COMBOBOX        720, 7, 108, 80, 45, CBS_DROPDOWNLIST | WS_VSCROLL
    SCROLLBAR       730, 100, 108, 130, 10
    CONTROL         "", 731, "msctls_trackbar32", 0, 100, 122, 130, 16
    LISTBOX         732, 100, 142, 80, 40, LBS_NOTIFY | NOT WS_TABSTOP
    COMBOBOX        721, 7, 160, 80, 40, CBS_DROPDOWN
END
IDD_GROUPS DIALOGEX 0, 0, 200, 130
STYLE DS_SETFONT | WS_POPUP | WS_CAPTION
CAPTION "Groups"
FONT 8, "MS Shell Dlg"
BEGIN
    GROUPBOX        "Files", 761, 7, 7, 186, 116
    LISTBOX         762, 14, 20, 100, 96, LBS_NOTIFY | LBS_EXTENDEDSEL | LBS_NOINTEGRALHEIGHT
    AUTOCHECKBOX    "&Keep", 763, 120, 20, 60, 10
END
)";

struct CCommand {
    int id;
    WORD code;
};

struct CScroll {
    HWND from;
    WORD code;
    WORD pos;
};

std::vector<CCommand>* g_commands = nullptr;
std::vector<CScroll>* g_scrolls = nullptr;

// Records every command and scroll and ends nothing, so one modeless dialog
// serves a whole test.
INT_PTR RecordingProc(HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && g_commands)
        g_commands->push_back({ LOWORD(wParam), HIWORD(wParam) });
    if ((message == WM_HSCROLL || message == WM_VSCROLL) && g_scrolls)
        g_scrolls->push_back({ reinterpret_cast<HWND>(lParam), LOWORD(wParam), HIWORD(wParam) });
    return message == WM_INITDIALOG || message == WM_COMMAND;
}

class ControlInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const CEmbeddedScript scripts[] = { { "control-input", kScript, sizeof kScript - 1 } };
        std::string error;
        ASSERT_TRUE(RegisterProgramResources(scripts, error)) << error;
        g_commands = &m_commands;
        g_scrolls = &m_scrolls;
        m_dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(700), nullptr, &RecordingProc, 0);
        ASSERT_NE(m_dialog, nullptr);
        ShowWindow(m_dialog, SW_SHOWNORMAL);
        SetForegroundWindow(m_dialog);
        Pump();
        m_commands.clear();
    }
    void TearDown() override
    {
        ReleaseCapture();
        for (const WORD vk : { VK_MENU, VK_SHIFT, VK_CONTROL })
            if (GetAsyncKeyState(vk) < 0)
                Key(vk, true);
        if (IsWindow(m_dialog))
            DestroyWindow(m_dialog);
        Pump();
        g_commands = nullptr;
        g_scrolls = nullptr;
    }

    // The modal loop's order: the dialog's keys first, then dispatch.
    void Pump()
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!m_dialog || !IsDialogMessageW(m_dialog, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
    }
    void Key(WORD vk, bool up = false)
    {
        INPUT in;
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        ASSERT_EQ(SendInput(1, &in, sizeof(INPUT)), 1u);
        Pump();
    }
    void Press(WORD vk)
    {
        Key(vk);
        Key(vk, true);
    }
    // `vk` with a modifier held.
    void Chord(WORD modifier, WORD vk)
    {
        Key(modifier);
        Press(vk);
        Key(modifier, true);
    }
    void Type(const std::u16string& text)
    {
        for (const char16_t c : text) {
            INPUT in[2];
            for (int i = 0; i < 2; ++i) {
                in[i].type = INPUT_KEYBOARD;
                in[i].ki.wScan = c;
                in[i].ki.dwFlags = KEYEVENTF_UNICODE | (i ? KEYEVENTF_KEYUP : 0);
            }
            ASSERT_EQ(SendInput(2, in, sizeof(INPUT)), 2u);
            Pump();
        }
    }
    void Mouse(DWORD flags, DWORD time = 0)
    {
        INPUT in;
        in.type = INPUT_MOUSE;
        in.mi.dwFlags = flags;
        in.mi.time = time;
        ASSERT_EQ(SendInput(1, &in, sizeof(INPUT)), 1u);
        Pump();
    }
    // The pointer to a point of a window's client area.
    void MoveTo(HWND hwnd, int x, int y)
    {
        POINT p { x, y };
        ClientToScreen(hwnd, &p);
        ASSERT_TRUE(SetCursorPos(p.x, p.y));
        Pump();
    }
    void Click(HWND hwnd, int x, int y, DWORD time = 0)
    {
        MoveTo(hwnd, x, y);
        Mouse(MOUSEEVENTF_LEFTDOWN, time);
        Mouse(MOUSEEVENTF_LEFTUP, time);
    }

    HWND Item(int id) const { return GetDlgItem(m_dialog, id); }
    // The test goes on in another dialog of the script.
    void SwitchTo(int id)
    {
        DestroyWindow(m_dialog);
        m_dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(id), nullptr, &RecordingProc, 0);
        ASSERT_NE(m_dialog, nullptr);
        ShowWindow(m_dialog, SW_SHOWNORMAL);
        SetForegroundWindow(m_dialog);
        Pump();
        m_commands.clear();
    }
    // A click with modifier keys held.
    void ClickWith(std::initializer_list<WORD> modifiers, HWND hwnd, int x, int y, DWORD time)
    {
        for (WORD vk : modifiers)
            Key(vk);
        Click(hwnd, x, y, time);
        for (WORD vk : modifiers)
            Key(vk, true);
    }
    // A control's rectangle in the dialog's client area.
    RECT RectInDialog(int id) const
    {
        RECT r {};
        GetWindowRect(Item(id), &r);
        POINT corners[2] { { r.left, r.top }, { r.right, r.bottom } };
        for (POINT& p : corners)
            ScreenToClient(m_dialog, &p);
        return RECT { corners[0].x, corners[0].y, corners[1].x, corners[1].y };
    }
    // The focused control of the dialog (a drop-down combo box for its field).
    int FocusId() const
    {
        HWND focus = GetFocus();
        while (focus && GetParent(focus) != m_dialog)
            focus = GetParent(focus);
        return GetDlgCtrlID(focus);
    }
    bool IsDefaultFramed(int id) const { return (SendMessageW(Item(id), WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) != 0; }
    std::pair<DWORD, DWORD> Selection(int id) const
    {
        DWORD start = 0, end = 0;
        SendDlgItemMessageW(m_dialog, id, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        return { start, end };
    }
    // Where the edit puts its caret for a character.
    POINT PosOf(int id, int index) const
    {
        const auto at = static_cast<DWORD>(SendDlgItemMessageW(m_dialog, id, EM_POSFROMCHAR, static_cast<WPARAM>(index), 0));
        return POINT { static_cast<SHORT>(LOWORD(at)), static_cast<SHORT>(HIWORD(at)) };
    }
    // The notifications of control `id` since the last look, without its
    // focus ones.
    std::vector<WORD> Codes(int id, std::vector<WORD> except = { CBN_SETFOCUS, CBN_KILLFOCUS })
    {
        std::vector<WORD> codes;
        for (const CCommand& c : m_commands)
            if (c.id == id && std::find(except.begin(), except.end(), c.code) == except.end())
                codes.push_back(c.code);
        m_commands.clear();
        return codes;
    }
    int Clicks(int id) const
    {
        int n = 0;
        for (const CCommand& c : m_commands)
            n += c.id == id && c.code == BN_CLICKED;
        return n;
    }
    std::u16string TextOf(int id) const
    {
        char16_t text[256] {};
        GetDlgItemTextW(m_dialog, id, text, 256);
        return text;
    }

    // The scroll codes since the last look.
    std::vector<WORD> TakeScrollCodes()
    {
        std::vector<WORD> codes;
        for (const CScroll& s : m_scrolls)
            codes.push_back(s.code);
        m_scrolls.clear();
        return codes;
    }

    HWND m_dialog { nullptr };
    std::vector<CCommand> m_commands;
    std::vector<CScroll> m_scrolls;
};

TEST_F(ControlInputTest, TheControlsAnswerWhichKeysTheyTake)
{
    struct CCase {
        HWND control;
        LRESULT code;
    };
    const CCase cases[] {
        { GetWindow(m_dialog, GW_CHILD), DLGC_STATIC }, // the "&Name:" label
        { Item(701), DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS },
        { Item(IDOK), DLGC_BUTTON | DLGC_DEFPUSHBUTTON },
        { Item(IDCANCEL), DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON },
        { Item(711), DLGC_BUTTON | DLGC_RADIOBUTTON },
        { Item(703), DLGC_BUTTON },
        { Item(720), DLGC_WANTARROWS | DLGC_WANTCHARS },
        { Item(730), DLGC_WANTARROWS },
        { Item(731), DLGC_WANTARROWS },
        { Item(732), DLGC_WANTARROWS | DLGC_WANTCHARS },
    };
    for (const CCase& c : cases)
        EXPECT_EQ(SendMessageW(c.control, WM_GETDLGCODE, 0, 0), c.code) << GetDlgCtrlID(c.control);
    // Asked about a key, a multi-line field with ES_WANTRETURN takes Enter
    // alone; the combo box takes Enter and Escape only while its list is down.
    MSG enter { Item(704), WM_KEYDOWN, VK_RETURN, 0, 0, {} };
    MSG tab { Item(704), WM_KEYDOWN, VK_TAB, 0, 0, {} };
    EXPECT_TRUE(SendMessageW(Item(704), WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(&enter)) & DLGC_WANTMESSAGE);
    EXPECT_FALSE(SendMessageW(Item(704), WM_GETDLGCODE, VK_TAB, reinterpret_cast<LPARAM>(&tab)) & DLGC_WANTMESSAGE);
    EXPECT_FALSE(SendMessageW(Item(701), WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(&enter)) & DLGC_WANTMESSAGE);
    enter.hwnd = Item(720);
    EXPECT_FALSE(SendMessageW(Item(720), WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(&enter)) & DLGC_WANTMESSAGE);
    SendMessageW(Item(720), CB_SHOWDROPDOWN, TRUE, 0);
    EXPECT_TRUE(SendMessageW(Item(720), WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(&enter)) & DLGC_WANTMESSAGE);
    SendMessageW(Item(720), CB_SHOWDROPDOWN, FALSE, 0);
}

TEST_F(ControlInputTest, TabAndShiftTabWalkTheTabStopsAndSelectAnEditsText)
{
    SetFocus(Item(701));
    SetDlgItemTextW(m_dialog, 701, u"abc");
    SendDlgItemMessageW(m_dialog, 701, EM_SETSEL, 1, 1);
    const std::vector<int> forward { IDOK, IDCANCEL, 702, 711, 712, 713, 703, 704, 705, 706, 720, 721, 701, IDOK };
    for (const int id : forward) {
        Press(VK_TAB);
        EXPECT_EQ(FocusId(), id);
    }
    Chord(VK_SHIFT, VK_TAB);
    EXPECT_EQ(FocusId(), 701);
    // Reached by the keyboard, the edit's text is selected whole.
    DWORD start = 9, end = 9;
    SendDlgItemMessageW(m_dialog, 701, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 3u);
    for (int back = 0; back < 5; ++back)
        Chord(VK_SHIFT, VK_TAB);
    EXPECT_EQ(FocusId(), 704);
    // A multi-line edit with ES_WANTRETURN takes Enter but not Tab.
    Press(VK_RETURN);
    EXPECT_EQ(TextOf(704), u"\r\n");
    EXPECT_EQ(Clicks(IDOK), 0);
    EXPECT_TRUE(m_commands.empty() || m_commands.back().id == 704);
    Press(VK_TAB);
    EXPECT_EQ(FocusId(), 705);
}

TEST_F(ControlInputTest, ArrowsMoveRoundTheRadioGroupAndCheckWhereTheyLand)
{
    SendDlgItemMessageW(m_dialog, 711, BM_SETCHECK, BST_CHECKED, 0);
    SetFocus(Item(711));
    struct CStep {
        WORD key;
        int focus;
    };
    const CStep steps[] { { VK_DOWN, 712 }, { VK_RIGHT, 713 }, { VK_DOWN, 711 }, { VK_UP, 713 }, { VK_LEFT, 712 } };
    for (const CStep& s : steps) {
        Press(s.key);
        EXPECT_EQ(FocusId(), s.focus) << s.key;
        for (const int id : { 711, 712, 713 })
            EXPECT_EQ(IsDlgButtonChecked(m_dialog, id), id == s.focus ? BST_CHECKED : BST_UNCHECKED) << id;
    }
    // The check box is a group of its own; the edit keeps its arrows.
    SetFocus(Item(703));
    Press(VK_DOWN);
    EXPECT_EQ(FocusId(), 703);
    SetFocus(Item(701));
    Press(VK_DOWN);
    EXPECT_EQ(FocusId(), 701);
}

TEST_F(ControlInputTest, MnemonicsActAsTheirControlsKeys)
{
    struct CCase {
        int focus;           // where the focus is first
        WORD modifier;       // 0: the letter alone
        WORD letter;
        int focusAfter;
        int clicked;         // the command it gives, 0 for none
    };
    const CCase cases[] {
        { IDOK, VK_MENU, 'N', 701, 0 },       // a label gives the focus to the edit after it
        { IDOK, 0, 'N', 701, 0 },             // alone, where the focus takes no characters
        { 711, VK_MENU, 'A', 711, 702 },      // a push button clicks and leaves the focus
        { IDOK, 0, 'E', 712, 712 },           // a radio button takes the focus and clicks
        { IDOK, VK_MENU, 'L', 703, 703 },     // so does a check box
        { IDOK, 0, 'Q', IDOK, 0 },            // no control has it
        { IDOK, VK_MENU, 'S', 713, 713 },     // "&&" is an ampersand, not a mnemonic
    };
    for (const CCase& c : cases) {
        SetFocus(Item(c.focus));
        m_commands.clear();
        if (c.modifier)
            Chord(c.modifier, c.letter);
        else
            Press(c.letter);
        EXPECT_EQ(FocusId(), c.focusAfter) << static_cast<char>(c.letter);
        int clicks = 0;
        for (const CCommand& command : m_commands)
            clicks += command.code == BN_CLICKED;
        EXPECT_EQ(clicks, c.clicked ? 1 : 0) << static_cast<char>(c.letter);
        if (c.clicked) {
            EXPECT_EQ(Clicks(c.clicked), 1) << static_cast<char>(c.letter);
        }
    }
    EXPECT_EQ(IsDlgButtonChecked(m_dialog, 712), BST_UNCHECKED); // 713 took the group's check
    EXPECT_EQ(IsDlgButtonChecked(m_dialog, 713), BST_CHECKED);
    // In the edit a plain letter is typed; Alt still reaches the mnemonic.
    SetFocus(Item(701));
    Press('N');
    EXPECT_EQ(TextOf(701), u"n");
    EXPECT_EQ(FocusId(), 701);
    Chord(VK_MENU, 'L');
    EXPECT_EQ(FocusId(), 703);
}

TEST_F(ControlInputTest, TheDefaultFrameFollowsTheFocusedPushButton)
{
    SetFocus(Item(701));
    EXPECT_TRUE(IsDefaultFramed(IDOK));
    Press(VK_TAB); // OK
    Press(VK_TAB); // Cancel
    EXPECT_EQ(FocusId(), IDCANCEL);
    EXPECT_TRUE(IsDefaultFramed(IDCANCEL));
    EXPECT_FALSE(IsDefaultFramed(IDOK));
    EXPECT_EQ(LOWORD(SendMessageW(m_dialog, DM_GETDEFID, 0, 0)), IDOK); // the dialog's default stays
    {
        const CWindowPixels pixels(m_dialog, PW_CLIENTONLY);
        const RECT cancel = RectInDialog(IDCANCEL), ok = RectInDialog(IDOK);
        const int midY = (cancel.top + cancel.bottom) / 2;
        const COLORREF frame = GetSysColor(COLOR_WINDOWFRAME); // the default's frame outside
        EXPECT_EQ(pixels.At(cancel.left, midY), frame);
        EXPECT_NE(pixels.At(ok.left, (ok.top + ok.bottom) / 2), frame);
        // The focus frame's dots inside the focused button (past its default
        // frame), none in the one the focus left.
        const COLORREF face = GetSysColor(COLOR_BTNFACE);
        EXPECT_GT(pixels.CountOther(RECT { cancel.left + 6, cancel.top + 4, cancel.right - 6, cancel.top + 5 }, face), 10);
        EXPECT_EQ(pixels.CountOther(RECT { ok.left + 6, ok.top + 3, ok.right - 6, ok.top + 5 }, face), 0);
    }
    Press(VK_RETURN);
    EXPECT_EQ(Clicks(IDCANCEL), 1);
    // Away from push buttons the frame goes back to the dialog's default.
    Press(VK_TAB); // Apply
    Press(VK_TAB); // the radio group
    EXPECT_EQ(FocusId(), 711);
    EXPECT_TRUE(IsDefaultFramed(IDOK));
    EXPECT_FALSE(IsDefaultFramed(702));
    // A new default takes the frame while the focus is elsewhere.
    SendMessageW(m_dialog, DM_SETDEFID, 702, 0);
    EXPECT_TRUE(IsDefaultFramed(702));
    EXPECT_FALSE(IsDefaultFramed(IDOK));
    Press(VK_RETURN);
    EXPECT_EQ(Clicks(702), 1);
    Press(VK_ESCAPE);
    EXPECT_EQ(Clicks(IDCANCEL), 2);
    // A click moves the focus, and with it the frame.
    RECT client {};
    GetClientRect(Item(IDOK), &client);
    Click(Item(IDOK), client.right / 2, client.bottom / 2);
    EXPECT_EQ(Clicks(IDOK), 1);
    EXPECT_TRUE(IsDefaultFramed(IDOK));
    EXPECT_FALSE(IsDefaultFramed(702));
}

TEST_F(ControlInputTest, SpacePressesAButtonAndItsReleaseClicks)
{
    SetFocus(Item(702));
    Key(VK_SPACE);
    EXPECT_EQ(SendDlgItemMessageW(m_dialog, 702, BM_GETSTATE, 0, 0) & BST_PUSHED, BST_PUSHED);
    EXPECT_EQ(Clicks(702), 0);
    {
        const CWindowPixels pixels(Item(702), PW_CLIENTONLY);
        RECT r {};
        GetClientRect(Item(702), &r);
        // Pressed: a shadow frame, no white highlight at the top left.
        EXPECT_NE(pixels.At(1, 1), GetSysColor(COLOR_BTNHIGHLIGHT));
    }
    Key(VK_SPACE, true);
    EXPECT_EQ(Clicks(702), 1);
    EXPECT_EQ(SendDlgItemMessageW(m_dialog, 702, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
    // A check box toggles; a press the focus leaves clicks nothing.
    SetFocus(Item(703));
    Press(VK_SPACE);
    EXPECT_EQ(IsDlgButtonChecked(m_dialog, 703), BST_CHECKED);
    Key(VK_SPACE);
    Press(VK_TAB);
    Key(VK_SPACE, true);
    EXPECT_EQ(IsDlgButtonChecked(m_dialog, 703), BST_CHECKED);
    EXPECT_EQ(Clicks(703), 1);
}

TEST_F(ControlInputTest, TypingEditsAtTheCaretWithSelectionBackspaceAndDelete)
{
    SetFocus(Item(701));
    struct CStep {
        std::function<void()> act;
        std::u16string text;
        DWORD start, end;
    };
    const std::vector<CStep> steps {
        { [&] { Type(u"hello world"); }, u"hello world", 11, 11 },
        { [&] { Press(VK_HOME); }, u"hello world", 0, 0 },
        { [&] { Press(VK_RIGHT); Chord(VK_SHIFT, VK_RIGHT); Chord(VK_SHIFT, VK_RIGHT); }, u"hello world", 1, 3 },
        { [&] { Press(VK_DELETE); }, u"hlo world", 1, 1 },
        { [&] { Press(VK_BACK); }, u"lo world", 0, 0 },
        { [&] { Press(VK_BACK); }, u"lo world", 0, 0 },            // nothing before the caret
        { [&] { Press(VK_END); Chord(VK_SHIFT, VK_LEFT); Chord(VK_SHIFT, VK_LEFT); }, u"lo world", 6, 8 },
        { [&] { Press(VK_LEFT); }, u"lo world", 6, 6 },              // a selection collapses to its start
        { [&] { Chord(VK_SHIFT, VK_HOME); Type(u"X"); }, u"Xld", 1, 1 },
        { [&] { Press(VK_END); Press(VK_DELETE); }, u"Xld", 3, 3 }, // nothing after it
        { [&] { Chord(VK_SHIFT, VK_HOME); Press(VK_BACK); }, u"", 0, 0 },
        { [&] { Type(u"one two  three"); Chord(VK_CONTROL, VK_LEFT); }, u"one two  three", 9, 9 },
        { [&] { Chord(VK_CONTROL, VK_LEFT); }, u"one two  three", 4, 4 },
        { [&] { Press(VK_HOME); Chord(VK_CONTROL, VK_RIGHT); Chord(VK_CONTROL, VK_RIGHT); }, u"one two  three", 9, 9 },
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        steps[i].act();
        EXPECT_EQ(TextOf(701), steps[i].text) << "step " << i;
        EXPECT_EQ(Selection(701), std::make_pair(steps[i].start, steps[i].end)) << "step " << i;
        POINT caret {};
        ASSERT_TRUE(GetCaretPos(&caret));
        if (steps[i].start == steps[i].end) {
            EXPECT_EQ(caret.x, PosOf(701, static_cast<int>(steps[i].start)).x) << "step " << i;
        }
    }
    // Each typed change: EN_UPDATE, then EN_CHANGE.
    m_commands.clear();
    Type(u"a");
    std::vector<WORD> codes;
    for (const CCommand& c : m_commands)
        if (c.id == 701)
            codes.push_back(c.code);
    EXPECT_EQ(codes, (std::vector<WORD> { EN_UPDATE, EN_CHANGE }));
    // EM_SETSEL puts the caret at the end it gives.
    SetDlgItemTextW(m_dialog, 701, u"abcdef");
    SendDlgItemMessageW(m_dialog, 701, EM_SETSEL, 4, 1);
    EXPECT_EQ(Selection(701), std::make_pair(DWORD { 1 }, DWORD { 4 }));
    Chord(VK_SHIFT, VK_LEFT);
    EXPECT_EQ(Selection(701), std::make_pair(DWORD { 0 }, DWORD { 4 }));
}

TEST_F(ControlInputTest, APressPutsTheCaretAndADragSelects)
{
    HWND edit = Item(701);
    SetDlgItemTextW(m_dialog, 701, u"abcdefgh");
    const POINT two = PosOf(701, 2), six = PosOf(701, 6), seven = PosOf(701, 7);
    Click(edit, two.x, two.y + 3);
    EXPECT_EQ(GetFocus(), edit);
    EXPECT_EQ(Selection(701), std::make_pair(DWORD { 2 }, DWORD { 2 }));
    MoveTo(edit, two.x, two.y + 3);
    Mouse(MOUSEEVENTF_LEFTDOWN, 5000); // apart in time: not a double click
    MoveTo(edit, six.x, six.y + 3);
    EXPECT_EQ(GetCapture(), edit);
    EXPECT_EQ(Selection(701), std::make_pair(DWORD { 2 }, DWORD { 6 }));
    MoveTo(edit, -40, six.y + 3); // past the left edge: to the start
    EXPECT_EQ(Selection(701), std::make_pair(DWORD { 0 }, DWORD { 2 }));
    MoveTo(edit, six.x, six.y + 3);
    Mouse(MOUSEEVENTF_LEFTUP, 5000);
    EXPECT_EQ(GetCapture(), nullptr);
    MoveTo(edit, seven.x, seven.y + 3);
    EXPECT_EQ(Selection(701), std::make_pair(DWORD { 2 }, DWORD { 6 })); // no drag without the button
    Key(VK_SHIFT);
    Mouse(MOUSEEVENTF_LEFTDOWN, 9000);
    Mouse(MOUSEEVENTF_LEFTUP, 9000);
    Key(VK_SHIFT, true);
    EXPECT_EQ(Selection(701), std::make_pair(DWORD { 2 }, DWORD { 7 }));
    Type(u"Z");
    EXPECT_EQ(TextOf(701), u"abZh");
    // A centred or right-aligned line places the caret where its text is drawn.
    for (const DWORD align : { ES_CENTER, ES_RIGHT }) {
        HWND aligned = CreateWindowExW(0, u"Edit", u"ab", WS_CHILD | WS_VISIBLE | align, 10, 170, 100, 20, m_dialog,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(740)), nullptr, nullptr);
        const POINT start = PosOf(740, 0), end = PosOf(740, 2);
        const LONG room = 100 - 2 - (end.x - start.x);
        EXPECT_EQ(start.x, 1 + (align == ES_CENTER ? room / 2 : room)) << align;
        Click(aligned, end.x - 1, end.y + 3, 15000 + align);
        EXPECT_EQ(Selection(740), std::make_pair(DWORD { 2 }, DWORD { 2 }));
        DestroyWindow(aligned);
    }
    // A double click selects the word under it.
    SetDlgItemTextW(m_dialog, 701, u"one two three");
    const POINT inTwo = PosOf(701, 5);
    Click(edit, inTwo.x, inTwo.y + 3, 20000);
    Click(edit, inTwo.x, inTwo.y + 3, 20100);
    EXPECT_EQ(Selection(701), std::make_pair(DWORD { 4 }, DWORD { 7 }));
}

TEST_F(ControlInputTest, TheEditsRefusalsHoldForTyping)
{
    struct CCase {
        int id;
        std::u16string typed;
        std::u16string text;
    };
    SendDlgItemMessageW(m_dialog, 701, EM_LIMITTEXT, 3, 0);
    const CCase cases[] {
        { 705, u"12a3", u"123" },   // ES_NUMBER
        { 706, u"abc", u"" },       // ES_READONLY
        { 701, u"abcd", u"abc" },   // the limit, with EN_MAXTEXT
    };
    for (const CCase& c : cases) {
        SetFocus(Item(c.id));
        m_commands.clear();
        Type(c.typed);
        EXPECT_EQ(TextOf(c.id), c.text) << c.id;
    }
    EXPECT_EQ(std::count_if(m_commands.begin(), m_commands.end(), [](const CCommand& c) { return c.code == EN_MAXTEXT; }), 1);
    // Read-only text moves its caret and selects, but nothing deletes it.
    SetDlgItemTextW(m_dialog, 706, u"fixed");
    SetFocus(Item(706));
    Press(VK_END);
    Chord(VK_SHIFT, VK_LEFT);
    EXPECT_EQ(Selection(706), std::make_pair(DWORD { 4 }, DWORD { 5 }));
    Press(VK_DELETE);
    Press(VK_BACK);
    EXPECT_EQ(TextOf(706), u"fixed");
}

TEST_F(ControlInputTest, TheCaretStaysInViewAndIsDrawn)
{
    const UINT blink = GetCaretBlinkTime();
    SetCaretBlinkTime(INFINITE); // on for the pixels
    HWND edit = Item(701);
    SetFocus(edit);
    RECT client {};
    GetClientRect(edit, &client);
    Type(u"a long line that does not fit into the field at all");
    POINT caret {};
    ASSERT_TRUE(GetCaretPos(&caret));
    EXPECT_GT(caret.x, client.right / 2);
    EXPECT_LT(caret.x, client.right);
    EXPECT_LT(PosOf(701, 0).x, 0); // the start scrolled off
    {
        const CWindowPixels pixels(edit, PW_CLIENTONLY);
        // The caret's column is the field inverted, over the line's top row
        // (above the letters) as well.
        EXPECT_EQ(pixels.At(caret.x, caret.y), RGB(0, 0, 0));
        EXPECT_EQ(pixels.At(caret.x - 1, caret.y), GetSysColor(COLOR_WINDOW));
    }
    HideCaret(edit);
    EXPECT_EQ(CWindowPixels(edit, PW_CLIENTONLY).At(caret.x, caret.y), GetSysColor(COLOR_WINDOW));
    ShowCaret(edit);
    Press(VK_HOME);
    ASSERT_TRUE(GetCaretPos(&caret));
    EXPECT_EQ(caret.x, 1);
    EXPECT_EQ(PosOf(701, 0).x, 1);
    // Leaving the field takes the caret away.
    SetFocus(Item(IDOK));
    EXPECT_FALSE(GetCaretPos(&caret));
    // A multi-line field breaks the line at Enter; Home and End keep to it.
    SetFocus(Item(704));
    Type(u"one");
    Press(VK_RETURN);
    Type(u"two");
    EXPECT_EQ(TextOf(704), u"one\r\ntwo");
    ASSERT_TRUE(GetCaretPos(&caret));
    EXPECT_GT(caret.y, PosOf(704, 0).y);
    Press(VK_HOME);
    EXPECT_EQ(Selection(704), std::make_pair(DWORD { 5 }, DWORD { 5 }));
    Press(VK_UP);
    Press(VK_END);
    EXPECT_EQ(Selection(704), std::make_pair(DWORD { 3 }, DWORD { 3 }));
    Press(VK_DELETE); // the line break goes whole
    EXPECT_EQ(TextOf(704), u"onetwo");
    // It blinks at the blink time: off, then on again.
    SetCaretBlinkTime(20);
    ASSERT_TRUE(GetCaretPos(&caret));
    const auto caretPixel = [&] { return CWindowPixels(Item(704), PW_CLIENTONLY).At(caret.x, caret.y); };
    std::vector<COLORREF> seen { caretPixel() };
    const DWORD until = GetTickCount() + 2000;
    while (seen.size() < 3 && GetTickCount() < until) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        Pump();
        if (caretPixel() != seen.back())
            seen.push_back(caretPixel());
    }
    EXPECT_EQ(seen, (std::vector<COLORREF> { RGB(0, 0, 0), GetSysColor(COLOR_WINDOW), RGB(0, 0, 0) }));
    // The caret goes with its window.
    DestroyWindow(Item(704));
    EXPECT_FALSE(GetCaretPos(&caret));
    SetCaretBlinkTime(blink);
}

TEST_F(ControlInputTest, TheComboBoxListDropsDownAndChoosesByMouseAndKeys)
{
    HWND combo = Item(720);
    for (const char16_t* text : { u"Zero", u"One", u"Two", u"Three", u"Four" })
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    SendMessageW(combo, CB_SETCURSEL, 1, 0);
    const auto openByClick = [&] {
        Click(combo, 10, 5);
        ASSERT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    };
    using CodeList = std::vector<WORD>;
    openByClick();
    EXPECT_EQ(Codes(720), (CodeList { CBN_DROPDOWN }));
    // The list is a popup under the field, holding the capture.
    HWND list = GetCapture();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(IsWindowVisible(list));
    RECT field {}, dropped {};
    GetWindowRect(combo, &field);
    GetWindowRect(list, &dropped);
    EXPECT_EQ(dropped.left, field.left);
    EXPECT_GT(dropped.top, field.top);
    const auto rowHeight = static_cast<LONG>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    EXPECT_GE((dropped.bottom - dropped.top - 2) / rowHeight, 3); // as many rows as the control's height holds
    EXPECT_LT((dropped.bottom - dropped.top - 2) / rowHeight, 5); // fewer than the items
    // Hovering lights a row without choosing it; the release chooses.
    MoveTo(list, 20, rowHeight * 2 + rowHeight / 2);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    {
        const CWindowPixels pixels(list, PW_CLIENTONLY);
        EXPECT_GT(pixels.Count(RECT { 0, rowHeight * 2, 40, rowHeight * 3 }, GetSysColor(COLOR_HIGHLIGHT)), 100);
        EXPECT_EQ(pixels.Count(RECT { 0, rowHeight, 40, rowHeight * 2 }, GetSysColor(COLOR_HIGHLIGHT)), 0);
    }
    Mouse(MOUSEEVENTF_LEFTDOWN, 1000);
    Mouse(MOUSEEVENTF_LEFTUP, 1000);
    EXPECT_EQ(Codes(720), (CodeList { CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP }));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(TextOf(720), u"Two");
    EXPECT_FALSE(IsWindowVisible(list));
    EXPECT_EQ(GetCapture(), nullptr);

    // By keys: F4 or Alt+Down opens, the arrows choose, Enter keeps the
    // choice and Escape leaves it, neither reaching the dialog's buttons.
    struct CCase {
        std::function<void()> open;
        WORD close;
        CodeList codes;
        int selected;
    };
    const CCase cases[] {
        { [&] { Press(VK_F4); }, VK_RETURN, { CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP }, 3 },
        { [&] { Chord(VK_MENU, VK_DOWN); }, VK_ESCAPE, { CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDCANCEL, CBN_CLOSEUP }, 4 },
    };
    for (const CCase& c : cases) {
        SetFocus(combo);
        m_commands.clear();
        c.open();
        EXPECT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
        Press(VK_DOWN);
        Press(c.close);
        EXPECT_EQ(Codes(720), c.codes) << c.close;
        EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), c.selected);
        EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
        EXPECT_EQ(Clicks(IDOK) + Clicks(IDCANCEL), 0);
    }
    // Closed, the arrows still choose.
    Press(VK_UP);
    EXPECT_EQ(Codes(720), (CodeList { CBN_SELCHANGE, CBN_SELENDOK }));
    // A press elsewhere closes the list unchosen.
    openByClick();
    m_commands.clear();
    MoveTo(m_dialog, 5, 5);
    Mouse(MOUSEEVENTF_LEFTDOWN, 3000);
    Mouse(MOUSEEVENTF_LEFTUP, 3000);
    EXPECT_EQ(Codes(720), (CodeList { CBN_SELENDCANCEL, CBN_CLOSEUP }));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 3);
    // A drop-down combo box opens from its button only.
    HWND dropDown = Item(721);
    SendMessageW(dropDown, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Only"));
    RECT client {};
    GetClientRect(dropDown, &client);
    Click(dropDown, 10, 5, 4000);
    EXPECT_FALSE(SendMessageW(dropDown, CB_GETDROPPEDSTATE, 0, 0));
    Click(dropDown, client.right - 5, 5, 5000);
    EXPECT_TRUE(SendMessageW(dropDown, CB_GETDROPPEDSTATE, 0, 0));
    Press(VK_ESCAPE);
    EXPECT_EQ(Codes(721), (CodeList { CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP }));
}

TEST_F(ControlInputTest, ADropDownComboBoxTypesIntoItsFieldWithEditChange)
{
    using CodeList = std::vector<WORD>;
    HWND combo = Item(721);
    HWND field = GetWindow(combo, GW_CHILD);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(GetDlgCtrlID(field), 1001);
    for (const char16_t* size : { u"8", u"10", u"20" })
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(size));
    SetWindowLongPtrW(field, GWL_STYLE, static_cast<LONG_PTR>(GetWindowLongPtrW(field, GWL_STYLE) | ES_NUMBER));
    // The focus given to the box is its field's, the text selected whole.
    SetFocus(combo);
    Pump();
    EXPECT_EQ(GetFocus(), field);
    m_commands.clear();
    Type(u"1a5");
    EXPECT_EQ(TextOf(721), u"15");
    EXPECT_EQ(Codes(721), (CodeList { CBN_EDITUPDATE, CBN_EDITCHANGE, CBN_EDITUPDATE, CBN_EDITCHANGE }));
    Press(VK_BACK);
    EXPECT_EQ(TextOf(721), u"1");
    EXPECT_EQ(Codes(721), (CodeList { CBN_EDITUPDATE, CBN_EDITCHANGE }));
    // Set by the program or chosen from the list: the text without
    // CBN_EDITCHANGE.
    SetWindowTextW(combo, u"77");
    EXPECT_EQ(TextOf(721), u"77");
    SendMessageW(combo, CB_SETCURSEL, 1, 0);
    EXPECT_EQ(TextOf(721), u"10");
    EXPECT_EQ(Codes(721), CodeList {});
    Press(VK_DOWN);
    EXPECT_EQ(TextOf(721), u"20");
    EXPECT_EQ(Codes(721), (CodeList { CBN_SELCHANGE, CBN_SELENDOK }));
    // F4 in the field opens the list, Escape closes it and leaves the dialog open.
    Press(VK_F4);
    EXPECT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    Press(VK_ESCAPE);
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(Codes(721), (CodeList { CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP }));
    EXPECT_EQ(Clicks(IDCANCEL), 0);
    // Tab leaves the field for the next stop; the box loses its focus once.
    Press(VK_TAB);
    EXPECT_EQ(FocusId(), 701);
    EXPECT_EQ(Codes(721, {}), CodeList { CBN_KILLFOCUS });
}

TEST_F(ControlInputTest, ScrollBarPartsSendTheirCodesEndingWithEndScroll)
{
    HWND bar = Item(730);
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    info.nMax = 99;
    info.nPage = 10;
    info.nPos = 20;
    SetScrollInfo(bar, SB_CTL, &info, TRUE);
    RECT client {};
    GetClientRect(bar, &client);
    const int midY = client.bottom / 2, arrow = client.bottom; // square arrow boxes
    using CodeList = std::vector<WORD>;
    struct CCase {
        int x;
        CodeList codes;
    };
    const CCase cases[] {
        { 2, { SB_LINEUP, SB_ENDSCROLL } },
        { client.right - 2, { SB_LINEDOWN, SB_ENDSCROLL } },
        { arrow + 2, { SB_PAGEUP, SB_ENDSCROLL } },          // before the thumb
        { client.right - arrow - 2, { SB_PAGEDOWN, SB_ENDSCROLL } },
    };
    DWORD time = 10000;
    for (const CCase& c : cases) {
        Click(bar, c.x, midY, time += 1000);
        EXPECT_EQ(TakeScrollCodes(), c.codes) << c.x;
        EXPECT_EQ(m_scrolls.size(), 0u);
    }
    // The bar leaves its position to the parent's answer.
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 20);
    // The thumb: tracking codes with the held place, then the final one.
    SCROLLINFO track;
    track.fMask = SIF_ALL;
    const int track0 = arrow + (client.right - 2 * arrow) * 20 / 100 + 3; // inside the thumb
    MoveTo(bar, track0, midY);
    Mouse(MOUSEEVENTF_LEFTDOWN, time += 1000);
    EXPECT_EQ(GetCapture(), bar);
    MoveTo(bar, track0 + 40, midY + 30); // off the bar, still held
    MoveTo(bar, client.right + 50, midY);
    GetScrollInfo(bar, SB_CTL, &track);
    EXPECT_EQ(track.nTrackPos, 90); // held to the last page
    Mouse(MOUSEEVENTF_LEFTUP, time);
    std::vector<WORD> codes;
    std::vector<WORD> places;
    for (const CScroll& s : m_scrolls) {
        EXPECT_EQ(s.from, bar);
        codes.push_back(s.code);
        places.push_back(s.pos);
    }
    ASSERT_GE(codes.size(), 4u);
    EXPECT_EQ(codes[0], SB_THUMBTRACK);
    EXPECT_EQ(codes[codes.size() - 3], SB_THUMBTRACK);
    EXPECT_EQ(codes[codes.size() - 2], SB_THUMBPOSITION);
    EXPECT_EQ(codes.back(), SB_ENDSCROLL);
    EXPECT_GT(places[0], 20);
    EXPECT_EQ(places[codes.size() - 2], 90);
    EXPECT_TRUE(std::is_sorted(places.begin(), places.end() - 1));
    EXPECT_EQ(GetCapture(), nullptr);
    m_scrolls.clear();
    // The keys, while it has the focus.
    SetFocus(bar);
    Press(VK_NEXT);
    Press(VK_HOME);
    EXPECT_EQ(TakeScrollCodes(), (CodeList { SB_PAGEDOWN, SB_ENDSCROLL, SB_TOP, SB_ENDSCROLL }));
}

TEST_F(ControlInputTest, ATrackBarDragsItsThumbAndPagesBesideIt)
{
    HWND bar = Item(731);
    SendMessageW(bar, TBM_SETPOS, TRUE, 50);
    RECT client {};
    GetClientRect(bar, &client);
    const int midY = client.bottom / 2;
    const int thumbX = 8 + (client.right - 16 - 11) * 50 / 100 + 5; // the thumb's middle
    using CodeList = std::vector<WORD>;
    // A press beside the thumb pages towards the pointer.
    Click(bar, 2, midY, 20000);
    EXPECT_EQ(SendMessageW(bar, TBM_GETPOS, 0, 0), 30);
    EXPECT_EQ(TakeScrollCodes(), (CodeList { TB_PAGEUP, TB_ENDTRACK }));
    Click(bar, client.right - 2, midY, 21000);
    EXPECT_EQ(SendMessageW(bar, TBM_GETPOS, 0, 0), 50);
    EXPECT_EQ(TakeScrollCodes(), (CodeList { TB_PAGEDOWN, TB_ENDTRACK }));
    EXPECT_EQ(GetFocus(), bar);
    // The thumb follows the pointer and stops at the ends.
    MoveTo(bar, thumbX, midY);
    Mouse(MOUSEEVENTF_LEFTDOWN, 22000);
    MoveTo(bar, thumbX + 20, midY);
    const auto along = SendMessageW(bar, TBM_GETPOS, 0, 0);
    EXPECT_GT(along, 50);
    MoveTo(bar, client.right + 100, midY);
    EXPECT_EQ(SendMessageW(bar, TBM_GETPOS, 0, 0), 100);
    Mouse(MOUSEEVENTF_LEFTUP, 22000);
    ASSERT_EQ(m_scrolls.size(), 4u);
    EXPECT_EQ(m_scrolls[0].code, TB_THUMBTRACK);
    EXPECT_EQ(m_scrolls[0].pos, along);
    EXPECT_EQ(m_scrolls[1].code, TB_THUMBTRACK);
    EXPECT_EQ(m_scrolls[1].pos, 100);
    EXPECT_EQ(m_scrolls[2].code, TB_THUMBPOSITION);
    EXPECT_EQ(m_scrolls[2].pos, 100);
    EXPECT_EQ(m_scrolls[3].code, TB_ENDTRACK);
    EXPECT_EQ(GetCapture(), nullptr);
    // Drawn where it went: the thumb's raised edge at the right end, above
    // the channel, and none where it was.
    const CWindowPixels pixels(bar, PW_CLIENTONLY);
    const CTrackBarGeometry at = TrackBarGeometry(bar, 0, 100, 100);
    const CTrackBarGeometry before = TrackBarGeometry(bar, 0, 100, 50);
    EXPECT_EQ(at.thumb.right, client.right - 8);
    EXPECT_EQ(pixels.At(at.thumb.left, at.mid - 6), GetSysColor(COLOR_3DLIGHT));
    EXPECT_NE(pixels.At(before.thumb.left, at.mid - 6), GetSysColor(COLOR_3DLIGHT));
}

TEST_F(ControlInputTest, AListBoxSelectsByClickDragAndKeysAndReportsDoubleClicks)
{
    HWND list = Item(732);
    for (int i = 0; i < 10; ++i) {
        const std::u16string text = u"Item " + std::u16string(1, static_cast<char16_t>(u'0' + i));
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    const LONG row = static_cast<LONG>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    const auto codes = [&] { return Codes(732, { LBN_SETFOCUS, LBN_KILLFOCUS }); };
    using CodeList = std::vector<WORD>;
    Click(list, 10, row + 2, 30000);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(codes(), (CodeList { LBN_SELCHANGE }));
    // Held, the selection follows the pointer, down past the bottom.
    MoveTo(list, 10, 2);
    Mouse(MOUSEEVENTF_LEFTDOWN, 32000);
    MoveTo(list, 10, 2 * row + 2);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2);
    RECT client {};
    GetClientRect(list, &client);
    MoveTo(list, 10, client.bottom + 5);
    const int rows = static_cast<int>(client.bottom / row);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), rows);
    EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 1);
    Mouse(MOUSEEVENTF_LEFTUP, 32000);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(codes(), (CodeList { LBN_SELCHANGE, LBN_SELCHANGE, LBN_SELCHANGE }));
    // Keys: a page, the ends.
    Press(VK_HOME);
    Press(VK_NEXT);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), rows - 1);
    Press(VK_END);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 9);
    codes();
    // A double click: the selection, then LBN_DBLCLK.
    SendMessageW(list, LB_SETTOPINDEX, 0, 0);
    Click(list, 10, 2, 40000);
    Click(list, 10, 2, 40100);
    EXPECT_EQ(codes(), (CodeList { LBN_SELCHANGE, LBN_DBLCLK }));
}

TEST_F(ControlInputTest, AGroupBoxLetsThePointerThroughToTheControlsItFrames)
{
    SwitchTo(760);
    HWND group = Item(761);
    HWND check = Item(763);
    // The group box is made first, so it lies above the controls inside it.
    EXPECT_EQ(GetWindow(m_dialog, GW_CHILD), group);
    EXPECT_EQ(SendMessageW(group, WM_NCHITTEST, 0, 0), HTTRANSPARENT);
    RECT r {};
    GetWindowRect(check, &r);
    EXPECT_EQ(WindowFromPoint(POINT { r.left + 3, (r.top + r.bottom) / 2 }), check);
    const RECT box = RectInDialog(763);
    Click(m_dialog, box.left + 3, (box.top + box.bottom) / 2, 10000);
    EXPECT_EQ(IsDlgButtonChecked(m_dialog, 763), BST_CHECKED);
    EXPECT_EQ(Clicks(763), 1);
    // Where nothing lies under it, the dialog takes the point.
    const RECT frame = RectInDialog(761);
    POINT empty { frame.right - 6, frame.bottom - 6 };
    ClientToScreen(m_dialog, &empty);
    EXPECT_EQ(WindowFromPoint(empty), m_dialog);
    HWND list = Item(762);
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"one"));
    Click(list, 10, 2, 12000);
    EXPECT_EQ(SendMessageW(list, LB_GETSEL, 0, 0), 1);
    EXPECT_EQ(GetFocus(), list);
}

TEST_F(ControlInputTest, AnExtendedListSelectsSeveralWithCtrlShiftDragAndKeys)
{
    SwitchTo(760);
    HWND list = Item(762);
    for (int i = 0; i < 10; ++i) {
        const std::u16string text = u"Item " + std::u16string(1, static_cast<char16_t>(u'0' + i));
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    const int row = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    const auto rowY = [&](int i) { return i * row + row / 2; };
    const auto selected = [&] {
        std::vector<int> items(10, -1);
        const int n = static_cast<int>(SendMessageW(list, LB_GETSELITEMS, 10, reinterpret_cast<LPARAM>(items.data())));
        items.resize(static_cast<size_t>(std::max(n, 0)));
        EXPECT_EQ(SendMessageW(list, LB_GETSELCOUNT, 0, 0), n);
        return items;
    };
    using Items = std::vector<int>;
    const auto changes = [&] {
        const std::vector<WORD> codes = Codes(762, { LBN_SETFOCUS, LBN_KILLFOCUS });
        return static_cast<int>(std::count(codes.begin(), codes.end(), LBN_SELCHANGE));
    };
    DWORD time = 20000;
    Click(list, 10, rowY(1), time += 1000);
    EXPECT_EQ(selected(), (Items { 1 }));
    ClickWith({ VK_CONTROL }, list, 10, rowY(3), time += 1000);
    EXPECT_EQ(selected(), (Items { 1, 3 }));
    // Shift: from the anchor (the item last pressed with Ctrl), alone.
    ClickWith({ VK_SHIFT }, list, 10, rowY(5), time += 1000);
    EXPECT_EQ(selected(), (Items { 3, 4, 5 }));
    // Ctrl and Shift: the range added to the rest; Ctrl alone turns one off.
    ClickWith({ VK_CONTROL }, list, 10, rowY(8), time += 1000);
    ClickWith({ VK_CONTROL, VK_SHIFT }, list, 10, rowY(9), time += 1000);
    EXPECT_EQ(selected(), (Items { 3, 4, 5, 8, 9 }));
    ClickWith({ VK_CONTROL }, list, 10, rowY(4), time += 1000);
    EXPECT_EQ(selected(), (Items { 3, 5, 8, 9 }));
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 4); // the caret
    EXPECT_EQ(changes(), 6);
    // The selected rows paint highlighted, the others not.
    {
        const CWindowPixels pixels(list, PW_CLIENTONLY);
        RECT client {};
        GetClientRect(list, &client);
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            const bool on = i == 3 || i == 5;
            EXPECT_EQ(pixels.At(client.right - 5, rowY(i)) == GetSysColor(COLOR_HIGHLIGHT), on);
        }
    }
    // A plain press selects one; a drag draws the range from it.
    MoveTo(list, 10, rowY(6));
    Mouse(MOUSEEVENTF_LEFTDOWN, time += 1000);
    MoveTo(list, 10, rowY(7));
    MoveTo(list, 10, rowY(8));
    Mouse(MOUSEEVENTF_LEFTUP, time);
    EXPECT_EQ(selected(), (Items { 6, 7, 8 }));
    // Keys: Shift from the anchor, Ctrl moves only the caret, alone selects one.
    Chord(VK_SHIFT, VK_DOWN);
    EXPECT_EQ(selected(), (Items { 6, 7, 8, 9 }));
    Chord(VK_CONTROL, VK_UP);
    EXPECT_EQ(selected(), (Items { 6, 7, 8, 9 }));
    EXPECT_EQ(SendMessageW(list, LB_GETCARETINDEX, 0, 0), 8);
    Press(VK_HOME);
    EXPECT_EQ(selected(), (Items { 0 }));
    // The single-selection calls are refused; LB_SETSEL works on the set.
    EXPECT_EQ(SendMessageW(list, LB_SETCURSEL, 2, 0), LB_ERR);
    EXPECT_EQ(SendMessageW(list, LB_SETSEL, TRUE, 2), LB_OKAY);
    EXPECT_EQ(selected(), (Items { 0, 2 }));
    EXPECT_EQ(SendMessageW(list, LB_SETSEL, FALSE, -1), LB_OKAY);
    EXPECT_EQ(selected(), Items {});
    EXPECT_EQ(SendMessageW(list, LB_SETSEL, TRUE, 10), LB_ERR);
    // Deleting an item takes its selection with it.
    SendMessageW(list, LB_SETSEL, TRUE, 4);
    SendMessageW(list, LB_DELETESTRING, 1, 0);
    EXPECT_EQ(selected(), (Items { 3 }));
}

} // namespace
