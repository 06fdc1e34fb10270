// The model's hand-over to the DVD-Video author: which menus get pages,
// the play options, the colour table and the highlight records from the
// style's colour sets, and a canvas that cannot build a page.

#include "discwright/engine/CDvdvAuthor.h"
#include "discwright/engine/CDvdvMenuPage.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/menu/tests/MenuModelFixture.h"

namespace {

// Each test fills the model with titles, hands it to a fresh author and looks at what arrived
// there. The canvas double logs the page builds and can be told to fail.
class MenuBuildTest : public CMenuModelFixture {
protected:
    // The base goes first, because the style and the 2 by 3 layout are set on its model. A failed
    // ASSERT here keeps the test body from running.
    void SetUp() override
    {
        CMenuModelFixture::SetUp();
        m_model.SetStyle(Style(u"Ocean_Grid.style"), FALSE);
        ASSERT_TRUE(m_model.SetButtonLayout(2, 3));
    }
    // The cast is unchecked and relies on the model holding a CCanvasDouble.
    CCanvasDouble& Canvas() { return static_cast<CCanvasDouble&>(*m_model.GetCanvas()); }
    static size_t Pages(const CDvdvMenu& menu) { return menu.m_pages.size(); }

    CDvdvAuthor m_author;
};

TEST_F(MenuBuildTest, OneTitleOfOneChapterWithTheMenusOffHasNoPages)
{
    AddTitles(m_model, 1);
    // With a single title and a single chapter nothing forces a menu, so the switch is obeyed. The
    // title itself is still handed over, with its source model.
    m_model.SetTitleMenuEnabled(FALSE);
    ASSERT_TRUE(m_model.BuildDvdVideo(m_author));
    ASSERT_EQ(m_author.m_titles.size(), 1u);
    EXPECT_EQ(m_author.m_titles[0]->m_pModel, static_cast<IPinoDocModel*>(m_model.GetTitle(0)->GetSourceModel()));
    EXPECT_EQ(Pages(m_author.m_vmgMenu), 0u);
    EXPECT_EQ(Pages(m_author.m_titles[0]->m_vtsMenu), 0u);
    EXPECT_TRUE(Canvas().builds.empty());
}

TEST_F(MenuBuildTest, TwoTitlesNeedATitleMenuAndThreeChaptersAChapterMenu)
{
    AddTitles(m_model, 2);
    m_model.SetTitleMenuEnabled(FALSE);
    CDvdMenuTitleInfo* second = m_model.GetTitle(1);
    // Together with the chapter the title starts with, these two make three.
    second->InsertChapter(1, 2);
    second->InsertChapter(2, 4);
    ASSERT_TRUE(m_model.BuildDvdVideo(m_author));
    EXPECT_EQ(Pages(m_author.m_vmgMenu), static_cast<size_t>(m_model.GetTitleMenuPageCount()));
    EXPECT_EQ(Pages(m_author.m_titles[0]->m_vtsMenu), 0u);
    EXPECT_EQ(Pages(m_author.m_titles[1]->m_vtsMenu), 1u);
    // Titles first, then the title menu, whose buttons name them.
    EXPECT_EQ(Canvas().builds, (std::vector<std::pair<int, int>> { { 1, 0 }, { -1, 0 } }));
    // Index -1 stands for the title menu, here as in the canvas log, where the first number of
    // each pair is the title index.
    const auto& page = static_cast<const CDvdvMenuPage&>(*m_author.m_vmgMenu.m_pages[0]);
    EXPECT_EQ(page.GetMenu(), &m_author.m_vmgMenu);
    EXPECT_EQ(page.GetTitleIndex(), -1);
    EXPECT_EQ(static_cast<const CDvdvMenuPage&>(*m_author.m_titles[1]->m_vtsMenu.m_pages[0]).GetTitleIndex(), 1);
}

TEST_F(MenuBuildTest, PlayOptions)
{
    AddTitles(m_model, 2);
    m_model.m_nFirstPlay = 1;
    m_model.m_nLastPlay = 2;
    m_model.m_nNextPlay = 0;
    ASSERT_TRUE(m_model.BuildDvdVideo(m_author));
    EXPECT_TRUE(m_author.m_bFirstPlay);
    EXPECT_EQ(m_author.m_nAfterLastTitle, 0u); // LASTPLAY counts only with NEXTPLAY
    EXPECT_FALSE(m_author.m_titles[0]->m_bPlayNext);

    // A second author keeps the first build's titles and flags out of these checks.
    CDvdvAuthor next;
    m_model.m_nFirstPlay = 0;
    m_model.m_nNextPlay = 1;
    ASSERT_TRUE(m_model.BuildDvdVideo(next));
    EXPECT_FALSE(next.m_bFirstPlay);
    EXPECT_EQ(next.m_nAfterLastTitle, 2u);
    EXPECT_TRUE(next.m_titles[0]->m_bPlayNext);
    EXPECT_TRUE(next.m_titles[1]->m_bPlayNext);
}

TEST_F(MenuBuildTest, ColoursComeFromTheStylesColourSets)
{
    // Resetting the sets makes the expected table depend on the defaults of CDvdMenuColorSet and
    // not on the style file.
    for (CDvdMenuColorSet& set : m_model.GetStyle()->m_colorSets)
        set = CDvdMenuColorSet();
    AddTitles(m_model, 2);
    ASSERT_TRUE(m_model.BuildDvdVideo(m_author));
    const std::array<DWORD, 16>& table = m_author.m_vmgMenu.m_palette;
    EXPECT_EQ(table[0], 0u);
    EXPECT_EQ(table[1], 0xFFFFFFu);
    EXPECT_EQ(table[4], 0x00FFFFu);
    EXPECT_EQ(table[7], 0x0000FFu);
    // Entry 0 is shared and the three sets take three entries each, 1 to 9, so the rest stay 0.
    for (size_t i = 10; i < 16; ++i)
        EXPECT_EQ(table[i], 0u);
    const auto& page = static_cast<const CDvdvMenuPage&>(*m_author.m_vmgMenu.m_pages[0]);
    // Four table indexes are packed one to a byte, lowest byte first: 1, 0, 2, 3 gives 0x03020001.
    // The contrasts are packed the same way.
    EXPECT_EQ(page.m_colours[0].colour, 0x03020001u);   // 1, 0, 2, 3
    EXPECT_EQ(page.m_colours[0].contrast, 0x00000000u);
    EXPECT_EQ(page.m_colours[1].colour, 0x06050004u);   // 4, 0, 5, 6
    EXPECT_EQ(page.m_colours[1].contrast, 0x0F0F000Fu); // 15, 0, 15, 15
    EXPECT_EQ(page.m_colours[2].colour, 0x09080007u);

    // The shipped style's own sets.
    CDvdvAuthor shipped;
    // Setting the style again brings back the sets that were overwritten above.
    m_model.SetStyle(Style(u"Ocean_Grid.style"), FALSE);
    ASSERT_TRUE(m_model.BuildDvdVideo(shipped));
    EXPECT_EQ(shipped.m_vmgMenu.m_palette[5], 0x40E0FFu);
    // Lowest byte first, this reads 15, 0, 12, 10.
    EXPECT_EQ(static_cast<const CDvdvMenuPage&>(*shipped.m_vmgMenu.m_pages[0]).m_colours[1].contrast, 0x0A0C000Fu);
}

TEST_F(MenuBuildTest, ACanvasFailureStopsTheHandOver)
{
    AddTitles(m_model, 3);
    // Gives even titles of one chapter a menu page, so that the canvas is used while titles are
    // still being added.
    m_model.SetChapterMenuEnabled(TRUE);
    // The first title's page succeeds and the second's fails, so the third title is never added.
    // The failed page is already in its menu, and the title menu, which comes last, has none.
    Canvas().failAt = 1;
    EXPECT_FALSE(m_model.BuildDvdVideo(m_author));
    // What was added stays for the caller to discard.
    EXPECT_EQ(m_author.m_titles.size(), 2u);
    EXPECT_EQ(Pages(m_author.m_titles[1]->m_vtsMenu), 1u);
    EXPECT_EQ(Pages(m_author.m_vmgMenu), 0u);
}

TEST_F(MenuBuildTest, WithoutAStyleOrWithTheMenuOffOnlyTitles)
{
    AddTitles(m_model, 2);
    // This switch overrides the rule that two titles need a title menu, and the canvas is not
    // asked for a page at all.
    m_model.m_bEnableMenu = FALSE;
    ASSERT_TRUE(m_model.BuildDvdVideo(m_author));
    EXPECT_EQ(m_author.m_titles.size(), 2u);
    EXPECT_EQ(Pages(m_author.m_vmgMenu), 0u);
    EXPECT_TRUE(Canvas().builds.empty());
}

} // namespace
