// The menu model, its titles, chapters and pages on movies made by ffmpeg
// and the shipped styles.

#include "discwright/common/DiscwrightResources.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/tests/HostTestEnvironment.h"
#include "discwright/engine/tests/ThrownException.h"
#include "discwright/menu/CDvdMenuModel.h"
#include "discwright/menu/tests/MenuModelFixture.h"
#include "platform/testing/TestMedia.h"
#include "platform/ui/MessageBox.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Turns a CString into UTF-8 so that texts can be compared with plain literals and are readable
// when a check fails.
std::string U8(const CString& text)
{
    std::string utf8;
    text.ToUtf8(utf8);
    return utf8;
}

class MenuModelTest : public CMenuModelFixture {
protected:
    // A grid style laid out rows × columns.
    void UseGrid(int rows, int columns)
    {
        // The style has to come first, because SetButtonLayout refuses to work without one. A
        // failing ASSERT in this helper leaves only the helper; the calling test goes on.
        m_model.SetStyle(Style(u"Ocean_Grid.style"), FALSE);
        ASSERT_TRUE(m_model.SetButtonLayout(rows, columns));
        ASSERT_EQ(m_model.GetButtonsPerPage(), rows * columns);
    }

    // Hides the fixture's function of the same name, hence the qualified call, and binds it to
    // m_model.
    void AddTitles(int count) { CMenuModelFixture::AddTitles(m_model, count); }

    // Takes a zero-based title and adds MENU_INDEX_FIRST, the offset at which item indices for
    // titles and chapters begin. The result is null once the title is gone, and it should be
    // looked up again after a change of layout.
    CDvdMenuItem* TitleItem(int title, int role) { return m_model.FindTitleMenuItem(title + MENU_INDEX_FIRST, role); }

    // A page that lacks the button counts the same as one that hides it.
    static bool Visible(CDvdMenuPage* page, int role)
    {
        CDvdMenuItem* item = page->GetNavigationItem(role);
        return item != nullptr && item->IsVisible();
    }
};

// Titles can be added before a style is chosen. Until then the queries must give 0, null or an
// empty text, and rebuilding or removing must work with no pages to act on.
TEST_F(MenuModelTest, WithoutStyleNothingIsDerived)
{
    AddTitles(2);
    EXPECT_EQ(m_model.GetButtonsPerPage(), 0);
    EXPECT_EQ(m_model.GetTitleMenuPageCount(), 0);
    EXPECT_EQ(m_model.GetTitle(0)->GetChapterMenuPageCount(), 0);
    EXPECT_EQ(m_model.GetTitle(0)->GetMenuPage(), nullptr);
    EXPECT_EQ(m_model.GetTitle(0)->GetFont(), nullptr);
    EXPECT_TRUE(m_model.GetTitleMenuCaption().IsEmpty());
    EXPECT_TRUE(m_model.GetStyleResourceFolder().IsEmpty());
    EXPECT_FALSE(m_model.SetButtonLayout(2, 2));
    m_model.RebuildAll(TRUE, TRUE);
    m_model.RemoveTitle(0);
    EXPECT_EQ(m_model.GetTitleCount(), 1);
    // A style chosen later gives the titles their buttons.
    m_model.SetStyle(Style(u"Ocean_Grid.style"), TRUE);
    // TRUE in SetStyle asks the document to reload, and that must happen once; UseGrid passes
    // FALSE.
    EXPECT_EQ(m_document.m_nReloads, 1);
    EXPECT_EQ(m_model.GetTitleMenuPageCount(), 1);
    ASSERT_NE(TitleItem(0, MENU_ROLE_BUTTON), nullptr);
    EXPECT_EQ(TitleItem(0, MENU_ROLE_BUTTON)->GetLinkedSource(), m_model.GetTitle(0)->GetSourceModel());
}

// Two rows of three make six buttons a page, so eight titles need two pages and the second one
// holds titles 6 and 7.
TEST_F(MenuModelTest, PagesFollowTheTitles)
{
    UseGrid(2, 3);
    AddTitles(8);
    ASSERT_EQ(m_model.GetTitleMenuPageCount(), 2);
    // A title of -1 asks for the title menu; 0 and up name the title whose chapter menu is wanted.
    CDvdMenuPage* second = m_model.GetPage(-1, 1);
    EXPECT_EQ(second->GetButtonCount(), 2);
    EXPECT_EQ(second->GetTitleAt(0), m_model.GetTitle(6));
    EXPECT_EQ(second->GetTitleAt(1), m_model.GetTitle(7));
    EXPECT_EQ(second->GetTitleAt(2), nullptr);
    EXPECT_EQ(second->IndexOfButtonInfo(m_model.GetTitle(7)), 1);
    CDvdMenuPage* holder = nullptr;
    m_model.FindTitleMenuItem(7 + MENU_INDEX_FIRST, MENU_ROLE_BUTTON, &holder);
    EXPECT_EQ(holder, second);
    EXPECT_EQ(m_model.GetTitleMenuPageOf(7), second);

    // The label shows the movie's name.
    EXPECT_EQ(U8(TitleItem(7, MENU_ROLE_FREE)->GetText()), "Holiday");
    m_model.RemoveTitle(7);
    // Seven titles still need a second page; the removal of the next one leaves six, and the page
    // has to go.
    EXPECT_EQ(m_model.GetTitleMenuPageCount(), 2);
    m_model.RemoveTitle(6);
    EXPECT_EQ(m_model.GetTitleMenuPageCount(), 1);
    EXPECT_EQ(TitleItem(6, MENU_ROLE_BUTTON), nullptr);
    ASSERT_NE(TitleItem(5, MENU_ROLE_BUTTON), nullptr);
    // An index beyond the last title is ignored, and the count stays at six.
    m_model.RemoveTitle(42);
    EXPECT_EQ(m_model.GetTitleCount(), 6);
}

TEST_F(MenuModelTest, NavigationButtonsShowWhereThereIsSomewhereToGo)
{
    // One button a page, so the number of titles is also the number of pages.
    UseGrid(1, 1);
    struct Case {
        int titles;
        int page;
        bool prev, next, top;
    };
    // PREV and NEXT follow from the neighbouring pages. TOP shows beyond the first page of a
    // three-page menu, but not in a two-page one, where PREV already leads to the first page.
    const Case cases[] = {
        { 1, 0, false, false, false },
        { 2, 1, true, false, false },
        { 2, 0, false, true, false },
        { 3, 1, true, true, true },
        { 3, 2, true, false, true },
    };
    for (const Case& c : cases) {
        // Empties the model by removing the first title each time, so that every case starts from
        // nothing.
        while (m_model.GetTitleCount() > 0)
            m_model.RemoveTitle(0);
        AddTitles(c.titles);
        CDvdMenuPage* page = m_model.GetPage(-1, c.page);
        ASSERT_NE(page, nullptr);
        SCOPED_TRACE(testing::Message() << c.titles << " titles, page " << c.page);
        EXPECT_EQ(Visible(page, MENU_ROLE_PREVIOUS), c.prev);
        EXPECT_EQ(Visible(page, MENU_ROLE_NEXT), c.next);
        EXPECT_EQ(Visible(page, MENU_ROLE_TOP), c.top);
        EXPECT_FALSE(Visible(page, MENU_ROLE_UP));
    }

    // Up from a chapter menu only when there is a title menu.
    while (m_model.GetTitleCount() > 1)
        m_model.RemoveTitle(0);
    m_model.SetTitleMenuEnabled(FALSE);
    CDvdMenuPage* chapters = m_model.GetPage(0, 0);
    ASSERT_NE(chapters, nullptr);
    EXPECT_FALSE(chapters->IsTitleMenu());
    EXPECT_FALSE(Visible(chapters, MENU_ROLE_UP));
    m_model.SetTitleMenuEnabled(TRUE);
    // The page fetched before the switch is asked again: enabling the title menu must update the
    // buttons of pages that already exist.
    EXPECT_TRUE(Visible(chapters, MENU_ROLE_UP));
    // With two titles UP shows even though the title menu is switched off, unlike the case of a
    // single title above.
    AddTitles(1);
    m_model.SetTitleMenuEnabled(FALSE);
    EXPECT_TRUE(Visible(m_model.GetPage(0, 0), MENU_ROLE_UP));
}

// A page puts on it only the titles whose buttons its highlight holds in
// every display mode: a 16:9 page holds 18 a mode, so a 3 × 4 grid with
// sub-buttons takes 7 titles (14 buttons and PREV, NEXT, TOP), and the
// rest go on the next page; the pages follow the 16:9 flag and the
// sub-button switch. Chapter pages hold 14 (UP besides).
TEST_F(MenuModelTest, APageTakesOnlyTheTitlesItsButtonsCanCarry)
{
    UseGrid(3, 4);
    AddTitles(12);
    ASSERT_EQ(m_model.GetTitleMenuPageCount(), 1);
    // Searches for the button instead of computing its page, so that a title missing from all
    // pages shows as -1.
    const auto pageOf = [&](int title) {
        CDvdMenuPage* page = nullptr;
        m_model.FindTitleMenuItem(title + MENU_INDEX_FIRST, MENU_ROLE_BUTTON, &page);
        return page != nullptr ? page->GetPageIndex() : -1;
    };
    struct CCase {
        BOOL wide;
        BOOL subButtons;
        int titlesPerPage;
        int chaptersPerPage;
    };
    // Wide with sub-buttons is the tight case: seven titles need 7 * 2 + 3 = 17 of the 18 places,
    // eight would need 19. Without sub-buttons twelve titles need 15. Chapter pages stay at 12,
    // because the 3 × 4 grid has no more slots.
    for (const CCase& c : { CCase { TRUE, TRUE, 7, 12 }, CCase { TRUE, FALSE, 12, 12 }, CCase { FALSE, TRUE, 12, 12 } }) {
        SCOPED_TRACE(testing::Message() << "wide " << c.wide << " sub-buttons " << c.subButtons);
        m_model.SetSubButtonEnabled(c.subButtons);
        m_document.Set16x9(c.wide);
        // The 16:9 flag is set on the document, so the model's pages are rebuilt here before the
        // new limits are checked.
        m_model.RebuildAllPages();
        EXPECT_EQ(m_model.GetButtonsPerPage(), c.titlesPerPage);
        EXPECT_EQ(m_model.GetChapterButtonsPerPage(), c.chaptersPerPage);
        // Rounds up: (12 + 7 - 1) / 7 = 2 pages for seven titles a page, 23 / 12 = 1 for twelve.
        EXPECT_EQ(m_model.GetTitleMenuPageCount(), (12 + c.titlesPerPage - 1) / c.titlesPerPage);
        for (int t = 0; t < 12; ++t) {
            EXPECT_EQ(pageOf(t), t / c.titlesPerPage) << "title " << t + 1;
            EXPECT_EQ(m_model.GetTitle(t)->GetMenuPage(), m_model.GetPage(-1, t / c.titlesPerPage));
        }
        // The sum over all pages shows that no title was lost or put on two pages when the limit
        // moved.
        int buttons = 0;
        for (int i = 0; i < m_model.GetTitleMenuPageCount(); ++i)
            buttons += m_model.GetPage(-1, i)->GetButtonCount();
        EXPECT_EQ(buttons, 12);
    }
    // What a page holds in each display mode, with room for the navigation.
    m_model.SetSubButtonEnabled(TRUE);
    m_document.Set16x9(TRUE);
    m_model.RebuildAllPages();
    EXPECT_EQ(m_model.GetButtonRoom(), 18);
    // Two buttons for each title plus PREV, NEXT and TOP: 17 places of 18.
    EXPECT_LE(2 * m_model.GetButtonsPerPage() + 3, m_model.GetButtonRoom());
    // Chapters have one button each, and UP joins the other three: 12 + 4 = 16.
    EXPECT_LE(m_model.GetChapterButtonsPerPage() + 4, m_model.GetButtonRoom());
    m_document.Set16x9(FALSE);
    m_model.RebuildAllPages();
    EXPECT_EQ(m_model.GetButtonRoom(), 36);
}

TEST_F(MenuModelTest, TitleLimitHolds)
{
    UseGrid(3, 4);
    AddTitles(DVD_MENU_MAX_TITLES);
    // Cleared so that the check after the refusal can tell whether the failed call touched the
    // model.
    m_model.SetModified(FALSE);
    EXPECT_EQ(ThrownPinoId([&] { AddTitles(1); }), IDS_TOO_MANY_TITLES);
    EXPECT_EQ(m_model.GetTitleCount(), DVD_MENU_MAX_TITLES);
    EXPECT_FALSE(m_model.IsModified());
    // Eight full pages of 12 and a last one with 3 make 99 buttons.
    EXPECT_EQ(m_model.GetTitleMenuPageCount(), 9);
    EXPECT_EQ(m_model.GetPage(-1, 8)->GetButtonCount(), 3);
}

TEST_F(MenuModelTest, RemovalShiftsAndExchangeKeepsRectangles)
{
    UseGrid(2, 3);
    AddTitles(3);
    TitleItem(1, MENU_ROLE_FREE)->SetText(u"second");
    TitleItem(2, MENU_ROLE_FREE)->SetText(u"third");
    // A copy, taken before the removal, because the item it comes from may not outlast it.
    const RECT slot0 = TitleItem(0, MENU_ROLE_FREE)->GetRect();
    m_model.RemoveTitle(0);
    EXPECT_EQ(U8(TitleItem(0, MENU_ROLE_FREE)->GetText()), "second");
    EXPECT_EQ(U8(TitleItem(1, MENU_ROLE_FREE)->GetText()), "third");
    EXPECT_EQ(TitleItem(2, MENU_ROLE_FREE), nullptr);
    // Texts move up with their titles, but each rectangle belongs to its slot and stays where it
    // was.
    EXPECT_EQ(TitleItem(0, MENU_ROLE_FREE)->GetRect().left, slot0.left);

    AddTitles(1);
    CDvdMenuTitleInfo* moved = m_model.GetTitle(2);
    // Moving by -5 from position 2 stops at the first position instead of failing.
    m_model.MoveTitle(2, -5);
    EXPECT_EQ(m_model.GetTitle(0), moved);
    // MoveTitle reorders the titles alone; their buttons still stand in the old order.
    // ExchangeTitleButtons is the call that swaps what the buttons show, again without their
    // rectangles and indices.
    EXPECT_EQ(U8(TitleItem(0, MENU_ROLE_FREE)->GetText()), "second");
    const RECT before0 = TitleItem(0, MENU_ROLE_FREE)->GetRect();
    const RECT before2 = TitleItem(2, MENU_ROLE_FREE)->GetRect();
    m_model.ExchangeTitleButtons(0, 2);
    EXPECT_EQ(U8(TitleItem(0, MENU_ROLE_FREE)->GetText()), "Holiday");
    EXPECT_EQ(U8(TitleItem(2, MENU_ROLE_FREE)->GetText()), "second");
    EXPECT_EQ(TitleItem(0, MENU_ROLE_FREE)->GetRect().left, before0.left);
    EXPECT_EQ(TitleItem(2, MENU_ROLE_FREE)->GetRect().left, before2.left);
    EXPECT_EQ(TitleItem(2, MENU_ROLE_FREE)->GetIndex(), 2 + MENU_INDEX_FIRST);
}

TEST_F(MenuModelTest, EditsTravelWithATitleToAnotherPage)
{
    UseGrid(2, 3);
    AddTitles(5);
    TitleItem(4, MENU_ROLE_FREE)->SetText(u"my own");
    // Going from six to three buttons a page sends title 4 to page 1, slot 4 - 3 = 1. The edited
    // text has to be carried over, not made anew from the movie's name.
    ASSERT_TRUE(m_model.SetButtonLayout(1, 3));
    ASSERT_EQ(m_model.GetTitleMenuPageCount(), 2);
    CDvdMenuPage* holder = nullptr;
    CDvdMenuItem* label = m_model.FindTitleMenuItem(4 + MENU_INDEX_FIRST, MENU_ROLE_FREE, &holder);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(holder, m_model.GetPage(-1, 1));
    EXPECT_EQ(U8(label->GetText()), "my own");
    // The label stands on the second page, and with 1 as the last argument the search must not
    // reach it.
    EXPECT_EQ(m_model.FindTitleMenuItem(4 + MENU_INDEX_FIRST, MENU_ROLE_FREE, nullptr, 1), nullptr);
    // It stands in slot 1 of the new page.
    CDvdMenuItem* slot1 = TitleItem(1, MENU_ROLE_FREE);
    EXPECT_EQ(label->GetRect().left, slot1->GetRect().left);
}

TEST_F(MenuModelTest, WideScreenSwapsDefaultBackgroundsOnly)
{
    UseGrid(1, 1);
    AddTitles(2);
    const CString normal = m_model.GetStyle()->m_strBackground;
    const CString wide = m_model.GetStyle()->m_strWideBackground;
    ASSERT_NE(normal, wide);
    CDvdMenuPage* first = m_model.GetPage(-1, 0);
    CDvdMenuPage* second = m_model.GetPage(-1, 1);
    EXPECT_EQ(first->GetBackgroundItem()->GetPictureFile(), normal);
    // A picture of the user's own: rebuilding may replace a background only while it is still the
    // one the style supplied. The first page keeps the default for comparison.
    second->GetBackgroundItem()->SetPictureFile(u"/home/user/own.png", TRUE);
    m_document.m_bWide = TRUE;
    m_model.RebuildAllPages();
    EXPECT_EQ(first->GetBackgroundItem()->GetPictureFile(), wide);
    EXPECT_EQ(U8(second->GetBackgroundItem()->GetPictureFile()), "/home/user/own.png");
    // The way back has to work too, so the wide default must also be recognized as the style's
    // own.
    m_document.m_bWide = FALSE;
    m_model.RebuildAllPages();
    EXPECT_EQ(first->GetBackgroundItem()->GetPictureFile(), normal);
}

// Without thumbnails the two items of a title change parts: the button role carries the name as
// text, and the free role holds a picture that stays hidden.
TEST_F(MenuModelTest, WithoutThumbnailTheNameIsTheButton)
{
    m_model.SetStyle(Style(u"Slate_List.style"), FALSE);
    ASSERT_FALSE(m_model.GetStyle()->GetButtonSet(0)->m_bThumbnail);
    AddTitles(1);
    CDvdMenuItem* button = TitleItem(0, MENU_ROLE_BUTTON);
    CDvdMenuItem* picture = TitleItem(0, MENU_ROLE_FREE);
    ASSERT_NE(button, nullptr);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(button->GetKind(), MENU_ITEM_TEXT);
    EXPECT_EQ(U8(button->GetText()), "Holiday");
    EXPECT_TRUE(button->IsVisible());
    EXPECT_EQ(picture->GetKind(), MENU_ITEM_PICTURE);
    EXPECT_FALSE(picture->IsVisible());

    // A thumbnail style turns them round again.
    m_model.SetStyle(Style(u"Ocean_Grid.style"), FALSE);
    EXPECT_EQ(TitleItem(0, MENU_ROLE_BUTTON)->GetKind(), MENU_ITEM_PICTURE);
    EXPECT_TRUE(TitleItem(0, MENU_ROLE_BUTTON)->IsVisible());
}

// Default labels follow the chapter's position, while a text typed by the user moves along
// unchanged. Both insertion and removal have to keep these two kinds apart.
TEST_F(MenuModelTest, ChapterInsertionRenumbersDefaultLabels)
{
    UseGrid(1, 3);
    AddTitles(1);
    CDvdMenuTitleInfo* title = m_model.GetTitle(0);
    ASSERT_EQ(title->GetChapterCount(), 1);
    title->InsertChapter(1, 2);
    title->InsertChapter(2, 4);
    // Looks the item up afresh on each call, because inserting or removing a chapter can put it
    // under another index or on another page. The chapter must exist, as a null result is not
    // checked.
    auto label = [&](int chapter) {
        return U8(title->FindChapterMenuItem(chapter + MENU_INDEX_FIRST, MENU_ROLE_FREE)->GetText());
    };
    EXPECT_EQ(label(2), "Chapter 3");
    title->FindChapterMenuItem(1 + MENU_INDEX_FIRST, MENU_ROLE_FREE)->SetText(u"Beach");
    // The fourth chapter opens a second page and takes the look of slot 0.
    title->FindChapterMenuItem(0 + MENU_INDEX_FIRST, MENU_ROLE_FREE)->SetRect(RECT { 10, 20, 110, 60 });
    // Inserting at position 0 moves everything up by one: "Beach" goes from 1 to 2, and the former
    // "Chapter 3" becomes "Chapter 4".
    title->InsertChapter(0, 1);
    ASSERT_EQ(title->GetChapterMenuPageCount(), 2);
    EXPECT_EQ(label(0), "Chapter 1");
    EXPECT_EQ(label(2), "Beach");
    EXPECT_EQ(label(3), "Chapter 4");
    CDvdMenuPage* page = nullptr;
    CDvdMenuItem* moved = title->FindChapterMenuItem(3 + MENU_INDEX_FIRST, MENU_ROLE_FREE, &page);
    EXPECT_EQ(page, title->GetChapterMenuPage(1));
    EXPECT_EQ(moved->GetRect().left, 10);
    EXPECT_EQ(moved->GetRect().top, 20);

    ASSERT_TRUE(title->RemoveChapter(0));
    // Removal reverses the shift: "Beach" returns to 1, "Chapter 4" is numbered 3 again, and three
    // chapters fit on one page.
    EXPECT_EQ(label(1), "Beach");
    EXPECT_EQ(label(2), "Chapter 3");
    EXPECT_EQ(title->GetChapterMenuPageCount(), 1);
    EXPECT_FALSE(title->RemoveChapter(7));
    // The display name comes from the chapter's number and ignores the label, which reads "Beach"
    // at this position.
    EXPECT_EQ(U8(title->GetChapter(1)->GetDisplayName()), "Chapter 2");
    EXPECT_EQ(U8(title->GetChapterMenuPage(0)->GetCaption()), "Holiday");
}

TEST_F(MenuModelTest, DefaultsAndOptions)
{
    const struct {
        BOOL lumen;
        BOOL titleMenu, chapterMenu;
    } cases[] = { { FALSE, TRUE, FALSE }, { TRUE, FALSE, TRUE } };
    // Clear takes its defaults from the document's flag, which decides whether the title menu or
    // the chapter menu starts enabled. The other options start on in both cases.
    for (const auto& c : cases) {
        m_document.m_bLumen = c.lumen;
        m_model.SetMasterProjectName(u"Trip");
        // An empty name does not replace the one already set, and the name also survives Clear.
        m_model.SetMasterProjectName(u"");
        m_model.Clear();
        EXPECT_EQ(m_model.m_bEnableTitleMenu, c.titleMenu);
        EXPECT_EQ(m_model.m_bEnableChapterMenu, c.chapterMenu);
        EXPECT_TRUE(m_model.m_bEnableSubButton && m_model.m_bEnableMenu && m_model.m_bAutoEncode);
        EXPECT_EQ(U8(m_model.GetMasterProjectName()), "Trip");
    }
    m_document.m_bLumen = FALSE;
    m_model.Clear();
    UseGrid(1, 2);
    EXPECT_EQ(U8(m_model.GetTitleMenuCaption()), "Trip");
    EXPECT_FALSE(m_model.GetStyleResourceFolder().IsEmpty());
    AddTitles(1);
    EXPECT_TRUE(m_model.IsMenuUsed());
    m_model.m_bEnableMenu = FALSE;
    EXPECT_FALSE(m_model.IsMenuUsed());
    m_model.m_bEnableMenu = TRUE;
    // The sub-button leads to a chapter menu, so it shows only with one.
    EXPECT_FALSE(TitleItem(0, MENU_ROLE_SUB_BUTTON)->IsVisible());
    // The chapter menu is off by default here, so the sub-button was hidden although its own
    // switch was on.
    m_model.SetChapterMenuEnabled(TRUE);
    m_model.SetSubButtonEnabled(TRUE);
    EXPECT_TRUE(TitleItem(0, MENU_ROLE_SUB_BUTTON)->IsVisible());
    m_model.SetSubButtonEnabled(FALSE);
    EXPECT_FALSE(TitleItem(0, MENU_ROLE_SUB_BUTTON)->IsVisible());
    // Clear lays the grid out at its largest again.
    m_model.Clear();
    // UseGrid had set two buttons a page. The count of 12 also shows that Clear keeps the style,
    // since without one it would be 0.
    EXPECT_EQ(m_model.GetButtonsPerPage(), 12);
    EXPECT_EQ(m_model.GetTitleCount(), 0);
}

TEST_F(MenuModelTest, SourcesWithoutFramesOrOfTheWrongKindAreRefused)
{
    const fs::path folder = s_environment->Folder() / "bad";
    fs::create_directories(folder);
    // A small text file headed as a menu project: it exists and can be read, but it is no movie to
    // use as a source.
    WriteWholeFile(folder / "menu.qmp", "[DVDMENU]\nMAJORVERSION=1\n");
    EXPECT_EQ(ThrownPinoId([&] { CDvdMenuModel::CreateSourceModel(WidePath(folder / "menu.qmp")); }), 11213u);
    // For a missing file just any error id will do; which one is left open.
    EXPECT_NE(ThrownPinoId([&] { CDvdMenuModel::CreateSourceModel(WidePath(folder / "none.mpg")); }), 0u);
}

// Adding the movie while the source is built must not count as a user's change, or a fresh source
// would look as if it needed saving.
TEST_F(MenuModelTest, ANewSourceStartsUnmodified)
{
    const auto source = CDvdMenuModel::CreateSourceModel(WidePath(*s_movie));
    ASSERT_TRUE(source);
    EXPECT_GT(source->GetTotalFrames(), 0);
    EXPECT_FALSE(source->IsModified());
}

} // namespace
