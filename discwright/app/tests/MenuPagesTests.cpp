// The Start, Style and Command pages inside the main dialog as the program
// makes them: a real document and model, titles from movies made by ffmpeg
// (a 4:3 and a 16:9 one), the shipped styles, clicks through SendInput and
// list choices as a user makes them.

#include "discwright/app/CDlgDVDMenu.h"
#include "discwright/app/CDlgDVDMenuCommand.h"
#include "discwright/app/CDlgDVDMenuStart.h"
#include "discwright/app/CDlgDVDMenuStyle.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/menu/CDvdMenuStyle.h"
#include "discwright/menu/CDvdMenuStyleManager.h"
#include "discwright/menu/CUndoHistory.h"
#include "discwright/menu/tests/MenuModelFixture.h"
#include "platform/kernel/Processes.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// ToUtf8 fills a string given to it instead of returning one, so this wrapper lets a CString be
// compared and printed inside an expectation.
std::string Narrow(const CString& text)
{
    std::string out;
    text.ToUtf8(out);
    return out;
}

// Each test calls Start first, because the accessors below go through m_dialog, which is null
// until then. From there a test works in one of two directions. It sets the model or document
// directly and calls Broadcast, then reads the controls; or it acts on a control as a user would
// and then reads the model and the undo history.
class MenuPages : public CMenuModelFixture {
protected:
    static void SetUpTestSuite()
    {
        // The base class goes first: the movie is written into the folder of s_environment, which
        // this class does not set up itself.
        CMenuModelFixture::SetUpTestSuite();
        TestMediaOptions options = NtscDvdMedia();
        options.frames = 6;
        options.wide = true;
        // The wide movie is made once for the suite, since encoding costs far more than a test
        // does. The tests share its path and do not change it.
        s_wideMovie = new std::filesystem::path(MakeTestMedia(s_environment->Folder() / "movies", "Wide.mpg", options));
    }
    static void TearDownTestSuite()
    {
        // This frees the path object alone; the movie file lies in the environment's folder.
        delete s_wideMovie;
        CMenuModelFixture::TearDownTestSuite();
    }

    void SetUp() override
    {
        CMenuModelFixture::SetUp();
        // The environment's own profile is chosen before the registry key is set and before a test
        // makes a dialog.
        s_environment->UseOwnProfile();
        CAppProfile::Current().SetRegistryKey(u"ORVANE");
        ASSERT_TRUE(RegisterControlClasses());
        // The style manager is a global that outlives each test, so the shipped folder is scanned
        // when it holds no groups yet and later tests reuse the result.
        if (g_DvdMenuStyleManager.m_groups.empty())
            g_DvdMenuStyleManager.ScanStyleFolder(u"" SHIPPED_STYLE_FOLDER);
    }
    void TearDown() override
    {
        // The dialog goes while __wargv still points to valid strings; the pump then handles what
        // its destruction left in the queue. The globals are cleared last, because m_arguments,
        // whose storage they point into, dies with the fixture.
        m_dialog.reset();
        Pump();
        __argc = 0;
        __wargv = nullptr;
    }

    // The dialog with the Ocean_Grid style (at most 3 rows by 4 columns).
    void Start(bool lumen = false)
    {
        // The `lumen` flag reaches the program solely as a command line argument, so the list is
        // complete before the dialog is constructed. The casts are there because the argument type
        // is a pointer to writable text.
        m_arguments = { const_cast<LPWSTR>(u"discwright") };
        if (lumen)
            m_arguments.push_back(const_cast<LPWSTR>(u"-Mode=Lumen"));
        // The closing null follows the argv convention and is not counted: with Lumen mode the
        // vector holds three entries and __argc is 2, without it two entries and 1.
        m_arguments.push_back(nullptr);
        __argc = static_cast<int>(m_arguments.size()) - 1;
        __wargv = m_arguments.data();
        m_dialog = std::make_unique<CDlgDVDMenu>();
        // A failed ASSERT leaves this helper but not the test that called it. That is why callers
        // check HasFatalFailure right after Start, before they touch the dialog or its pages.
        ASSERT_TRUE(m_dialog->Create(IDD_DVD_MENU, nullptr));
        ASSERT_FALSE(m_dialog->CanvasFailed());
        ASSERT_NE(StylePage(), nullptr);
        ASSERT_NE(CommandPage(), nullptr);
        Model().SetStyle(Style(u"Ocean_Grid.style"), FALSE);
        Pump();
        CHeadlessMessageBoxes::Take();
    }

    static void Pump() { user::PumpAsProgram(); }
    CDvdMenuDocument& Doc() { return m_dialog->m_Doc; }
    CDvdMenuModel& Model() { return Doc().GetModel(); }
    CDvdMenuStyle& GridStyle() { return *Model().GetStyle(); }
    CUndoHistory& History() { return Doc().GetUndoHistory(); }
    // The cast gives null when the page is of another class, which Start checks once for this page
    // and the Command page, so the tests can use both without asking again.
    CDlgDVDMenuStyle* StylePage() { return dynamic_cast<CDlgDVDMenuStyle*>(m_dialog->m_pStylePage.get()); }
    CDlgDVDMenuCommand* CommandPage() { return dynamic_cast<CDlgDVDMenuCommand*>(m_dialog->m_pCommandPage.get()); }
    HWND StyleItem(int id) { return GetDlgItem(StylePage()->GetSafeHwnd(), id); }
    HWND CommandItem(int id) { return GetDlgItem(CommandPage()->GetSafeHwnd(), id); }
    static bool Enabled(HWND control) { return IsWindowEnabled(control) != FALSE; }
    // This reads the control's own style bit. IsWindowVisible would also ask whether the parents
    // are visible, and would then say no for every control of a page that is not the current one.
    static bool Shown(HWND control) { return (GetWindowLongPtrW(control, GWL_STYLE) & WS_VISIBLE) != 0; }
    static bool Checked(HWND control) { return SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED; }
    // CB_GETLBTEXT takes no buffer size, so this helper suits lists whose entries have at most 15
    // characters, like the row and column numbers. An empty list gives an empty vector.
    static std::vector<std::string> Entries(HWND list)
    {
        std::vector<std::string> texts;
        const int count = static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            char16_t text[16] {};
            SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            texts.push_back(Narrow(CString(text)));
        }
        return texts;
    }
    // The index counts from 0, so in the row and column lists index 2 stands for the entry "3".
    // CB_ERR, which is -1, means that nothing is selected.
    static int Selection(HWND list) { return static_cast<int>(SendMessageW(list, CB_GETCURSEL, 0, 0)); }

    void AddWideTitle() { Model().AddTitle(CDvdMenuModel::CreateSourceModel(WidePath(*s_wideMovie))); }
    // The page shown as the user reaches it.
    void ShowPage(int page)
    {
        // The page is handed over through m_nPage; the -1 passed to ShowPage names none, so the
        // order of these two lines matters.
        m_dialog->m_nPage = page;
        m_dialog->ShowPage(-1, TRUE);
        Pump();
    }
    // The click goes to a place on the screen, so the control's page has to be shown first, as
    // ShowPage does.
    void Click(HWND control)
    {
        RECT r {};
        GetClientRect(control, &r);
        // Each click is stamped 1000 ms after the last, beyond the usual double-click time of 500
        // ms. Two clicks in a row on one button therefore count as two single clicks, however fast
        // the test runs.
        m_clickTime += 1000;
        // Six pixels from the left edge at half height is where a check box or radio button has
        // its mark: in a control 20 pixels high the point is (6, 10).
        user::Click(user::OnScreen(control, POINT { 6, (r.bottom - r.top) / 2 }), m_clickTime);
        Pump();
    }
    // The main dialog's broadcast as the program's senders make it.
    void Broadcast(int code, int param = 0)
    {
        // This goes through the main dialog, which may react to the code itself. A test that wants
        // the Style page alone to hear a code calls StyleNotifyChange instead.
        m_dialog->NotifyChange(code, param, static_cast<CWnd*>(nullptr));
        Pump();
    }

    // Set in SetUpTestSuite and deleted in TearDownTestSuite, so it is valid in every test of the
    // suite.
    inline static std::filesystem::path* s_wideMovie = nullptr;
    std::unique_ptr<CDlgDVDMenu> m_dialog;
    // __wargv points into this vector's storage, so it must not grow or shrink while a dialog is
    // alive. The strings themselves are literals and need no owner.
    std::vector<LPWSTR> m_arguments;
    DWORD m_clickTime { 0 };
};

// Enabled when the menu is on and the style has a grid that can be changed; "Auto" itself does not
// matter here.
constexpr int kLayoutGroup[] = { IDC_MENUSTYLE_LAYOUT_GROUP, IDC_MENUSTYLE_AUTO };
// These need what the layout group needs and also "Auto" off, since the program chooses the rows
// and columns while it is on.
constexpr int kLayoutLists[] = { IDC_MENUSTYLE_ROW_LABEL, IDC_MENUSTYLE_COLUMN_LABEL, IDC_MENUSTYLE_ROWS,
    IDC_MENUSTYLE_COLUMNS };
// These depend on the menu switch alone, whatever the style and "Auto" say.
constexpr int kMenuOnly[] = { IDC_MENUSTYLE_NO_SUB_BUTTONS, IDC_MENUSTYLE_NO_TITLE_MENU, IDC_MENUSTYLE_NO_CHAPTER_MENU,
    IDC_MENUSTYLE_SIZE_GROUP, IDC_MENUSTYLE_4X3, IDC_MENUSTYLE_16X9 };
// Everything on the page but the menu switch, which has to stay enabled or the menu could not be
// turned on again.
constexpr int kAllButUseMenu[] = { IDC_MENUSTYLE_FRAME, IDC_MENUSTYLE_AUTO, IDC_MENUSTYLE_LAYOUT_GROUP,
    IDC_MENUSTYLE_ROWS, IDC_MENUSTYLE_COLUMNS, IDC_MENUSTYLE_ROW_LABEL, IDC_MENUSTYLE_TIMES,
    IDC_MENUSTYLE_COLUMN_LABEL, IDC_MENUSTYLE_SIZE_GROUP, IDC_MENUSTYLE_4X3, IDC_MENUSTYLE_16X9,
    IDC_MENUSTYLE_NO_SUB_BUTTONS, IDC_MENUSTYLE_NO_TITLE_MENU, IDC_MENUSTYLE_NO_CHAPTER_MENU };

// Enabling and showing are separate rules. The menu, the style and "Auto" decide what is enabled;
// Lumen mode decides what is shown, and the title menu box also needs exactly one title.
TEST_F(MenuPages, TheStyleControlsFollowTheMenuTheStyleAutoLumenAndTheTitles)
{
    struct Case {
        const char* what;
        bool menu, fixedStyle, automatic, lumen;
        int titles;
        bool layoutGroup, layoutLists, menuOnly, noTitleMenuShown;
    };
    // The expected columns follow from the inputs. In the second row the menu is on and the style
    // has a grid, so the group is enabled, but "Auto" disables the lists and two titles hide the
    // title menu box. With the menu off and one title that box is disabled yet still shown.
    const Case cases[] = {
        { "menu on, grid, by hand, one title", true, false, false, false, 1, true, true, true, true },
        { "Auto on, two titles", true, false, true, false, 2, true, false, true, false },
        { "a fixed style", true, true, false, false, 1, false, false, true, true },
        { "menu off", false, false, false, false, 1, false, false, false, true },
        { "menu off, fixed, Auto, two titles", false, true, true, false, 2, false, false, false, false },
        { "Lumen mode", true, false, false, true, 1, true, true, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(c.lumen);
        ASSERT_FALSE(HasFatalFailure());
        if (c.fixedStyle)
            Model().SetStyle(Style(u"Gallery.style"), FALSE);
        AddTitles(Model(), c.titles);
        Model().m_bEnableMenu = c.menu;
        Doc().SetAutoLayout(c.automatic);
        // The lines above write to the model and document directly, so one broadcast at the end
        // brings both pages in line with them.
        Broadcast(DVDMENU_CHANGE_MODEL_RESTORED);

        EXPECT_TRUE(Enabled(StyleItem(IDC_MENUSTYLE_USE_MENU)));
        EXPECT_TRUE(Shown(StyleItem(IDC_MENUSTYLE_USE_MENU)));
        EXPECT_EQ(Checked(StyleItem(IDC_MENUSTYLE_USE_MENU)), c.menu);
        EXPECT_EQ(Checked(StyleItem(IDC_MENUSTYLE_AUTO)), c.automatic);
        for (const int id : kLayoutGroup)
            EXPECT_EQ(Enabled(StyleItem(id)), c.layoutGroup) << id;
        for (const int id : kLayoutLists)
            EXPECT_EQ(Enabled(StyleItem(id)), c.layoutLists) << id;
        for (const int id : kMenuOnly)
            EXPECT_EQ(Enabled(StyleItem(id)), c.menuOnly) << id;
        EXPECT_EQ(Shown(StyleItem(IDC_MENUSTYLE_NO_TITLE_MENU)), c.noTitleMenuShown);
        // The title menu box is left out of this loop because the number of titles also decides
        // whether it shows; it was checked just above.
        for (const int id : kAllButUseMenu) {
            if (id != IDC_MENUSTYLE_NO_TITLE_MENU) {
                EXPECT_EQ(Shown(StyleItem(id)), !c.lumen) << id;
            }
        }
        // Lumen mode hides the choices after a title on the Command page.
        for (const int id : { IDC_MENUCOMMAND_NEXT_GROUP, IDC_MENUCOMMAND_NEXT_MENU, IDC_MENUCOMMAND_NEXT_PLAY,
                 IDC_MENUCOMMAND_LAST_GROUP, IDC_MENUCOMMAND_LAST_MENU, IDC_MENUCOMMAND_LAST_REPEAT,
                 IDC_MENUCOMMAND_LAST_STOP })
            EXPECT_EQ(Shown(CommandItem(id)), !c.lumen) << id;
        EXPECT_TRUE(Shown(CommandItem(IDC_MENUCOMMAND_FIRST_PLAY)));
        // Start constructs the new dialog before the pointer lets go of the old one, so without
        // this reset two dialogs would exist at once, and the old one would outlive its arguments.
        m_dialog.reset();
    }
}

TEST_F(MenuPages, LumenModeShortensTheFrameToTheScreenSizeGroup)
{
    // Returns the height of the frame and the distance from the bottom of the screen size group to
    // the bottom of the title menu box. The rectangles are read before the dialog is destroyed.
    const auto frameHeight = [this](bool lumen) {
        Start(lumen);
        RECT frame {};
        GetWindowRect(StyleItem(IDC_MENUSTYLE_FRAME), &frame);
        RECT title {};
        GetWindowRect(StyleItem(IDC_MENUSTYLE_NO_TITLE_MENU), &title);
        RECT size {};
        GetWindowRect(StyleItem(IDC_MENUSTYLE_SIZE_GROUP), &size);
        m_dialog.reset();
        return std::pair { frame.bottom - frame.top, title.bottom - size.bottom };
    };
    const auto [normal, gap] = frameHeight(false);
    const auto [lumen, same] = frameHeight(true);
    // With a gap of 0 the next check would pass even if the frame kept its height.
    EXPECT_GT(gap, 0);
    // The frame loses exactly the strip that the hidden title menu box took up: a frame of 300
    // with a gap of 40 would become 260.
    EXPECT_EQ(lumen, normal - gap);
    EXPECT_EQ(same, gap);
}

// The layout function needs no dialog or model, so this test does without the fixture.
TEST(MenuPagesGrid, TheAutomaticLayoutTakesTheFewestRowsAndColumns)
{
    struct Case {
        int maxRows, maxColumns, buttons, rows, columns;
    };
    // The cases agree with taking the fewest rows that hold the buttons at full width, then the
    // fewest columns for those rows. Seven buttons in 2 x 6 do not fit one row of six, so two rows
    // are taken, and four columns are enough for seven. Twelve buttons in 3 x 3 do not fit at all
    // and get the full grid.
    const Case cases[] = {
        { 4, 2, 5, 3, 2 },
        { 3, 3, 4, 2, 2 },
        { 3, 3, 12, 3, 3 },
        { 3, 3, 9, 3, 3 },
        { 3, 4, 1, 1, 1 },
        { 2, 6, 7, 2, 4 },
    };
    for (const Case& c : cases) {
        const MenuButtonGrid grid = AutomaticButtonGrid(c.maxRows, c.maxColumns, c.buttons);
        EXPECT_EQ(grid.rows, c.rows) << c.maxRows << "x" << c.maxColumns << " for " << c.buttons;
        EXPECT_EQ(grid.columns, c.columns) << c.maxRows << "x" << c.maxColumns << " for " << c.buttons;
    }
}

TEST_F(MenuPages, TitlesAddedOrRemovedLayTheButtonsOutEvenWithAutoOff)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    Doc().SetAutoLayout(FALSE);
    // The limits are written into the style directly, which gives a narrow grid of 4 x 2 in place
    // of the style's own 3 x 4.
    GridStyle().m_nMaxRows = 4;
    GridStyle().m_nMaxCols = 2;
    AddTitles(Model(), 5);
    // The parameter is the index of the title added last, here 4 for the fifth.
    Broadcast(DVDMENU_CHANGE_TITLE_ADDED, 4);
    // Two rows of two hold four buttons, so five need a third row.
    EXPECT_EQ(GridStyle().m_nRows, 3);
    EXPECT_EQ(GridStyle().m_nCols, 2);
    EXPECT_EQ(Entries(StyleItem(IDC_MENUSTYLE_ROWS)), (std::vector<std::string> { "1", "2", "3", "4" }));
    EXPECT_EQ(Entries(StyleItem(IDC_MENUSTYLE_COLUMNS)), (std::vector<std::string> { "1", "2" }));
    // Index 2 is the entry "3", and index 1 in the columns list is "2".
    EXPECT_EQ(Selection(StyleItem(IDC_MENUSTYLE_ROWS)), 2);
    EXPECT_EQ(Selection(StyleItem(IDC_MENUSTYLE_COLUMNS)), 1);

    GridStyle().m_nMaxRows = 3;
    GridStyle().m_nMaxCols = 3;
    // Four titles remain. One row of three is too short for them, so the expected layout is 2 x 2.
    Model().RemoveTitle(0);
    Broadcast(DVDMENU_CHANGE_TITLE_REMOVED);
    EXPECT_EQ(GridStyle().m_nRows, 2);
    EXPECT_EQ(GridStyle().m_nCols, 2);

    // The titles behind a removed one move up, so removing index 0 again and again empties the
    // model.
    while (Model().GetTitleCount() > 0)
        Model().RemoveTitle(0);
    Broadcast(DVDMENU_CHANGE_STYLE_APPLIED);
    // Without titles the grid does not shrink to nothing: one row and one column are the least.
    EXPECT_EQ(GridStyle().m_nRows, 1);
    EXPECT_EQ(GridStyle().m_nCols, 1);
    EXPECT_EQ(Selection(StyleItem(IDC_MENUSTYLE_ROWS)), 0);
}

TEST_F(MenuPages, AStyleWithoutColumnsFillsTheListsButLaysNothingOut)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    // A layout that the automatic choice would not give for two titles, so that the checks below
    // can tell "left alone" from "laid out again".
    ASSERT_TRUE(Model().SetButtonLayout(2, 3));
    // With no columns allowed no grid can hold a button. The rows list is still filled up to the
    // style's three rows, while the columns list stays empty.
    GridStyle().m_nMaxCols = 0;
    AddTitles(Model(), 2);
    Broadcast(DVDMENU_CHANGE_TITLE_ADDED, 1);
    EXPECT_EQ(Entries(StyleItem(IDC_MENUSTYLE_ROWS)), (std::vector<std::string> { "1", "2", "3" }));
    EXPECT_TRUE(Entries(StyleItem(IDC_MENUSTYLE_COLUMNS)).empty());
    EXPECT_EQ(GridStyle().m_nRows, 2);
    EXPECT_EQ(GridStyle().m_nCols, 3);
    EXPECT_EQ(Selection(StyleItem(IDC_MENUSTYLE_ROWS)), 1);

    // A fixed style: empty lists, disabled.
    Model().SetStyle(Style(u"Filmstrip.style"), FALSE);
    Broadcast(DVDMENU_CHANGE_STYLE_APPLIED);
    EXPECT_TRUE(Entries(StyleItem(IDC_MENUSTYLE_ROWS)).empty());
    EXPECT_FALSE(Enabled(StyleItem(IDC_MENUSTYLE_ROWS)));
    EXPECT_FALSE(Enabled(StyleItem(IDC_MENUSTYLE_AUTO)));
}

TEST_F(MenuPages, ChoosingRowsAndColumnsRecordsOnlyAChange)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    AddTitles(Model(), 2);
    Doc().SetAutoLayout(FALSE);
    // The added titles give the layout 1 x 2 even with "Auto" off; the second broadcast then
    // brings the controls in line with the document, so that the lists are enabled.
    Broadcast(DVDMENU_CHANGE_TITLE_ADDED, 1);
    Broadcast(DVDMENU_CHANGE_MODEL_RESTORED);
    ShowPage(DVDMENU_PAGE_STYLE);
    // A reset history still holds one entry, the starting state. A count of 1 therefore means that
    // nothing was recorded, and the first recorded change has index 1.
    m_dialog->ResetUndoHistory();
    ASSERT_EQ(GridStyle().m_nRows, 1);
    ASSERT_EQ(GridStyle().m_nCols, 2);
    ASSERT_TRUE(Enabled(StyleItem(IDC_MENUSTYLE_ROWS)));

    // The same rows again: nothing.
    SelectComboBoxItemAsUser(StyleItem(IDC_MENUSTYLE_ROWS), 0);
    Pump();
    EXPECT_EQ(History().GetCount(), 1);

    // Index 2 asks for three rows. The two columns stay, although two titles would fit in one row.
    SelectComboBoxItemAsUser(StyleItem(IDC_MENUSTYLE_ROWS), 2);
    Pump();
    EXPECT_EQ(GridStyle().m_nRows, 3);
    EXPECT_EQ(GridStyle().m_nCols, 2);
    ASSERT_EQ(History().GetCount(), 2);
    EXPECT_EQ(History().GetAction(1), UNDO_MENU_CHANGED);
    // The lists leave "Auto" as it was.
    EXPECT_FALSE(Doc().IsAutoLayout());
    EXPECT_FALSE(Checked(StyleItem(IDC_MENUSTYLE_AUTO)));

    // "Auto" clicked: the layout is chosen again, and recorded.
    Click(StyleItem(IDC_MENUSTYLE_AUTO));
    EXPECT_TRUE(Doc().IsAutoLayout());
    EXPECT_EQ(GridStyle().m_nRows, 1);
    EXPECT_EQ(GridStyle().m_nCols, 2);
    EXPECT_FALSE(Enabled(StyleItem(IDC_MENUSTYLE_ROWS)));
    // The starting state, the choice of rows and the click on "Auto".
    EXPECT_EQ(History().GetCount(), 3);
}

TEST_F(MenuPages, TheScreenSizeFollowsTheSourcesForANewOrOpenedProjectAndInLumenMode)
{
    struct Case {
        int code;
        bool lumen, picksWide;
    };
    // A cleared model and an opened project make the page look at the sources in normal mode. The
    // other codes leave the aspect alone there, but in Lumen mode they follow the sources too.
    const Case cases[] = {
        { DVDMENU_CHANGE_MODEL_CLEARED, false, true },
        { DVDMENU_CHANGE_PROJECT_OPENED, false, true },
        { DVDMENU_CHANGE_STYLE_APPLIED, false, false },
        { DVDMENU_CHANGE_MODEL_REPLACED, false, false },
        { DVDMENU_CHANGE_CHAPTER_LABELS, false, false },
        { DVDMENU_CHANGE_STYLE_APPLIED, true, true },
        { DVDMENU_CHANGE_MODEL_REPLACED, true, true },
        { DVDMENU_CHANGE_CHAPTER_LABELS, true, true },
        { DVDMENU_CHANGE_PROJECT_OPENED, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + (c.lumen ? " in Lumen mode" : ""));
        Start(c.lumen);
        ASSERT_FALSE(HasFatalFailure());
        AddTitles(Model(), 1);
        // One 4:3 title and one wide title: a single wide source among them is enough for 16:9.
        AddWideTitle();
        // The document has to start at 4:3, or a picked 16:9 could not be told from one that was
        // there before.
        ASSERT_FALSE(Doc().Is16x9());
        // The Style page is the code's only reader here: the main dialog's
        // own reaction to a new project would empty the model.
        m_dialog->StyleNotifyChange(c.code, 0);
        Pump();
        EXPECT_EQ(Doc().Is16x9() != FALSE, c.picksWide);
        EXPECT_EQ(Checked(StyleItem(IDC_MENUSTYLE_16X9)), c.picksWide);
        EXPECT_EQ(Checked(StyleItem(IDC_MENUSTYLE_4X3)), !c.picksWide);
        m_dialog.reset();
    }
    // Without a wide source the menus go back to 4:3.
    Start();
    ASSERT_FALSE(HasFatalFailure());
    AddTitles(Model(), 1);
    // Set to wide by hand, so that the return to 4:3 is a change the test can see.
    Doc().Set16x9(TRUE);
    Broadcast(DVDMENU_CHANGE_PROJECT_OPENED);
    EXPECT_FALSE(Doc().Is16x9());
    // The whole dialog heard this code, and the title is still there: an opened project does not
    // empty the model.
    EXPECT_EQ(Model().GetTitleCount(), 1);
}

TEST_F(MenuPages, TheScreenSizeButtonsSetTheAspectAndAreRecorded)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    AddTitles(Model(), 2);
    ShowPage(DVDMENU_PAGE_STYLE);
    m_dialog->ResetUndoHistory();
    Click(StyleItem(IDC_MENUSTYLE_16X9));
    EXPECT_TRUE(Doc().Is16x9());
    EXPECT_EQ(History().GetCount(), 2);
    // A click on the size already chosen changes nothing and adds no entry, so the count stays at
    // 2.
    Click(StyleItem(IDC_MENUSTYLE_16X9));
    EXPECT_EQ(History().GetCount(), 2);
    Click(StyleItem(IDC_MENUSTYLE_4X3));
    EXPECT_FALSE(Doc().Is16x9());
    EXPECT_EQ(History().GetCount(), 3);
}

TEST_F(MenuPages, TheMenuSwitchDisablesTheStylePageAndMakesTheCommandPagePlayThrough)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    AddTitles(Model(), 2);
    Broadcast(DVDMENU_CHANGE_TITLE_ADDED, 1);
    // Zero stands for the menu in the first two values, so turning the menu off has something to
    // change in them.
    Model().m_nFirstPlay = 0;
    Model().m_nNextPlay = 0;
    Model().m_nLastPlay = 0;
    Broadcast(DVDMENU_CHANGE_MODEL_RESTORED);
    ShowPage(DVDMENU_PAGE_STYLE);
    m_dialog->ResetUndoHistory();

    Click(StyleItem(IDC_MENUSTYLE_USE_MENU));
    EXPECT_FALSE(Model().m_bEnableMenu);
    for (const int id : kAllButUseMenu) {
        // The frame and the sign between the two lists are not checked for being disabled.
        if (id != IDC_MENUSTYLE_FRAME && id != IDC_MENUSTYLE_TIMES) {
            EXPECT_FALSE(Enabled(StyleItem(id))) << id;
        }
    }
    EXPECT_TRUE(Enabled(StyleItem(IDC_MENUSTYLE_USE_MENU)));
    // Without a menu the disc has to play through: start with a title, go on to the next, stop
    // after the last. The values 1, 1 and 2 match the three buttons checked below.
    EXPECT_EQ(Model().m_nFirstPlay, 1);
    EXPECT_EQ(Model().m_nNextPlay, 1);
    EXPECT_EQ(Model().m_nLastPlay, 2);
    EXPECT_TRUE(Checked(CommandItem(IDC_MENUCOMMAND_FIRST_PLAY)));
    EXPECT_TRUE(Checked(CommandItem(IDC_MENUCOMMAND_NEXT_PLAY)));
    EXPECT_TRUE(Checked(CommandItem(IDC_MENUCOMMAND_LAST_STOP)));
    // Even the checked "play" buttons are disabled, since no other choice is left for them. After
    // the last title stopping remains possible.
    for (const int id : { IDC_MENUCOMMAND_FIRST_MENU, IDC_MENUCOMMAND_FIRST_PLAY, IDC_MENUCOMMAND_NEXT_MENU,
             IDC_MENUCOMMAND_NEXT_PLAY, IDC_MENUCOMMAND_LAST_MENU })
        EXPECT_FALSE(Enabled(CommandItem(id))) << id;
    EXPECT_TRUE(Enabled(CommandItem(IDC_MENUCOMMAND_LAST_STOP)));
    // The switch and the three navigation values it changed make one entry together.
    EXPECT_EQ(History().GetCount(), 2);

    Click(StyleItem(IDC_MENUSTYLE_USE_MENU));
    EXPECT_TRUE(Model().m_bEnableMenu);
    EXPECT_TRUE(Enabled(StyleItem(IDC_MENUSTYLE_NO_SUB_BUTTONS)));
    // Turning the menu on again makes the menu choices available but does not bring back the
    // earlier zeros.
    EXPECT_EQ(Model().m_nFirstPlay, 1);
    EXPECT_EQ(Model().m_nNextPlay, 1);
    EXPECT_EQ(Model().m_nLastPlay, 2);
    for (const int id : { IDC_MENUCOMMAND_FIRST_MENU, IDC_MENUCOMMAND_NEXT_MENU, IDC_MENUCOMMAND_LAST_MENU })
        EXPECT_TRUE(Enabled(CommandItem(id))) << id;
}

TEST_F(MenuPages, TheMenuSwitchesLeaveOutTheirPartsAndAreRecorded)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    AddTitles(Model(), 1);
    Broadcast(DVDMENU_CHANGE_TITLE_ADDED, 0);
    ShowPage(DVDMENU_PAGE_STYLE);
    m_dialog->ResetUndoHistory();
    ASSERT_TRUE(Shown(StyleItem(IDC_MENUSTYLE_NO_TITLE_MENU)));
    // The boxes say what is left out, so a checked box means that the model's flag is FALSE.
    Click(StyleItem(IDC_MENUSTYLE_NO_TITLE_MENU));
    EXPECT_FALSE(Model().m_bEnableTitleMenu);
    Click(StyleItem(IDC_MENUSTYLE_NO_SUB_BUTTONS));
    EXPECT_FALSE(Model().m_bEnableSubButton);
    // The chapter menu starts left out: its box starts checked.
    ASSERT_TRUE(Checked(StyleItem(IDC_MENUSTYLE_NO_CHAPTER_MENU)));
    Click(StyleItem(IDC_MENUSTYLE_NO_CHAPTER_MENU));
    EXPECT_TRUE(Model().m_bEnableChapterMenu);
    Click(StyleItem(IDC_MENUSTYLE_NO_CHAPTER_MENU));
    EXPECT_FALSE(Model().m_bEnableChapterMenu);
    // The starting state and one entry for each of the four clicks.
    EXPECT_EQ(History().GetCount(), 5);
    for (int i = 1; i < History().GetCount(); ++i)
        EXPECT_EQ(History().GetAction(i), UNDO_MENU_CHANGED);

    // A second title: the title menu cannot be left out any more, and its
    // box goes while its state stays.
    AddTitles(Model(), 1);
    Broadcast(DVDMENU_CHANGE_TITLE_ADDED, 1);
    EXPECT_FALSE(Shown(StyleItem(IDC_MENUSTYLE_NO_TITLE_MENU)));
    EXPECT_TRUE(Checked(StyleItem(IDC_MENUSTYLE_NO_TITLE_MENU)));
}

TEST_F(MenuPages, TheCommandPageShowsAndStoresTheNavigation)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    AddTitles(Model(), 1);
    // One title without title or chapter menu: no menu is used.
    Model().SetTitleMenuEnabled(FALSE);
    Model().SetChapterMenuEnabled(FALSE);
    // The 2 and the 7 are outside the values the buttons stand for. The page still checks a button
    // for each: "play" for the first value and "menu" for the last.
    Model().m_nFirstPlay = 2;
    Model().m_nNextPlay = 1;
    Model().m_nLastPlay = 7;
    Broadcast(DVDMENU_CHANGE_MODEL_RESTORED);
    EXPECT_TRUE(Checked(CommandItem(IDC_MENUCOMMAND_FIRST_PLAY)));
    EXPECT_TRUE(Checked(CommandItem(IDC_MENUCOMMAND_NEXT_PLAY)));
    EXPECT_TRUE(Checked(CommandItem(IDC_MENUCOMMAND_LAST_MENU)));
    // A button can be checked and disabled at once: it shows the stored choice, which cannot be
    // made while no menu is used.
    EXPECT_FALSE(Enabled(CommandItem(IDC_MENUCOMMAND_LAST_MENU)));
    EXPECT_TRUE(Enabled(CommandItem(IDC_MENUCOMMAND_LAST_REPEAT)));
    EXPECT_TRUE(Enabled(CommandItem(IDC_MENUCOMMAND_LAST_STOP)));
    // Cleared so that the flag checked below can come from StoreChoices alone.
    Model().SetModified(FALSE);
    CommandPage()->StoreChoices();
    // The stored value comes from the checked button, so the 2 set above becomes 1.
    EXPECT_EQ(Model().m_nFirstPlay, 1);
    EXPECT_EQ(Model().m_nNextPlay, 1);
    EXPECT_TRUE(Model().IsModified());

    // With the title menu the menu is used.
    Model().SetTitleMenuEnabled(TRUE);
    Broadcast(DVDMENU_CHANGE_MODEL_RESTORED);
    EXPECT_TRUE(Enabled(CommandItem(IDC_MENUCOMMAND_LAST_MENU)));

    // Clicks on the Option tab: stored at once, neither announced nor recorded.
    ShowPage(DVDMENU_PAGE_WRITE);
    // The Command page lies on the second tab of the output tabs, so the tab is selected first and
    // the page shown again afterwards.
    m_dialog->m_outputTabs.SetCurSel(1);
    m_dialog->ShowPage(-1, TRUE);
    Pump();
    ASSERT_TRUE(CommandPage()->IsWindowVisible());
    m_dialog->ResetUndoHistory();
    // This click has to come before the one on the "next" menu button, which disables the whole
    // group for the last title.
    Click(CommandItem(IDC_MENUCOMMAND_LAST_REPEAT));
    EXPECT_EQ(Model().m_nLastPlay, 1);
    Click(CommandItem(IDC_MENUCOMMAND_NEXT_MENU));
    EXPECT_EQ(Model().m_nNextPlay, 0);
    // When each title returns to the menu, there is no playing on to a last title, so the choice
    // after it has no use.
    for (const int id : { IDC_MENUCOMMAND_LAST_GROUP, IDC_MENUCOMMAND_LAST_MENU, IDC_MENUCOMMAND_LAST_REPEAT,
             IDC_MENUCOMMAND_LAST_STOP })
        EXPECT_FALSE(Enabled(CommandItem(id))) << id;
    Click(CommandItem(IDC_MENUCOMMAND_FIRST_MENU));
    EXPECT_EQ(Model().m_nFirstPlay, 0);
    EXPECT_EQ(History().GetCount(), 1);
}

TEST_F(MenuPages, TheStyleTooltipsComeASecondAfterThePageFirstShows)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    AddTitles(Model(), 1);
    // The time is taken before the page is shown, so the measured span cannot be shorter than the
    // page's own wait.
    const auto shown = std::chrono::steady_clock::now();
    ShowPage(DVDMENU_PAGE_STYLE);
    // A busy machine may take the second in showing the page already.
    if (std::chrono::steady_clock::now() - shown < std::chrono::milliseconds(950)) {
        EXPECT_FALSE(StylePage()->HasToolTips());
    }
    // The page needs its messages handled for the tooltips to appear, so the loop pumps between
    // short sleeps. The limit of 60 seconds keeps a failure from hanging the run.
    while (!StylePage()->HasToolTips() && std::chrono::steady_clock::now() - shown < std::chrono::seconds(60)) {
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(StylePage()->HasToolTips());
    // The limit lies 50 ms under the second, which leaves room for a timer that fires slightly
    // early.
    EXPECT_GE(std::chrono::steady_clock::now() - shown, std::chrono::milliseconds(950));
    EXPECT_EQ(StylePage()->ToolTips().GetToolCount(), 9);
    // Five of the nine tools are compared, each with the string resource it should show.
    const std::map<int, UINT> texts = {
        { IDC_MENUSTYLE_AUTO, IDS_MENUSTYLE_TIP_AUTO },
        { IDC_MENUSTYLE_ROWS, IDS_MENUSTYLE_TIP_ROWS },
        { IDC_MENUSTYLE_USE_MENU, IDS_MENUSTYLE_TIP_USE_MENU },
        { IDC_MENUSTYLE_NO_TITLE_MENU, IDS_MENUSTYLE_TIP_NO_TITLE_MENU },
        { IDC_MENUSTYLE_16X9, IDS_MENUSTYLE_TIP_16X9 },
    };
    for (const auto& [id, string] : texts) {
        CString want;
        ASSERT_TRUE(want.LoadString(string));
        CString text;
        StylePage()->ToolTips().GetText(text, StylePage()->GetDlgItem(id));
        EXPECT_EQ(Narrow(text), Narrow(want)) << id;
    }
    CString tip;
    tip.LoadString(IDS_MENUSTYLE_TIP_NO_CHAPTER_MENU);
    // The literal pins down the resource text itself, with its carriage returns; the loop above
    // would accept any wording that the tooltip and the resource share.
    EXPECT_EQ(Narrow(tip),
        "each title contains single chapter \r therefore chapter menu is not necessary unless specially required \r "
        "check the box when chapter menu is not needed");
}

TEST_F(MenuPages, TheStartPageIsAnEmptyPanelOfThePageRectangle)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    CWnd* start = m_dialog->m_pStartPage.get();
    ASSERT_NE(dynamic_cast<CDlgDVDMenuStart*>(start), nullptr);
    const HWND picture = GetDlgItem(start->GetSafeHwnd(), IDC_MENUSTART_PICTURE);
    ASSERT_NE(picture, nullptr);
    // STM_GETIMAGE returns 0 when the control has no bitmap, so the picture control exists but
    // shows nothing.
    EXPECT_EQ(SendMessageW(picture, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
    EXPECT_EQ(GetParent(start->GetSafeHwnd()), m_dialog->GetSafeHwnd());
    // The page is created together with the dialog, but it is not the one that shows at the start.
    EXPECT_FALSE(start->IsWindowVisible());
}

} // namespace
