// The menu editor document: its page sequence, stepping through it, the
// items of the current page and freeing the other pages' pictures, on
// movies made by ffmpeg and the shipped styles.

#include "discwright/engine/CPinoDocModel.h"
#include "discwright/menu/CDvdMenuCanvas.h"
#include "discwright/menu/CDvdMenuDocument.h"
#include "discwright/menu/tests/MenuModelFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace {

using Page = std::pair<int, int>;

class MenuDocumentTest : public CMenuModelFixture {
protected:
    CDvdMenuModel& Model() { return m_doc.GetModel(); }

    // A grid style of one row of three buttons and `titles` titles, each
    // with `chapters` chapters.
    void Build(int titles, int chapters)
    {
        Model().SetStyle(Style(u"Ocean_Grid.style"), FALSE);
        ASSERT_TRUE(Model().SetButtonLayout(1, 3));
        AddTitles(Model(), titles);
        for (int t = 0; t < titles; ++t)
            for (int c = 1; c < chapters; ++c)
                Model().GetTitle(t)->InsertChapter(c, static_cast<DWORD>(c));
    }

    std::vector<Page> Sequence()
    {
        std::vector<Page> pages;
        int title = 0, page = 0;
        for (int i = 0; m_doc.GetPageAt(i, &title, &page); ++i)
            pages.emplace_back(title, page);
        return pages;
    }

    Page Current()
    {
        int title = 0, page = 0;
        EXPECT_TRUE(m_doc.GetPageAt(-1, &title, &page));
        return { title, page };
    }

    CDvdMenuDocument m_doc;
};

TEST_F(MenuDocumentTest, ConstructionHoldsTheModelCanvasAndAnEmptyHistory)
{
    EXPECT_EQ(m_doc.GetCurrentTitle(), -1);
    EXPECT_EQ(m_doc.GetCurrentPageIndex(), 0);
    EXPECT_FALSE(m_doc.Is16x9());
    EXPECT_TRUE(m_doc.IsAutoLayout());
    EXPECT_EQ(m_doc.GetUndoHistory().GetCount(), 0);
    EXPECT_EQ(m_doc.GetUndoHistory().GetCurrent(), -1);
    EXPECT_EQ(m_doc.GetUndoHistory().m_nLimit, 20u);
    ASSERT_NE(m_doc.GetCanvas(), nullptr);
    EXPECT_EQ(static_cast<IDvdMenuCanvas*>(m_doc.GetCanvas()), Model().GetCanvas());
    EXPECT_EQ(m_doc.GetCanvas()->GetDocument(), &m_doc);
    // The author's view of the same flag.
    IDvdvMenuDocument& author = m_doc;
    m_doc.Set16x9(TRUE);
    EXPECT_TRUE(author.IsWide());
    // No style: no page, no size, no items.
    EXPECT_EQ(m_doc.GetPageSize().cx, 0);
    EXPECT_EQ(m_doc.GetPageCount(), 0);
    EXPECT_FALSE(m_doc.HasCurrentPage());
    EXPECT_EQ(m_doc.GetItemCount(), 0);
    EXPECT_EQ(m_doc.GetItem(0), nullptr);
    EXPECT_EQ(m_doc.AddItem(nullptr), nullptr);
}

TEST_F(MenuDocumentTest, PageSequenceFollowsTheMenuSwitches)
{
    struct Case {
        const char* name;
        int titles;
        int chapters;
        BOOL titleMenu;
        BOOL chapterMenu;
        BOOL lumen;
        std::vector<Page> expected;
    };
    const std::vector<Case> cases = {
        // One title without a title menu starts with its chapter menu.
        { "one title, no title menu", 1, 2, FALSE, FALSE, FALSE, { { 0, 0 } } },
        // A second title brings the title menu back.
        { "two titles, no title menu", 2, 2, FALSE, FALSE, FALSE, { { -1, 0 }, { 0, 0 }, { 1, 0 } } },
        // Four titles on three buttons a page: two title-menu pages; four
        // chapters: two pages each.
        { "pages of both menus", 4, 4, TRUE, TRUE, FALSE,
            { { -1, 0 }, { -1, 1 }, { 0, 0 }, { 0, 1 }, { 1, 0 }, { 1, 1 }, { 2, 0 }, { 2, 1 }, { 3, 0 }, { 3, 1 } } },
        // Titles of one chapter show no chapter menu while chapter menus are off.
        { "single chapters skipped", 2, 1, TRUE, FALSE, FALSE, { { -1, 0 } } },
        { "single chapters with chapter menus", 2, 1, TRUE, TRUE, FALSE, { { -1, 0 }, { 0, 0 }, { 1, 0 } } },
        // Lumen mode has chapter menus only.
        { "chapter-menu mode", 2, 2, TRUE, TRUE, TRUE, { { 0, 0 }, { 1, 0 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDvdMenuDocument doc;
        doc.SetChapterMenuMode(c.lumen);
        CDvdMenuModel& model = doc.GetModel();
        model.SetStyle(Style(u"Ocean_Grid.style"), FALSE);
        ASSERT_TRUE(model.SetButtonLayout(1, 3));
        AddTitles(model, c.titles);
        for (int t = 0; t < c.titles; ++t)
            for (int k = 1; k < c.chapters; ++k)
                model.GetTitle(t)->InsertChapter(k, static_cast<DWORD>(k));
        model.SetTitleMenuEnabled(c.titleMenu);
        model.SetChapterMenuEnabled(c.chapterMenu);

        std::vector<Page> pages;
        int title = 0, page = 0;
        for (int i = 0; doc.GetPageAt(i, &title, &page); ++i)
            pages.emplace_back(title, page);
        EXPECT_EQ(pages, c.expected);
        EXPECT_EQ(doc.GetPageCount(), static_cast<int>(c.expected.size()));
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(doc.FindPageIndex(c.expected[i].first, c.expected[i].second), static_cast<int>(i));
        EXPECT_EQ(doc.FindPageIndex(7, 0), -1);
        // Stepping from the first page walks the same pages.
        for (size_t i = 0; i < c.expected.size(); ++i) {
            ASSERT_TRUE(doc.MovePage(static_cast<int>(i), FALSE, TRUE, FALSE));
            int t = 0, p = 0;
            doc.GetPageAt(-1, &t, &p);
            EXPECT_EQ(Page(t, p), c.expected[i]) << "step " << i;
            EXPECT_TRUE(doc.HasCurrentPage());
        }
    }
}

TEST_F(MenuDocumentTest, MovePageStopsAtBothEndsAndKeepsThePage)
{
    Build(2, 4);
    Model().SetChapterMenuEnabled(TRUE);
    ASSERT_TRUE(m_doc.MovePage(3, FALSE, TRUE, TRUE));
    EXPECT_EQ(Current(), Page(1, 0));
    // A step past the last page fails and changes nothing.
    EXPECT_FALSE(m_doc.MovePage(2, TRUE, TRUE, TRUE));
    EXPECT_EQ(Current(), Page(1, 0));
    ASSERT_TRUE(m_doc.MovePage(1, TRUE, TRUE, FALSE));
    EXPECT_EQ(Current(), Page(1, 1));
    // Without apply the page stays.
    EXPECT_TRUE(m_doc.MovePage(-1, TRUE, FALSE, FALSE));
    EXPECT_EQ(Current(), Page(1, 1));
    // Back over the title boundary to the title's last page, and on to
    // the title menu.
    ASSERT_TRUE(m_doc.MovePage(-2, TRUE, TRUE, FALSE));
    EXPECT_EQ(Current(), Page(0, 1));
    ASSERT_TRUE(m_doc.MovePage(-2, TRUE, TRUE, FALSE));
    EXPECT_EQ(Current(), Page(-1, 0));
    EXPECT_FALSE(m_doc.MovePage(-1, TRUE, TRUE, FALSE));
    EXPECT_EQ(Current(), Page(-1, 0));
    // From the first page a negative count is no step.
    ASSERT_TRUE(m_doc.MovePage(3, FALSE, TRUE, FALSE));
    ASSERT_TRUE(m_doc.MovePage(-4, FALSE, TRUE, FALSE));
    EXPECT_EQ(Current(), Page(-1, 0));

    // A reload clears the selection, hot and overlap marks.
    m_doc.GetItem(1)->SetFlags(m_doc.GetItem(1)->GetFlags() | MENU_ITEM_SELECTED | MENU_ITEM_HOT | MENU_ITEM_OVERLAPS);
    ASSERT_TRUE(m_doc.MovePage(0, FALSE, TRUE, TRUE));
    EXPECT_EQ(m_doc.GetItem(1)->GetFlags() & 0x7, 0u);
}

TEST_F(MenuDocumentTest, TitleMenuAndMenuUseFollowTheOptions)
{
    Build(1, 1);
    Model().SetTitleMenuEnabled(FALSE);
    EXPECT_FALSE(m_doc.IsTitleMenuShown(FALSE));
    AddTitles(Model(), 1);
    EXPECT_TRUE(m_doc.IsTitleMenuShown(FALSE));
    EXPECT_FALSE(m_doc.IsTitleMenuShown(TRUE));
    EXPECT_TRUE(m_doc.IsMenuUsed());
    Model().m_bEnableMenu = FALSE;
    EXPECT_FALSE(m_doc.IsMenuUsed());
    const SIZE size = m_doc.GetPageSize();
    EXPECT_EQ(size.cx, Model().GetStyle()->m_nWidth);
    EXPECT_EQ(size.cy, Model().GetStyle()->m_nHeight);
    EXPECT_EQ(m_doc.GetStylePageSize().cy, size.cy);
}

TEST_F(MenuDocumentTest, ItemsOfTheCurrentPage)
{
    Build(5, 1);
    // The second title-menu page shows titles 3 and 4.
    ASSERT_TRUE(m_doc.MovePage(1, FALSE, TRUE, FALSE));
    const int count = m_doc.GetItemCount();
    ASSERT_GT(count, 0);
    EXPECT_EQ(m_doc.GetItem(-1), nullptr);
    EXPECT_EQ(m_doc.GetItem(count), nullptr);
    std::vector<int> ordinals;
    for (int i = 0; i < count; ++i) {
        const CDvdMenuItem* item = m_doc.GetItem(i);
        if (item->GetRole() == MENU_ROLE_BUTTON)
            ordinals.push_back(item->GetIndex() - MENU_INDEX_FIRST);
        const int ordinal = m_doc.GetButtonOrdinal(i);
        if (item->GetIndex() >= MENU_INDEX_FIRST)
            EXPECT_EQ(ordinal, item->GetIndex() - MENU_INDEX_FIRST - 3) << i;
        else
            EXPECT_EQ(ordinal, -1) << i;
        EXPECT_EQ(m_doc.IsPictureItem(i), item->GetKind() == MENU_ITEM_PICTURE);
    }
    EXPECT_EQ(ordinals, (std::vector<int> { 3, 4 }));
    const int sub = m_doc.FindSubButtonItem(4 + MENU_INDEX_FIRST);
    ASSERT_GE(sub, 0);
    EXPECT_EQ(m_doc.GetItem(sub)->GetRole(), MENU_ROLE_SUB_BUTTON);
    EXPECT_EQ(m_doc.FindSubButtonItem(0 + MENU_INDEX_FIRST), -1);

    int added = -1;
    CDvdMenuItem* item = m_doc.AddItem(&added);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(added, count);
    EXPECT_EQ(item->GetRole(), MENU_ROLE_FREE);
    EXPECT_EQ(item->GetIndex(), MENU_INDEX_FREE);
    EXPECT_EQ(m_doc.GetButtonOrdinal(added), -1);
    m_doc.RemoveItem(added);
    EXPECT_EQ(m_doc.GetItemCount(), count);
    m_doc.RemoveItem(count + 5);
    EXPECT_EQ(m_doc.GetItemCount(), count);
}

TEST_F(MenuDocumentTest, OtherPagesLetTheirPicturesGo)
{
    Build(4, 1);
    auto images = [&](int title, int page) {
        std::vector<bool> held;
        const CDvdMenuItemList& items = Model().GetPage(title, page)->GetItemList();
        for (int i = 0; i < items.GetCount(); ++i)
            held.push_back(!items.GetAt(i)->GetCachedImage(MENU_IMAGE_BODY).IsNull());
        return held;
    };
    for (int index = 0; index < 2; ++index) {
        ASSERT_TRUE(m_doc.MovePage(index, FALSE, TRUE, FALSE));
        for (int i = 0; i < m_doc.GetItemCount(); ++i)
            m_doc.GetItem(i)->GetRenderedImage();
    }
    const std::vector<bool> second = images(-1, 1);
    ASSERT_NE(std::count(second.begin(), second.end(), true), 0);
    ASSERT_TRUE(m_doc.MovePage(0, FALSE, TRUE, FALSE));
    const std::vector<bool> first = images(-1, 0);
    EXPECT_TRUE(m_doc.InvalidateItemImages());
    EXPECT_EQ(images(-1, 0), first);
    const std::vector<bool> after = images(-1, 1);
    EXPECT_EQ(std::count(after.begin(), after.end(), true), 0);
    EXPECT_EQ(Current(), Page(-1, 0));
    // They come back when asked for.
    CDvdMenuItem* item = Model().GetPage(-1, 1)->GetItemList().GetAt(0);
    EXPECT_TRUE(item->GetCachedImage(MENU_IMAGE_BODY).IsDirty());
    EXPECT_NE(item->GetRenderedImage(), nullptr);
}

TEST_F(MenuDocumentTest, ChangesReachTheCanvas)
{
    Build(1, 1);
    CDvdMenuCanvas* canvas = m_doc.GetCanvas();
    m_doc.SetEditingAllowed(FALSE);
    m_doc.OnChange(MENU_CHANGE_EDITING_ALLOWED);
    EXPECT_TRUE(canvas->m_bPreview);
    m_doc.SetEditingAllowed(TRUE);
    m_doc.OnChange(MENU_CHANGE_EDITING_ALLOWED);
    EXPECT_FALSE(canvas->m_bPreview);
    // The texts of all pages are drawn anew.
    CDvdMenuItem* item = nullptr;
    for (int i = 0; i < m_doc.GetItemCount() && item == nullptr; ++i)
        if (m_doc.GetItem(i)->GetKind() == MENU_ITEM_TEXT)
            item = m_doc.GetItem(i);
    ASSERT_NE(item, nullptr);
    item->GetRenderedImage();
    ASSERT_FALSE(item->GetCachedImage(MENU_IMAGE_BODY).IsDirty());
    m_doc.OnChange(MENU_CHANGE_PAGES_INVALID);
    EXPECT_TRUE(item->GetCachedImage(MENU_IMAGE_BODY).IsDirty());
    // Without a device a redraw fails quietly.
    EXPECT_FALSE(m_doc.SetViewSize(640, 360));
    EXPECT_EQ(m_doc.GetViewSize().cx, 640);
    EXPECT_EQ(canvas->m_renderer.m_outputHeight, 360);
}

} // namespace

namespace {

TEST_F(MenuDocumentTest, ThumbnailRangesOfTitlesChaptersAndFreePictures)
{
    Build(1, 3);
    CDvdMenuTitleInfo* title = Model().GetTitle(0);
    const LONG total = title->GetSourceModel()->GetTotalFrames();
    ASSERT_GT(total, 2);
    title->GetChapter(1)->m_dwFrame = 1;
    title->GetChapter(2)->m_dwFrame = 2;
    ASSERT_TRUE(m_doc.MovePage(1, FALSE, TRUE, FALSE));
    ASSERT_EQ(m_doc.GetCurrentTitle(), 0);
    // Each chapter's picture: from its frame to the frame before the next.
    std::map<int, std::pair<LONG, LONG>> ranges;
    for (int i = 0; i < m_doc.GetItemCount(); ++i) {
        LONG first = -1, last = -1;
        if (m_doc.GetItemThumbnailRange(i, &first, &last) && m_doc.GetButtonOrdinal(i) >= 0) {
            ranges[m_doc.GetButtonOrdinal(i)] = { first, last };
            EXPECT_FALSE(m_doc.GetItemThumbnailTime(i).IsEmpty());
        } else {
            EXPECT_EQ(first, 0);
            EXPECT_EQ(last, 0);
        }
    }
    EXPECT_EQ(ranges, (std::map<int, std::pair<LONG, LONG>> { { 0, { 0, 0 } }, { 1, { 1, 1 } }, { 2, { 2, total - 1 } } }));
    // A free picture without a source has no range and no time.
    int added = -1;
    m_doc.AddItem(&added)->SetKind(MENU_ITEM_PICTURE);
    LONG first = -1, last = -1;
    EXPECT_TRUE(m_doc.GetItemThumbnailRange(added, &first, &last));
    EXPECT_EQ(last, 0);
    EXPECT_TRUE(m_doc.GetItemThumbnailTime(added).IsEmpty());
    EXPECT_FALSE(m_doc.GetItemThumbnailRange(99, &first, &last));
}

} // namespace
