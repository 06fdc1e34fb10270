/*
 * Drives buttons, statics, edits, list and combo boxes, progress, track and scroll bars through
 * window messages, and checks their answers and what they tell their parent. The fixture registers
 * the control classes, makes one parent window and hooks it, so a control's command, scroll and
 * draw messages land in two vectors. A test makes a control, acts as the program or as the user,
 * then compares the control's state and takes the recorded messages. Taking empties the command
 * record, so each check sees only what came since the last one. The list and combo box test is
 * written once and run with two tables of message numbers.
 */
#include "platform/ui/Controls.h"
#include "platform/ui/tests/WindowTestSupport.h"

#include <gtest/gtest.h>

namespace {

// A parent window that keeps what its controls tell it.
class ControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The classes must be registered before a test makes a control of them by name. A failed
        // assertion here ends the set-up, and gtest then skips the test body.
        ASSERT_TRUE(RegisterControlClasses());
        m_parent = m_windows.Create(u"Parent", WS_OVERLAPPED | WS_VISIBLE, nullptr, 0, RECT { 0, 0, 400, 300 });
        // The hook only watches: it answers nullopt for every message, including those it records.
        m_windows.SetHook([this](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
            // The structure behind lParam belongs to the sender and lasts only while the message
            // is handled, so it is copied whole.
            if (message == WM_DRAWITEM)
                m_drawn.push_back(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            if (message == WM_COMMAND || message == WM_HSCROLL || message == WM_VSCROLL)
                m_notes.push_back({ message, HIWORD(wParam), LOWORD(wParam) });
            return std::nullopt;
        });
    }

    // Makes a visible child of the parent, 100 by 20 pixels; the owner-draw test relies on that
    // width. For a child window the menu argument carries the control id. It is widened through
    // INT_PTR so that a negative id such as IDC_STATIC keeps its sign.
    HWND Make(LPCWSTR className, DWORD style, int id = 10, LPCWSTR text = u"")
    {
        return CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, 5, 5, 100, 20, m_parent,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    }

    struct CNote {
        UINT message;
        WORD high; // the notification code (or scroll position)
        WORD low;  // the control id (or scroll code)
        // Needed by the tests that compare whole vectors of notes.
        bool operator==(const CNote&) const = default;
    };
    // WM_COMMAND codes only, in order.
    std::vector<WORD> TakeCodes()
    {
        std::vector<WORD> codes;
        // The exchange leaves m_notes empty, so a second call returns only newer codes. Scroll
        // notes taken along with the commands are dropped, not kept for later.
        for (const CNote& n : std::exchange(m_notes, {})) {
            if (n.message == WM_COMMAND)
                codes.push_back(n.high);
        }
        return codes;
    }

    CRecordingClass m_windows;
    HWND m_parent { nullptr };
    std::vector<CNote> m_notes;
    std::vector<DRAWITEMSTRUCT> m_drawn;
};

std::u16string TextOf(HWND hwnd)
{
    // The zeroed buffer gives an empty string if nothing is copied; a text longer than 127
    // characters comes back cut.
    char16_t text[128] {};
    GetWindowTextW(hwnd, text, 128);
    return text;
}

} // namespace

// Checks which button styles change their own check state on a click, what BM_SETCHECK accepts,
// and that a disabled button and a group box ignore clicks. The numbers are BST values: the
// three-state box goes from 0 to 1, 2 and back to 0, while an automatic radio button stays at 1
// because a click never clears it.
TEST_F(ControlTest, ButtonsChangeStateAsClicksDo)
{
    struct Case {
        DWORD style;
        std::vector<UINT> afterClicks; // BM_GETCHECK after each of three clicks
    } cases[] = {
        { BS_PUSHBUTTON, { 0, 0, 0 } },
        { BS_CHECKBOX, { 0, 0, 0 } }, // the parent decides
        { BS_AUTOCHECKBOX, { 1, 0, 1 } },
        { BS_AUTO3STATE, { 1, 2, 0 } },
        { BS_AUTORADIOBUTTON, { 1, 1, 1 } },
    };
    for (const Case& c : cases) {
        // A new button for each style starts unchecked, so no state carries over between the
        // cases.
        HWND button = Make(u"Button", c.style);
        for (std::size_t i = 0; i < 3; ++i) {
            SendMessageW(button, BM_CLICK, 0, 0);
            EXPECT_EQ(SendMessageW(button, BM_GETCHECK, 0, 0), static_cast<LRESULT>(c.afterClicks[i])) << c.style;
        }
        // Each click notifies, even where the check state stays as it was. Taking the codes also
        // clears the record for the next style.
        EXPECT_EQ(TakeCodes(), std::vector<WORD>(3, BN_CLICKED)) << c.style;
        DestroyWindow(button);
    }

    // BM_SETCHECK: indeterminate only for three-state boxes; nothing for push buttons.
    struct SetCase {
        DWORD style;
        WPARAM set;
        // What BM_GETCHECK must answer afterwards: a plain check box turns indeterminate (2) into
        // checked (1), and a push button stays at 0 whatever is set.
        LRESULT got;
    } sets[] = {
        { BS_3STATE, BST_INDETERMINATE, BST_INDETERMINATE },
        { BS_CHECKBOX, BST_INDETERMINATE, BST_CHECKED },
        { BS_RADIOBUTTON, BST_CHECKED, BST_CHECKED },
        { BS_PUSHBUTTON, BST_CHECKED, BST_UNCHECKED },
    };
    for (const SetCase& s : sets) {
        HWND button = Make(u"Button", s.style);
        SendMessageW(button, BM_SETCHECK, s.set, 0);
        EXPECT_EQ(SendMessageW(button, BM_GETCHECK, 0, 0), s.got) << s.style;
        // The low two bits of the button state are the check state; the mask drops the pushed and
        // focus bits above them.
        EXPECT_EQ(SendMessageW(button, BM_GETSTATE, 0, 0) & 3, s.got) << s.style;
        DestroyWindow(button);
    }
    EXPECT_TRUE(TakeCodes().empty()); // setting a state is no click

    HWND disabled = Make(u"Button", BS_AUTOCHECKBOX | WS_DISABLED);
    SendMessageW(disabled, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageW(disabled, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    HWND group = Make(u"Button", BS_GROUPBOX, 11, u"Frame");
    SendMessageW(group, BM_CLICK, 0, 0);
    // One check covers both controls: neither the disabled box nor the group box has sent a code
    // since the last take.
    EXPECT_TRUE(TakeCodes().empty());
    EXPECT_EQ(TextOf(group), u"Frame");
}

// Follows a state change to the parent: BM_SETSTATE presses the button, UpdateWindow paints it at
// once instead of waiting for a message loop, and the painting arrives as one WM_DRAWITEM in
// m_drawn.
TEST_F(ControlTest, OwnerDrawnButtonAsksItsParentToDraw)
{
    HWND button = Make(u"Button", BS_OWNERDRAW, 12);
    // Drops drawing already done while the button was made, so that the count below starts with
    // the state change.
    m_drawn.clear();
    SendMessageW(button, BM_SETSTATE, TRUE, 0);
    UpdateWindow(button);
    // Stops the test here if nothing was drawn, since the lines below read the first element.
    ASSERT_EQ(m_drawn.size(), 1u);
    EXPECT_EQ(m_drawn[0].CtlType, ODT_BUTTON);
    EXPECT_EQ(m_drawn[0].CtlID, 12u);
    EXPECT_EQ(m_drawn[0].hwndItem, button);
    EXPECT_EQ(m_drawn[0].itemAction, ODA_DRAWENTIRE);
    EXPECT_EQ(m_drawn[0].itemState & ODS_SELECTED, ODS_SELECTED);
    // Only the handle's value is looked at: the device context belonged to the painting, which is
    // over by now.
    EXPECT_NE(m_drawn[0].hDC, nullptr);
    EXPECT_EQ(m_drawn[0].rcItem.right, 100);
    UpdateWindow(button); // validated: nothing more to draw
    EXPECT_EQ(m_drawn.size(), 1u);
}

// Checks that the styles and the ampersand in the text come back as given, and that a click is
// reported. SS_NOTIFY is what makes a static control send STN_CLICKED.
TEST_F(ControlTest, StaticKeepsItsStyleAndText)
{
    HWND text = Make(u"Static", SS_RIGHT | SS_NOPREFIX | SS_NOTIFY, IDC_STATIC, u"&Label");
    // The low 16 bits hold the styles particular to the control class; the mask removes WS_CHILD
    // and WS_VISIBLE, which Make adds.
    EXPECT_EQ(GetWindowLongPtrW(text, GWL_STYLE) & 0xFFFF, static_cast<LONG_PTR>(SS_RIGHT | SS_NOPREFIX | SS_NOTIFY));
    // IDC_STATIC is -1, so this also shows that the id survives the cast in Make with its sign.
    EXPECT_EQ(GetDlgCtrlID(text), -1);
    EXPECT_EQ(TextOf(text), u"&Label");
    SendMessageW(text, WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(TakeCodes(), std::vector<WORD> { STN_CLICKED });
}

// Walks one edit control through setting, replacing, limiting and typing text. Each part starts
// from the text and selection the part before it left, so the order of the steps matters.
TEST_F(ControlTest, EditChangesByMessagesNotify)
{
    HWND edit = Make(u"Edit", ES_AUTOHSCROLL);
    SetWindowTextW(edit, u"hello");
    EXPECT_EQ(TakeCodes(), (std::vector<WORD> { EN_UPDATE, EN_CHANGE }));
    // Setting the whole text notifies but leaves the modify flag clear; the replacement further
    // down sets it.
    EXPECT_FALSE(SendMessageW(edit, EM_GETMODIFY, 0, 0));

    // Characters 1 and 2 of "hello", the "el", are selected. Replacing them with "ipp" gives "h" +
    // "ipp" + "lo", and the caret lands at 1 + 3 = 4.
    SendMessageW(edit, EM_SETSEL, 1, 3);
    DWORD start = 0;
    DWORD end = 0;
    // EM_GETSEL reports the range twice: through the two pointers and packed into the result,
    // start in the low word and end in the high word. Later calls pass null pointers and use the
    // result alone.
    EXPECT_EQ(SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end)), MAKELONG(1, 3));
    EXPECT_EQ(start, 1u);
    SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"ipp"));
    EXPECT_EQ(TextOf(edit), u"hipplo");
    EXPECT_EQ(SendMessageW(edit, EM_GETSEL, 0, 0), MAKELONG(4, 4)); // the caret after the insert
    EXPECT_TRUE(SendMessageW(edit, EM_GETMODIFY, 0, 0));
    EXPECT_EQ(TakeCodes(), (std::vector<WORD> { EN_UPDATE, EN_CHANGE }));

    // Selections clamp and order themselves; -1 as the end means the end.
    SendMessageW(edit, EM_SETSEL, 50, 2);
    // The text has 6 characters, so 50 becomes 6, and the pair (6, 2) is then put in order as 2 to
    // 6.
    EXPECT_EQ(SendMessageW(edit, EM_GETSEL, 0, 0), MAKELONG(2, 6));
    SendMessageW(edit, EM_SETSEL, 0, -1);
    EXPECT_EQ(SendMessageW(edit, EM_GETSEL, 0, 0), MAKELONG(0, 6));

    // The limit cuts what goes in, with EN_MAXTEXT; WM_SETTEXT is not cut.
    SendMessageW(edit, EM_LIMITTEXT, 8, 0);
    EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 8);
    // Puts the caret after the 6 characters of "hipplo". With a limit of 8 there is room for two
    // more, so only "12" of "12345" goes in.
    SendMessageW(edit, EM_SETSEL, 6, 6);
    SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"12345"));
    EXPECT_EQ(TextOf(edit), u"hipplo12");
    // The part that fits is inserted and reported first; EN_MAXTEXT for the rest follows.
    EXPECT_EQ(TakeCodes(), (std::vector<WORD> { EN_UPDATE, EN_CHANGE, EN_MAXTEXT }));
    SetWindowTextW(edit, u"longer than the limit");
    EXPECT_EQ(TextOf(edit), u"longer than the limit");
    // A limit of 0 does not forbid text: it asks for the largest limit, which the next line reads
    // back.
    SendMessageW(edit, EM_LIMITTEXT, 0, 0);
    EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 0x7FFFFFFE);

    // Read-only refuses typing, not messages.
    SetWindowTextW(edit, u"");
    SendMessageW(edit, EM_SETREADONLY, TRUE, 0);
    EXPECT_TRUE(GetWindowLongPtrW(edit, GWL_STYLE) & ES_READONLY);
    // Clearing the text above has notified, so those codes are dropped before checking that typing
    // sends none.
    TakeCodes();
    SendMessageW(edit, WM_CHAR, u'x', 0);
    EXPECT_EQ(TextOf(edit), u"");
    EXPECT_TRUE(TakeCodes().empty());
    SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"ok"));
    EXPECT_EQ(TextOf(edit), u"ok");
    // Writable again, the caret stands after "ok": typing makes "ok!", and two backspaces leave
    // "o".
    SendMessageW(edit, EM_SETREADONLY, FALSE, 0);
    SendMessageW(edit, WM_CHAR, u'!', 0);
    SendMessageW(edit, WM_CHAR, VK_BACK, 0);
    SendMessageW(edit, WM_CHAR, VK_BACK, 0);
    EXPECT_EQ(TextOf(edit), u"o");
}

// A number edit takes or refuses an insertion as a whole: "3a" does not leave its "3" behind. The
// expected text builds up over the cases, so their order counts.
TEST_F(ControlTest, NumberEditRefusesOtherText)
{
    HWND edit = Make(u"Edit", ES_NUMBER);
    struct Case {
        const char16_t* inserted;
        const char16_t* text;
    } cases[] = {
        { u"12", u"12" },
        { u"3a", u"12" },
        { u"-4", u"12" },
        { u"", u"12" },
        { u"0", u"120" },
    };
    for (const Case& c : cases) {
        SendMessageW(edit, EM_SETSEL, 0, -1);
        // The place matters for the last case: "0" must follow "12" to give "120".
        SendMessageW(edit, EM_SETSEL, -1, 0); // caret at the end, nothing selected
        SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(c.inserted));
        // The length is printed because char16_t text cannot be written to a narrow stream.
        EXPECT_EQ(TextOf(edit), c.text) << std::u16string(c.inserted).size();
    }
    TakeCodes();
    SendMessageW(edit, WM_CHAR, u'x', 0);
    EXPECT_EQ(TextOf(edit), u"120");
    // A refused character leaves no trace in the notifications either.
    EXPECT_TRUE(TakeCodes().empty());
}

// List boxes and combo boxes answer the same questions with their own
// message numbers.
struct CListMessages {
    const char16_t* className;
    DWORD style;
    // These are filled by position when the suite is instantiated below. They share one type, so
    // two swapped entries would still compile and send the wrong message; keep both tables in this
    // order.
    UINT add, insert, remove, reset, count, getCur, setCur, getText, getTextLen, setData, getData, findExact;
    WORD selChange;
    // Chooses an item the way a user would, as opposed to setCur, which is the program's way.
    void (*selectAsUser)(HWND, int);
};

// Joins the recording fixture with the table of messages, so one test body serves both classes.
class ListControlTest : public ControlTest, public ::testing::WithParamInterface<CListMessages> {};

// Builds a list of five items and follows its order, its selection and its notifications to the
// end. The indices further down depend on every insertion before them.
TEST_P(ListControlTest, ItemsSelectionAndNotifications)
{
    const CListMessages& m = GetParam();
    HWND list = Make(m.className, m.style);
    auto send = [list](UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return SendMessageW(list, message, wParam, lParam);
    };
    auto text = [](const char16_t* t) { return reinterpret_cast<LPARAM>(t); };
    // Sorted without case.
    EXPECT_EQ(send(m.add, 0, text(u"pear")), 0);
    // "Apple" goes before "pear", and "fig" then between them at 1. The two insertions below
    // ignore the sorting, so the list becomes Apple, zucchini, fig, pear, kiwi.
    EXPECT_EQ(send(m.add, 0, text(u"Apple")), 0);
    EXPECT_EQ(send(m.add, 0, text(u"fig")), 1);
    EXPECT_EQ(send(m.insert, 1, text(u"zucchini")), 1); // inserting keeps the place asked for
    // An index of -1 appends and reports the new place, 4. An index past the end, such as 9, adds
    // nothing, as the count of 5 confirms.
    EXPECT_EQ(send(m.insert, static_cast<WPARAM>(-1), text(u"kiwi")), 4);
    EXPECT_EQ(send(m.insert, 9, text(u"none")), -1);
    EXPECT_EQ(send(m.count), 5);
    char16_t buffer[32] {};
    // The result is the length without the terminator, while the buffer must have room for both.
    EXPECT_EQ(send(m.getText, 2, reinterpret_cast<LPARAM>(buffer)), 3);
    EXPECT_EQ(std::u16string(buffer), u"fig");
    EXPECT_EQ(send(m.getTextLen, 1), 8);
    EXPECT_EQ(send(m.getTextLen, 7), -1);
    // A start of -1 searches from the first item. Case is ignored, but the whole text has to
    // match, so "fi" does not find "fig".
    EXPECT_EQ(send(m.findExact, static_cast<WPARAM>(-1), text(u"FIG")), 2);
    EXPECT_EQ(send(m.findExact, static_cast<WPARAM>(-1), text(u"fi")), -1);
    EXPECT_EQ(send(m.setData, 3, 0x1234), 0);
    EXPECT_EQ(send(m.getData, 3), 0x1234);
    EXPECT_EQ(send(m.setData, 8, 1), -1);

    // Setting the selection does not notify; the user's does, once.
    EXPECT_EQ(send(m.getCur), -1);
    EXPECT_EQ(send(m.setCur, 3), 3);
    // An index out of range is an error and also clears the selection, so the item set just before
    // is no longer current.
    EXPECT_EQ(send(m.setCur, 9), -1);
    EXPECT_EQ(send(m.getCur), -1);
    // Starts the record afresh, so the count below covers the user's choices alone.
    TakeCodes();
    m.selectAsUser(list, 2);
    // The same item again: the selection does not change, so the count below must stay at one.
    m.selectAsUser(list, 2);
    const std::vector<WORD> codes = TakeCodes();
    // Guards the call to front(), which needs at least one code.
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), m.selChange);
    // Other codes may follow the change, so only this code is counted and the length of the list
    // is left open.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), m.selChange), 1);
    EXPECT_EQ(send(m.getCur), 2);
    SendMessageW(list, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(send(m.getCur), 3);
    EXPECT_EQ(TakeCodes().front(), m.selChange);

    // Deleting before the selection moves it; deleting it clears it.
    EXPECT_EQ(send(m.remove, 0), 4);
    // The selection was 3, "pear". With "Apple" gone it stays on "pear", now at 2, and removing
    // index 2 then takes the selected item itself.
    EXPECT_EQ(send(m.getCur), 2);
    EXPECT_EQ(send(m.remove, 2), 3);
    EXPECT_EQ(send(m.getCur), -1);
    EXPECT_EQ(send(m.remove, 5), -1);
    send(m.reset);
    EXPECT_EQ(send(m.count), 0);
}

// Runs the test once for each class. LBS_NOTIFY is needed because a list box without it stays
// silent. The last argument names each run; it compares the class name as a string, since
// comparing the pointers would not compare the text.
INSTANTIATE_TEST_SUITE_P(Controls, ListControlTest,
    ::testing::Values(
        CListMessages { u"ListBox", LBS_NOTIFY | LBS_SORT, LB_ADDSTRING, LB_INSERTSTRING, LB_DELETESTRING,
            LB_RESETCONTENT, LB_GETCOUNT, LB_GETCURSEL, LB_SETCURSEL, LB_GETTEXT, LB_GETTEXTLEN, LB_SETITEMDATA,
            LB_GETITEMDATA, LB_FINDSTRINGEXACT, LBN_SELCHANGE, &SelectListBoxItemAsUser },
        CListMessages { u"ComboBox", CBS_DROPDOWNLIST | CBS_SORT, CB_ADDSTRING, CB_INSERTSTRING, CB_DELETESTRING,
            CB_RESETCONTENT, CB_GETCOUNT, CB_GETCURSEL, CB_SETCURSEL, CB_GETLBTEXT, CB_GETLBTEXTLEN, CB_SETITEMDATA,
            CB_GETITEMDATA, CB_FINDSTRINGEXACT, CBN_SELCHANGE, &SelectComboBoxItemAsUser }),
    [](const auto& info) { return std::string(info.param.className == std::u16string(u"ListBox") ? "ListBox" : "ComboBox"); });

// A drop-down list shows its selected item as its window text and loses it when emptied. The
// second half shows that a list box without LBS_NOTIFY still selects for the user but tells its
// parent nothing.
TEST_F(ControlTest, ComboTextFollowsTheSelectionAndListBoxNeedsNotify)
{
    HWND combo = Make(u"ComboBox", CBS_DROPDOWNLIST);
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"one"));
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"two"));
    SendMessageW(combo, CB_SETCURSEL, 1, 0);
    EXPECT_EQ(TextOf(combo), u"two");
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(TextOf(combo), u"");

    HWND quiet = Make(u"ListBox", 0);
    SendMessageW(quiet, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"a"));
    TakeCodes();
    SelectListBoxItemAsUser(quiet, 0);
    EXPECT_EQ(SendMessageW(quiet, LB_GETCURSEL, 0, 0), 0);
    EXPECT_TRUE(TakeCodes().empty());
}

// Sends one progress bar a row of messages and checks both the answer and the position after each.
// Rows build on each other: most changes answer with the previous position or range, so moving a
// row changes what the next one expects.
TEST_F(ControlTest, ProgressClampsToItsRange)
{
    HWND bar = Make(PROGRESS_CLASSW, 0);
    struct Step {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT answer;
        int pos;
    } steps[] = {
        { PBM_GETPOS, 0, 0, 0, 0 },
        { PBM_SETPOS, 150, 0, 0, 100 },   // clamped to the default 0..100
        { PBM_SETPOS, static_cast<WPARAM>(-5), 0, 100, 0 },
        { PBM_DELTAPOS, 30, 0, 0, 30 },
        { PBM_STEPIT, 0, 0, 30, 40 },     // the default step is 10
        { PBM_SETSTEP, 25, 0, 10, 40 },
        { PBM_STEPIT, 0, 0, 40, 65 },
        { PBM_STEPIT, 0, 0, 65, 90 },
        { PBM_STEPIT, 0, 0, 90, 15 },     // past the top: from the bottom again
        { PBM_SETRANGE, 0, MAKELPARAM(20, 50), MAKELONG(0, 100), 20 },
        { PBM_SETRANGE32, static_cast<WPARAM>(-1000), 100000, MAKELONG(20, 50), 20 },
        { PBM_SETPOS, 99999, 0, 20, 99999 },
        { PBM_DELTAPOS, 10, 0, 99999, 100000 },
        { PBM_GETRANGE, TRUE, 0, -1000, 100000 },
        { PBM_GETRANGE, FALSE, 0, 100000, 100000 },
    };
    // Some rows worked out: stepping by 25 from 90 gives 115, which is 15 past the top, so the bar
    // goes on at 15. The new range of 20 to 50 then lifts that 15 to 20, and its answer is the old
    // range packed as 0 and 100.
    for (const Step& s : steps) {
        EXPECT_EQ(SendMessageW(bar, s.message, s.wParam, s.lParam), s.answer) << std::hex << s.message;
        EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), s.pos) << std::hex << s.message;
    }
    PBRANGE range;
    // With a pointer given, both ends come back in the structure at full width; 100000 would not
    // fit into a 16-bit half.
    SendMessageW(bar, PBM_GETRANGE, 0, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iLow, -1000);
    EXPECT_EQ(range.iHigh, 100000);
}

// The program's own range, position and page calls stay silent, while each key press sends a
// scroll message to the parent.
TEST_F(ControlTest, TrackBarTellsItsParentOfUserMovesOnly)
{
    HWND track = Make(TRACKBAR_CLASSW, TBS_HORZ, 20);
    SendMessageW(track, TBM_SETRANGE, TRUE, MAKELPARAM(0, 10));
    SendMessageW(track, TBM_SETPOS, TRUE, 20);
    // The range ends at 10, so the 20 asked for above is cut to it.
    EXPECT_EQ(SendMessageW(track, TBM_GETPOS, 0, 0), 10);
    SendMessageW(track, TBM_SETPAGESIZE, 0, 4);
    EXPECT_TRUE(m_notes.empty());

    struct Move {
        // The moves form a chain from 10: left gives 9, a page of 4 gives 5, right gives 6. Page
        // up at 0 moves nothing yet is still reported.
        WPARAM key;
        WORD code;
        int pos;
    } moves[] = {
        { VK_LEFT, TB_LINEUP, 9 },
        { VK_PRIOR, TB_PAGEUP, 5 },
        { VK_RIGHT, TB_LINEDOWN, 6 },
        { VK_HOME, TB_TOP, 0 },
        { VK_PRIOR, TB_PAGEUP, 0 },
        { VK_END, TB_BOTTOM, 10 },
    };
    for (const Move& m : moves) {
        SendMessageW(track, WM_KEYDOWN, m.key, 0);
        EXPECT_EQ(SendMessageW(track, TBM_GETPOS, 0, 0), m.pos) << m.key;
        // Each key gives its own code followed by TB_ENDTRACK. The high word is 0 for both,
        // because only the thumb codes carry a position.
        const std::vector<CNote> expected { { WM_HSCROLL, 0, m.code }, { WM_HSCROLL, 0, TB_ENDTRACK } };
        EXPECT_EQ(std::exchange(m_notes, {}), expected) << m.key;
    }
    HWND vertical = Make(TRACKBAR_CLASSW, TBS_VERT, 21);
    // No range is set on this one: the 140 asked for is reported as 100. A vertical bar uses
    // WM_VSCROLL, with the position in the high word of both thumb messages.
    MoveTrackBarThumbAsUser(vertical, 140);
    const std::vector<CNote> expected { { WM_VSCROLL, 100, TB_THUMBTRACK }, { WM_VSCROLL, 100, TB_THUMBPOSITION },
        { WM_VSCROLL, 0, TB_ENDTRACK } };
    EXPECT_EQ(m_notes, expected);
}

// Runs the same calls on a scroll bar control and on the two bars that belong to the parent
// window; all three must clamp alike.
TEST_F(ControlTest, ScrollBarsClampToRangeAndPage)
{
    HWND control = Make(u"ScrollBar", SBS_VERT);
    struct Target {
        HWND hwnd;
        int bar;
    } targets[] = { { control, SB_CTL }, { m_parent, SB_VERT }, { m_parent, SB_HORZ } };
    for (const Target& t : targets) {
        SCROLLINFO info;
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        info.nMin = 0;
        info.nMax = 99;
        info.nPage = 10;
        info.nPos = 95;
        // With a range of 0 to 99 and a page of 10, the last position is 99 - 10 + 1 = 90, so 95
        // is cut to it.
        EXPECT_EQ(SetScrollInfo(t.hwnd, t.bar, &info, TRUE), 90) << t.bar; // max - page + 1
        // The answer is the old position, 90; the new one, -4, is raised to the minimum, as the
        // next line shows.
        EXPECT_EQ(SetScrollPos(t.hwnd, t.bar, -4, TRUE), 90) << t.bar;
        EXPECT_EQ(GetScrollPos(t.hwnd, t.bar), 0) << t.bar;
        // The mask limits the call to the page size, so the range and position still in the
        // structure are ignored.
        info.fMask = SIF_PAGE;
        info.nPage = 500; // no more than the range holds
        SetScrollInfo(t.hwnd, t.bar, &info, FALSE);
        SCROLLINFO got;
        got.fMask = SIF_ALL;
        EXPECT_TRUE(GetScrollInfo(t.hwnd, t.bar, &got));
        EXPECT_EQ(got.nPage, 100u) << t.bar;
        EXPECT_TRUE(SetScrollRange(t.hwnd, t.bar, 10, 20, FALSE));
        int low = 0;
        int high = 0;
        EXPECT_TRUE(GetScrollRange(t.hwnd, t.bar, &low, &high));
        EXPECT_EQ(low, 10);
        EXPECT_EQ(high, 20);
        // The position was 0, below the new minimum of 10, and the range change alone pulled it
        // up.
        EXPECT_EQ(GetScrollPos(t.hwnd, t.bar), 10) << t.bar;
    }
    // The window's two bars are apart.
    SetScrollRange(m_parent, SB_HORZ, 0, 1000, FALSE);
    SetScrollPos(m_parent, SB_HORZ, 500, FALSE);
    // The vertical bar still has the 10 the loop left it with, although the horizontal one has
    // moved on.
    EXPECT_EQ(GetScrollPos(m_parent, SB_VERT), 10);
    EXPECT_EQ(GetScrollPos(m_parent, SB_HORZ), 500);
}
