// The Add Sequence dialog, headless: the name order and the length as
// tables on contents parsed from the editor's record texts, then the
// dialog run modally, filled with contents and driven through SendInput
// (header clicks, check boxes, OK and Cancel).

#include "discwright/common/DiscwrightResources.h"
#include "discwright/app/sequence/CDvdDlgSelectSequence.h"
#include "discwright/app/sequence/tests/SequenceDialogScript.h"
#include "discwright/engine/tests/HostTestEnvironment.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/WindowPixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string Utf8(const CString& text)
{
    std::string out;
    text.ToUtf8(out);
    return out;
}

// A content as the editor hands it over: 25 frames a second.
std::unique_ptr<CHostContent> Content(const char16_t* name, int frames, int in, int out, const char16_t* attribute = u"Sequence")
{
    // The name passes through EscapeRecordText because it sits between quotes. The attribute is
    // inserted as it stands, so keep test values plain.
    CString record = u"Dummy: ContentName=\"" + EscapeRecordText(name) + u"\" fps=25";
    CString numbers;
    numbers.Format(u" frame=%d inframe=%d outframe=%d", frames, in, out);
    record += numbers;
    // A null attribute leaves the field out of the record altogether, unlike an empty one.
    if (attribute != nullptr)
        record += CString(u" Attr=\"") + attribute + u"\"";
    return std::make_unique<CHostContent>(record);
}

class SelectSequenceTest : public ::testing::Test {
protected:
    // The dialog template and its texts are loaded by resource ID, so registration has to come
    // first. A fatal failure here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(RegisterDiscwrightResources()); }

    CHostTestEnvironment m_environment;
};

TEST_F(SelectSequenceTest, NamesCompareByTheirTrailingNumbersWhenTheRestIsTheSame)
{
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int order; // -1: a first
    };
    // The rows cover each way out of CompareSequenceNames: different prefixes, digit runs of
    // different length, and runs of equal length. The katakana row shows that a non-ASCII prefix
    // still lets 2 come before 10.
    const Case cases[] {
        { u"Seq 9", u"Seq 10", -1 },
        { u"Seq 10", u"Seq 9", 1 },
        { u"Seq 10", u"Seq 10", 0 },
        { u"Seq 12", u"Seq 21", -1 },     // equal lengths: character by character
        { u"Seq 07", u"Seq 10", -1 },
        { u"Seq 010", u"Seq 9", 1 },      // the longer run is the greater number
        { u"Seq", u"Seq 1", -1 },         // prefixes differ: code units
        { u"Seq 2", u"Sequence 1", -1 },  // ' ' before 'u'
        { u"seq 1", u"Seq 2", 1 },        // case counts: 's' after 'S'
        { u"Take 9", u"Seq 10", 1 },
        { u"B", u"A", 1 },
        { u"", u"A", -1 },
        { u"\u30B7\u30FC\u30F3 2", u"\u30B7\u30FC\u30F3 10", -1 },
    };
    for (const Case& c : cases) {
        // The frame numbers are fillers; only the parsed names matter here.
        const auto a = Content(c.a, 10, 0, 9);
        const auto b = Content(c.b, 10, 0, 9);
        const int order = CompareSequenceNames(a->m_info.m_strContentName, b->m_info.m_strContentName);
        // Reduced to its sign, since callers are promised only negative, 0 or positive.
        EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, c.order) << Utf8(CString(c.a)) << " / " << Utf8(CString(c.b));
    }
}

TEST_F(SelectSequenceTest, TheLengthIsTheUsedPartOrElseTheWholeContent)
{
    struct Case {
        int frames, in, out;
        LONGLONG length;
        const char* shown;
    };
    // At 25 frames a second, 2250 frames are 90 seconds and 5000 are 200 seconds, or 3:20. The
    // long row has 901525 frames, which are 36061 seconds, or 10:01:01; its product with the frame
    // duration needs more than 32 bits. The row of 24 frames is 0.96 seconds, which is cut to 0.
    const Case cases[] {
        { 5000, 0, 2249, 2250, " 0:01:30" },
        { 5000, 100, 2349, 2250, " 0:01:30" },
        { 5000, 100, 100, 5000, " 0:03:20" },   // out-point at the in-point: the whole count
        { 5000, 300, 200, 5000, " 0:03:20" },   // before it: the same
        { 90000 * 10 + 25 * 61, 0, 0, 90000 * 10 + 25 * 61, "10:01:01" },
        { 24, 0, 0, 24, " 0:00:00" },           // less than a second shows none
    };
    for (const Case& c : cases) {
        const auto content = Content(u"Seq", c.frames, c.in, c.out);
        EXPECT_EQ(SequenceLengthFrames(content->m_info), c.length) << c.frames << " " << c.in << " " << c.out;
        EXPECT_EQ(Utf8(FormatSequenceLength(content->m_info)), c.shown) << c.frames << " " << c.in << " " << c.out;
    }
}

// Runs the real dialog modally over four contents. A test passes Run a script that receives the
// dialog's window, stores it in m_dialog for the helpers, works the controls through the input
// queue, and finally clicks a button to end the dialog.
class SelectSequenceDialogTest : public SelectSequenceTest {
protected:
    void SetUp() override
    {
        SelectSequenceTest::SetUp();
        // Names out of order; lengths 30 s, 90 s, 10 s, 60 s; two in the project.
        m_contents.push_back(Content(u"Seq 10", 5000, 0, 749));
        // 2250 frames, the longest of the four, so it comes last in an ascending length sort.
        m_contents.push_back(Content(u"Seq 9", 5000, 0, 2249, u"Bin"));
        // Both points are 0, so the length falls back to all 250 frames, 10 seconds. The attribute
        // is one the dialog has no text for, which gives an empty cell.
        m_contents.push_back(Content(u"Seq 2", 250, 0, 0, u"Other"));
        // 1000 to 2499 inclusive is 1500 frames, 60 seconds.
        m_contents.push_back(Content(u"Intro", 5000, 1000, 2499));
        // Plain assignment also clears the chosen bit, so no row opens ticked.
        m_contents[1]->m_info.m_dwSelection = HOST_SELECTION_IN_PROJECT;
        m_contents[3]->m_info.m_dwSelection = HOST_SELECTION_IN_PROJECT;
    }

    INT_PTR Run(std::function<void(HWND)> script)
    {
        CDvdDlgSelectSequence dialog;
        // The dialog gets borrowed pointers. m_contents keeps ownership and must not drop an
        // element while the dialog runs; the flags can then be read from it afterwards.
        for (const auto& content : m_contents)
            dialog.m_listItems.push_back(content.get());
        return sequence_test::RunModal(dialog, std::move(script));
    }

    void Pump()
    {
        MSG msg;
        // Empties the queue without waiting, so that the effects of an input are in place before
        // the script reads the controls.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // IsDialogMessageW gets the first chance, as in a dialog's own loop; what it handles
            // must not be dispatched a second time.
            if (m_dialog == nullptr || !IsDialogMessageW(m_dialog, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
    }
    void ClickAt(POINT screen)
    {
        // The button events below carry no position, so they land wherever the cursor is. The move
        // is pumped through before the press.
        SetCursorPos(screen.x, screen.y);
        Pump();
        for (const DWORD flags : { MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP }) {
            INPUT in;
            in.type = INPUT_MOUSE;
            in.mi.dwFlags = flags;
            // Each event is stamped one second after the last, so two presses are two seconds
            // apart however fast the test runs. Clicking one box twice thus counts as two single
            // clicks.
            in.mi.time = (m_time += 1000); // never a double click
            SendInput(1, &in, sizeof(INPUT));
            Pump();
        }
    }
    HWND List() const { return GetDlgItem(m_dialog, IDC_SELECT_SEQUENCE_LIST); }
    HWND Header() const { return reinterpret_cast<HWND>(SendMessageW(List(), LVM_GETHEADER, 0, 0)); }
    void ClickHeader(int column)
    {
        RECT r {};
        // The rectangle is in the header's own client coordinates, hence the conversion through
        // the header window and not the list or the dialog.
        SendMessageW(Header(), HDM_GETITEMRECT, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&r));
        POINT centre { (r.left + r.right) / 2, (r.top + r.bottom) / 2 };
        ClientToScreen(Header(), &centre);
        ClickAt(centre);
    }
    void ClickBox(int row)
    {
        RECT r {};
        // LVM_GETITEMRECT reads the wanted part of the row from the left member and then
        // overwrites the rectangle with the answer.
        r.left = LVIR_BOUNDS;
        SendMessageW(List(), LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
        // The check box sits at the left end of the row, so the click goes 9 pixels in from there
        // at mid-height.
        POINT box { r.left + 9, (r.top + r.bottom) / 2 };
        ClientToScreen(List(), &box);
        ClickAt(box);
    }
    void ClickButton(int id)
    {
        RECT r {};
        // Already in screen coordinates, so it needs no conversion.
        GetWindowRect(GetDlgItem(m_dialog, id), &r);
        ClickAt(POINT { (r.left + r.right) / 2, (r.top + r.bottom) / 2 });
    }
    std::string Cell(int row, int column) const
    {
        // Room for 63 characters and the terminator; a longer cell text would come back cut off.
        char16_t text[64] {};
        LVITEMW item;
        // The row travels in the message's wParam; only the column is taken from the item.
        item.iSubItem = column;
        item.pszText = text;
        item.cchTextMax = 64;
        SendMessageW(List(), LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        return Utf8(CString(text));
    }
    int Rows() const { return static_cast<int>(SendMessageW(List(), LVM_GETITEMCOUNT, 0, 0)); }
    std::vector<std::string> Column(int column) const
    {
        std::vector<std::string> cells;
        for (int row = 0; row < Rows(); ++row)
            cells.push_back(Cell(row, column));
        return cells;
    }
    std::vector<BOOL> Checks() const
    {
        std::vector<BOOL> checks;
        for (int row = 0; row < Rows(); ++row)
            checks.push_back(ListView_GetCheckState(List(), static_cast<UINT>(row)));
        return checks;
    }
    // The sort arrows of the header: "" for none, "up" or "down".
    std::vector<std::string> Arrows() const
    {
        std::vector<std::string> arrows;
        for (int column = 0; column < SEQUENCE_COLUMN_COUNT; ++column) {
            HDITEMW item;
            // Asks for the format alone, so no text buffer is needed.
            item.mask = HDI_FORMAT;
            SendMessageW(Header(), HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
            arrows.push_back((item.fmt & HDF_SORTUP) ? "up" : (item.fmt & HDF_SORTDOWN) ? "down" : "");
        }
        return arrows;
    }

    std::vector<std::unique_ptr<CHostContent>> m_contents;
    // Null until the script sets it. The helpers look up their controls through it, so that
    // assignment is the first line of every script.
    HWND m_dialog { nullptr };
    // Carried on from click to click so that the time stamps keep rising within a test.
    DWORD m_time { 0 };
};

using Texts = std::vector<std::string>;

TEST_F(SelectSequenceDialogTest, OpensSortedByStatusWithTheUpArrowOnStatus)
{
    CWinApp app(u"SelectSequenceTest");
    CWnd main;
    ASSERT_TRUE(main.CreateEx(0, nullptr, u"Main", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr));
    // The dialog is constructed without a parent, so the application's main window is what should
    // become its owner.
    app.m_pMainWnd = &main;
    bool mainDisabled = false;
    HWND owner = nullptr;
    const INT_PTR result = Run([&](HWND dialog) {
        m_dialog = dialog;
        // Sampled inside the script because the owner is enabled again once the dialog has closed;
        // both states are checked after Run.
        mainDisabled = !IsWindowEnabled(main);
        owner = GetWindow(dialog, GW_OWNER);
        // Centred on its owner, as dialogs open.
        RECT mine {}, theirs {};
        GetWindowRect(dialog, &mine);
        GetWindowRect(main, &theirs);
        EXPECT_NEAR((mine.left + mine.right) / 2, (theirs.left + theirs.right) / 2, 1);
        EXPECT_NEAR((mine.top + mine.bottom) / 2, (theirs.top + theirs.bottom) / 2, 1);
        // Not yet used first; the names of each group in the name order.
        const Texts status = Column(SEQUENCE_COLUMN_STATUS);
        EXPECT_EQ(status, (Texts { "", "", "Regist", "Regist" }));
        const Texts names = Column(SEQUENCE_COLUMN_NAME);
        // Only the two contents outside the project are compared by name; the order of the two
        // project rows is left open.
        EXPECT_EQ(Texts(names.begin(), names.begin() + 2), (Texts { "Seq 2", "Seq 10" }));
        EXPECT_EQ(Arrows(), (Texts { "", "up", "", "" }));
        for (int column = 0; column < SEQUENCE_COLUMN_COUNT; ++column) {
            char16_t text[32] {};
            HDITEMW item;
            item.mask = HDI_TEXT | HDI_WIDTH;
            item.pszText = text;
            item.cchTextMax = 32;
            SendMessageW(Header(), HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
            EXPECT_EQ(Utf8(CString(text)), (Texts { "Name", "Status", "Attribute", "Length" })[static_cast<size_t>(column)]);
            EXPECT_EQ(item.cxy, (std::vector<int> { 120, 60, 80, 60 })[static_cast<size_t>(column)]);
        }
        // The sum of check boxes (0x4), full-row select (0x20) and one-click activation (0x40).
        EXPECT_EQ(SendMessageW(List(), LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), 0x64);
        // The cells of "Seq 9": a bin clip in the project, 90 seconds.
        int row = 0;
        // Searches for the row, since its place among the project rows is not fixed. The bound
        // ends the loop if the name is missing, and the assertion then reports it.
        while (row < Rows() && Cell(row, 0) != "Seq 9")
            ++row;
        ASSERT_LT(row, Rows());
        EXPECT_EQ(Cell(row, SEQUENCE_COLUMN_STATUS), "Regist");
        EXPECT_EQ(Cell(row, SEQUENCE_COLUMN_ATTRIBUTE), "Bin");
        EXPECT_EQ(Cell(row, SEQUENCE_COLUMN_LENGTH), " 0:01:30");
        EXPECT_EQ(Cell(0, SEQUENCE_COLUMN_ATTRIBUTE), "") << "Seq 2's attribute is neither";
        EXPECT_EQ(Cell(1, SEQUENCE_COLUMN_ATTRIBUTE), "Timeline");
        EXPECT_EQ(Cell(0, SEQUENCE_COLUMN_LENGTH), " 0:00:10") << "the whole count: the out-point is the in-point";
        EXPECT_EQ(Checks(), (std::vector<BOOL> { FALSE, FALSE, FALSE, FALSE }));
        ClickButton(IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(mainDisabled);
    EXPECT_EQ(owner, main.m_hWnd);
    EXPECT_TRUE(IsWindowEnabled(main));
    // Cleared before the window goes, so that the application does not keep a pointer to a
    // destroyed main window.
    app.m_pMainWnd = nullptr;
    main.DestroyWindow();
}

TEST_F(SelectSequenceDialogTest, LengthSortsUpThenDownAndAttributeOnlyMovesTheArrow)
{
    const INT_PTR result = Run([&](HWND dialog) {
        m_dialog = dialog;
        // Length has not been sorted yet, so its remembered direction is still 0 and the first
        // click sorts upwards.
        ClickHeader(SEQUENCE_COLUMN_LENGTH);
        EXPECT_EQ(Column(SEQUENCE_COLUMN_LENGTH), (Texts { " 0:00:10", " 0:00:30", " 0:01:00", " 0:01:30" }));
        EXPECT_EQ(Arrows(), (Texts { "", "", "", "up" }));
        ClickHeader(SEQUENCE_COLUMN_LENGTH);
        EXPECT_EQ(Column(SEQUENCE_COLUMN_LENGTH), (Texts { " 0:01:30", " 0:01:00", " 0:00:30", " 0:00:10" }));
        EXPECT_EQ(Arrows(), (Texts { "", "", "", "down" }));
        // Taken after the descending length sort; clicks on Attribute must leave this order alone
        // while the arrow moves and turns.
        const Texts before = Column(SEQUENCE_COLUMN_NAME);
        ClickHeader(SEQUENCE_COLUMN_ATTRIBUTE);
        EXPECT_EQ(Column(SEQUENCE_COLUMN_NAME), before);
        EXPECT_EQ(Arrows(), (Texts { "", "", "up", "" })) << "a new column takes its own last direction";
        ClickHeader(SEQUENCE_COLUMN_ATTRIBUTE);
        EXPECT_EQ(Column(SEQUENCE_COLUMN_NAME), before);
        EXPECT_EQ(Arrows(), (Texts { "", "", "down", "" }));
        // Length again comes back descending, its last direction.
        ClickHeader(SEQUENCE_COLUMN_NAME);
        // Name still remembers ascending. Both runs of "Seq 9" and "Seq 10" follow the same
        // prefix, so 9 precedes 10.
        EXPECT_EQ(Column(SEQUENCE_COLUMN_NAME), (Texts { "Intro", "Seq 2", "Seq 9", "Seq 10" }));
        ClickHeader(SEQUENCE_COLUMN_LENGTH);
        // The second click on Length stored direction 1 for that column. The clicks on Attribute
        // and Name in between changed only their own entries.
        EXPECT_EQ(Arrows(), (Texts { "", "", "", "down" }));
        EXPECT_EQ(Column(SEQUENCE_COLUMN_LENGTH), (Texts { " 0:01:30", " 0:01:00", " 0:00:30", " 0:00:10" }));
        ClickButton(IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(SelectSequenceDialogTest, CheckMarksSurviveAHeaderClickAndOkReturnsThem)
{
    const INT_PTR result = Run([&](HWND dialog) {
        m_dialog = dialog;
        ClickBox(0); // Seq 2
        ClickBox(2); // Intro or Seq 9, in the project
        // The name pass gives Intro, Seq 2, Seq 9, Seq 10. The status pass swaps Seq 2 with Intro,
        // then Seq 10 with Intro, leaving Seq 2, Seq 10, Seq 9, Intro. Recording the name keeps
        // the test independent of how such ties fall.
        const std::string third = Cell(2, SEQUENCE_COLUMN_NAME);
        EXPECT_EQ(Checks(), (std::vector<BOOL> { TRUE, FALSE, TRUE, FALSE }));
        // The header click deletes and refills the rows, so the ticks can reappear only if they
        // were copied to the contents first and moved with them.
        ClickHeader(SEQUENCE_COLUMN_NAME);
        ASSERT_EQ(Column(SEQUENCE_COLUMN_NAME), (Texts { "Intro", "Seq 2", "Seq 9", "Seq 10" }));
        const std::vector<BOOL> checks = Checks();
        EXPECT_EQ(checks[1], TRUE) << "Seq 2";
        // After the name sort, Intro stands in row 0 and Seq 9 in row 2.
        EXPECT_EQ(checks[third == "Intro" ? 0 : 2], TRUE) << third;
        EXPECT_EQ(checks[3], FALSE);
        // A mark given and taken back before OK.
        ClickBox(3);
        // The second click takes the tick on Seq 10 back, so OK must store it as not chosen.
        ClickBox(3);
        ClickButton(IDOK);
    });
    EXPECT_EQ(result, IDOK);
    // Looks contents up by name in m_contents, whose order the dialog's sorting does not touch. A
    // missing name is reported as a failure and counts as not chosen.
    auto chosen = [&](const char16_t* name) {
        for (const auto& content : m_contents)
            if (content->m_info.m_strContentName == CString(name))
                return (content->m_info.m_dwSelection & HOST_SELECTION_CHOSEN) != 0;
        ADD_FAILURE() << "no content";
        return false;
    };
    EXPECT_TRUE(chosen(u"Seq 2"));
    EXPECT_FALSE(chosen(u"Seq 10"));
    // Exactly one of the two project contents was ticked, whichever stood in row 2.
    EXPECT_NE(chosen(u"Intro"), chosen(u"Seq 9"));
    // Bit 0 is the caller's and stays.
    EXPECT_EQ(m_contents[1]->m_info.m_dwSelection & HOST_SELECTION_IN_PROJECT, HOST_SELECTION_IN_PROJECT);
    EXPECT_EQ(m_contents[0]->m_info.m_dwSelection & HOST_SELECTION_IN_PROJECT, 0u);
}

TEST_F(SelectSequenceDialogTest, CancelLeavesTheFlagsAsTheyWere)
{
    m_contents[2]->m_info.m_dwSelection |= HOST_SELECTION_CHOSEN; // a mark from before shows
    // Copied after the mark above is set, so the comparison at the end includes it.
    std::vector<DWORD> before;
    for (const auto& content : m_contents)
        before.push_back(content->m_info.m_dwSelection);
    const INT_PTR result = Run([&](HWND dialog) {
        m_dialog = dialog;
        EXPECT_EQ(Cell(0, SEQUENCE_COLUMN_NAME), "Seq 2");
        EXPECT_EQ(Checks()[0], TRUE);
        // Removes the existing tick, and the next click adds a new one, so Cancel is tested
        // against both kinds of change.
        ClickBox(0);
        ClickBox(1);
        ClickButton(IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    for (size_t i = 0; i < m_contents.size(); ++i)
        EXPECT_EQ(m_contents[i]->m_info.m_dwSelection, before[i]) << i;
}

TEST_F(SelectSequenceDialogTest, AnEmptyListReturnsWithNothingChecked)
{
    m_contents.clear();
    const INT_PTR result = Run([&](HWND dialog) {
        m_dialog = dialog;
        EXPECT_EQ(Rows(), 0);
        // Sort updates the column and direction even without items, so the header is still built
        // with its arrow.
        EXPECT_EQ(Arrows(), (Texts { "", "up", "", "" }));
        ClickHeader(SEQUENCE_COLUMN_LENGTH);
        EXPECT_EQ(Rows(), 0);
        ClickButton(IDOK);
    });
    EXPECT_EQ(result, IDOK);
}

TEST_F(SelectSequenceDialogTest, ResizingMovesTheButtonsAndStopsAtTheMinimum)
{
    const INT_PTR result = Run([&](HWND dialog) {
        m_dialog = dialog;
        RECT window {}, list {}, ok {};
        GetWindowRect(dialog, &window);
        GetWindowRect(List(), &list);
        GetWindowRect(GetDlgItem(dialog, IDOK), &ok);
        // The window's origin stays put, so any shift of an edge comes from the layout alone. The
        // size is that of the whole window, frame included.
        SetWindowPos(dialog, nullptr, 0, 0, window.right - window.left + 100, window.bottom - window.top + 40,
            SWP_NOMOVE | SWP_NOZORDER);
        Pump();
        RECT list2 {}, ok2 {};
        GetWindowRect(List(), &list2);
        GetWindowRect(GetDlgItem(dialog, IDOK), &ok2);
        EXPECT_EQ(list2.right - list.right, 100);
        EXPECT_EQ(list2.bottom - list.bottom, 40);
        EXPECT_EQ(ok2.left - ok.left, 50) << "half the widening";
        EXPECT_EQ(ok2.top - ok.top, 40);
        // The button moves without stretching, because its left and right edges shift by the same
        // half.
        EXPECT_EQ(ok2.right - ok2.left, ok.right - ok.left);
        MINMAXINFO info {};
        // Asks for the limits directly instead of dragging the window below them.
        SendMessageW(dialog, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        EXPECT_EQ(info.ptMinTrackSize.x, 250);
        EXPECT_EQ(info.ptMinTrackSize.y, 250);
        // The client area answers as the caption.
        POINT free { (ok.right + list.left) / 2, list2.bottom + 3 };
        // The point lies 3 pixels beneath the resized list. WM_NCHITTEST takes screen coordinates,
        // which GetWindowRect has supplied.
        EXPECT_EQ(SendMessageW(dialog, WM_NCHITTEST, 0, MAKELPARAM(free.x, free.y)), HTCAPTION);
        ClickButton(IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
}

} // namespace

// A Japanese timeline name from the editor draws with ink in the dialog's
// font, about as wide as it is in a Japanese face.
TEST_F(SelectSequenceDialogTest, AJapaneseNameDrawsAsWideAsInAJapaneseFace)
{
    const std::u16string scene = u"\u30B7\u30FC\u30F3 2";
    m_contents.clear();
    m_contents.push_back(Content(scene.c_str(), 250, 0, 249));
    long ink = 0, expected = 0;
    Run([&](HWND dialog) {
        m_dialog = dialog;
        RECT label {};
        label.left = LVIR_LABEL;
        SendMessageW(List(), LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&label));
        // Captures the client area alone, so the label's client coordinates index the pixels
        // directly.
        const CWindowPixels pixels(List(), PW_CLIENTONLY);
        // Inside the row, clear of a focus frame round it: the commonest
        // colour is the ground, the rest is ink.
        const RECT inside { label.left + 2, label.top + 2, label.right - 2, label.bottom - 2 };
        std::map<COLORREF, int> counts;
        for (long y = inside.top; y < inside.bottom; ++y)
            for (long x = inside.left; x < inside.right; ++x)
                ++counts[pixels.At(x, y)];
        const COLORREF ground = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first;
        // The bounds start crossed over so that the first ink pixel sets both. Without any ink the
        // width comes out negative and the lower limit below fails.
        long left = inside.right, right = inside.left;
        for (long y = inside.top; y < inside.bottom; ++y)
            for (long x = inside.left; x < inside.right; ++x)
                if (pixels.At(x, y) != ground) {
                    left = std::min(left, x);
                    // One past the pixel, so that right - left is a width.
                    right = std::max(right, x + 1);
                }
        ink = right - left;
        // The same text in the Japanese face at the list's em.
        LOGFONTW font {};
        // Starting from the list's own font keeps its height and weight; only the face name is
        // replaced.
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(List(), WM_GETFONT, 0, 0)), sizeof font, &font);
        // Nine characters and the terminator, so nothing of the old face name is read after it.
        std::copy_n(u"MS Gothic", 10, font.lfFaceName);
        const HFONT japanese = CreateFontIndirectW(&font);
        const HDC dc = CreateCompatibleDC(nullptr);
        const HGDIOBJ old = SelectObject(dc, japanese);
        SIZE size {};
        GetTextExtentPoint32W(dc, scene.c_str(), static_cast<int>(scene.size()), &size);
        expected = size.cx;
        // The font must be out of the device context before it is deleted.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(japanese);
        ClickButton(IDCANCEL);
    });
    // Makes sure there is a real width to compare with, since the limits below scale with it.
    EXPECT_GT(expected, 30);
    // Allows 20 percent either way: an expected 50 accepts 41 to 59. Ink and text extent are not
    // equal even in the same face, because the extent includes the blank margins of the
    // characters.
    EXPECT_GT(ink, expected * 8 / 10);
    EXPECT_LT(ink, expected * 12 / 10);
}
