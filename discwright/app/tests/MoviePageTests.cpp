// The Movie page and its title rows inside the real main dialog: titles
// from movies made by ffmpeg (4:3 and 16:9, MPEG-1 and MPEG-2), keys and
// clicks through SendInput, the file and sequence dialogs answered inside
// their loops, the editor peer for the editor's contents and frames, and
// the rows' drawing read back with PrintWindow.

#include "discwright/app/CDlgDVDMenu.h"
#include "discwright/app/CDlgDVDMenuFile.h"
#include "discwright/app/CDlgDVDMenuFileItem.h"
#include "discwright/common/ColourScheme.h"
#include "discwright/common/KeyHookState.h"
#include "discwright/app/sequence/CDvdDlgSelectSequence.h"
#include "discwright/app/tests/MoviePageMedia.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/HostLink.h"
#include "discwright/menu/CDvdMenuStyleManager.h"
#include "discwright/menu/CUndoHistory.h"
#include "discwright/menu/tests/MenuModelFixture.h"
#include "peers/kavel/EditorPeer.h"
#include "platform/gdi/Bitmaps.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/CFileDialog.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Focus.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ListView.h"
#include "platform/ui/ScrollBar.h"
#include "platform/ui/TrackBar.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/ModalAnswers.h"
#include "platform/ui/tests/UserInput.h"
#include "platform/ui/tests/WindowPixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <filesystem>
#include <memory>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Takes the UTF-8 form through the out parameter, so that a CString can be compared with plain
// literals and a failed check prints readable text.
std::string Narrow(const CString& text)
{
    std::string out;
    text.ToUtf8(out);
    return out;
}

// Tab with Shift held, as typed.
void ShiftTab()
{
    // Shift goes in as an input of its own before and after the Tab, with the same INPUT reused.
    // The second send carries KEYEVENTF_KEYUP; without it Shift would stay down for the keys that
    // follow.
    INPUT shift {};
    shift.type = INPUT_KEYBOARD;
    shift.ki.wVk = VK_SHIFT;
    user::Send(shift);
    user::Key(VK_TAB);
    shift.ki.dwFlags = KEYEVENTF_KEYUP;
    user::Send(shift);
}

// A page of the main dialog that writes down the changes it hears.
class CHearingPage : public CVekGuiDialog, public IDvdMenuChangeTarget {
public:
    // Takes the place of the real style page in the fixture. It needs a dialog template id for its
    // base class, but the tests use it just as a target for change notices.
    CHearingPage()
        : CVekGuiDialog(IDD_DVD_MENU)
    {
    }
    // Notices are kept in the order they arrive. The param is stored as the raw number, so one
    // that was a pointer must not be followed later.
    void OnNotifyChange(int code, LPARAM param) override { heard.emplace_back(code, param); }
    std::vector<std::pair<int, LPARAM>> heard;
};

// The step runs later, inside the dialog's own loop, so the name is captured by value. The text is
// set on the name field directly and not typed, which leaves the focus out of it.
CModalAnswers::Step Type(const CString& name)
{
    return [name](HWND d) { SetWindowTextW(GetDlgItem(d, kFileDialogName), name); };
}
// BM_CLICK is sent, not posted: the step goes on once the button's handler has returned, and the
// button needs no focus.
CModalAnswers::Step Press(int id)
{
    return [id](HWND d) { SendMessageW(GetDlgItem(d, id), BM_CLICK, 0, 0); };
}
// Knows a file dialog by its name field and not by its title.
bool IsFileDialog(HWND window) { return GetDlgItem(window, kFileDialogName) != nullptr; }
// Compares the whole title. The text is read into 64 characters, so a title longer than 63 is cut
// and would not match. The wanted title is copied into the closure, so the caller's pointer need
// not outlive the call.
std::function<bool(HWND)> Titled(const char16_t* title)
{
    const CString wanted(title);
    return [wanted](HWND window) {
        char16_t text[64] {};
        GetWindowTextW(window, text, 64);
        return wanted == CString(text);
    };
}

} // namespace

// Each test gets a new main dialog with a listening style page, while the movies are made once for
// the suite. Posted messages are noted by Pump before they are dispatched, so a test can look at a
// message with TakePosted even after the dialog has acted on it.
class MoviePage : public CMenuModelFixture {
protected:
    static void SetUpTestSuite()
    {
        // The base goes first, because the next line already uses s_environment.
        CMenuModelFixture::SetUpTestSuite();
        const std::filesystem::path folder = s_environment->Folder() / "movies";
        TestMediaOptions wide = NtscDvdMedia();
        wide.frames = 6;
        wide.wide = true;
        s_wide = new std::filesystem::path(MakeTestMedia(folder, "Wide.mpg", wide));
        // The MPEG-1 movie differs in container, picture size and audio from the wide one, which
        // gives the status line test a title without an aspect.
        TestMediaOptions mpeg1;
        mpeg1.container = TestContainer::Mpeg1System;
        mpeg1.width = 352;
        mpeg1.height = 240;
        mpeg1.frames = 6;
        mpeg1.audio = TestAudio::MpegLayer2;
        mpeg1.videoBitrate = "1M";
        s_mpeg1 = new std::filesystem::path(MakeTestMedia(folder, "Small.mpg", mpeg1));
        s_colours = new std::filesystem::path(MakeTwoColourMovie(folder, "Colours.mpg", true));
    }
    static void TearDownTestSuite()
    {
        // This frees the path objects, not the movies on disk. A pointer still null because set-up
        // stopped early is harmless to delete.
        delete s_wide;
        delete s_mpeg1;
        delete s_colours;
        CMenuModelFixture::TearDownTestSuite();
    }

    void SetUp() override
    {
        CMenuModelFixture::SetUp();
        s_environment->UseOwnProfile();
        ASSERT_TRUE(RegisterControlClasses());
        // The style manager is global and outlives a test, so the folder is scanned just when no
        // groups are there yet.
        if (g_DvdMenuStyleManager.m_groups.empty())
            g_DvdMenuStyleManager.ScanStyleFolder(u"" SHIPPED_STYLE_FOLDER);
        // Off, so that a new empty row does not take the focus in tests that place it themselves.
        // The test of that behaviour turns it on again.
        g_bFirstSourceFocus = FALSE;
        // A dialog that went within 300 ms of a model restore left it set.
        g_bHostSyncPending = FALSE;
        m_dialog = std::make_unique<CDlgDVDMenu>();
        ASSERT_TRUE(m_dialog->Create(IDD_DVD_MENU, nullptr));
        ASSERT_FALSE(m_dialog->CanvasFailed());
        ASSERT_NE(m_dialog->GetFilePage(), nullptr);
        s_dialogWindow = m_dialog->GetSafeHwnd();
        // Set before the first Pump below, since Pump notes nothing while this is null.
        s_posted = &m_posted;
        auto style = std::make_unique<CHearingPage>();
        // The raw pointer is taken before the move; from then on the dialog owns the page, and
        // m_style is valid as long as the dialog lives.
        m_style = style.get();
        m_dialog->m_pStylePage = std::move(style);
        Model().SetStyle(Style(u"Ocean_Grid.style"), FALSE);
        Pump();
        CHeadlessMessageBoxes::Take();
    }
    void TearDown() override
    {
        // The order matters: the dialog goes while s_posted still points at a living vector, the
        // Pump clears what it left in the queue, and then the statics are cleared, because
        // m_posted goes with this test. GoogleTest calls TearDown after a failed SetUp too, so
        // m_dialog may be null here.
        m_dialog.reset();
        Pump();
        s_posted = nullptr;
        s_dialogWindow = nullptr;
    }

    // As the program's loop, writing down what is posted to the main
    // dialog on the way.
    static void Pump()
    {
        // Static, so it works through s_posted and s_dialogWindow. It takes what is in the queue
        // and returns when that is empty; it does not wait for messages still to come, as
        // user::PumpUntil does.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Noting a message does not hold it back: it is still dispatched below. The copy is
            // shallow, so whatever lParam points to has to outlive the handling for a test to read
            // it.
            if (s_posted != nullptr && msg.hwnd == s_dialogWindow
                && (msg.message == WM_DVDMENU_ADDSOURCES || msg.message == WM_DVDMENU_SNAPSHOT))
                s_posted->push_back(msg);
            // Gives the windows up the parent chain first say, which is how the dialog gets to see
            // Tab and the wheel. TRUE means the message was used up, so it must not be dispatched
            // as well.
            if (CWnd::WalkPreTranslateTree(nullptr, &msg))
                continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    CDvdMenuModel& Model() { return m_dialog->m_Doc.GetModel(); }
    CDlgDVDMenuFile& Page() { return *m_dialog->GetFilePage(); }
    CDlgDVDMenuFileItem& Row(int index) { return *Page().GetRow(index); }
    HWND Control(int row, int id) { return GetDlgItem(Row(row).GetSafeHwnd(), id); }
    bool Shown(int row, int id) { return IsWindowVisible(Control(row, id)) != FALSE; }

    // A title from the movie, announced as the main dialog announces it.
    void AddTitle(const std::filesystem::path& movie)
    {
        // The announcement carries the count after adding, so the first title is announced with 1.
        // A failed ASSERT here leaves just this helper; the test itself runs on.
        CDvdMenuTitleInfo* title = Model().AddTitle(CDvdMenuModel::CreateSourceModel(WidePath(movie)));
        ASSERT_NE(title, nullptr);
        m_dialog->NotifyChange(DVDMENU_CHANGE_TITLE_ADDED, static_cast<int>(Model().GetTitleCount()),
            static_cast<CWnd*>(nullptr));
    }
    // Each row shows its title, the last none.
    void ExpectRowsShowTheTitles()
    {
        // One row more than titles: three titles need four rows, with indices 0 to 3 and row
        // numbers 1 to 4. Row 4 then has no source and the serial number -1.
        ASSERT_EQ(Page().GetRowCount(), Model().GetTitleCount() + 1);
        for (int i = 0; i < Model().GetTitleCount(); ++i) {
            CPinoDocModel* source = Model().GetTitle(i)->GetSourceModel();
            EXPECT_EQ(Row(i).GetSource(), source) << "row " << i;
            EXPECT_EQ(Row(i).GetSerialNumber(), source->GetDocumentNumber()) << "row " << i;
            EXPECT_EQ(Row(i).GetRowNumber(), i + 1);
        }
        const CDlgDVDMenuFileItem& last = Row(Page().GetRowCount() - 1);
        EXPECT_EQ(last.GetSource(), nullptr);
        EXPECT_EQ(last.GetSerialNumber(), -1);
        EXPECT_EQ(last.GetRowNumber(), Page().GetRowCount());
    }
    // The page sized so that its list area holds `rows` and a half rows.
    void FitRows(int rows)
    {
        // The list cannot be sized by itself, so the page grows or shrinks by the difference
        // between the wanted and the present list height. With rows 100 high, FitRows(4) wants 4 *
        // 100 + 50 + 8 = 458; a list of 300 makes the page 158 taller. The half row counts as
        // visible, so GetVisibleCount then gives 5.
        RECT row {};
        GetWindowRect(Row(0).GetSafeHwnd(), &row);
        const int rowHeight = row.bottom - row.top;
        RECT list {};
        GetWindowRect(GetDlgItem(Page().GetSafeHwnd(), IDC_FILE_LIST), &list);
        RECT page {};
        GetWindowRect(Page().GetSafeHwnd(), &page);
        const int wanted = rows * rowHeight + rowHeight / 2 + 8;
        SetWindowPos(Page().GetSafeHwnd(), nullptr, 0, 0, page.right - page.left,
            page.bottom - page.top + wanted - (list.bottom - list.top), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        Pump();
    }
    SCROLLINFO ScrollState()
    {
        SCROLLINFO info;
        // The size has to be set before the call; GetScrollInfo fills in the rest.
        info.cbSize = sizeof info;
        Page().ScrollBar().GetScrollInfo(&info, SIF_ALL);
        return info;
    }
    // The posted message, taken from the dialog's queue.
    bool TakePosted(UINT message, MSG& msg)
    {
        // The oldest noted message comes first and is erased, so a second call finds the next one.
        // When none was noted, the queue itself is searched, and a message found there is removed
        // without the dialog ever handling it. False therefore means it was neither pumped nor
        // still waiting.
        for (auto it = m_posted.begin(); it != m_posted.end(); ++it)
            if (it->message == message) {
                msg = *it;
                m_posted.erase(it);
                return true;
            }
        return PeekMessageW(&msg, m_dialog->GetSafeHwnd(), message, message, PM_REMOVE) != FALSE;
    }
    void ClickOn(HWND control)
    {
        // A real mouse click at the middle of the control on the screen, so the control has to be
        // in view there. If the click opens a modal dialog, its loop runs inside this Pump, and
        // the CModalAnswers for it must already exist.
        RECT r {};
        GetWindowRect(control, &r);
        user::Click(user::Centre(r));
        Pump();
    }
    // Counts since the list was last cleared; a test that adds titles first clears it, as adding
    // sends notices too.
    int CountHeard(int code) const
    {
        int n = 0;
        for (const auto& [c, p] : m_style->heard)
            n += c == code ? 1 : 0;
        return n;
    }

    inline static std::filesystem::path* s_wide = nullptr;
    inline static std::filesystem::path* s_mpeg1 = nullptr;
    inline static std::filesystem::path* s_colours = nullptr;
    // Null means that Pump notes nothing. It points at the running test's m_posted between SetUp
    // and TearDown.
    inline static std::vector<MSG>* s_posted = nullptr;
    inline static HWND s_dialogWindow = nullptr;
    std::vector<MSG> m_posted;
    std::unique_ptr<CDlgDVDMenu> m_dialog;
    // Not owned: it points into the page held by the dialog's m_pStylePage.
    CHearingPage* m_style { nullptr };
};

TEST_F(MoviePage, RowsFollowTheTitlesBySerialNumber)
{
    // No title: one empty row offering the add buttons only.
    ASSERT_EQ(Page().GetRowCount(), 1);
    EXPECT_TRUE(Shown(0, IDC_FILEITEM_ADD_FILE));
    EXPECT_TRUE(Shown(0, IDC_FILEITEM_ADD_SEQUENCE));
    EXPECT_FALSE(Shown(0, IDC_FILEITEM_SETTING));
    EXPECT_FALSE(Shown(0, IDC_FILEITEM_EDIT));
    // Three different movies, so that a swap shows in the source pointers as well as in the names.
    for (const auto& movie : { *s_movie, *s_wide, *s_mpeg1 })
        AddTitle(movie);
    Pump();
    ExpectRowsShowTheTitles();
    EXPECT_TRUE(Shown(0, IDC_FILEITEM_SETTING));
    EXPECT_FALSE(Shown(0, IDC_FILEITEM_EDIT));
    EXPECT_FALSE(Shown(0, IDC_FILEITEM_ADD_FILE));
    // Up on the first title, Down on the last: disabled, and ignored.
    EXPECT_FALSE(IsWindowEnabled(Control(0, IDC_FILEITEM_UP)));
    EXPECT_TRUE(IsWindowEnabled(Control(0, IDC_FILEITEM_DOWN)));
    EXPECT_FALSE(IsWindowEnabled(Control(2, IDC_FILEITEM_DOWN)));
    // Starts the history afresh after the titles were added. The single move further down then
    // brings the count to 2, and its entry is at index 1.
    m_dialog->ResetUndoHistory();
    CPinoDocModel* first = Model().GetTitle(0)->GetSourceModel();
    CPinoDocModel* third = Model().GetTitle(2)->GetSourceModel();
    // The row numbers sent here count from one: Up on row 1 and Down on row 3, the last title,
    // although the empty row 4 still lies below it. Both are sent, so they are done before the
    // checks.
    SendMessageW(*m_dialog, WM_DVDMENU_FILEITEMCMD, FILEITEM_CMD_UP, 1);
    SendMessageW(*m_dialog, WM_DVDMENU_FILEITEMCMD, FILEITEM_CMD_DOWN, 3);
    MSG msg;
    EXPECT_FALSE(TakePosted(WM_DVDMENU_SNAPSHOT, msg));
    EXPECT_EQ(Model().GetTitle(0)->GetSourceModel(), first);
    EXPECT_EQ(Model().GetTitle(2)->GetSourceModel(), third);

    // Down on row 1 through its button: the row goes along with its title.
    CDlgDVDMenuFileItem* firstRow = &Row(0);
    ClickOn(Control(0, IDC_FILEITEM_DOWN));
    EXPECT_EQ(Model().GetTitle(1)->GetSourceModel(), first);
    // The same row object has moved to index 1. Rewriting the contents of two rows that stay in
    // place would pass the row check but fail here.
    EXPECT_EQ(&Row(1), firstRow);
    ExpectRowsShowTheTitles();
    ASSERT_EQ(m_dialog->m_Doc.GetUndoHistory().GetCount(), 2);
    EXPECT_EQ(m_dialog->m_Doc.GetUndoHistory().GetAction(1), UNDO_TITLES_CHANGED);

    // Undo and redo restore the model; the rows follow.
    SendMessageW(*m_dialog, WM_DVDMENU_UNDO, 0, 0);
    Pump();
    // After an undo the title is recognised by its name, and the rows are checked against the
    // sources the model holds now, not against the pointers taken before.
    EXPECT_EQ(Model().GetTitle(0)->GetDisplayName(), CString(u"Holiday"));
    ExpectRowsShowTheTitles();
    SendMessageW(*m_dialog, WM_DVDMENU_REDO, 0, 0);
    Pump();
    EXPECT_EQ(Model().GetTitle(1)->GetDisplayName(), CString(u"Holiday"));
    ExpectRowsShowTheTitles();

    // A project of two titles opened in place of the three.
    const std::filesystem::path project = s_environment->Folder() / "two.qmp";
    {
        // The project is written by a model and document of its own, and both are gone at the end
        // of this block before the dialog opens the file.
        CDocumentDouble document;
        CDvdMenuModel model(&document);
        model.SetStyle(Style(u"Ocean_Grid.style"), FALSE);
        AddTitles(model, 2);
        model.SaveProject(WidePath(project));
    }
    m_dialog->OpenProject(WidePath(project));
    Pump();
    ASSERT_EQ(Model().GetTitleCount(), 2);
    ExpectRowsShowTheTitles();
}

TEST_F(MoviePage, DeleteRenumbersTheRowsAndScrollsUpByOne)
{
    for (int i = 0; i < 3; ++i)
        AddTitle(*s_movie);
    // Three titles make four rows in room for one and a half. With row 1 at the top, deleting the
    // first title makes the old second one the first and moves the top row from 1 to 0.
    FitRows(1);
    Page().ScrollRows(1);
    ASSERT_EQ(Page().GetFirstVisible(), 1);
    m_dialog->ResetUndoHistory();
    CPinoDocModel* second = Model().GetTitle(1)->GetSourceModel();
    Page().OnRowCommand(FILEITEM_CMD_DELETE, 1);
    ASSERT_EQ(Model().GetTitleCount(), 2);
    EXPECT_EQ(Model().GetTitle(0)->GetSourceModel(), second);
    ExpectRowsShowTheTitles();
    EXPECT_EQ(Page().GetFirstVisible(), 0);
    MSG msg;
    // Nothing has pumped since the delete, so this takes the message straight from the queue and
    // the dialog never gets to handle it.
    ASSERT_TRUE(TakePosted(WM_DVDMENU_SNAPSHOT, msg));
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>(UNDO_TITLE_REMOVED));
    // A row number beyond the rows does nothing.
    Page().OnRowCommand(FILEITEM_CMD_DELETE, 9);
    // Here the row exists, but the command is not carried out: two titles remain.
    Page().OnRowCommand(7, 1);
    EXPECT_EQ(Model().GetTitleCount(), 2);
}

TEST_F(MoviePage, TheScrollBarFollowsTheRowsAndPagesByAThird)
{
    for (int i = 0; i < 7; ++i)
        AddTitle(*s_movie);
    FitRows(4); // five rows visible, the last in part
    ASSERT_EQ(Page().GetVisibleCount(), 5);
    // A step far past either end stops at the end, so -1000 means the top wherever the list stood.
    Page().ScrollRows(-1000);
    // Eight rows: the step never falls below four.
    SendMessageW(Page().GetSafeHwnd(), WM_VSCROLL, SB_PAGEDOWN, 0);
    EXPECT_EQ(Page().GetFirstVisible(), 4);
    SendMessageW(Page().GetSafeHwnd(), WM_VSCROLL, SB_PAGEUP, 0);
    EXPECT_EQ(Page().GetFirstVisible(), 0);

    for (int i = 0; i < 13; ++i)
        AddTitle(*s_movie);
    ASSERT_EQ(Page().GetRowCount(), 21);
    FitRows(4);
    ASSERT_EQ(Page().GetVisibleCount(), 5);
    Page().ScrollRows(-1000);
    // The range ends at the row count, 21, with a page of 5. Windows lets the position go up to
    // nMax - nPage + 1 = 21 - 5 + 1 = 17, which is where SB_BOTTOM lands below.
    SCROLLINFO info = ScrollState();
    EXPECT_EQ(info.nMin, 0);
    EXPECT_EQ(info.nMax, 21);
    EXPECT_EQ(info.nPage, 5u);
    EXPECT_EQ(info.nPos, 0);
    EXPECT_TRUE(Page().ScrollBar().IsWindowEnabled());
    SendMessageW(Page().GetSafeHwnd(), WM_VSCROLL, SB_PAGEDOWN, 0);
    // A step of 6 agrees with 20 titles / 3 in whole numbers; 21 rows / 3 would give 7. Seven
    // titles would give 2, which is why the lower limit of four showed above.
    EXPECT_EQ(Page().GetFirstVisible(), 6);
    EXPECT_EQ(ScrollState().nPos, 6);
    SendMessageW(Page().GetSafeHwnd(), WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_EQ(Page().GetFirstVisible(), 17);
    // Only the rows in view show, in order from the top of the list.
    for (int i = 0; i < Page().GetRowCount(); ++i)
        EXPECT_EQ(Row(i).IsWindowVisible() != FALSE, i >= 17 && i <= 21) << i;

    // The wheel's line steps are posted and taken in turn.
    Page().ScrollLines(-1);
    Pump();
    EXPECT_EQ(Page().GetFirstVisible(), 16);
    // Two steps down from 16 would reach 18, but the list stops at 17. Until the Pump the top row
    // stays as it was, because the steps are still in the queue.
    Page().ScrollLines(1);
    Page().ScrollLines(1);
    Pump();
    EXPECT_EQ(Page().GetFirstVisible(), 17);
    // The main dialog's Tab steps go to either end.
    m_dialog->GetFilePage()->OnNotifyChange(DVDMENU_CHANGE_SCROLL_ROWS, -1000);
    EXPECT_EQ(Page().GetFirstVisible(), 0);
    m_dialog->GetFilePage()->OnNotifyChange(DVDMENU_CHANGE_SCROLL_ROWS, 1000);
    EXPECT_EQ(Page().GetFirstVisible(), 17);
}

TEST_F(MoviePage, TabOnDownOfTheLastRowInViewBringsTheNextIntoView)
{
    for (int i = 0; i < 6; ++i)
        AddTitle(*s_movie);
    FitRows(2); // rows 0 and 1 whole, row 2 in part
    ASSERT_EQ(Page().GetVisibleCount(), 3);
    Page().ScrollRows(-1000);
    // Row 1 is the last one wholly in view and Down is where Tab leaves it, so the list has to
    // move on by one for the focus to land on a visible row. The key takes effect in the Pump, not
    // when it is sent.
    SetFocus(Control(1, IDC_FILEITEM_DOWN));
    user::Key(VK_TAB);
    Pump();
    EXPECT_EQ(Page().GetFirstVisible(), 1);
    // Shift+Tab on the slider of the top row brings the row above back.
    SetFocus(Control(1, IDC_FILEITEM_SLIDER));
    ShiftTab();
    Pump();
    EXPECT_EQ(Page().GetFirstVisible(), 0);
}

TEST_F(MoviePage, TheMainDialogsWheelAndTabStepsScrollTheRows)
{
    for (int i = 0; i < 7; ++i)
        AddTitle(*s_movie);
    FitRows(4);
    ASSERT_EQ(Page().GetVisibleCount(), 5);
    Page().ScrollRows(-1000);
    // mouseData is unsigned, so a turn of -120 goes in as its two's complement, 0xFFFFFF88, which
    // Windows reads back as negative. The lambda pumps, so the scrolling is over when it returns.
    const auto wheel = [](int delta) {
        INPUT in {};
        in.type = INPUT_MOUSE;
        in.mi.dwFlags = MOUSEEVENTF_WHEEL;
        in.mi.mouseData = static_cast<DWORD>(delta);
        user::Send(in);
        Pump();
    };
    // One row a notch, down for a turn towards the user.
    SetFocus(Control(0, IDC_FILEITEM_DOWN));
    wheel(-WHEEL_DELTA);
    EXPECT_EQ(Page().GetFirstVisible(), 1);
    wheel(WHEEL_DELTA);
    EXPECT_EQ(Page().GetFirstVisible(), 0);
    // Not while the wheel is meant for a row's slider or the media list.
    SetFocus(Control(0, IDC_FILEITEM_SLIDER));
    wheel(-WHEEL_DELTA);
    EXPECT_EQ(Page().GetFirstVisible(), 0);
    SetFocus(m_dialog->m_media.GetSafeHwnd());
    wheel(-WHEEL_DELTA);
    EXPECT_EQ(Page().GetFirstVisible(), 0);

    // Shift+Tab on Return shows the last rows, Tab on the media list the first.
    SetFocus(m_dialog->m_return.GetSafeHwnd());
    ShiftTab();
    Pump();
    // With 8 rows and 5 visible this is 8 - 5 + 1 = 4, the furthest the list can scroll.
    EXPECT_EQ(Page().GetFirstVisible(), Page().GetRowCount() - Page().GetVisibleCount() + 1);
    SetFocus(m_dialog->m_media.GetSafeHwnd());
    user::Key(VK_TAB);
    Pump();
    EXPECT_EQ(Page().GetFirstVisible(), 0);
}

TEST_F(MoviePage, TheStatusLineSizesAndDuration)
{
    AddTitle(*s_wide);
    CPinoDocModel* source = Model().GetTitle(0)->GetSourceModel();
    CWriteMovieParam& parameters = source->GetWriteMovieParam();
    // The parameters are changed behind the row's back, hence the Refresh before its text is read.
    // A bitrate of 8000000 shows as 8.0Mbps.
    parameters.m_nMode = 1;
    parameters.m_video.bitrate = 8000000;
    Row(0).Refresh();
    const std::string status = Narrow(Row(0).FormatStatus());
    const std::string expected = "Chapter 1    16:9    720x480     8.0Mbps";
    ASSERT_EQ(status.substr(0, expected.size()), expected);
    // What follows the fixed part is the estimate for the whole document, not for this title, so
    // it is compared with the same formatter's result and not with a fixed number.
    EXPECT_EQ(status.substr(expected.size()), Narrow(FormatEstimatedSize(m_dialog->m_Doc.EstimateOutputSize())));
    char16_t shown[256] {};
    GetWindowTextW(Control(0, IDC_FILEITEM_STATUS), shown, 256);
    EXPECT_EQ(Narrow(shown), status);
    GetWindowTextW(Control(0, IDC_FILEITEM_DURATION), shown, 256);
    EXPECT_EQ(Narrow(shown), "0:00:00"); // six frames, without the frames
    GetWindowTextW(Control(0, IDC_FILEITEM_NAME), shown, 256);
    EXPECT_EQ(Narrow(shown), Narrow(WidePath(*s_wide)));
    // The control writes the caption into the buffer given here, so both the pointer and its size
    // must be set before the message is sent.
    TCITEMW tab {};
    tab.mask = TCIF_TEXT;
    tab.pszText = shown;
    tab.cchTextMax = 256;
    SendMessageW(Control(0, IDC_FILEITEM_TABS), TCM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tab));
    EXPECT_EQ(Narrow(shown), "Title 1");

    // MPEG-1 shows no aspect.
    AddTitle(*s_mpeg1);
    const std::string small = Narrow(Row(1).FormatStatus());
    // rfind from position 0 tests the start of the string: the picture size follows the chapter
    // directly, where the wide title has its aspect in between.
    EXPECT_EQ(small.rfind("Chapter 1    352x240    ", 0), 0u) << small;

    // Units are decimal and chosen before rounding: 999999999 bytes are still below the GB limit
    // and round to 1000.0MB, and one byte more gives 1.0GB. Likewise 499999 rounds to 500KB, while
    // 500000 is already 0.5MB. The leading spaces are part of the expected text.
    const struct {
        LONGLONG bytes;
        const char* text;
    } sizes[] = {
        { 999999999, "    1000.0MB" }, { 1000000000, "     1.0GB" }, { 499999, "    500KB" }, { 500000, "     0.5MB" },
        { 0, "     0KB" },
    };
    for (const auto& size : sizes)
        EXPECT_EQ(Narrow(FormatEstimatedSize(size.bytes)), size.text) << size.bytes;
}

TEST_F(MoviePage, TheThumbnailIsTheChosenFrameLetterboxedByTheAspect)
{
    AddTitle(*s_colours);
    Pump();
    CDlgDVDMenuFileItem& row = Row(0);
    ASSERT_NE(row.GetThumbnail(), nullptr);
    EXPECT_EQ(row.GetDisplayedFrame(), 0);
    // A key on the slider decodes the new frame at once.
    SetFocus(Control(0, IDC_FILEITEM_SLIDER));
    user::Key(VK_RIGHT);
    Pump();
    EXPECT_EQ(row.GetDisplayedFrame(), 1);
    ASSERT_NE(row.GetThumbnail(), nullptr);
    BITMAP shape {};
    GetObjectW(row.GetThumbnail(), sizeof shape, &shape);
    // The bitmap keeps the decoded width of 720; the 16:9 shape comes in when the row draws it.
    EXPECT_EQ(shape.bmWidth, 720);

    // 16:9 in the 4:3 box: the width spanned, the skin colour above and
    // below, the frame's two colours at its edges.
    RedrawWindow(row.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    const HWND picture = Control(0, IDC_FILEITEM_PICTURE);
    const CWindowPixels pixels(picture, PW_CLIENTONLY);
    ASSERT_TRUE(pixels.Ok());
    RECT box {};
    GetClientRect(picture, &box);
    // Takes off the one-pixel sunken frame, so that the sizes below are those of the area the
    // picture is fitted into.
    InflateRect(&box, -1, -1);
    const int width = box.right - box.left;
    const int height = box.bottom - box.top;
    ASSERT_GT(height, width * 9 / 16 + 2) << "the box is no 4:3 box";
    // The picture spans the width, and the height left over is split in two. An inner box of 160
    // by 120 would hold a picture 90 high with (120 - 90) / 2 = 15 lines of skin colour above it,
    // so the line before imageTop is still background.
    const int imageTop = box.top + (height - width * 9 / 16) / 2;
    const int middle = (box.top + box.bottom) / 2;
    const COLORREF back = GetSkinColor(15);
    EXPECT_EQ(pixels.At(box.left + width / 2, box.top + 1), back);
    EXPECT_EQ(pixels.At(box.left + width / 2, box.bottom - 2), back);
    EXPECT_EQ(pixels.At(box.left + width / 2, imageTop - 1), back);
    const COLORREF left = pixels.At(box.left, middle);
    const COLORREF right = pixels.At(box.right - 1, middle);
    // Lossy MPEG-2 and the change to YUV and back shift the colours slightly, hence the tolerance
    // of 12. Green is not compared: it is 0x60 on both halves and would not tell them apart.
    EXPECT_NEAR(GetRValue(left), 0xc0, 12);
    EXPECT_NEAR(GetBValue(left), 0x20, 12);
    EXPECT_NEAR(GetRValue(right), 0x20, 12);
    EXPECT_NEAR(GetBValue(right), 0xc0, 12);
    // The sunken frame's shadow at its top left.
    EXPECT_EQ(pixels.At(0, 0), TintColor(0x99A8AC));
}

TEST_F(MoviePage, AddFilePostsTheChosenFilesInOrderAndRemembersTheLast)
{
    const std::filesystem::path folder = s_movie->parent_path();
    // The file remembered last decides the folder the dialog opens in, which the first answer step
    // reads back.
    CAppProfile::Current().WriteProfileString(u"Profiles", u"LastDvdTitleFile", WidePath(*s_wide));
    std::filesystem::path shownFolder;
    {
        // The steps run in this order inside the dialog's loop. Capturing by reference is fine,
        // since ClickOn returns after the dialog has closed. The object must live across the
        // click, hence the block around both.
        const CModalAnswers answers(IsFileDialog,
            { [&](HWND d) {
                 char16_t text[512] {};
                 GetWindowTextW(GetDlgItem(d, kFileDialogFolder), text, 512);
                 shownFolder = Narrow(text);
             },
                Type(u"\"Wide.mpg\" \"Holiday.mpg\" \"Small.mpg\""), Press(IDOK) });
        ClickOn(Control(0, IDC_FILEITEM_ADD_FILE));
    }
    EXPECT_EQ(shownFolder, folder);
    EXPECT_TRUE(g_bHookEnabled);
    MSG msg;
    ASSERT_TRUE(TakePosted(WM_DVDMENU_ADDSOURCES, msg));
    EXPECT_EQ(msg.wParam, 0u);
    // The message carries a pointer to the row class's own list and no ownership, so it can still
    // be read after the dialog has handled the message, and must not be freed.
    const auto* files = reinterpret_cast<const std::vector<CString>*>(msg.lParam);
    ASSERT_EQ(files, &CDlgDVDMenuFileItem::AddedFiles());
    ASSERT_EQ(files->size(), 3u);
    EXPECT_EQ((*files)[0], WidePath(folder / "Wide.mpg"));
    EXPECT_EQ((*files)[1], WidePath(folder / "Holiday.mpg"));
    EXPECT_EQ((*files)[2], WidePath(folder / "Small.mpg"));
    // The last name in the order typed is remembered, not the first one nor the one seeded above.
    EXPECT_EQ(CAppProfile::Current().GetProfileString(u"Profiles", u"LastDvdTitleFile", u""),
        WidePath(folder / "Small.mpg"));
    // The main dialog made them titles; the new empty row's Add File has the focus.
    ASSERT_EQ(Model().GetTitleCount(), 3);
    EXPECT_EQ(Model().GetTitle(2)->GetSourceModel()->GetFirstMovie()->m_strPath, WidePath(folder / "Small.mpg"));
    ASSERT_EQ(Page().GetRowCount(), 4);
    EXPECT_EQ(GetFocus(), Control(3, IDC_FILEITEM_ADD_FILE));
    ASSERT_TRUE(TakePosted(WM_DVDMENU_SNAPSHOT, msg));
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>(UNDO_TITLES_CHANGED));

    // A selection too long for the buffer is refused whole: nothing added.
    CString names;
    // Each quoted name with its space is 14 characters, so 120 of them make 1680.
    for (int i = 0; i < 120; ++i)
        names += u"\"Holiday.mpg\" ";
    CHeadlessMessageBoxes::Take();
    {
        // The Cancel at the end closes the dialog without a selection, so the click can return and
        // the checks see that neither titles nor the remembered file have changed.
        const CModalAnswers answers(IsFileDialog, { Type(names), Press(IDOK), Press(IDCANCEL) });
        ClickOn(Control(3, IDC_FILEITEM_ADD_FILE));
    }
    EXPECT_FALSE(TakePosted(WM_DVDMENU_ADDSOURCES, msg));
    EXPECT_EQ(Model().GetTitleCount(), 3);
    const std::vector<CMessageBoxRecord> boxes = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(Narrow(boxes[0].text).find("too long"), std::string::npos);
    EXPECT_EQ(CAppProfile::Current().GetProfileString(u"Profiles", u"LastDvdTitleFile", u""),
        WidePath(folder / "Small.mpg"));
}

TEST_F(MoviePage, AddSequencePostsTheCheckedContentsNotYetUsed)
{
    // Without the editor nothing happens.
    ClickOn(Control(0, IDC_FILEITEM_ADD_SEQUENCE));
    MSG msg;
    EXPECT_FALSE(TakePosted(WM_DVDMENU_ADDSOURCES, msg));

    CEditorPeer peer;
    ASSERT_TRUE(peer.Start());
    ASSERT_TRUE(peer.WaitReady());
    // The three contents differ in name and ID alone, so the title added from the second record
    // can be told from the others.
    const char* records[] = {
        "Dummy: ContentName=\"Seq 1\" Width=720 Height=480 fps=29.97 frame=300 inframe=0 outframe=299 "
        "ID=\"01000000000000000000000000000000\"",
        "Dummy: ContentName=\"Seq 2\" Width=720 Height=480 fps=29.97 frame=300 inframe=0 outframe=299 "
        "ID=\"02000000000000000000000000000000\"",
        "Dummy: ContentName=\"Seq 3\" Width=720 Height=480 fps=29.97 frame=300 inframe=0 outframe=299 "
        "ID=\"03000000000000000000000000000000\"",
    };
    for (int i = 0; i < 3; ++i)
        peer.Send("content " + std::to_string(i + 1) + " " + records[i]);
    ASSERT_TRUE(peer.Sync());
    // The peer being ready does not yet mean that the program has connected to it; the dialog can
    // list contents just after that.
    ASSERT_TRUE(peer.WaitLine("connected", 10000).has_value()) << peer.Transcript();
    CString used;
    ASSERT_TRUE(CString::FromUtf8(records[1], used));
    Model().AddTitle(CDvdMenuModel::CreateSourceModel(used));
    // The title was put straight into the model without a notice, so the page has to be told to
    // match its rows.
    Page().SyncRows();
    Pump();

    std::vector<std::string> status;
    {
        const CModalAnswers answers(Titled(u"Add Sequence"), { [&](HWND d) {
            const HWND list = GetDlgItem(d, IDC_SELECT_SEQUENCE_LIST);
            const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
            for (int row = 0; row < rows; ++row) {
                char16_t text[64] {};
                // For LVM_GETITEMTEXTW the row goes in wParam, and the list reads just the column,
                // the buffer and its size from this structure; the other fields can stay unset.
                LVITEMW item;
                item.iSubItem = SEQUENCE_COLUMN_STATUS;
                item.pszText = text;
                item.cchTextMax = 64;
                SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
                status.push_back(Narrow(text));
                // All rows are ticked, the used one too, so leaving Seq 2 out of the result is the
                // program's work and not that of this answer.
                ListView_SetCheckState(list, static_cast<UINT>(row), TRUE);
            }
            SendMessageW(GetDlgItem(d, IDOK), BM_CLICK, 0, 0);
        } });
        ClickOn(Control(1, IDC_FILEITEM_ADD_SEQUENCE));
    }
    ASSERT_EQ(status.size(), 3u);
    int marked = 0;
    for (const std::string& s : status)
        marked += s == "Regist" ? 1 : 0;
    EXPECT_EQ(marked, 1);
    ASSERT_TRUE(TakePosted(WM_DVDMENU_ADDSOURCES, msg)) << peer.Transcript();
    EXPECT_EQ(msg.wParam, 1u);
    const auto* chosen = reinterpret_cast<const std::vector<CString>*>(msg.lParam);
    ASSERT_EQ(chosen, &CDlgDVDMenuFileItem::AddedContents());
    ASSERT_EQ(chosen->size(), 2u);
    EXPECT_EQ(CHostContent((*chosen)[0]).m_info.m_strContentName, CString(u"Seq 1"));
    EXPECT_EQ(CHostContent((*chosen)[1]).m_info.m_strContentName, CString(u"Seq 3"));
    ASSERT_EQ(Model().GetTitleCount(), 3);
    // The new titles follow the existing Seq 2, so the order is Seq 2, Seq 1, Seq 3, and the empty
    // row has index 3.
    EXPECT_EQ(Model().GetTitle(1)->GetDisplayName(), CString(u"Seq 1"));
    EXPECT_EQ(GetFocus(), Control(3, IDC_FILEITEM_ADD_SEQUENCE));
    EXPECT_TRUE(g_bHookEnabled);
}

TEST_F(MoviePage, SettingTellsTheSizeChangeAndRecordsASnapshot)
{
    AddTitle(*s_movie);
    Pump();
    // Adding the title has sent notices of its own, which would spoil the counts below.
    m_style->heard.clear();
    {
        const CModalAnswers answers(Titled(u"Encode Parameter"), { Press(IDCANCEL) });
        ClickOn(Control(0, IDC_FILEITEM_SETTING));
    }
    MSG msg;
    EXPECT_FALSE(TakePosted(WM_DVDMENU_SNAPSHOT, msg));
    EXPECT_EQ(CountHeard(DVDMENU_CHANGE_TITLE_SIZE), 0);
    {
        // No field is touched: OK alone is enough for the snapshot and the size notice, while
        // Cancel above gave neither.
        const CModalAnswers answers(Titled(u"Encode Parameter"), { Press(IDOK) });
        ClickOn(Control(0, IDC_FILEITEM_SETTING));
    }
    ASSERT_TRUE(TakePosted(WM_DVDMENU_SNAPSHOT, msg));
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>(UNDO_TITLES_CHANGED));
    ASSERT_EQ(CountHeard(DVDMENU_CHANGE_TITLE_SIZE), 1);
    for (const auto& [code, param] : m_style->heard) {
        if (code == DVDMENU_CHANGE_TITLE_SIZE) {
            EXPECT_EQ(param, 1);
        }
    }
}

TEST_F(MoviePage, TheFirstEmptyRowShownTakesTheFocusOnceARun)
{
    g_bFirstSourceFocus = TRUE;
    // Hidden first, so that showing it is a real change, with the focus parked on Return to make
    // its move visible.
    Row(0).ShowWindow(SW_HIDE);
    SetFocus(GetDlgItem(*m_dialog, IDC_DVDMENU_RETURN));
    Row(0).ShowWindow(SW_SHOW);
    EXPECT_EQ(GetFocus(), Control(0, IDC_FILEITEM_ADD_SEQUENCE));
    // The focus has moved at once, but the flag drops later, while messages are pumped, so the
    // test waits for it and then checks that the focus has stayed.
    ASSERT_TRUE(user::PumpUntil([] { return g_bFirstSourceFocus == FALSE; }, 60000));
    EXPECT_EQ(GetFocus(), Control(0, IDC_FILEITEM_ADD_SEQUENCE));
    EXPECT_NE(Row(0).ToolTip().GetSafeHwnd(), nullptr);
    // Shown again later: the focus stays where it is.
    Row(0).ShowWindow(SW_HIDE);
    SetFocus(GetDlgItem(*m_dialog, IDC_DVDMENU_RETURN));
    Row(0).ShowWindow(SW_SHOW);
    // The condition is never met, so this pumps for the whole 1300 ms and gives a delayed change
    // of focus time to show itself.
    user::PumpUntil([] { return false; }, 1300);
    EXPECT_EQ(GetFocus(), GetDlgItem(*m_dialog, IDC_DVDMENU_RETURN));
}

TEST_F(MoviePage, AnEditorContentsFrameIsAskedForOnceTheSliderRests)
{
    CEditorPeer peer;
    ASSERT_TRUE(peer.Start());
    ASSERT_TRUE(peer.WaitReady());
    peer.Send("frames picture 16 8 0");
    ASSERT_TRUE(peer.Sync());
    // This peer's own connection: the link may not have noticed yet that
    // an earlier test's peer went.
    ASSERT_TRUE(peer.WaitLine("connected", 10000).has_value()) << peer.Transcript();
    // The in point of 20 matters: slider position 0 stands for frame 20, and three steps to the
    // right for frame 23.
    const CString record = u"Dummy: ContentName=\"Trip\" Width=16 Height=8 fps=29.97 frame=300 inframe=20 outframe=299 "
                           u"ID=\"00000001000000020000000300000004\" FileName=\"HEX:0061\"";
    Model().AddTitle(CDvdMenuModel::CreateSourceModel(record));
    // The frames the editor sends are handed to the page as the main
    // dialog hands them on.
    std::vector<DWORD> served;
    // Runs on each message before it is dispatched. The frame number is read before the record is
    // freed, and the message is then turned into WM_NULL; left as it was, it would reach the main
    // dialog with a pointer to freed memory.
    const auto take = [&](MSG& msg) {
        if (msg.message != WM_DVDMENU_HOSTDATA)
            return;
        auto* data = reinterpret_cast<HostFrameRequest*>(msg.lParam);
        served.push_back(data->frame);
        Page().OnNotifyChange(DVDMENU_CHANGE_HOST_DATA, msg.lParam);
        FreeHostDataRecord(data);
        msg.message = WM_NULL;
        msg.lParam = 0;
    };
    Page().SyncRows();
    user::Pump(take);
    CDlgDVDMenuFileItem& row = Row(0);
    EXPECT_EQ(row.GetDisplayedFrame(), 20); // frame 0 at the in point
    const std::optional<CPeerRequest> first = peer.WaitRequest(HOST_REQ_FRAME);
    ASSERT_TRUE(first.has_value()) << peer.Transcript();
    EXPECT_EQ(HostReadWord(first->payload.data() + 16), 20u);
    // The first picture has to arrive before the slider moves, so that a second entry in served
    // can be counted as the answer to the steps.
    ASSERT_TRUE(user::PumpUntil([&] { return !served.empty(); }, 5000, take));

    // Three quick steps: nothing yet, then one request for where it rests.
    SetFocus(Control(0, IDC_FILEITEM_SLIDER));
    for (int i = 0; i < 3; ++i)
        user::Key(VK_RIGHT);
    user::Pump(take);
    // The queue has been emptied without waiting, so the keys are handled but the rest time is not
    // yet over, and the row still shows the old frame.
    EXPECT_EQ(row.GetDisplayedFrame(), 20);
    ASSERT_TRUE(user::PumpUntil([&] { return row.GetDisplayedFrame() == 23; }, 2000, take));
    const std::optional<CPeerRequest> rested = peer.WaitRequest(HOST_REQ_FRAME);
    ASSERT_TRUE(rested.has_value()) << peer.Transcript();
    // The next request after frame 20 is already for 23, so 21 and 22 were never asked for. The
    // 300 ms wait at the end makes sure that no further request follows.
    EXPECT_EQ(HostReadWord(rested->payload.data() + 16), 23u);
    ASSERT_TRUE(user::PumpUntil([&] { return served.size() >= 2; }, 5000, take));
    EXPECT_EQ(served.back(), 23u);
    // The picture that arrived is the editor's frame 23.
    ASSERT_NE(row.GetThumbnail(), nullptr);
    EXPECT_FALSE(peer.WaitRequest(HOST_REQ_FRAME, 300).has_value()) << peer.Transcript();
}

// The editor's Japanese timeline name shows on the row with ink, about as
// wide as in a Japanese face (the dialog's face falls back for it).
TEST_F(MoviePage, AJapaneseContentNameDrawsOnItsRow)
{
    const std::u16string scene = u"\u30B7\u30FC\u30F3 2";
    const CString record = CString(u"Dummy: ContentName=\"") + scene.c_str()
        + u"\" Width=16 Height=8 fps=29.97 frame=300 inframe=0 outframe=299 ID=\"00000001000000020000000300000005\"";
    Model().AddTitle(CDvdMenuModel::CreateSourceModel(record));
    Page().SyncRows();
    user::Pump();
    const HWND name = Control(0, IDC_FILEITEM_NAME);
    ASSERT_NE(name, nullptr);
    char16_t shown[64] {};
    GetWindowTextW(name, shown, 64);
    // Position 0 asks for the name at the start of the text; more may follow it.
    ASSERT_EQ(std::u16string_view(shown).find(scene), 0u);
    // Without a skin the row's face and its text colour are both black:
    // the text is given a colour of its own to be seen.
    auto* label = dynamic_cast<CVekGuiColorStaticCtrl*>(CWnd::FromHandlePermanent(name));
    // The handle map gives back the row's own control object, which is needed to set a text
    // colour; a plain window would fail here and not further down.
    ASSERT_NE(label, nullptr);
    label->SetTextColor(RGB(255, 255, 255));
    RedrawWindow(name, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    RECT client {};
    GetClientRect(name, &client);
    const CWindowPixels pixels(name, PW_CLIENTONLY);
    std::map<COLORREF, int> counts;
    for (LONG y = 0; y < client.bottom; ++y)
        for (LONG x = 0; x < client.right; ++x)
            ++counts[pixels.At(x, y)];
    // The commonest colour is taken as the background, so the test needs no knowledge of the skin.
    // Whatever differs from it counts as ink.
    const COLORREF ground = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        return a.second < b.second;
    })->first;
    // Starts inside out: without any ink the width below stays zero or less and the last check
    // fails. Ink in columns 3 to 40 gives 41 - 3 = 38, as right is one past the last column.
    LONG left = client.right, right = 0;
    for (LONG y = 0; y < client.bottom; ++y)
        for (LONG x = 0; x < client.right; ++x)
            if (pixels.At(x, y) != ground) {
                left = std::min(left, x);
                right = std::max(right, x + 1);
            }
    LOGFONTW font {};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(name, WM_GETFONT, 0, 0)), sizeof font, &font);
    // Just the face name is replaced, so size and weight remain those of the control. The 10
    // characters are the nine of the name and its terminating zero.
    std::copy_n(u"MS Gothic", 10, font.lfFaceName);
    const HFONT japanese = CreateFontIndirectW(&font);
    const HDC dc = CreateCompatibleDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, japanese);
    SIZE expected {};
    GetTextExtentPoint32W(dc, scene.c_str(), static_cast<int>(scene.size()), &expected);
    // The old font goes back in first, because a font must not be deleted while it is selected
    // into a device context.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(japanese);
    EXPECT_GT(expected.cx, 30);
    // Ink is narrower than the measured advance width, so 80 percent is enough: for a measured 50
    // it has to exceed 40. The check before it rules out a measurement too small to prove
    // anything.
    EXPECT_GT(right - left, expected.cx * 8 / 10);
}
