// The metadata view in the frame: the labels of the row table, an item's
// texts and none, the column widths from the profile or the view's width,
// and its context menu.
#include "ingest/listframe/tests/ViewFixture.h"

#include "ingest/listframe/ViewConfig.h"
#include "platform/ui/Menu.h"

namespace {

using namespace views_test;

// An item whose text i is "text i".
class CTextItem : public CIngestItem {
public:
    // The sort key reads differently from the shown text ("key 3" against "text 3"), so a view
    // that asked for keys would fail the comparisons below.
    CString& GetColumnText(CString& out, int column, bool sortKey) const override
    {
        out.Format(sortKey ? u"key %d" : u"text %d", column);
        return out;
    }
};

class MetadataViewTest : public ViewFixture {
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        MakeFrame();
    }
    // Changes the width alone; the height is taken from the present client area.
    void Resize(int width)
    {
        RECT r {};
        Metadata().GetClientRect(&r);
        Metadata().MoveWindow(0, 0, width, r.bottom - r.top, TRUE);
    }
};

// Covers the list as it is made, then with an item, without one, and through the frame's
// interface.
TEST_F(MetadataViewTest, TheRowsAreTheTablesLabelsAndTheValuesTheItemsTexts)
{
    CListCtrl& list = Metadata().List();
    const std::vector<CString> labels = Rows(list);
    ASSERT_EQ(labels.size(), 22u);
    EXPECT_EQ(labels.front(), CString(u"Clip title"));
    // The string ids jump from 2002 to 2004, so index 3 is the label of 2004 and 22 rows reach up
    // to 2022.
    EXPECT_EQ(labels[3], CString(u"UBits")) << "2003 is not a row";
    EXPECT_EQ(labels.back(), CString(u"End date"));
    LVCOLUMNW column {};
    char16_t title[32] {};
    column.mask = LVCF_TEXT;
    column.pszText = title;
    column.cchTextMax = 32;
    ASSERT_TRUE(list.GetColumn(1, &column));
    EXPECT_EQ(CString(title), CString(u"Value"));
    EXPECT_EQ(list.GetItemState(0, LVIS_FOCUSED), LVIS_FOCUSED);
    // The low word of a window's style holds the control's own bits; the mask drops the general
    // window styles above them.
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(list.GetSafeHwnd(), GWL_STYLE));
    EXPECT_EQ(style & 0xFFFF, 0x880Du);
    EXPECT_EQ(list.GetExtendedStyle() & 0x420, 0x420u);

    CTextItem item;
    // Making the frame may already have counted updates, so the count starts again here. The pump
    // lets posted messages arrive before it is read.
    m_main.updates = 0;
    Metadata().SetItem(&item);
    user::Pump();
    for (int i = 0; i < 22; ++i) {
        CString want;
        want.Format(u"text %d", i);
        EXPECT_EQ(list.GetItemText(i, 1), want) << i;
    }
    // One call for the whole item, not one for each of its 22 rows.
    EXPECT_EQ(m_main.updates, 1);

    // Rows added past the table go; without an item the values are empty
    // and the labels stay.
    list.InsertItem(22, u"extra");
    list.InsertItem(23, u"extra");
    Metadata().SetItem(nullptr);
    user::Pump();
    EXPECT_EQ(Rows(list), labels);
    for (int i = 0; i < 22; ++i)
        EXPECT_EQ(list.GetItemText(i, 1), CString()) << i;
    EXPECT_EQ(m_main.updates, 2);

    // The frame's form of the call.
    static_cast<ILFMetadataView&>(Metadata()).SetItem(reinterpret_cast<LPARAM>(&item), false);
    EXPECT_EQ(list.GetItemText(21, 1), CString(u"text 21"));
    // With the second argument true the values go blank even though an item is passed.
    static_cast<ILFMetadataView&>(Metadata()).SetItem(reinterpret_cast<LPARAM>(&item), true);
    EXPECT_EQ(list.GetItemText(21, 1), CString());
}

// The table is set before the frame is made, and the default is put back at once so that later
// tests don't inherit it. The rows already made stay.
TEST_F(MetadataViewTest, AnotherProgramsRowTableGivesItsRows)
{
    CIngestProgramConfig config;
    config.metadataRows = { 2001, 2000, 0, 2002 };
    SetIngestViewConfig(config);
    MakeFrame();
    SetIngestViewConfig(CIngestProgramConfig {});
    // The zero ends the table: 2001 and 2000 become rows in that order, and 2002 behind it is not
    // reached.
    EXPECT_EQ(Rows(Metadata().List()), (std::vector<CString> { u"Duration", u"Clip title" })) << "up to the zero";
    CTextItem item;
    Metadata().SetItem(&item);
    // Values go by the row's position, not by its string id: "Duration" stands in row 0 and so
    // shows text 0.
    EXPECT_EQ(Rows(Metadata().List(), 1), (std::vector<CString> { u"text 0", u"text 1" }));
}

TEST_F(MetadataViewTest, WidthsComeFromTheProfileElseFromTheSharesAndAreSavedBack)
{
    // With nothing stored, a width of 500 is shared as 200 and 300, two fifths and three fifths.
    CListCtrl& list = Metadata().List();
    Resize(500);
    Metadata().LoadColumnWidths();
    EXPECT_EQ(list.GetColumnWidth(0), 200);
    EXPECT_EQ(list.GetColumnWidth(1), 300);

    // Each column is looked up on its own: column 0 takes the stored 120, while column 1, with no
    // entry, still gets its share of 300.
    CAppProfile::Current().WriteProfileInt(u"MetadataList", u"ColumnWidth0", 120);
    Metadata().LoadColumnWidths();
    EXPECT_EQ(list.GetColumnWidth(0), 120);
    EXPECT_EQ(list.GetColumnWidth(1), 300);

    // The 240 is so far known only to the list; closing the frame writes it to the profile.
    list.SetColumnWidth(1, 240);
    CloseFrame(); // saves as it goes
    EXPECT_EQ(StoredInt(u"MetadataList", u"ColumnWidth0"), 120);
    EXPECT_EQ(StoredInt(u"MetadataList", u"ColumnWidth1"), 240);
    MakeFrame(); // the frame's layout loads them
    EXPECT_EQ(Metadata().List().GetColumnWidth(0), 120);
    EXPECT_EQ(Metadata().List().GetColumnWidth(1), 240);
}

// Follows the menu from the right click to the command's effect on the frame.
TEST_F(MetadataViewTest, TheContextMenuHidesThePaneThroughTheFrame)
{
    // Drops any records left from before, so that the single menu counted below is this test's
    // own.
    CHeadlessPopupMenus::Take();
    ASSERT_TRUE(m_frame->MetadataVisible());
    CListCtrl& list = Metadata().List();
    RECT row {};
    ASSERT_TRUE(list.GetItemRect(2, &row, LVIR_BOUNDS));
    const POINT at = user::OnScreen(list.GetSafeHwnd(), user::Centre(row));
    // The choice has to be queued before the click, because the menu opens and is answered while
    // the click is being handled.
    CHeadlessPopupMenus::QueueChoice(ID_LF_HIDE_METADATA_VIEW);
    RightClick(at);
    const std::vector<CPopupMenuRecord> menus = CHeadlessPopupMenus::Take();
    ASSERT_EQ(menus.size(), 1u);
    // The frame owns the menu, not the view, and so it is the frame that receives the command.
    EXPECT_EQ(menus[0].owner, m_frame->GetSafeHwnd());
    EXPECT_EQ(menus[0].point.x, at.x);
    EXPECT_EQ(menus[0].point.y, at.y);
    ASSERT_EQ(menus[0].items.size(), 1u);
    EXPECT_EQ(menus[0].items[0].text, CString(u"&Hide Metadata View"));
    EXPECT_EQ(menus[0].items[0].id, ID_LF_HIDE_METADATA_VIEW);
    EXPECT_EQ(menus[0].chosen, ID_LF_HIDE_METADATA_VIEW);
    EXPECT_FALSE(m_frame->MetadataVisible());
    EXPECT_FALSE(IsWindowVisible(Metadata().GetSafeHwnd()));
}

} // namespace
